// Read snapshots: the file as it was, on second read-only connections to it, or the server
// as it was, in read-only repeatable-read transactions on read sessions; shared by the
// datasets taken at one moment, and kept for the next taker when let go.

#include "data/connection.h"
#include "data/pg_connection.h"
#include "data/statement.h"

#include <QDeadlineTimer>

#include <libpq-fe.h>
#include <sqlite3.h>

#include <string>
#include <vector>

namespace data {

// Second connections for read snapshots; idle ones are kept for the next taker.
struct SnapshotPool {
    std::string path;
    bool usable = false; // WAL: readers and the writer do not block each other
    bool closed = false;
    int held = 0;
    std::vector<sqlite3 *> idle;
    std::weak_ptr<ReadSnapshot> latest;
    std::pair<qint64, qint64> latestVersion{-1, -1};
    // The file's: its own connection while open, and whether the log still holds page
    // images a change replaced, to be emptied once no snapshot needs them.
    sqlite3 *main = nullptr;
    bool forgetPending = false;
    void forget();
    // The server's: kept sessions, and the server's snapshot text (pg_current_snapshot) of the latest.
    std::vector<std::unique_ptr<pg::Connection>> idleServers;
    QString latestServer;
    quint64 latestMoment = 0;                         // the reading moment it was taken in; 0: none
    qint64 latestAt = 0;                              // when, in ms of a steady clock
    quint64 latestWrites = 0;                         // what the desk's own session had written by then
    std::vector<std::weak_ptr<ReadSnapshot>> servers; // those held, to make room among
    quint64 taken = 0;
    // Counts the server session setups (a login): a session of an older one is never kept.
    quint64 generation = 0;
    ~SnapshotPool() {
        for (sqlite3 *h : idle)
            sqlite3_close(h);
    }
};

namespace {

// The checkpoint that copies the log into the file and empties it, so that a replaced page
// (a plain-text password) is left in neither; it needs every reader gone, and does not wait.
int emptyTheLog(sqlite3 *db, int waitMs) {
    sqlite3_busy_timeout(db, 0);
    const int rc = sqlite3_wal_checkpoint_v2(db, "main", SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
    sqlite3_busy_timeout(db, waitMs);
    return rc;
}

} // namespace

// Tried when the log was to be emptied and the last snapshot is let go; once the program's
// own connection is closed, through a connection of its own.
void closeSnapshots(SnapshotPool &pool) {
    pool.forget();
    pool.main = nullptr;
    pool.closed = true;
    for (sqlite3 *h : pool.idle)
        sqlite3_close(h);
    pool.idle.clear();
    pool.idleServers.clear();
}

void retireSessions(SnapshotPool &pool) {
    pool.idleServers.clear();
    pool.latest.reset();
    ++pool.generation;
}

void SnapshotPool::forget() {
    if (!forgetPending || held > 0)
        return;
    sqlite3 *db = main;
    if (!db && sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return; // the file is gone or locked away: nothing of it to clear here
    }
    forgetPending = emptyTheLog(db, Connection::kFileWaitMs) != SQLITE_OK;
    if (db != main)
        sqlite3_close(db);
}

ReadSnapshot::ReadSnapshot(std::shared_ptr<SnapshotPool> pool, sqlite3 *handle)
    : pool_(std::move(pool)), handle_(handle) {}

ReadSnapshot::ReadSnapshot(std::shared_ptr<SnapshotPool> pool, std::unique_ptr<pg::Connection> server)
    : pool_(std::move(pool)), server_(std::move(server)) {}

std::unique_ptr<Statement> ReadSnapshot::prepare(const QString &sql, bool cursor) const {
    std::unique_ptr<Statement> st = server_ ? serverStatement(*server_, sql, cursor) : sqliteStatement(handle_, sql);
    st->holdWhileAlive(shared_from_this());
    return st;
}

void ReadSnapshot::hold(const void *reader, std::function<void()> letGo) const { readers_[reader] = std::move(letGo); }
void ReadSnapshot::unhold(const void *reader) const { readers_.erase(reader); }

bool ReadSnapshot::alive() const { return usable() && (!server_ || server_->isAlive()); }

bool ReadSnapshot::usable() const {
    if (!server_)
        return true;
    const int status = PQtransactionStatus(server_->handle());
    return server_->isConnected() && (status == PQTRANS_INTRANS || status == PQTRANS_ACTIVE);
}

namespace {
quint64 momentId = 0, momentsBegun = 0;
} // namespace

// A handler run inside another's (a modal window's, say) is an action of its own.
ReadingMoment::ReadingMoment() : outer_(momentId) { momentId = ++momentsBegun; }

ReadingMoment::~ReadingMoment() { momentId = outer_; }

quint64 ReadingMoment::current() { return momentId; }

qint64 ReadSnapshot::count(const QString &relation) const {
    if (auto it = counts_.constFind(relation); it != counts_.constEnd())
        return *it;
    const std::unique_ptr<Statement> q = prepare("SELECT count(*) FROM " + relation);
    const qint64 n = q->next() ? q->integer(0) : 0;
    counts_.insert(relation, n);
    return n;
}

ReadSnapshot::~ReadSnapshot() {
    if (server_) {
        --pool_->held;
        // Only read: ending the transaction stores nothing; a session that cannot end it is dropped.
        try {
            if (server_->isConnected())
                server_->exec("COMMIT");
        } catch (const Error &) {
            return;
        }
        if (server_->isConnected() && !pool_->closed && generation_ == pool_->generation &&
            pool_->held + int(pool_->idleServers.size()) < Connection::kServerReadSessions)
            pool_->idleServers.push_back(std::move(server_));
        return;
    }
    // Only read: ending the transaction stores nothing and cannot fail in a way to report.
    sqlite3_exec(handle_, "COMMIT", nullptr, nullptr, nullptr);
    --pool_->held;
    if (!pool_->closed && pool_->idle.size() < 2)
        pool_->idle.push_back(handle_);
    else
        sqlite3_close(handle_);
    pool_->forget();
}

SnapshotPool &Connection::filePool() {
    if (!snapshots_) {
        sqlite3 *db = handle();
        snapshots_ = std::make_shared<SnapshotPool>();
        const char *file = sqlite3_db_filename(db, "main");
        snapshots_->path = file ? file : "";
        sqlite3_stmt *st = nullptr;
        QByteArray mode;
        if (sqlite3_prepare_v2(db, "PRAGMA journal_mode", -1, &st, nullptr) == SQLITE_OK &&
            sqlite3_step(st) == SQLITE_ROW)
            mode = QByteArray(reinterpret_cast<const char *>(sqlite3_column_text(st, 0))).toLower();
        sqlite3_finalize(st);
        snapshots_->usable = !snapshots_->path.empty() && mode == "wal";
        snapshots_->main = db;
    }
    return *snapshots_;
}

std::shared_ptr<ReadSnapshot> Connection::readSnapshot() {
    if (server_)
        return serverSnapshot();
    sqlite3 *db = handle();
    if (!sqlite3_get_autocommit(db))
        return nullptr;
    auto pragma = [&](const char *sql) {
        sqlite3_stmt *st = nullptr;
        QByteArray value;
        if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
            value = QByteArray(reinterpret_cast<const char *>(sqlite3_column_text(st, 0)));
        sqlite3_finalize(st);
        return value;
    };
    SnapshotPool &pool = filePool();
    if (!pool.usable)
        return nullptr;
    // The file is unchanged while no other connection committed and this one changed no row.
    const std::pair<qint64, qint64> version{pragma("PRAGMA data_version").toLongLong(),
                                            qint64(sqlite3_total_changes64(db))};
    if (auto shared = pool.latest.lock(); shared && pool.latestVersion == version)
        return shared;
    if (pool.held >= kMaxSnapshots)
        return nullptr;
    sqlite3 *h = nullptr;
    if (!pool.idle.empty()) {
        h = pool.idle.back();
        pool.idle.pop_back();
    } else {
        const int rc = sqlite3_open_v2(pool.path.c_str(), &h, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
        if (rc != SQLITE_OK) {
            const DatabaseError e = sqliteError(h, rc);
            sqlite3_close(h);
            throw e;
        }
        sqlite3_db_config(h, SQLITE_DBCONFIG_DQS_DML, 0, nullptr);
        sqlite3_db_config(h, SQLITE_DBCONFIG_DQS_DDL, 0, nullptr);
        sqlite3_busy_timeout(h, 10000);
    }
    // BEGIN alone takes no snapshot; the first read does.
    sqlite3_stmt *st = nullptr;
    int rc = sqlite3_exec(h, "BEGIN", nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK)
        rc = sqlite3_prepare_v2(h, "SELECT count(*) FROM sqlite_schema", -1, &st, nullptr);
    if (rc == SQLITE_OK && sqlite3_step(st) != SQLITE_ROW)
        rc = sqlite3_errcode(h);
    sqlite3_finalize(st);
    if (rc != SQLITE_OK) {
        const DatabaseError e = sqliteError(h, rc);
        sqlite3_close(h);
        throw e;
    }
    ++pool.held;
    std::shared_ptr<ReadSnapshot> shared(new ReadSnapshot(snapshots_, h));
    pool.latest = shared;
    pool.latestVersion = version;
    return shared;
}

std::shared_ptr<ReadSnapshot> Connection::serverSnapshot() {
    // Lists read on a standby need the unit session only to compare snapshots: they are read
    // while the host that takes writes is away, and wait for no reconnect to it.
    if (!readOnStandby_)
        ensureConnected();
    if (server_->inTransaction())
        return nullptr;
    if (!snapshots_) {
        snapshots_ = std::make_shared<SnapshotPool>();
        snapshots_->usable = true;
    }
    SnapshotPool &pool = *snapshots_;
    // The server's snapshot text is unchanged while no transaction has begun writing or ended:
    // the rows are then those of the latest snapshot.
    // Within one user action (a handler, a window's activation) the lists opened read one
    // moment, as long as this desk has written nothing since it was taken: what others
    // committed within the same action could not have been seen anyway.
    // One whose session the server ended is found out here, not by its next taker's failure.
    std::shared_ptr<ReadSnapshot> latest = pool.latest.lock();
    if (latest && !latest->alive())
        latest.reset(); // its session was ended by the server, or a statement failed in it
    const quint64 moment = ReadingMoment::current();
    if (latest && moment != 0 && pool.latestMoment == moment && pool.latestWrites == server_->writes() &&
        QDeadlineTimer::current().deadline() - pool.latestAt < kMomentMs)
        return latest;
    // The server's snapshot text is unchanged while no transaction has begun writing or ended:
    // the rows are then those of the latest snapshot.
    QString now;
    try {
        if (!readOnStandby_ || server_->isConnected())
            now = server_->scalar("SELECT pg_current_snapshot()::text").toString();
    } catch (const DatabaseError &) {
        if (!readOnStandby_)
            throw;
    }
    if (latest && !now.isEmpty() && pool.latestServer == now)
        return latest;
    // A desk holds at most its unit session and this many read sessions, so that many desks
    // fit in a server's connections; past them a list is read whole.
    if (pool.held >= kServerReadSessions) {
        // Room is made by the lists on the oldest snapshot: each reads the rest of its keys
        // and gives it up, which costs less than reading a new list whole.
        std::erase_if(pool.servers, [](const std::weak_ptr<ReadSnapshot> &w) { return w.expired(); });
        std::shared_ptr<ReadSnapshot> oldest;
        for (const auto &w : pool.servers)
            if (auto held = w.lock(); held && held != latest && (!oldest || held->taken_ < oldest->taken_))
                oldest = held;
        if (oldest) {
            const auto readers = oldest->readers_;
            for (const auto &[reader, letGo] : readers)
                letGo();
        }
        oldest.reset();
        if (pool.held >= kServerReadSessions)
            return nullptr;
    }
    std::unique_ptr<pg::Connection> session;
    while (!session) {
        const bool kept = !pool.idleServers.empty();
        if (kept) {
            session = std::move(pool.idleServers.back());
            pool.idleServers.pop_back();
        } else {
            try {
                session = std::make_unique<pg::Connection>(conninfo_, readSession(readOnStandby_));
                if (sessionSetup_)
                    sessionSetup_(*session);
            } catch (const DatabaseError &) {
                return nullptr; // no session to be had (the server is full): read whole
            }
        }
        try {
            session->exec("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY");
        } catch (const DatabaseError &) {
            if (!kept)
                return nullptr;
            session.reset(); // a kept session the server has ended since (a restart): a new one
        }
    }
    const QString taken = session->scalar("SELECT pg_current_snapshot()::text").toString();
    ++pool.held;
    std::shared_ptr<ReadSnapshot> shared(new ReadSnapshot(snapshots_, std::move(session)));
    shared->taken_ = ++pool.taken;
    shared->generation_ = pool.generation;
    pool.servers.push_back(shared);
    pool.latest = shared;
    pool.latestServer = taken;
    pool.latestMoment = moment;
    pool.latestAt = QDeadlineTimer::current().deadline();
    pool.latestWrites = server_->writes();
    return shared;
}

void Connection::forgetReplacedPages() {
    if (server_)
        return; // the server keeps no page images a user could read
    sqlite3 *db = handle();
    // Not now while a snapshot of this program's, or another program's reader, may need the
    // old page: then when the last snapshot here is let go, or at the latest at close.
    SnapshotPool &pool = filePool();
    const int rc = pool.held > 0 ? SQLITE_BUSY : emptyTheLog(db, Connection::kFileWaitMs);
    if (rc != SQLITE_OK && rc != SQLITE_BUSY && rc != SQLITE_LOCKED)
        throw sqliteError(db, rc);
    pool.forgetPending = rc != SQLITE_OK;
}

} // namespace data
