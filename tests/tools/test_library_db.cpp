// library-db run as a child process: creating databases, the demo library and its
// accounts, setting the administrator's password, and the error cases.

#include "support/registry.h"

#include "app/passwords.h"
#include "data/connection.h"
#include "data/schema.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <poll.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A status of -1 means the child did not exit normally, and -2 comes only from runOnTerminal when
// it gets no pseudo-terminal. A terminal run puts all it saw into `out` and leaves `err` empty,
// since a terminal merges both streams.
struct Run {
    int status = -1;
    QString out;
    QString err;
};

// `fileSizeLimit` > 0 caps every file the tool writes, as a full disk would.
Run runTool(const QString &dir, const QStringList &args, const QByteArray &input = {}, qint64 fileSizeLimit = 0) {
    QProcess p;
    p.setWorkingDirectory(dir);
    // The modifier runs in the forked child just before exec, so the limit and the signal setting
    // reach the tool but not the test process.
    if (fileSizeLimit > 0)
        p.setChildProcessModifier([fileSizeLimit] {
            const rlimit r{rlim_t(fileSizeLimit), rlim_t(fileSizeLimit)};
            // Soft and hard limits are set alike, so the limit cannot be raised again by an
            // unprivileged tool.
            setrlimit(RLIMIT_FSIZE, &r);
            // Writing past the limit raises SIGXFSZ, which kills a process by default. An ignored
            // signal stays ignored across exec, so the write fails with an error instead and the
            // tool lives to report it.
            std::signal(SIGXFSZ, SIG_IGN);
        });
    p.start(QStringLiteral(LIBRARY_DB_TOOL), args);
    // qFatal ends the whole test program. QVERIFY is no choice here, because it expands to a plain
    // `return;` and this function has to return a Run.
    if (!p.waitForStarted())
        qFatal("library-db did not start");
    p.write(input);
    // Closing the channel gives the tool an end of input after `input`. With the default empty
    // input a command that reads a password meets the end at once instead of waiting for more.
    p.closeWriteChannel();
    // The limit is in milliseconds, so two minutes. QProcess goes on collecting both output
    // streams while it waits, so a talkative tool does not block on a full pipe.
    if (!p.waitForFinished(120000))
        qFatal("library-db did not finish");
    Run r;
    // An exit code means something only after a normal exit. A crash becomes -1, which matches
    // none of the statuses 0, 1 and 2 that the tests expect.
    r.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

// Plain SQL on a database file that data::Connection accepts as ours.
class Db {
public:
    // All Db objects pass the same name, and the tests never keep two alive at once. Where a test
    // runs the tool again after looking at the file, the earlier Db sits in a block of its own so
    // that it is gone by then.
    explicit Db(const QString &path) : conn_("test_library_db") { conn_.open(path); }
    // Copies the whole result into plain values, so it outlives the query. A statement that fails
    // stops the run with its text, so an empty list means that no row matched and never that the
    // SQL was wrong.
    QList<QVariantList> rows(const QString &sql) {
        QSqlQuery q(conn_.database());
        if (!q.exec(sql))
            qFatal("%s: %s", qPrintable(sql), qPrintable(q.lastError().text()));
        QList<QVariantList> out;
        while (q.next()) {
            QVariantList row;
            for (int i = 0; i < q.record().count(); ++i)
                row << q.value(i);
            out << row;
        }
        return out;
    }
    // Gives the first column of the first row, or an invalid QVariant when there is no row. That
    // turns into an empty string: a relation missing from sqlite_master compares as "" against
    // "table" and fails the test there.
    QVariant scalar(const QString &sql) {
        const auto r = rows(sql);
        return r.isEmpty() ? QVariant() : r.first().value(0);
    }
    // No row and NULL both read as 0, so it is meant for statements such as SELECT count(*), which
    // return one number whatever the table holds.
    qint64 count(const QString &sql) { return scalar(sql).toLongLong(); }

private:
    data::Connection conn_;
};

// What `login` holds depends on the role: empty for the administrator, the full name for a
// librarian, the card number for a reader. demoAccountsLogIn picks its query accordingly.
struct Account {
    QString role, login, password;
};

// The accounts table the demo prints: role, login ("—" for none), password.
QList<Account> parseAccounts(const QString &out) {
    QList<Account> accounts;
    // Columns are split at two or more blanks, so the single blanks inside a librarian's full name
    // do not break the login apart. "Читатель   12   abcdefgh" gives three parts: the role, "12"
    // and the password.
    static const QRegularExpression blanks("\\s{2,}");
    for (const QString &line : out.split('\n')) {
        // Lines that do not begin with one of the three roles are skipped, so headings and other
        // text around the table do no harm.
        if (!line.startsWith("Администратор") && !line.startsWith("Библиотекарь") && !line.startsWith("Читатель"))
            continue;
        const QStringList parts = line.trimmed().split(blanks);
        // A line that starts with a role but lacks a column stops the run. Skipping it would lose
        // an account without notice.
        if (parts.size() != 3)
            qFatal("unexpected account line: %s", qPrintable(line));
        accounts << Account{parts[0], parts[1] == "—" ? QString() : parts[1], parts[2]};
    }
    return accounts;
}

// Runs library-db on a terminal of its own, answering each prompt in turn with the next
// line; returns the exit status and everything the terminal showed.
Run runOnTerminal(const QString &dir, const QStringList &args, const QStringList &answers, const QStringList &prompts) {
    // The path, folder and arguments are turned into bytes before the fork, which leaves the child
    // nothing to do but change folder and exec.
    const QByteArray tool = QByteArrayLiteral(LIBRARY_DB_TOOL);
    const QByteArray where = QFile::encodeName(dir);
    std::vector<QByteArray> argBytes{"library-db"};
    for (const QString &a : args)
        argBytes.push_back(a.toUtf8());
    // These pointers lead into the buffers of `argBytes`, so they are taken only once that vector
    // is complete, and it must stay unchanged until execv has run.
    std::vector<char *> argv;
    for (QByteArray &a : argBytes)
        argv.push_back(a.data());
    // execv finds the end of the argument list by this null pointer.
    argv.push_back(nullptr);
    int master = -1;
    // The child gets the new terminal as its controlling terminal and as standard input, output
    // and error. The parent talks to it through `master`. The three null arguments ask for no
    // device name and for default terminal settings and window size.
    const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid < 0)
        return Run{-2, {}, {}}; // no pseudo-terminal on this machine
    if (pid == 0) {
        // The child leaves with _exit, because a normal exit would run the exit handlers and flush
        // the buffers copied from the test process. Status 127 follows the shell's habit for a
        // command that could not be started.
        if (chdir(where.constData()) != 0)
            _exit(127);
        execv(tool.constData(), argv.data());
        _exit(127);
    }
    QByteArray shown;
    // Reads until `text` has appeared, the terminal closes, or nothing arrives in time. `shown` is
    // kept across calls, so text that came earlier is found at once. The whole buffer is decoded
    // on each pass, so a Cyrillic letter split between two reads comes out right in the end.
    auto readUntil = [&](const QString &text) {
        while (!QString::fromUtf8(shown).contains(text)) {
            pollfd p{master, POLLIN, 0};
            // The 20 seconds count from the last piece of output, not from the start of the call,
            // so a slow tool that keeps printing is not cut off.
            if (poll(&p, 1, 20000) <= 0)
                return;
            char buf[512];
            const ssize_t n = read(master, buf, sizeof buf);
            // On Linux, reading the master fails once the child has closed its side, so an error
            // here is the usual sign that the tool has ended.
            if (n <= 0)
                return;
            shown.append(buf, n);
        }
    };
    // Each answer waits for its prompt. Text sent earlier could arrive while the terminal still
    // echoes and would land in `shown`, where setAdminPasswordOnTerminal checks that no password
    // appears. An answer without a prompt of its own waits for an empty string, which is found at
    // once, and is sent immediately.
    for (int k = 0; k < answers.size(); ++k) {
        readUntil(prompts.value(k));
        const QByteArray line = answers[k].toUtf8() + "\n";
        if (write(master, line.constData(), size_t(line.size())) != line.size())
            break;
    }
    // Waits for a text the tool is not expected to print, so that everything up to its end is
    // collected, including the final message that the tests look for.
    readUntil(QStringLiteral("\x01never"));
    // Closing the master before waiting hangs up the terminal. A tool still waiting for input then
    // gets SIGHUP, which ends it by default, so waitpid has something to collect; such a run is
    // reported as -1.
    close(master);
    int status = 0;
    waitpid(pid, &status, 0);
    Run r;
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = QString::fromUtf8(shown);
    return r;
}

