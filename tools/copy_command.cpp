// library-db copy: a whole library from a file to a server database or back, every
// value and every counter kept; the target must be new (a file) or empty (a database).

#include "commands.h"
#include "import_mdb.h"
#include "tool_support.h"

#include "data/connection.h"
#include "data/database_file.h"
#include "data/database_location.h"
#include "data/pg_connection.h"
#include "data/pg_database.h"
#include "data/schema.h"
#include "data/schema_pg.h"

#include <QFile>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace {

using schema::Type;

// A row as both homes agree on it: integers as qint64, yes/no as bool, date/time as the
// file's text ("YYYY-MM-DD", or with " HH:MM:SS" when not midnight), currency as qint64
// in 1/10000, texts as QString, pictures as QByteArray; null as a null QVariant.
using Row = QVector<QVariant>;

// Hides which side a library comes from: copyLibrary picks FileSource or ServerSource, and
// copyToServer and copyToFile see only this interface. Both implementations open a transaction in
// the constructor and hold it until destruction, so the tables and counters of one copy agree with
// each other.
class Source {
public:
    // copyLibrary deletes the source through a pointer to this base, and the derived destructors
    // have a transaction to end.
    virtual ~Source() = default;
    virtual QString shown() const = 0;
    // Calls `take` once per row, in key order, with values in the order of table.columns. The same
    // Row object is refilled for the next call, so `take` must use or copy the values before it
    // returns. An exception from `take` ends the reading and reaches the caller.
    virtual void rows(const schema::Relation &table, const std::function<void(const Row &)> &take) = 0;
    // May be higher than the greatest key in the table when the last rows were deleted; both
    // writers carry that higher value over so that old numbers are not given out again.
    virtual qint64 counter(const schema::Relation &table) = 0; // the last counter given out, 0 if none
};

// SELECT, COPY and INSERT all take their columns in this order, which is what lets index i of a
// Row stand for t.columns[i] on both sides.
QString columnList(const schema::Relation &t) {
    QStringList names;
    for (const schema::Column &c : t.columns)
        names << schema::quoted(c.name);
    return names.join(", ");
}

// An open sqlite3 handle closed on every path.
struct Handle {
    // Null until opened and again after an early close; sqlite3_close does nothing with a null
    // handle, so the destructor is harmless in both states.
    sqlite3 *db = nullptr;
    ~Handle() { sqlite3_close(db); }
};

class FileSource : public Source {
public:
    explicit FileSource(const QString &path) : path_(path), connection_("library-db-copy") {
        connection_.open(path); // ours, in the current layout, or a clear refusal
        // One snapshot for the whole copy: a desk writing meanwhile does not tear it.
        tool::exec(connection_.handle(), "BEGIN");
    }
    // Calls sqlite3_exec directly and ignores its result, because a destructor must not throw. It
    // runs before connection_ is destroyed, so the handle is still open here.
    ~FileSource() override { sqlite3_exec(connection_.handle(), "ROLLBACK", nullptr, nullptr, nullptr); }
    QString shown() const override { return "файла «" + path_ + "»"; }
    void rows(const schema::Relation &t, const std::function<void(const Row &)> &take) override {
        sqlite3 *db = connection_.handle();
        const QByteArray sql =
            ("SELECT " + columnList(t) + " FROM " + schema::quoted(t.name) + " ORDER BY " + schema::quoted(t.key))
                .toUtf8();
        sqlite3_stmt *st = nullptr;
        if (sqlite3_prepare_v2(db, sql.constData(), -1, &st, nullptr) != SQLITE_OK)
            throw data::sqliteError(db, sqlite3_errcode(db));
        // Finalizes the statement when `take` throws too; a statement left open would keep the
        // connection from closing.
        std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)> hold(st, &sqlite3_finalize);
        Row row(t.columns.size());
        int rc;
        while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
            for (int i = 0; i < t.columns.size(); ++i) {
                // The stored type is tested before any conversion, since SQLite would turn NULL
                // into 0 or an empty value. An empty picture stays distinct from NULL: a QVariant
                // holding an empty QByteArray is not null itself.
                if (sqlite3_column_type(st, i) == SQLITE_NULL) {
                    row[i] = QVariant();
                    continue;
                }
                switch (t.columns[i].type) {
                case Type::Counter:
                case Type::Integer:
                // The file already keeps currency as whole ten-thousandths, so 12.5 is read as
                // 125000 with no scaling, unlike in ServerSource.
                case Type::Currency:
                    row[i] = qint64(sqlite3_column_int64(st, i));
                    break;
                case Type::YesNo:
                    row[i] = sqlite3_column_int64(st, i) != 0;
                    break;
                case Type::Picture:
                    row[i] =
                        QByteArray(static_cast<const char *>(sqlite3_column_blob(st, i)), sqlite3_column_bytes(st, i));
                    break;
                // Dates come this way as well, being text in the file already. The explicit byte
                // count keeps the length right even if the text contains a zero character.
                default:
                    row[i] = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, i)),
                                               sqlite3_column_bytes(st, i));
                }
            }
            take(row);
        }
        // The loop ends on any code but SQLITE_ROW. Without this test a read error halfway would
        // pass for the end of the table and the copy would be cut short in silence.
        if (rc != SQLITE_DONE)
            throw data::sqliteError(db, rc);
    }
    qint64 counter(const schema::Relation &t) override {
        return tool::Statement(connection_.handle(), "SELECT seq FROM sqlite_sequence WHERE name = ?")
            .scalar({t.name})
            .toLongLong();
    }

