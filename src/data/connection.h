#pragma once
// The single connection of the program to its database file.

#include "data/errors.h"

#include <QSqlDatabase>
#include <QString>
#include <functional>

struct sqlite3;

namespace data {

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

    // Runs `work` as one unit: either all of it is stored or nothing. Nested calls
    // become savepoints of the outer unit.
    void transaction(const std::function<void()> &work);
    bool inTransaction() const;

private:
    QString name_;
    QString path_;
    QSqlDatabase db_;
    sqlite3 *handle_ = nullptr;
    int depth_ = 0;
};

// Builds the user's message for a failed SQLite call on `db`.
DatabaseError sqliteError(sqlite3 *db, int code, const QString &action = {});

} // namespace data
