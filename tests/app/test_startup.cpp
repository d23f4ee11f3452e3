// Start-up in the test process: the 22 windows as created, a failed start shown in one
// message box with no window ever shown and the file left as it was, the splash
// window's first tick, and the exit request from the frame's close control and from the
// workspaces' "Выйти".

#include "support/database.h"
#include "support/registry.h"

#include "app/Unit1.h"
#include "app/Unit2.h"
#include "app/forms.h"
#include "data/schema.h"
#include "shell/startup.h"
#include "ui/application.h"
#include "ui/controls.h"
#include "ui/scripted_dialogs.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QRegularExpression>
#include <QSpontaneKeyEvent>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <memory>

#include <linux/capability.h>
#include <sqlite3.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// Shared by the frame-close and menu cases, so both ways out are held to the same wording. The
// trailing blank is part of the string that is handed to planQuestion.
const QString kExitQuestion = QStringLiteral("Вы уверены что хотите выйти из программы? ");

// Reads the state at one moment, so a window shown and hidden again in between goes unnoticed
// here; ShownWindows below covers that. A visible window without an object name still adds an
// empty entry, which keeps the isEmpty() checks honest.
QStringList visibleWindows() {
    QStringList names;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->isVisible())
            names << w->objectName();
    return names;
}

// Records every window shown while it lives.
class ShownWindows : public QObject {
public:
    // A filter on the application object sees events for the objects of its thread before they do.
    // QObject's destructor takes the filter off again, so the lifetime of this object is the
    // recording period.
    ShownWindows() { qApp->installEventFilter(this); }
    QStringList names;
    bool eventFilter(QObject *o, QEvent *e) override {
        // Child widgets receive Show as well, and isWindow() drops them. The isWidgetType() test
        // has to come first because it is what makes the static_cast valid.
        if (e->type() == QEvent::Show && o->isWidgetType() && static_cast<QWidget *>(o)->isWindow())
            names << o->objectName();
        // False passes the event on. Returning true would swallow the Show event and change the
        // behaviour being recorded.
        return false;
    }
};

// The status the application's event loop ends with while `action` runs in it, or -1
// when nothing ended it within a few seconds.
int exitStatusOf(const std::function<void()> &action) {
    // Queued rather than called directly: QApplication::exit() has no effect before exec() has
    // started, so an action run at once would leave the loop waiting for the watchdog.
    QTimer::singleShot(0, qApp, action);
    // A local timer, so it dies with this call and cannot end a loop that a later step starts.
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, qApp, [] { QApplication::exit(-1); });
    watchdog.start(5000);
    return QApplication::exec();
}

// Name and content of every file in `dir`.
QMap<QString, QByteArray> snapshot(const QString &dir) {
    // The values are SHA-256 digests, not the bytes themselves. Comparing two maps therefore
    // checks names and contents together, and a journal or other side file left in the folder
    // shows up as an extra key.
    QMap<QString, QByteArray> files;
    for (const QFileInfo &info : QDir(dir).entryInfoList(QDir::Files | QDir::Hidden)) {
        QFile f(info.filePath());
        // A file that cannot be opened is left out of the map without a failure, so the folder and
        // its files must be readable when the snapshot is taken.
        if (f.open(QIODevice::ReadOnly))
            files.insert(info.fileName(), QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256));
    }
    return files;
}

// The close event the window system sends when the user presses the frame's close
// control; true when the window accepted it (and would be hidden).
bool closeByFrame(QWidget *window) {
    // An event starts out accepted, so the result is false when a handler on the way calls
    // ignore(). Delivering the event by hand does not hide the widget; QWidget::close() would do
    // that.
    QCloseEvent event;
    // The spontaneous flag marks an event as coming from the window system. Application code
    // cannot set it on an event directly, hence the detour through Qt Test's own helper class.
    QSpontaneKeyEvent::setSpontaneous(&event);
    qApp->notify(window, &event); // sendEvent would make it a non-spontaneous one
    return event.isAccepted();
}

// Searches the whole object tree under the workspace and returns the first match. Null means there
// is no such item, and the caller skips its case then.
QAction *exitItem(QWidget *workspace) {
    for (QAction *a : workspace->findChildren<QAction *>())
        if (ui::withoutMnemonic(a->text()) == "Выйти")
            return a;
    return nullptr;
}

