// library-db backup, check, upgrade and hash-passwords: the care of a library in use, on a
// file or on a server.

#include "commands.h"
#include "tool_support.h"

#include "app/passwords.h"
#include "data/connection.h"
#include "data/database_file.h"
#include "data/database_location.h"
#include "data/pg_connection.h"
#include "data/pg_database.h"
#include "data/schema.h"
#include "data/schema_pg.h"
#include "data/server_rights.h"
#include "data/upgrade.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include <sqlite3.h>

#include <algorithm>
#include <fcntl.h>
#include <functional>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

namespace {

// The file arguments of a command: `most` of them at most, the first one defaulting to the
// library the program would use (a server's included) when only `required` are given.
QStringList files(const QString &command, const QStringList &args, int required, int most,
                  const QStringList &flags = {}, QStringList *flagsGiven = nullptr) {
    // Splits the arguments into known flags, which go to `flagsGiven`, and file names, which are
    // returned in the order given. A lone "-" passes as a name; other words starting with a dash
    // that are not in `flags` are refused, so a mistyped option is never taken for a file.
    QStringList out;
    for (const QString &a : args) {
        if (flags.contains(a)) {
            if (flagsGiven)
                *flagsGiven << a;
        } else if (a.startsWith('-') && a != "-") {
            throw tool::UsageError("неизвестный параметр «" + a + "» команды " + command);
        } else if (a.isEmpty()) {
            throw tool::UsageError("указано пустое имя файла");
        } else {
            out << a;
        }
    }
    // Flags are already set apart here and do not count towards the number of files.
    if (out.size() < required || out.size() > most)
        throw tool::UsageError("неверное число файлов для команды " + command);
    // The default goes in front, because the source comes before the target. "backup КОПИЯ"
    // (required 1, most 2) becomes {default library, КОПИЯ}, and "check" without a name (0 and 1)
    // becomes {default library}. One name is filled in at most, so a command may leave out no more
    // than one file; its caller can then index the result up to `most`.
    if (out.size() < most)
        out.prepend(toolTarget({}));
    return out;
}

// Looks for the help flags anywhere in the arguments and prints `help` if one is there. The
// commands call it before they parse anything, so help also appears beside arguments that would be
// refused; on true the caller returns 0 without touching a library.
bool wantsHelp(const QStringList &args, const QString &help) {
    if (args.contains("--help") || args.contains("-h")) {
        tool::out(help);
        return true;
    }
    return false;
}

// An sqlite3 handle closed on every path.
struct Handle {
    // Starts null so that the destructor may run before an open was tried: sqlite3_close does
    // nothing with a null handle. Code that closes the handle early must set this back to null, or
    // it would be closed twice.
    sqlite3 *db = nullptr;
    ~Handle() { sqlite3_close(db); }
};

// Returns the problems as sentences without a final full stop, since callers add it or join them
// with "; ". An empty list means the check ran to its end and reported "ok". Failing to run the
// check, or to finish it, counts as a problem too and is not thrown.
QStringList integrityProblems(sqlite3 *db) {
    QStringList out;
    sqlite3_stmt *st = nullptr;
    if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &st, nullptr) != SQLITE_OK)
        return {"проверка целостности не выполняется: " + data::sqliteError(db, sqlite3_errcode(db)).message()};
    // A sound file gives a single row "ok"; other rows are findings. They are counted and not
    // quoted, so three findings become one sentence with the number 3.
    int problems = 0, rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW)
        if (QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, 0))) != "ok")
            ++problems;
    sqlite3_finalize(st);
    // A badly damaged file can end the loop with an error instead of a finding, so the last step's
    // code is looked at separately from the count.
    if (rc != SQLITE_DONE)
        out << "проверка целостности прервалась: " + data::sqliteError(db, rc).message();
    if (problems > 0)
        out << "файл повреждён: проверка целостности нашла нарушений — " + QString::number(problems) +
                   " (страницы или индексы); восстановите базу из резервной копии";
    return out;
}

// Rows of `sql` as texts, each column joined by `|`.
QList<QStringList> texts(sqlite3 *db, const char *sql) {
    QList<QStringList> rows;
    sqlite3_stmt *raw = nullptr;
    // When preparing fails SQLite leaves the statement null, so nothing has to be finalized before
    // the throw.
    if (sqlite3_prepare_v2(db, sql, -1, &raw, nullptr) != SQLITE_OK)
        throw data::sqliteError(db, sqlite3_errcode(db));
    int rc;
    while ((rc = sqlite3_step(raw)) == SQLITE_ROW) {
        QStringList r;
        // An SQL NULL comes back as a null pointer and becomes an empty string. The texts of the
        // rules rely on this when they print "пусто" for an empty stock count.
        for (int i = 0; i < sqlite3_column_count(raw); ++i)
            r << QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(raw, i)));
        rows << r;
    }
    // Finalized before the error is thrown, so no statement stays open on the handle; an open one
    // would make sqlite3_close refuse to close it. Rows read before an error are dropped, and the
    // caller never works on part of an answer.
    sqlite3_finalize(raw);
    if (rc != SQLITE_DONE)
        throw data::sqliteError(db, rc);
    return rows;
}

// A rule holds when its query gives no rows. `say` picks the values by their position in the
// SELECT list, so a change of columns has to be made in `sql`, in `server` and in `say` together.
// The first entry of kRules has a second use: checkAndReport reads its rows as the list of stock
// counts to put right, so it must stay first.
struct Rule {
    const char *sql;    // rows of the cases that break the rule
    const char *server; // the same on a server, where it is written differently (null: the same text)
    QString (*say)(const QStringList &row);
};

