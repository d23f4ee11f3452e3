#pragma once
// Which tables other programs changed: on a server the notifications the tables' triggers
// send after a commit, heard on the desk's unit session; on a file the per-table change
// counters, read when PRAGMA data_version says another connection committed.
//
//   data::ChangeWatch watch(connection);
//   QObject::connect(&watch, &data::ChangeWatch::relationsChanged, [](const QSet<QString> &tables) { … });
//   watch.start();
//
// Others' commits are told: on a server the session's own notifications are dropped; on a
// file data_version moves only for another connection's commit, though the counters read
// then may also hold this program's own changes since the last look (told too: over-told,
// never missed). An idle desk opens no session and runs no query while nothing changes: on a
// server the socket of the unit session is watched; on a file data_version is read at most
// once a second, and the counters only when it moved.

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

class QSocketNotifier;
class QTimer;

namespace data {

class Connection;

class ChangeWatch : public QObject {
    Q_OBJECT
public:
    explicit ChangeWatch(Connection &connection, QObject *parent = nullptr);
    ~ChangeWatch() override;

    // Starts watching the connection, now if it is open, else once it is (and again when it
    // is opened anew); stop() lets it go. Throws DatabaseError when the open library cannot
    // be read.
    void start();
    void stop();
    bool watching() const { return watching_; }

    // How often the file's data_version (and, on a server, the notifications libpq read
    // while running the desk's own statements) is looked at.
    static constexpr int kLookMs = 1000;

    // The tables a relation reads: a table itself, a view the tables its select names.
    // Empty for a name the schema does not know.
    static QSet<QString> tablesOf(const QString &relation);
    // The tables a query text reads: every table or view of the schema it names.
    static QSet<QString> tablesIn(const QString &sqlText);

signals:
    // Tables (schema names) another program changed since the last signal. After the server
    // session was lost and made again, every watched table: what was sent meanwhile is lost.
    void relationsChanged(const QSet<QString> &tables);

private:
    void begin(); // watches the connection as it is open now
    void end();
    void look();         // the timer: the file's counters, the server's queued notifications
    void readSocket();   // the server session's socket has something to read
    void listen();       // LISTEN on the current server session
    void takeNotifies(); // hands on what libpq has queued
    void dropSocket();
    void lostSession();           // the server session went away: a reconnect is tried from the timer
    bool readCounters(bool tell); // false when they could not be read now
    void tell(const QSet<QString> &tables);

    Connection &conn_;
    bool watching_ = false;
    const void *home_ = nullptr; // the file's handle or the server connection watched
    QTimer *timer_ = nullptr;
    // File.
    qint64 dataVersion_ = -1;
    QHash<QString, qint64> counters_;
    // Server.
    QSocketNotifier *socket_ = nullptr;
    int backend_ = 0;      // the unit session's server process when LISTEN was sent; 0: not listening
    bool standby_ = false; // the unit session is on a standby, which refuses LISTEN
    qint64 retryAt_ = 0;   // when a lost session is next tried, ms of a steady clock
};

} // namespace data
