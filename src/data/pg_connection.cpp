#include "data/pg_connection.h"

#include <QDeadlineTimer>
#include <QRegularExpression>

#include <libpq-fe.h>

#include <exception>
#include <poll.h>
#include <vector>

namespace pg {

namespace {

// Type oids of the values we read (pg_type.h).
constexpr Oid kBool = 16, kBytea = 17, kInt8 = 20, kInt2 = 21, kInt4 = 23;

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
               "Повторите его немного позже.";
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
    else if (code == "42501")
        text = "У пользователя сервера базы данных нет прав на это действие" + named +
               ". Администратор сервера выдаёт их командой GRANT.";
    else if (code == "42P01" || code == "42703")
        text = "В базе данных нет таблицы или столбца, нужного программе. Проверьте базу командой «library-db check».";
    else
        text = "Ошибка базы данных (код " + code + ").";
    return data::DatabaseError(text, 0, native, code);
}

} // namespace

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

QString commitUnknownText() {
    return "Связь с сервером базы данных прервалась, когда действие сохранялось: сохранено ли оно, неизвестно. "
           "Следующее действие снова подключится к серверу; проверьте, сохранилось ли оно.";
}

QByteArray decodeBytea(const char *v, int length) {
    // bytea's output form is "\x" and two hex digits a byte.
    if (length >= 2 && v[0] == '\\' && v[1] == 'x')
        return QByteArray::fromHex(QByteArray::fromRawData(v + 2, length - 2));
    size_t n = 0;
    unsigned char *raw = PQunescapeBytea(reinterpret_cast<const unsigned char *>(v), &n);
    QByteArray out(reinterpret_cast<const char *>(raw), qsizetype(n));
    PQfreemem(raw);
    return out;
}

Result::~Result() { PQclear(r_); }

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
qint64 Result::integer(int row, int column) const { return QByteArray(PQgetvalue(r_, row, column)).toLongLong(); }
QByteArray Result::bytes(int row, int column) const {
    return decodeBytea(PQgetvalue(r_, row, column), PQgetlength(r_, row, column));
}
QString Result::columnName(int column) const { return QString::fromUtf8(PQfname(r_, column)); }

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

Connection::Connection(const QString &conninfo) {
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

    conn_ = PQconnectdb(conninfo.toUtf8().constData());
    if (PQstatus(conn_) != CONNECTION_OK) {
        const QString why = serverText(PQerrorMessage(conn_));
        const QString user = QString::fromUtf8(PQuser(conn_));
        const QString database = QString::fromUtf8(PQdb(conn_));
        const QString host = QString::fromUtf8(PQhost(conn_));
        const bool askedForPassword = PQconnectionNeedsPassword(conn_);
        const bool gavePassword = PQconnectionUsedPassword(conn_);
        PQfinish(conn_);
        conn_ = nullptr;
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
    heard_ = QDeadlineTimer::current().deadline();
    PQsetClientEncoding(conn_, "UTF8");
    exec(setup_);
}

Connection::~Connection() { PQfinish(conn_); }

QString Connection::describe() const {
    const QString host = QString::fromUtf8(PQhost(conn_));
    return "«" + QString::fromUtf8(PQdb(conn_)) + "» на сервере «" + host + "»";
}

void Connection::fail(PGresult *r, const QString &sql) {
    const data::DatabaseError e = serverError(r, r ? QString() : serverText(PQerrorMessage(conn_)) + " " + sql,
                                              PQstatus(conn_) == CONNECTION_BAD);
    PQclear(r);
    throw e;
}

void Connection::exec(const QString &sql) {
    PGresult *r = PQexec(conn_, sql.toUtf8().constData());
    const ExecStatusType s = PQresultStatus(r);
    if (s != PGRES_COMMAND_OK && s != PGRES_TUPLES_OK)
        fail(r, sql);
    if (mayChange(r))
        ++writes_;
    PQclear(r);
    heard_ = QDeadlineTimer::current().deadline();
}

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
    const size_t n = values.values.size();
    std::vector<const char *> pointers(n, nullptr);
    std::vector<int> lengths(n, 0);
    for (size_t k = 0; k < n; ++k)
        if (!values.nulls[k]) {
            pointers[k] = values.values[k].constData();
            lengths[k] = int(values.values[k].size());
        }
    std::vector<Oid> types(values.types.begin(), values.types.end());
    PGresult *r = PQexecParams(conn_, sql.toUtf8().constData(), int(n), types.data(), pointers.data(), lengths.data(),
                               values.formats.data(), 0);
    const ExecStatusType s = PQresultStatus(r);
    if (s != PGRES_COMMAND_OK && s != PGRES_TUPLES_OK)
        fail(r, sql);
    if (mayChange(r))
        ++writes_;
    heard_ = QDeadlineTimer::current().deadline();
    return Result(r);
}

