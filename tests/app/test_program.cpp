// The built program as a user meets it, on a virtual X display of its own (Xvfb), driven
// with xdotool: a failed start shows one message box and nothing else, and ends with a
// failure status when the box is closed; a good start shows the splash window, after
// about four seconds the login window alone, and ends with status 0 through the
// confirmed exit request.

#include "support/database.h"
#include "support/registry.h"

#include "data/database_file.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// How long a wait may take before the event waited for counts as missing: on a loaded machine
// starting a program or a server, or showing a window, may take many seconds. Each wait ends
// as soon as its event comes.
constexpr int kPatienceMs = 60000;

// A virtual X display for the time the object lives.
class VirtualDisplay {
public:
    VirtualDisplay() {
        server_.setProgram(QStandardPaths::findExecutable("Xvfb"));
        // -displayfd 1: the server picks a free display and prints its number.
        server_.setArguments({"-displayfd", "1", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"});
        server_.start();
        if (!server_.waitForStarted(kPatienceMs))
            return;
        QElapsedTimer t;
        t.start();
        QByteArray out;
        while (!out.contains('\n') && t.elapsed() < kPatienceMs && server_.state() == QProcess::Running) {
            server_.waitForReadyRead(200);
            out += server_.readAllStandardOutput();
        }
        if (out.contains('\n'))
            name_ = ":" + QString::fromLatin1(out.trimmed());
    }
    ~VirtualDisplay() {
        server_.terminate();
        if (!server_.waitForFinished(3000))
            server_.kill();
        server_.waitForFinished(1000);
    }
    const QString &name() const { return name_; }

private:
    QProcess server_;
    QString name_;
};

class TestProgram : public QObject {
    Q_OBJECT

    std::unique_ptr<VirtualDisplay> display;
    QString xdotool;

    QProcessEnvironment environment() const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", display->name());
        env.insert("QT_QPA_PLATFORM", "xcb");
        return env;
    }

    QString run(const QStringList &args) const {
        QProcess p;
        p.setProcessEnvironment(environment());
        p.start(xdotool, args);
        if (!p.waitForFinished(kPatienceMs)) {
            qWarning("xdotool %s did not finish", qPrintable(args.join(' ')));
            p.kill();
            p.waitForFinished();
        }
        return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    }

    // Titles of the visible windows of the process `pid`.
    QStringList windows(qint64 pid) const {
        QStringList titles;
        const QString ids = run({"search", "--onlyvisible", "--pid", QString::number(pid)});
        for (const QString &id : ids.split('\n', Qt::SkipEmptyParts))
            titles << run({"getwindowname", id});
        titles.sort();
        return titles;
    }

    QString windowId(qint64 pid, const QString &title) const {
        const QString ids = run({"search", "--onlyvisible", "--pid", QString::number(pid)});
        for (const QString &id : ids.split('\n', Qt::SkipEmptyParts))
            if (run({"getwindowname", id}) == title)
                return id;
        return {};
    }

    // Waits until the windows of `pid` are `expected`; gives the last seen ones.
    QStringList waitForWindows(qint64 pid, const QStringList &expected) const {
        QElapsedTimer t;
        t.start();
        QStringList seen;
        do {
            seen = windows(pid);
            if (seen == expected)
                break;
            QTest::qWait(100);
        } while (t.elapsed() < kPatienceMs);
        return seen;
    }

    void keys(const QString &window, const QStringList &keyNames) const {
        run({"windowfocus", "--sync", window}); // returns once the window has the focus
        run(QStringList{"key", "--delay", "100"} + keyNames);
    }

    void startProgram(QProcess &program, const QString &dir, const QStringList &args = {}) const {
        program.setProcessEnvironment(environment());
        program.setWorkingDirectory(dir);
        program.start(LIBRARY_PROGRAM, args);
        QVERIFY(program.waitForStarted(kPatienceMs));
    }

    // What went wrong when the windows waited for did not come: the windows seen, and whether
    // the program still runs or what it ended with and said.
    static QString report(QProcess &program, const QStringList &seen) {
        QString what = "windows seen: [" + seen.join(", ") + "]; ";
        if (program.state() == QProcess::Running)
            what += "the program runs";
        else
            what += QString("the program ended with status %1").arg(program.exitCode());
        return what + "; it said: " + QString::fromUtf8(program.readAllStandardError());
    }

    static QByteArray digest(const QString &dir) {
        QCryptographicHash h(QCryptographicHash::Sha256);
        for (const QFileInfo &info : QDir(dir).entryInfoList(QDir::Files | QDir::Hidden, QDir::Name)) {
            h.addData(info.fileName().toUtf8());
            QFile f(info.filePath());
            if (f.open(QIODevice::ReadOnly))
                h.addData(f.readAll());
        }
        return h.result();
    }

private slots:
    void initTestCase() {
        if (testing_support::TempDatabase::onServer())
            QSKIP("the program runs on files of these cases' own, the same with or without the server");
        xdotool = QStandardPaths::findExecutable("xdotool");
        QVERIFY2(!xdotool.isEmpty() && !QStandardPaths::findExecutable("Xvfb").isEmpty(),
                 "Xvfb and xdotool are needed (scripts/install-deps.sh installs them)");
        display = std::make_unique<VirtualDisplay>();
        QVERIFY2(!display->name().isEmpty(), "Xvfb did not start");
    }
    void cleanupTestCase() { display.reset(); }

    void failedStart_data() {
        QTest::addColumn<QByteArray>("content"); // empty: no file at all
        QTest::newRow("missing file") << QByteArray();
        QTest::newRow("text file") << QByteArray("это не база данных\n");
    }
    void failedStart() {
        QFETCH(QByteArray, content);
        QTemporaryDir dir;
        if (!content.isEmpty()) {
            QFile f(dir.filePath("Библиотека.mdb"));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(content);
        }
        const QByteArray before = digest(dir.path());

        QProcess program;
        // Named: with nothing found at all, a display gets the first start's window instead.
        startProgram(program, dir.path(), {dir.filePath("Библиотека.mdb")});
        const qint64 pid = program.processId();
        const QStringList seen = waitForWindows(pid, {"Ошибка"});
        if (seen != QStringList{"Ошибка"})
            QFAIL(qPrintable(report(program, seen)));
        QTest::qWait(500);
        QCOMPARE(windows(pid), QStringList{"Ошибка"}); // the message box alone, and it stays
        QCOMPARE(program.state(), QProcess::Running);

        keys(windowId(pid, "Ошибка"), {"Return"});
        QVERIFY(program.waitForFinished(kPatienceMs));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 1);
        const QString said = QString::fromUtf8(program.readAllStandardError());
        QVERIFY2(said.contains("Библиотека.mdb") && said.contains("library-db create"), qPrintable(said));
        QCOMPARE(digest(dir.path()), before);
    }