private:
    QString path_;
    data::Connection connection_;
};

// The two arguments are quoted differently because pg_get_serial_sequence parses the first as an
// identifier, where unquoted capitals would be folded, but takes the second literally as a column
// name.
QString sequenceOf(const schema::Relation &t) {
    return "pg_get_serial_sequence('" + schema::quoted(t.name) + "', '" + t.key + "')";
}

class ServerSource : public Source {
public:
    // The check comes before BEGIN, so a database that is refused never gets a transaction.
    // REPEATABLE READ makes every later SELECT see the same state; under the default level each
    // table would be read at its own moment.
    explicit ServerSource(const QString &conninfo) : c_(conninfo) {
        pg::requireOurs(c_);
        // One snapshot for the whole copy: desks working meanwhile do not tear it.
        c_.exec("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY");
    }
    ~ServerSource() override {
        try {
            c_.exec("ROLLBACK");
        } catch (const data::Error &) {
            // Only reading was done: a connection gone by now loses nothing.
        }
    }
    QString shown() const override { return "базы данных " + c_.describe(); }
    void rows(const schema::Relation &t, const std::function<void(const Row &)> &take) override {
        QStringList columns;
        for (const schema::Column &c : t.columns) {
            const QString q = schema::quoted(c.name);
            // The conversion is done by the server so that the text does not depend on the
            // session's DateStyle setting.
            if (c.type == Type::DateTime)
                columns << "to_char(" + q + ", 'YYYY-MM-DD HH24:MI:SS')";
            else if (c.type == Type::Currency)
                columns << "(" + q + " * 10000)::bigint";
            else
                columns << q;
        }
        Row row(t.columns.size());
        c_.eachRow("SELECT " + columns.join(", ") + " FROM " + schema::quoted(t.name) + " ORDER BY " +
                       schema::quoted(t.key),
                   [&](const pg::Result &r) {
                       // Each result handed to this callback is read as a single row, hence row 0
                       // throughout.
                       for (int i = 0; i < t.columns.size(); ++i) {
                           if (r.isNull(0, i)) {
                               row[i] = QVariant();
                               continue;
                           }
                           switch (t.columns[i].type) {
                           case Type::Counter:
                           case Type::Integer:
                           case Type::Currency:
                               row[i] = r.integer(0, i);
                               break;
                           case Type::YesNo:
                               // PostgreSQL writes booleans as "t" and "f" in its text format.
                               row[i] = r.text(0, i) == "t";
                               break;
                           case Type::Picture:
                               row[i] = r.bytes(0, i);
                               break;
                           case Type::DateTime: {
                               QString s = r.text(0, i);
                               // Cuts the space and the eight characters of the time: "2024-03-05
                               // 00:00:00" becomes "2024-03-05", while "2024-03-05 14:30:00" is
                               // kept whole.
                               if (s.endsWith(" 00:00:00"))
                                   s.chop(9); // a bare day, as the file keeps it
                               row[i] = s;
                               break;
                           }
                           default:
                               row[i] = r.text(0, i);
                           }
                       }
                       take(row);
                   });
    }
    qint64 counter(const schema::Relation &t) override {
        // A table that does not begin with a counter column is taken to have no sequence, and
        // asking for one would give no name to select from.
        if (t.columns.first().type != Type::Counter)
            return 0;
        const pg::Result r =
            c_.query("SELECT last_value, is_called FROM " + c_.scalar("SELECT " + sequenceOf(t)).toString());
        // A sequence that has never been used already shows last_value 1, with is_called false.
        // Returning that 1 would claim a number that was not given out, so it counts as 0.
        return r.text(0, 1) == "t" ? r.integer(0, 0) : 0;
    }

private:
    pg::Connection c_;
};