// The library's own rules about its stock, loans, orders and accounts.
const Rule kRules[] = {
    {"SELECT И.Код_издания, И.Количество_наличия, (SELECT count(*) FROM Переплеты П WHERE П.Код_издания = "
     "И.Код_издания AND П.Наличие = 1) AS n FROM Издание И WHERE И.Количество_наличия IS NOT n ORDER BY 1",
     "SELECT * FROM (SELECT И.Код_издания, И.Количество_наличия, (SELECT count(*) FROM Переплеты П WHERE "
     "П.Код_издания = И.Код_издания AND П.Наличие) AS n FROM Издание И) x WHERE Количество_наличия IS DISTINCT FROM "
     "n ORDER BY 1",
     [](const QStringList &r) {
         // The row is edition, stored count, counted bindings. With 3 stored for edition 7 and two
         // bindings in stock it is {"7", "3", "2"}. A stored NULL breaks the rule even when no
         // binding is in stock, because both queries compare in a way that treats NULL as a value
         // of its own.
         return "издание " + r[0] + ": Количество_наличия " + (r[1].isEmpty() ? "пусто" : r[1]) +
                ", а переплётов в наличии " + r[2];
     }},
    {"SELECT П.Код_номера_переплета, В.Код_выдачи FROM Переплеты П JOIN Выдача В ON В.Код_номера_переплета = "
     "П.Код_номера_переплета WHERE П.Наличие = true AND В.Возврат_обработан = false ORDER BY 1, 2",
     nullptr,
     [](const QStringList &r) {
         return "переплёт " + r[0] + " в наличии, но числится выданным (выдача " + r[1] + ", возврат не обработан)";
     }},
    {"SELECT П.Код_номера_переплета FROM Переплеты П WHERE П.Наличие = false AND NOT EXISTS (SELECT 1 FROM Выдача В "
     "WHERE В.Код_номера_переплета = П.Код_номера_переплета AND В.Возврат_обработан = false) ORDER BY 1",
     nullptr, [](const QStringList &r) { return "переплёт " + r[0] + " не в наличии, но открытой выдачи у него нет"; }},
    {"SELECT Код_номера_переплета, count(*), group_concat(Код_выдачи, ', ') FROM Выдача WHERE Возврат_обработан = 0 "
     "GROUP BY Код_номера_переплета HAVING count(*) > 1 ORDER BY 1",
     "SELECT Код_номера_переплета, count(*), string_agg(Код_выдачи::text, ', ' ORDER BY Код_выдачи) FROM Выдача "
     "WHERE NOT Возврат_обработан GROUP BY Код_номера_переплета HAVING count(*) > 1 ORDER BY 1",
     [](const QStringList &r) {
         // One row per binding with several open loans: for binding 4 with loans 15 and 18 it is
         // {"4", "2", "15, 18"}.
         return "переплёт " + r[0] + " выдан " + r[1] + " раза одновременно (выдачи " + r[2] + ")";
     }},
    {"SELECT З.Код_заказа, З.Код_номера_переплета FROM Заказы_книг З WHERE З.Код_номера_переплета IS NOT NULL AND "
     "NOT EXISTS (SELECT 1 FROM Переплеты П WHERE П.Код_номера_переплета = З.Код_номера_переплета) ORDER BY 1",
     nullptr, [](const QStringList &r) { return "заказ " + r[0] + " указывает на несуществующий переплёт " + r[1]; }},
    {"SELECT П.Код_пароля, П.Тип_пользователя, coalesce(CAST(П.Код_читателя AS TEXT), ''), "
     "coalesce(CAST(П.Код_библиотекаря AS TEXT), '') FROM Пароли П WHERE CASE П.Тип_пользователя "
     "WHEN 1 THEN NOT EXISTS (SELECT 1 FROM Читатели Ч WHERE Ч.Код_читателя = П.Код_читателя) "
     "WHEN 0 THEN NOT EXISTS (SELECT 1 FROM Библиотекари Б WHERE Б.Код_библиотекаря = П.Код_библиотекаря) "
     "ELSE true END ORDER BY 1",
     nullptr,
     [](const QStringList &r) {
         // The user type decides which of the two owner columns is named. An account whose owner
         // column is NULL is reported as well, since NULL matches no reader or librarian; coalesce
         // in the query makes its number an empty text.
         if (r[1] == "1")
             return "пароль " + r[0] + " принадлежит несуществующему читателю " + r[2];
         if (r[1] == "0")
             return "пароль " + r[0] + " принадлежит несуществующему библиотекарю " + r[3];
         // Reached for types other than 0 and 1, a NULL type included, because the CASE in the
         // query sends those to its ELSE branch.
         return "пароль " + r[0] + " неизвестного типа пользователя «" + r[1] + "»";
     }},
};

QStringList foreignKeyProblems(sqlite3 *db) {
    QStringList out;
    for (const QStringList &r :
         texts(db, "SELECT \"table\", rowid, parent FROM pragma_foreign_key_check ORDER BY 1, 2"))
        out << "запись " + r[1] + " таблицы «" + r[0] + "» ссылается на несуществующую запись таблицы «" + r[2] + "»";
    return out;
}

// The column names of a table or view; empty when there is none or it cannot be read
// (a view over a missing table).
QStringList columnsOf(sqlite3 *db, const QString &relation) {
    QStringList out;
    sqlite3_stmt *st = nullptr;
    // The name is bound as a value and needs no quoting. A relation that does not exist gives no
    // rows instead of an error, and an error during the steps just ends the loop; both come out as
    // an empty list, which repairSchema takes as "not there".
    if (sqlite3_prepare_v2(db, "SELECT name FROM pragma_table_info(?1)", -1, &st, nullptr) == SQLITE_OK) {
        const QByteArray name = relation.toUtf8();
        sqlite3_bind_text(st, 1, name.constData(), int(name.size()), SQLITE_TRANSIENT);
        while (sqlite3_step(st) == SQLITE_ROW)
            out << QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, 0)));
    }
    sqlite3_finalize(st);
    return out;
}

// The temporary UTF-8 copy lives until the call returns, so the pointer stays valid for the whole
// of tool::exec.
void run(sqlite3 *db, const QString &sql) { tool::exec(db, sql.toUtf8().constData()); }

// Creates what the file lacks of the schema: missing tables with their indexes (empty),
// tables missing columns rebuilt with them (keeping every value of the columns they have),
// and the views with their triggers made again from the schema (they hold no data).
// Returns what it does (or would do, when `apply` is false).
QStringList repairSchema(sqlite3 *db, bool apply) {
    // Works in two passes: first it compares the file with the schema and only notes what is
    // lacking, then, if `apply` is set, it makes the changes. The caller has to provide the
    // transaction and must have switched foreign keys off and legacy_alter_table on beforehand, as
    // checkCommand does.
    QStringList done;
    const QStringList statements = schema::createStatements();
    // Collects the statements that make one relation. For a table they are found by text: the
    // closing quote and " (" after the name keep a table from matching another whose name merely
    // begins the same way. For a view the CREATE VIEW comes first, as its triggers need the view
    // to exist.
    auto statementsOf = [&](const schema::Relation &r) {
        const QString q = schema::quoted(r.name);
        if (r.isView)
            return QStringList{"CREATE VIEW " + q + " AS " + r.select} + schema::sqliteTriggers(r);
        QStringList out;
        for (const QString &s : statements)
            if (s.startsWith("CREATE TABLE " + q + " (") ||
                (s.startsWith("CREATE ") && s.contains(" INDEX ") && s.contains(" ON " + q + " (")))
                out << s;
        return out;
    };
    struct Rebuild {
        const schema::Relation *table;
        QStringList kept; // quoted names of the columns it has
    };
    QList<const schema::Relation *> create;
    QList<Rebuild> rebuild;
    for (const schema::Relation &r : schema::relations()) {
        const QStringList have = columnsOf(db, r.name);
        QStringList lacking, kept;
        // Sorts the schema's columns into two lists in one expression: those present go to `kept`,
        // quoted for use in SQL, and those absent go to `lacking`, plain for use in messages.
        for (const schema::Column &c : r.columns)
            (have.contains(c.name) ? kept : lacking) << (have.contains(c.name) ? schema::quoted(c.name) : c.name);
        if (r.isView) {
            // Only a message is noted, with no entry in a work list, because once something is to
            // be done all the views are dropped and made again anyway. A view that cannot be read
            // since its table is missing also lands here, as columnsOf gives it no columns.
            if (!lacking.isEmpty()) {
                done << "создаётся заново представление «" + r.name + "»";
            }
        } else if (have.isEmpty()) {
            done << "создаётся таблица «" + r.name + "» (пустая)";
            create << &r;
        } else if (!lacking.isEmpty()) {
            done << "в таблицу «" + r.name + "» добавляются столбцы «" + lacking.join("», «") + "» (пустыми)";
            rebuild << Rebuild{&r, kept};
        }
    }
    // With nothing lacking the function returns before the views are dropped, so a complete file
    // is left as it is even when `apply` is true.
    if (!apply || done.isEmpty())
        return done;
    // The views go first: they would stand in the way of the tables' changes.
    for (const schema::Relation &r : schema::relations())
        if (r.isView)
            run(db, "DROP VIEW IF EXISTS " + schema::quoted(r.name));
    for (const schema::Relation *r : create)
        for (const QString &s : statementsOf(*r))
            run(db, s);
    for (const Rebuild &b : rebuild) {
        // SQLite adds no column with a check, a key or a reference: the table is rebuilt.
        const QString q = schema::quoted(b.table->name), old = schema::quoted(b.table->name + "_прежняя");
        // The old table steps aside so that the new one can take its name. With foreign keys off
        // and legacy_alter_table on, SQLite leaves the REFERENCES clauses of other tables alone;
        // they go on naming the original table and so fit the new one. Otherwise they would follow
        // the rename to the old table, which is dropped below.
        run(db, "ALTER TABLE " + q + " RENAME TO " + old);
        // Its indexes keep their names: they go, and come back with the new table.
        for (const QStringList &index :
             texts(db, ("SELECT name FROM sqlite_schema WHERE type = 'index' AND sql IS NOT NULL AND tbl_name = '" +
                        QString(b.table->name + "_прежняя").replace('\'', "''") + "'")
                           .toUtf8()
                           .constData()))
            run(db, "DROP INDEX " + schema::quoted(index[0]));
        for (const QString &s : statementsOf(*b.table))
            run(db, s);
        // Columns are listed by name on both sides, so their order in the old table does not
        // matter. The added columns are not listed and get their default or NULL. A constraint the
        // old rows cannot meet makes this statement fail, and the caller's rollback then brings
        // the old table back.
        run(db, "INSERT INTO " + q + " (" + b.kept.join(", ") + ") SELECT " + b.kept.join(", ") + " FROM " + old);
        // Comes after the rows are copied. With foreign keys enforced, dropping a table first
        // deletes its rows and could disturb the rows that refer to them, which is one more reason
        // for having them off here.
        run(db, "DROP TABLE " + old);
    }
    // The views return last, when the tables and columns they select from are complete.
    for (const schema::Relation &r : schema::relations())
        if (r.isView)
            for (const QString &s : statementsOf(r))
                run(db, s);
    // A table made anew came without its change counter's triggers.
    for (const QString &s : schema::changeCounterRepairStatements())
        run(db, s);
    return done;
}

