#pragma once
// The single connection of the program to its database file.

#include "data/errors.h"

#include <QSqlDatabase>
#include <QString>
#include <functional>
#include <memory>

struct sqlite3;

namespace data {

struct SnapshotPool;

// A read transaction on a second, read-only connection to the file: everything read
// through it shows the file as it was when the transaction began, whatever is written
// meanwhile. Shared by all that were taken while the file did not change; the
// transaction ends when the last holder lets go, so checkpoints are held up only while
// a dataset that needs it is open.
class ReadSnapshot {
public:
    ~ReadSnapshot();
    ReadSnapshot(const ReadSnapshot &) = delete;
    ReadSnapshot &operator=(const ReadSnapshot &) = delete;
    sqlite3 *handle() const { return handle_; }

private:
    friend class Connection;
    ReadSnapshot(std::shared_ptr<SnapshotPool> pool, sqlite3 *handle) : pool_(std::move(pool)), handle_(handle) {}
    std::shared_ptr<SnapshotPool> pool_;
    sqlite3 *handle_;
};

class Connection {
public:
    // The database is looked for in the current directory under this name.
    static QString defaultFileName();

    explicit Connection(const QString &connectionName = "ADOConnection1");
    ~Connection();
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    // Opens an existing file of ours; never creates one. Throws DatabaseError saying what
    // is wrong and what to do (a missing file, a file that is no database, another schema).
    void open(const QString &path = defaultFileName());
    void close();
    bool isOpen() const { return handle_ != nullptr; }
    const QString &path() const { return path_; }

    sqlite3 *handle() const; // throws when closed
    QSqlDatabase database() const { return db_; }

    // Runs one statement with no result; throws DatabaseError.
    void exec(const QString &sql);

    // Copies what the write-ahead log holds into the file and empties the log, so that the
    // page images a change replaced (a plain-text password, say) are overwritten in both.
    // A reader of another desk may still need them; they then go at a later checkpoint.
    void forgetReplacedPages();

    // Runs `work` as one unit: either all of it is stored or nothing. Nested calls
    // become savepoints of the outer unit.
    void transaction(const std::function<void()> &work);
    bool inTransaction() const;

    // The file as it is now, for reading later on. Null when none can be given: the file is
    // not in WAL mode (a held reader would block writers), this connection is inside a
    // transaction (its own unsaved changes would be missing), or enough are held already.
    std::shared_ptr<ReadSnapshot> readSnapshot();
    static constexpr int kMaxSnapshots = 12;

private:
    QString name_;
    QString path_;
    QSqlDatabase db_;
    sqlite3 *handle_ = nullptr;
    int depth_ = 0;
    std::shared_ptr<SnapshotPool> snapshots_;
};

// What of the schema the file lacks, one text per relation ("нет таблицы «Выдача»",
// "в таблице «Пароли» нет столбца «Пароль»"); empty when it has all of it.
QStringList missingParts(sqlite3 *db);

// Builds the user's message for a failed SQLite call on `db`.
DatabaseError sqliteError(sqlite3 *db, int code, const QString &action = {});

} // namespace data
