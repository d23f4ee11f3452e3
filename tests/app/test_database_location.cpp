// Where the database is found: the environment variable, the current directory, the
// settings files, in that order; and what start-up says when it finds nothing usable.

#include "support/database.h"
#include "support/registry.h"
#include "support/tool_run.h"

#include "app/Unit2.h"
#include "app/forms.h"
#include "data/database_location.h"
#include "shell/startup.h"
#include "ui/scripted_dialogs.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

using testing_support::ScopedEnv;

void write(const QString &path, const QByteArray &text) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(text);
}

// A world of its own: a current directory, a personal and two system configuration
// folders, all empty until a case fills them.
struct World {
    QTemporaryDir root;
    QString previous = QDir::currentPath();
    QString cwd = root.filePath("cwd"), home = root.filePath("home"), sys1 = root.filePath("sys1"),
            sys2 = root.filePath("sys2");
    World() {
        for (const QString &d : {cwd, home, sys1, sys2})
            QDir().mkpath(d);
        QDir::setCurrent(cwd);
    }
    ~World() { QDir::setCurrent(previous); }
};

} // namespace

class TestDatabaseLocation : public QObject {
    Q_OBJECT

private slots:
    // Each case lays out files (path:content; "cwd" alone makes Библиотека.mdb in the current
    // directory), may set LIBRARY_DATABASE, and names the value found and where it came
    // from; <cwd>, <home>, <sys1>, <sys2> stand for the world's folders.
    void lookupOrder_data() {
        QTest::addColumn<QString>("variable");
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("origin");
        const QString home = "<home>/library/library.conf", sys1 = "<sys1>/library/library.conf",
                      sys2 = "<sys2>/library/library.conf";
        const QString fromHome = "файл настроек " + home, fromSys1 = "файл настроек " + sys1,
                      fromSys2 = "файл настроек " + sys2, fromCwd = "текущая папка <cwd>";
        QTest::newRow("variable first") << "/srv/x.mdb" << QStringList{"cwd", home + ":database=a.mdb"} << "/srv/x.mdb"
                                        << "переменная окружения LIBRARY_DATABASE";
        QTest::newRow("empty variable counts as unset") << "" << QStringList{"cwd"} << "Библиотека.mdb" << fromCwd;
        QTest::newRow("current directory before settings")
            << QString() << QStringList{"cwd", home + ":database=/srv/a.mdb"} << "Библиотека.mdb" << fromCwd;
        QTest::newRow("personal settings before system ones")
            << QString() << QStringList{home + ":database=/srv/a.mdb", sys1 + ":database=/srv/b.mdb"} << "/srv/a.mdb"
            << fromHome;
        QTest::newRow("comments and blanks; the last line wins")
            << QString()
            << QStringList{home + ":# database=/no.mdb\n database = /srv/a.mdb \nother=1\ndatabase=/srv/c.mdb\n"}
            << "/srv/c.mdb" << fromHome;
        QTest::newRow("personal file without the line: system folders")
            << QString() << QStringList{home + ":# nothing yet\n", sys2 + ":database=/srv/b.mdb"} << "/srv/b.mdb"
            << fromSys2;
        QTest::newRow("system folders in their order")
            << QString() << QStringList{sys1 + ":database=/srv/one.mdb", sys2 + ":database=/srv/two.mdb"}
            << "/srv/one.mdb" << fromSys1;
        QTest::newRow("relative path from the settings file's folder")
            << QString() << QStringList{sys2 + ":database=data/Библиотека.mdb"} << "<sys2>/library/data/Библиотека.mdb"
            << fromSys2;
        QTest::newRow("server string kept as it is")
            << QString() << QStringList{home + ":database=host=db.local dbname=library"}
            << "host=db.local dbname=library" << fromHome;
        QTest::newRow("nothing anywhere") << QString() << QStringList{} << QString() << QString();
    }
    void lookupOrder() {
        QFETCH(QString, variable);
        QFETCH(QStringList, files);
        QFETCH(QString, value);
        QFETCH(QString, origin);
        World w;
        auto real = [&](QString s) {
            for (const char *name : {"cwd", "home", "sys1", "sys2"})
                s.replace(QString("<%1>").arg(name), w.root.filePath(name));
            return s;
        };
        for (const QString &f : files) {
            if (f == "cwd")
                write(w.cwd + "/Библиотека.mdb", "");
            else
                write(real(f.section(':', 0, 0)), f.section(':', 1).toUtf8());
        }
        ScopedEnv env("LIBRARY_DATABASE", variable);
        ScopedEnv configHome("XDG_CONFIG_HOME", w.home);
        ScopedEnv configDirs("XDG_CONFIG_DIRS", w.sys1 + ":" + w.sys2);

        const data::DatabaseLocation l = data::locateDatabase();
        QCOMPARE(l.value, real(value));
        QCOMPARE(l.origin, real(origin));
        QCOMPARE(l.found(), !value.isEmpty());
        const QString tried = l.triedText();
        QVERIFY2(tried.contains("LIBRARY_DATABASE"), qPrintable(tried));
        if (variable.isEmpty())
            QVERIFY2(tried.contains(w.cwd + "/Библиотека.mdb"), qPrintable(tried));
        if (!l.found())
            for (const QString &d : {w.home, w.sys1, w.sys2})
                QVERIFY2(tried.contains(d + "/library/library.conf: нет такого файла"), qPrintable(tried));
    }

