// The program's and the tool's command lines: --help and --version answer on standard
// output with no display at all; the tool's default FILE is the database the program finds.

#include "support/registry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

namespace {

struct Run {
    int status = -1;
    QString out, err;
};

// Runs `program` in `dir` with no display and no Qt platform chosen, the way a terminal
// without a desktop runs it; `extra` adds environment variables.
Run run(const QString &program, const QStringList &args, const QString &dir = QDir::tempPath(),
        const QStringList &extra = {}) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "LIBRARY_DATABASE"})
        env.remove(name);
    env.insert("XDG_CONFIG_HOME", dir + "/config"); // nothing of the user's own settings
    env.insert("XDG_CONFIG_DIRS", dir + "/system-config");
    for (const QString &e : extra)
        env.insert(e.section('=', 0, 0), e.section('=', 1));
    QProcess p;
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(dir);
    p.start(program, args);
    Run r;
    if (!p.waitForFinished(30000))
        return r;
    r.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

} // namespace

class TestCommandLine : public QObject {
    Q_OBJECT

private slots:
    void answersWithoutADisplay_data() {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("option");
        QTest::addColumn<QString>("pattern");
        QTest::newRow("library --help") << LIBRARY_PROGRAM << "--help"
                                        << "^Использование: library .*LIBRARY_DATABASE";
        QTest::newRow("library --version") << LIBRARY_PROGRAM << "--version"
                                           << "^library \\d+\\.\\d+\\n$";
        QTest::newRow("library-db --version") << LIBRARY_DB_TOOL << "--version"
                                              << "^library-db \\d+\\.\\d+\\n$";
        QTest::newRow("library-db --help") << LIBRARY_DB_TOOL << "--help"
                                           << "^Использование: library-db .*library.conf";
    }
    void answersWithoutADisplay() {
        QFETCH(QString, program);
        QFETCH(QString, option);
        QFETCH(QString, pattern);
        const Run r = run(program, {option});
        QCOMPARE(r.status, 0);
        QVERIFY2(QRegularExpression(pattern, QRegularExpression::DotMatchesEverythingOption).match(r.out).hasMatch(),
                 qPrintable(r.out + r.err));
        QCOMPARE(r.err, QString());
    }

    // A wrong command line is told with status 2 before anything starts; one FILE is
    // taken (its opening is in the database location's tests).
    void wrongCommandLineIsRefused_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("said");
        QTest::newRow("unknown option") << QStringList{"--versoin"} << "неизвестный параметр «--versoin»";
        QTest::newRow("two files") << QStringList{"a.mdb", "b.mdb"} << "лишний: «b.mdb»";
        QTest::newRow("empty file name") << QStringList{""} << "пустое имя файла";
    }
    void wrongCommandLineIsRefused() {
        QFETCH(QStringList, args);
        QFETCH(QString, said);
        const Run r = run(LIBRARY_PROGRAM, args);
        QCOMPARE(r.status, 2);
        QVERIFY2(r.err.contains(said) && r.err.contains("library --help"), qPrintable(r.err));
        QCOMPARE(r.out, QString());
    }

    // `create` without FILE says where it wrote the file and how the program will open it:
    // from that folder, by FILE or by library.conf; or by the settings that named it.
    void createWithoutFileSaysHowTheProgramFindsIt_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<bool>("named"); // library.conf names the file beforehand
        QTest::newRow("demo outside any library") << QStringList{"create", "--demo"} << false;
        QTest::newRow("empty outside any library") << QStringList{"create"} << false;
        QTest::newRow("named by the settings") << QStringList{"create", "--demo"} << true;
    }
    void createWithoutFileSaysHowTheProgramFindsIt() {
        QFETCH(QStringList, args);
        QFETCH(bool, named);
        QTemporaryDir dir;
        const QString conf = dir.filePath("config/library/library.conf");
        QString file = dir.filePath("Библиотека.mdb");
        if (named) {
            file = dir.filePath("config/library/main.mdb");
            QDir().mkpath(QFileInfo(conf).absolutePath());
            QFile f(conf);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("database=main.mdb\n");
        }
        const Run r = run(LIBRARY_DB_TOOL, args, dir.path());
        QCOMPARE(r.status, 0);
        QVERIFY(QFile::exists(file));
        QVERIFY2(r.out.contains("«" + file + "»"), qPrintable(r.out));
        const QStringList how = named ? QStringList{"её указывает файл настроек " + conf}
                                      : QStringList{"из папки «" + dir.path() + "»", "«library " + file + "»",
                                                    "«database=" + file + "» в файле " + conf};
        for (const QString &h : how)
            QVERIFY2(r.out.contains(h), qPrintable(r.out));
    }

    // The tool's FILE defaults to the database the program would open.
    void toolDefaultsToTheLocatedDatabase() {
        QTemporaryDir dir;
        QDir().mkpath(dir.filePath("config/library"));
        QFile conf(dir.filePath("config/library/library.conf"));
        QVERIFY(conf.open(QIODevice::WriteOnly));
        conf.write("database=libraries/main.mdb\n");
        conf.close();
        QDir().mkpath(dir.filePath("config/library/libraries"));

        QCOMPARE(run(LIBRARY_DB_TOOL, {"create"}, dir.path()).status, 0);
        QVERIFY(QFile::exists(dir.filePath("config/library/libraries/main.mdb")));
        QVERIFY(!QFile::exists(dir.filePath("Библиотека.mdb")));

        const Run variable =
            run(LIBRARY_DB_TOOL, {"create"}, dir.path(), {"LIBRARY_DATABASE=" + dir.filePath("other.mdb")});
        QCOMPARE(variable.status, 0);
        QVERIFY(QFile::exists(dir.filePath("other.mdb")));

        // A located server that cannot be reached: told so, no file made instead.
        const Run server = run(LIBRARY_DB_TOOL, {"create"}, dir.path(), {"LIBRARY_DATABASE=host=db.local dbname=x"});
        QCOMPARE(server.status, 1);
        QVERIFY2(server.err.contains("Сервер базы данных «x» на сервере «db.local» недоступен"),
                 qPrintable(server.err));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), (QStringList{"other.mdb"}));
    }
};

LIBRARY_TEST(TestCommandLine)
#include "test_command_line.moc"
