// The first start with no database found: the window offering to open a file, to make an
// empty or a demo library, or to work on a server. Each choice goes on to the splash and
// the login, and leaves a private library.conf naming it; leaving the window ends the
// program with nothing written.

#include "support/database.h"
#include "support/registry.h"
#include "support/tool_run.h"

#include "app/Unit1.h"
#include "app/Unit2.h"
#include "app/forms.h"
#include "app/passwords.h"
#include "data/database_location.h"
#include "shell/first_run.h"
#include "shell/startup.h"
#include "ui/controls.h"
#include "ui/scripted_dialogs.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

#include <sys/stat.h>

namespace {

using testing_support::ScopedEnv;

int modeOf(const QString &path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    return int(st.st_mode & 07777);
}

// Runs the program's start with the first-run window offered; `answer` runs once that
// window is shown. The run ends as soon as the login window appears (status 0 then), or
// after a generous limit (status -1). `opened` gets what the login's connection opened.
struct Start {
    int status = -1;
    QString opened;
    bool splashShown = false, loginShown = false;
};
Start startWith(const std::function<void(shell::FirstRunWindow *)> &answer) {
    Start start;
    struct Watch : QObject {
        std::function<void(shell::FirstRunWindow *)> answer;
        Start *start;
        bool eventFilter(QObject *o, QEvent *e) override {
            if (e->type() != QEvent::Show || !o->isWidgetType())
                return false;
            if (auto *w = qobject_cast<shell::FirstRunWindow *>(o)) {
                QTimer::singleShot(0, w, [this, w] { answer(w); });
            } else if (o == app::forms().Form1) {
                start->splashShown = true;
                app::forms().Form1->Timer1->setInterval(50); // the showing starts it with this period
            } else if (o == app::forms().Form2) {
                start->loginShown = true;
                const data::Connection &c = app::forms().Form2->ADOConnection1;
                start->opened = c.isOpen() ? (c.isServer() ? "server" : c.path()) : QString();
                QTimer::singleShot(0, qApp, [] { QApplication::exit(0); });
            }
            return false;
        }
    } watch;
    watch.answer = answer;
    watch.start = &start;
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, qApp, [] {
        if (QWidget *modal = QApplication::activeModalWidget())
            modal->close(); // a window left waiting: the run ends with a failure
        QApplication::exit(-1);
    });
    limit.start(60000);
    qApp->installEventFilter(&watch);
    start.status = shell::run(true);
    qApp->removeEventFilter(&watch);
    shell::destroyWindows();
    return start;
}

QString storedAdministratorPassword(const QString &file) {
    QString stored;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "first-run-check");
        db.setDatabaseName(file);
        if (db.open()) {
            QSqlQuery q(db);
            if (q.exec("SELECT Пароль_Администратора FROM Администратор WHERE Администратор = 1") && q.next())
                stored = q.value(0).toString();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase("first-run-check");
    return stored;
}

} // namespace

class TestFirstRun : public QObject {
    Q_OBJECT

    // A world with nothing to find: an empty current folder, empty settings folders.
    QTemporaryDir root_;
    QString previous_;
    std::unique_ptr<ScopedEnv> variable_, configHome_, configDirs_;

    QString conf() const { return root_.filePath("config/library/library.conf"); }

private slots:
    void init() {
        if (testing_support::TempDatabase::onServer())
            QSKIP("the first start's choices do not depend on where the other cases' databases are");
        QVERIFY(root_.isValid());
        QDir(root_.path()).removeRecursively();
        QDir().mkpath(root_.filePath("cwd"));
        previous_ = QDir::currentPath();
        QDir::setCurrent(root_.filePath("cwd"));
        variable_ = std::make_unique<ScopedEnv>("LIBRARY_DATABASE", QString());
        configHome_ = std::make_unique<ScopedEnv>("XDG_CONFIG_HOME", root_.filePath("config"));
        configDirs_ = std::make_unique<ScopedEnv>("XDG_CONFIG_DIRS", root_.filePath("system"));
        QVERIFY(!data::locateDatabase().found());
    }
    void cleanup() {
        QDir::setCurrent(previous_);
        variable_.reset();
        configHome_.reset();
        configDirs_.reset();
    }