// Hidden files are listed too, so a leftover dot file would be noticed. Sorting by name lets the
// tests compare the result with a fixed list; subfolders are left out.
QStringList filesIn(const QString &dir) {
    return QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

} // namespace

// The demo library is created once in initTestCase, and the demo tests only read it. Every test
// that creates or changes a database does so in a temporary folder of its own, so the tests do not
// depend on their order.
class TestLibraryDb : public QObject {
    Q_OBJECT

    QTemporaryDir demoDir_;
    // Full path of the demo database, for opening it from the test process; the tool itself was
    // given the bare name and found it through its working directory.
    QString demoFile_;
    // Kept for its output: the passwords are printed there, while the database stores only hashes,
    // so they cannot be read back from the file.
    Run demoRun_;

private slots:
    // Qt Test runs this before the other slots. If a check fails here, none of the test functions
    // run, so they may rely on the demo file being there.
    void initTestCase() {
        passwords::useFastHashingForTests();
        QVERIFY(demoDir_.isValid());
        demoFile_ = demoDir_.filePath("Демо.mdb");
        demoRun_ = runTool(demoDir_.path(), {"create", "--demo", "Демо.mdb"});
        QVERIFY2(demoRun_.status == 0, qPrintable(demoRun_.err));
    }

    // Every table and view of the schema, with its columns in order, and nothing else.
    void createMakesTheWholeEmptySchema() {
        QTemporaryDir dir;
        const Run r = runTool(dir.path(), {"create"});
        QVERIFY2(r.status == 0, qPrintable(r.err));
        QCOMPARE(filesIn(dir.path()), QStringList{"Библиотека.mdb"});
        Db db(dir.filePath("Библиотека.mdb"));
        // The loop finds each expected relation by name, and these totals then rule out extra
        // ones. SQLite's own sqlite_sequence, which it makes for AUTOINCREMENT columns, is left
        // out of the count.
        int tables = 0, views = 0;
        for (const schema::Relation &rel : schema::relations()) {
            const QString type = db.scalar("SELECT type FROM sqlite_master WHERE name = '" + rel.name + "'").toString();
            QCOMPARE(type, rel.isView ? QString("view") : QString("table"));
            QStringList expected, actual;
            for (const schema::Column &c : rel.columns)
                expected << c.name;
            for (const QVariantList &row : db.rows("SELECT name FROM pragma_table_info('" + rel.name + "')"))
                actual << row.value(0).toString();
            QCOMPARE(actual, expected);
            if (!rel.isView)
                QCOMPARE(db.count("SELECT count(*) FROM " + schema::quoted(rel.name)), 0);
            (rel.isView ? views : tables)++;
        }
        // Beside the schema's tables, the change counters: one row per table, none changed yet.
        QCOMPARE(db.count("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name NOT IN ('sqlite_sequence', "
                          "'library_changes')"),
                 tables);
        QCOMPARE(db.count("SELECT count(*) FROM library_changes WHERE changes = 0"), tables);
        QCOMPARE(db.count("SELECT count(*) FROM sqlite_master WHERE type = 'view'"), views);
        QCOMPARE(db.scalar("PRAGMA user_version").toInt(), schema::kVersion);
    }

