// The administration window's accounts: what activation shows, adding, changing, cancelling
// and deleting an account with its password row, the pending row kept until "Принять" or
// cancel, the refusals, and the exit menu.

#include "admin_fixture.h"

#include "app/Unit2.h"
#include "app/forms.h"
#include "app/session.h"
#include "support/registry.h"
#include "ui/application.h"
#include "ui/controls.h"

#include <QHeaderView>
#include <QTabBar>
#include <QTimer>

using admin_tests::AdminBench;
using admin_tests::Tab;
using ui::NavigateButton;

namespace {

// Reads the captions from the model's header, as the user sees them, so renaming a column changes
// this result but not that of fields().
QStringList titles(ui::DBGrid *grid) {
    QStringList t;
    for (int i = 0; i < grid->model()->columnCount(); ++i)
        t << grid->model()->headerData(i, Qt::Horizontal).toString();
    return t;
}

// Reads the dataset field each column is bound to, whatever its caption says.
QStringList fields(ui::DBGrid *grid) {
    QStringList f;
    for (int i = 0; i < grid->columnCount(); ++i)
        f << grid->column(i).field;
    return f;
}

// True when the tab is browsing: "Принять" and the password entry hidden, nothing typed.
bool browsing(const Tab &t) {
    // isHidden() tells whether the control itself was hidden. isVisible() would also be false for
    // a control on the page that is not selected, and both tabs are checked while only one of them
    // is in front.
    return t.accept->isHidden() && !t.accept->isEnabled() && t.entry->isHidden() && t.entry->text().isEmpty() &&
           t.grid->isReadOnly();
}

bool editing(const Tab &t) {
    // Not the plain opposite of browsing(): the entry has to be empty here too, so this holds
    // right after Insert or Edit but no longer once a password has been typed.
    return !t.accept->isHidden() && t.accept->isEnabled() && !t.entry->isHidden() && t.entry->text().isEmpty() &&
           !t.grid->isReadOnly();
}

// The user picks the entry `text` of one of the login window's lists.
void choose(ui::ComboBox *list, const QString &text) {
    // findText gives -1 when the text is missing. QVERIFY2 then leaves only this helper, with the
    // test marked as failed, and the caller runs on.
    const int index = list->findText(text);
    QVERIFY2(index >= 0, qPrintable("no entry " + text + " in " + list->objectName()));
    list->setCurrentIndex(index);
    // setCurrentIndex does not emit activated, which Qt keeps for a choice made by the user, so it
    // is emitted by hand to reach handlers connected to it.
    emit list->activated(index);
}

// Shared rows for tests that do the same on both tabs; the number is the index handed to
// AdminBench::tab.
void tabs() {
    QTest::addColumn<int>("tab");
    QTest::newRow("librarians") << 0;
    QTest::newRow("readers") << 1;
}

} // namespace

// Each test builds its own AdminBench, and a data-driven one does so for each row, so database,
// clock and planned dialogs start afresh and row or password counts can be given as plain numbers.
// The bench has already shown the window when its constructor returns. dialogs.done() is the check
// that every planned box appeared and no other did; calling it in the middle of a test ties a box
// to the step just taken.
class TestAdminAccounts : public QObject {
    Q_OBJECT
private slots:
    void activationShowsBothListsAndTheStatusBar() {
        AdminBench b;
        TForm3 &f = *b.form;
        QCOMPARE(f.caption(), QString("Администрирование"));
        QCOMPARE(ui::withoutMnemonic(f.PageControl1->tabText(0)), QString("Библиотекари"));
        QCOMPARE(ui::withoutMnemonic(f.PageControl1->tabText(1)), QString("Читатели"));
        QCOMPARE(f.PageControl1->tabIndex(), 0);
        QCOMPARE(titles(f.DBGrid1), (QStringList{"Код", "Фамилия", "Имя", "Отчество", "Адрес", "Тел_дом", "Тел_моб"}));
        QCOMPARE(titles(f.DBGrid2),
                 (QStringList{"№билета", "Фамилия", "Имя", "Отчество", "Адрес", "Тел_дом", "Тел_моб"}));
        // The captions compared above would not show a password column that goes under a harmless
        // title, so the bound fields are checked as well.
        QVERIFY(!fields(f.DBGrid1).contains("Пароль") && !fields(f.DBGrid2).contains("Пароль"));
        QCOMPARE(AdminBench::column(f.DBGrid1, "Фамилия"), (QStringList{"Петрова", "Сидоров"}));
        QCOMPARE(AdminBench::column(f.DBGrid1, "Код_библиотекаря"),
                 (QStringList{QString::number(b.petrova), QString::number(b.sidorov)}));
        // Key order, not the order of the card numbers as text, which would put "12" before "9".
        QCOMPARE(AdminBench::column(f.DBGrid2, "Номер_билета"), (QStringList{"9", "12"}));
        // The first reader was stored without a home number; the null shows as an empty cell.
        QCOMPARE(AdminBench::column(f.DBGrid2, "Телефон_дом"), (QStringList{"", "4455"}));
        QCOMPARE(f.ADOQuery1->currentIndex(), 0);
        QCOMPARE(f.ADOQuery10->currentIndex(), 0);
        QVERIFY(browsing(b.tab(0)) && browsing(b.tab(1)));
        // Post is left out because storing is done by "Принять", which writes the password row
        // along with the person.
        for (ui::DBNavigator *n : {f.DBNavigator1, f.DBNavigator2})
            QCOMPARE(n->visibleButtons(), ui::DBNavigator::AllButPost);
        QCOMPARE(f.Label1->text(), QString("Пароль"));
        QCOMPARE(ui::withoutMnemonic(f.N3->text()), QString("Выйти"));

        // Captions and values alternate. The date and time come from the bench's fixed clock, 5
        // March 2026 at 09:07:03, written with leading zeros; the panel after "ФИО" is expected to
        // be empty.
        const QStringList texts = {"Роль пользователя", "Администратор", "ФИО",    "",
                                   "Сегодня",           "05.03.2026",    "Сейчас", "09:07:03"};
        const QList<int> widths = {145, 100, 140, 210, 70, 70, 60, 50};
        QCOMPARE(f.StatusBar1->panelCount(), 8);
        for (int i = 0; i < 8; ++i) {
            QCOMPARE(f.StatusBar1->panelText(i), texts[i]);
            if (i < 7) // as given, or as wide as the panel's text needs
                QCOMPARE(f.StatusBar1->panel(i)->width(),
                         std::max(widths[i], f.StatusBar1->panel(i)->sizeHint().width()));
            else // the last one may widen so that the time is not cut off
                QVERIFY(f.StatusBar1->panel(i)->width() >= widths[i]);
        }
        // Showing the window and reading both lists must not bring up a box.
        QVERIFY(b.dialogs.done());
    }

