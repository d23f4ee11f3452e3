// library-db backup, check and hash-passwords: the care of a database file in use.

#include "commands.h"
#include "tool_support.h"

#include "app/passwords.h"
#include "data/connection.h"
#include "data/database_file.h"
#include "data/schema.h"

#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

#include <algorithm>
#include <fcntl.h>
#include <unistd.h>

namespace {

// The file arguments of a command: `count` of them at most, the first one defaulting to
// the library in the current folder when only `required` are given.
QStringList files(const QString &command, const QStringList &args, int required, int most,
                  const QStringList &flags = {}, QStringList *flagsGiven = nullptr) {
    // For backup (1 required, 2 at most) a single argument "copy.db" becomes the default file
    // followed by "copy.db". For check (0 and 1) an empty list becomes the default file alone.
    // With all the names given, nothing is added.
    QStringList out;
    for (const QString &a : args) {
        if (flags.contains(a)) {
            // Known flags are matched before the dash test, so "--repair" is neither refused as
            // unknown nor counted as a file.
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
    if (out.size() < required || out.size() > most)
        throw tool::UsageError("неверное число файлов для команды " + command);
    // The default goes in front because the source file is the first argument and the backup's
    // target the last.
    if (out.size() < most)
        out.prepend(data::Connection::defaultFileName());
    return out;
}

bool wantsHelp(const QStringList &args, const QString &help) {
    // Help wins wherever it stands in the arguments, since the commands call this before they
    // parse anything else. On true the caller returns 0 at once.
    if (args.contains("--help") || args.contains("-h")) {
        tool::out(help);
        return true;
    }
    return false;
}

// An sqlite3 handle closed on every path.
struct Handle {
    sqlite3 *db = nullptr;
    // SQLite usually hands out a handle even when opening fails, and it must be closed as well.
    // Closing a null handle does nothing. Statements have to be finalized before this runs, or
    // sqlite3_close refuses with SQLITE_BUSY.
    ~Handle() { sqlite3_close(db); }
};

QStringList integrityProblems(sqlite3 *db) {
    // An empty result means the file is sound. Failures to run the check come back as problems
    // instead of exceptions, so both callers can report them in the same way.
    QStringList out;
    sqlite3_stmt *st = nullptr;
    if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &st, nullptr) != SQLITE_OK)
        return {"проверка целостности не выполняется: " + data::sqliteError(db, sqlite3_errcode(db)).message()};
    // A sound file yields the single row "ok". Every other row is one finding, and SQLite stops
    // after 100 of them by default, so the number shown can be lower than the real one.
    int problems = 0, rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW)
        if (QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, 0))) != "ok")
            ++problems;
    sqlite3_finalize(st);
    // The loop also ends on an error, so anything but SQLITE_DONE means the check did not reach
    // its end. Findings counted up to then are still reported below.
    if (rc != SQLITE_DONE)
        out << "проверка целостности прервалась: " + data::sqliteError(db, rc).message();
    if (problems > 0)
        out << "файл повреждён: проверка целостности нашла нарушений — " + QString::number(problems) +
                   " (страницы или индексы); восстановите базу из резервной копии";
    return out;
}

// Rows of `sql` as texts, each column joined by `|`.
QList<QStringList> texts(sqlite3 *db, const char *sql) {
    // A row holds one string for each column, so callers index it in the order of their SELECT
    // list: r[0], r[1] and so on. NULL becomes an empty string.
    QList<QStringList> rows;
    sqlite3_stmt *raw = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &raw, nullptr) != SQLITE_OK)
        throw data::sqliteError(db, sqlite3_errcode(db));
    int rc;
    while ((rc = sqlite3_step(raw)) == SQLITE_ROW) {
        QStringList r;
        for (int i = 0; i < sqlite3_column_count(raw); ++i)
            r << QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(raw, i)));
        rows << r;
    }
    // Finalized before the possible throw, because an open statement would keep the caller's
    // handle from closing.
    sqlite3_finalize(raw);
    if (rc != SQLITE_DONE)
        throw data::sqliteError(db, rc);
    return rows;
}

// The indexes that say uses must follow the column order of its sql. The position in the table
// matters too: checkCommand reads the first entry's query again to list the counts it will
// correct, so that entry has to stay first and keep its three columns.
struct Rule {
    const char *sql; // rows of the cases that break the rule
    QString (*say)(const QStringList &row);
};

