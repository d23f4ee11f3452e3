#include "data/pg_connection.h"
#include "data/schema_pg.h"

#include <QDeadlineTimer>
#include <QHash>
#include <QRegularExpression>
#include <QStringList>

#include <libpq-fe.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <poll.h>
#include <vector>

namespace pg {

namespace {

// Type oids of the values we read (pg_type.h).
constexpr Oid kBool = 16, kBytea = 17, kInt8 = 20, kInt2 = 21, kInt4 = 23;

QString seconds(int ms) { return QString::number((ms + 999) / 1000); }

// The server's own words, on one line.
QString serverText(const char *message) { return QString::fromUtf8(message).trimmed().replace('\n', ' '); }

// A server that turns a connection away because every slot is taken says so in its own
// language; these are its words in English and in Russian.
// Whether a statement may have changed what a later reading sees.
bool mayChange(const PGresult *r) {
    const char *tag = PQcmdStatus(const_cast<PGresult *>(r));
    for (const char *reading : {"SELECT", "FETCH", "SHOW", "BEGIN", "SET", "DECLARE", "CLOSE", "SAVEPOINT", "RELEASE"})
        if (qstrncmp(tag, reading, qstrlen(reading)) == 0)
            return false;
    return *tag != 0;
}

bool serverIsFull(const QString &why) {
    return why.contains("too many clients") || why.contains("remaining connection slots") ||
           why.contains("слишком много подключений") || why.contains("оставшиеся слоты подключений");
}

// A row refused by a row policy: the server user has its rights, the row is not its login's.
bool rowPolicy(const QString &native) {
    return native.contains("row-level security") || native.contains("защиты на уровне строк");
}

data::DatabaseError serverError(const PGresult *r, const QString &fallback, bool connectionLost) {
    const char *state = r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
    const QString code = state ? QString::fromLatin1(state) : QString();
    // The server's primary message, and where it arose (a COPY's table, line and column).
    const char *primary = r ? PQresultErrorField(r, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
    const char *context = r ? PQresultErrorField(r, PG_DIAG_CONTEXT) : nullptr;
    QString native = primary ? serverText(primary) : r ? serverText(PQresultErrorMessage(r)) : fallback;
    if (context)
        native += "; " + serverText(context);
    // The table and column the server names, as « » text; the server's own words stay in the detail.
    auto field = [&](int which) {
        return r && PQresultErrorField(r, which) ? QString::fromUtf8(PQresultErrorField(r, which)) : QString();
    };
    const QString column = field(PG_DIAG_COLUMN_NAME), table = field(PG_DIAG_TABLE_NAME);
    const QString named = column.isEmpty()
                              ? (table.isEmpty() ? QString() : " таблицы «" + table + "»")
                              : " «" + column + "»" + (table.isEmpty() ? QString() : " таблицы «" + table + "»");
    // A copy tells the line it stopped at.
    static const QRegularExpression copyLine(R"re(COPY (\S+), line (\d+)(?:, column ([^:]+): "(.*)")?)re");
    const auto at = copyLine.match(native);
    QString where;
    if (at.hasMatch()) {
        where = " (таблица «" + at.captured(1) + "», строка " + at.captured(2) + " переноса";
        if (!at.captured(3).isEmpty())
            where += ", столбец «" + at.captured(3) + "», значение «" + at.captured(4) + "»";
        where += ")";
    }
    QString text;
    // A connection gone (the server restarted, the network dropped) ends its transaction there.
    if (connectionLost || code.startsWith("08") || code.startsWith("57P") || code.isEmpty())
        text = connectionLostText();
    else if (code == "55P03")
        text = "Эти записи сейчас изменяет другое рабочее место (другая копия программы); действие не выполнено. "
               "Повторите его немного позже.";
    else if (code == "57014")
        text = "Сервер базы данных не выполнил действие за отведённое время; действие не выполнено. "
               "Повторите его немного позже. Если так бывает часто, ограничение времени запроса (statement_timeout) "
               "у пользователя сервера или у базы данных может быть слишком малым: его меняет администратор "
               "сервера.";
    else if (code == "40001" || code == "40P01")
        text = "Другое рабочее место одновременно изменяло те же записи; действие не выполнено. Повторите его.";
    else if (code == "23503")
        text = native.contains("update or delete") ? "Запись нельзя удалить: на неё ссылаются записи других таблиц."
                                                   : "Запись ссылается на несуществующую запись другой таблицы.";
    else if (code == "23502")
        text = "Не заполнено обязательное поле" + named + "." + where;
    else if (code == "23514" || code.startsWith("22"))
        text = "Значение не подходит для столбца" + named + " базы данных." + where;
    else if (code == "23505")
        text = "Такая запись уже есть: значение" + named + " должно быть единственным." + where;
    else if (code.startsWith("23"))
        text = "База данных отказала в записи: нарушено её правило." + where;
    else if (code == "P0001") // a trigger's own (Russian) words
        text = "База данных отказала в записи: " + serverText(primary ? primary : "") + ".";
    else if (code.startsWith("LB")) // the library's own refusals, in its own words
        text = serverText(primary ? primary : "");
    else if (code == "42501" && rowPolicy(native))
        text = "Сервер базы данных не дал записать эту строку: она не относится к тому, кто вошёл в программу на "
               "этом месте.";
    else if (code == "42501")
        text = "У пользователя сервера базы данных нет прав на это действие" + named +
               ". Администратор сервера добавляет пользователя в группу библиотеки командой «library-db grant "
               "ПОЛЬЗОВАТЕЛЬ reader|desk|admin СТРОКА_ПОДКЛЮЧЕНИЯ».";
    else if (code == "42P01" || code == "42703")
        text = "В базе данных нет таблицы или столбца, нужного программе. Проверьте базу командой «library-db check».";
    else
        text = "Ошибка базы данных (код " + code + ").";
    return data::DatabaseError(text, 0, native, code);
}

} // namespace

QString noAnswerText(int waitedMs) {
    return "Сервер базы данных не отвечает (нет ответа за " + seconds(waitedMs) +
           " с); начатое действие не выполнено, ничего из него не сохранено. Следующее действие снова подключится "
           "к серверу.";
}

QString connectionLostText() {
    return "Связь с сервером базы данных потеряна; начатое действие не выполнено, ничего из него не сохранено. "
           "Следующее действие снова подключится к серверу.";
}

QString standbyAwayText() {
    return "Сервер базы данных при каждом сохранении ждёт подтверждения от резервного сервера (синхронная "
           "репликация), а резервный сервер к нему сейчас не подключён; действие не выполнено, ничего из него не "
           "сохранено. Сообщите администратору сервера: нужно запустить резервный сервер или, чтобы работать без "
           "него, очистить synchronous_standby_names на основном сервере.";
}

// The text `\x4142` has length 6: two characters of prefix, then four hex digits that become the
// two bytes 0x41 0x42. fromRawData only borrows the digits, which is enough because fromHex builds
// a new array.
QByteArray decodeBytea(const char *v, int length) {
    // bytea's output form is "\x" and two hex digits a byte.
    if (length >= 2 && v[0] == '\\' && v[1] == 'x')
        return QByteArray::fromHex(QByteArray::fromRawData(v + 2, length - 2));
    // Text without the prefix is in bytea's escape form. libpq allocates the decoded bytes, so
    // they are copied into `out` before PQfreemem releases them.
    size_t n = 0;
    unsigned char *raw = PQunescapeBytea(reinterpret_cast<const unsigned char *>(v), &n);
    QByteArray out(reinterpret_cast<const char *>(raw), qsizetype(n));
    PQfreemem(raw);
    return out;
}

// PQclear accepts null, so a moved-from or empty Result needs no test.
Result::~Result() { PQclear(r_); }

// Frees the result held so far, then takes the other's and leaves it null, so that each PGresult
// is cleared once. Without the self-test, assigning a Result to itself would clear the result it
// goes on holding.
Result &Result::operator=(Result &&other) noexcept {
    if (this != &other) {
        PQclear(r_);
        r_ = other.r_;
        other.r_ = nullptr;
    }
    return *this;
}

int Result::rows() const { return r_ ? PQntuples(r_) : 0; }
int Result::columns() const { return r_ ? PQnfields(r_) : 0; }
bool Result::isNull(int row, int column) const { return PQgetisnull(r_, row, column); }
QString Result::text(int row, int column) const {
    return QString::fromUtf8(PQgetvalue(r_, row, column), PQgetlength(r_, row, column));
}
// A null or non-numeric value reads as 0; call isNull() first where the difference matters.
qint64 Result::integer(int row, int column) const { return QByteArray(PQgetvalue(r_, row, column)).toLongLong(); }
QByteArray Result::bytes(int row, int column) const {
    return decodeBytea(PQgetvalue(r_, row, column), PQgetlength(r_, row, column));
}
QString Result::columnName(int column) const { return QString::fromUtf8(PQfname(r_, column)); }

// Null is tested first because PQgetvalue gives an empty string for it, which would otherwise turn
// into 0, false or an empty text. All three integer widths come back as qint64, and types not
// listed, numeric and dates among them, come back as the server's text.
QVariant Result::value(int row, int column) const {
    if (isNull(row, column))
        return QVariant();
    switch (PQftype(r_, column)) {
    case kBool:
        return QVariant(PQgetvalue(r_, row, column)[0] == 't');
    case kInt2:
    case kInt4:
    case kInt8:
        return QVariant(integer(row, column));
    case kBytea:
        return QVariant(bytes(row, column));
    default:
        return QVariant(text(row, column));
    }
}

namespace {

// A host that does not answer is given up after this many seconds (each host of a list).
constexpr const char *kConnectSeconds = "5";
// A link that carries nothing is probed after 10 s, every 5 s, three times; data the peer
// does not acknowledge for 20 s ends the connection: a dead link is noticed within 30 s.
constexpr int kKeepIdleS = 10, kKeepIntervalS = 5, kKeepCount = 3, kUserTimeoutMs = 20000;
// The setup's round trip, before the statement timeout in force is known.
constexpr int kSetupMs = 10000;

bool severalHosts(const QString &conninfo) {
    bool several = false;
    if (PQconninfoOption *options = PQconninfoParse(conninfo.toUtf8().constData(), nullptr)) {
        for (PQconninfoOption *o = options; o->keyword; ++o)
            if ((qstrcmp(o->keyword, "host") == 0 || qstrcmp(o->keyword, "hostaddr") == 0) && o->val &&
                std::strchr(o->val, ','))
                several = true;
        PQconninfoFree(options);
    }
    return several || qEnvironmentVariable("PGHOST").contains(',');
}

// The first word of a statement, upper case.
QByteArray firstWord(const QString &sql) {
    const QString t = sql.trimmed();
    qsizetype end = 0;
    while (end < t.size() && t[end].isLetter())
        ++end;
    return t.left(end).toUpper().toLatin1();
}

bool reads(const QByteArray &word) {
    for (const char *reading : {"", "SELECT", "FETCH", "SHOW", "BEGIN", "SET", "DECLARE", "CLOSE", "SAVEPOINT",
                                "RELEASE", "ROLLBACK", "DEALLOCATE"})
        if (word == reading)
            return true;
    return false;
}

} // namespace

Connection::Connection(const QString &conninfo, const SessionDefaults &own) : conninfo_(conninfo), own_(own) {
    // A password written into the string would sit in a command line or a settings file.
    char *parseError = nullptr;
    PQconninfoOption *options = PQconninfoParse(conninfo.toUtf8().constData(), &parseError);
    if (!options) {
        const QString why = parseError ? serverText(parseError) : QString();
        PQfreemem(parseError);
        throw data::DatabaseError("Строка подключения к серверу базы данных записана неверно (" + why + ").");
    }
    bool password = false;
    for (PQconninfoOption *o = options; o->keyword; ++o)
        if (qstrcmp(o->keyword, "password") == 0 && o->val && *o->val)
            password = true;
    PQconninfoFree(options);
    if (password)
        throw data::DatabaseError("Пароль не записывают в строку подключения: укажите его в файле ~/.pgpass "
                                  "(или в файле из переменной PGPASSFILE, или в файле служб pg_service.conf).");
    connect();
}

void Connection::connect() {
    // The program's own values come before the string, which overrides them; the encoding after it.
    std::vector<QByteArray> keys, values;
    auto add = [&](const char *key, const QByteArray &value, const char *variable = nullptr) {
        if (variable && qEnvironmentVariableIsSet(variable))
            return; // the environment's value stands
        keys.emplace_back(key);
        values.push_back(value);
    };
    add("connect_timeout", kConnectSeconds, "PGCONNECT_TIMEOUT");
    add("keepalives", "1");
    add("keepalives_idle", QByteArray::number(kKeepIdleS));
    add("keepalives_interval", QByteArray::number(kKeepIntervalS));
    add("keepalives_count", QByteArray::number(kKeepCount));
    add("tcp_user_timeout", QByteArray::number(kUserTimeoutMs));
    if (own_.unit && severalHosts(conninfo_))
        add("target_session_attrs", "read-write", "PGTARGETSESSIONATTRS");
    add("dbname", conninfo_.toUtf8());
    if (own_.preferStandby && severalHosts(conninfo_))
        add("target_session_attrs", "prefer-standby"); // after the string: the string's is the unit's
    add("client_encoding", "UTF8");
    std::vector<const char *> k, v;
    for (size_t i = 0; i < keys.size(); ++i) {
        k.push_back(keys[i].constData());
        v.push_back(values[i].constData());
    }
    k.push_back(nullptr);
    v.push_back(nullptr);
    conn_ = PQconnectdbParams(k.data(), v.data(), 1);
    if (PQstatus(conn_) != CONNECTION_OK) {
        const QString why = serverText(PQerrorMessage(conn_));
        const QString user = QString::fromUtf8(PQuser(conn_));
        const QString database = QString::fromUtf8(PQdb(conn_));
        const QString host = QString::fromUtf8(PQhost(conn_));
        const bool askedForPassword = PQconnectionNeedsPassword(conn_);
        const bool gavePassword = PQconnectionUsedPassword(conn_);
        PQfinish(conn_);
        conn_ = nullptr;
        qWarning("connecting to the server failed: %s", qPrintable(why));
        const QString where = "«" + database + "» на сервере «" + host + "»";
        // Told apart by what libpq knows rather than by the server's words, which may be in any language.
        if (askedForPassword)
            throw data::DatabaseError("Сервер базы данных " + where + " требует пароль пользователя «" + user +
                                          "», а его нет: запишите его в файл ~/.pgpass (или в файл из переменной "
                                          "PGPASSFILE, или в файл служб pg_service.conf).",
                                      0, why, "28P01");
        if (gavePassword)
            throw data::DatabaseError("Сервер базы данных " + where + " не принял пароль пользователя «" + user +
                                          "». Проверьте пароль в файле ~/.pgpass (или в файле из переменной "
                                          "PGPASSFILE).",
                                      0, why, "28P01");
        if (why.contains("database \"" + database + "\" does not exist"))
            throw data::DatabaseError("На сервере «" + host + "» нет базы данных «" + database +
                                          "». Проверьте строку подключения или создайте базу командой "
                                          "«library-db create СТРОКА_ПОДКЛЮЧЕНИЯ».",
                                      0, why, "3D000");
        if (why.contains("CONNECT privilege") || why.contains("права CONNECT")) // English, Russian
            throw data::DatabaseError("Пользователь сервера «" + user + "» не может подключиться к базе данных " +
                                          where +
                                          ": он не входит ни в одну группу библиотеки. Администратор сервера "
                                          "добавляет его в группу командой «library-db grant " +
                                          user + " reader|desk|admin СТРОКА_ПОДКЛЮЧЕНИЯ».",
                                      0, why, "42501");
        if (serverIsFull(why))
            throw data::DatabaseError("На сервере базы данных " + where +
                                          " заняты все подключения. Закройте программу на рабочих местах, где "
                                          "ею не пользуются, или попросите администратора сервера увеличить "
                                          "max_connections в postgresql.conf.",
                                      0, why, "53300");
        throw data::DatabaseError("Сервер базы данных " + where +
                                      " недоступен или не принимает подключения: проверьте, что он запущен и "
                                      "доступен по сети, и строку подключения.",
                                  0, why, "08001");
    }
    described_ = "«" + QString::fromUtf8(PQdb(conn_)) + "» на сервере «" + QString::fromUtf8(PQhost(conn_)) + "»";
    // Statements are sent and waited for here, in poll() with a deadline, never blocking in libpq.
    PQsetnonblocking(conn_, 1);
    heard_ = QDeadlineTimer::current().deadline();
    // What the administrator set for the server user, the database or the server stands;
    // the program's own values fill in only what is not set (0 is "not set" for all of these).
    // The server's end of the link is probed as the client's is: else a desk gone with its
    // cable keeps its unit, its row locks and its connection slot for hours.
    statementMs_ = 0;
    const QString settings = "SET client_min_messages = warning; SELECT name, setting FROM pg_settings WHERE name IN "
                             "('statement_timeout', 'lock_timeout', 'idle_in_transaction_session_timeout', "
                             "'tcp_keepalives_idle', 'tcp_keepalives_interval', 'tcp_keepalives_count', "
                             "'tcp_user_timeout')";
    const QDeadlineTimer setupUntil(kSetupMs);
    send(PQsendQuery(conn_, settings.toUtf8().constData()), settings);
    Result found;
    try {
        found = Result(finish(settings, setupUntil));
    } catch (const data::DatabaseError &e) {
        if (e.state() != "57014" && e.state() != "55P03")
            throw;
        close();
        throw data::DatabaseError("Сервер базы данных " + described_ +
                                      " прервал по ограничению времени даже первый запрос подключения: у "
                                      "пользователя сервера или у базы данных задано слишком малое ограничение "
                                      "statement_timeout (или lock_timeout). Попросите администратора сервера "
                                      "увеличить его.",
                                  0, e.detail(), e.state());
    }
    QHash<QString, qint64> in;
    for (int i = 0; i < found.rows(); ++i)
        in.insert(found.text(i, 0), found.integer(i, 1));
    QStringList set;
    // Values in each setting's own unit: ms for the timeouts, s for the keepalives.
    auto own = [&](const char *name, qint64 value) {
        if (in.value(name) == 0 && value > 0) {
            set << QString("SET %1 = %2").arg(name).arg(value);
            in[name] = value;
        }
    };
    own("statement_timeout", own_.statementMs);
    own("lock_timeout", own_.lockMs);
    if (own_.unit)
        own("idle_in_transaction_session_timeout", in.value("statement_timeout"));
    own("tcp_keepalives_idle", kKeepIdleS);
    own("tcp_keepalives_interval", kKeepIntervalS);
    own("tcp_keepalives_count", kKeepCount);
    own("tcp_user_timeout", kUserTimeoutMs);
    if (!set.isEmpty()) {
        const QString sql = set.join("; ");
        send(PQsendQuery(conn_, sql.toUtf8().constData()), sql);
        PQclear(finish(sql, setupUntil));
    }
    statementMs_ = int(in.value("statement_timeout"));
}

Connection::~Connection() { close(); }

void Connection::close() noexcept {
    PQfinish(conn_);
    conn_ = nullptr;
    forgetPrepared(); // a new session has none of them
    depth_ = 0;       // whatever was begun goes with the session
}

QString Connection::describe() const { return described_; }

int Connection::deadlineMs() const { return statementMs_ > 0 ? statementMs_ + kGraceMs : 0; }

QDeadlineTimer Connection::deadline() const {
    return statementMs_ > 0 ? QDeadlineTimer(deadlineMs()) : QDeadlineTimer(QDeadlineTimer::Forever);
}

// Whether what `sql` asked may have been stored without its answer coming back: a commit,
// or a single writing statement outside a unit (its own commit).
bool Connection::mayBeStored(const QString &sql) const {
    const QByteArray word = firstWord(sql);
    if (word == "COMMIT" || word == "END")
        return true;
    return depth_ == 0 && !reads(word);
}

void Connection::lost(const QString &sql, const QString &why) {
    const bool unknown = mayBeStored(sql);
    qWarning("the connection to the server was lost: %s", qPrintable(why));
    close();
    if (unknown)
        throw data::OutcomeUnknown("Связь с сервером базы данных потеряна, когда действие сохранялось: неизвестно, "
                                   "сохранено ли оно. Проверьте, сохранено ли оно, прежде чем повторять его. "
                                   "Следующее действие снова подключится к серверу.",
                                   why);
    throw data::DatabaseError(connectionLostText(), 0, why, "08006");
}

void Connection::noAnswer(const QString &sql) {
    const bool unknown = mayBeStored(sql);
    const int waited = deadlineMs();
    qWarning("the server gave no answer within %d ms; the connection is closed", waited);
    // A cancel request would block and open a connection of its own: the session is dropped
    // instead, and the server ends what it ran when it notices.
    close();
    const QString why = "no answer within " + QString::number(waited) + " ms";
    if (unknown)
        throw data::OutcomeUnknown("Сервер базы данных не отвечает (нет ответа за " + seconds(waited) +
                                       " с): неизвестно, сохранено ли действие. Проверьте, сохранено ли оно, "
                                       "прежде чем повторять его. Следующее действие снова подключится к серверу.",
                                   why);
    throw data::DatabaseError(noAnswerText(waited), 0, why, "08006");
}

void Connection::send(int sent, const QString &sql) {
    if (!sent)
        lost(firstWord(sql) == "COMMIT" ? QString() : sql, serverText(PQerrorMessage(conn_)));
    flush(sql, deadline());
}

void Connection::wait(short events, const QString &sql, const QDeadlineTimer &until) {
    pollfd p{PQsocket(conn_), events, 0};
    for (;;) {
        const qint64 left = until.remainingTime();
        const int rc = ::poll(&p, 1, left < 0 ? -1 : int(std::min<qint64>(left, 1 << 30)));
        if (rc > 0)
            return;
        if (rc == 0)
            noAnswer(sql);
        if (errno != EINTR)
            lost(sql, QString::fromLocal8Bit(strerror(errno)));
    }
}

void Connection::flush(const QString &sql, const QDeadlineTimer &until) {
    for (;;) {
        const int rc = PQflush(conn_);
        if (rc == 0)
            return;
        if (rc < 0)
            lost(sql, serverText(PQerrorMessage(conn_)));
        wait(POLLOUT | POLLIN, sql, until);
        if (!PQconsumeInput(conn_))
            lost(sql, serverText(PQerrorMessage(conn_)));
    }
}

PGresult *Connection::take(const QString &sql, const QDeadlineTimer &until) {
    while (PQisBusy(conn_)) {
        wait(POLLIN, sql, until);
        if (!PQconsumeInput(conn_))
            lost(sql, serverText(PQerrorMessage(conn_)));
    }
    heard_ = QDeadlineTimer::current().deadline();
    return PQgetResult(conn_);
}

// A link lost while results are still coming: those taken so far are freed before it is told.
PGresult *Connection::take(const QString &sql, const QDeadlineTimer &until, std::initializer_list<PGresult *> held) {
    try {
        return take(sql, until);
    } catch (...) {
        for (PGresult *r : held)
            PQclear(r);
        throw;
    }
}

// Every result of what was sent; the first failure is thrown once all are in, so the
// connection is ready for the next statement.
PGresult *Connection::finish(const QString &sql, const QDeadlineTimer &until) {
    PGresult *last = nullptr, *failure = nullptr;
    while (PGresult *r = take(sql, until, {last, failure})) {
        const ExecStatusType s = PQresultStatus(r);
        if (s == PGRES_COMMAND_OK || s == PGRES_TUPLES_OK || s == PGRES_EMPTY_QUERY || s == PGRES_COPY_IN) {
            if (mayChange(r))
                ++writes_;
            PQclear(last);
            last = r;
            if (s == PGRES_COPY_IN)
                break; // the rows come next
        } else if (!failure) {
            failure = r;
        } else {
            PQclear(r);
        }
    }
    if (failure) {
        PQclear(last);
        fail(failure, sql);
    }
    return last;
}

void Connection::fail(PGresult *r, const QString &sql) {
    const char *state = r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
    const QString code = state ? QString::fromLatin1(state) : QString();
    // A link gone, or a server ending the session (a shutdown, a terminated backend): the
    // answer to a commit may be what went missing.
    if (!conn_ || PQstatus(conn_) == CONNECTION_BAD || code.startsWith("08") || code.startsWith("57P") ||
        code.isEmpty()) {
        const QString why = r ? serverText(PQresultErrorMessage(r)) : serverText(PQerrorMessage(conn_));
        PQclear(r);
        lost(sql, why);
    }
    const data::DatabaseError e = serverError(r, serverText(PQerrorMessage(conn_)) + " " + sql, false);
    PQclear(r);
    if (e.state() == "42501" && !rightsAdvice_.isEmpty() && !rowPolicy(e.detail()))
        throw data::DatabaseError(rightsAdvice_, e.code(), e.detail(), e.state());
    throw e;
}

// A unit's BEGIN, with the change triggers told to note its tables for after the commit
// (schema_pg.h), so that the unit's own commit takes no notification lock.
static QString unitBeginText() { return QString("BEGIN; SET LOCAL %1 = on").arg(schema::kTellAfterCommitSetting); }

void Connection::exec(const QString &sql) {
    if (!conn_)
        lost(QString(), "closed");
    // A unit's BEGIN goes out with its first statement, in the same message.
    const QString text = pendingBegin_ ? unitBeginText() + "; " + sql : sql;
    pendingBegin_ = false;
    send(PQsendQuery(conn_, text.toUtf8().constData()), sql);
    PQclear(finish(sql, deadline()));
}

void Connection::beginNow() {
    if (pendingBegin_) {
        pendingBegin_ = false;
        exec(unitBeginText());
    }
}

void Connection::forgetPrepared() {
    prepared_.clear();
    pendingBegin_ = false;
}

Result Connection::pipeline(const QString &sql, const std::vector<std::function<int()>> &steps) {
    const QDeadlineTimer until = deadline();
    if (!PQenterPipelineMode(conn_))
        lost(QString(), serverText(PQerrorMessage(conn_)));
    for (const auto &step : steps)
        if (!step()) {
            const QString why = serverText(PQerrorMessage(conn_));
            PQexitPipelineMode(conn_);
            lost(QString(), why);
        }
    if (!PQpipelineSync(conn_))
        lost(QString(), serverText(PQerrorMessage(conn_)));
    flush(sql, until);
    // Each step's results end with a null; then the sync's. A failure aborts the steps after it.
    PGresult *last = nullptr, *failure = nullptr;
    failedStep_ = -1;
    for (size_t i = 0; i < steps.size(); ++i) {
        while (PGresult *r = take(sql, until, {last, failure})) {
            const ExecStatusType st = PQresultStatus(r);
            if (st == PGRES_COMMAND_OK || st == PGRES_TUPLES_OK) {
                if (mayChange(r))
                    ++writes_;
                if (i + 1 == steps.size()) {
                    PQclear(last);
                    last = r;
                } else {
                    PQclear(r);
                }
            } else if (st != PGRES_PIPELINE_ABORTED && !failure) {
                failure = r;
                failedStep_ = int(i);
            } else {
                PQclear(r);
            }
        }
    }
    for (;;) {
        PGresult *r = take(sql, until, {last, failure});
        const bool synced = PQresultStatus(r) == PGRES_PIPELINE_SYNC;
        PQclear(r);
        if (synced || !r)
            break;
    }
    PQexitPipelineMode(conn_);
    if (failure) {
        PQclear(last);
        fail(failure, sql);
    }
    return Result(last);
}

// Turns each value into bytes, a type and a format, then hands over to the other query(). Integers
// are declared int8 whatever their width: 5 is sent as the text "5" with type 20. Nulls and texts
// keep type 0.
Result Connection::query(const QString &sql, const QVariantList &values) {
    Parameters p;
    p.values.resize(size_t(values.size()));
    p.nulls.assign(size_t(values.size()), false);
    p.types.assign(size_t(values.size()), 0);
    p.formats.assign(size_t(values.size()), 0);
    for (qsizetype i = 0; i < values.size(); ++i) {
        const QVariant &v = values[i];
        const size_t k = size_t(i);
        if (v.isNull()) {
            p.nulls[k] = true;
            continue;
        }
        switch (v.typeId()) {
        case QMetaType::Bool:
            p.values[k] = v.toBool() ? "t" : "f";
            p.types[k] = kBool;
            break;
        case QMetaType::QByteArray:
            p.values[k] = v.toByteArray();
            p.types[k] = kBytea;
            p.formats[k] = 1; // binary: the bytes as they are
            break;
        case QMetaType::Int:
        case QMetaType::LongLong:
        case QMetaType::UInt:
        case QMetaType::ULongLong:
            p.values[k] = QByteArray::number(v.toLongLong());
            p.types[k] = kInt8;
            break;
        default:
            p.values[k] = v.toString().toUtf8();
        }
    }
    return query(sql, p);
}

Result Connection::query(const QString &sql, const Parameters &values) {
    if (!conn_)
        lost(QString(), "closed");
    const size_t n = values.values.size();
    std::vector<const char *> pointers(n, nullptr);
    std::vector<int> lengths(n, 0);
    for (size_t k = 0; k < n; ++k)
        if (!values.nulls[k]) {
            pointers[k] = values.values[k].constData();
            lengths[k] = int(values.values[k].size());
        }
    std::vector<Oid> types(values.types.begin(), values.types.end());
    const QByteArray text = sql.toUtf8();
    const bool begin = pendingBegin_;
    pendingBegin_ = false;
    std::vector<std::function<int()>> steps;
    if (begin)
        steps.push_back([this] { return PQsendQueryParams(conn_, "BEGIN", 0, nullptr, nullptr, nullptr, nullptr, 0); });
    if (begin) // one statement a step: the change triggers' note for after the commit
        steps.push_back([this] {
            static const QByteArray note =
                QByteArray("SELECT set_config('") + schema::kTellAfterCommitSetting + "', 'on', true)";
            return PQsendQueryParams(conn_, note.constData(), 0, nullptr, nullptr, nullptr, nullptr, 0);
        });
    // A statement with parameters runs by the name it was prepared with on this session:
    // parsed once, then only bound and run. One without (a cursor's FETCH by its own name,
    // a count) runs unnamed, so that the session keeps no statement it will not see again.
    const std::shared_ptr<Prepared> named =
        n > 0 && firstWord(sql) != "DECLARE" ? prepared(text, types, &steps) : nullptr;
    if (named) {
        const QByteArray name = named->name;
        steps.push_back([this, name, n, &pointers, &lengths, &values] {
            return PQsendQueryPrepared(conn_, name.constData(), int(n), pointers.data(), lengths.data(),
                                       values.formats.data(), 0);
        });
    } else {
        steps.push_back([this, &text, n, &types, &pointers, &lengths, &values] {
            return PQsendQueryParams(conn_, text.constData(), int(n), types.data(), pointers.data(), lengths.data(),
                                     values.formats.data(), 0);
        });
    }
    if (steps.size() == 1) {
        send(steps.front()(), sql);
        return Result(finish(sql, deadline()));
    }
    try {
        Result r = pipeline(sql, steps);
        unconfirmed_.clear();
        return r;
    } catch (...) {
        forgetUnconfirmed();
        throw;
    }
}

// The name of `text` prepared with `types` on this session; when it is not prepared yet, the
// step preparing it is added to `steps` (it is confirmed once its pipeline has run). Null
// once the session holds as many as it keeps.
std::shared_ptr<Connection::Prepared> Connection::prepared(const QByteArray &text, const std::vector<Oid> &types,
                                                           std::vector<std::function<int()>> *steps) {
    QByteArray key = text;
    key.append('\0').append(reinterpret_cast<const char *>(types.data()), qsizetype(types.size() * sizeof(Oid)));
    if (auto it = prepared_.find(key); it != prepared_.end())
        return *it;
    if (prepared_.size() >= kMaxPrepared)
        return nullptr;
    auto p = std::make_shared<Prepared>();
    p->name = "s" + QByteArray::number(++preparedCount_);
    prepared_.insert(key, p);
    const QByteArray name = p->name;
    steps->push_back([this, name, text, types] {
        return PQsendPrepare(conn_, name.constData(), text.constData(), int(types.size()), types.data());
    });
    unconfirmed_.emplace_back(key, steps->size() - 1);
    return p;
}

// After a pipeline failed, the names it was to prepare from the failed step on are not the
// session's (a prepared statement outlives a rollback: those before it are).
void Connection::forgetUnconfirmed() {
    for (const auto &[key, step] : unconfirmed_)
        if (failedStep_ < 0 || step >= size_t(failedStep_))
            prepared_.remove(key);
    unconfirmed_.clear();
}

Result Connection::describe(const QString &sql, int parameters) {
    if (!conn_)
        lost(QString(), "closed");
    const QByteArray text = sql.toUtf8();
    const std::vector<Oid> types(size_t(parameters), 0);
    std::vector<std::function<int()>> steps;
    const bool begin = pendingBegin_;
    if (begin) // a unit's BEGIN goes out with the description, when that is the unit's first word
        steps.push_back([this] { return PQsendQueryParams(conn_, "BEGIN", 0, nullptr, nullptr, nullptr, nullptr, 0); });
    const std::shared_ptr<Prepared> named = prepared(text, types, &steps);
    if (named && named->shape) // known: no round trip, and the BEGIN waits for the next statement
        return Result(PQcopyResult(named->shape->raw(), PG_COPYRES_ATTRS));
    pendingBegin_ = false;
    const QByteArray name = named ? named->name : QByteArray();
    if (!named)
        steps.push_back(
            [this, &text, parameters] { return PQsendPrepare(conn_, "", text.constData(), parameters, nullptr); });
    steps.push_back([this, name] { return PQsendDescribePrepared(conn_, name.constData()); });
    Result shape;
    try {
        shape = pipeline(sql, steps);
    } catch (...) {
        forgetUnconfirmed();
        throw;
    }
    unconfirmed_.clear();
    if (named)
        named->shape = std::make_shared<Result>(PQcopyResult(shape.raw(), PG_COPYRES_ATTRS));
    return shape;
}

void Connection::closeCursor(const QString &name) noexcept {
    // Closing ends nothing the user waits for; on a transaction already gone it has nothing to do.
    if (!conn_ || PQstatus(conn_) != CONNECTION_OK || PQtransactionStatus(conn_) != PQTRANS_INTRANS)
        return;
    try {
        exec("CLOSE " + name);
    } catch (const data::Error &e) {
        qWarning("closing a cursor failed: %s", qPrintable(e.message()));
    }
}

// PQstatus tells what libpq last knew and sends nothing, so a dropped link shows here only after
// some call has failed on it.
bool Connection::isConnected() const { return conn_ && PQstatus(conn_) == CONNECTION_OK; }

bool Connection::isAlive() {
    if (!isConnected())
        return false;
    if (depth_ > 0)
        return true;
    // Between statements the server says nothing unless it ends the session (a restart, a
    // timeout): anything waiting on the socket, or a long silence, is checked.
    pollfd waiting{PQsocket(conn_), POLLIN, 0};
    if (QDeadlineTimer::current().deadline() - heard_ < kQuietMs && ::poll(&waiting, 1, 0) == 0)
        return true;
    // An empty statement: the cheapest full round trip. After a restart the first call may
    // still go out on the dead socket, so its failure alone says enough.
    try {
        exec(QString());
        return true;
    } catch (const data::DatabaseError &e) {
        qWarning("the server session is gone: %s", qPrintable(e.detail()));
        close();
        return false;
    }
}

void Connection::reconnect() {
    close();
    try {
        connect();
    } catch (const data::DatabaseError &e) {
        // libpq's own words are in the detail and the log, the user reads ours.
        throw data::DatabaseError(connectionLostText() + " Подключиться снова сейчас не удалось: " + e.message(),
                                  e.code(), e.detail(), e.state());
    }
}

// No row and a null value both come back as an invalid QVariant, so a caller cannot tell them
// apart.
QVariant Connection::scalar(const QString &sql, const QVariantList &values) {
    const Result r = query(sql, values);
    return r.rows() > 0 && r.columns() > 0 ? r.value(0, 0) : QVariant();
}

void Connection::transaction(const std::function<void()> &work) {
    const QString savepoint = "unit_" + QString::number(depth_);
    if (depth_ == 0) {
        if (!conn_)
            lost(QString(), "closed");
        pendingBegin_ = true; // sent with the unit's first statement
    } else {
        exec("SAVEPOINT " + savepoint);
    }
    const quint64 before = writes_;
    ++depth_;
    try {
        work();
    } catch (...) {
        // A session closed meanwhile took the whole unit with it.
        if (!isConnected())
            throw;
        --depth_;
        if (depth_ == 0 && pendingBegin_) { // nothing was sent
            pendingBegin_ = false;
            throw;
        }
        // The original failure is what the user needs to hear; a failed rollback adds nothing to it.
        try {
            exec(depth_ == 0 ? QStringLiteral("ROLLBACK")
                             : "ROLLBACK TO SAVEPOINT " + savepoint + "; RELEASE SAVEPOINT " + savepoint);
        } catch (const data::Error &e) {
            qWarning("a rollback failed: %s", qPrintable(e.message()));
        }
        throw;
    }
    if (!isConnected())
        lost(QString(), "the session was closed inside the unit");
    --depth_;
    if (depth_ == 0 && pendingBegin_) { // a unit that ran no statement has nothing to commit
        pendingBegin_ = false;
        return;
    }
    if (depth_ > 0) {
        exec("RELEASE SAVEPOINT " + savepoint);
        return;
    }
    // With synchronous replication and no standby connected, the commit of a unit that wrote
    // or locked rows (it has a transaction id) waits for ever: the unit is undone instead,
    // and the box names the cause. The wal senders are counted by the function itself: the
    // view pg_stat_replication reads every session's status first, ten times as long.
    if (scalar("SELECT pg_current_xact_id_if_assigned() IS NOT NULL AND "
               "current_setting('synchronous_standby_names') <> '' AND current_setting('synchronous_commit') IN "
               "('on', 'remote_write', 'remote_apply') AND NOT EXISTS (SELECT FROM pg_stat_get_wal_senders())")
            .toBool()) {
        try {
            exec(QStringLiteral("ROLLBACK"));
        } catch (const data::Error &e) {
            qWarning("a rollback failed: %s", qPrintable(e.message()));
        }
        throw data::DatabaseError(standbyAwayText());
    }
    const bool wrote = writes_ != before;
    exec("COMMIT"); // a link lost before its answer is OutcomeUnknown: the unit may be stored
    // The unit is stored whatever this says: a session lost now is met by the next statement.
    if (wrote) {
        try {
            exec(schema::postgresTellChangesText());
        } catch (const data::Error &e) {
            qWarning("the unit's changes were not told to other desks: %s", qPrintable(e.message()));
        }
    }
}

void Connection::beginCopy(const QString &copyStatement) {
    if (!conn_)
        lost(QString(), "closed");
    beginNow();
    send(PQsendQuery(conn_, copyStatement.toUtf8().constData()), copyStatement);
    PGresult *r = finish(copyStatement, deadline());
    if (PQresultStatus(r) != PGRES_COPY_IN)
        fail(r, copyStatement);
    PQclear(r);
}

void Connection::putCopy(const QByteArray &rows) {
    if (rows.isEmpty())
        return;
    const QDeadlineTimer until = deadline();
    int rc;
    while ((rc = PQputCopyData(conn_, rows.constData(), int(rows.size()))) == 0)
        wait(POLLOUT, "COPY", until);
    if (rc < 0)
        lost("COPY", serverText(PQerrorMessage(conn_)));
    flush("COPY", until);
}

void Connection::endCopy() {
    const QDeadlineTimer until = deadline();
    int rc;
    while ((rc = PQputCopyEnd(conn_, nullptr)) == 0)
        wait(POLLOUT, "COPY", until);
    if (rc < 0)
        lost("COPY", serverText(PQerrorMessage(conn_)));
    flush("COPY", until);
    PQclear(finish("COPY", until));
}

void Connection::abortCopy() noexcept {
    if (!conn_)
        return;
    try {
        const QDeadlineTimer until(kSetupMs);
        while (PQputCopyEnd(conn_, "stopped") == 0)
            wait(POLLOUT, "COPY", until);
        flush("COPY", until);
        while (PGresult *rest = take("COPY", until))
            PQclear(rest);
    } catch (const data::Error &e) {
        qWarning("stopping a copy: %s", qPrintable(e.message()));
    }
}

void Connection::eachRow(const QString &sql, const std::function<void(const Result &row)> &row) {
    if (!conn_)
        lost(QString(), "closed");
    beginNow();
    if (!PQsendQuery(conn_, sql.toUtf8().constData()) || !PQsetSingleRowMode(conn_))
        lost(QString(), serverText(PQerrorMessage(conn_)));
    flush(sql, deadline());
    PGresult *failure = nullptr;
    std::exception_ptr caught;
    // Every result is taken, even after a failure, so the connection is ready for the next
    // query; a stream of rows that keeps coming is alive, so the deadline counts from the last.
    while (PGresult *r = take(sql, deadline())) {
        const ExecStatusType s = PQresultStatus(r);
        if (s == PGRES_SINGLE_TUPLE && !caught && !failure) {
            const Result one(r);
            try {
                row(one);
            } catch (...) {
                caught = std::current_exception();
            }
        } else if (s != PGRES_SINGLE_TUPLE && s != PGRES_TUPLES_OK && !failure) {
            failure = r;
        } else {
            PQclear(r);
        }
    }
    if (failure)
        fail(failure, sql);
    if (caught)
        std::rethrow_exception(caught);
}

// Tab separates values, a line end separates rows and a backslash starts an escape, so these are
// written as two characters. A text that reads \N becomes \\N and is not taken for null. Going
// byte by byte works because UTF-8 never uses ASCII bytes inside a longer character.
void appendCopyText(QByteArray &line, const QString &text) {
    const QByteArray utf8 = text.toUtf8();
    line.reserve(line.size() + utf8.size());
    for (const char c : utf8) {
        switch (c) {
        case '\\':
            line += "\\\\";
            break;
        case '\t':
            line += "\\t";
            break;
        case '\n':
            line += "\\n";
            break;
        case '\r':
            line += "\\r";
            break;
        default:
            line += c;
        }
    }
}

// Bytes 0x41 0x42 are written as `\\x4142`; COPY turns the doubled backslash into one, and bytea
// reads `\x4142`. Empty input still writes the prefix, giving an empty value rather than null.
void appendCopyBytes(QByteArray &line, const QByteArray &bytes) {
    line += "\\\\x"; // the backslash of bytea's hex form, escaped for COPY
    line += bytes.toHex();
}

} // namespace pg
