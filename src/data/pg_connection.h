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
#include <vector>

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
    pg_result *raw() const { return r_; }

private:
    pg_result *r_;
};

// Values of $1, $2… in the server's text form (format 0) or as raw bytes (format 1); a
// type 0 lets the server take the type from where the value goes.
struct Parameters {
    std::vector<QByteArray> values;
    std::vector<bool> nulls;
    std::vector<unsigned> types;
    std::vector<int> formats;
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
    Result query(const QString &sql, const Parameters &values);
    // The columns `sql` would give, without running it.
    Result describe(const QString &sql, int parameters);

    // False once the server or the network went away. reconnect() tries once to get a new
    // session; it throws DatabaseError telling the connection is lost when it cannot.
    bool isConnected() const;
    void reconnect();
    // Whether the session is still there, told by one round trip when the server's last
    // answer was a while ago: a restart or the server's timeout ends a session without the
    // client hearing of it. Inside a unit it answers at once: the unit's own failure tells.
    bool isAlive();
    static constexpr int kQuietMs = 1000;
    // Statements run that may have changed what a later reading sees (over-counted, never missed).
    quint64 writes() const { return writes_; }
    bool inTransaction() const { return depth_ > 0; }
    // Session settings ("SET lock_timeout = '10s'"), run now and again after a reconnect.
    void configure(const QString &settings);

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
    // The words a refusal for want of a right (42501) is told in, once it is known which
    // group this computer's server user needs; the generic text when empty.
    void setRightsAdvice(const QString &advice) { rightsAdvice_ = advice; }

private:
    [[noreturn]] void fail(pg_result *r, const QString &sql);
    pg_conn *conn_ = nullptr;
    int depth_ = 0;
    qint64 heard_ = 0; // when the server last answered, in ms of a steady clock
    quint64 writes_ = 0;
    QString setup_ = "SET client_min_messages = warning";
    QString rightsAdvice_;
};

// A value in COPY's text format: text escaped; bytes in bytea's hex form.
void appendCopyText(QByteArray &line, const QString &text);
void appendCopyBytes(QByteArray &line, const QByteArray &bytes);

// bytea's text output ("\\x…") as the bytes it stands for.
QByteArray decodeBytea(const char *value, int length);

// What a lost connection is told as.
QString connectionLostText();

} // namespace pg