// The library's own rules about its stock, loans, orders and accounts.
const Rule kRules[] = {
    {"SELECT И.Код_издания, И.Количество_наличия, (SELECT count(*) FROM Переплеты П WHERE П.Код_издания = "
     "И.Код_издания AND П.Наличие = 1) AS n FROM Издание И WHERE И.Количество_наличия IS NOT n ORDER BY 1",
     [](const QStringList &r) {
         // Edition 7 with 3 stored and two bindings present gives the row 7, 3, 2. The query
         // compares with IS NOT, so a NULL count is also reported, and arrives here as an empty
         // string, whereas a stored 0 arrives as "0".
         return "издание " + r[0] + ": Количество_наличия " + (r[1].isEmpty() ? "пусто" : r[1]) +
                ", а переплётов в наличии " + r[2];
     }},
    {"SELECT П.Код_номера_переплета, В.Код_выдачи FROM Переплеты П JOIN Выдача В ON В.Код_номера_переплета = "
     "П.Код_номера_переплета WHERE П.Наличие = 1 AND В.Возврат_обработан = 0 ORDER BY 1, 2",
     [](const QStringList &r) {
         return "переплёт " + r[0] + " в наличии, но числится выданным (выдача " + r[1] + ", возврат не обработан)";
     }},
    {"SELECT П.Код_номера_переплета FROM Переплеты П WHERE П.Наличие = 0 AND NOT EXISTS (SELECT 1 FROM Выдача В "
     "WHERE В.Код_номера_переплета = П.Код_номера_переплета AND В.Возврат_обработан = 0) ORDER BY 1",
     [](const QStringList &r) { return "переплёт " + r[0] + " не в наличии, но открытой выдачи у него нет"; }},
    {"SELECT Код_номера_переплета, count(*), group_concat(Код_выдачи, ', ') FROM Выдача WHERE Возврат_обработан = 0 "
     "GROUP BY Код_номера_переплета HAVING count(*) > 1 ORDER BY 1",
     [](const QStringList &r) {
         // r[1] is the number of unprocessed loans of one binding and r[2] lists their keys. The
         // HAVING clause lets in only counts of 2 and above.
         return "переплёт " + r[0] + " выдан " + r[1] + " раза одновременно (выдачи " + r[2] + ")";
     }},
    {"SELECT З.Код_заказа, З.Код_номера_переплета FROM Заказы_книг З WHERE З.Код_номера_переплета IS NOT NULL AND "
     "NOT EXISTS (SELECT 1 FROM Переплеты П WHERE П.Код_номера_переплета = З.Код_номера_переплета) ORDER BY 1",
     [](const QStringList &r) { return "заказ " + r[0] + " указывает на несуществующий переплёт " + r[1]; }},
    {"SELECT П.Код_пароля, П.Тип_пользователя, coalesce(П.Код_читателя, ''), coalesce(П.Код_библиотекаря, '') "
     "FROM Пароли П WHERE CASE П.Тип_пользователя "
     "WHEN 1 THEN NOT EXISTS (SELECT 1 FROM Читатели Ч WHERE Ч.Код_читателя = П.Код_читателя) "
     "WHEN 0 THEN NOT EXISTS (SELECT 1 FROM Библиотекари Б WHERE Б.Код_библиотекаря = П.Код_библиотекаря) "
     "ELSE 1 END ORDER BY 1",
     [](const QStringList &r) {
         // The row carries both owner keys, with NULL turned into an empty string. Type 1 is
         // looked up among the readers (r[2]) and type 0 among the librarians (r[3]).
         if (r[1] == "1")
             return "пароль " + r[0] + " принадлежит несуществующему читателю " + r[2];
         if (r[1] == "0")
             return "пароль " + r[0] + " принадлежит несуществующему библиотекарю " + r[3];
         // The query's ELSE 1 lets through every other type, NULL included, which shows here as
         // empty quotes.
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
    // Nothing is thrown here: a failed prepare or step just ends the reading. repairSchema relies
    // on this, taking an empty list as a relation it must create.
    QStringList out;
    sqlite3_stmt *st = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT name FROM pragma_table_info(?1)", -1, &st, nullptr) == SQLITE_OK) {
        const QByteArray name = relation.toUtf8();
        // The name is bound as a value, so it needs no quoting. SQLITE_TRANSIENT makes SQLite take
        // its own copy of the bytes.
        sqlite3_bind_text(st, 1, name.constData(), int(name.size()), SQLITE_TRANSIENT);
        while (sqlite3_step(st) == SQLITE_ROW)
            out << QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, 0)));
    }
    // Finalizing a null statement is harmless, which covers a failed prepare.
    sqlite3_finalize(st);
    return out;
}