    void splashLoginAndExit() {
        QTemporaryDir dir;
        data::createDatabaseFile(dir.filePath("Библиотека.mdb"));

        QProcess program;
        QElapsedTimer sinceStart;
        sinceStart.start();
        startProgram(program, dir.path());
        const qint64 pid = program.processId();

        // The splash window first (it has no caption: the title is the program's name).
        QCOMPARE(waitForWindows(pid, {"Библиотека"}), QStringList{"Библиотека"});
        // Then the login window alone, about four seconds after the start.
        QCOMPARE(waitForWindows(pid, {"Авторизация пользователя"}), QStringList{"Авторизация пользователя"});
        QVERIFY2(sinceStart.elapsed() >= 3500, qPrintable(QString::number(sinceStart.elapsed())));
        QTest::qWait(500);
        QCOMPARE(windows(pid), QStringList{"Авторизация пользователя"}); // the splash never comes back

        // "Выйти из программы" by the keyboard, the question answered with its default, Yes.
        const QString login = windowId(pid, "Авторизация пользователя");
        keys(login, {"Tab", "Tab", "Tab", "Tab", "space"});
        QCOMPARE(waitForWindows(pid, {"Авторизация пользователя", "Библиотека"}),
                 (QStringList{"Авторизация пользователя", "Библиотека"}));
        keys(windowId(pid, "Библиотека"), {"Return"});
        QVERIFY(program.waitForFinished(kPatienceMs));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
    }
};

} // namespace

LIBRARY_TEST(TestProgram)
#include "test_program.moc"