    // The texts each query is opened with, blanks included; the write queries stay closed
    // until an account is added or changed, and then hold the row being written.
    void queriesAreOpenedWithTheirTexts_data() {
        // "tab" picks the pair of write queries to look at, "adding" whether they are reached
        // through Insert or through Edit, since each way has its own query texts.
        QTest::addColumn<int>("tab");
        QTest::addColumn<bool>("adding");
        QTest::newRow("librarian added") << 0 << true;
        QTest::newRow("librarian changed") << 0 << false;
        QTest::newRow("reader added") << 1 << true;
        QTest::newRow("reader changed") << 1 << false;
    }
    void queriesAreOpenedWithTheirTexts() {
        QFETCH(int, tab);
        QFETCH(bool, adding);
        AdminBench b;
        TForm3 &f = *b.form;
        // The comparison is exact: the double blanks around "order" and the closing semicolon are
        // part of the expected text, so tidying the query in the window fails here.
        QCOMPARE(
            f.ADOQuery1->sql(),
            QStringList{
                "select * from Запрос7_Пароли_Библиотекарей where Тип_пользователя=0  order  by Код_библиотекаря;"});
        QCOMPARE(
            f.ADOQuery10->sql(),
            QStringList{"select * from Запрос8_Пароли_Читателей where Тип_пользователя=1  order  by Код_читателя;"});
        // Checked before any button is pressed; the activity seen further down is therefore due to
        // Insert or Edit alone.
        for (data::Query *q : {f.ADOQuery2, f.ADOQuery3, f.ADOQuery4, f.ADOQuery9})
            QVERIFY2(!q->active(), qPrintable(q->objectName()));

        const Tab t = b.tab(tab);
        // The person and the password row are written through two separate queries, and each tab
        // has its own pair: ADOQuery3 with ADOQuery2 for librarians, ADOQuery4 with ADOQuery9 for
        // readers.
        data::Query *person = tab == 0 ? f.ADOQuery3 : f.ADOQuery4;
        data::Query *password = tab == 0 ? f.ADOQuery2 : f.ADOQuery9;
        b.select(t);
        b.press(t, NavigateButton::Next); // a change takes the current row's key, not the first one's
        // The key of the second account, where Next has moved. Were it the first one's, a window
        // that always took the first row would pass unnoticed.
        const QString key = QString::number(tab == 0 ? b.sidorov : b.kuznetsova);
        b.press(t, adding ? NavigateButton::Insert : NavigateButton::Edit);
        QString personText, passwordText;
        if (adding) {
            // Adding opens the whole table in key order and appends to it, so no key appears in
            // the text.
            personText = tab == 0 ? "select * from Библиотекари order by  Код_библиотекаря;"
                                  : "select * from Читатели order by  Код_читателя;";
            passwordText = "select * from Пароли order by Код_пароля;";
        } else {
            // Changing opens just the one row, with the key put at the end and no semicolon: for a
            // key of 2 the text ends in "=2".
            personText = (tab == 0 ? "select * from Библиотекари where Код_библиотекаря="
                                   : "select * from Читатели where Код_читателя=") +
                         key;
            passwordText = (tab == 0 ? "select * from Пароли where Код_библиотекаря="
                                     : "select * from Пароли where Код_читателя=") +
                           key;
        }
        QCOMPARE(person->sql(), QStringList{personText});
        QCOMPARE(password->sql(), QStringList{passwordText});
        const data::State pending = adding ? data::State::Insert : data::State::Edit;
        // Both rows have to be pending at the same time, because a single "Принять" stores them
        // together.
        QCOMPARE(person->state(), pending);
        QCOMPARE(password->state(), pending);
        // The other tab's write queries are left alone.
        for (data::Query *q :
             tab == 0 ? QList<data::Query *>{f.ADOQuery4, f.ADOQuery9} : QList<data::Query *>{f.ADOQuery2, f.ADOQuery3})
            QVERIFY2(!q->active(), qPrintable(q->objectName()));

        b.press(t, NavigateButton::Cancel);
        // Cancel must take both queries out of Insert or Edit; one left pending would still hold a
        // half-made account.
        QCOMPARE(person->state(), data::State::Browse);
        QCOMPARE(password->state(), data::State::Browse);
        QVERIFY(b.dialogs.done());
    }