    // Each choice reaches the login over the database it made or named, remembered in a
    // private library.conf that the next start finds by itself.
    void eachChoiceReachesTheLogin_data() {
        QTest::addColumn<QString>("choice");
        QTest::newRow("open an existing file") << "open";
        QTest::newRow("create an empty library") << "empty";
        QTest::newRow("create a demo library") << "demo";
        QTest::newRow("a server's connection string") << "server";
    }
    void eachChoiceReachesTheLogin() {
        QFETCH(QString, choice);
        std::unique_ptr<testing_support::TempDatabase> existing;
        QString expected; // the value library.conf must name
        ui::ScriptedDialogs dialogs;
        std::function<void(shell::FirstRunWindow *)> answer;
        const QString made = root_.filePath("Новая библиотека.mdb");

        if (choice == "open") {
            existing = std::make_unique<testing_support::TempDatabase>(false);
            QDir::setCurrent(root_.filePath("cwd"));
            expected = existing->file();
            // A file that is no library is refused first, and the window stays.
            const QString text = root_.filePath("заметки.txt");
            QFile f(text);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("не база данных\n");
            f.close();
            dialogs.planOpenDatabase(text);
            dialogs.planError();
            dialogs.planOpenDatabase(expected);
            answer = [](shell::FirstRunWindow *w) {
                w->OpenButton->click();
                QVERIFY(w->isVisible());
                w->OpenButton->click();
            };
        } else if (choice == "empty") {
            expected = made;
            // Two passwords that differ are refused before any file is asked for.
            dialogs.planInformation("Пароли не совпадают. Введите пароль администратора ещё раз в оба поля.");
            dialogs.planSaveDatabase(made);
            dialogs.planInformation();
            answer = [](shell::FirstRunWindow *w) {
                w->PasswordEdit->setText("Секрет-1");
                w->PasswordAgain->setText("Секрет-2");
                w->EmptyButton->click();
                w->PasswordAgain->setText("Секрет-1");
                w->EmptyButton->click();
            };
        } else if (choice == "demo") {
            expected = made;
            dialogs.planSaveDatabase(made);
            dialogs.planInformation();
            answer = [](shell::FirstRunWindow *w) { w->DemoButton->click(); };
        } else {
            existing = std::make_unique<testing_support::TempDatabase>(true);
            qunsetenv("LIBRARY_DATABASE"); // the case's own server database is found only through the window
            QDir::setCurrent(root_.filePath("cwd"));
            expected = existing->location();
            // A string with a password is refused, and never written anywhere.
            dialogs.planError();
            answer = [expected](shell::FirstRunWindow *w) {
                w->ServerEdit->setText(expected + " password=тайна");
                w->ServerButton->click();
                QVERIFY(w->isVisible());
                w->ServerEdit->setText("  " + expected + " ");
                QTest::keyClick(w->ServerEdit, Qt::Key_Return);
            };
        }

        const Start start = startWith(answer);
        QCOMPARE(start.status, 0);
        QVERIFY(start.splashShown && start.loginShown);
        QVERIFY(dialogs.done());
        if (choice == "server")
            QCOMPARE(start.opened, QString("server"));
        else
            QCOMPARE(QFileInfo(start.opened).canonicalFilePath(), QFileInfo(expected).canonicalFilePath());

        // library.conf names the choice, is its owner's only, and is what the next start finds.
        QCOMPARE(modeOf(conf()), 0600);
        QCOMPARE(modeOf(QFileInfo(conf()).absolutePath()), 0700);
        const data::DatabaseLocation next = data::locateDatabase();
        QCOMPARE(next.value, expected);
        QCOMPARE(next.origin, "файл настроек " + conf());
        QFile written(conf());
        QVERIFY(written.open(QIODevice::ReadOnly));
        const QString content = QString::fromUtf8(written.readAll());
        QVERIFY2(content.contains("database=" + expected + "\n") && !content.contains("тайна"), qPrintable(content));

        if (choice == "server")
            QVERIFY2(dialogs.errors().value(0).contains("Пароль не записывают"), qPrintable(dialogs.errors().value(0)));
        if (choice == "empty") {
            const QString stored = storedAdministratorPassword(made);
            QVERIFY2(stored.startsWith("$argon2id$"), qPrintable(stored));
            QVERIFY(passwords::verify("Секрет-1", stored));
        } else if (choice == "demo") {
            // The accounts are shown once, and the administrator's password shown is the one stored.
            const QString shown = dialogs.texts().constLast();
            const QRegularExpressionMatch m =
                QRegularExpression("^Администратор: (\\S+)$", QRegularExpression::MultilineOption).match(shown);
            QVERIFY2(m.hasMatch() && shown.contains(made), qPrintable(shown));
            QVERIFY(passwords::verify(m.captured(1), storedAdministratorPassword(made)));
            QVERIFY2(shown.contains(QRegularExpression("Читатель «[^»]+»: \\S+")), qPrintable(shown));
        }
    }

