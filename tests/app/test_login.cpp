// The login window: role and name lists, pick-only typing, the password check with
// hashed and plain stored values, the session, the error for a missing name, and the exit
// request from the button and from the window frame.

#include "support/database.h"
#include "support/registry.h"

#include "app/Unit2.h"
#include "app/forms.h"
#include "app/passwords.h"
#include "app/session.h"
#include "ui/application.h"
#include "ui/controls.h"
#include "ui/scripted_dialogs.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <functional>
#include <memory>

namespace {

// Drives the login form through its own widgets and checks the screen, the session and the stored
// password rows after each step. Around each test, init builds a temporary database, scripted
// dialogs, the form and three plain forms registered as windows 3 to 5, and cleanup takes them
// down again. Tests insert accounts directly, choose a role and then a name, because choosing a
// role refills the name list, and press the buttons. An expected dialog is planned before the
// action that raises it, and done() then tells whether the plan was met. The session is global, so
// tests that compare it put known values there first.
const QString kExitQuestion = QStringLiteral("Вы уверены что хотите выйти из программы? ");

// The user picks the entry `text` of a list, as with the mouse or the arrow keys.
void choose(ui::ComboBox *list, const QString &text) {
    // findText gives -1 for a missing entry. The check stops here, because setCurrentIndex(-1)
    // would silently clear the choice instead.
    const int index = list->findText(text);
    QVERIFY2(index >= 0, qPrintable("no entry " + text + " in " + list->objectName()));
    list->setCurrentIndex(index);
    // Qt keeps activated for a choice made by the user and does not send it from setCurrentIndex,
    // so it is sent by hand. The index is set first, so a slot that reads the list already finds
    // the new choice.
    emit list->activated(index);
}

// Types `text` key by key (Cyrillic too) into `w`.
void type(QWidget *w, const QString &text) {
    // The key code stays Key_unknown and the character travels as the text of the event, which is
    // what a line edit inserts. Letters outside the Latin keys therefore need no key code.
    for (const QChar ch : text)
        QTest::sendKeyEvent(QTest::Click, w, Qt::Key_unknown, QString(ch), Qt::NoModifier);
}

// Keeps the list order, so one comparison checks content, sorting and count together.
QStringList entries(const ui::ComboBox *list) {
    QStringList all;
    for (int i = 0; i < list->itemCount(); ++i)
        all << list->item(i);
    return all;
}

// Runs `action` inside the application's event loop and gives the status the loop ended
// with, or -1 when nothing ended it within a few seconds.
int exitStatusOf(const std::function<void()> &action) {
    // The zero timer fires once exec() below is running. Called directly, the action could ask for
    // the exit before there was a loop to end, and the request would be lost.
    QTimer::singleShot(0, qApp, action);
    // Local on purpose: the timer dies on return, so it cannot end a loop that a later test
    // starts.
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, qApp, [] { QApplication::exit(-1); });
    watchdog.start(5000);
    return QApplication::exec();
}

} // namespace

class TestLogin : public QObject {
    Q_OBJECT

    std::unique_ptr<testing_support::TempDatabase> db;
    std::unique_ptr<ui::ScriptedDialogs> dialogs;
    std::unique_ptr<TForm2> login;
    // Owns the forms; the registry in app::forms() is given plain pointers to them.
    std::vector<std::unique_ptr<ui::Form>> workspaces; // stand-ins of windows 3, 4 and 5

