// library-db on a server target, run as the user runs it (a child process) against the
// tests' own cluster: create, the demo, the administrator's password, import-mdb, copy
// between a file and a server database both ways, and check and backup of a server.

#include "server/backends.h"
#include "support/registry.h"
#include "support/tool_run.h"

#include "app/passwords.h"
#include "data/pg_database.h"
#include "data/schema.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace testing_support;

namespace {

using Run = testing_support::ToolRun;
using testing_support::runTool;

// Every table of a file or server database in the comparable form, rows in key order,
// and each table's counter.
QMap<QString, QList<QStringList>> everything(Backend &b) {
    // Relations are stored under their schema names, so QCOMPARE of two results lines up a file
    // and a server table by table. A difference in a single value of a single row is enough to
    // make the maps unequal.
    QMap<QString, QList<QStringList>> all;
    for (const schema::Relation &r : schema::relations()) {
        // A view has no rows of its own to copy, since its content follows from the tables, so
        // only tables are collected.
        if (r.isView)
            continue;
        // Naming the columns from the schema instead of using "select *" gives both databases the
        // same column order, even where a table was put together differently. Ordering by the key
        // does the same for rows, which SQL otherwise returns in no promised order.
        QStringList columns;
        for (const schema::Column &c : r.columns)
            columns << schema::quoted(c.name);
        all[r.name] = b.values("select " + columns.join(", ") + " from " + schema::quoted(r.name) + " order by " +
                               schema::quoted(r.key));
    }
    return all;
}

// A file opened with plain SQL, without the fixture's change of folder.
class File : public Backend {
public:
    // The running number gives each File a connection name of its own. Cases keep two files open
    // at once, such as direct and copied in importCopyBack, and their connections must not share a
    // name.
    explicit File(const QString &path) : c_("server-tools-" + QString::number(++count_)) { c_.open(path); }
    QString name() const override { return "file"; }
    void exec(const QString &sql) override { c_.exec(sql); }
    Rows rows(const QString &sql) override { return plainRows(c_, sql); }
    // SQLite writes a table's line in sqlite_sequence when the first autoincrement row goes in, so
    // a table never filled may have no line and reads as 0. Server::counter reports 0 for the same
    // state, which lets the two be compared directly.
    qint64 counter(const QString &table) {
        const auto r = values("select seq from sqlite_sequence where name = '" + table + "'");
        return r.isEmpty() ? 0 : r[0][0].toLongLong();
    }

private:
    static inline int count_ = 0;
    data::Connection c_;
};

// Gives a server database the same Backend interface as File, so that everything() and values()
// work on either side. The connection is left public because cases also hand it to
// pg::isEmptyDatabase and pg::requireOurs, and importCopyBack reads raw values through it.
class Server : public Backend {
public:
    explicit Server(const QString &conninfo) : c(conninfo) {}
    QString name() const override { return "server"; }
    void exec(const QString &sql) override { c.exec(sql); }
    // Each value goes through comparable() before it is stored, so that rows read here can be set
    // against rows of a file as plain strings.
    Rows rows(const QString &sql) override {
        const pg::Result r = c.query(sql);
        Rows out;
        for (int i = 0; i < r.rows(); ++i) {
            QStringList row;
            for (int k = 0; k < r.columns(); ++k)
                row << comparable(r.value(i, k));
            out.values << row;
        }
        return out;
    }
    // A PostgreSQL sequence shows its start value in last_value before anything is drawn, with
    // is_called false. A fresh sequence at 1 therefore counts as 0, and after three rows it stands
    // at 3 with is_called true and counts as 3. pg_get_serial_sequence parses its first argument
    // as an identifier but takes the second literally, which is why the table is quoted and the
    // key is not.
    qint64 counter(const QString &table) {
        const auto r =
            values("select case when is_called then last_value else 0 end from " +
                   c.scalar("select pg_get_serial_sequence($1, $2)", {schema::quoted(table), schema::find(table)->key})
                       .toString());
        return r[0][0].toLongLong();
    }
    pg::Connection c;
};

const QString kLibrary = QStringLiteral(LIBRARY_FIXTURES_DIR "/jet4-library/Библиотека-small.mdb");
const QString kExpected = QStringLiteral(LIBRARY_FIXTURES_DIR "/jet4-library/expected-small.json");

// A value of expected-small.json in the comparable form (pictures and long texts compared
// by their SHA-256 instead).
QString expectedValue(const QString &type, const QJsonValue &v) {
    // Null is settled before the type is looked at, because the conversions below would turn it
    // into a 0 or an empty string and hide a lost null.
    if (v.isNull())
        return "<null>";
    if (type == "counter" || type == "integer")
        return QString::number(v.toInteger());
    if (type == "yesno")
        return v.toBool() ? "1" : "0";
    // Amounts become a whole number of ten-thousandths. "12.5" splits into 12 and "5", the
    // fraction is padded to "5000", and the result is 120000 + 5000 = 125000. Without a fraction
    // parts.value(1) is empty and pads to "0000", so "12" gives 120000.
    if (type == "currency") {
        const QStringList parts = v.toString().split('.');
        return QString::number(parts[0].toLongLong() * 10000 + parts.value(1).leftJustified(4, '0').toLongLong());
    }
    // A time of midnight is dropped and any other is kept: "2005-03-01T00:00:00" becomes
    // "2005-03-01", while "2005-03-01T10:20:00" becomes "2005-03-01 10:20:00".
    if (type == "datetime") {
        const QString s = v.toString().replace('T', ' ');
        return s.endsWith(" 00:00:00") ? s.left(10) : s;
    }
    if (type == "picture")
        return v.toObject()["sha256"].toString();
    // An object in place of a text carries the hash of a long text instead of the text itself. It
    // has to meet the branch in importCopyBack that hashes memos of more than 1000 characters.
    if (v.isObject())
        return v.toObject()["sha256_utf8"].toString();
    return v.toString();
}
QString sha(const QByteArray &b) {
    return QString::fromLatin1(QCryptographicHash::hash(b, QCryptographicHash::Sha256).toHex());
}

} // namespace

