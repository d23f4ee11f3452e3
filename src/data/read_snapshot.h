#pragma once
// Read snapshots of the database, for datasets that read their rows later: the file or the
// server as it was when the snapshot was taken, whatever is written meanwhile.

#include <QHash>
#include <QString>

#include <functional>
#include <map>
#include <memory>

struct sqlite3;

namespace pg {
class Connection;
}

namespace data {

struct SnapshotPool;
class Statement;

// A read transaction on a second, read-only connection to the file: everything read
// through it shows the file as it was when the transaction began, whatever is written
// meanwhile. Shared by all that were taken while the file did not change; the
// transaction ends when the last holder lets go, so checkpoints are held up only while
// a dataset that needs it is open.
// On a server the same is a read-only repeatable-read transaction on a second session.
class ReadSnapshot : public std::enable_shared_from_this<ReadSnapshot> {
public:
    ~ReadSnapshot();
    ReadSnapshot(const ReadSnapshot &) = delete;
    ReadSnapshot &operator=(const ReadSnapshot &) = delete;
    // A statement reading from the snapshot; `cursor`: its rows come from the server a
    // slice at a time, as they are asked for.
    std::unique_ptr<Statement> prepare(const QString &sql, bool cursor = false) const;
    // False once its session is gone or a statement failed in it: it is then handed out
    // no more, and whoever holds it reads elsewhere.
    bool usable() const;
    // Usable, and its session still there: asked of the server when nothing was heard of it lately.
    bool alive() const;
    // The rows of `relation` (as written in a query) in the snapshot, counted once for all
    // who share it: on a server a count reads the whole table.
    qint64 count(const QString &relation) const;
    // Who reads through it, and how each lets it go when its session is wanted for a newer
    // moment: the oldest snapshot's readers give it up before a list is read whole.
    void hold(const void *reader, std::function<void()> letGo) const;
    void unhold(const void *reader) const;

private:
    friend class Connection;
    ReadSnapshot(std::shared_ptr<SnapshotPool> pool, sqlite3 *handle);
    ReadSnapshot(std::shared_ptr<SnapshotPool> pool, std::unique_ptr<pg::Connection> server);
    std::shared_ptr<SnapshotPool> pool_;
    sqlite3 *handle_ = nullptr;
    std::unique_ptr<pg::Connection> server_;
    mutable QHash<QString, qint64> counts_;
    mutable std::map<const void *, std::function<void()>> readers_;
    quint64 taken_ = 0;      // the order snapshots were taken in
    quint64 generation_ = 0; // the session setup it was opened with
};

// While one lives (one is made around every event handler), the lists opened on a server
// share one read snapshot as long as the desk writes nothing meanwhile: one user action
// reads one moment, and a window's activation takes one read session, not one per list.
class ReadingMoment {
public:
    ReadingMoment();
    ~ReadingMoment();
    ReadingMoment(const ReadingMoment &) = delete;
    ReadingMoment &operator=(const ReadingMoment &) = delete;
    static quint64 current(); // 0 outside any

private:
    quint64 outer_;
};

// Ends what a connection's snapshots keep for later when the connection closes; those still
// held close their own when let go.
void closeSnapshots(SnapshotPool &pool);
// Read sessions opened so far are handed out no more: kept ones close now, held ones when let
// go; until then they count against the desk's read sessions.
void retireSessions(SnapshotPool &pool);

} // namespace data