// Slices of COPY text handed from the thread that reads and formats the rows to the one
// that sends them, so that reading the source and the server's loading go on together.
class Slices {
public:
    struct Stopped {}; // the sender gave up: the reader ends
    void put(QByteArray slice) {
        std::unique_lock lock(m_);
        changed_.wait(lock, [&] { return stopped_ || q_.size() < kMost; });
        if (stopped_)
            throw Stopped{};
        q_.push_back(std::move(slice));
        changed_.notify_all();
    }
    // The next slice; none once the reader has finished (then error() tells how).
    std::optional<QByteArray> take() {
        std::unique_lock lock(m_);
        changed_.wait(lock, [&] { return done_ || !q_.empty(); });
        if (q_.empty())
            return std::nullopt;
        QByteArray slice = std::move(q_.front());
        q_.pop_front();
        changed_.notify_all();
        return slice;
    }
    void finish(std::exception_ptr error) {
        const std::lock_guard lock(m_);
        done_ = true;
        error_ = error;
        changed_.notify_all();
    }
    void stop() {
        const std::lock_guard lock(m_);
        stopped_ = true;
        changed_.notify_all();
    }
    std::exception_ptr error() {
        const std::lock_guard lock(m_);
        return error_;
    }

private:
    static constexpr size_t kMost = 8; // slices of about a megabyte waiting at most
    std::mutex m_;
    std::condition_variable changed_;
    std::deque<QByteArray> q_;
    bool done_ = false, stopped_ = false;
    std::exception_ptr error_;
};

// What a copy reports: rows per table in the order they were loaded, and the references whose
// validation failed. Only copyToServer fills `dangling`; copyToFile leaves it empty.
struct Tally {
    QList<QPair<QString, qint64>> rows;
    QStringList dangling;
};

// The tables as a new database declares them, but their keys: a key declared before the
// rows makes COPY keep its index up to date row by row, twice the time of the rows alone.
// Returns the statements that declare the keys once the rows are in, with the same names.
QStringList createTablesWithoutKeys(pg::Connection &to) {
    static const QString kKey = QStringLiteral(" GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY");
    QStringList keys;
    const QStringList tables = schema::postgresTableStatements();
    int i = 0;
    for (const schema::Relation &t : schema::relations()) {
        if (t.isView)
            continue;
        QString statement = tables.value(i++);
        if (statement.count(kKey) == 1) {
            statement.replace(kKey, " GENERATED BY DEFAULT AS IDENTITY");
            keys << "ALTER TABLE " + schema::quoted(t.name) + " ADD PRIMARY KEY (" + schema::quoted(t.key) + ")";
        } else if (statement.contains(" PRIMARY KEY")) {
            throw tool::Failure("не удаётся разобрать описание таблицы «" + t.name + "» для переноса.");
        }
        to.exec(statement);
    }
    return keys;
}