    // Tests tell readers apart by card number, so surname and first name are fixed. The returned
    // key is what a password row stores in Код_читателя.
    qint64 addReader(const QString &card) {
        return db->insert("insert into Читатели (Номер_билета, Фамилия, Имя) values (?, 'Фамилия', 'Имя')", {card});
    }
    // The patronymic is a QVariant so that a test can store NULL with QVariant() as well as a
    // text.
    qint64 addLibrarian(const QString &surname, const QString &name, const QVariant &patronymic) {
        return db->insert("insert into Библиотекари (Фамилия, Имя, Отчество) values (?, ?, ?)",
                          {surname, name, patronymic});
    }
    // Type 0 ties the row to a librarian and any other value to a reader, each through its own key
    // column. The text is stored as given, so the caller decides between a plain value and a hash.
    void addPassword(int type, qint64 key, const QString &stored) {
        db->insert(type == 0 ? "insert into Пароли (Тип_пользователя, Код_библиотекаря, Пароль) values (0, ?, ?)"
                             : "insert into Пароли (Тип_пользователя, Код_читателя, Пароль) values (1, ?, ?)",
                   {key, stored});
    }
    // Typing adds to what the field holds, so it is cleared first; otherwise a second attempt
    // would extend the first one's text.
    void typePassword(const QString &text) {
        login->Edit1->clear();
        type(login->Edit1, text);
    }
    void press(QPushButton *button) { QTest::mouseClick(button, Qt::LeftButton); }
    ui::Form *workspace(int n) const { return app::forms().form(n); }

private slots:
    // The switch belongs to the passwords module and outlives this object, so cleanupTestCase has
    // to turn it back.
    void initTestCase() { passwords::useFastHashingForTests(); }
    void cleanupTestCase() { passwords::useFastHashingForTests(false); }

    void init() {
        // The database has to exist before the form, whose connection is already open when init
        // ends.
        db = std::make_unique<testing_support::TempDatabase>();
        dialogs = std::make_unique<ui::ScriptedDialogs>();
        app::session() = TUserSession{};
        login = std::make_unique<TForm2>();
        // The tests create the form themselves, so they also make this call, before the window is
        // shown.
        login->FormCreate();
        app::forms().Form2 = login.get();
        app::forms().setForm(2, login.get());
        // Plain forms are enough here, because the tests only ask whether a workspace is visible.
        for (int n = 3; n <= 5; ++n) {
            workspaces.push_back(std::make_unique<ui::Form>(QString("Form%1").arg(n)));
            app::forms().setForm(n, workspaces.back().get());
        }
        login->Show();
        // Focus checks need an active window: QApplication::focusWidget() is null while the
        // application has none.
        QVERIFY(QTest::qWaitForWindowActive(login.get()));
    }

    void cleanup() {
        QVERIFY2(dialogs->done(), qPrintable(dialogs->unexpected().join("; ")));
        // The registry holds plain pointers, so it is emptied before the forms are destroyed. The
        // database goes after the form, whose connection uses it.
        app::forms().clear();
        login.reset();
        workspaces.clear();
        dialogs.reset();
        db.reset();
        app::session() = TUserSession{};
    }