    // Panel 7 holds the time of the last activation and does not run on.
    void statusBarKeepsTheTimeOfTheLastActivation() {
        AdminBench b;
        // The clock is moved while the window stays shown, which by itself must not touch the
        // panels.
        b.clock.set(QDateTime(QDate(2026, 3, 6), QTime(18, 30, 59)));
        // Lets the event loop run for a moment, so that a timer writing the time into the panel
        // would get its chance to show up.
        QTest::qWait(20);
        QCOMPARE(b.form->StatusBar1->panelText(7), QString("09:07:03"));
        // Hiding and showing is what activates the window again; only then are date and time taken
        // anew.
        b.form->Hide();
        b.form->Show();
        QCOMPARE(b.form->StatusBar1->panelText(5), QString("06.03.2026"));
        QCOMPARE(b.form->StatusBar1->panelText(7), QString("18:30:59"));
    }

    void addingStoresThePersonAndItsPasswordRow_data() {
        QTest::addColumn<int>("tab");
        // The first pair has to be the tab's first column, Фамилия or Номер_билета: the test later
        // looks for its value in that column of the grid.
        QTest::addColumn<QStringList>("typed"); // column=value, in typing order
        QTest::addColumn<QString>("password");
        QTest::newRow("librarian with password")
            << 0 << QStringList{"Фамилия=Орлова", "Имя=Мария", "Телефон_дом=5551234", "Телефон_моб=8-912"} << "тайна 1";
        QTest::newRow("librarian, empty password") << 0 << QStringList{"Фамилия=Орлов"} << "";
        QTest::newRow("reader with password")
            << 1 << QStringList{"Номер_билета=0100", "Фамилия=Белов", "Адрес=пр. Ленина, 5"} << "secret";
        QTest::newRow("reader, empty password") << 1 << QStringList{"Номер_билета=7"} << "";
    }
    void addingStoresThePersonAndItsPasswordRow() {
        QFETCH(int, tab);
        QFETCH(QStringList, typed);
        QFETCH(QString, password);
        AdminBench b;
        // The Tab carries everything that differs between the two pages, so the steps below are
        // written once for librarians and readers.
        const Tab t = b.tab(tab);
        b.select(t);
        b.press(t, NavigateButton::Insert);
        QVERIFY(editing(t));
        QCOMPARE(t.grid->selectedField(), t.firstColumn); // the keyboard is where typing starts
        // Each pair is cut at its first "=": "Телефон_моб=8-912" gives the field Телефон_моб and
        // the text "8-912". type() ends with Return, so every cell is closed before the next one
        // opens.
        for (const QString &pair : typed)
            b.type(t, pair.section('=', 0, 0), pair.section('=', 1));
        // With an empty password no key is sent at all, and the entry stays as Insert left it.
        admin_tests::typeText(t.entry, password);
        b.accept(t);
        QVERIFY(b.dialogs.done());

        // The newest account has the highest key, so it is found without searching for a name.
        const int person = b.db.scalar("select max(" + t.key + ") from " + t.table).toInt();
        QVERIFY(person > qMax(b.sidorov, b.kuznetsova));
        // Column names cannot be bound as parameters and are joined into the text; the key is
        // bound. "0100" has to come back with its leading zero, as a card number is text.
        for (const QString &pair : typed)
            QCOMPARE(b.db.scalar("select " + pair.section('=', 0, 0) + " from " + t.table + " where " + t.key + "=?",
                                 {person})
                         .toString(),
                     pair.section('=', 1));
        // A password row has a key column for each kind of person. The one for the other kind must
        // stay null, or the row would belong to two accounts.
        const QString other = tab == 0 ? "Код_читателя" : "Код_библиотекаря";
        const auto rows =
            b.db.rows("select Тип_пользователя, " + other + ", Пароль from Пароли where " + t.key + "=?", {person});
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0][0].toInt(), t.userType);
        QVERIFY(rows[0][1].isNull());
        // This holds for the empty password too: it is stored as a hash, not as an empty or null
        // value.
        QVERIFY(passwords::isHashed(rows[0][2].toString()));
        QVERIFY(passwords::verify(password, rows[0][2].toString()));
        // A near miss must fail. For the empty password this tries "x", which shows that such an
        // account does not accept just anything.
        QVERIFY(!passwords::verify(password + "x", rows[0][2].toString()));
        // The bench starts with four password rows, two for each tab, and the new account adds
        // one.
        QCOMPARE(b.db.scalar("select count(*) from Пароли").toInt(), 5);

        // Listed last (key order), both tabs browsing again, the first tab selected.
        const QString firstTyped = typed.first().section('=', 1);
        QCOMPARE(AdminBench::column(t.grid, t.firstColumn).last(), firstTyped);
        QCOMPARE(t.grid->model()->rowCount(), 3);
        QVERIFY(browsing(b.tab(0)) && browsing(b.tab(1)));
        // Storing a reader also leads back to the librarians' tab, so a test that goes on with
        // readers has to select their tab again.
        QCOMPARE(b.form->PageControl1->tabIndex(), 0);
    }

    // A fresh database has no accounts yet: the first one is added into an empty list.
    void theFirstAccountGoesIntoAnEmptyList_data() { tabs(); }
    void theFirstAccountGoesIntoAnEmptyList() {
        QFETCH(int, tab);
        AdminBench b;
        const Tab t = b.tab(tab);
        // The password rows go first, as they hold the keys of the persons. Only this tab's are
        // removed; the other tab keeps its accounts.
        b.db.exec("delete from Пароли where Тип_пользователя=?", {t.userType});
        b.db.exec("delete from " + t.table);
        // The rows were deleted past the window, which learns of it when it is activated again.
        b.form->Hide();
        b.form->Show();
        b.select(t);
        QCOMPARE(t.grid->model()->rowCount(), 0);
        // With no row there is nothing to change or delete, yet Insert has to work, or a fresh
        // database could never get its first account.
        QVERIFY(!t.navigator->isButtonEnabled(NavigateButton::Edit));
        QVERIFY(!t.navigator->isButtonEnabled(NavigateButton::Delete));
        b.press(t, NavigateButton::Insert);
        QVERIFY(editing(t));
        // For readers this word goes into the card number, a text column that takes letters as
        // well.
        b.type(t, t.firstColumn, "Первая");
        admin_tests::typeText(t.entry, "pw");
        b.accept(t);
        QVERIFY(b.dialogs.done());
        QCOMPARE(AdminBench::column(t.grid, t.firstColumn), QStringList{"Первая"});
        const int person = b.db.scalar("select " + t.key + " from " + t.table).toInt();
        QVERIFY(passwords::verify("pw", b.passwordOf(t, person)));
        QCOMPARE(b.db.scalar("select Тип_пользователя from Пароли where " + t.key + "=?", {person}).toInt(),
                 t.userType);
    }

    // An empty entry keeps the stored value, plain or hashed; a typed one replaces it by its hash.
    void changingKeepsOrReplacesThePassword_data() {
        QTest::addColumn<int>("tab");
        // "row" is the account's place in the grid: 0 has its password in plain text and 1 has it
        // hashed, on both tabs.
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("oldPassword");
        QTest::addColumn<QString>("typed");
        QTest::newRow("librarian plain, kept") << 0 << 0 << "plain1"
                                               << "";
        QTest::newRow("librarian hashed, kept") << 0 << 1 << "hashed2"
                                                << "";
        QTest::newRow("librarian plain, replaced") << 0 << 0 << "plain1"
                                                   << "новый";
        QTest::newRow("librarian hashed, replaced") << 0 << 1 << "hashed2"
                                                    << "новый";
        QTest::newRow("reader plain, kept") << 1 << 0 << "plain3"
                                            << "";
        QTest::newRow("reader hashed, kept") << 1 << 1 << "hashed4"
                                             << "";
        QTest::newRow("reader plain, replaced") << 1 << 0 << "plain3"
                                                << "new 2";
        QTest::newRow("reader hashed, replaced") << 1 << 1 << "hashed4"
                                                 << "new 2";
    }
    void changingKeepsOrReplacesThePassword() {
        QFETCH(int, tab);
        QFETCH(int, row);
        QFETCH(QString, oldPassword);
        QFETCH(QString, typed);
        AdminBench b;
        const Tab t = b.tab(tab);
        // Has to agree with the order in which AdminBench inserts the accounts, since the grid
        // lists them by key.
        const int person = tab == 0 ? (row == 0 ? b.petrova : b.sidorov) : (row == 0 ? b.ivanov : b.kuznetsova);
        const QString before = b.passwordOf(t, person);
        // A password row of the other kind has null in this key column, and null<>? is not true in
        // SQL, so such rows would drop out of the comparison. coalesce turns the null into 0,
        // which differs from the person's key, and keeps them in.
        const QList<QVariantList> othersBefore =
            b.db.rows("select * from Пароли where coalesce(" + t.key + ", 0)<>? order by 1", {person});
        b.select(t);
        if (row == 1)
            b.press(t, NavigateButton::Next);
        b.press(t, NavigateButton::Edit);
        QVERIFY(editing(t));
        b.type(t, "Фамилия", "Заменова");
        admin_tests::typeText(t.entry, typed);
        b.accept(t);
        QVERIFY(b.dialogs.done());

        QCOMPARE(b.db.scalar("select Фамилия from " + t.table + " where " + t.key + "=?", {person}).toString(),
                 QString("Заменова"));
        const QString after = b.passwordOf(t, person);
        if (typed.isEmpty()) {
            // The same text, not merely the same password: a plain value is not hashed in passing,
            // and a hashed one is not hashed a second time.
            QCOMPARE(after, before);
        } else {
            QVERIFY(passwords::isHashed(after));
            QVERIFY(passwords::verify(typed, after));
            // The old password must stop working, which a check of the new one alone would not
            // show.
            QVERIFY(!passwords::verify(oldPassword, after));
        }
        // One password row per account still, the others untouched.
        QCOMPARE(b.db.scalar("select count(*) from Пароли where " + t.key + "=?", {person}).toInt(), 1);
        QCOMPARE(b.db.rows("select * from Пароли where coalesce(" + t.key + ", 0)<>? order by 1", {person}),
                 othersBefore);
        // The key is unchanged and the list is in key order, so the account is found at the row it
        // had before, now with its new surname.
        QCOMPARE(AdminBench::column(t.grid, "Фамилия").at(row), QString("Заменова"));
        QVERIFY(browsing(t));
        QCOMPARE(b.form->PageControl1->tabIndex(), 0);
    }

    // What "Принять" stored is what the login window then accepts, and only that.
    void theStoredPasswordLogsInThroughTheLogin_data() {
        QTest::addColumn<int>("tab");
        QTest::addColumn<bool>("adding");
        QTest::addColumn<QString>("typed");    // into the administration window
        QTest::addColumn<QString>("accepted"); // at the login
        // A password that must fail for this account: an empty one, a wrong one or, for the
        // librarian given a new password, the one that was valid before.
        QTest::addColumn<QString>("refused");
        QTest::newRow("new librarian") << 0 << true << "тайна 5"
                                       << "тайна 5"
                                       << "";
        QTest::newRow("new reader, empty password") << 1 << true << ""
                                                    << ""
                                                    << "x";
        QTest::newRow("changed librarian, new password") << 0 << false << "новый"
                                                         << "новый"
                                                         << "plain1";
        QTest::newRow("changed reader, plain password kept") << 1 << false << ""
                                                             << "plain3"
                                                             << "new";
    }
    void theStoredPasswordLogsInThroughTheLogin() {
        QFETCH(int, tab);
        QFETCH(bool, adding);
        QFETCH(QString, typed);
        QFETCH(QString, accepted);
        QFETCH(QString, refused);
        AdminBench b;
        const Tab t = b.tab(tab);
        b.select(t);
        // Without a Next before it, Edit takes the first row, which is the account looked up below
        // for the changed cases.
        b.press(t, adding ? NavigateButton::Insert : NavigateButton::Edit);
        if (adding) {
            b.type(t, t.firstColumn, tab == 0 ? "Новикова" : "0500");
            b.type(t, "Имя", "Ольга");
        }
        admin_tests::typeText(t.entry, typed);
        b.accept(t);
        QVERIFY(b.dialogs.done());
        const int person = adding ? b.db.scalar("select max(" + t.key + ") from " + t.table).toInt()
                                  : (tab == 0 ? b.petrova : b.ivanov);
        const QString role = tab == 0 ? "Библиотекарь" : "Читатель";
        // The entry as the login's list shows it. Librarians appear as surname, name and
        // patronymic with blanks between; the new one has no patronymic, so a blank is left at the
        // end. Readers appear by card number.
        const QString name =
            tab == 0 ? (adding ? "Новикова Ольга " : "Петрова Анна Сергеевна") : (adding ? "0500" : "9");

        TForm2 login; // the real login window, on the same database file
        // A bare form takes the place of the window that opens after a login, number 4 for
        // librarians and 5 for readers. It is enough to see whether it gets shown.
        ui::Form workspace(tab == 0 ? "Form4" : "Form5");
        app::forms().Form2 = &login;
        app::forms().setForm(2, &login);
        app::forms().setForm(tab == 0 ? 4 : 5, &workspace);
        login.Show();
        // typeText adds to what the entry already holds, so after a refused password the second
        // attempt can only succeed if that text is gone by then.
        auto logIn = [&](const QString &password) {
            choose(login.ComboBox1, role);
            choose(login.ComboBox2, name);
            admin_tests::typeText(login.Edit1, password);
            QTest::mouseClick(login.Button1, Qt::LeftButton);
        };
        // Just one box is planned. The refused attempt uses it up, so a message at the accepted
        // one would count as unexpected.
        b.dialogs.planInformation(tab == 0 ? "Вы ввели не верный пароль Библиотекаря!"
                                           : "Вы ввели не верный пароль Читателя!");
        logIn(refused);
        QVERIFY(workspace.isHidden());
        logIn(accepted);
        QVERIFY(!workspace.isHidden());
        QCOMPARE(app::session().RoleName, role);
        // The session has to carry the key of the person; a user code taken from the password row
        // would name the wrong record.
        QCOMPARE(app::session().UserCode, person);
        QVERIFY(b.dialogs.done());
        // The registry holds plain pointers to login and workspace, which are destroyed at the end
        // of this function, so they are taken out first.
        app::forms().clear();
        // The session outlives the test and is set back, so that the next one does not begin with
        // someone logged in.
        app::session() = TUserSession{};
    }

    // A changed value of every copied column reaches the person row, an emptied cell empties it.
    void changingCopiesEveryColumnOfTheRow() {
        AdminBench b;
        const Tab t = b.tab(0);
        b.press(t, NavigateButton::Edit);
        b.type(t, "Имя", "Ольга");
        // An empty text makes type() select the cell's content and press Delete.
        b.type(t, "Отчество", "");
        b.type(t, "Адрес", "ул. Новая, 2");
        b.type(t, "Телефон_дом", "0765");
        b.type(t, "Телефон_моб", "");
        b.accept(t);
        QVERIFY(b.dialogs.done());
        // value(0) gives an empty list when no row is found, so the size check below fails cleanly
        // before any element is read.
        const QVariantList row = b.db.rows("select Фамилия, Имя, Отчество, Адрес, Телефон_дом, Телефон_моб"
                                           " from Библиотекари where Код_библиотекаря=?",
                                           {b.petrova})
                                     .value(0);
        QCOMPARE(row.size(), 6);
        // Not typed in this test: a column left alone keeps its value.
        QCOMPARE(row[0].toString(), QString("Петрова"));
        QCOMPARE(row[1].toString(), QString("Ольга"));
        // An emptied cell is stored as null, not as an empty text; toString() could not tell the
        // two apart.
        QVERIFY(row[2].isNull());
        QCOMPARE(row[3].toString(), QString("ул. Новая, 2"));
        QCOMPARE(row[4].toInt(), 765); // a home number is a whole number: the leading zero goes
        QVERIFY(row[5].isNull());
    }

    void cancelWritesNothing_data() {
        QTest::addColumn<int>("tab");
        QTest::addColumn<bool>("adding");
        // Cancel is reached in two ways, by the navigator's button and by Esc in the grid; both
        // have to end the same.
        QTest::addColumn<bool>("byEscape");
        QTest::newRow("librarian added, navigator") << 0 << true << false;
        QTest::newRow("librarian changed, navigator") << 0 << false << false;
        QTest::newRow("reader added, navigator") << 1 << true << false;
        QTest::newRow("reader changed, navigator") << 1 << false << false;
        QTest::newRow("librarian added, Esc") << 0 << true << true;
        QTest::newRow("reader changed, Esc") << 1 << false << true;
    }
    void cancelWritesNothing() {
        QFETCH(int, tab);
        QFETCH(bool, adding);
        QFETCH(bool, byEscape);
        AdminBench b;
        const Tab t = b.tab(tab);
        // Taken before the first key press. It holds all columns of both person tables and the
        // password table, so a stray write to any of them shows.
        const auto before = b.everything();
        b.select(t);
        b.press(t, adding ? NavigateButton::Insert : NavigateButton::Edit);
        b.type(t, t.firstColumn, "55");
        b.type(t, "Адрес", "где-то");
        admin_tests::typeText(t.entry, "pw");
        // type() has closed its cell editor with Return, so this Esc goes to the grid itself and
        // cancels the account, not merely the typing in a cell.
        if (byEscape)
            QTest::keyClick(t.grid, Qt::Key_Escape);
        else
            b.press(t, NavigateButton::Cancel);
        QVERIFY(b.dialogs.done());
        QCOMPARE(b.everything(), before);
        QVERIFY(browsing(b.tab(0)) && browsing(b.tab(1)));
        QCOMPARE(b.form->PageControl1->tabIndex(), 0);
        // The row begun by Insert must be gone from the grid as well, not only absent from the
        // database.
        QCOMPARE(t.grid->model()->rowCount(), 2);
        QCOMPARE(t.grid->dataSet()->state(), data::State::Browse);
        // After a cancel the navigator offers adding again; otherwise the window would have to be
        // reopened first.
        QVERIFY(t.navigator->isButtonEnabled(NavigateButton::Insert));
    }

    // While an account is being added or changed the pending row is kept: the navigator
    // offers only cancel, and the grid does not move by mouse or keys.
    void thePendingRowCannotBeLeft_data() { tabs(); }
    void thePendingRowCannotBeLeft() {
        QFETCH(int, tab);
        AdminBench b;
        const Tab t = b.tab(tab);
        b.select(t);
        b.press(t, NavigateButton::Edit);
        // Makes the pending row differ from the stored one, so that leaving it would really lose
        // or write something.
        b.type(t, t.firstColumn, "77");
        for (NavigateButton n :
             {NavigateButton::First, NavigateButton::Prior, NavigateButton::Next, NavigateButton::Last,
              NavigateButton::Insert, NavigateButton::Delete, NavigateButton::Edit, NavigateButton::Refresh})
            QVERIFY2(!t.navigator->isButtonEnabled(n), qPrintable(ui::navigateButtonName(n)));
        QVERIFY(t.navigator->isButtonEnabled(NavigateButton::Cancel));

        // The place of the second row on the screen, kept for a click now and for another one
        // after the account is stored.
        const QRect other = t.grid->visualRect(t.grid->model()->index(1, 1));
        QTest::mouseClick(t.grid->viewport(), Qt::LeftButton, {}, other.center());
        // A double click is tried too, since in an editable grid it may open a cell editor besides
        // moving the current row.
        QTest::mouseDClick(t.grid->viewport(), Qt::LeftButton, {}, other.center());
        t.grid->setFocus();
        QTest::keyClick(t.grid, Qt::Key_Down);
        QTest::keyClick(t.grid, Qt::Key_End, Qt::ControlModifier);
        // Dataset and view keep a current row each; both are checked, because the view could move
        // on while the dataset stays.
        QCOMPARE(t.grid->dataSet()->currentIndex(), 0);
        QCOMPARE(t.grid->currentIndex().row(), 0);
        QCOMPARE(t.grid->dataSet()->state(), data::State::Edit);
        QVERIFY(b.dialogs.done()); // refused quietly, nothing tried through the view

        // The password entry was left empty, so this stores the new first column and keeps the
        // password.
        b.accept(t);
        QVERIFY(b.dialogs.done());
        const int first = tab == 0 ? b.petrova : b.ivanov;
        QCOMPARE(
            b.db.scalar("select " + t.firstColumn + " from " + t.table + " where " + t.key + "=?", {first}).toString(),
            QString("77"));
        // Browsing again, the grid moves freely.
        b.select(t);
        QTest::mouseClick(t.grid->viewport(), Qt::LeftButton, {}, other.center());
        // The same click that was refused above now moves the row, which proves that it was aimed
        // at the right place.
        QCOMPARE(t.grid->dataSet()->currentIndex(), 1);
    }

    // Typing into a browsed row does nothing: only an added or changed account takes input.
    void browsedRowsTakeNoInput() {
        AdminBench b;
        const Tab t = b.tab(0);
        const auto before = b.everything();
        const QModelIndex cell = t.grid->model()->index(0, t.grid->columnOf("Фамилия"));
        t.grid->setCurrentIndex(cell);
        t.grid->setFocus();
        admin_tests::typeText(t.grid, "Х");
        // indexWidget returns the open cell editor; null means that the key press did not open
        // one.
        QVERIFY(!t.grid->indexWidget(cell));
        QCOMPARE(t.grid->dataSet()->state(), data::State::Browse);
        // Moves off the row before comparing, so that input wrongly held in it would have an
        // occasion to be written.
        b.press(t, NavigateButton::Next);
        QCOMPARE(b.everything(), before);
        QVERIFY(b.dialogs.done());
    }

    // A new account without its card number (readers) or surname (librarians) is refused;
    // nothing is stored and the account can be finished afterwards.
    void acceptRefusesAnAccountWithoutItsFirstColumn_data() {
        QTest::addColumn<int>("tab");
        QTest::addColumn<bool>("adding");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("message");
        const QString librarian = "Введите фамилию библиотекаря: без неё учётная запись не сохраняется.";
        const QString reader = "Введите номер билета читателя: без него учётная запись не сохраняется.";
        QTest::newRow("new librarian, nothing typed") << 0 << true << "" << librarian;
        // Blanks alone count as nothing typed.
        QTest::newRow("new librarian, blanks") << 0 << true << "   " << librarian;
        QTest::newRow("new reader, nothing typed") << 1 << true << "" << reader;
        QTest::newRow("changed reader, card emptied") << 1 << false << "" << reader;
    }
    void acceptRefusesAnAccountWithoutItsFirstColumn() {
        QFETCH(int, tab);
        QFETCH(bool, adding);
        QFETCH(QString, typed);
        QFETCH(QString, message);
        AdminBench b;
        const Tab t = b.tab(tab);
        const auto before = b.everything();
        b.select(t);
        b.press(t, adding ? NavigateButton::Insert : NavigateButton::Edit);
        // Gives the account some content, so it is refused for the missing column and not because
        // the whole row is empty.
        b.type(t, "Имя", "Без");
        // A new account with nothing typed keeps its cell untouched. For a changed one the empty
        // text is typed all the same, since that is what clears the stored card number.
        if (!adding || !typed.isEmpty())
            b.type(t, t.firstColumn, typed);
        admin_tests::typeText(t.entry, "pw");
        // Planned with its full text: the librarian's message at a reader's account would fail the
        // test.
        b.dialogs.planError(message);
        b.accept(t);
        QVERIFY(b.dialogs.done());
        QCOMPARE(b.everything(), before);
        QVERIFY(!t.accept->isHidden());
        // The password survives the refusal, so the user only has to fill in what was missing.
        QCOMPARE(t.entry->text(), QString("pw"));
        // The grid returns to the column that is needed, although the name was typed last.
        QCOMPARE(t.grid->selectedField(), t.firstColumn);

        b.type(t, t.firstColumn, "Первый");
        b.accept(t);
        QVERIFY(b.dialogs.done());
        QCOMPARE(b.db.scalar("select count(*) from " + t.table + " where " + t.firstColumn + "='Первый'").toInt(), 1);
        // Two accounts at the start: adding makes three, changing leaves two. A refused attempt
        // that had stored something would raise the count.
        QCOMPARE(b.db.scalar("select count(*) from " + t.table).toInt(), adding ? 3 : 2);
    }

    // The person row and the password row are stored together or not at all; after the
    // failure the account is still there as typed and can be stored once the cause is gone.
    void aFailedPasswordRowLeavesNoPersonRowBehind_data() {
        QTest::addColumn<int>("tab");
        QTest::addColumn<bool>("adding");
        QTest::newRow("new librarian") << 0 << true;
        QTest::newRow("changed librarian") << 0 << false;
        QTest::newRow("new reader") << 1 << true;
        QTest::newRow("changed reader") << 1 << false;
    }
    void aFailedPasswordRowLeavesNoPersonRowBehind() {
        QFETCH(int, tab);
        QFETCH(bool, adding);
        AdminBench b;
        const Tab t = b.tab(tab);
        // Makes the database turn down the write to the password table, an insert for a new
        // account and an update for a changed one. The person table stays writable, so only
        // undoing its write can keep it as it was.
        b.db.refuse("refuse", adding ? "insert" : "update", "Пароли", "сбой записи");
        const auto before = b.everything();
        b.select(t);
        b.press(t, adding ? NavigateButton::Insert : NavigateButton::Edit);
        b.type(t, t.firstColumn, "Новое");
        // A new password has to be stored, so in the changing case too the password row is really
        // written and the refusal is met.
        admin_tests::typeText(t.entry, "pw");
        b.dialogs.planError();
        b.accept(t);
        QVERIFY(b.dialogs.done());
        // The box was planned without a text; here the database's own reason has to be found in
        // what was shown.
        QVERIFY2(b.dialogs.errors().first().contains("сбой записи"), qPrintable(b.dialogs.errors().first()));
        QCOMPARE(b.everything(), before);
        QVERIFY(!t.accept->isHidden());

        b.db.dropTrigger("refuse", "Пароли");
        // Nothing is typed again: the row and the password entry must have outlived the failure,
        // which the lookup by "Новое" and the check of "pw" below confirm.
        b.accept(t);
        QVERIFY(b.dialogs.done());
        QCOMPARE(b.db.scalar("select count(*) from " + t.table).toInt(), adding ? 3 : 2);
        const int person =
            b.db.scalar("select " + t.key + " from " + t.table + " where " + t.firstColumn + "='Новое'").toInt();
        QVERIFY(person > 0);
        QVERIFY(passwords::verify("pw", b.passwordOf(t, person)));
        // Four rows at the start: one more after adding, the same number after changing. The
        // failed attempt must not have left a row of its own.
        QCOMPARE(b.db.scalar("select count(*) from Пароли").toInt(), adding ? 5 : 4);
    }

    // Delete goes through the view: the password row and the person row leave together.
    void deleteRemovesTheAccount_data() { tabs(); }
    void deleteRemovesTheAccount() {
        QFETCH(int, tab);
        AdminBench b;
        const Tab t = b.tab(tab);
        // The account that Next moves to, so the delete is seen to act on the current row and not
        // on the first.
        const int second = tab == 0 ? b.sidorov : b.kuznetsova;
        b.select(t);
        b.press(t, NavigateButton::Next);
        // First answered with No: the row has to stay. The same button is then pressed again and
        // answered with Yes.
        b.dialogs.planQuestion(false, ui::DBNavigator::kDeleteConfirmation);
        b.press(t, NavigateButton::Delete);
        QCOMPARE(t.grid->model()->rowCount(), 2);
        b.dialogs.planQuestion(true, ui::DBNavigator::kDeleteConfirmation);
        b.press(t, NavigateButton::Delete);
        QVERIFY(b.dialogs.done());
        QCOMPARE(t.grid->model()->rowCount(), 1);
        QCOMPARE(b.db.scalar("select count(*) from " + t.table + " where " + t.key + "=?", {second}).toInt(), 0);
        QCOMPARE(b.db.scalar("select count(*) from Пароли where " + t.key + "=?", {second}).toInt(), 0);
        // Three of four password rows remain, so only the deleted account lost its own.
        QCOMPARE(b.db.scalar("select count(*) from Пароли").toInt(), 3);
    }

    // A reader with orders or loans is not deleted; the error display says why.
    void aReaderWithOrdersOrLoansIsNotDeleted_data() {
        QTest::addColumn<QString>("reference");
        // One row that refers to the reader is enough; its other columns do not matter here.
        QTest::newRow("order") << "insert into Заказы_книг (Код_читателя) values (?)";
        QTest::newRow("loan") << "insert into Выдача (Код_читателя) values (?)";
    }
    void aReaderWithOrdersOrLoansIsNotDeleted() {
        QFETCH(QString, reference);
        AdminBench b;
        // This reader is the first row and so is current when the tab opens; no Next is needed.
        b.db.exec(reference, {b.ivanov});
        const Tab t = b.tab(1);
        // Includes the password table. Deleting an account removes its password row as well, so a
        // refused delete must not leave the reader without a password.
        const auto before = b.everything();
        b.select(t);
        b.dialogs.planQuestion(true, ui::DBNavigator::kDeleteConfirmation);
        b.dialogs.planError("Запись нельзя удалить: на неё ссылаются записи других таблиц.");
        b.press(t, NavigateButton::Delete);
        QVERIFY(b.dialogs.done());
        QCOMPARE(b.everything(), before);
        QCOMPARE(AdminBench::column(t.grid, "Номер_билета"), (QStringList{"9", "12"}));
    }

    // The entry shows "*" for every character typed; nothing typed survives the account.
    void thePasswordEntryMasksItsText() {
        AdminBench b;
        const Tab t = b.tab(1);
        b.select(t);
        b.press(t, NavigateButton::Insert);
        admin_tests::typeText(t.entry, "тайна");
        QCOMPARE(t.entry->echoMode(), QLineEdit::Password);
        // Five characters typed, five asterisks. The mask character is compared too, not just the
        // echo mode, because Qt by default takes it from the widget style.
        QCOMPARE(t.entry->displayText(), QString("*****"));
        b.press(t, NavigateButton::Cancel);
        QVERIFY(t.entry->text().isEmpty());
        // Cancel has led back to the librarians' tab, so the readers' tab is selected again before
        // Edit.
        b.select(t);
        b.press(t, NavigateButton::Edit);
        QVERIFY(t.entry->text().isEmpty());
        // An emptied entry could still give its text back through undo; there must be no step to
        // go back to.
        QVERIFY(!t.entry->isUndoAvailable());
    }

    // Enter in the password entry is "Принять".
    void enterInThePasswordEntryAccepts() {
        AdminBench b;
        const Tab t = b.tab(0);
        b.press(t, NavigateButton::Insert);
        b.type(t, "Фамилия", "Клавишина");
        admin_tests::typeText(t.entry, "pw");
        // Sent to the password entry, not to the grid, where Return only closes a cell.
        QTest::keyClick(t.entry, Qt::Key_Return);
        QVERIFY(b.dialogs.done());
        // The inner join finds the password only if both rows were stored and the password row
        // carries the new librarian's key.
        QVERIFY(passwords::verify("pw",
                                  b.db.scalar("select Пароль from Пароли p join Библиотекари l using (Код_библиотекаря)"
                                              " where l.Фамилия='Клавишина'")
                                      .toString()));
    }

    // The exit request of the login window, with its confirmation.
    void exitMenuAsksTheLoginWindow() {
        AdminBench b;
        TForm2 login; // opens the same database file, in the current folder
        app::forms().Form2 = &login;
        app::forms().setForm(2, &login);
        // The blank at the end belongs to the text and is compared.
        const QString question = "Вы уверены что хотите выйти из программы? ";
        b.dialogs.planQuestion(false, question);
        b.form->N3->trigger();
        // After No the program goes on, with the login window's connection still open.
        QVERIFY(login.ADOConnection1.isOpen());
        // Yes ends the program: run its event loop and see it leave.
        b.dialogs.planQuestion(true, question);
        // The exit has to be asked for while the event loop runs, as quitting before exec() has no
        // effect. The zero timer fires once the loop has started, and it is tied to the form, so
        // it cannot fire after the form is gone.
        QTimer::singleShot(0, b.form.get(), [&] { b.form->N3->trigger(); });
        QTimer failsafe;
        // If the program does not leave by itself, the loop is ended after ten seconds with code
        // 1, and the comparison with 0 fails instead of the run hanging.
        QObject::connect(&failsafe, &QTimer::timeout, [] { QApplication::exit(1); });
        failsafe.start(10000);
        QCOMPARE(QApplication::exec(), 0);
        // Leaving with Yes also closes the database connection, not only the event loop.
        QVERIFY(!login.ADOConnection1.isOpen());
        QVERIFY(b.dialogs.done());
        // Takes out the pointer to login before that window is destroyed at the end of the
        // function.
        app::forms().clear();
    }
};

// The class has Q_OBJECT and is declared in a .cpp file, so the code that moc generates for it is
// included at the end, where the class is already known.
LIBRARY_TEST(TestAdminAccounts)
#include "test_accounts.moc"
