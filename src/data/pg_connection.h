#pragma once
// A connection to a library database on a PostgreSQL server, through libpq.
// Passwords come the way libpq users expect (~/.pgpass, PGPASSFILE, a service file);
// a connection string that carries one is refused, so none ends up in a command line,
// a settings file or a message.

#include "data/errors.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariant>

#include <functional>

struct pg_conn;
struct pg_result;

namespace pg {

// A rows-and-columns result in text form; null values stay null.
class Result {
public:
    explicit Result(pg_result *r = nullptr) : r_(r) {}
    ~Result();
    Result(Result &&other) noexcept : r_(other.r_) { other.r_ = nullptr; }
    Result &operator=(Result &&other) noexcept;
    Result(const Result &) = delete;
    Result &operator=(const Result &) = delete;

    int rows() const;
    int columns() const;
    bool isNull(int row, int column) const;
    QString text(int row, int column) const; // empty for null
    qint64 integer(int row, int column) const;
    QByteArray bytes(int row, int column) const; // a bytea value decoded
    // The value as Qt reads it: integers, booleans, texts, bytes by their server type.
    QVariant value(int row, int column) const;
    QString columnName(int column) const;

private:
    pg_result *r_;
};

class Connection {
public:
    // Connects; throws DatabaseError naming the server (without a password) and the reason.
    explicit Connection(const QString &conninfo);
    ~Connection();
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    // What the connection reaches, fit for messages after "база данных": "«lib» на сервере «host»".
    QString describe() const;

    // One or more statements without parameters or rows.
    void exec(const QString &sql);
    // One statement; values bind to $1, $2…: null, integers, bool, text, bytes (as bytea).
    Result query(const QString &sql, const QVariantList &values = {});
    QVariant scalar(const QString &sql, const QVariantList &values = {});

    // Runs `work` as one unit: all of it is stored or nothing. Nested calls become savepoints.
    void transaction(const std::function<void()> &work);

    // COPY … FROM STDIN in text format: begin, hand over rows (lines of values made with
    // appendCopyText/appendCopyBytes, tab separated, "\N" for null) in slices of any size,
    // end; abort when the rows cannot be finished (the copy is then undone by the server).
    void beginCopy(const QString &copyStatement);
    void putCopy(const QByteArray &rows);
    void endCopy();
    void abortCopy() noexcept;
    // Runs a query in single-row mode, handing each row to `row` as it arrives.
    void eachRow(const QString &sql, const std::function<void(const Result &row)> &row);

    pg_conn *handle() const { return conn_; }

private:
    [[noreturn]] void fail(pg_result *r, const QString &sql);
    pg_conn *conn_ = nullptr;
    int depth_ = 0;
};

// A value in COPY's text format: text escaped; bytes in bytea's hex form.
void appendCopyText(QByteArray &line, const QString &text);
void appendCopyBytes(QByteArray &line, const QByteArray &bytes);

} // namespace pg