// Another program holding the database for itself: an exclusive transaction in
// exclusive locking mode, kept open while it lives.
class Holder {
public:
    // The file must already exist and contain the table Администратор. The open flags lack
    // SQLITE_OPEN_CREATE, so a wrong path fails instead of leaving a new empty file behind.
    // Callers check holds() before relying on the lock.
    explicit Holder(const QString &file) {
        if (sqlite3_open_v2(QFile::encodeName(file).constData(), &db_, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK)
            holds_ = sqlite3_exec(db_,
                                  "PRAGMA locking_mode = EXCLUSIVE; BEGIN EXCLUSIVE; "
                                  "UPDATE Администратор SET Администратор = Администратор",
                                  nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    ~Holder() {
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        // SQLite hands back a handle even when opening fails, and that handle has to be closed
        // too, so this does not depend on holds_.
        sqlite3_close(db_);
    }
    bool holds() const { return holds_; }

private:
    sqlite3 *db_ = nullptr;
    bool holds_ = false;
};

// Root passes every permission check; while this lives, this thread is without that power
// (it stays permitted and comes back), as a user's program would be.
class WithoutPermissionOverride {
public:
    WithoutPermissionOverride() {
        // The version must be set before the call because it tells the kernel how much data to
        // exchange: version 3 uses two structures, for 64 capability bits in two 32-bit halves.
        // The pid stays zero, which means the calling thread.
        header_.version = _LINUX_CAPABILITY_VERSION_3;
        if (syscall(SYS_capget, &header_, saved_) != 0)
            return;
        // The change is made on a copy, so saved_ keeps the state the destructor puts back.
        __user_cap_data_struct lowered[2] = {saved_[0], saved_[1]};
        // Both capabilities have numbers below 32 and therefore sit in the first structure. With
        // CAP_DAC_OVERRIDE at 1 and CAP_DAC_READ_SEARCH at 2 the mask is 0b110. For an ordinary
        // user these bits are already clear and the call changes nothing.
        lowered[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        active_ = syscall(SYS_capset, &header_, lowered) == 0;
    }
    ~WithoutPermissionOverride() {
        // If either system call in the constructor failed, nothing was lowered and there is
        // nothing to restore.
        if (active_)
            syscall(SYS_capset, &header_, saved_);
    }
    // A copy would restore the capabilities when it was destroyed, while the original still counts
    // on them being lowered.
    WithoutPermissionOverride(const WithoutPermissionOverride &) = delete;
    WithoutPermissionOverride &operator=(const WithoutPermissionOverride &) = delete;

private:
    __user_cap_header_struct header_{};
    __user_cap_data_struct saved_[2]{};
    bool active_ = false;
};

} // namespace

// Cases build a TempDatabase and a ScriptedDialogs first, then start the program through
// shell::createWindows() or shell::run(). An answer is planned before the step that provokes the
// dialog, and dialogs.done() afterwards confirms that the plan was used up.
class TestStartup : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this after each test function and after each data row. The case's locals are
    // gone by then, its TempDatabase among them, so the windows are destroyed after the database
    // helper. Failed starts pass through here too, with no windows made.
    void cleanup() {
        shell::destroyWindows();
        QVERIFY(visibleWindows().isEmpty());
    }

    void createsTheWindowsInTheirOrder() {
        testing_support::TempDatabase db;
        ui::ScriptedDialogs dialogs;
        shell::createWindows();
        // Indexed with n - 1, so the order is that of the window numbers and the list needs 22
        // entries. The comparison is exact, including the blank at the end of "Характер
        // переиздания ".
        const QStringList captions = {"",
                                      "Авторизация пользователя",
                                      "Администрирование",
                                      "Библиотекарь",
                                      "Читатель",
                                      "Виды изданий",
                                      "Предметная рубрика",
                                      "Издательства",
                                      "Города",
                                      "Редакторы",
                                      "Составители",
                                      "Характер переиздания ",
                                      "Языки",
                                      "Переводчики",
                                      "Художники",
                                      "Авторы",
                                      "Заглавия",
                                      "Аннотации",
                                      "Изменение списка Изданий",
                                      "Изменение списка Переплетов",
                                      "Размещение переплетов",
                                      "Поиск нужного издания"};
        for (int n = 1; n <= 22; ++n) {
            // One number ties together the registry slot, the class, the object name and the
            // caption. For n = 4 these are form(4), TForm4, Form4 and "Библиотекарь". Window 1,
            // the splash, is the one without a frame.
            ui::Form *form = app::forms().form(n);
            QVERIFY2(form, qPrintable(QString::number(n)));
            QCOMPARE(QString(form->metaObject()->className()), QString("TForm%1").arg(n));
            QCOMPARE(form->objectName(), QString("Form%1").arg(n));
            QCOMPARE(form->caption(), captions[n - 1]);
            QCOMPARE(bool(form->windowFlags() & Qt::FramelessWindowHint), n == 1);
        }
        // The typed member and the numbered slot are two ways to the same window. They must agree,
        // since code and tests use both.
        QCOMPARE(static_cast<ui::Form *>(app::forms().Form2), app::forms().form(2));
        QVERIFY(app::forms().Form2->ADOConnection1.isOpen());
        QVERIFY(visibleWindows().isEmpty()); // nothing is shown before the event loop runs

        TForm1 *splash = app::forms().Form1;
        QCOMPARE(splash->clientSize(), QSize(700, 500));
        QVERIFY(splash->Image1->hasScaledContents());
        QVERIFY(!splash->Image1->pixmap().isNull());
        // The pixmap keeps its own 965 by 649 pixels and the label scales it to 700 by 500. The
        // ratio is not preserved: the width shrinks by about 1.38, the height by about 1.30.
        QCOMPARE(splash->Image1->pixmap().size(), QSize(965, 649));
        QCOMPARE(splash->Image1->geometry(), QRect(0, 0, 700, 500));
        QCOMPARE(splash->Label1->font().pixelSize(), 48);
        QCOMPARE(splash->Label2->font().pixelSize(), 32);
        QCOMPARE(splash->Label1->text(), ui::kBannerText1);
        QCOMPARE(splash->Label2->text(), ui::kBannerText2);
        QVERIFY(splash->Timer1->isActive()); // running from creation
        QCOMPARE(splash->Timer1->interval(), 4000);
        QVERIFY(dialogs.done());
    }

    // Every reason a database file cannot be used stops the start with its own message,
    // worded in Russian and saying what helps, and leaves the file as it was.
    void failedStartShowsOneMessage_data() {
        // The value of "kind" selects the branch that prepares the file in the test body. The
        // other two columns are fragments the message must contain, next to the file name, so the
        // rest of the wording may change freely.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("says"); // what is wrong
        QTest::addColumn<QString>("hint"); // what the message tells to do
        QTest::newRow("missing file") << "missing"
                                      << "не найден"
                                      << "library-db create";
        QTest::newRow("text file") << "text"
                                   << "не является базой данных программы"
                                   << "library-db create";
        QTest::newRow("truncated database") << "truncated"
                                            << "повреждён"
                                            << "library-db create";
        QTest::newRow("SQLite file of another program") << "foreign"
                                                        << "другой программы"
                                                        << "library-db create";
        QTest::newRow("old Jet file") << "jet"
                                      << "старого формата"
                                      << "library-db import-mdb";
        QTest::newRow("held by another program") << "busy"
                                                 << "сейчас занята"
                                                 << "Повторите попытку";
        QTest::newRow("read-only file") << "read-only file"
                                        << "доступен только для чтения"
                                        << "Разрешите запись в файл";
        QTest::newRow("read-only folder") << "read-only folder"
                                          << "нельзя записывать"
                                          << "Разрешите запись в папку";
        QTest::newRow("WAL file in a read-only folder") << "wal read-only folder"
                                                        << "нельзя записывать"
                                                        << "Разрешите запись в папку";
        QTest::newRow("missing table") << "missing table"
                                       << "нет таблицы «Выдача»"
                                       << "library-db check --repair";
        QTest::newRow("missing column") << "missing column"
                                        << "в таблице «Пароли» нет столбца «Пароль»"
                                        << "library-db check --repair";
        QTest::newRow("newer schema") << "newer"
                                      << "более новой версии программы"
                                      << "Установите новую версию";
        QTest::newRow("older schema") << "older"
                                      << "прежней версии программы"
                                      << "library-db upgrade Библиотека.mdb";
    }
    void failedStartShowsOneMessage() {
        // The cases damage a file on disk, which has no counterpart when the tests run against a
        // server.
        if (testing_support::TempDatabase::onServer())
            QSKIP("a file that cannot be opened; the server's start-up failures have their own cases");
        QFETCH(QString, kind);
        QFETCH(QString, says);
        QFETCH(QString, hint);
        QTemporaryDir dir;
        // shell::run() takes no path, so the current directory is what leads it to the prepared
        // file. The old directory is remembered because the setting belongs to the whole process
        // and later cases share it.
        const QString previous = QDir::currentPath();
        QDir::setCurrent(dir.path());
        const QString file = dir.filePath("Библиотека.mdb");
        // Plain SQL on a file of ours, to damage it as the case needs.
        const auto ours = [&](const QStringList &statements) {
            {
                testing_support::TempDatabase fresh;
                // QFile::copy refuses to overwrite, so this works once per folder. A QVERIFY that
                // fails in here returns from the lambda alone; the failure is still recorded for
                // the case.
                QVERIFY(QFile::copy(fresh.file(), file));
            }
            // Set again after the TempDatabase has gone, so the run finds the scratch folder
            // whatever the helper did to the current directory.
            QDir::setCurrent(dir.path());
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "damage");
            db.setDatabaseName(file);
            QVERIFY(db.open());
            for (const QString &sql : statements)
                QVERIFY2(QSqlQuery(db).exec(sql), qPrintable(sql));
            db.close();
            // removeDatabase() expects that no QSqlDatabase object still refers to the connection.
            // Assigning an empty one drops the last reference; the queries above were temporaries
            // and are gone already.
            db = QSqlDatabase();
            QSqlDatabase::removeDatabase("damage");
        };

        // Declared outside the branches so that the lock lasts through the run and the second
        // snapshot. "missing" has no branch below: its folder simply stays empty.
        std::unique_ptr<Holder> holder;
        if (kind == "text") {
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("Читатели; Библиотекари; Пароли\n");
        } else if (kind == "truncated") {
            {
                testing_support::TempDatabase full;
                QFile whole(full.file());
                QVERIFY(whole.open(QIODevice::ReadOnly));
                QFile f(file);
                QVERIFY(f.open(QIODevice::WriteOnly));
                // The first 1000 bytes include SQLite's 100-byte header, so the file still
                // presents itself as a SQLite database while most of its content is cut off. That
                // separates this case from the plain text file.
                f.write(whole.read(1000));
            }
            QDir::setCurrent(dir.path());
        } else if (kind == "foreign") {
            QSqlDatabase other = QSqlDatabase::addDatabase("QSQLITE", "foreign");
            other.setDatabaseName(file);
            QVERIFY(other.open());
            QSqlQuery(other).exec("create table Заметки (Текст text)");
            other.close();
            other = QSqlDatabase();
            QSqlDatabase::removeDatabase("foreign");
        } else if (kind == "jet") {
            QVERIFY(QFile::copy(LIBRARY_FIXTURES_DIR "/jet4/jackcess-test2V2000.mdb", file));
            // A copied file takes over the permissions of its source. Making it writable keeps the
            // read-only check from answering before the format is recognised.
            QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner);
        } else if (kind == "busy") {
            ours({});
            holder = std::make_unique<Holder>(file);
            QVERIFY(holder->holds());
        } else if (kind == "read-only file") {
            ours({});
            // The folder stays writable here, so this row is about the file alone; the next branch
            // does the reverse.
            QVERIFY(QFile::setPermissions(file, QFile::ReadOwner | QFile::ReadGroup));
        } else if (kind == "read-only folder" || kind == "wal read-only folder") {
            // The WAL setting is stored in the database file and survives closing. When the last
            // connection closes, SQLite removes the -wal and -shm files, so the next opening has
            // to create them again in a folder that no longer allows it.
            ours({kind == "wal read-only folder" ? "PRAGMA journal_mode = WAL" : "PRAGMA journal_mode = DELETE"});
            QVERIFY(QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner));
        } else if (kind == "missing table") {
            // With foreign keys enforced, DROP TABLE first deletes the rows and can be refused
            // because of references. Switching enforcement off makes the damage independent of the
            // data.
            ours({"PRAGMA foreign_keys = OFF", "DROP TABLE Выдача"});
        } else if (kind == "missing column") {
            // Renaming keeps the table, its rows and its other columns, so the one thing amiss is
            // the name Пароль.
            ours({"ALTER TABLE Пароли RENAME COLUMN Пароль TO Пароль_старый"});
        } else if (kind == "newer") {
            // user_version is an integer SQLite keeps in the file header. One above and one below
            // schema::kVersion are the nearest values that must be turned down, so the two rows
            // pin the check to exact equality.
            ours({"PRAGMA user_version = " + QString::number(schema::kVersion + 1)});
        } else if (kind == "older") {
            ours({"PRAGMA user_version = " + QString::number(schema::kVersion - 1)});
        }
        const auto before = snapshot(dir.path());
        // Checks the preparation itself: a branch that failed to produce a file would otherwise
        // pass for the missing-file case.
        QCOMPARE(before.isEmpty(), kind == "missing");