// Writes a checked copy of the open file `from`, at layout `layout`, into the new file
// `target`; nothing is left at `target` when it fails.
void writeBackup(sqlite3 *from, const QString &target, int layout) {
    // The copy is made and checked under the temporary path, and the target name is taken only by
    // publish() at the end. An exception on the way leaves the function before that call.
    tool::NewFile file(target);
    {
        // The inner scope closes the copy's handle before the file is published, so SQLite has let
        // go of the file by the time it gets its final name.
        Handle to;
        const QByteArray temp = QFile::encodeName(file.temporaryPath());
        int rc = sqlite3_open_v2(temp.constData(), &to.db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
        // SQLite usually hands out a handle even when opening fails. It carries the error message
        // for the exception, and Handle closes it afterwards.
        if (rc != SQLITE_OK)
            throw data::sqliteError(to.db, rc);
        // Done while the file is still empty, before data from the library is written into it.
        data::makePrivate(file.temporaryPath());
        // The online backup reads one snapshot of the file: writers go on meanwhile, and a
        // write that ends a step of the copy makes it start over.
        sqlite3_backup *b = sqlite3_backup_init(to.db, "main", from, "main");
        if (!b)
            throw data::sqliteError(to.db, sqlite3_errcode(to.db));
        // A step of -1 copies all remaining pages in one go. Busy and locked are the two results
        // worth waiting for; after 600 pauses of 100 ms, about a minute besides SQLite's own
        // waiting, the 601st such result ends the loop, and other errors end it at once.
        for (int waits = 0; (rc = sqlite3_backup_step(b, -1)) != SQLITE_DONE;) {
            if ((rc != SQLITE_BUSY && rc != SQLITE_LOCKED) || ++waits > 600)
                break;
            sqlite3_sleep(100);
        }
        // Must run whether the copy succeeded or not, as it releases the backup object and its
        // hold on both databases. `rc` keeps the result of the last step, which decides what
        // follows.
        sqlite3_backup_finish(b);
        if (rc != SQLITE_DONE)
            throw data::sqliteError(to.db, rc);
        tool::exec(to.db, "PRAGMA journal_mode = DELETE"); // the copy is one file
        // The checks read the copy and not the source, so damage that was already in the source
        // and came over with its pages is caught as well.
        const QStringList problems = integrityProblems(to.db);
        if (!problems.isEmpty())
            throw tool::Failure("копия не прошла проверку: " + problems.join("; ") + ".");
        // Both marks sit in the database header and are copied with the pages. `layout` is what
        // the caller expects: the current version for a backup, the older one for the copy taken
        // ahead of an upgrade.
        if (tool::scalarInt(to.db, "PRAGMA application_id") != schema::kApplicationId ||
            tool::scalarInt(to.db, "PRAGMA user_version") != layout)
            throw tool::Failure("копия не прошла проверку: в ней нет отметок базы данных библиотеки.");
        // Forces the copy's contents to disk before it gets its name, so that after a power cut
        // the target name does not stand for a file whose data was never written.
        const int fd = ::open(temp.constData(), O_RDONLY);
        if (fd < 0 || ::fsync(fd) != 0) {
            // The descriptor is negative when the open itself failed, and then there is nothing to
            // close.
            if (fd >= 0)
                ::close(fd);
            throw tool::Failure("копию не удалось записать на диск.");
        }
        ::close(fd);
    }
    file.publish();
}

// Rounds up to whole units of 1024 bytes: 1025 bytes give (1025 + 1023) / 1024 = 2, while an empty
// file gives 0.
QString kilobytes(const QString &path) { return QString::number((QFileInfo(path).size() + 1023) / 1024) + " КБ"; }

// A server's backup is a library file: `copy` writes it from one snapshot of the server,
// and it is then checked as a file's backup is.
void writeServerBackup(const QString &conninfo, const QString &target) {
    copyLibrary(conninfo, target, true);
    Handle h;
    // Opened read-only: the copy is complete at this point and the check must not change it.
    if (sqlite3_open_v2(QFile::encodeName(target).constData(), &h.db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
        throw data::sqliteError(h.db, sqlite3_errcode(h.db));
    // Besides the page check, the schema is compared, because this file was built table by table
    // from the server and is not a page-for-page copy of a library file.
    QStringList problems = integrityProblems(h.db);
    problems << data::missingParts(h.db);
    if (!problems.isEmpty()) {
        // The handle is closed before its file is removed, and set to null so that the destructor
        // does not close it a second time.
        sqlite3_close(h.db);
        h.db = nullptr;
        QFile::remove(target);
        throw tool::Failure("копия не прошла проверку: " + problems.join("; ") + "; она удалена.");
    }
}

// The server's counterpart of texts: the same list of rows of strings, so that the rules' `say`
// functions and the reports work on either home without knowing which it was.
QList<QStringList> serverTexts(pg::Connection &c, const QString &sql) {
    const pg::Result r = c.query(sql);
    QList<QStringList> rows;
    for (int i = 0; i < r.rows(); ++i) {
        QStringList row;
        for (int k = 0; k < r.columns(); ++k)
            row << r.text(i, k);
        rows << row;
    }
    return rows;
}

// Expects table, key of the row, target table, the same order that foreignKeyProblems reads from
// SQLite, so both homes report a dangling reference in the same words.
QString dangling(const QStringList &r) {
    return "запись " + r[1] + " таблицы «" + r[0] + "» ссылается на несуществующую запись таблицы «" + r[2] + "»";
}

// A library copied onto a server keeps the references its file let dangle (they are
// checked for new rows only): each such row.
QStringList serverReferenceProblems(pg::Connection &c) {
    QStringList out;
    // Runs one query per reference of the schema. A NULL key refers to nothing and is skipped; a
    // row with two dangling keys is reported once for each. The result of schema::find is used
    // unchecked, so the table of a reference must be among the schema's relations.
    for (const schema::Reference &f : schema::references()) {
        const QString key = schema::find(f.table)->key;
        for (const QStringList &r :
             serverTexts(c, "SELECT t." + schema::quoted(key) + " FROM " + schema::quoted(f.table) + " t WHERE t." +
                                schema::quoted(f.column) + " IS NOT NULL AND NOT EXISTS (SELECT 1 FROM " +
                                schema::quoted(f.target) + " x WHERE x." + schema::quoted(f.targetKey) + " = t." +
                                schema::quoted(f.column) + ") ORDER BY 1"))
            out << dangling({f.table, r[0], f.target});
    }
    return out;
}

// The definition of a column in its table's statement of the server's schema: the part of
// "CREATE TABLE t (a …, b …)" between commas outside parentheses that names it.
QString serverColumnDefinition(const QString &table, const QString &column) {
    const QString head = "CREATE TABLE " + schema::quoted(table) + " (";
    for (const QString &s : schema::postgresTableStatements()) {
        if (!s.startsWith(head))
            continue;
        // `depth` counts the parentheses opened since the list of columns began. In `"a" integer,
        // "b" numeric(10,2))` the comma after integer splits at depth 0, the one in (10,2) is
        // passed over at depth 1, and the last bracket, met at depth 0, closes the final part.
        // Quoted literals get no special treatment, so a definition must not hold a bare comma or
        // an unpaired bracket inside one.
        int depth = 0;
        qsizetype start = head.size();
        for (qsizetype i = start; i < s.size(); ++i) {
            const QChar ch = s[i];
            if (ch == '(') {
                // The test below lowers `depth` as a side effect for each closing bracket, an
                // inner one as well as the last, so the order of its conditions matters.
                ++depth;
            } else if ((ch == ',' && depth == 0) || (ch == ')' && depth-- == 0)) {
                const QString part = s.mid(start, i - start).trimmed();
                // The quoted name followed by a space tells a column from a longer name with the
                // same beginning, and from table constraints, which do not start with the column's
                // name.
                if (part.startsWith(schema::quoted(column) + " "))
                    return part;
                start = i + 1;
            }
        }
    }
    // Reached when the table has no statement or its statement does not name the column, which
    // means the schema's relations and its server statements disagree. Thrown inside the repair's
    // transaction, it undoes the repair.
    throw tool::Failure("в схеме нет столбца «" + column + "» таблицы «" + table + "».");
}

// The server's counterpart of repairSchema: missing tables (empty, with their references
// and indexes), missing columns added (empty), and the views with their triggers made
// again. Returns what it does (or would do, when `apply` is false).
QStringList repairServerSchema(pg::Connection &c, bool apply) {
    // What the server has is read once, before changes are made; the lists below are built from
    // this picture and then carried out. Like repairSchema, it leaves the transaction to the
    // caller.
    const QHash<QString, QSet<QString>> have = pg::relationColumns(c);
    QStringList done, create;
    QList<QPair<QString, QString>> add; // table, column
    bool views = false;
    for (const schema::Relation &r : schema::relations()) {
        // An absent relation counts as lacking all its columns. The same iterator later tells a
        // table to be created from one that only needs columns.
        const auto it = have.constFind(r.name);
        QStringList lacking;
        for (const schema::Column &col : r.columns)
            if (it == have.constEnd() || !it->contains(col.name))
                lacking << col.name;
        if (lacking.isEmpty())
            continue;
        if (r.isView) {
            done << "создаётся заново представление «" + r.name + "»";
            views = true;
        } else if (it == have.constEnd()) {
            done << "создаётся таблица «" + r.name + "» (пустая)";
            create << r.name;
        } else {
            done << "в таблицу «" + r.name + "» добавляются столбцы «" + lacking.join("», «") + "» (пустыми)";
            for (const QString &col : lacking)
                add << qMakePair(r.name, col);
        }
    }
    if (!apply || done.isEmpty())
        return done;
    // The views go first: a view over a table stands in the way of its changes.
    for (const schema::Relation &r : schema::relations())
        if (r.isView)
            c.exec("DROP VIEW IF EXISTS " + schema::quoted(r.name) + " CASCADE");
    // The outer loop goes over the schema's statements and not over `create`, so new tables are
    // made in the order in which the schema lists them.
    for (const QString &s : schema::postgresTableStatements())
        for (const QString &t : create)
            if (s.startsWith("CREATE TABLE " + schema::quoted(t) + " ("))
                c.exec(s);
    // The definition found in the schema begins with the column's own name, so it can follow ADD
    // COLUMN as it stands. On a table with rows, a NOT NULL column without a default would be
    // refused by the server.
    for (const auto &[table, column] : add)
        c.exec("ALTER TABLE " + schema::quoted(table) + " ADD COLUMN " + serverColumnDefinition(table, column));
    // References and indexes that went with a table come back; a key left dangling by
    // the rows already there is checked for new rows only, as after a copy.
    for (const schema::Reference &f : schema::references())
        if (!c.scalar("SELECT EXISTS (SELECT 1 FROM pg_constraint WHERE conname = $1 AND conrelid = to_regclass($2))",
                      {f.constraint, schema::quoted(f.table)})
                 .toBool())
            c.exec("ALTER TABLE " + schema::quoted(f.table) + " ADD CONSTRAINT " + schema::quoted(f.constraint) +
                   " FOREIGN KEY (" + schema::quoted(f.column) + ") REFERENCES " + schema::quoted(f.target) + " (" +
                   schema::quoted(f.targetKey) + ") NOT VALID");
    // Captures the index name together with its quotes, a doubled quote inside it included. The
    // quotes have to stay, as to_regclass would otherwise fold the name to lower case and not find
    // it.
    static const QRegularExpression indexName("^CREATE (?:UNIQUE )?INDEX (\"(?:[^\"]|\"\")+\") ON ");
    for (const QString &s : schema::postgresIndexStatements()) {
        const QRegularExpressionMatch m = indexName.match(s);
        // to_regclass gives NULL for a name that does not exist, so just the missing indexes are
        // created, those of tables created above among them.
        if (m.hasMatch() && c.scalar("SELECT to_regclass($1) IS NULL", {m.captured(1)}).toBool())
            c.exec(s);
    }
    if (views || !create.isEmpty() || !add.isEmpty()) {
        const QString mark = QString::fromLatin1(schema::kPostgresMarkTable);
        for (QString s : schema::postgresViewStatements()) {
            if (s.contains(" " + mark + " ") || s.contains(" " + mark + "("))
                continue; // the mark stays as it is
            // Replaces the 16 characters of "CREATE FUNCTION ". Dropping a view takes its triggers
            // along but not the functions they call, so a plain CREATE would fail on a function
            // that is still there.
            if (s.startsWith("CREATE FUNCTION "))
                s.replace(0, 16, "CREATE OR REPLACE FUNCTION ");
            c.exec(s);
        }
    }
    return done;
}

// One library to check, on either home.
struct Checked {
    // The name of the library as the messages print it. The functions below hold references to the
    // connection or handle of the command that fills them in, so a Checked must not outlive that
    // command's call.
    QString shown;
    // Whole parts the library lacks, as finished sentences.
    std::function<QStringList()> missing;
    // With false it only lists what it would do, which is how checkAndReport uses it; the change
    // itself goes through `repair`, inside its transaction.
    std::function<QStringList(bool apply)> schemaFixes;
    std::function<QStringList()> references;
    // Runs one rule's query in the wording of this home and returns the offending rows, with their
    // columns in the order the rule's `say` expects.
    std::function<QList<QStringList>(const Rule &)> rows;
    std::function<void()> repair; // the schema's fixes and the stock counts, in one transaction
};

// The references come first, then the rules in the order of kRules. The queries name tables and
// columns directly, so this may be called only when the schema is complete; otherwise they fail
// with an exception.
QStringList ruleProblems(const Checked &h) {
    QStringList out = h.references();
    for (const Rule &r : kRules)
        for (const QStringList &row : h.rows(r))
            out << r.say(row);
    return out;
}

int checkAndReport(const Checked &h, QStringList problems, bool repair) {
    // A dry run: it tells whether the schema is complete, which decides if the rules can be asked
    // at all, and gives the lines printed ahead of a repair.
    const QStringList schemaFixes = h.schemaFixes(false);
    problems << h.missing();
    if (schemaFixes.isEmpty()) // the rules read the tables they name
        problems << ruleProblems(h);
    for (const QString &p : problems)
        tool::out("Нарушение: " + p + ".");
    if (!repair) {
        tool::out(problems.isEmpty() ? "База данных " + h.shown + " в порядке."
                                     : "Найдено нарушений: " + QString::number(problems.size()) + ".");
        // This number is the exit code of the command: 0 without problems, 1 with some.
        return problems.isEmpty() ? 0 : 1;
    }

    // The first rule's rows are {edition, stored count, true count}, which is just what the
    // announcement below needs. While the schema is incomplete the rule cannot be asked, and the
    // list stays empty.
    const QList<QStringList> counts = schemaFixes.isEmpty() ? h.rows(kRules[0]) : QList<QStringList>{};
    for (const QString &s : schemaFixes)
        tool::out("Будет исправлено: " + s + ".");
    for (const QStringList &c : counts)
        tool::out("Будет исправлено: у издания " + c[0] + " Количество_наличия " + (c[1].isEmpty() ? "пусто" : c[1]) +
                  " → " + c[2] + ".");
    // Skipped when neither the schema nor a stock count needs a change, so no write transaction is
    // opened for problems that the repair cannot solve, such as a loan without a binding.
    if (!schemaFixes.isEmpty() || !counts.isEmpty())
        h.repair();
    // What is left needs a person: the rules are checked again after the repair.
    const QStringList left = h.missing() + ruleProblems(h);
    // The verdict rests on what is found after the repair and not on `problems`, so a repair that
    // solved everything ends with 0 although violations were printed above.
    if (left.isEmpty()) {
        tool::out("Исправлено; база данных " + h.shown + " в порядке.");
        return 0;
    }
    tool::out("Исправлено, что можно исправить автоматически; остались нарушения: " + QString::number(left.size()) +
              " (исправьте их в программе).");
    return 1;
}

// Whether the server is a primary or a hot standby, and how its replication stands; a
// warning where it stops or risks the desks' work. Returns whether it is a standby. What
// another server reports of itself (its address, its lag) needs pg_monitor; without it
// those parts are left out.
bool reportReplication(pg::Connection &c) {
    // A standby and a primary show their replication in different system views, so the two cases
    // are handled apart and a standby returns early.
    if (c.scalar("SELECT pg_is_in_recovery()").toBool()) {
        QString line = "Сервер: резервный (hot standby), только для чтения";
        const pg::Result r = c.query("SELECT status, sender_host, sender_port FROM pg_stat_wal_receiver");
        // The view has no row while no receiver process runs. When there is a row but this user
        // may not see the sender, the host is NULL and the line simply leaves it out.
        if (r.rows() == 0)
            line += "; журнал от ведущего сервера сейчас не принимается";
        else if (!r.isNull(0, 1))
            line += "; журнал принимается от «" + r.text(0, 1) + ":" + r.text(0, 2) + "» (" + r.text(0, 0) + ")";
        // Gives the age of the last replayed transaction, not the distance behind the primary:
        // when nobody writes there, it grows although the standby is up to date. It is NULL until
        // a transaction has been replayed.
        const QVariant behind =
            c.scalar("SELECT round(extract(epoch FROM now() - pg_last_xact_replay_timestamp()))::bigint");
        if (behind.isValid())
            line += "; последнее применённое изменение ведущего сделано " + behind.toString() + " с назад";
        tool::out(line + ".");
        return true;
    }
    tool::out("Сервер: ведущий (принимает запись).");
    // A non-empty setting makes the primary hold commits until a synchronous standby confirms
    // them, by default; whether one is connected now comes from the rows read next.
    const QString named = c.scalar("SELECT current_setting('synchronous_standby_names')").toString().trimmed();
    const pg::Result r = c.query("SELECT application_name, state, sync_state, "
                                 "round(extract(epoch FROM replay_lag) * 1000)::bigint FROM pg_stat_replication "
                                 "ORDER BY application_name");
    bool synchronous = false;
    for (int i = 0; i < r.rows(); ++i) {
        const QString state = r.text(i, 2);
        // "sync" is a standby chosen by priority and "quorum" one of a group of which enough must
        // confirm; either kind lets commits finish. "async" and "potential" do not count.
        synchronous = synchronous || state == "sync" || state == "quorum";
        QString line = "Резервный сервер «" + r.text(i, 0) +
                       "»: " + (r.isNull(i, 1) ? QString("подключён") : "состояние " + r.text(i, 1));
        if (!state.isEmpty())
            line +=
                state == "sync" || state == "quorum" ? ", синхронный (" + state + ")" : ", асинхронный (" + state + ")";
        // The lag is NULL when there is no recent measurement, for instance on an idle server, and
        // is then left out instead of being shown as 0.
        if (!r.isNull(i, 3))
            line += ", отставание " + r.text(i, 3) + " мс";
        tool::out(line + ".");
    }
    if (r.rows() == 0)
        tool::out("Резервных серверов не подключено.");
    // Two opposite risks are told apart. A standby named but not synchronous means saving waits;
    // none named while standbys are connected means a switch may lose the last changes. With no
    // name set and no standby connected, neither warning is printed.
    if (!named.isEmpty() && !synchronous)
        tool::out("Предупреждение: synchronous_standby_names называет резервный сервер (" + named +
                  "), но синхронного сейчас нет: каждое сохранение на рабочих местах ждёт его. Запустите резервный "
                  "сервер или, чтобы работать без него, очистите настройку на ведущем: ALTER SYSTEM RESET "
                  "synchronous_standby_names; SELECT pg_reload_conf();");
    else if (named.isEmpty() && r.rows() > 0)
        tool::out("Предупреждение: репликация асинхронная (synchronous_standby_names пуста): при переключении на "
                  "резервный сервер последние сохранённые на рабочих местах действия могут пропасть.");
    return false;
}

int checkServer(const QString &conninfo, bool repair) {
    pg::Connection c(conninfo);
    // The report stands first in the condition, so it is printed with or without --repair and the
    // user sees the server's role before a refusal.
    if (reportReplication(c) && repair)
        throw tool::Failure("резервный сервер только читает: исправления вносятся на ведущем сервере, а на "
                            "резервный они приходят сами.");
    const int layout = pg::layout(c);
    if (layout != schema::kVersion)
        pg::requireOurs(c); // tells an older layout (to upgrade) or a newer one
    // The functions capture `c` and `h` by reference; both live until checkAndReport has returned.
    Checked h;
    h.shown = c.describe();
    h.missing = [&] { return pg::missingParts(c); };
    h.schemaFixes = [&](bool apply) { return repairServerSchema(c, apply); };
    h.references = [&] { return serverReferenceProblems(c); };
    // A rule without its own server text uses the SQLite one, which therefore has to be valid on
    // both.
    h.rows = [&](const Rule &r) { return serverTexts(c, QString::fromUtf8(r.server ? r.server : r.sql)); };
    // The schema goes first because the recount reads tables and columns that may have been
    // missing. The schema's needs are worked out afresh inside the transaction, which undoes both
    // parts if either fails. The UPDATE touches only rows whose count is wrong or NULL.
    h.repair = [&] {
        c.transaction([&] {
            repairServerSchema(c, true);
            c.exec("UPDATE Издание SET Количество_наличия = (SELECT count(*) FROM Переплеты П WHERE "
                   "П.Код_издания = Издание.Код_издания AND П.Наличие) WHERE Количество_наличия IS DISTINCT FROM "
                   "(SELECT count(*) FROM Переплеты П WHERE П.Код_издания = Издание.Код_издания AND П.Наличие)");
        });
    };
    for (const QString &w : pg::connectionWarnings(c))
        tool::out("Предупреждение: " + w);
    // The server keeps its own pages whole; what is checked is what the library holds.
    return checkAndReport(h, {}, repair);
}

// A name beside `path` for the copy an upgrade takes first, not yet used.
QString upgradeBackupName(const QString &path, int layout) {
    // For "Библиотека.mdb" at layout 3 on 5 March 2026, 09:07:03, the name is
    // "Библиотека-версия-3-20260305-090703.mdb" in the same folder. If that is taken, "-2", "-3"
    // and so on are put before the suffix.
    const QFileInfo info(path);
    const QString stem = info.dir().filePath(info.completeBaseName() + "-версия-" + QString::number(layout) + "-" +
                                             QDateTime::currentDateTime().toString("yyyyMMdd-HHmmss"));
    QString name = stem + ".mdb";
    // QFileInfo::exists follows links and says no for a link that points nowhere, so links are
    // asked about separately and such a name is passed over too.
    for (int n = 2; QFileInfo::exists(name) || QFileInfo(name).isSymLink(); ++n)
        name = stem + "-" + QString::number(n) + ".mdb";
    return name;
}

// Handed to both the file and the server upgrade, which call it with a step, so the user can see
// how far a long or interrupted upgrade got.
void toldDone(const upgrade::Step &step) {
    tool::out("Выполнен шаг до версии схемы " + QString::number(step.to) + ": " + step.what + ".");
}

int upgradeServerCommand(const QString &conninfo) {
    pg::Connection c(conninfo);
    // Desks still open hold the tables; the upgrade does not wait for them for ever.
    c.exec("SET lock_timeout = '30s'");
    const int layout = pg::layout(c);
    // Comes before the first change, so a library of a newer program is turned away as it was.
    upgrade::refuseNewer(layout, "В базе данных " + c.describe());
    if (layout == schema::kVersion) {
        // Who may do what is no part of the layout: brought up to date all the same.
        pg::installServerRights(c);
        tool::out("База данных " + c.describe() + " уже в текущей версии схемы " + QString::number(layout) +
                  "; схему обновлять нечего, права пользователей сервера и проверка входа приведены к нынешним.");
        return 0;
    }
    tool::out("Обновляется база данных " + c.describe() + " с версии схемы " + QString::number(layout) + " до " +
              QString::number(schema::kVersion) + "; каждый шаг — одна транзакция.");
    upgrade::upgradeServer(c, toldDone);
    // Looks at the server again after the steps, so success is reported only when the result is
    // accepted as a library of this program.
    pg::requireOurs(c);
    tool::out("База данных " + c.describe() + " обновлена до версии схемы " + QString::number(schema::kVersion) + ".");
    return 0;
}

} // namespace

QString backupHelp() {
    return "Использование: library-db backup [БАЗА] КОПИЯ\n"
           "  Записывает согласованную копию базы данных БАЗА (по умолчанию та, что нашла бы\n"
           "  программа, иначе «Библиотека.mdb» в текущей папке) в новый файл КОПИЯ; программа\n"
           "  может в это время работать с базой. Копия пишется под временным именем,\n"
           "  проверяется и только потом получает своё имя; существующий файл не\n"
           "  перезаписывается.\n"
           "  Копия базы на сервере — тоже файл библиотеки: его пишет команда copy из одного\n"
           "  снимка сервера. Вернуть её на сервер: «library-db copy КОПИЯ СТРОКА_ПОДКЛЮЧЕНИЯ»\n"
           "  (в пустую базу данных).";
}

int backupCommand(const QStringList &args) {
    if (wantsHelp(args, backupHelp()))
        return 0;
    // Gives exactly two names here: either both from the command line, or the default library and
    // the target.
    const QStringList f = files("backup", args, 1, 2);
    const QString source = f[0], target = f[1];
    // Only the second name is held to be a file; the source may be on a server and then takes the
    // other path below.
    if (data::isServerConnection(target))
        throw tool::UsageError("резервная копия пишется в файл, а не на сервер");
    if (data::isServerConnection(source)) {
        writeServerBackup(source, target);
        tool::out("Резервная копия базы данных на сервере записана в файл «" + target + "» и проверена (" +
                  kilobytes(target) + ").");
        return 0;
    }
    data::Connection from("library-db-backup");
    from.open(source);
    // The library was opened through data::Connection, and the copy is expected to carry the
    // current layout; a different version mark in it makes writeBackup fail.
    writeBackup(from.handle(), target, schema::kVersion);
    from.close();
    tool::out("Резервная копия «" + source + "» записана в «" + target + "» и проверена (" + kilobytes(target) + ").");
    return 0;
}

QString checkHelp() {
    return "Использование: library-db check [--repair] [БАЗА]\n"
           "  Проверяет базу данных БАЗА (файл или базу на сервере; по умолчанию та, что нашла\n"
           "  бы программа): целостность файла, ссылки между таблицами, таблицы и столбцы\n"
           "  программы и правила библиотеки (число экземпляров в наличии у каждого издания,\n"
           "  выдачи переплётов, заказы, пароли). Код завершения 0 — нарушений нет,\n"
           "  1 — найдены нарушения.\n"
           "  --repair  пересчитать число экземпляров в наличии и создать недостающие\n"
           "            таблицы, столбцы и представления; что будет изменено, печатается\n"
           "            заранее, изменения вносятся одной транзакцией.\n"
           "  О базе на сервере сначала сказано, ведущий это сервер или резервный (hot\n"
           "  standby), и как идёт репликация: резервные серверы ведущего, синхронны ли они,\n"
           "  и предупреждение, если сохранения ждут резервный сервер, которого нет. На\n"
           "  резервном сервере --repair не выполняется: исправляют на ведущем.";
}

int checkCommand(const QStringList &args) {
    if (wantsHelp(args, checkHelp()))
        return 0;
    QStringList flags;
    const QString path = files("check", args, 0, 1, {"--repair"}, &flags).value(0);
    const bool repair = flags.contains("--repair");
    // A server has no file to open or pages to check, so it leaves here; what follows deals with
    // SQLite only.
    if (data::isServerConnection(path))
        return checkServer(path, repair);
    const QString shown = QFileInfo(path).fileName();
    if (!QFileInfo(path).isFile())
        throw tool::Failure("файл «" + path + "» не найден.");
    Handle h;
    const QByteArray name = QFile::encodeName(path);
    // A plain check opens the file read-only and cannot change it; write access is asked for with
    // --repair alone. Without the create flag a missing file is not made.
    int rc = sqlite3_open_v2(name.constData(), &h.db, repair ? SQLITE_OPEN_READWRITE : SQLITE_OPEN_READONLY, nullptr);
    if (rc != SQLITE_OK)
        throw data::sqliteError(h.db, rc);
    // Lets a check wait up to five seconds for a lock held by a running program instead of failing
    // at once.
    sqlite3_busy_timeout(h.db, 5000);
    // Overwrites deleted content with zeros. A repair drops old copies of rebuilt tables, and
    // their rows would otherwise remain readable in the file's free pages. It must be set before
    // the deletion.
    tool::exec(h.db, "PRAGMA secure_delete = ON");
    const QStringList problems = integrityProblems(h.db);
    // Stops here with --repair too: writing to a file with damaged pages or indexes could spread
    // the damage.
    if (!problems.isEmpty()) { // nothing below can be trusted
        for (const QString &p : problems)
            tool::out("Нарушение: " + p + ".");
        return 1;
    }
    const int layout = upgrade::fileLayout(h.db, shown);
    upgrade::refuseNewer(layout, "«" + shown + "»");
    // The repair compares with the current schema, so on an older layout it would add tables and
    // columns without doing the conversion steps of the upgrade.
    if (layout < schema::kVersion)
        throw tool::Failure("«" + shown + "» — библиотека прежней версии программы (версия схемы " +
                            QString::number(layout) + ", нужна " + QString::number(schema::kVersion) +
                            "): сначала обновите её командой «library-db upgrade " + shown + "».");
    Checked c;
    c.shown = "«" + shown + "»";
    c.missing = [&] { return data::missingParts(h.db); };
    c.schemaFixes = [&](bool apply) { return repairSchema(h.db, apply); };
    c.references = [&] { return foreignKeyProblems(h.db); };
    c.rows = [&](const Rule &r) { return texts(h.db, r.sql); };
    c.repair = [&] {
        tool::exec(h.db, "PRAGMA foreign_keys = OFF");
        tool::exec(h.db, "PRAGMA legacy_alter_table = ON"); // renaming leaves the views' texts alone
        // Takes the write lock at once, waiting within the timeout set above, so that another
        // writer cannot get in between the comparison of the schema and the changes.
        tool::exec(h.db, "BEGIN IMMEDIATE");
        try {
            repairSchema(h.db, true);
            // IS NOT treats NULL as a value, so an empty count is filled in as well; rows that are
            // already right are not written.
            tool::exec(h.db, "UPDATE Издание SET Количество_наличия = (SELECT count(*) FROM Переплеты П WHERE "
                             "П.Код_издания = Издание.Код_издания AND П.Наличие = 1) WHERE Количество_наличия IS NOT "
                             "(SELECT count(*) FROM Переплеты П WHERE П.Код_издания = Издание.Код_издания AND "
                             "П.Наличие = 1)");
            tool::exec(h.db, "COMMIT");
        } catch (...) {
            // Called directly and with its result ignored: SQLite may already have rolled back
            // after a serious error, and a complaint about that must not replace the exception
            // being passed on.
            sqlite3_exec(h.db, "ROLLBACK", nullptr, nullptr, nullptr);
            throw;
        }
    };
    return checkAndReport(c, problems, repair);
}

QString upgradeHelp() {
    return "Использование: library-db upgrade [БАЗА]\n"
           "  Переводит библиотеку, созданную прежней версией программы, на версию схемы этой\n"
           "  программы (" +
           QString::number(schema::kVersion) +
           "): шаг за шагом, каждый шаг — одна транзакция, так что прерванное\n"
           "  обновление оставляет базу в прежней версии целой, а повторный запуск доводит его\n"
           "  до конца. БАЗА — файл или база на сервере (по умолчанию та, что нашла бы\n"
           "  программа). Файл сначала копируется рядом с собой (имя копии печатается).\n"
           "  Библиотека уже в текущей версии не меняется; библиотеку более новой версии\n"
           "  команда не трогает. Перед обновлением закройте программу на всех рабочих местах.";
}

int upgradeCommand(const QStringList &args) {
    if (wantsHelp(args, upgradeHelp()))
        return 0;
    const QString path = files("upgrade", args, 0, 1).value(0);
    if (data::isServerConnection(path))
        return upgradeServerCommand(path);
    const QString shown = QFileInfo(path).fileName();
    if (!QFileInfo(path).isFile())
        throw tool::Failure("файл «" + path + "» не найден.");
    Handle h;
    // Opened without the create flag and without data::Connection, because the file still has an
    // older layout; data::Connection opens it once the upgrade is done.
    int rc = sqlite3_open_v2(QFile::encodeName(path).constData(), &h.db, SQLITE_OPEN_READWRITE, nullptr);
    if (rc != SQLITE_OK)
        throw data::sqliteError(h.db, rc);
    sqlite3_busy_timeout(h.db, 10000);
    const int layout = upgrade::fileLayout(h.db, shown);
    upgrade::refuseNewer(layout, "«" + shown + "»");
    if (layout == schema::kVersion) {
        tool::out("«" + shown + "» уже в текущей версии схемы " + QString::number(layout) + "; обновлять нечего.");
        return 0;
    }
    const QString backup = upgradeBackupName(path, layout);
    // Must come before the first step. If the copy cannot be made or fails its check, the
    // exception ends the command with the library unchanged. The old `layout` is passed, as the
    // copy carries the old version mark.
    writeBackup(h.db, backup, layout);
    tool::out("Резервная копия прежней версии записана в «" + backup + "» (" + kilobytes(backup) + ").");
    tool::out("Обновляется «" + shown + "» с версии схемы " + QString::number(layout) + " до " +
              QString::number(schema::kVersion) + "; каждый шаг — одна транзакция.");
    upgrade::upgradeFile(h.db, shown, toldDone);
    // The command's own handle is let go before the library is opened a second time, and set to
    // null so that Handle does not close it again.
    sqlite3_close(h.db);
    h.db = nullptr;
    // The file opens as the program opens it.
    data::Connection opened("library-db-upgrade");
    opened.open(path);
    opened.close();
    tool::out("«" + shown + "» обновлён до версии схемы " + QString::number(schema::kVersion) +
              ". Резервная копия прежней версии: «" + backup + "».");
    return 0;
}

namespace {

// Bytes this process may still take: what the system has available, within the limits of
// its control group and its address space.
qint64 memoryLeft() {
    // -1 stands for "not known" and stays if no source can be read. `take` keeps the smallest
    // figure offered, as the tightest limit is the one that counts.
    qint64 left = -1;
    const auto take = [&](qint64 bytes) {
        if (bytes >= 0)
            left = left < 0 ? bytes : std::min(left, bytes);
    };
    const auto read = [](const QString &path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    // The kernel writes a line such as "MemAvailable:    8000000 kB". After the 13 characters of
    // the label the first word is the number, and times 1024 it gives bytes.
    for (const QByteArray &line : read("/proc/meminfo").split('\n'))
        if (line.startsWith("MemAvailable:"))
            take(line.mid(13).trimmed().split(' ').value(0).toLongLong() * 1024);
    // Without a limit memory.max holds the word "max", which is no number, so `limited` stays
    // false and the group is left out. The same happens when the files do not exist and `read`
    // returns nothing.
    bool limited = false, counted = false;
    const qint64 most = read("/sys/fs/cgroup/memory.max").trimmed().toLongLong(&limited);
    const qint64 used = read("/sys/fs/cgroup/memory.current").trimmed().toLongLong(&counted);
    // Usage can stand above a limit that was lowered later; the result is held at 0, as `take`
    // would ignore a negative number and lose the limit.
    if (limited && counted)
        take(std::max<qint64>(0, most - used));
    rlimit space{};
    // The limit covers the address space the process already holds, so its present size is taken
    // off to get what remains.
    if (getrlimit(RLIMIT_AS, &space) == 0 && space.rlim_cur != RLIM_INFINITY) {
        qint64 size = 0;
        for (const QByteArray &line : read("/proc/self/status").split('\n'))
            if (line.startsWith("VmSize:"))
                size = line.mid(7).trimmed().split(' ').value(0).toLongLong() * 1024;
        take(std::max<qint64>(0, qint64(space.rlim_cur) - size));
    }
    return left;
}

// Threads for hashing: one on every core, as far as memory allows, for each Argon2 hash
// takes its 64 MiB while it runs; a quarter of the memory left stays for everyone else.
unsigned hashingThreads(qsizetype passwords) {
    constexpr qint64 kPerHash = qint64(64) << 20;
    // hardware_concurrency may return 0 when the number of cores is not known; that is taken as
    // one.
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const qint64 left = memoryLeft();
    // With 1 GiB left, three quarters are 768 MiB, enough for 768 / 64 = 12 hashes at once; with
    // little memory one thread remains. When the memory is not known, four are assumed.
    const qint64 byMemory = left < 0 ? 4 : std::max<qint64>(1, left / 4 * 3 / kPerHash);
    // The smallest of cores, memory and passwords wins: 8 cores, room for 12 and 3 passwords give
    // 3 threads. The upper bound is at least 1 even for an empty list, because std::clamp needs
    // its bounds in order.
    return unsigned(std::clamp<qint64>(std::min<qint64>(cores, byMemory), 1, std::max<qsizetype>(passwords, 1)));
}

} // namespace

QString hashPasswordsHelp() {
    return "Использование: library-db hash-passwords [ФАЙЛ]\n"
           "  Заменяет хешем каждый пароль, хранящийся в базе данных ФАЙЛ (по умолчанию та,\n"
           "  что нашла бы программа) открытым текстом: пароли старых файлов и учётных\n"
           "  записей, которыми ещё не входили. Входить можно с теми же паролями.";
}

int hashPasswordsCommand(const QStringList &args) {
    if (wantsHelp(args, hashPasswordsHelp()))
        return 0;
    const QString path = files("hash-passwords", args, 0, 1).value(0);
    if (data::isServerConnection(path))
        throw tool::Failure("команда hash-passwords работает с файлом базы данных, а не с базой на сервере.");
    data::Connection c("library-db-hash");
    c.open(path);
    sqlite3 *db = c.handle();
    int people = 0, admins = 0;
    // Both tables are handled in one transaction, so a failure does not leave one converted and
    // the other not. The transaction stays open while the hashes are computed, which can take a
    // while with many passwords.
    c.transaction([&] {
        // One table's pair of statements and the counter for its report. `select` gives the key
        // and then the password; `update` takes them the other way round, the new hash first and
        // then the key.
        struct Place {
            const char *select, *update;
            int *count;
        };
        for (const Place &p :
             {Place{"SELECT Код_пароля, Пароль FROM Пароли WHERE Пароль IS NOT NULL",
                    "UPDATE Пароли SET Пароль = ? WHERE Код_пароля = ?", &people},
              Place{"SELECT Администратор, Пароль_Администратора FROM Администратор WHERE "
                    "Пароль_Администратора IS NOT NULL",
                    "UPDATE Администратор SET Пароль_Администратора = ? WHERE Администратор = ?", &admins}}) {
            // The passwords are gathered first and changed afterwards, so no SELECT is still
            // reading the table while it is updated. `keys` and `plain` run in step: entry i of
            // both belongs to the same row.
            QStringList keys, plain;
            for (const QStringList &r : texts(db, p.select))
                if (!passwords::isHashed(r[1])) {
                    // Values that are hashes already are left out, so a second run changes nothing
                    // and a hash is not hashed again.
                    keys << r[0];
                    plain << r[1];
                }
            const QStringList hashed = tool::hashAll(plain, hashingThreads(plain.size()));
            tool::Statement update(db, p.update);
            // Pairs hash i with key i, which relies on hashAll returning its results in the order
            // of `plain`, whichever thread finishes first.
            for (qsizetype i = 0; i < keys.size(); ++i)
                update.run({hashed[i], keys[i].toLongLong()});
            *p.count = int(keys.size());
        }
    });
    // Comes after the transaction has ended and while the connection is still open; the order of
    // these calls must be kept.
    c.forgetReplacedPages();
    c.close();
    tool::out("В «" + path + "» заменено хешами паролей: читателей и библиотекарей — " + QString::number(people) +
              ", администратора — " + QString::number(admins) + ". Открытым текстом паролей в базе нет.");
    return 0;
}