    // Status 2 stands for a command line that makes no sense, status 1 for a sensible command that
    // fails on its file or its input. Add a case by adding a row; errorsGetMessageAndStatus runs
    // once for each.
    void errorsGetMessageAndStatus_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("existing"); // a file put in the folder first: name=content
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        // Even rows that fail before any password is needed get one, so their error cannot be put
        // down to missing input.
        const QByteArray pw = "пароль\n";
        QTest::newRow("create over a file")
            << QStringList{"create", "x.mdb"} << "x.mdb=keep me" << pw << 1 << "«x.mdb» уже существует";
        QTest::newRow("demo over a file") << QStringList{"create", "--demo"} << "Библиотека.mdb=keep me" << pw << 1
                                          << "«Библиотека.mdb» уже существует";
        QTest::newRow("create with an empty name") << QStringList{"create", ""} << "" << pw << 2 << "пустое имя файла";
        QTest::newRow("create in a missing folder")
            << QStringList{"create", "нет/x.mdb"} << "" << pw << 1 << "не существует";
        QTest::newRow("password: missing file")
            << QStringList{"set-admin-password", "x.mdb"} << "" << pw << 1 << "«x.mdb» не найден";
        QTest::newRow("password: not a database")
            << QStringList{"set-admin-password", "x.mdb"} << "x.mdb=Standard text, no database at all" << pw << 1
            << "не является базой данных программы";
        QTest::newRow("password: another schema") << QStringList{"set-admin-password", "x.mdb"} << "x.mdb=sqlite" << pw
                                                  << 1 << "другой программы, а не библиотеки";
        QTest::newRow("password: empty input")
            << QStringList{"set-admin-password", "x.mdb"} << "x.mdb=ours" << QByteArray() << 1 << "нет пароля";
        QTest::newRow("password: empty line")
            << QStringList{"set-admin-password", "x.mdb"} << "x.mdb=ours" << QByteArray("\n") << 1 << "пустой пароль";
        QTest::newRow("unknown command") << QStringList{"drop"} << "" << pw << 2 << "неизвестная команда «drop»";
        QTest::newRow("no command") << QStringList{} << "" << pw << 2 << "не указана команда";
        QTest::newRow("unknown option") << QStringList{"create", "--force", "x.mdb"} << "" << pw << 2
                                        << "неизвестный параметр «--force»";
        QTest::newRow("two files") << QStringList{"create", "a.mdb", "b.mdb"} << "" << pw << 2 << "один файл";
    }
    // The content part of `existing` has two special words: "ours" creates a real library with the
    // tool, "sqlite" a valid SQLite file with a foreign schema. Other content is written as it
    // stands. After the failing run, the folder listing and the file are compared with what was
    // there before.
    void errorsGetMessageAndStatus() {
        QFETCH(QStringList, args);
        QFETCH(QString, existing);
        QFETCH(QByteArray, input);
        QFETCH(int, status);
        QFETCH(QString, message);
        QTemporaryDir dir;
        QByteArray before;
        QString name;
        if (!existing.isEmpty()) {
            // Only the first "=" separates: "x.mdb=keep me" gives the name "x.mdb" and the content
            // "keep me". With an empty `existing`, `name` stays empty and the file checks at the
            // end are skipped.
            name = existing.section('=', 0, 0);
            const QString content = existing.section('=', 1);
            if (content == "ours") {
                QVERIFY(runTool(dir.path(), {"create", name}).status == 0);
            } else if (content == "sqlite") {
                // The table has a name from a library, so the tool must look further than one
                // familiar table to refuse the file.
                QSqlDatabase other = QSqlDatabase::addDatabase("QSQLITE", "other");
                other.setDatabaseName(dir.filePath(name));
                QVERIFY(other.open());
                QSqlQuery(other).exec("CREATE TABLE Читатели (Код INTEGER)");
                other.close();
                // The handle has to be let go before removeDatabase, or Qt warns that the
                // connection is still in use. The name is then free again.
                other = QSqlDatabase();
                QSqlDatabase::removeDatabase("other");
            } else {
                QFile f(dir.filePath(name));
                QVERIFY(f.open(QIODevice::WriteOnly));
                f.write(content.toUtf8());
            }
            QFile f(dir.filePath(name));
            QVERIFY(f.open(QIODevice::ReadOnly));
            before = f.readAll();
        }
        // Taken after the file has been put in place and before the tool runs, so a difference
        // later can only come from the tool.
        const QStringList filesBefore = filesIn(dir.path());
        const Run r = runTool(dir.path(), args, input);
        QCOMPARE(r.status, status);
        QVERIFY2(r.err.startsWith("library-db: "), qPrintable(r.err));
        QVERIFY2(r.err.contains(message), qPrintable(r.err));
        QVERIFY(r.out.isEmpty());
        // Nothing created, nothing changed.
        QCOMPARE(filesIn(dir.path()), filesBefore);
        if (existing.endsWith("=ours")) {
            // Opening our database may switch its journal mode; its rows stay as they were.
            Db db(dir.filePath(name));
            // A newly created library has no administrator row, so 0 shows that the failed command
            // stored no password.
            QCOMPARE(db.count("SELECT count(*) FROM Администратор"), 0);
        } else if (!name.isEmpty()) {
            QFile f(dir.filePath(name));
            QVERIFY(f.open(QIODevice::ReadOnly));
            QCOMPARE(f.readAll(), before);
        }
    }

    // A full disk is told in Russian, and the half-written file is gone.
    void fullDisk() {
        QTemporaryDir dir;
        // The cap is 262144 bytes. It has to stay below the size of a finished demo library, or
        // the command would succeed and the test would check nothing.
        const Run r = runTool(dir.path(), {"create", "--demo"}, {}, 256 * 1024);
        QCOMPARE(r.status, 1);
        QVERIFY2(r.err.startsWith("library-db: ") && r.err.contains("нет места"), qPrintable(r.err));
        // With the program's own name removed, four Latin letters in a row point to an
        // untranslated message from SQLite or the system. The extension "mdb" has three and
        // passes. The text is copied first because remove() changes the string in place.
        QVERIFY2(!QString(r.err).remove("library-db").contains(QRegularExpression("[A-Za-z]{4}")), qPrintable(r.err));
        QCOMPARE(filesIn(dir.path()), QStringList{});
    }

    void helpIsShown() {
        const Run r = runTool(QDir::tempPath(), {"--help"});
        QCOMPARE(r.status, 0);
        for (const char *command : {"create [ФАЙЛ]", "create --demo", "set-admin-password", "import-mdb"})
            QVERIFY2(r.out.contains(QString::fromUtf8(command)), command);
        // --help wins over the command before it: the run succeeds and, as the empty folder below
        // shows, creates no library.
        QCOMPARE(runTool(QDir::tempPath(), {"create", "--help"}).status, 0);
        QTemporaryDir dir;
        QCOMPARE(runTool(dir.path(), {"create", "--help"}).out.contains("--demo"), true);
        QCOMPARE(filesIn(dir.path()), QStringList{});
    }

    // The catalogue views hold every publication exactly once, whatever is left unset.
    void demoPublicationsShowOnceInBothCatalogueViews() {
        QCOMPARE(filesIn(demoDir_.path()), QStringList{"Демо.mdb"});
        Db db(demoFile_);
        const qint64 publications = db.count("SELECT count(*) FROM Издание");
        // A range rather than a fixed number, so the demo data can grow or shrink a little without
        // a change here.
        QVERIFY(publications >= 25 && publications <= 40);
        for (const QString view : {"Запрос4_Издания", "Запрос5_Создатели"}) {
            // It takes all three checks to show one row per publication. With 30 publications, a
            // view that doubled one and dropped another would still have 30 rows, but only 29
            // distinct codes.
            QCOMPARE(db.count("SELECT count(*) FROM " + view), publications);
            QCOMPARE(db.count("SELECT count(DISTINCT Код_издания) FROM " + view), publications);
            QCOMPARE(db.count("SELECT count(*) FROM Издание WHERE Код_издания NOT IN (SELECT Код_издания FROM " + view +
                              ")"),
                     0);
        }
        // One publication has no reference at all, and shows empty texts in both views.
        const QString none = "Код_заглавия IS NULL AND Код_вида_издания IS NULL AND Код_издательства IS NULL AND "
                             "Код_автора IS NULL AND Код_аннотации IS NULL AND Код_переводчика IS NULL AND "
                             "Код_редактора IS NULL AND Код_составителя IS NULL AND Код_художника IS NULL AND "
                             "Код_языка IS NULL AND Код_характера_переиздания IS NULL AND "
                             "Код_предметной_рубрики IS NULL";
        QCOMPARE(db.count("SELECT count(*) FROM Издание WHERE " + none), 1);
        const QVariantList row4 = db.rows("SELECT Название_вида, Характер_переиздания, Предметная_рубрика, Автор_ФИО,"
                                          " Заглавие, Название, Город, Язык, Аннотация FROM Запрос4_Издания WHERE"
                                          " Код_издания = (SELECT Код_издания FROM Издание WHERE " +
                                          none + ")")
                                      .value(0);
        const QVariantList row5 = db.rows("SELECT Редактор_ФИО, Переводчик_ФИО, Художник_ФИО, Составитель_ФИО FROM"
                                          " Запрос5_Создатели WHERE Код_издания = (SELECT Код_издания FROM Издание"
                                          " WHERE " +
                                          none + ")")
                                      .value(0);
        // If the query found no row, value(0) would give an empty list and the loop below would
        // pass without checking a thing, so the sizes are compared first.
        QCOMPARE(row4.size(), 9);
        QCOMPARE(row5.size(), 4);
        for (const QVariant &v : row4 + row5)
            QVERIFY(v.isNull());
        // Every reference list is filled and used, and some references are left unset elsewhere.
        const QStringList refs = {"Код_заглавия",
                                  "Код_вида_издания",
                                  "Код_издательства",
                                  "Код_автора",
                                  "Код_аннотации",
                                  "Код_переводчика",
                                  "Код_редактора",
                                  "Код_составителя",
                                  "Код_художника",
                                  "Код_языка",
                                  "Код_характера_переиздания",
                                  "Код_предметной_рубрики"};
        int someUnset = 0;
        for (const QString &ref : refs) {
            QVERIFY2(db.count("SELECT count(*) FROM Издание WHERE " + ref + " IS NOT NULL") > 0, qPrintable(ref));
            // The publication without any reference already adds one NULL to each column, so only
            // a second one shows that the reference is left unset elsewhere too.
            if (db.count("SELECT count(*) FROM Издание WHERE " + ref + " IS NULL") > 1)
                ++someUnset;
        }
        QVERIFY(someUnset >= 5);
        for (const QString table :
             {"Города", "Вид_издания", "Предметная_рубрика", "Издательства", "Редакторы", "Составители", "Характеры",
              "Языки", "Переводчики", "Художники", "Авторы", "Заглавия", "Аннотации", "Места"})
            QVERIFY2(db.count("SELECT count(*) FROM " + table) >= 3, qPrintable(table));
    }

    void demoHoldingsAndCirculationAreConsistent() {
        Db db(demoFile_);
        // The totals kept in Издание are compared with the bindings actually present: the first
        // counts all bindings of a publication, the second those with Наличие = 1. The query
        // counts mismatches, so 0 is the good result.
        QCOMPARE(db.count("SELECT count(*) FROM Издание И WHERE Количество_общее <>"
                          " (SELECT count(*) FROM Переплеты П WHERE П.Код_издания = И.Код_издания)"),
                 0);
        QCOMPARE(db.count("SELECT count(*) FROM Издание И WHERE Количество_наличия <>"
                          " (SELECT count(*) FROM Переплеты П WHERE П.Код_издания = И.Код_издания AND П.Наличие = 1)"),
                 0);
        // Demands a publication that has copies, all of them lent out, so the demo shows that
        // state as well.
        QVERIFY(db.count("SELECT count(*) FROM Издание WHERE Количество_общее > 0 AND Количество_наличия = 0") > 0);
        // Loans out: their bindings are away; every binding away is out on exactly one loan.
        const QString out = "SELECT * FROM Выдача WHERE Возврат_обработан = 0";
        QVERIFY(db.count("SELECT count(*) FROM (" + out + ")") >= 2);
        QCOMPARE(db.count("SELECT count(*) FROM (" + out +
                          ") В JOIN Переплеты П USING (Код_номера_переплета)"
                          " WHERE П.Наличие <> 0"),
                 0);
        // The check above shows that every lent binding is away. Equal numbers then make the two
        // sets the same: if loans cover 3 bindings and 3 are away, no binding is missing without a
        // loan.
        QCOMPARE(db.count("SELECT count(*) FROM Переплеты WHERE Наличие = 0"),
                 db.count("SELECT count(DISTINCT Код_номера_переплета) FROM (" + out + ")"));
        // A loan out is due on its issue day plus its term.
        QCOMPARE(db.count("SELECT count(*) FROM (" + out +
                          ") WHERE Дата_возврата <> date(Дата_выдачи, '+' || Срок"
                          " || ' days')"),
                 0);
        // Returns processed in time and late; processed returns are marked returned.
        const QString processed = "SELECT * FROM Выдача WHERE Возврат_обработан = 1";
        QCOMPARE(db.count("SELECT count(*) FROM (" + processed + ") WHERE Вернули = 0"), 0);
        // With a term of 14 the modifier becomes '+14 days'. date() returns year-month-day text,
        // which sorts in date order, so a plain comparison works. A return on the due day itself
        // counts as in time.
        QVERIFY(db.count("SELECT count(*) FROM (" + processed +
                         ") WHERE Дата_возврата <= date(Дата_выдачи, '+' || Срок || ' days')") >= 2);
        QVERIFY(db.count("SELECT count(*) FROM (" + processed +
                         ") WHERE Дата_возврата > date(Дата_выдачи, '+' || Срок || ' days')") >= 1);
        // New orders wait on bindings in stock, stored as a reader's order is stored.
        QVERIFY(db.count("SELECT count(*) FROM Заказы_книг WHERE Новый_заказ = 1") >= 2);
        QCOMPARE(db.count("SELECT count(*) FROM Заказы_книг З JOIN Переплеты П USING (Код_номера_переплета)"
                          " WHERE З.Новый_заказ = 1 AND (П.Наличие = 0 OR З.Выдать_ли <> 0 OR"
                          " З.На_количество_дней <> 0)"),
                 0);
        // Places: one binding placed twice, one never placed.
        QVERIFY(db.count("SELECT count(*) FROM (SELECT Код_номера_переплета FROM Размещение GROUP BY"
                         " Код_номера_переплета HAVING count(*) = 2)") >= 1);
        QVERIFY(db.count("SELECT count(*) FROM Переплеты WHERE Код_номера_переплета NOT IN"
                         " (SELECT Код_номера_переплета FROM Размещение)") >= 1);
        // Equal counts show that the view neither drops a placement nor repeats one in its joins.
        QCOMPARE(db.count("SELECT count(*) FROM Запрос9_Размещения_переплетов"),
                 db.count("SELECT count(*) FROM Размещение"));
        QCOMPARE(db.count("SELECT count(*) FROM pragma_foreign_key_check"), 0);
        QCOMPARE(db.count("SELECT count(*) FROM (SELECT Номер_переплета FROM Переплеты GROUP BY Номер_переплета"
                          " HAVING count(*) > 1)"),
                 0);
    }

    void demoPeople() {
        Db db(demoFile_);
        // Card numbers in text order differ from their numeric order.
        QStringList byText, byNumber;
        for (const auto &r : db.rows("SELECT Номер_билета FROM Читатели ORDER BY Номер_билета"))
            byText << r.value(0).toString();
        for (const auto &r : db.rows("SELECT Номер_билета FROM Читатели ORDER BY CAST(Номер_билета AS INTEGER)"))
            byNumber << r.value(0).toString();
        QVERIFY(byText.size() >= 4);
        // Without this difference the demo could not show whether a list sorts card numbers as
        // text or as numbers. As text "12" comes before "9", because "1" sorts before "9"; as
        // numbers it comes after.
        QVERIFY(byText != byNumber);
        QVERIFY(byText.indexOf("12") >= 0 && byText.indexOf("9") >= 0);
        QVERIFY(byText.indexOf("12") < byText.indexOf("9"));
        // Two librarians, one without a patronymic.
        QCOMPARE(db.count("SELECT count(*) FROM Библиотекари"), 2);
        // coalesce makes a NULL patronymic and an empty one count alike.
        QCOMPARE(db.count("SELECT count(*) FROM Библиотекари WHERE coalesce(Отчество, '') = ''"), 1);
        // Every person has exactly one password row of the matching type.
        QCOMPARE(db.count("SELECT count(*) FROM Запрос8_Пароли_Читателей WHERE Тип_пользователя = 1"),
                 db.count("SELECT count(*) FROM Читатели"));
        QCOMPARE(db.count("SELECT count(*) FROM Запрос7_Пароли_Библиотекарей WHERE Тип_пользователя = 0"), 2);
        // The grand total rules out rows that belong to nobody. The administrator is not in it, as
        // that password is kept in the table Администратор.
        QCOMPARE(db.count("SELECT count(*) FROM Пароли"), db.count("SELECT count(*) FROM Читатели") + 2);
    }

    void demoPicturesAreBitmaps() {
        Db db(demoFile_);
        // UNION ALL keeps repeated pictures. A plain UNION would merge them and make the
        // comparison at the end pass for any data.
        const auto pictures = db.rows("SELECT Фото_обложки FROM Издание WHERE Фото_обложки IS NOT NULL UNION ALL"
                                      " SELECT Фотография FROM Читатели WHERE Фотография IS NOT NULL UNION ALL"
                                      " SELECT Фотография FROM Библиотекари WHERE Фотография IS NOT NULL");
        QVERIFY(pictures.size() >= 15);
        QVERIFY(db.count("SELECT count(*) FROM Издание WHERE Фото_обложки IS NULL") > 0);
        QSet<QByteArray> distinct;
        for (const auto &row : pictures) {
            const QByteArray bytes = row.value(0).toByteArray();
            // "BM" is the signature that opens a BMP file. Decoding with the format named then
            // shows that the rest is a readable bitmap too.
            QVERIFY(bytes.startsWith("BM"));
            const QImage image = QImage::fromData(bytes, "BMP");
            QVERIFY(!image.isNull());
            QVERIFY(image.width() >= 64 && image.height() >= 64);
            distinct.insert(bytes);
        }
        // The set drops duplicates, so equal sizes mean that no two pictures are the same.
        QCOMPARE(distinct.size(), pictures.size());
    }

    // Every printed account logs in with its password against the stored hash.
    void demoAccountsLogIn() {
        const QList<Account> accounts = parseAccounts(demoRun_.out);
        Db db(demoFile_);
        int admins = 0, librarians = 0, readers = 0;
        QSet<QString> seen;
        QFile file(demoFile_);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The raw file is searched for each password, which also covers places no query reaches,
        // such as pages SQLite has freed but not overwritten.
        const QByteArray bytes = file.readAll();
        for (const Account &a : accounts) {
            QString stored;
            if (a.role == "Администратор") {
                ++admins;
                QVERIFY(a.login.isEmpty());
                stored =
                    db.scalar("SELECT Пароль_Администратора FROM Администратор WHERE Администратор = 1").toString();
            } else if (a.role == "Библиотекарь") {
                ++librarians;
                // Rebuilds the login from the name parts. Joining NULL with || gives NULL, hence
                // the coalesce, and trim removes the blank left at the end when there is no
                // patronymic.
                const auto rows = db.rows("SELECT Пароль FROM Запрос7_Пароли_Библиотекарей WHERE Тип_пользователя = 0"
                                          " AND trim(Фамилия || ' ' || Имя || ' ' || coalesce(Отчество, '')) = '" +
                                          a.login + "'");
                QCOMPARE(rows.size(), 1);
                stored = rows.first().value(0).toString();
            } else {
                // Only readers are left here, since parseAccounts lets through no role but the
                // three.
                ++readers;
                const auto rows = db.rows("SELECT Пароль FROM Запрос8_Пароли_Читателей WHERE Тип_пользователя = 1"
                                          " AND Номер_билета = '" +
                                          a.login + "'");
                QCOMPARE(rows.size(), 1);
                stored = rows.first().value(0).toString();
            }
            QVERIFY2(passwords::isHashed(stored), qPrintable(a.role + " " + a.login));
            QVERIFY2(passwords::verify(a.password, stored), qPrintable(a.role + " " + a.login));
            // A wrong password has to fail as well, otherwise a verify that accepts everything
            // would pass this test.
            QVERIFY(!passwords::verify(a.password + "x", stored));
            QVERIFY(a.password.size() >= 8);
            QVERIFY(!bytes.contains(a.password.toUtf8()));
            QVERIFY(!seen.contains(a.password));
            seen.insert(a.password);
        }
        // These counts also cover the case of no account line being recognised, when the loop
        // above would have checked nothing.
        QCOMPARE(admins, 1);
        QCOMPARE(librarians, 2);
        QCOMPARE(qint64(readers), db.count("SELECT count(*) FROM Читатели"));
    }

    // No password is built in: a second demo gets other passwords.
    void demoPasswordsAreFresh() {
        QTemporaryDir dir;
        const Run second = runTool(dir.path(), {"create", "--demo"});
        QCOMPARE(second.status, 0);
        QCOMPARE(filesIn(dir.path()), QStringList{"Библиотека.mdb"});
        const QList<Account> a = parseAccounts(demoRun_.out), b = parseAccounts(second.out);
        // Compared first, because the loop indexes both lists by the same number.
        QCOMPARE(a.size(), b.size());
        for (int i = 0; i < a.size(); ++i) {
            // Roles and logins must match position by position, so that the passwords compared
            // next belong to the same account.
            QCOMPARE(b[i].role, a[i].role);
            QCOMPARE(b[i].login, a[i].login);
            QVERIFY(b[i].password != a[i].password);
        }
    }

    void setAdminPasswordFromStandardInput() {
        QTemporaryDir dir;
        QCOMPARE(runTool(dir.path(), {"create"}).status, 0);
        const QString file = dir.filePath("Библиотека.mdb");
        {
            // The block closes the database before the tool opens the same file.
            Db db(file);
            QCOMPARE(db.count("SELECT count(*) FROM Администратор"), 0);
        }
        // Blanks and letter case are part of the password; the line end is not.
        Run r = runTool(dir.path(), {"set-admin-password"}, QByteArray(" Пароль Админа 1 \n"));
        QVERIFY2(r.status == 0, qPrintable(r.err));
        {
            Db db(file);
            const auto rows = db.rows("SELECT Администратор, Пароль_Администратора FROM Администратор");
            QCOMPARE(rows.size(), 1);
            // The password sits in the row with key 1, which is the row that the login check and
            // the second run below look up.
            QCOMPARE(rows[0].value(0).toInt(), 1);
            const QString stored = rows[0].value(1).toString();
            QVERIFY(passwords::isHashed(stored));
            QVERIFY(passwords::verify(" Пароль Админа 1 ", stored));
            QVERIFY(!passwords::verify("Пароль Админа 1", stored));
            QVERIFY(!passwords::verify(" пароль админа 1 ", stored));
        }
        // A second run replaces the password in the same row; a CRLF line end is dropped too.
        r = runTool(dir.path(), {"set-admin-password", file}, QByteArray("другой\r\nлишняя строка\n"));
        QVERIFY2(r.status == 0, qPrintable(r.err));
        // The second run named the file by its full path, the first relied on the default name in
        // the working directory; both must reach the same database.
        Db db(file);
        const auto rows = db.rows("SELECT Пароль_Администратора FROM Администратор WHERE Администратор = 1");
        // One row after two runs shows that the password was replaced and not added beside the old
        // one.
        QCOMPARE(db.count("SELECT count(*) FROM Администратор"), 1);
        QVERIFY(passwords::verify("другой", rows.value(0).value(0).toString()));
        QVERIFY(!passwords::verify(" Пароль Админа 1 ", rows.value(0).value(0).toString()));
        // Matches ".tmp" anywhere in a name, or "-journal" at its end, so neither a temporary file
        // nor a rollback journal may remain after the two runs.
        QCOMPARE(filesIn(dir.path()).filter(QRegularExpression("\\.tmp|-journal$")), QStringList{});
    }

    // On a terminal the password is asked twice and never shown.
    void setAdminPasswordOnTerminal() {
        QTemporaryDir dir;
        QCOMPARE(runTool(dir.path(), {"create"}).status, 0);
        const QStringList prompts = {"Новый пароль администратора", "Повторите пароль"};
        // The two answers differ only in the last digit, so the tool must compare them in full and
        // store nothing.
        Run r = runOnTerminal(dir.path(), {"set-admin-password"}, {"Тайна 7", "Тайна 8"}, prompts);
        // Tested before the expected status, so a machine without pseudo-terminals skips the test
        // instead of failing it.
        if (r.status == -2)
            QSKIP("no pseudo-terminal available");
        QCOMPARE(r.status, 1);
        QVERIFY2(r.out.contains("пароли не совпадают"), qPrintable(r.out));
        {
            Db db(dir.filePath("Библиотека.mdb"));
            QCOMPARE(db.count("SELECT count(*) FROM Администратор"), 0);
        }
        r = runOnTerminal(dir.path(), {"set-admin-password"}, {"Тайна 7", "Тайна 7"}, prompts);
        QVERIFY2(r.status == 0, qPrintable(r.out));
        // Covers everything the terminal showed, echo included. The word is part of both answers,
        // so a single echoed entry is enough to fail.
        QVERIFY2(!r.out.contains("Тайна"), qPrintable(r.out));
        Db db(dir.filePath("Библиотека.mdb"));
        QVERIFY(passwords::verify(
            "Тайна 7",
            db.scalar("SELECT Пароль_Администратора FROM Администратор WHERE Администратор = 1").toString()));
    }
};

// A Q_OBJECT class declared in a .cpp file needs its moc output included in that same file, after
// the class, or the program will not link.
LIBRARY_TEST(TestLibraryDb)
#include "test_library_db.moc"