    // Other lines of a library.conf that is already there stay; its old database line goes.
    void keepsTheOtherSettings() {
        QDir().mkpath(QFileInfo(conf()).absolutePath());
        QFile old(conf());
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("# мои настройки\ndatabase=\ncolour=зелёный\n");
        old.close();
        QVERIFY(QFile::setPermissions(QFileInfo(conf()).absolutePath(),
                                      QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                          QFileDevice::ReadOther | QFileDevice::ExeOther));
        data::rememberDatabase("/srv/Библиотека.mdb");
        QVERIFY(old.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(old.readAll()),
                 QString("# мои настройки\ncolour=зелёный\ndatabase=/srv/Библиотека.mdb\n"));
        QCOMPARE(modeOf(conf()), 0600);
        QCOMPARE(modeOf(QFileInfo(conf()).absolutePath()), 0700);
    }

    // Leaving the window, by its button or by a file dialog cancelled first, ends the program
    // with a failure status; no window of the program, no library.conf, no file.
    void leavingWritesNothing() {
        ui::ScriptedDialogs dialogs;
        dialogs.planSaveDatabase(std::nullopt);
        const Start start = startWith([](shell::FirstRunWindow *w) {
            w->DemoButton->click();
            QVERIFY(w->isVisible());
            w->QuitButton->click();
        });
        QCOMPARE(start.status, 1);
        QVERIFY(!start.splashShown && !start.loginShown);
        QVERIFY(dialogs.done());
        QVERIFY(!QFile::exists(conf()));
        QCOMPARE(QDir(root_.path()).entryList(QDir::Files), QStringList());
        QCOMPARE(QDir(root_.filePath("cwd")).entryList(QDir::Files), QStringList());
        for (int n = 1; n <= 22; ++n)
            QVERIFY(!app::forms().form(n));
    }

    // The built program on a real display (Xvfb): finding nothing, it shows the window
    // where the desktop menu's start needs it; Esc leaves it, with nothing written.
    void shownByTheProgramOnADisplay() {
        const QString xvfb = QStandardPaths::findExecutable("Xvfb");
        const QString xdotool = QStandardPaths::findExecutable("xdotool");
        QVERIFY2(!xvfb.isEmpty() && !xdotool.isEmpty(), "Xvfb and xdotool are needed (scripts/install-deps.sh)");
        constexpr int kPatienceMs = 60000; // each wait ends as soon as its event comes
        QProcess server;
        server.start(xvfb, {"-displayfd", "1", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"});
        QByteArray number;
        QElapsedTimer waited;
        waited.start();
        while (!number.contains('\n') && waited.elapsed() < kPatienceMs && server.state() != QProcess::NotRunning) {
            server.waitForReadyRead(200);
            number += server.readAllStandardOutput();
        }
        QVERIFY2(number.contains('\n'), "Xvfb did not start");

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove("LIBRARY_DATABASE");
        env.insert("DISPLAY", ":" + QString::fromLatin1(number.trimmed()));
        env.insert("QT_QPA_PLATFORM", "xcb");
        env.insert("XDG_CONFIG_HOME", root_.filePath("config"));
        env.insert("XDG_CONFIG_DIRS", root_.filePath("system"));
        QProcess program;
        program.setProcessEnvironment(env);
        program.setWorkingDirectory(root_.filePath("cwd"));
        program.start(LIBRARY_PROGRAM, QStringList());
        QVERIFY(program.waitForStarted(kPatienceMs));
        const auto xdo = [&](const QStringList &args) {
            QProcess p;
            p.setProcessEnvironment(env);
            p.start(xdotool, args);
            if (!p.waitForFinished(kPatienceMs))
                p.kill();
            p.waitForFinished();
            return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
        };
        const QString window = xdo({"search", "--sync", "--onlyvisible", "--pid", QString::number(program.processId()),
                                    "--name", "выбор базы данных"})
                                   .section('\n', 0, 0);
        QVERIFY2(!window.isEmpty(), qPrintable(QString::fromUtf8(program.readAllStandardError())));
        xdo({"windowfocus", "--sync", window});
        xdo({"key", "Escape"});
        QVERIFY(program.waitForFinished(kPatienceMs));
        QCOMPARE(program.exitCode(), 1);
        QVERIFY2(!program.readAllStandardError().contains("не найдена"),
                 "the message is for a start without a display");
        QVERIFY(!QFile::exists(conf()));
        QCOMPARE(QDir(root_.filePath("cwd")).entryList(QDir::Files), QStringList());
        server.terminate();
        server.waitForFinished(kPatienceMs);
    }
};

LIBRARY_TEST(TestFirstRun)
#include "test_first_run.moc"