// Loads every table of `from` into the empty server database `to`, in one transaction:
// the rows first, then the keys, the references (checked), the indexes, the views.
Tally copyToServer(Source &from, pg::Connection &to) {
    Tally tally;
    pg::requireEmpty(to);
    to.transaction([&] {
        // For this session: building the keys and indexes of a large library in memory.
        to.exec("SET LOCAL maintenance_work_mem = '256MB'");
        const QStringList keys = createTablesWithoutKeys(to);
        for (const schema::Relation &t : schema::relations()) {
            if (t.isView)
                continue;
            qint64 count = 0, highest = 0;
            // Rows go from the source to the server in slices of about a megabyte, read and
            // formatted by a second thread while this one sends. A table created in this
            // transaction takes its rows frozen: nobody else can see it before the commit,
            // and the server need not come back to mark them.
            to.beginCopy("COPY " + schema::quoted(t.name) + " (" + columnList(t) + ") FROM STDIN (FREEZE)");
            Slices slices;
            std::thread reader([&] {
                try {
                    QByteArray line;
                    from.rows(t, [&](const Row &row) {
                        for (int i = 0; i < row.size(); ++i) {
                            if (i)
                                line += '\t';
                            const QVariant &v = row[i];
                            if (v.isNull()) {
                                line += "\\N";
                                continue;
                            }
                            switch (t.columns[i].type) {
                            case Type::Counter:
                                highest = std::max(highest, v.toLongLong());
                                line += QByteArray::number(v.toLongLong());
                                break;
                            case Type::Integer:
                                line += QByteArray::number(v.toLongLong());
                                break;
                            case Type::YesNo:
                                line += v.toBool() ? "t" : "f";
                                break;
                            case Type::Currency: {
                                const qint64 n = v.toLongLong();
                                const quint64 a = n < 0 ? quint64(0) - quint64(n) : quint64(n);
                                line += (n < 0 ? "-" : "") + QByteArray::number(a / 10000) + "." +
                                        QByteArray::number(a % 10000).rightJustified(4, '0');
                                break;
                            }
                            case Type::Picture:
                                pg::appendCopyBytes(line, v.toByteArray());
                                break;
                            default:
                                pg::appendCopyText(line, v.toString());
                            }
                        }
                        line += '\n';
                        ++count;
                        if (line.size() > (1 << 20))
                            slices.put(std::exchange(line, QByteArray()));
                    });
                    slices.put(line);
                    slices.finish(nullptr);
                } catch (const Slices::Stopped &) {
                    slices.finish(nullptr);
                } catch (...) {
                    slices.finish(std::current_exception());
                }
            });
            try {
                while (const std::optional<QByteArray> slice = slices.take())
                    to.putCopy(*slice);
                if (const std::exception_ptr error = slices.error())
                    std::rethrow_exception(error);
            } catch (...) {
                slices.stop();
                reader.join();
                to.abortCopy();
                throw;
            }
            reader.join();
            to.endCopy();
            tally.rows << qMakePair(t.name, count);
            const qint64 next = std::max(highest, from.counter(t));
            if (next > 0)
                to.exec("SELECT setval(" + sequenceOf(t) + ", " + QString::number(next) + ")");
        }
        for (const QString &s : keys)
            to.exec(s);
        // References the source let dangle stay as they are (the file's import keeps
        // them): such a key is then checked only for rows written from now on.
        for (const QString &s : schema::postgresReferenceStatements())
            to.exec(s + " NOT VALID");
        for (const schema::Reference &f : schema::references()) {
            try {
                to.transaction([&] {
                    to.exec("ALTER TABLE " + schema::quoted(f.table) + " VALIDATE CONSTRAINT " +
                            schema::quoted(f.constraint));
                });
            } catch (const data::DatabaseError &) {
                tally.dangling << "«" + f.table + "»." + f.column;
            }
        }
        for (const QString &s : schema::postgresIndexStatements())
            to.exec(s);
        for (const QString &s : schema::postgresViewStatements())
            to.exec(s);
    });
    // The planner's figures for the rows just loaded: without them the desks' first queries
    // are planned blind until the server's own statistics run catches up.
    to.exec("ANALYZE");
    return tally;
}