void run(sqlite3 *db, const QString &sql) { tool::exec(db, sql.toUtf8().constData()); }

// Creates what the file lacks of the schema: missing tables with their indexes (empty),
// tables missing columns rebuilt with them (keeping every value of the columns they have),
// and the views with their triggers made again from the schema (they hold no data).
// Returns what it does (or would do, when `apply` is false).
QStringList repairSchema(sqlite3 *db, bool apply) {
    // Works in two passes. The first compares the file with the schema and only fills done, create
    // and rebuild; the second changes the file. The caller can therefore print the plan with apply
    // false and run the same logic later with apply true.
    QStringList done;
    const QStringList statements = schema::createStatements();
    // The statements that make one relation. A view is built from its select, followed by its
    // triggers, which need the view to exist.
    auto statementsOf = [&](const schema::Relation &r) {
        const QString q = schema::quoted(r.name);
        if (r.isView)
            return QStringList{"CREATE VIEW " + q + " AS " + r.select} + r.triggers;
        QStringList out;
        // The texts are matched by prefix and by the " ON name (" part. The parenthesis after the
        // quoted name makes the whole name count, so a table is not mistaken for one whose name
        // merely starts the same way.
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
        // Empty both for a relation that is absent and for a view that can't be read, so either
        // one has all its columns counted as lacking.
        const QStringList have = columnsOf(db, r.name);
        QStringList lacking, kept;
        // Sorts the schema's columns in two. With a and b in the file and a, b and c in the
        // schema, kept gets a and b, quoted for the SQL below, and lacking gets c as it is, for
        // the message.
        for (const schema::Column &c : r.columns)
            (have.contains(c.name) ? kept : lacking) << (have.contains(c.name) ? schema::quoted(c.name) : c.name);
        if (r.isView) {
            if (!lacking.isEmpty()) {
                // Only views that lack columns are announced. Once anything at all is repaired,
                // every view is dropped and made again.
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
    // With nothing to do this returns before the views are dropped, so a run that only corrects
    // counts leaves the schema untouched.
    if (!apply || done.isEmpty())
        return done;
    // The views go first: they would stand in the way of the tables' changes.
    for (const schema::Relation &r : schema::relations())
        if (r.isView)
            run(db, "DROP VIEW IF EXISTS " + schema::quoted(r.name));
    // Absent tables hold no data to carry over, so their statements run as they stand.
    for (const schema::Relation *r : create)
        for (const QString &s : statementsOf(*r))
            run(db, s);
    for (const Rebuild &b : rebuild) {
        // SQLite adds no column with a check, a key or a reference: the table is rebuilt.
        const QString q = schema::quoted(b.table->name), old = schema::quoted(b.table->name + "_прежняя");
        // The old table steps aside under another name, which frees its own for the new one.
        // Foreign keys are off and legacy_alter_table is on by now, so references in other tables
        // keep the original name and fit the rebuilt table.
        run(db, "ALTER TABLE " + q + " RENAME TO " + old);
        // Its indexes keep their names: they go, and come back with the new table.
        for (const QStringList &index :
             texts(db, ("SELECT name FROM sqlite_schema WHERE type = 'index' AND sql IS NOT NULL AND tbl_name = '" +
                        QString(b.table->name + "_прежняя").replace('\'', "''") + "'")
                           .toUtf8()
                           .constData()))
            run(db, "DROP INDEX " + schema::quoted(index[0]));
        // Comes after the index drops, as index names are unique within the whole database.
        // Indexes behind PRIMARY KEY and UNIQUE have no sql text; the query above leaves them out
        // because they can't be dropped by hand and go with their table.
        for (const QString &s : statementsOf(*b.table))
            run(db, s);
        // Naming the columns on both sides makes their order in the two tables irrelevant. Columns
        // left out get their default, or NULL when they have none.
        run(db, "INSERT INTO " + q + " (" + b.kept.join(", ") + ") SELECT " + b.kept.join(", ") + " FROM " + old);
        // Dropped only after the copy has succeeded. A failed copy throws first, and the caller's
        // rollback brings the old table back.
        run(db, "DROP TABLE " + old);
    }
    // The tables have their final shape by now, so the views and their triggers can be made over
    // them.
    for (const schema::Relation &r : schema::relations())
        if (r.isView)
            for (const QString &s : statementsOf(r))
                run(db, s);
    return done;
}

} // namespace

QString backupHelp() {
    return "Использование: library-db backup [ФАЙЛ] КОПИЯ\n"
           "  Записывает согласованную копию базы данных ФАЙЛ (по умолчанию «Библиотека.mdb»\n"
           "  в текущей папке) в новый файл КОПИЯ; программа может в это время работать с\n"
           "  базой. Копия пишется под временным именем, проверяется и только потом получает\n"
           "  своё имя; существующий файл не перезаписывается.";
}

int backupCommand(const QStringList &args) {
    if (wantsHelp(args, backupHelp()))
        return 0;
    // After this f holds exactly two names, the source first, whether or not the source was given.
    const QStringList f = files("backup", args, 1, 2);
    const QString source = f[0], target = f[1];
    data::Connection from("library-db-backup");
    from.open(source);
    tool::NewFile file(target);
    {
        // The inner block closes this handle before publish() is called, so the copy is no longer
        // open when it gets its final name.
        Handle to;
        const QByteArray temp = QFile::encodeName(file.temporaryPath());
        int rc = sqlite3_open_v2(temp.constData(), &to.db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
        if (rc != SQLITE_OK)
            throw data::sqliteError(to.db, rc);
        data::makePrivate(file.temporaryPath());
        // The online backup reads one snapshot of the file: writers go on meanwhile, and a
        // write that ends a step of the copy makes it start over.
        sqlite3_backup *b = sqlite3_backup_init(to.db, "main", from.handle(), "main");
        if (!b)
            throw data::sqliteError(to.db, sqlite3_errcode(to.db));
        // A step of -1 copies all the remaining pages at once. When the file is busy or locked the
        // loop sleeps 100 ms and tries again, up to 600 times, about 60 seconds of sleep in all;
        // the 601st refusal, or any other error, ends it.
        for (int waits = 0; (rc = sqlite3_backup_step(b, -1)) != SQLITE_DONE;) {
            if ((rc != SQLITE_BUSY && rc != SQLITE_LOCKED) || ++waits > 600)
                break;
            sqlite3_sleep(100);
        }
        // Releases the backup on success and on failure alike, before the possible throw. rc keeps
        // the last step's result, which decides the outcome.
        sqlite3_backup_finish(b);
        if (rc != SQLITE_DONE)
            throw data::sqliteError(to.db, rc);
        // The copied header can carry WAL mode over from the source, and that would bring side
        // files with it.
        tool::exec(to.db, "PRAGMA journal_mode = DELETE"); // the copy is one file
        const QStringList problems = integrityProblems(to.db);
        if (!problems.isEmpty())
            throw tool::Failure("копия не прошла проверку: " + problems.join("; ") + ".");
        // An intact file is not enough: the application id and the schema version must have
        // arrived in the copy as well.
        if (tool::scalarInt(to.db, "PRAGMA application_id") != schema::kApplicationId ||
            tool::scalarInt(to.db, "PRAGMA user_version") != schema::kVersion)
            throw tool::Failure("копия не прошла проверку: в ней нет отметок базы данных библиотеки.");
        // fsync works on a descriptor, which SQLite doesn't expose, so the file is opened once
        // more. The flush has to precede publish(), so that the final name is not given to data
        // that never reached the disk.
        const int fd = ::open(temp.constData(), O_RDONLY);
        if (fd < 0 || ::fsync(fd) != 0) {
            if (fd >= 0)
                ::close(fd);
            throw tool::Failure("копию не удалось записать на диск.");
        }
        ::close(fd);
    }
    from.close();
    file.publish();
    // The size is rounded up to whole kilobytes: 4097 bytes give (4097 + 1023) / 1024 = 5.
    tool::out("Резервная копия «" + source + "» записана в «" + target + "» и проверена (" +
              QString::number((QFileInfo(target).size() + 1023) / 1024) + " КБ).");
    return 0;
}

QString checkHelp() {
    return "Использование: library-db check [--repair] [ФАЙЛ]\n"
           "  Проверяет базу данных ФАЙЛ (по умолчанию «Библиотека.mdb»): целостность файла,\n"
           "  ссылки между таблицами, таблицы и столбцы программы и правила библиотеки\n"
           "  (число экземпляров в наличии у каждого издания, выдачи переплётов, заказы,\n"
           "  пароли). Код завершения 0 — нарушений нет, 1 — найдены нарушения.\n"
           "  --repair  пересчитать число экземпляров в наличии и создать недостающие\n"
           "            таблицы, столбцы и представления; что будет изменено, печатается\n"
           "            заранее, изменения вносятся одной транзакцией.";
}

int checkCommand(const QStringList &args) {
    if (wantsHelp(args, checkHelp()))
        return 0;
    QStringList flags;
    const QString path = files("check", args, 0, 1, {"--repair"}, &flags).value(0);
    const bool repair = flags.contains("--repair");
    const QString shown = QFileInfo(path).fileName();
    // Checked first so that a missing file or a folder gets a clear message instead of SQLite's
    // general failure to open.
    if (!QFileInfo(path).isFile())
        throw tool::Failure("файл «" + path + "» не найден.");
    Handle h;
    const QByteArray name = QFile::encodeName(path);
    // Without --repair the file is opened read-only, so a plain check can't change it. Neither
    // mode includes SQLITE_OPEN_CREATE, so no empty database appears under a mistyped name.
    int rc = sqlite3_open_v2(name.constData(), &h.db, repair ? SQLITE_OPEN_READWRITE : SQLITE_OPEN_READONLY, nullptr);
    if (rc != SQLITE_OK)
        throw data::sqliteError(h.db, rc);
    // Waits up to five seconds for another program's lock before a statement fails as busy.
    sqlite3_busy_timeout(h.db, 5000);
    // Makes SQLite overwrite deleted content with zeros, which matters for the old tables that a
    // repair drops.
    tool::exec(h.db, "PRAGMA secure_delete = ON");
    QStringList problems = integrityProblems(h.db);
    if (!problems.isEmpty()) { // nothing below can be trusted
        for (const QString &p : problems)
            tool::out("Нарушение: " + p + ".");
        return 1;
    }
    // Comes before any comparison with the schema; otherwise a foreign SQLite file would be
    // reported, or even repaired, as a library lacking all its tables.
    if (tool::scalarInt(h.db, "PRAGMA application_id") != schema::kApplicationId)
        throw tool::Failure("«" + shown + "» — не база данных библиотеки.");
    // A dry run: it fills the list of repairs and changes nothing.
    const QStringList schemaFixes = repairSchema(h.db, false);
    for (const QString &s : data::missingParts(h.db))
        problems << s;
    if (schemaFixes.isEmpty()) { // the rules read the tables they name
        problems << foreignKeyProblems(h.db);
        for (const Rule &r : kRules)
            for (const QStringList &row : texts(h.db, r.sql))
                problems << r.say(row);
    }
    for (const QString &p : problems)
        tool::out("Нарушение: " + p + ".");
    if (!repair) {
        tool::out(problems.isEmpty() ? "База данных «" + shown + "» в порядке."
                                     : "Найдено нарушений: " + QString::number(problems.size()) + ".");
        // The exit code lets scripts tell a sound file (0) from one with violations (1).
        return problems.isEmpty() ? 0 : 1;
    }

    // Uses the first rule's query, whose rows are edition, stored count and real count. When the
    // schema needs repair that query could name something the file lacks, so the list stays empty
    // and the counts are corrected without being announced one by one.
    const QList<QStringList> counts = schemaFixes.isEmpty() ? texts(h.db, kRules[0].sql) : QList<QStringList>{};
    for (const QString &s : schemaFixes)
        tool::out("Будет исправлено: " + s + ".");
    for (const QStringList &c : counts)
        tool::out("Будет исправлено: у издания " + c[0] + " Количество_наличия " + (c[1].isEmpty() ? "пусто" : c[1]) +
                  " → " + c[2] + ".");
    // When neither list has anything in it, no transaction is opened and only the final check
    // below runs.
    if (!schemaFixes.isEmpty() || !counts.isEmpty()) {
        tool::exec(h.db, "PRAGMA foreign_keys = OFF");
        tool::exec(h.db, "PRAGMA legacy_alter_table = ON"); // renaming leaves the views' texts alone
        // IMMEDIATE takes the write lock at the start, so another writer can't slip in between the
        // comparison with the schema and the changes.
        tool::exec(h.db, "BEGIN IMMEDIATE");
        try {
            // Compares the file afresh under the lock instead of reusing the earlier plan, which
            // another program may have made out of date.
            repairSchema(h.db, true);
            // Runs after the schema repair, since it needs both tables and their columns. The
            // WHERE clause repeats the count so that only rows with a differing or NULL value are
            // written.
            tool::exec(h.db, "UPDATE Издание SET Количество_наличия = (SELECT count(*) FROM Переплеты П WHERE "
                             "П.Код_издания = Издание.Код_издания AND П.Наличие = 1) WHERE Количество_наличия IS NOT "
                             "(SELECT count(*) FROM Переплеты П WHERE П.Код_издания = Издание.Код_издания AND "
                             "П.Наличие = 1)");
            tool::exec(h.db, "COMMIT");
        } catch (...) {
            // Uses sqlite3_exec directly and ignores its result: a failing rollback must not
            // replace the exception that is passed on below.
            sqlite3_exec(h.db, "ROLLBACK", nullptr, nullptr, nullptr);
            throw;
        }
    }
    // What is left needs a person: the rules are checked again after the repair.
    QStringList left = data::missingParts(h.db);
    // Violations are collected anew because the earlier list may have left out the rules and still
    // contains what has just been corrected. All the rules run this time, as the schema is now
    // complete.
    left << foreignKeyProblems(h.db);
    for (const Rule &r : kRules)
        for (const QStringList &row : texts(h.db, r.sql))
            left << r.say(row);
    if (left.isEmpty()) {
        tool::out("Исправлено; база данных «" + shown + "» в порядке.");
        return 0;
    }
    tool::out("Исправлено, что можно исправить автоматически; остались нарушения: " + QString::number(left.size()) +
              " (исправьте их в программе).");
    // Still 1 after a partial repair, so a script learns that violations remain.
    return 1;
}

QString hashPasswordsHelp() {
    return "Использование: library-db hash-passwords [ФАЙЛ]\n"
           "  Заменяет хешем каждый пароль, хранящийся в базе данных ФАЙЛ (по умолчанию\n"
           "  «Библиотека.mdb») открытым текстом: пароли старых файлов и учётных записей,\n"
           "  которыми ещё не входили. Входить можно с теми же паролями.";
}

int hashPasswordsCommand(const QStringList &args) {
    if (wantsHelp(args, hashPasswordsHelp()))
        return 0;
    const QString path = files("hash-passwords", args, 0, 1).value(0);
    data::Connection c("library-db-hash");
    c.open(path);
    sqlite3 *db = c.handle();
    int people = 0, admins = 0;
    // Both tables are handled in one transaction, so a failure in the second does not leave the
    // first converted on its own.
    c.transaction([&] {
        // Describes one table to convert. Its select must yield the key first and the password
        // second, its update takes the hash first and the key second, and count points at the
        // total to fill in.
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
            QStringList keys, plain;
            // Values that are already hashes are skipped: hashing them again would lock their
            // owners out. It also means that a second run finds nothing left to replace.
            for (const QStringList &r : texts(db, p.select))
                if (!passwords::isHashed(r[1])) {
                    keys << r[0];
                    plain << r[1];
                }
            // The whole list is hashed in one call, and the loop below pairs hashed[i] with
            // keys[i], so the result must keep the order of plain.
            const QStringList hashed = tool::hashAll(plain);
            tool::Statement update(db, p.update);
            // texts returned the keys as strings; they are turned back into integers to match the
            // key column in the update.
            for (qsizetype i = 0; i < keys.size(); ++i)
                update.run({hashed[i], keys[i].toLongLong()});
            *p.count = int(keys.size());
        }
    });
    c.forgetReplacedPages();
    c.close();
    tool::out("В «" + path + "» заменено хешами паролей: читателей и библиотекарей — " + QString::number(people) +
              ", администратора — " + QString::number(admins) + ". Открытым текстом паролей в базе нет.");
    return 0;
}