// Runs the tool as a child process and then looks at the databases through connections of its own.
// One cluster serves all cases: initTestCase starts it before the first and cleanupTestCase drops
// it after the last. Cases stay apart by working in databases with fresh names and in temporary
// folders.
class TestServerTools : public QObject {
    Q_OBJECT
    std::unique_ptr<PgCluster> cluster_;
    // Shared by newDatabase, copyOfDemo and importCopyBack, so the names tools1, tools2 and so on
    // do not repeat within a run. The template is called tools_demo and cannot collide with a
    // number.
    int databases_ = 0;
    QString newDatabase() { return cluster_->createDatabase("tools" + QString::number(++databases_)); }
    QString demo_; // a demonstration library, made once; cases take copies of it
    // Builds the demonstration library on first use and clones it afterwards, which spares each
    // data row of checkOnServer a full "create --demo". PostgreSQL refuses to clone a template
    // that has other sessions, so nothing should keep a connection to tools_demo open; the tool
    // that filled it has ended by then.
    QString copyOfDemo() {
        if (demo_.isEmpty()) {
            QTemporaryDir dir;
            demo_ = "tools_demo";
            cluster_->createDatabase(demo_);
            const Run r = runTool(dir.path(), {"create", "--demo", cluster_->conninfo(demo_)});
            // The QVERIFY macros leave the function with a bare return, which does not fit one
            // that returns a QString, so a failure here ends the whole run instead.
            if (r.status != 0)
                qFatal("no demonstration library: %s", qPrintable(r.err));
        }
        const QString name = "tools" + QString::number(++databases_);
        // CREATE DATABASE is issued from the postgres database, because a session inside
        // tools_demo would itself be using the template. The connection is a temporary and closes
        // at the end of the statement.
        pg::Connection(cluster_->conninfo("postgres"))
            .exec("CREATE DATABASE " + name + " OWNER " + PgCluster::kOwner + " TEMPLATE " + demo_);
        return cluster_->conninfo(name);
    }

private slots:
    void initTestCase() { cluster_ = std::make_unique<PgCluster>(); }
    void cleanupTestCase() { cluster_.reset(); }