// Writes every table of `from` into a new file at `path`, in one transaction.
Tally copyToFile(Source &from, const QString &target) {
    // `file` is declared before `h`, so on an exception the handle is closed first and the
    // temporary file is let go afterwards. The target name appears only with publish(), after
    // everything has been committed.
    Tally tally;
    tool::NewFile file(target);
    try {
        data::createDatabaseFile(file.temporaryPath());
    } catch (const data::Error &e) {
        // The user knows only the target, so the temporary path in the message is replaced by it.
        QString message = e.message();
        throw tool::Failure(message.replace(file.temporaryPath(), target));
    }
    Handle h;
    if (sqlite3_open_v2(QFile::encodeName(file.temporaryPath()).constData(), &h.db, SQLITE_OPEN_READWRITE, nullptr) !=
        SQLITE_OK)
        throw data::sqliteError(h.db, sqlite3_errcode(h.db));
    // References are declared; a key the source let dangle is kept as it was.
    tool::exec(h.db, "PRAGMA foreign_keys = OFF");
    tool::exec(h.db, "BEGIN");
    for (const schema::Relation &t : schema::relations()) {
        if (t.isView)
            continue;
        QStringList marks;
        for (int i = 0; i < t.columns.size(); ++i)
            marks << "?";
        const QByteArray sql =
            ("INSERT INTO " + schema::quoted(t.name) + " (" + columnList(t) + ") VALUES (" + marks.join(", ") + ")")
                .toUtf8();
        sqlite3_stmt *st = nullptr;
        if (sqlite3_prepare_v2(h.db, sql.constData(), -1, &st, nullptr) != SQLITE_OK)
            throw data::sqliteError(h.db, sqlite3_errcode(h.db));
        // Lives for one turn of the loop, so no statement is open when the handle is closed after
        // COMMIT.
        std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)> hold(st, &sqlite3_finalize);
        qint64 count = 0;
        from.rows(t, [&](const Row &row) {
            // A statement that has been stepped must be reset before it accepts new values.
            // Resetting keeps the old bindings, which is why nulls are bound explicitly below.
            sqlite3_reset(st);
            for (int i = 0; i < row.size(); ++i) {
                const QVariant &v = row[i];
                if (v.isNull()) {
                    sqlite3_bind_null(st, i + 1);
                } else if (t.columns[i].type == Type::Picture) {
                    const QByteArray b = v.toByteArray();
                    // SQLITE_TRANSIENT makes SQLite take its own copy; the local byte array is
                    // gone before sqlite3_step runs. Parameters are numbered from 1, row values
                    // from 0.
                    sqlite3_bind_blob64(st, i + 1, b.constData(), sqlite3_uint64(b.size()), SQLITE_TRANSIENT);
                } else if (v.typeId() == QMetaType::QString) {
                    const QByteArray s = v.toString().toUtf8();
                    sqlite3_bind_text64(st, i + 1, s.constData(), sqlite3_uint64(s.size()), SQLITE_TRANSIENT,
                                        SQLITE_UTF8);
                } else {
                    // Takes counters, integers, currency in ten-thousandths and yes/no, where true
                    // becomes 1 and false 0.
                    sqlite3_bind_int64(st, i + 1, v.toLongLong());
                }
            }
            const int rc = sqlite3_step(st);
            if (rc != SQLITE_DONE)
                throw data::sqliteError(h.db, rc);
            ++count;
        });
        tally.rows << qMakePair(t.name, count);
        // Inserting keys moved the file's counter to the highest; a higher one (rows
        // deleted at the end) is kept too.
        if (const qint64 next = from.counter(t); next > 0) {
            // SQLite creates a table's row in sqlite_sequence only at its first insert. If the
            // source table is empty but its counter stands at 9, the UPDATE changes nothing and
            // the INSERT records the 9.
            tool::Statement(h.db, "UPDATE sqlite_sequence SET seq = max(seq, ?) WHERE name = ?").run({next, t.name});
            if (sqlite3_changes(h.db) == 0)
                tool::Statement(h.db, "INSERT INTO sqlite_sequence (name, seq) VALUES (?, ?)").run({t.name, next});
        }
    }
    tool::exec(h.db, "COMMIT");
    // Closed by hand so that the file is no longer open when it is published; the null then keeps
    // the destructor from closing the handle again.
    sqlite3_close(h.db);
    h.db = nullptr;
    file.publish();
    return tally;
}