    void startsAsDescribed() {
        QCOMPARE(login->caption(), QString("Авторизация пользователя"));
        QCOMPARE(login->clientSize(), QSize(489, 236));
        QVERIFY(login->ADOConnection1.isOpen());
        QCOMPARE(entries(login->ComboBox1), (QStringList{"Читатель", "Библиотекарь", "Администратор"}));
        QCOMPARE(login->ComboBox1->itemIndex(), -1);
        QCOMPARE(login->ComboBox1->text(), QString());
        QCOMPARE(login->ComboBox2->itemCount(), 0);
        QVERIFY(login->ComboBox2->isEnabled());
        QVERIFY(!login->ComboBox3->isVisible());
        QCOMPARE(login->Label2->text(), QString("ФИО"));
        QCOMPARE(login->Edit1->echoMode(), QLineEdit::Password);
        QCOMPARE(login->Edit1->text(), QString());
        // Captions are compared without the mnemonic mark, so the shortcut letter is not part of
        // the expectation.
        QCOMPARE(ui::withoutMnemonic(login->Button1->text()), QString("Далее"));
        QCOMPARE(ui::withoutMnemonic(login->Button2->text()), QString("Выйти из программы"));
        for (QWidget *w : QList<QWidget *>{login->Label1, login->Label2, login->Label3, login->Edit1})
            QVERIFY2(w->font().bold(), qPrintable(w->objectName()));
        for (QWidget *w : QList<QWidget *>{login->ComboBox1, login->ComboBox2, login->ComboBox3, login->Edit1})
            QCOMPARE(w->palette().color(QPalette::Text), QColor(0x80, 0x00, 0x00));
        // Focus changes arrive through the event loop, hence the retrying comparison here and in
        // later focus checks.
        QTRY_COMPARE(QApplication::focusWidget(), login->ComboBox1);

        // Tab order: role, name, password, "Далее", "Выйти из программы".
        QList<QWidget *> order;
        // Each Tab goes to the widget that has the focus at that moment, and the place where it
        // lands is recorded. The hidden ComboBox3 must not turn up in the list.
        for (int i = 0; i < 4; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            order << QApplication::focusWidget();
        }
        QCOMPARE(order, (QList<QWidget *>{login->ComboBox2, login->Edit1, login->Button1, login->Button2}));

        // "Далее" is the default button and "Выйти из программы" the cancel one: Enter and
        // keypad Enter in the password field check the password, Esc asks the exit question.
        QVERIFY(login->Button1->isDefault());
        // The administrator needs no name, so the keys below lead straight to the password check.
        choose(login->ComboBox1, "Администратор");
        // Planned in the order of the keys: a refusal for Return, another for keypad Enter, then
        // the exit question for Escape, answered with no so that the window stays.
        dialogs->planInformation("Вы ввели не верный пароль Администратора!");
        dialogs->planInformation("Вы ввели не верный пароль Администратора!");
        dialogs->planQuestion(false, kExitQuestion);
        QTest::keyClick(login->Edit1, Qt::Key_Return);
        QTest::keyClick(login->Edit1, Qt::Key_Enter, Qt::KeypadModifier);
        QTest::keyClick(login->Edit1, Qt::Key_Escape);
        QVERIFY(login->isVisible());
        QVERIFY(dialogs->done());
    }

    void nameListsFollowTheRole() {
        // Inserted in number order, while the list sorts as text: 101, 12, 9. The keys therefore
        // come out reversed, and a key list left in insertion order would fail.
        const qint64 r9 = addReader("9"), r12 = addReader("12"), r101 = addReader("101");
        const qint64 petrova = addLibrarian("Петрова", "Анна", "Сергеевна");
        const qint64 abramov = addLibrarian("Абрамов", "Тимур", QVariant()); // no patronymic
        const qint64 belov = addLibrarian("Белов", "Олег", QString());

        choose(login->ComboBox1, "Библиотекарь");
        // The entry joins surname, first name and patronymic with blanks. A NULL or empty
        // patronymic leaves the blank at the end, as in "Абрамов Тимур ", and tests must choose
        // the entry with it.
        QCOMPARE(entries(login->ComboBox2), (QStringList{"Абрамов Тимур ", "Белов Олег ", "Петрова Анна Сергеевна"}));
        // The hidden list runs parallel to the names: entry i is the key of person i. Петрова was
        // inserted first, yet her key comes last, as her name does.
        QCOMPARE(entries(login->ComboBox3),
                 (QStringList{QString::number(abramov), QString::number(belov), QString::number(petrova)}));
        QCOMPARE(login->Label2->text(), QString("ФИО Библиотекаря"));
        QCOMPARE(login->ComboBox2->itemIndex(), -1);
        QCOMPARE(login->ComboBox2->text(), QString());
        QTRY_COMPARE(QApplication::focusWidget(), login->ComboBox2);

        choose(login->ComboBox2, "Белов Олег ");
        QTRY_COMPARE(QApplication::focusWidget(), login->Edit1);
        // Looked up in the whole list, which reads the same entries at once.
        QCOMPARE(entries(login->ComboBox2), (QStringList{"Абрамов Тимур ", "Белов Олег ", "Петрова Анна Сергеевна"}));

        // Switching the role replaces list, keys and caption, and forgets the chosen name.
        choose(login->ComboBox1, "Читатель");
        QCOMPARE(entries(login->ComboBox2), (QStringList{"101", "12", "9"})); // text order
        QCOMPARE(entries(login->ComboBox3),
                 (QStringList{QString::number(r101), QString::number(r12), QString::number(r9)}));
        QCOMPARE(login->Label2->text(), QString("Абонементский № читателя"));
        QCOMPARE(login->ComboBox2->itemIndex(), -1);
        QCOMPARE(login->ComboBox2->text(), QString());
        QTRY_COMPARE(QApplication::focusWidget(), login->ComboBox2);

        // The administrator picks no name.
        choose(login->ComboBox2, "12");
        // Card 12 was chosen just before, so this switch has a name and a filled list to clear.
        choose(login->ComboBox1, "Администратор");
        QCOMPARE(login->ComboBox2->itemCount(), 0);
        QCOMPARE(login->ComboBox3->itemCount(), 0);
        QCOMPARE(login->ComboBox2->text(), QString());
        QVERIFY(!login->ComboBox2->isEnabled());
        QCOMPARE(login->Label2->text(), QString());
        QTRY_COMPARE(QApplication::focusWidget(), login->Edit1);

        // Leaving the administrator role must undo the disabling and read the three cards again.
        choose(login->ComboBox1, "Читатель");
        QVERIFY(login->ComboBox2->isEnabled());
        QCOMPARE(login->ComboBox2->itemCount(), 3);
    }