Result Connection::describe(const QString &sql, int parameters) {
    PGresult *prepared = PQprepare(conn_, "", sql.toUtf8().constData(), parameters, nullptr);
    if (PQresultStatus(prepared) != PGRES_COMMAND_OK)
        fail(prepared, sql);
    PQclear(prepared);
    PGresult *r = PQdescribePrepared(conn_, "");
    if (PQresultStatus(r) != PGRES_COMMAND_OK)
        fail(r, sql);
    return Result(r);
}

void Connection::configure(const QString &settings) {
    exec(settings);
    setup_ += "; " + settings;
}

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
    PGresult *r = PQexec(conn_, "");
    const bool answered = PQresultStatus(r) == PGRES_EMPTY_QUERY;
    PQclear(r);
    if (answered)
        heard_ = QDeadlineTimer::current().deadline();
    return answered;
}

void Connection::reconnect() {
    depth_ = 0; // whatever was begun went with the old session
    PQreset(conn_);
    if (PQstatus(conn_) != CONNECTION_OK)
        throw data::DatabaseError(connectionLostText() + " Сервер пока недоступен (" +
                                  serverText(PQerrorMessage(conn_)) + ").");
    PQsetClientEncoding(conn_, "UTF8");
    exec(setup_);
}

QVariant Connection::scalar(const QString &sql, const QVariantList &values) {
    const Result r = query(sql, values);
    return r.rows() > 0 && r.columns() > 0 ? r.value(0, 0) : QVariant();
}

void Connection::transaction(const std::function<void()> &work) {
    const QString savepoint = "unit_" + QString::number(depth_);
    exec(depth_ == 0 ? QStringLiteral("BEGIN") : "SAVEPOINT " + savepoint);
    ++depth_;
    try {
        work();
    } catch (...) {
        --depth_;
        // The original failure is what the user needs to hear; a failed rollback on a
        // lost connection adds nothing to it.
        PQclear(PQexec(
            conn_,
            depth_ == 0
                ? "ROLLBACK"
                : ("ROLLBACK TO SAVEPOINT " + savepoint + "; RELEASE SAVEPOINT " + savepoint).toUtf8().constData()));
        throw;
    }
    --depth_;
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
        PQclear(PQexec(conn_, "ROLLBACK"));
        throw data::DatabaseError(standbyAwayText());
    }
    try {
        exec("COMMIT");
    } catch (const data::DatabaseError &e) {
        if (PQstatus(conn_) != CONNECTION_BAD)
            throw; // refused: nothing stored
        // The server may have stored the unit before the link broke.
        throw data::OutcomeUnknownError(commitUnknownText(), 0, e.detail(), e.state());
    }
}

void Connection::beginCopy(const QString &copyStatement) {
    PGresult *r = PQexec(conn_, copyStatement.toUtf8().constData());
    if (PQresultStatus(r) != PGRES_COPY_IN)
        fail(r, copyStatement);
    PQclear(r);
}

void Connection::putCopy(const QByteArray &rows) {
    if (!rows.isEmpty() && PQputCopyData(conn_, rows.constData(), int(rows.size())) != 1)
        fail(nullptr, "COPY");
}

void Connection::endCopy() {
    if (PQputCopyEnd(conn_, nullptr) != 1)
        fail(nullptr, "COPY");
    PGresult *end = PQgetResult(conn_);
    while (PGresult *rest = PQgetResult(conn_))
        PQclear(rest);
    if (PQresultStatus(end) != PGRES_COMMAND_OK)
        fail(end, "COPY");
    PQclear(end);
}

void Connection::abortCopy() noexcept {
    PQputCopyEnd(conn_, "stopped");
    while (PGresult *rest = PQgetResult(conn_))
        PQclear(rest);
}

void Connection::eachRow(const QString &sql, const std::function<void(const Result &row)> &row) {
    if (!PQsendQuery(conn_, sql.toUtf8().constData()) || !PQsetSingleRowMode(conn_))
        fail(nullptr, sql);
    PGresult *failure = nullptr;
    std::exception_ptr caught;
    // Every result is taken, even after a failure, so the connection is ready for the next query.
    while (PGresult *r = PQgetResult(conn_)) {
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

void appendCopyBytes(QByteArray &line, const QByteArray &bytes) {
    line += "\\\\x"; // the backslash of bytea's hex form, escaped for COPY
    line += bytes.toHex();
}

} // namespace pg