    // `library FILE` comes before every other place, for that run only; a relative FILE
    // is taken from the current directory; the windows open it.
    void commandLineComesFirst() {
        if (testing_support::TempDatabase::onServer())
            QSKIP("compares the file named with the file opened");
        testing_support::TempDatabase db;
        World w;
        write(w.cwd + "/Библиотека.mdb", "");
        write(w.home + "/library/library.conf", "database=/srv/a.mdb\n");
        QDir().mkpath(w.cwd + "/копии");
        QVERIFY(QFile::copy(db.file(), w.cwd + "/копии/x.mdb"));
        ScopedEnv env("LIBRARY_DATABASE", "/srv/b.mdb");
        ScopedEnv configHome("XDG_CONFIG_HOME", w.home);
        data::setCommandLineDatabase("копии/x.mdb");
        const data::DatabaseLocation l = data::locateDatabase();
        QCOMPARE(l.value, w.cwd + "/копии/x.mdb");
        QCOMPARE(l.origin, QString("командная строка программы"));
        ui::ScriptedDialogs dialogs;
        shell::createWindows();
        QCOMPARE(app::forms().Form2->ADOConnection1.path(), w.cwd + "/копии/x.mdb");
        shell::destroyWindows();
        data::setCommandLineDatabase({});
        QCOMPARE(data::locateDatabase().value, QString("/srv/b.mdb"));
        QVERIFY(dialogs.done());
    }

    void defaultsOfTheBaseDirectories() {
        World w;
        ScopedEnv env("LIBRARY_DATABASE", QString());
        ScopedEnv configHome("XDG_CONFIG_HOME", QString());
        ScopedEnv configDirs("XDG_CONFIG_DIRS", QString());
        ScopedEnv home("HOME", w.home);
        const data::DatabaseLocation l = data::locateDatabase();
        QVERIFY(!l.found());
        QCOMPARE(l.tried.value(2), w.home + "/.config/library/library.conf: нет такого файла");
        QCOMPARE(l.tried.value(3), QString("/etc/xdg/library/library.conf: нет такого файла"));
    }

    void serverStrings_data() {
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("server");
        QTest::newRow("URI") << "postgresql://db.local/library" << true;
        QTest::newRow("short URI") << "postgres://user@db.local:5433/library" << true;
        QTest::newRow("conninfo") << "host=db.local dbname=library" << true;
        QTest::newRow("conninfo by service") << "service=library" << true;
        QTest::newRow("conninfo with blanks") << "dbname = library" << true;
        QTest::newRow("absolute file") << "/srv/library/Библиотека.mdb" << false;
        QTest::newRow("relative file with =") << "copies/host=old.mdb" << false;
        QTest::newRow("file named like a key") << "hostess.mdb" << false;
    }
    void serverStrings() {
        QFETCH(QString, value);
        QFETCH(bool, server);
        QCOMPARE(data::isServerConnection(value), server);
    }

    // The program starts on the database the settings name, from any current directory.
    void startsOnTheDatabaseOfTheSettings() {
        if (testing_support::TempDatabase::onServer())
            QSKIP("compares the file the settings name with the file opened");
        testing_support::TempDatabase db;
        World w; // a current directory without the file
        write(w.home + "/library/library.conf", ("database=" + db.file() + "\n").toUtf8());
        ScopedEnv env("LIBRARY_DATABASE", QString());
        ScopedEnv configHome("XDG_CONFIG_HOME", w.home);
        ui::ScriptedDialogs dialogs;
        shell::createWindows();
        QVERIFY(app::forms().Form2->ADOConnection1.isOpen());
        QCOMPARE(QFileInfo(app::forms().Form2->ADOConnection1.path()).canonicalFilePath(),
                 QFileInfo(db.file()).canonicalFilePath());
        shell::destroyWindows();
        QVERIFY(dialogs.done());
    }

    // Start-up that finds nothing usable: one message naming where it looked and how to
    // set it, a failure status, no window. A server string is not repeated (it may carry
    // a password).
    void failedLookupAtStartUp_data() {
        QTest::addColumn<QString>("variable");
        QTest::addColumn<QStringList>("said");
        QTest::newRow("nothing found") << QString()
                                       << QStringList{"не найдена", "LIBRARY_DATABASE: не задана", "library.conf",
                                                      "Библиотека.mdb", "library-db create"};
        QTest::newRow("variable names a missing file")
            << "/nonexistent/Библиотека.mdb"
            << QStringList{"«/nonexistent/Библиотека.mdb» не найден", "переменная окружения LIBRARY_DATABASE",
                           "library-db create"};
        QTest::newRow("server string with a password")
            << "postgresql://librarian:secret@db.local/library" << QStringList{"Пароль не записывают", "~/.pgpass"};
    }
    void failedLookupAtStartUp() {
        QFETCH(QString, variable);
        QFETCH(QStringList, said);
        World w;
        ScopedEnv env("LIBRARY_DATABASE", variable);
        ScopedEnv configHome("XDG_CONFIG_HOME", w.home);
        ScopedEnv configDirs("XDG_CONFIG_DIRS", w.sys1);
        ui::ScriptedDialogs dialogs;
        dialogs.planError();
        QVERIFY(shell::run() != 0);
        QVERIFY(dialogs.done());
        const QString message = dialogs.errors().value(0);
        for (const QString &s : said)
            QVERIFY2(message.contains(s), qPrintable(message));
        QVERIFY2(!message.contains("secret"), qPrintable(message));
        for (int n = 1; n <= 22; ++n)
            QVERIFY(!app::forms().form(n));
    }
};

LIBRARY_TEST(TestDatabaseLocation)
#include "test_database_location.moc"