    // The old library imported into a server holds every value of the fixture; copied
    // back into a file it holds every value of the server, and the counters of both are
    // those of the file the import writes directly.
    void importCopyBack() {
        QTemporaryDir dir;
        QVERIFY(QFile::copy(kLibrary, dir.filePath("old.mdb")));
        // The server named by a URI here, by conninfo elsewhere.
        const QString name = "tools" + QString::number(++databases_);
        cluster_->createDatabase(name);
        const QString target = cluster_->uri(name);
        const Run imported = runTool(dir.path(), {"import-mdb", "old.mdb", target});
        QVERIFY2(imported.status == 0, qPrintable(imported.err));
        QVERIFY2(imported.out.contains("Библиотека скопирована"), qPrintable(imported.out));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"old.mdb"}); // no file left behind

        QFile f(kExpected);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QJsonObject tables = QJsonDocument::fromJson(f.readAll())
                                       .object()["files"]
                                       .toObject()["Библиотека-small.mdb"]
                                       .toObject()["tables"]
                                       .toObject();
        // Guards the loop below: a wrong key on the path through the JSON yields an empty object,
        // and the loop would then pass without comparing anything.
        QCOMPARE(tables.size(), 23);
        Server server(target);
        for (auto it = tables.begin(); it != tables.end(); ++it) {
            const QJsonArray columns = it.value().toObject()["columns"].toArray();
            const QJsonArray rows = it.value().toObject()["rows"].toArray();
            QStringList names;
            for (const QJsonValue &c : columns)
                names << schema::quoted(c.toObject()["name"].toString());
            // Rows are matched by position, so the fixture has to list them in ascending order of
            // the first column, as "order by 1" returns them.
            const pg::Result got =
                server.c.query("select " + names.join(", ") + " from " + schema::quoted(it.key()) + " order by 1");
            QCOMPARE(got.rows(), rows.size());
            for (int i = 0; i < got.rows(); ++i)
                for (int c = 0; c < columns.size(); ++c) {
                    const QString type = columns[c].toObject()["type"].toString();
                    const QString column = columns[c].toObject()["name"].toString();
                    const QVariant value = got.value(i, c);
                    // Brings the server's value to the form expectedValue gives the fixture's:
                    // pictures and memos above 1000 characters as SHA-256, the rest through
                    // comparable(). The two functions must choose the same form for a value, or
                    // equal data would compare as different.
                    const QString have = value.isNull()      ? QString("<null>")
                                         : type == "picture" ? sha(value.toByteArray())
                                         : type == "memo" && value.toString().size() > 1000
                                             ? sha(value.toString().toUtf8())
                                             : comparable(value);
                    const QJsonValue want = rows[i].toObject()[column];
                    const QString where = it.key() + "." + column + " row " + QString::number(i + 1) + ": " + have;
                    // A hash cannot be compared with the old text, so verify() checks the one
                    // against the other. A null password skips this branch and must come out as
                    // "<null>" like any other value.
                    if ((column == "Пароль" || column == "Пароль_Администратора") && !want.isNull()) {
                        // The import stores passwords as their hashes.
                        QVERIFY2(passwords::isHashed(have) && passwords::verify(want.toString(), have),
                                 qPrintable(where));
                        continue;
                    }
                    QVERIFY2(have == expectedValue(type, want), qPrintable(where));
                }
        }

        // Importing the same old library straight into a file gives the reference for the counters
        // below, independent of the way through the server.
        QVERIFY(runTool(dir.path(), {"import-mdb", "old.mdb", "direct.mdb"}).status == 0);
        const Run back = runTool(dir.path(), {"copy", target, "back.mdb"});
        QVERIFY2(back.status == 0, qPrintable(back.err));
        File direct(dir.filePath("direct.mdb")), copied(dir.filePath("back.mdb"));
        QCOMPARE(everything(copied), everything(server));
        for (const QString &t : schema::tables()) {
            // Only a table whose first column is a counter has a sequence behind its key; for the
            // others there is nothing to read on the server.
            if (schema::find(t)->columns.first().type != schema::Type::Counter)
                continue;
            QCOMPARE(server.counter(t), direct.counter(t));
            QCOMPARE(copied.counter(t), direct.counter(t));
        }
    }

    // Counters go on after the highest value ever given out, also when that row is gone,
    // after a copy to the server and after a copy back.
    void countersContinue() {
        FileBackend file;
        file.exec("insert into Авторы (Автор_ФИО) values ('А'), ('Б'), ('В')");
        // With the row of key 3 gone, the highest key present is 2 while the counter stands at 3.
        // A copy that set the counter from the rows would hand out 3 again; the insert on the
        // server below must get 4.
        file.exec("delete from Авторы where Код_автора = 3");
        file.db.connection.close();
        const QString target = newDatabase();
        QCOMPARE(runTool(file.db.dir(), {"copy", file.db.file(), target}).status, 0);
        Server server(target);
        QCOMPARE(server.values("insert into Авторы (Автор_ФИО) values ('Г') returning Код_автора"),
                 (QList<QStringList>{{"4"}}));
        // The same again for the way back: the file receives rows 1 and 2 but a counter of 4, so
        // its next row must be 5.
        server.exec("delete from Авторы where Код_автора = 4");
        QCOMPARE(runTool(file.db.dir(), {"copy", target, "back.mdb"}).status, 0);
        File back(file.db.dir() + "/back.mdb");
        back.exec("insert into Авторы (Автор_ФИО) values ('Д')");
        QCOMPARE(back.values("select Код_автора, Автор_ФИО from Авторы order by 1"),
                 (QList<QStringList>{{"1", "А"}, {"2", "Б"}, {"5", "Д"}}));
    }

    // A reference the file lets dangle (as an import may keep it) arrives as it is and is
    // named; a new row with such a key is still refused on the server.
    void danglingReferenceKept() {
        FileBackend file;
        // SQLite would otherwise refuse the order, as no reader 9 exists. The connection is closed
        // before the copy because the tool opens the file in its own process.
        file.exec("pragma foreign_keys = off");
        file.exec("insert into Заказы_книг (Код_читателя, Новый_заказ) values (9, true)");
        file.db.connection.close();
        const QString target = newDatabase();
        const Run r = runTool(file.db.dir(), {"copy", file.db.file(), target});
        QVERIFY2(r.status == 0, qPrintable(r.err));
        QVERIFY2(r.out.contains("«Заказы_книг».Код_читателя"), qPrintable(r.out));
        Server server(target);
        QCOMPARE(server.values("select Код_читателя from Заказы_книг"), (QList<QStringList>{{"9"}}));
        // The kept row 9 must not cost the table its constraint. Reader 8 is refused while missing
        // and accepted once added, which shows that the constraint checks the key and does not
        // merely reject every insert.
        QVERIFY_THROWS_EXCEPTION(data::DatabaseError, server.exec("insert into Заказы_книг (Код_читателя) values (8)"));
        server.exec("insert into Читатели (Код_читателя) values (8)");
        server.exec("insert into Заказы_книг (Код_читателя) values (8)");
    }

    // Values at the edges of their types come back from the server as they went.
    void edgeValuesRoundTrip() {
        FileBackend file;
        const QString big = QString("Ж").repeated(250);
        // Tab, backslash, line breaks and "\N" have a meaning of their own in the text format of
        // PostgreSQL's COPY, and here they are plain data. The row also holds an empty string and
        // an empty picture, which must not turn into null, a character outside the 16-bit range,
        // and the smallest 32-bit integer; the next row holds the largest.
        file.exec("insert into Читатели (Номер_билета, Фамилия, Имя, Отчество, Адрес, Телефон_дом, Фотография) values"
                  " ('', 'таб\tи\\обратная', 'строка\r\nвторая', '" +
                  big + "', '😀 \\N', -2147483648, x'')");
        file.exec(
            "insert into Читатели (Номер_билета, Телефон_дом, Фотография) values (null, 2147483647, x'00ff0a09')");
        // The file keeps a price as a 64-bit count of ten-thousandths, so these are the smallest
        // and largest it can hold. On the server -9223372036854775808 reads as
        // -922337203685477.5808 and a price of 1 as 0.0001. A floating-point step on the way would
        // lose the last digits.
        file.exec("insert into Издание (Цена, Год_издания, Дата_приобретения) values (-9223372036854775808,"
                  " '0001-01-01', '9999-12-31 23:59:59')");
        // One second past midnight on a leap day: a copy that kept only the date would show up in
        // the comparison.
        file.exec("insert into Издание (Цена, Год_издания) values (9223372036854775807, '2024-02-29 00:00:01')");
        file.exec("insert into Издание (Цена) values (1)");
        file.exec("insert into Переплеты (Наличие) values (true), (false), (null)");
        file.db.connection.close();
        const QString target = newDatabase();
        Run r = runTool(file.db.dir(), {"copy", file.db.file(), target});
        QVERIFY2(r.status == 0, qPrintable(r.err));
        Server server(target);
        // Natural units on the server, exact to the last of four decimals.
        QCOMPARE(server.values("select 'v' || Цена::text from Издание order by Цена"),
                 (QList<QStringList>{{"v-922337203685477.5808"}, {"v0.0001"}, {"v922337203685477.5807"}}));
        r = runTool(file.db.dir(), {"copy", target, "back.mdb"});
        QVERIFY2(r.status == 0, qPrintable(r.err));
        File original(file.db.file()), back(file.db.dir() + "/back.mdb");
        QCOMPARE(everything(back), everything(original));
        // Looks at the storage class in the file as well as the value: the empty ticket number has
        // to return as text and the missing one as null, and the empty picture as a blob of length
        // zero.
        QCOMPARE(back.values("select typeof(Номер_билета), typeof(Фотография) from Читатели order by Код_читателя"),
                 (QList<QStringList>{{"text", "blob"}, {"null", "blob"}}));
    }

    // A target that holds anything is refused and stays as it was; a value the server
    // does not take stops the copy with nothing written.
    void refusals() {
        FileBackend file;
        file.exec("insert into Читатели (Номер_билета) values ('1')");
        file.exec("insert into Выдача (Код_читателя, Дата_выдачи) values (1, '2005-02-30')"); // no such day
        file.db.connection.close();

        const QString busy = newDatabase();
        Server(busy).exec("create table заметки (x int)");
        Run r = runTool(file.db.dir(), {"copy", file.db.file(), busy});
        QCOMPARE(r.status, 1);
        QVERIFY2(r.err.contains("уже есть таблицы"), qPrintable(r.err));
        // pg_class lists indexes, sequences and views as well as tables, so a count of 1, the
        // table made above, shows that the refused copy left nothing of any of these kinds behind.
        QCOMPARE(Server(busy).values("select count(*) from pg_class where relnamespace = 'public'::regnamespace"),
                 (QList<QStringList>{{"1"}}));

        const QString empty = newDatabase();
        r = runTool(file.db.dir(), {"copy", file.db.file(), empty});
        QCOMPARE(r.status, 1);
        QVERIFY2(r.err.contains("2005-02-30"), qPrintable(r.err));
        Server after(empty);
        QVERIFY(pg::isEmptyDatabase(after.c));

        r = runTool(file.db.dir(), {"copy", empty, "x.mdb"});
        QCOMPARE(r.status, 1);
        QVERIFY2(r.err.contains("нет базы данных библиотеки"), qPrintable(r.err));
        // The file that the server refused copies to another file with status 0, since SQLite
        // stores the impossible date as it is. The identical second call then fails only because
        // the target now exists.
        r = runTool(file.db.dir(), {"copy", file.db.file(), file.db.file() + ".2"});
        QCOMPARE(r.status, 0);
        r = runTool(file.db.dir(), {"copy", file.db.file(), file.db.file() + ".2"});
        QCOMPARE(r.status, 1);
        QVERIFY2(r.err.contains("уже существует"), qPrintable(r.err));
        // Neither the refused copy to x.mdb nor the second copy may leave a file behind, not even
        // a partial one.
        QCOMPARE(QDir(file.db.dir()).entryList(QDir::Files), (QStringList{"Библиотека.mdb", "Библиотека.mdb.2"}));
    }

    // create and set-admin-password on a server: an empty library, the demo, the password
    // stored as a hash that the login accepts, refused where the database is not ours.
    void createAndPassword() {
        QTemporaryDir dir;
        const QString empty = newDatabase();
        Run r = runTool(dir.path(), {"create", empty});
        QVERIFY2(r.status == 0, qPrintable(r.err));
        Server server(empty);
        pg::requireOurs(server.c);
        QCOMPARE(server.values("select count(*) from Издание"), (QList<QStringList>{{"0"}}));
        QCOMPARE(runTool(dir.path(), {"create", empty}).status, 1); // not over an existing library

        // The second pass replaces the first password, and the single stored row shows that it was
        // not added beside it. The tool reads the password from standard input with a line end,
        // while verify() gets it without one, so the line end must not become part of the
        // password.
        for (const char *password : {"первый пароль", "второй"}) {
            r = runTool(dir.path(), {"set-admin-password", empty}, QByteArray(password) + "\n");
            QVERIFY2(r.status == 0, qPrintable(r.err));
            const auto stored = server.values("select Пароль_Администратора from Администратор");
            QCOMPARE(stored.size(), 1);
            QVERIFY(stored[0][0].startsWith("$argon2id$"));
            QVERIFY(passwords::verify(QString::fromUtf8(password), stored[0][0]));
        }
        const QString foreign = newDatabase();
        r = runTool(dir.path(), {"set-admin-password", foreign}, "x\n");
        QCOMPARE(r.status, 1);
        QVERIFY2(r.err.contains("нет базы данных библиотеки"), qPrintable(r.err));

        const QString demo = newDatabase();
        r = runTool(dir.path(), {"create", "--demo", demo});
        QVERIFY2(r.status == 0, qPrintable(r.err));
        // The numbers the tool reports are taken from its output and compared with counts made on
        // the server, so the check holds whatever size the demonstration library has.
        const QRegularExpressionMatch m =
            QRegularExpression("изданий (\\d+), переплётов (\\d+), читателей (\\d+)").match(r.out);
        QVERIFY2(m.hasMatch(), qPrintable(r.out));
        Server shown(demo);
        QCOMPARE(shown.values("select count(*) from Издание")[0][0], m.captured(1));
        QCOMPARE(shown.values("select count(*) from Переплеты")[0][0], m.captured(2));
        QCOMPARE(shown.values("select count(*) from Читатели")[0][0], m.captured(3));
        QVERIFY(r.out.contains("Администратор"));

        // With no target given, the database the program would use: here a server named
        // by LIBRARY_DATABASE.
        const QString located = newDatabase();
        r = runTool(dir.path(), {"create"}, {}, located);
        QVERIFY2(r.status == 0, qPrintable(r.err));
        Server fromVariable(located);
        pg::requireOurs(fromVariable.c);
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
    }
    // check on a server: each planted fault is found and named; --repair mends what it can
    // (stock counts, missing tables, columns and views, the schema then as a new library
    // has it) and leaves the rest, which the next check tells again.
    void checkOnServer_data() {
        // Each row gives the SQL that damages a sound library, a piece of the message check must
        // print for it, and whether --repair can mend it.
        QTest::addColumn<QString>("plant");
        QTest::addColumn<QString>("found");
        QTest::addColumn<bool>("repaired");
        // Picks the lowest binding number that is still out, so the demonstration library must
        // contain at least one loan not yet returned.
        const QString oneOut = "(SELECT min(Код_номера_переплета) FROM Выдача WHERE NOT Возврат_обработан)";
        QTest::newRow("stock count") << "UPDATE Издание SET Количество_наличия = Количество_наличия + 2 WHERE "
                                        "Код_издания = (SELECT min(Код_издания) FROM Издание)"
                                     << "Количество_наличия" << true;
        // Copies an open loan of that binding, which leaves it lent twice at the same time. The
        // expected text stops before the loan numbers, since these depend on the data.
        QTest::newRow("binding lent twice")
            << "INSERT INTO Выдача (Код_читателя, Код_номера_переплета, Дата_выдачи, Срок, Вернули, Возврат_обработан) "
               "SELECT Код_читателя, Код_номера_переплета, Дата_выдачи, Срок, false, false FROM Выдача WHERE "
               "Код_номера_переплета = " +
                   oneOut + " AND NOT Возврат_обработан"
            << "раза одновременно (выдачи " << false;
        // The constraint is dropped to let the missing binding 987654 in and then added again as
        // NOT VALID, which leaves existing rows unchecked. The schema is thus complete, and the
        // row itself is the only fault to find.
        QTest::newRow("reference left dangling")
            << "ALTER TABLE Заказы_книг DROP CONSTRAINT \"Код_номера_переплета\"; INSERT INTO Заказы_книг "
               "(Код_читателя, Код_номера_переплета, Новый_заказ) SELECT min(Код_читателя), 987654, true FROM "
               "Читатели; ALTER TABLE Заказы_книг ADD CONSTRAINT \"Код_номера_переплета\" FOREIGN KEY "
               "(Код_номера_переплета) REFERENCES Переплеты (Код_номера_переплета) NOT VALID"
            << "ссылается на несуществующую запись таблицы «Переплеты»" << false;
        // CASCADE also takes along whatever depends on the table, such as views and foreign keys,
        // so the repair has to bring those back too before layout() matches again.
        QTest::newRow("missing table") << "DROP TABLE Заказы_книг CASCADE"
                                       << "нет таблицы «Заказы_книг»" << true;
        QTest::newRow("missing column") << "ALTER TABLE Читатели DROP COLUMN Адрес CASCADE"
                                        << "в таблице «Читатели» нет столбца «Адрес»" << true;
        QTest::newRow("missing view") << "DROP VIEW Запрос1_Выданные_книги"
                                      << "нет представления «Запрос1_Выданные_книги»" << true;
    }
    void checkOnServer() {
        QFETCH(QString, plant);
        QFETCH(QString, found);
        QFETCH(bool, repaired);
        QTemporaryDir dir;
        const QString target = copyOfDemo();
        Server server(target);
        // Collects indexes, constraints, view definitions and triggers, each list sorted, so that
        // two snapshots can be compared as one value. Internal triggers are left out, as
        // PostgreSQL makes those itself to enforce foreign keys. The snapshot is taken before the
        // damage and compared after a repair.
        auto layout = [&] {
            return server.values("SELECT indexdef FROM pg_indexes WHERE schemaname = 'public' ORDER BY 1") +
                   server.values("SELECT conname FROM pg_constraint WHERE connamespace = 'public'::regnamespace "
                                 "ORDER BY 1") +
                   server.values("SELECT viewname, definition FROM pg_views WHERE schemaname = 'public' ORDER BY 1") +
                   server.values("SELECT tgname FROM pg_trigger WHERE NOT tgisinternal ORDER BY 1");
        };
        const auto whole = layout();
        const auto readers = server.values("SELECT count(*) FROM Читатели");
        // The untouched copy must pass first; otherwise a fault reported later could not be put
        // down to the planted one.
        QCOMPARE(runTool(dir.path(), {"check", target}).status, 0);
        server.exec(plant);
        const Run checked = runTool(dir.path(), {"check", target});
        QCOMPARE(checked.status, 1);
        QVERIFY2(checked.out.contains("Нарушение: ") && checked.out.contains(found), qPrintable(checked.out));

        const Run repair = runTool(dir.path(), {"check", "--repair", target});
        QVERIFY2(!repaired || repair.out.contains("Будет исправлено: "), qPrintable(repair.out + repair.err));
        // --repair ends with 0 only when nothing is left wrong, so a fault it cannot mend still
        // gives 1. The check that follows must agree, with the message gone after a repair and
        // still present otherwise.
        QCOMPARE(repair.status, repaired ? 0 : 1);
        const Run after = runTool(dir.path(), {"check", target});
        QCOMPARE(after.status, repaired ? 0 : 1);
        QCOMPARE(after.out.contains(found), !repaired);
        // A repair may rebuild parts of the schema but must not lose readers on the way, which
        // matters most when a column of that very table is put back.
        QCOMPARE(server.values("SELECT count(*) FROM Читатели"), readers);
        if (repaired)
            QCOMPARE(layout(), whole);
    }

    // A server's backup is a checked library file holding every row of the server; the
    // database the program would use is the default; an existing file is never replaced.
    void backupOfServer() {
        QTemporaryDir dir;
        const QString target = copyOfDemo();
        Run r = runTool(dir.path(), {"backup", target, "копия.mdb"});
        QVERIFY2(r.status == 0, qPrintable(r.err));
        QVERIFY2(r.out.contains("записана в файл «копия.mdb» и проверена"), qPrintable(r.out));
        Server server(target);
        {
            // The block closes this connection before the tool opens the same file for its own
            // check.
            File copy(dir.filePath("копия.mdb"));
            QCOMPARE(everything(copy), everything(server));
        }
        QCOMPARE(runTool(dir.path(), {"check", "копия.mdb"}).status, 0);

        // With a single argument, that argument is the file to write, and the source is the
        // database passed to runTool as the one the program would use.
        r = runTool(dir.path(), {"backup", "вторая.mdb"}, {}, target);
        QVERIFY2(r.status == 0, qPrintable(r.err));
        File second(dir.filePath("вторая.mdb"));
        QCOMPARE(everything(second), everything(server));

        // Reads the finished backup's bytes before the refused attempt. Comparing them afterwards
        // also catches a file that was rewritten with equal rows, which everything() would not
        // notice.
        const QByteArray kept = [&] {
            QFile f(dir.filePath("копия.mdb"));
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        }();
        r = runTool(dir.path(), {"backup", target, "копия.mdb"});
        QCOMPARE(r.status, 1);
        QVERIFY2(r.err.contains("уже существует"), qPrintable(r.err));
        QFile f(dir.filePath("копия.mdb"));
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), kept);
    }
};

LIBRARY_TEST(TestServerTools)
#include "test_server_tools.moc"
