#pragma once
// The single connection of the program to its database: a file, or a library database on
// a PostgreSQL server shared by several desks.

#include "data/errors.h"
#include "data/read_snapshot.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSqlDatabase>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <vector>

struct sqlite3;

namespace pg {
class Connection;
struct SessionDefaults;
} // namespace pg

namespace data {

struct SnapshotPool;
class Statement;

class Connection {
public:
    // The database is looked for in the current directory under this name.
    static QString defaultFileName();

    explicit Connection(const QString &connectionName = "ADOConnection1");
    ~Connection();
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    // Opens an existing file of ours, or a server database of ours when `location` is a
    // connection string; never creates one. Throws DatabaseError saying what is wrong and
    // what to do (a missing file, a file that is no database, another schema, a server
    // that cannot be reached or refuses the password).
    void open(const QString &location = defaultFileName());
    void close();
    bool isOpen() const { return handle_ != nullptr || server_ != nullptr; }
    bool isServer() const { return server_ != nullptr; }
    const QString &path() const { return path_; }

    sqlite3 *handle() const;        // the file's; throws when closed or on a server
    pg::Connection &server() const; // the server's; throws when closed or on a file
    // The same, its session first found alive or connected anew, as every action does.
    pg::Connection &connectedServer();
    QSqlDatabase database() const { return db_; }

    // Runs one statement with no result; throws DatabaseError.
    void exec(const QString &sql);
    // A statement on this connection: it sees this connection's unsaved changes.
    std::unique_ptr<Statement> prepare(const QString &sql);

    // Inside a unit of work: holds the row of `relation` whose `keyColumn` is `key` for this
    // unit until it ends, so that another desk's unit on the same row waits for it. The file
    // needs nothing: its units hold the whole file.
    void lockRow(const QString &relation, const QString &keyColumn, const QVariant &key);

    // Copies what the write-ahead log holds into the file and empties the log, so that the
    // page images a change replaced (a plain-text password, say) are overwritten in both.
    // It waits for no reader: while a snapshot here or a reader of another desk may still
    // need them, it is done when the last snapshot here is let go, or at close.
    void forgetReplacedPages();

    // Runs `work` as one unit: either all of it is stored or nothing. Nested calls
    // become savepoints of the outer unit. On a server a unit that collided with another
    // desk's (a deadlock, a serialization failure) is run once more before it is reported.
    void transaction(const std::function<void()> &work);
    // The same for a unit with a result: what the attempt that was stored returned, so that a
    // unit run once more never reports its first run.
    template <class Work>
    requires(!std::is_void_v<std::invoke_result_t<Work &>>) auto transaction(Work &&work)
        -> std::invoke_result_t<Work &> {
        std::optional<std::invoke_result_t<Work &>> result;
        transaction(std::function<void()>([&] { result.emplace(work()); }));
        return std::move(*result);
    }
    bool inTransaction() const;
    // `ended` is told once, when the outermost unit under way ends: stored (true) or undone,
    // before a unit that collided is run again. Datasets undo there what the unit did to them.
    void whenUnitEnds(QObject *owner, std::function<void(bool stored)> ended);

    // The file as it is now, for reading later on. Null when none can be given: the file is
    // not in WAL mode (a held reader would block writers), this connection is inside a
    // transaction (its own unsaved changes would be missing), or enough are held already.
    std::shared_ptr<ReadSnapshot> readSnapshot();
    static constexpr int kMaxSnapshots = 12;
    // On a server: read sessions, held or kept for later, beside the desk's own session.
    static constexpr int kServerReadSessions = 2;
    // How long a reading moment's snapshot is shared (an action that waits on the user,
    // a modal window say, reads anew afterwards).
    static constexpr int kMomentMs = 2000;

    // On a server: `setup` runs on every server session this connection opens from now on,
    // right after it connects and before anything is read on it (each new read session, the
    // unit session after a reconnect); read sessions opened before are let go. The login sets
    // it so that every session of the desk carries the identity it logged in with.
    void setServerSessionSetup(std::function<void(pg::Connection &)> setup);
    // On a server with several hosts: read sessions opened from now on go to a hot standby
    // among them (a reader terminal's lists, which read nothing it writes but its own orders,
    // stored with remote_apply); the unit session stays on the host that takes writes, and
    // lists are still read while that host cannot be reached.
    void setReadOnStandby(bool onStandby);
    bool readsOnStandby() const { return readOnStandby_; }

    // How long a server unit waits for rows another desk holds, and for any one statement of
    // the unit session, and of a read session (a list's first slice may sort a long table);
    // the program's own values, used where the administrator set none.
    static constexpr int kServerLockWaitMs = 10000;
    static constexpr int kServerStatementMs = 30000;
    static constexpr int kServerReadStatementMs = 60000;
    static pg::SessionDefaults unitSession();
    static pg::SessionDefaults readSession(bool onStandby = false);
    // How long a statement on the file waits for another connection's write once it is open.
    static constexpr int kFileWaitMs = 10000;

private:
    void openServer(const QString &conninfo);
    std::shared_ptr<ReadSnapshot> serverSnapshot();
    SnapshotPool &filePool();
    void ensureConnected();
    QString name_;
    QString path_;
    QSqlDatabase db_;
    sqlite3 *handle_ = nullptr;
    std::unique_ptr<pg::Connection> server_;
    QString conninfo_;
    std::function<void(pg::Connection &)> sessionSetup_;
    bool readOnStandby_ = false;
    qint64 unitAwayAt_ = 0; // when a reconnect of the unit session last failed, reading on a standby
    static constexpr int kUnitRetryMs = 5000;
    int depth_ = 0;
    std::shared_ptr<SnapshotPool> snapshots_;
    std::vector<std::pair<QPointer<QObject>, std::function<void(bool)>>> unitWatchers_;
    void endUnit(bool stored);
};

// What of the schema the file lacks, one text per relation ("нет таблицы «Выдача»",
// "в таблице «Пароли» нет столбца «Пароль»"); empty when it has all of it.
QStringList missingParts(sqlite3 *db);

// Builds the user's message for a failed SQLite call on `db`.
DatabaseError sqliteError(sqlite3 *db, int code, const QString &action = {});

} // namespace data