    void typedTextGivesWayToTheLastChoice_data() {
        QTest::addColumn<QString>("list");
        QTest::addColumn<QString>("chosen"); // empty: nothing chosen before typing
        QTest::newRow("role, none chosen") << "ComboBox1"
                                           << "";
        QTest::newRow("role chosen") << "ComboBox1"
                                     << "Библиотекарь";
        QTest::newRow("name, none chosen") << "ComboBox2"
                                           << "";
        QTest::newRow("name chosen") << "ComboBox2"
                                     << "Петрова Анна Сергеевна";
    }
    void typedTextGivesWayToTheLastChoice() {
        QFETCH(QString, list);
        QFETCH(QString, chosen);
        addLibrarian("Петрова", "Анна", "Сергеевна");
        addLibrarian("Абрамов", "Тимур", "Ильич");
        ui::ComboBox *box = list == "ComboBox1" ? login->ComboBox1 : login->ComboBox2;
        if (box == login->ComboBox2)
            choose(login->ComboBox1, "Библиотекарь");
        if (!chosen.isEmpty()) {
            choose(box, chosen);
            QCOMPARE(box->text(), chosen); // the choice itself stays
        }
        box->lineEdit()->setFocus();
        // "Аб" begins "Абрамов Тимур Ильич", an entry of the name list, so completion by typing
        // would show up as a changed text.
        type(box->lineEdit(), "Аб");
        QCOMPARE(box->text(), chosen);
        // In a freely editable box Backspace would cut the last letter of the chosen entry; here
        // the entry must stay whole.
        QTest::keyClick(box->lineEdit(), Qt::Key_Backspace);
        QCOMPARE(box->text(), chosen);
        QCOMPARE(dialogs->count(), 0);
    }

