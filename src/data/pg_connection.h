#pragma once
// A connection to a library database on a PostgreSQL server, through libpq.
// Passwords come the way libpq users expect (~/.pgpass, PGPASSFILE, a service file);
// a connection string that carries one is refused, so none ends up in a command line,
// a settings file or a message.

#include "data/errors.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QHash>
#include <QList>
#include <QString>
#include <QVariant>

#include <functional>
#include <initializer_list>
#include <memory>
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

// What the program sets on a session where the server user, the database or the server's
// own settings set nothing (0: nothing of its own). An administrator's value always stands.
struct SessionDefaults {
    int statementMs = 0;
    int lockMs = 0;
    // A desk's writing session: with several hosts it goes to the one that takes writes, and
    // the server ends a unit left idle (a desk gone in the middle of it) after the statement
    // timeout in force.
    bool unit = false;
    // A reader terminal's read session: with several hosts it goes to a hot standby among
    // them when one answers (else to the primary), whatever the string asks of the writing one.
    bool preferStandby = false;
};

class Connection {
public:
    // Connects; throws DatabaseError naming the server (without a password) and the reason.
    // Every connection gives up on a host that does not answer within a few seconds, and
    // notices a dead link by TCP keepalives on both ends.
    explicit Connection(const QString &conninfo, const SessionDefaults &own = {});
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
    // Closes a cursor of the open transaction, if there is still one to close; never throws.
    void closeCursor(const QString &name) noexcept;

    // Each statement waits for its answer at most the statement timeout in force on the
    // server and a little more; past that the connection is closed (the server would be
    // hung, or the link half-open) and the statement fails telling so. 0: no deadline.
    int statementTimeoutMs() const { return statementMs_; }
    int deadlineMs() const;
    static constexpr int kGraceMs = 2000;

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

    // Runs `work` as one unit: all of it is stored or nothing. Nested calls become savepoints.
    // When the link breaks after COMMIT was sent and before its answer, data::OutcomeUnknown.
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

    pg_conn *handle() const { return conn_; } // null once closed past a deadline
    // The words a refusal for want of a right (42501) is told in, once it is known which
    // group this computer's server user needs; the generic text when empty.
    void setRightsAdvice(const QString &advice) { rightsAdvice_ = advice; }

    // Statements prepared on this session, each kept by its text and parameter types.
    int preparedCount() const { return int(prepared_.size()); }
    static constexpr int kMaxPrepared = 256;

private:
    struct Prepared {
        QByteArray name;
        std::shared_ptr<Result> shape; // its columns, once described
    };
    std::shared_ptr<Prepared> prepared(const QByteArray &text, const std::vector<unsigned> &types,
                                       std::vector<std::function<int()>> *steps);
    void forgetUnconfirmed();
    void forgetPrepared();
    void beginNow();
    Result pipeline(const QString &sql, const std::vector<std::function<int()>> &steps);
    void connect();
    void close() noexcept;
    void send(int sent, const QString &sql);
    void flush(const QString &sql, const QDeadlineTimer &until);
    void wait(short events, const QString &sql, const QDeadlineTimer &until);
    pg_result *take(const QString &sql, const QDeadlineTimer &until);
    pg_result *take(const QString &sql, const QDeadlineTimer &until, std::initializer_list<pg_result *> held);
    pg_result *finish(const QString &sql, const QDeadlineTimer &until);
    QDeadlineTimer deadline() const;
    bool mayBeStored(const QString &sql) const;
    [[noreturn]] void lost(const QString &sql, const QString &why);
    [[noreturn]] void noAnswer(const QString &sql);
    [[noreturn]] void fail(pg_result *r, const QString &sql);
    QString conninfo_;
    SessionDefaults own_;
    pg_conn *conn_ = nullptr;
    QString described_;
    int depth_ = 0;
    int statementMs_ = 0;
    qint64 heard_ = 0; // when the server last answered, in ms of a steady clock
    quint64 writes_ = 0;
    QString rightsAdvice_;
    bool pendingBegin_ = false; // a unit begun, its BEGIN still to go out with its first statement
    QHash<QByteArray, std::shared_ptr<Prepared>> prepared_;
    std::vector<std::pair<QByteArray, size_t>> unconfirmed_; // prepared by this pipeline's step
    int failedStep_ = -1;
    quint64 preparedCount_ = 0;
};

// A value in COPY's text format: text escaped; bytes in bytea's hex form.
void appendCopyText(QByteArray &line, const QString &text);
void appendCopyBytes(QByteArray &line, const QByteArray &bytes);

// bytea's text output ("\\x…") as the bytes it stands for.
QByteArray decodeBytea(const char *value, int length);

// What a lost connection is told as, when what was begun is not stored.
QString connectionLostText();
// What a server that stopped answering is told as, when what was begun is not stored.
QString noAnswerText(int waitedMs);
// What a unit refused because its commit would wait for a synchronous standby that is not
// connected is told as.
QString standbyAwayText();

} // namespace pg