        ui::ScriptedDialogs dialogs;
        // Planned without a text, because the wording is examined afterwards from
        // dialogs.errors().
        dialogs.planError();
        ShownWindows shown;
        int status = 0;
        {
            // The block ends right after the run, so the capabilities are back before the
            // permissions are restored and the folder is read again.
            const WithoutPermissionOverride asAUser; // root would write anyway
            status = shell::run();
        }
        // Directory and permissions are restored before the first check, since a failing check
        // leaves the function at once. Without write permission on the folder, QTemporaryDir could
        // not remove its contents.
        QDir::setCurrent(previous);
        QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        const auto after = snapshot(dir.path());
        // Let go after the second snapshot: the rollback and the closing could otherwise alter the
        // folder between the run and the comparison.
        holder.reset();

        QVERIFY(status != 0);
        QVERIFY(dialogs.done());
        QCOMPARE(dialogs.count(), 1);
        // value(0) yields an empty string when no error was recorded, so a missing message fails
        // the next check instead of reading past the end.
        const QString message = dialogs.errors().value(0);
        QVERIFY2(message.contains("Библиотека.mdb") && message.contains(says) && message.contains(hint),
                 qPrintable(message));
        // None of the database engine's own English words.
        static const QRegularExpression english(
            "\\b(database|unable|locked|malformed|readonly|attempt|no such|not a|disk|file|error)\\b(?!=)",
            QRegularExpression::CaseInsensitiveOption);
        // The lookahead at the end of the pattern spares a word directly followed by an equals
        // sign: "file=x" passes, "file x" does not. The word boundaries let longer words through,
        // and "library-db" contains none of the listed words.
        QVERIFY2(!english.match(message).hasMatch(), qPrintable(message));
        QCOMPARE(shown.names, QStringList()); // no window before or after the message
        QVERIFY(visibleWindows().isEmpty());
        for (int n = 1; n <= 22; ++n)
            QVERIFY(!app::forms().form(n));
        QCOMPARE(after, before); // nothing created, nothing changed
    }

    void splashShowsTheLoginOnce() {
        testing_support::TempDatabase db;
        ui::ScriptedDialogs dialogs;
        shell::createWindows();
        TForm1 *splash = app::forms().Form1;
        TForm2 *login = app::forms().Form2;
        splash->Show();
        QVERIFY(splash->isVisible());
        QVERIFY(!login->isVisible());
        QVERIFY(splash->Timer1->isActive());

        // Another activation leaves the running timer as it is: it is not started anew.
        // (A period this long runs on a coarse timer, up to 5 % late: wait well beyond that.)
        QTest::qWait(800);
        // After 800 ms of the 4000 ms period about 3200 ms remain, or 3400 with a timer 5 % (200
        // ms) late. The limit of 3600 lies above that and clearly below the 4000 a restarted timer
        // would show.
        const int remaining = splash->Timer1->remainingTime();
        QVERIFY2(remaining > 0 && remaining < 3600, qPrintable(QString::number(remaining)));
        splash->FormActivate();
        QVERIFY(splash->Timer1->isActive());
        const int after = splash->Timer1->remainingTime();
        QVERIFY2(after <= remaining, qPrintable(QString("%1 > %2").arg(after).arg(remaining)));

        // Changing the interval of a running timer starts it again with the new period, so the
        // tick comes after about 20 ms instead of some three seconds.
        splash->Timer1->setInterval(20); // the period itself is checked with the created windows
        QTRY_VERIFY(login->isVisible());
        QVERIFY(!splash->isVisible());
        QVERIFY(!splash->Timer1->isActive());
        // Ten times the shortened period: a timer that went on ticking would have had time to
        // bring the splash back or show another window.
        QTest::qWait(200);
        QVERIFY(!splash->isVisible());
        QCOMPARE(visibleWindows(), QStringList{"Form2"});
        QVERIFY(dialogs.done());
    }

    // The program shows the splash once the database is open, before the windows that read
    // data are made, and the login window only after all 22 exist.
    void runShowsTheSplashBeforeTheWindowsThatReadData() {
        testing_support::TempDatabase db;
        ui::ScriptedDialogs dialogs;
        struct Watch : QObject {
            QStringList events;
            bool eventFilter(QObject *o, QEvent *e) override {
                if (e->type() != QEvent::Show || !o->isWidgetType() || !static_cast<QWidget *>(o)->isWindow())
                    return false;
                const app::Forms &f = app::forms();
                // Counted while the Show event is on its way, so the number tells how far creation
                // had come at that very moment, not when the run ended.
                int made = 0;
                for (int n = 1; n <= 22; ++n)
                    made += f.form(n) != nullptr;
                events << QString("%1 shown, %2 made").arg(o->objectName()).arg(made);
                if (o == f.Form1) {
                    f.Form1->Timer1->setInterval(50); // the showing starts it anew with this period
                    QTimer::singleShot(60000, qApp, [] { QApplication::exit(-1); }); // the login never came
                } else if (o == f.Form2) {
                    // Queued so that the showing of the login window is completed before the loop
                    // is told to end. Status 0 tells this exit from the -1 of the time limit
                    // above.
                    QTimer::singleShot(0, qApp, [] { QApplication::exit(0); });
                }
                return false;
            }
        } watch;
        qApp->installEventFilter(&watch);
        const int status = shell::run();
        qApp->removeEventFilter(&watch);
        QCOMPARE(status, 0);
        // The list also proves that no other window was shown and that neither of these was shown
        // twice.
        QCOMPARE(watch.events, (QStringList{"Form1 shown, 2 made", "Form2 shown, 22 made"}));
        QVERIFY(dialogs.done());
    }

    // The frame's close control of the login window and of the workspaces asks the exit
    // request; closing the login window from code (as after a login) does not.
    void frameCloseAsksToExit_data() {
        QTest::addColumn<int>("window");
        // Windows 2 to 5 are the login window and the three workspaces, in the order of the
        // captions checked above.
        for (int n = 2; n <= 5; ++n)
            QTest::newRow(qPrintable(QString("Form%1").arg(n))) << n;
    }
    void frameCloseAsksToExit() {
        QFETCH(int, window);
        testing_support::TempDatabase db;
        ui::ScriptedDialogs dialogs;
        shell::createWindows();
        TForm2 *login = app::forms().Form2;
        ui::Form *form = app::forms().form(window);

        dialogs.planQuestion(false, kExitQuestion);
        // With the answer "no" nothing tries to end the event loop, so the event can be delivered
        // directly, without exitStatusOf.
        QVERIFY(!closeByFrame(form)); // the window stays
        QVERIFY(dialogs.done());
        QVERIFY(login->ADOConnection1.isOpen());

        dialogs.planQuestion(true, kExitQuestion);
        // The answer "yes" ends the event loop, so the close has to happen inside a running one. 0
        // comes from the program's own exit; -1 would mean that the watchdog had to end it.
        QCOMPARE(exitStatusOf([form] { closeByFrame(form); }), 0);
        QVERIFY(dialogs.done());
        QVERIFY(!login->ADOConnection1.isOpen());
        // The exit closed the connection. The steps below show a window again, so it is reopened
        // on the same database.
        login->ADOConnection1.open(db.location());

        // Other windows only hide, and closing from code asks nothing.
        QVERIFY(closeByFrame(app::forms().form(6)));
        form->Show();
        form->Close();
        QVERIFY(!form->isVisible());
        // Both dialogs are the two planned questions. The close of window 6 and the close from
        // code added none.
        QCOMPARE(dialogs.count(), 2);
    }

    void workspaceExitItem_data() {
        QTest::addColumn<int>("window");
        QTest::newRow("administration window") << 3;
        QTest::newRow("librarian window") << 4;
        QTest::newRow("reader window") << 5;
    }
    void workspaceExitItem() {
        QFETCH(int, window);
        testing_support::TempDatabase db;
        ui::ScriptedDialogs dialogs;
        shell::createWindows();
        QAction *item = exitItem(app::forms().form(window));
        if (!item)
            QSKIP("this workspace has no menu item «Выйти» yet");
        TForm2 *login = app::forms().Form2;

        dialogs.planQuestion(false, kExitQuestion);
        // trigger() emits the same signal as a click in the menu, without the menu having to be
        // opened.
        item->trigger();
        QVERIFY(dialogs.done());
        QVERIFY(login->ADOConnection1.isOpen());

        dialogs.planQuestion(true, kExitQuestion);
        QCOMPARE(exitStatusOf([item] { item->trigger(); }), 0);
        QVERIFY(dialogs.done());
        QVERIFY(!login->ADOConnection1.isOpen());
    }
};

// A Q_OBJECT class defined in a source file needs its moc output included in that same file, after
// the class.
LIBRARY_TEST(TestStartup)
#include "test_startup.moc"