    // One account of the role under test, beside another of the same role with another
    // password, so that the key list has to pick the right row.
    void passwordCheck_data() {
        QTest::addColumn<QString>("role");
        QTest::addColumn<QString>("stored"); // "#..." a hash of ...; "(no row)"; anything else plain text
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("admitted");

        // Ten cases for each of three roles give thirty rows, with the role in the row name to
        // tell them apart.
        for (const QString role : {"Читатель", "Библиотекарь", "Администратор"}) {
            const QByteArray r = role.toUtf8();
            QTest::newRow(r + ": hashed, right") << role << "#Тайна 7"
                                                 << "Тайна 7" << true;
            QTest::newRow(r + ": hashed, wrong") << role << "#Тайна 7"
                                                 << "Тайна 8" << false;
            QTest::newRow(r + ": hashed, other letter case") << role << "#Тайна 7"
                                                             << "тайна 7" << false;
            QTest::newRow(r + ": plain, right") << role << "Secret 7"
                                                << "Secret 7" << true;
            QTest::newRow(r + ": plain, other letter case") << role << "Secret 7"
                                                            << "secret 7" << false;
            // The comparison counts every character, so "Secret 7 " must not pass for "Secret 7".
            QTest::newRow(r + ": plain, trailing blank") << role << "Secret 7"
                                                         << "Secret 7 " << false;
            // The same empty field is refused here and admitted in the "empty password" case
            // below, so a missing row must not be read as an empty password.
            QTest::newRow(r + ": no password row, empty field") << role << "(no row)"
                                                                << "" << false;
            QTest::newRow(r + ": no password row, some text") << role << "(no row)"
                                                              << "(no row)" << false;
            QTest::newRow(r + ": empty password, empty field") << role << ""
                                                               << "" << true;
            QTest::newRow(r + ": empty password, some text") << role << ""
                                                             << "x" << false;
        }
    }
    void passwordCheck() {
        QFETCH(QString, role);
        QFETCH(QString, stored);
        QFETCH(QString, typed);
        QFETCH(bool, admitted);
        const bool noRow = stored == "(no row)";
        // "#Тайна 7" becomes the hash of "Тайна 7", as mid(1) drops the mark. Other texts are
        // stored as they stand; the "(no row)" value is not inserted.
        const QString value = stored.startsWith('#') ? passwords::hash(stored.mid(1)) : stored;

        QString table, column, name, wrongText;
        qint64 key = 0;
        int workspaceNumber = 3;
        if (role == "Администратор") {
            if (!noRow)
                db->exec("insert into Администратор (Администратор, Пароль_Администратора) values (1, ?)", {value});
            // Row 0 carries another password, so reading the wrong row shows. It is compared again
            // after a successful login to prove that the update touched row 1 alone.
            db->exec("insert into Администратор (Администратор, Пароль_Администратора) values (0, 'не тот')");
            // Holds the table name together with its where clause, so the queries below can append
            // it after "from" for any role.
            table = "Администратор where Администратор = 1";
            column = "Пароль_Администратора";
            wrongText = "Вы ввели не верный пароль Администратора!";
        } else if (role == "Библиотекарь") {
            // This account comes first in both the names and the keys, so a check that took the
            // first row would meet the wrong password.
            addPassword(0, addLibrarian("Абрамов", "Тимур", "Ильич"), "другой");
            key = addLibrarian("Петрова", "Анна", "Сергеевна");
            if (!noRow)
                addPassword(0, key, value);
            name = "Петрова Анна Сергеевна";
            table = QString("Пароли where Тип_пользователя = 0 and Код_библиотекаря = %1").arg(key);
            column = "Пароль";
            wrongText = "Вы ввели не верный пароль Библиотекаря!";
            workspaceNumber = 4;
        } else {
            addPassword(1, addReader("12"), "другой");
            key = addReader("9");
            if (!noRow)
                addPassword(1, key, value);
            // A librarian with the reader's key whose password is the typed one: a check
            // against the wrong kind of account would let the reader in.
            qint64 librarian = 0;
            // Adds librarians until their key catches up with the reader's. With reader key 2 and
            // librarian keys counted from 1, two are added and the second gets the typed password.
            while (librarian < key)
                librarian = addLibrarian("Лишний", "Библиотекарь", "");
            addPassword(0, librarian, typed);
            name = "9";
            table = QString("Пароли where Тип_пользователя = 1 and Код_читателя = %1").arg(key);
            column = "Пароль";
            wrongText = "Вы ввели не верный пароль Читателя!";
            workspaceNumber = 5;
        }
        // Leftovers of an earlier user make changes visible: a refused login must keep all three
        // values, and an administrator login keeps the code 77.
        const TUserSession before{"Библиотекарь", 77, "прежний"};
        app::session() = before;

        // Role before name, because choosing a role empties the name. The administrator has an
        // empty name and skips that step.
        auto attempt = [&] {
            choose(login->ComboBox1, role);
            if (!name.isEmpty())
                choose(login->ComboBox2, name);
            typePassword(typed);
            press(login->Button1);
        };
        if (!admitted)
            dialogs->planInformation(wrongText);
        attempt();
        QVERIFY(dialogs->done());
        // Read after the attempt, so it shows whether the login rewrote the row. Without a row it
        // becomes an empty string.
        const QString after = db->scalar("select " + column + " from " + table).toString();

        if (!admitted) {
            QCOMPARE(dialogs->texts(), QStringList{wrongText});
            QCOMPARE(login->Edit1->text(), QString());
            QTRY_COMPARE(QApplication::focusWidget(), login->Edit1);
            QCOMPARE(login->ComboBox1->text(), role);
            QCOMPARE(login->ComboBox2->text(), name);
            QVERIFY(login->isVisible());
            QVERIFY(!workspace(workspaceNumber)->isVisible());
            QCOMPARE(app::session().RoleName, before.RoleName);
            QCOMPARE(app::session().UserCode, before.UserCode);
            QCOMPARE(app::session().UserName, before.UserName);
            // Without a stored row there is no right password to go on with, so the case ends
            // here.
            if (noRow)
                return;
            QCOMPARE(after, value); // a failed login changes nothing

            // Role and name stay chosen: the right password now opens the workspace.
            typePassword(stored.startsWith('#') ? stored.mid(1) : stored);
            press(login->Button1);
            // The count still stands at the one refusal, so the second try raised no dialog.
            QCOMPARE(dialogs->count(), 1);
            QVERIFY(!login->isVisible());
            QVERIFY(workspace(workspaceNumber)->isVisible());
            QCOMPARE(app::session().RoleName, role);
            QCOMPARE(app::session().UserName, name);
            return;
        }

        QCOMPARE(dialogs->count(), 0);
        QVERIFY(!login->isVisible());
        QVERIFY(workspace(workspaceNumber)->isVisible());
        for (int n = 3; n <= 5; ++n)
            if (n != workspaceNumber)
                QVERIFY(!workspace(n)->isVisible());
        QCOMPARE(app::session().RoleName, role);
        // An administrator has no account key, so the old code stays; the other roles take the key
        // of the chosen name, narrowed to the session's 32 bits.
        QCOMPARE(app::session().UserCode, role == "Администратор" ? before.UserCode : qint32(key));
        QCOMPARE(app::session().UserName, name);
        QCOMPARE(login->Edit1->text(), QString());

        // The row now holds a hash of the password (a plain value is replaced, a hash kept).
        QVERIFY2(passwords::isHashed(after), qPrintable(after));
        QVERIFY(passwords::verify(typed, after));
        // An existing hash must stay identical to the character, not merely still match the
        // password.
        if (stored.startsWith('#'))
            QCOMPARE(after, value);
        // One row means that the plain value was replaced in place, with no second row added
        // beside it.
        QCOMPARE(db->scalar("select count(*) from " + table).toInt(), 1);
        if (role == "Администратор")
            QCOMPARE(db->scalar("select Пароль_Администратора from Администратор where Администратор = 0").toString(),
                     QString("не тот"));

        // The same password logs in again against the stored hash.
        workspace(workspaceNumber)->Hide();
        app::session() = before;
        login->Show();
        attempt();
        QCOMPARE(dialogs->count(), 0);
        QVERIFY(workspace(workspaceNumber)->isVisible());
        QCOMPARE(app::session().RoleName, role);
        // A login against a hash leaves it as it is; only the first login with a plain value
        // rewrites the row.
        QCOMPARE(db->scalar("select " + column + " from " + table).toString(), after);
    }