// Names shorter than 20 characters are padded to align the figures; longer ones are printed whole.
void report(const QString &from, const QString &to, const Tally &tally) {
    tool::out("Библиотека скопирована из " + from + " в " + to + ".");
    qint64 total = 0;
    for (const auto &[table, count] : tally.rows) {
        tool::out("  " + table.leftJustified(20) + " " + QString::number(count));
        total += count;
    }
    tool::out("  " + QString("Всего").leftJustified(20) + " " + QString::number(total));
    if (!tally.dangling.isEmpty())
        tool::out("Ссылки на несуществующие записи перенесены как были (" + tally.dangling.join(", ") +
                  "); новые записи проверяются.");
}

} // namespace

QString copyHelp() {
    return "Использование: library-db copy ИСТОЧНИК ЦЕЛЬ\n"
           "  Копирует всю библиотеку: из файла в базу данных на сервере PostgreSQL или обратно\n"
           "  (а также из файла в файл и с сервера на сервер). Все значения и счётчики сохраняются.\n"
           "  ИСТОЧНИК и ЦЕЛЬ — путь к файлу или строка подключения к серверу: URI\n"
           "  «postgresql://сервер/база» или «host=сервер dbname=база». Файл-цель должен быть\n"
           "  новым, база-цель — пустой (createdb ИМЯ). Пароль сервера берётся из ~/.pgpass,\n"
           "  файла из PGPASSFILE или файла служб, но не из строки подключения.";
}

// The source is opened and checked before the target is touched, and it stays open, holding its
// snapshot, until the report is printed. File and server are chosen separately for each end, which
// gives all four combinations.
void copyLibrary(const QString &source, const QString &target, bool quiet) {
    std::unique_ptr<Source> from;
    if (data::isServerConnection(source))
        from = std::make_unique<ServerSource>(source);
    else
        from = std::make_unique<FileSource>(source);
    Tally tally;
    QString shown;
    if (data::isServerConnection(target)) {
        pg::Connection to(target);
        shown = "базу данных " + to.describe();
        tally = copyToServer(*from, to);
    } else {
        shown = "файл «" + target + "»";
        tally = copyToFile(*from, target);
    }
    if (!quiet)
        report(from->shown(), shown, tally);
}

// Only an empty `given` consults the configured location, and only a server found there is
// returned directly. In the other cases `given`, even when empty, goes on to toolDatabaseFile.
QString toolTarget(const QString &given) {
    if (given.isEmpty()) {
        const data::DatabaseLocation l = data::locateDatabase();
        if (l.isServer())
            return l.value;
    }
    return data::toolDatabaseFile(given);
}

// Arguments are handled from left to right, so --help answers at once unless an unknown option
// stands before it. Nothing is opened until both places have been accepted.
int copyCommand(const QStringList &args) {
    QStringList places;
    for (const QString &a : args) {
        if (a == "--help" || a == "-h") {
            tool::out(copyHelp());
            return 0;
        }
        // A lone "-" is refused too; a file whose name begins with a dash can be given as
        // "./-name".
        if (a.startsWith('-'))
            throw tool::UsageError("неизвестный параметр «" + a + "» команды copy");
        places << a;
    }
    if (places.size() != 2)
        throw tool::UsageError("команде copy нужны источник и цель");
    if (places[0] == places[1])
        throw tool::UsageError("источник и цель команды copy совпадают");
    copyLibrary(places[0], places[1]);
    return 0;
}

// Goes through a library file because copyLibrary reads only library files and servers.
// copyToServer checks again that the target is empty, which covers anything created there during
// the import.
int importMdbToServer(const QString &old, const QString &target) {
    pg::Connection probe(target); // the server is checked before the long import
    pg::requireEmpty(probe);
    // Removes the folder with the intermediate file on every way out, including exceptions.
    QTemporaryDir dir;
    if (!dir.isValid())
        throw tool::Failure("не удаётся создать временную папку для переноса.");
    const QString file = dir.filePath(data::Connection::defaultFileName());
    const int status = importMdbCommand({old, file});
    // A failed import ends here with its own status, before anything is written to the server.
    if (status != 0)
        return status;
    copyLibrary(file, target);
    return 0;
}
