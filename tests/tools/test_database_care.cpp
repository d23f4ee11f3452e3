// The care of a database file: library-db backup while the file is written, check and its
// repair of planted faults, hash-passwords, the permissions of the files library-db
// writes, and no trace of a replaced plain-text password in the file or its log.

#include "support/database.h"
#include "support/registry.h"
#include "support/tool_run.h"

#include "app/Unit2.h"
#include "app/forms.h"
#include "app/passwords.h"
#include "app/session.h"
#include "data/database_file.h"
#include "data/schema.h"
#include "ui/controls.h"
#include "ui/scripted_dialogs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

#include <atomic>
#include <memory>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace {

using Run = testing_support::ToolRun;
using testing_support::runTool;

// Plain SQL on a file, as another program would write it.
bool sql(const QString &file, const QStringList &statements) {
    // The handle starts as null because sqlite3_close() accepts null, so the single close at the
    // end fits a failed open too.
    sqlite3 *db = nullptr;
    // Opened without SQLITE_OPEN_CREATE: a wrong path makes the call fail instead of leaving a new
    // empty database there.
    bool ok = sqlite3_open_v2(QFile::encodeName(file).constData(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK;
    // The first failing statement ends the loop. Outside an explicit transaction each statement
    // commits by itself, so those before it stay in the file.
    for (const QString &s : statements) {
        if (!ok)
            break;
        char *err = nullptr;
        ok = sqlite3_exec(db, s.toUtf8().constData(), nullptr, nullptr, &err) == SQLITE_OK;
        if (!ok)
            qWarning() << s << err;
        sqlite3_free(err);
    }
    sqlite3_close(db);
    return ok;
}

// Gives the first column of the first row. Any failure, and a query without rows, gives -1, which
// no count(*) can return.
qint64 number(const QString &file, const QString &query) {
    sqlite3 *db = nullptr;
    qint64 v = -1;
    if (sqlite3_open_v2(QFile::encodeName(file).constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt *st = nullptr;
        if (sqlite3_prepare_v2(db, query.toUtf8().constData(), -1, &st, nullptr) == SQLITE_OK &&
            sqlite3_step(st) == SQLITE_ROW)
            v = sqlite3_column_int64(st, 0);
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return v;
}

// A file that is missing or can't be read gives an empty array. The searches through a "-wal" file
// rely on this, as SQLite may have removed the log when the last connection closed.
QByteArray bytes(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Keeps only the permission bits for others: mode 0664 gives 4, mode 0660 gives 0. A failed stat
// gives -1, so a comparison with 0 also fails when the file is missing.
int otherBits(const QString &path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 0007) : -1;
}

} // namespace

class TestDatabaseCare : public QObject {
    Q_OBJECT

    QTemporaryDir shared_;
    // Set in initTestCase. The tests only copy this file or read counts from it, so what one test
    // plants can't reach another.
    QString demo_; // a demonstration library, made once

    // The name of the copy matters: several tests run the tool in this folder without naming a
    // file and expect it to work on this one. A failed copy gives an empty string, which callers
    // must check.
    QString copyOfDemo(const QTemporaryDir &dir) {
        const QString to = dir.filePath("Библиотека.mdb");
        return QFile::copy(demo_, to) ? to : QString();
    }

private slots:
    void initTestCase() {
        // A umask that lets everyone read: what library-db writes is private all the same.
        ::umask(0002);
        // The demonstration library must itself pass the check. Otherwise a planted fault could
        // not be told from one that was there before.
        const Run r = runTool(shared_.path(), {"create", "--demo", "demo.mdb"});
        QVERIFY2(r.status == 0, qPrintable(r.err));
        demo_ = shared_.filePath("demo.mdb");
        // Under the umask set above, a file created with mode 0666 would end as 0664 and give 4
        // here. A 0 therefore comes from the tool's own choice of mode.
        QCOMPARE(otherBits(demo_), 0);
        const Run checked = runTool(shared_.path(), {"check", "demo.mdb"});
        QVERIFY2(checked.status == 0, qPrintable(checked.out + checked.err));
    }
    // The umask belongs to the whole process, so it would outlast this class if it were not set
    // back.
    void cleanupTestCase() { ::umask(0022); }

    // The copy taken while another connection keeps writing is sound and holds the file
    // as it was at one moment; an existing target is never replaced.
    void backupWhileWritten() {
        QTemporaryDir dir;
        const QString file = copyOfDemo(dir);
        QVERIFY(!file.isEmpty());
        // The journal mode is stored in the file, so the writer and the tool get it as well. In
        // this mode a reader and a writer don't block each other, which lets the backup run
        // between commits.
        QVERIFY(sql(file, {"PRAGMA journal_mode = WAL"}));
        // Both variables are shared between two threads without a lock, hence atomic: the test
        // sets the stop flag, the writer raises the count.
        std::atomic<bool> stop{false};
        std::atomic<int> written{0};
        // The thread holds references to locals of this function, so it has to be joined before
        // the function returns by any way.
        std::thread writer([&] {
            sqlite3 *db = nullptr;
            sqlite3_open_v2(QFile::encodeName(file).constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
            // Waits up to five seconds for a lock held by another connection before a statement
            // fails as busy.
            sqlite3_busy_timeout(db, 5000);
            while (!stop) {
                // One transaction adds exactly one city and changes the one with the lowest key.
                // Only a commit is counted; after a failure the transaction may still be open and
                // is rolled back, so that the next BEGIN can work.
                if (sqlite3_exec(db,
                                 "BEGIN IMMEDIATE; INSERT INTO Города (Город) VALUES ('Город-' || random()); "
                                 "UPDATE Города SET Город = 'Город-' || random() WHERE Код_города = "
                                 "(SELECT min(Код_города) FROM Города); COMMIT",
                                 nullptr, nullptr, nullptr) == SQLITE_OK)
                    ++written;
                else
                    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
            }
            sqlite3_close(db);
        });
        // At least 20 commits come before the backup starts, which gives the lower bound for the
        // number of cities in the copy.
        while (written < 20)
            QTest::qWait(5);
        const Run r = runTool(dir.path(), {"backup", "Библиотека.mdb", "копия.mdb"});
        // Another 20 commits after the backup has ended make the file surely larger than the copy.
        const int before = written;
        while (written < before + 20)
            QTest::qWait(5);
        stop = true;
        // Joined before the first QVERIFY that follows: a failing one returns from the function,
        // and destroying a thread that is still joinable ends the whole program.
        writer.join();
        QVERIFY2(r.status == 0, qPrintable(r.err));
        QVERIFY2(r.out.contains("записана в «копия.mdb» и проверена"), qPrintable(r.out));
        const QString copy = dir.filePath("копия.mdb");
        QCOMPARE(otherBits(copy), 0);
        const Run checked = runTool(dir.path(), {"check", "копия.mdb"});
        QVERIFY2(checked.status == 0, qPrintable(checked.out + checked.err));
        const qint64 cities = number(copy, "SELECT count(*) FROM Города");
        // With N cities in the demonstration library the copy holds at least N + 20, one for each
        // commit counted before the backup began.
        QVERIFY(cities >= number(demo_, "SELECT count(*) FROM Города") + 20);
        QVERIFY(cities < number(file, "SELECT count(*) FROM Города")); // the writes after it are not in it
        // Hidden files are listed too, so a journal or a temporary file named after the target
        // would show up here.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).filter("копия"), QStringList{"копия.mdb"});

        const QByteArray kept = bytes(copy);
        // With a single argument the name is the target and the source is the library in the
        // folder. The refusal must leave the target's bytes as they were.
        const Run again = runTool(dir.path(), {"backup", "копия.mdb"});
        QCOMPARE(again.status, 1);
        QVERIFY2(again.err.contains("уже существует"), qPrintable(again.err));
        QCOMPARE(bytes(copy), kept);
    }

    // Each broken rule planted in a copy of the demonstration library is found and named;
    // --repair mends what it can (stock counts, missing tables, views and columns) and
    // leaves the rest, which the next check tells again.
    void checkFindsPlantedFaults_data() {
        // Each row holds the SQL that plants the fault, a piece of the message that must name it,
        // and whether --repair can mend it.
        QTest::addColumn<QStringList>("plant");
        QTest::addColumn<QString>("found");
        QTest::addColumn<bool>("repaired");
        // Subqueries put into the statements below: the lowest binding with an unprocessed loan,
        // and the lowest one marked as in stock. No key of the demonstration data has to be
        // written down here.
        const QString oneOut = "(SELECT min(Код_номера_переплета) FROM Выдача WHERE Возврат_обработан = 0)";
        const QString oneIn = "(SELECT min(П.Код_номера_переплета) FROM Переплеты П WHERE П.Наличие = 1)";
        QTest::newRow("stock count") << QStringList{"UPDATE Издание SET Количество_наличия = Количество_наличия + 2 "
                                                    "WHERE Код_издания = (SELECT min(Код_издания) FROM Издание)"}
                                     << "Количество_наличия" << true;
        QTest::newRow("binding in stock with an open loan")
            << QStringList{"UPDATE Переплеты SET Наличие = 1 WHERE Код_номера_переплета = " + oneOut}
            << "в наличии, но числится выданным" << false;
        QTest::newRow("binding out with no loan")
            << QStringList{"UPDATE Переплеты SET Наличие = 0 WHERE Код_номера_переплета = " + oneIn}
            << "не в наличии, но открытой выдачи у него нет" << false;
        // Copies the open loan of a binding, so the same binding has two loans that are not
        // processed.
        QTest::newRow("binding lent twice")
            << QStringList{"INSERT INTO Выдача (Код_читателя, Код_номера_переплета, Дата_выдачи, Срок, Вернули, "
                           "Возврат_обработан) SELECT Код_читателя, Код_номера_переплета, Дата_выдачи, Срок, 0, 0 "
                           "FROM Выдача WHERE Код_номера_переплета = " +
                           oneOut + " AND Возврат_обработан = 0"}
            << "раза одновременно" << false;
        // Enforcement is switched off for this connection, since SQLite would otherwise refuse a
        // row whose reference leads nowhere. The key 987654 comes back in the expected message.
        QTest::newRow("order of a missing binding")
            << QStringList{"PRAGMA foreign_keys = OFF",
                           "INSERT INTO Заказы_книг (Код_читателя, Код_номера_переплета, Выдать_ли, "
                           "На_количество_дней, Новый_заказ) SELECT min(Код_читателя), 987654, 0, 14, 1 FROM Читатели"}
            << "указывает на несуществующий переплёт 987654" << false;
        QTest::newRow("password of a missing reader")
            << QStringList{"PRAGMA foreign_keys = OFF",
                           "INSERT INTO Пароли (Тип_пользователя, Код_читателя, Пароль) VALUES (1, 876543, 'x')"}
            << "принадлежит несуществующему читателю 876543" << false;
        QTest::newRow("missing table") << QStringList{"PRAGMA foreign_keys = OFF", "DROP TABLE Заказы_книг"}
                                       << "нет таблицы «Заказы_книг»" << true;
        // After the renaming the data sits under another name, and the column the schema asks for
        // is absent.
        QTest::newRow("missing column") << QStringList{"ALTER TABLE Читатели RENAME COLUMN Адрес TO Адрес_старый"}
                                        << "в таблице «Читатели» нет столбца «Адрес»" << true;
    }
    void checkFindsPlantedFaults() {
        QFETCH(QStringList, plant);
        QFETCH(QString, found);
        QFETCH(bool, repaired);
        QTemporaryDir dir;
        const QString file = copyOfDemo(dir);
        QVERIFY(!file.isEmpty());
        // Counted before the fault is planted, to be compared after the repair.
        const qint64 readers = number(file, "SELECT count(*) FROM Читатели");
        QVERIFY(sql(file, plant));
        const Run checked = runTool(dir.path(), {"check"});
        QCOMPARE(checked.status, 1);
        QVERIFY2(checked.out.contains("Нарушение: ") && checked.out.contains(found), qPrintable(checked.out));

        const Run repair = runTool(dir.path(), {"check", "--repair"});
        QVERIFY2(!repaired || repair.out.contains("Будет исправлено: "), qPrintable(repair.out + repair.err));
        // Status 0 means that nothing is left to mend; a fault that --repair can't handle keeps
        // the status at 1.
        QCOMPARE(repair.status, repaired ? 0 : 1);
        const Run after = runTool(dir.path(), {"check"});
        QCOMPARE(after.status, repaired ? 0 : 1);
        // The message must be gone exactly when the fault was repairable.
        QCOMPARE(after.out.contains(found), !repaired);
        QCOMPARE(number(file, "SELECT count(*) FROM Читатели"), readers); // a rebuilt table keeps its rows
        // and a table made anew tells its changes again.
        QCOMPARE(number(file, "SELECT count(*) FROM sqlite_schema WHERE type = 'trigger' AND sql LIKE "
                              "'%library_changes%'"),
                 3 * qint64(schema::watchedTables().size()));
    }

    // Every plain-text password becomes its hash, the same passwords still match, and the
    // old texts are gone from the file and its log.
    void hashPasswords() {
        QTemporaryDir dir;
        const QString file = copyOfDemo(dir);
        QVERIFY(!file.isEmpty());
        // Three passwords get a text ending in their own key, so they differ and can be worked out
        // later: key 1 has «Незабудка-1». In WAL mode the replaced texts could also linger in the
        // log, which is searched below.
        QVERIFY(sql(file, {"PRAGMA journal_mode = WAL",
                           "UPDATE Пароли SET Пароль = 'Незабудка-' || Код_пароля WHERE Код_пароля IN "
                           "(SELECT Код_пароля FROM Пароли ORDER BY 1 LIMIT 3)",
                           "UPDATE Администратор SET Пароль_Администратора = 'Ромашка-админ'"}));
        // Counted after the planting: these rows were hashed already, and the run must add exactly
        // three to them.
        const qint64 hashed = number(file, "SELECT count(*) FROM Пароли WHERE Пароль LIKE '$argon2id$%'");
        const Run r = runTool(dir.path(), {"hash-passwords"});
        QVERIFY2(r.status == 0, qPrintable(r.err));
        QVERIFY2(r.out.contains("читателей и библиотекарей — 3, администратора — 1"), qPrintable(r.out));
        QCOMPARE(number(file, "SELECT count(*) FROM Пароли WHERE Пароль NOT LIKE '$argon2id$%'"), 0);
        QCOMPARE(number(file, "SELECT count(*) FROM Пароли WHERE Пароль LIKE '$argon2id$%'"), hashed + 3);
        {
            // The connection and the query live in their own block, as Qt wants every object that
            // uses a connection gone before removeDatabase().
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "care");
            db.setDatabaseName(file);
            QVERIFY(db.open());
            QSqlQuery q(db);
            QVERIFY(q.exec("SELECT Пароль_Администратора FROM Администратор"));
            QVERIFY(q.next() && passwords::verify("Ромашка-админ", q.value(0).toString()));
            // The lowest key is one of the three planted above, so its plain text is known.
            QVERIFY(q.exec("SELECT Код_пароля, Пароль FROM Пароли ORDER BY Код_пароля LIMIT 1"));
            QVERIFY(q.next() && passwords::verify("Незабудка-" + q.value(0).toString(), q.value(1).toString()));
        }
        QSqlDatabase::removeDatabase("care");
        // The raw bytes are searched, not the rows, because a replaced text could survive in pages
        // or log frames that no query shows.
        const QByteArray all = bytes(file) + bytes(file + "-wal");
        QVERIFY(!all.contains(QString("Незабудка-").toUtf8()));
        QVERIFY(!all.contains(QString("Ромашка-админ").toUtf8()));
        // A second run finds nothing to do: a hash is not hashed again.
        QVERIFY(runTool(dir.path(), {"hash-passwords"}).out.contains("читателей и библиотекарей — 0"));
    }

    // A login that replaces a plain-text password leaves no trace of that text in the file
    // or its write-ahead log: at once on a small library; on one whose lists are read in
    // pages (the login's list of readers holds a snapshot), as soon as that is let go,
    // without the login waiting for it.
    void loginLeavesNoPlainText_data() {
        QTest::addColumn<int>("others");
        QTest::newRow("small library") << 0;
        QTest::newRow("readers read in pages") << 3000;
    }
    void loginLeavesNoPlainText() {
        QFETCH(int, others);
        // The switch outlives this function, so it is turned back at the end.
        passwords::useFastHashingForTests();
        const QString plain = QStringLiteral("Фиалка-5309");
        {
            testing_support::TempDatabase db;
            QCOMPARE(otherBits(db.file()), 0); // made private: no warning at start
            // The first row comes without a condition: 0 others still adds one reader, «Б-1»,
            // while 3000 adds «Б-1» to «Б-3000».
            db.exec("with recursive n(i) as (select 1 union all select i + 1 from n where i < ?) "
                    "insert into Читатели (Номер_билета) select 'Б-' || i from n",
                    {others});
            const qint64 reader =
                db.insert("insert into Читатели (Номер_билета, Фамилия, Имя) values ('31', 'Фамилия', 'Имя')");
            db.insert("insert into Пароли (Тип_пользователя, Код_читателя, Пароль) values (1, ?, ?)", {reader, plain});
            // The text must be in the files first, or not finding it later would prove nothing.
            QVERIFY((bytes(db.file()) + bytes(db.file() + "-wal")).contains(plain.toUtf8()));
            ui::ScriptedDialogs dialogs;
            // Held by a pointer so that the form can be destroyed at a chosen point, while the
            // database is still open.
            auto login = std::make_unique<TForm2>();
            login->FormCreate();
            app::forms().Form2 = login.get();
            app::forms().setForm(2, login.get());
            std::vector<std::unique_ptr<ui::Form>> workspaces;
            // The vector owns these forms and the registry gets bare pointers, so the registry is
            // cleared below before they go.
            for (int n = 3; n <= 5; ++n) {
                workspaces.push_back(std::make_unique<ui::Form>(QString("Form%1").arg(n)));
                app::forms().setForm(n, workspaces.back().get());
            }
            login->Show();
            // Qt doesn't emit activated() when code sets the index, only when a user picks an
            // item, so the signal is sent by hand.
            auto choose = [](ui::ComboBox *list, const QString &text) {
                const int index = list->findText(text);
                list->setCurrentIndex(index);
                emit list->activated(index);
            };
            choose(login->ComboBox1, "Читатель");
            choose(login->ComboBox2, "31");
            login->Edit1->setText(plain);
            QTest::mouseClick(login->Button1, Qt::LeftButton);
            QCOMPARE(app::session().RoleName, QString("Читатель"));
            QVERIFY(passwords::isHashed(db.scalar("select Пароль from Пароли").toString()));
            auto plainLeft = [&] { return (bytes(db.file()) + bytes(db.file() + "-wal")).contains(plain.toUtf8()); };
            // Only the small library is checked at once. In the other case the form's list still
            // holds a snapshot, and SQLite can't reset the log while a reader needs it.
            if (others == 0)
                QVERIFY(!plainLeft());
            // Cleared before the form is destroyed, so the registry doesn't keep a pointer to it.
            app::forms().clear();
            // Destroying the form ends its reading of the list; from here on the text must be gone
            // in both cases.
            login.reset();
            QVERIFY(!plainLeft());
            QVERIFY(dialogs.done());
        }
        // The session is shared by the program, so the login made here is wiped for the tests that
        // follow.
        app::session() = TUserSession{};
        passwords::useFastHashingForTests(false);
    }

    // A database file everyone may read is told once at start, in the error display.
    void everyoneReadsIsWarned() {
        testing_support::TempDatabase db;
        // A new file gives no warning, so the one expected below comes from the changed
        // permissions.
        QVERIFY(data::everyoneReadsWarning(db.file()).isEmpty());
        QVERIFY(QFile::setPermissions(db.file(), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther));
        ui::ScriptedDialogs dialogs;
        // The error is announced before the form is created, since it appears during FormCreate().
        dialogs.planError();
        {
            TForm2 login;
            login.FormCreate();
        }
        QVERIFY(dialogs.done());
        QCOMPARE(dialogs.count(), 1);
        // value(0) gives an empty string when no error came, so the check below fails instead of
        // reading past the list.
        const QString message = dialogs.errors().value(0);
        QVERIFY2(message.contains("может прочитать любой пользователь") &&
                     message.contains("chmod o-rwx Библиотека.mdb"),
                 qPrintable(message));
    }
};

LIBRARY_TEST(TestDatabaseCare)
#include "test_database_care.moc"