    void nextWithoutAChoice_data() {
        QTest::addColumn<QString>("role");
        QTest::newRow("no role") << "";
        QTest::newRow("reader without a card") << "Читатель";
        QTest::newRow("librarian without a name") << "Библиотекарь";
    }
    void nextWithoutAChoice() {
        QFETCH(QString, role);
        // Both accounts have empty passwords and the field is left empty, so falling back to the
        // first entry of the list would open a workspace and fail the test.
        addPassword(1, addReader("1"), "");
        addPassword(0, addLibrarian("Абрамов", "Тимур", ""), "");
        const TUserSession before{"Читатель", 5, "5"};
        app::session() = before;
        // Without a role the button does nothing at all. With a role but no name one error is
        // expected, and only its word "Выберите" is checked, not the full text.
        if (!role.isEmpty()) {
            choose(login->ComboBox1, role);
            dialogs->planError();
        }
        press(login->Button1);
        QVERIFY(dialogs->done());
        if (!role.isEmpty()) {
            QCOMPARE(dialogs->errors().size(), 1);
            QVERIFY2(dialogs->errors().constFirst().contains("Выберите"), qPrintable(dialogs->errors().constFirst()));
        } else {
            QCOMPARE(dialogs->count(), 0);
        }
        QVERIFY(login->isVisible());
        for (int n = 3; n <= 5; ++n)
            QVERIFY(!workspace(n)->isVisible());
        QCOMPARE(app::session().RoleName, before.RoleName);
        QCOMPARE(app::session().UserCode, before.UserCode);
        QCOMPARE(app::session().UserName, before.UserName);
        QCOMPARE(login->ComboBox1->text(), role);
    }

    // A failing read ends the handler through the error display; the window stays open
    // and the session as it was.
    void databaseFailureKeepsTheLoginOpen_data() {
        QTest::addColumn<bool>("whileListing"); // else while reading the password row
        QTest::newRow("name list") << true;
        QTest::newRow("password row") << false;
    }
    void databaseFailureKeepsTheLoginOpen() {
        QFETCH(bool, whileListing);
        // The password typed later is the right one, so in the second case the missing table is
        // what stops the login.
        addPassword(1, addReader("1"), "x");
        const TUserSession before{"Библиотекарь", 5, "прежний"};
        app::session() = before;
        if (whileListing) {
            // Renaming the table makes the next read fail while the connection itself stays open.
            db->exec("alter table Читатели rename to Читатели_нет");
            // A server lists the cards from a view of their own, bound to the table itself.
            if (testing_support::TempDatabase::onServer())
                db->exec("alter view library_reader_cards rename to library_reader_cards_gone");
            // The names are read as soon as the role is chosen, so the error is planned before
            // that choice.
            dialogs->planError();
            choose(login->ComboBox1, "Читатель");
            QVERIFY(login->ComboBox2->isEnabled());
            QCOMPARE(login->ComboBox2->itemCount(), 0);
            QCOMPARE(login->ComboBox3->itemCount(), 0);
        } else {
            // Role and name are chosen while the tables are intact; the rename that follows hits
            // just the password read.
            choose(login->ComboBox1, "Читатель");
            choose(login->ComboBox2, "1");
            db->exec("alter table Пароли rename to Пароли_нет");
            typePassword("x");
            dialogs->planError();
            press(login->Button1);
            QCOMPARE(login->ComboBox2->text(), QString("1"));
        }
        QVERIFY(dialogs->done());
        QCOMPARE(dialogs->errors().size(), 1);
        QVERIFY(login->isVisible());
        for (int n = 3; n <= 5; ++n)
            QVERIFY(!workspace(n)->isVisible());
        QCOMPARE(app::session().RoleName, before.RoleName);
        QCOMPARE(app::session().UserCode, before.UserCode);
        QCOMPARE(app::session().UserName, before.UserName);
    }

    // The frame's close control is checked with the windows as the start-up creates them.
    void exitRequestFromTheButton() {
        // One reader gives the name list one entry, which shows below that a declined exit leaves
        // the form as it was.
        addReader("1");
        choose(login->ComboBox1, "Читатель");

        dialogs->planQuestion(false, kExitQuestion);
        press(login->Button2);
        QVERIFY(dialogs->done());
        QVERIFY(login->ADOConnection1.isOpen());
        QVERIFY(login->isVisible());
        QCOMPARE(login->ComboBox1->text(), QString("Читатель"));
        QCOMPARE(login->ComboBox2->itemCount(), 1);

        dialogs->planQuestion(true, kExitQuestion);
        // The confirmed exit needs a running event loop, so the press goes through exitStatusOf.
        // Status 0 comes from the exit request, while -1 would mean that the five-second limit
        // ended the loop.
        QCOMPARE(exitStatusOf([this] { press(login->Button2); }), 0);
        // Accepting the question also closes the connection, which the declined one above left
        // open.
        QVERIFY(!login->ADOConnection1.isOpen());
    }
};

LIBRARY_TEST(TestLogin)
#include "test_login.moc"
