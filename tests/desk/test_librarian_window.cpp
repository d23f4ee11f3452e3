// The librarian window: its layout and texts, activation, picking a reader with the two
// counts, the pick-only card box, the history filter, the returned marks, the catalogue
// and bindings tabs and the menu.

#include "app/Unit2.h"
#include "support/desk_fixture.h"
#include "support/registry.h"
#include "ui/application.h"

#include <QAction>
#include <QMenuBar>
#include <QTimer>

using desk_tests::Desk;
using desk_tests::iso;
using desk_tests::today;

// One loan in the table of counts, with its days counted back from today, so a negative number
// lies ahead. For a loan still out `back` is the due day: issued 20 days ago for 30 days gives
// -10. For a returned loan it is the day the book came back. A null leaves that value out of the
// stored loan.
struct LoanSpec {
    QVariant issued; // days before today, or null
    QVariant term;
    QVariant back; // days before today, or null
    bool returned;
};
// QTest keeps table columns as metatype values, so the list type has to be known to that system
// before addColumn and QFETCH name it. The macro belongs at file scope, after the struct is
// complete.
Q_DECLARE_METATYPE(QList<LoanSpec>)

class TestLibrarianWindow : public QObject {
    Q_OBJECT

    static QVariant day(const QVariant &daysAgo) {
        // A null goes through as null instead of becoming day 0, which would be today. The sign is
        // turned round: 10 gives the day ten days ago, -10 the day ten days ahead.
        return daysAgo.isValid() ? QVariant(iso(today().addDays(-daysAgo.toInt()))) : QVariant();
    }
    // Titles come from the model in model order. The tests below address cells by these column
    // numbers, so a column moved in the window also moves what they read.
    static QStringList gridTitles(ui::DBGrid *grid) {
        QStringList t;
        for (int i = 0; i < grid->model()->columnCount(); ++i)
            t << grid->model()->headerData(i, Qt::Horizontal).toString();
        return t;
    }
    // The shown texts of one column, top to bottom. Comparing the whole list checks the number of
    // rows and their order along with the values.
    static QStringList column(ui::DBGrid *grid, int col) {
        QStringList t;
        for (int r = 0; r < grid->model()->rowCount(); ++r)
            t << grid->cellText(r, col);
        return t;
    }

private slots:
    // Looks at the window mostly as built, before any activation. Like the other tests here it
    // makes its own Desk, so no reader or loan carries over from one test to the next; only the
    // registry behind app::forms() outlives a Desk.
    void layoutAndTexts() {
        Desk d;
        TForm4 &w = *d.form;
        QCOMPARE(w.objectName(), QString("Form4"));
        QCOMPARE(w.caption(), QString("Библиотекарь"));
        QCOMPARE(w.clientSize(), QSize(888, 790));
        QCOMPARE(w.PageControl1->height(), 729);
        QCOMPARE(w.StatusBar1->panelText(2), QString("ФИО")); // until activation
        QStringList tabs;
        for (int i = 0; i < w.PageControl1->count(); ++i)
            tabs << ui::withoutMnemonic(w.PageControl1->tabText(i));
        QCOMPARE(tabs, QStringList({"Анкета Библиотекаря", "Читатель", "Просмотр Изданий", "Просмотр Переплетов"}));
        // The run of 38 spaces is part of the caption and is built by count, since a literal of
        // that length could not be checked by eye.
        QCOMPARE(w.Label36->text(), "Количество книгна руках" + QString(38, ' ') + "- ");
        QCOMPARE(w.Label18->text(), QString("Количество книг, которые вернули не в срок - "));
        // Both count labels hold a letter until a reader is picked. A pick writes a number even
        // when there are no loans, so 0 and "not counted yet" stay distinct.
        QCOMPARE(w.Label19->text(), QString("Х"));
        QCOMPARE(w.Label37->text(), QString("Х"));
        QCOMPARE(ui::withoutMnemonic(w.RadioButton4->text()), QString("Показать книги, которые еще не вернули "));
        QVERIFY(w.RadioButton3->isChecked());
        QCOMPARE(ui::withoutMnemonic(w.Button1->text()), QString("Обработать заказы"));
        QCOMPARE(ui::withoutMnemonic(w.Button2->text()), QString("Обработать Выдачи книг"));
        QCOMPARE(ui::withoutMnemonic(w.Button3->text()), QString("Сформировать бланк Размещения переплетов"));
        // isHidden() and not isVisible(): the window has not been shown yet, so isVisible() would
        // be false for every control in it and prove nothing about this box.
        QVERIFY(w.ComboBox3->isHidden());

        // Column 1 (the binding's number) and column 7 («Вернули») of this list are used by number
        // in the tests below.
        QCOMPARE(gridTitles(w.DBGrid3), QStringList({"Код", "№ перепл.", "Автор", "Заглавие", "Дата_выдачи", "Срок",
                                                     "Дата_возврата", "Вернули", "ББК", "Предметная_рубрика", "Вид",
                                                     "№ тома", "Повторность", "Характер_переиздания", "Индекс ISBN"}));
        // Column 4 is the issue mark and column 5 the number of days, the two the librarian fills
        // in; the red titles and the input test below rely on these positions.
        QCOMPARE(gridTitles(w.DBGrid1),
                 QStringList({"№ перепл.", "Автор", "Заглавие", "ББК", "Выдать_ли", "Кол_дней", "Предметная_рубрика",
                              "Вид", "№ тома", "Повторность", "Характер_переиздания", "Индекс ISBN"}));
        QCOMPARE(gridTitles(w.DBGrid6), QStringList({"Код_изд", "Вид", "Предметная_рубрика", "Автор", "Заглавие"}));
        QCOMPARE(gridTitles(w.DBGrid4), QStringList({"№переплета", "Автор", "Заглавие", "№тома", "ББК",
                                                     "Предметная_рубрика", "Индекс ISBN", "Наличие"}));
        // From here on the window is on screen, so the sizes compared are those of a window really
        // shown.
        w.Show();
        QCOMPARE(w.DBGrid3->columnWidth(0), 40);
        QCOMPARE(w.DBGrid3->columnWidth(3), 200);
        QCOMPARE(w.DBGrid3->columnWidth(5), 30);
        QCOMPARE(w.DBGrid1->columnWidth(2), 200);
        QCOMPARE(w.DBGrid1->columnWidth(5), 66);
        QCOMPARE(w.DBGrid3->column(7).titleColor, QColor(Qt::red));
        QCOMPARE(w.DBGrid1->column(4).titleColor, QColor(Qt::red));
        QCOMPARE(w.DBGrid1->column(5).titleColor, QColor(Qt::red));
        QVERIFY(w.DBGrid3->isReadOnly() && w.DBGrid6->isReadOnly() && w.DBGrid4->isReadOnly());
        QCOMPARE(w.DBNavigator1->visibleButtons(), ui::DBNavigator::Buttons(ui::DBNavigator::MoveButtons));
        QCOMPARE(w.DBNavigator3->visibleButtons(), ui::DBNavigator::Buttons(ui::DBNavigator::MoveButtons));
        // As given, or as wide as the panel's text needs.
        const QList<int> given = {120, 120, 140, 300, 60, 70};
        QList<int> widths, expected;
        // value(i) gives 0 past the end of the six given widths, so later panels are expected at
        // exactly what their text needs. For the first six the larger number wins: a panel given
        // 140 whose text needs 160 is expected at 160, one needing 90 stays at 140.
        for (int i = 0; i < w.StatusBar1->panelCount(); ++i) {
            widths << w.StatusBar1->panel(i)->width();
            expected << std::max(given.value(i), w.StatusBar1->panel(i)->sizeHint().width());
        }
        QCOMPARE(widths, expected);
    }

    // QTest calls this once, then runs the test of the same name for each row. A row ties a menu
    // item's object name to its caption and to the number under which the window is looked up in
    // app::forms(). Captions are compared whole, so the blank at the end of "Характер переиздания
    // " counts.
    void menuOpensEveryWindowModally_data() {
        QTest::addColumn<QString>("item");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<int>("window");
        const struct {
            const char *item, *caption;
            int window;
        } items[] = {{"N20", "Изменение списка Изданий", 19},
                     {"N21", "Изменение списка Переплетов", 20},
                     {"N22", "Размещение переплетов", 21},
                     {"N5", "Виды изданий", 6},
                     {"N6", "Предметная рубрика", 7},
                     {"N8", "Издательства", 8},
                     {"N9", "Города", 9},
                     {"N10", "Редакторы", 10},
                     {"N11", "Составители", 11},
                     {"N12", "Характер переиздания ", 12},
                     {"N13", "Языки", 13},
                     {"N14", "Переводчики", 14},
                     {"N15", "Художники", 15},
                     {"N16", "Авторы", 16},
                     {"N17", "Заглавия", 17},
                     {"N18", "Аннотации", 18}};
        // The row takes the item's name, so a failure report says which menu entry broke.
        for (const auto &i : items)
            QTest::newRow(i.item) << QString(i.item) << QString::fromUtf8(i.caption) << i.window;
    }
    // Puts an empty form in the registry under the window's number, so the test sees which number
    // the menu item opens without building the real window.
    void menuOpensEveryWindowModally() {
        QFETCH(QString, item);
        QFETCH(QString, caption);
        QFETCH(int, window);
        Desk d;
        ui::Form other("Other");
        app::forms().setForm(window, &other);
        bool wasModal = false;
        // Must be queued before trigger(), which does not return while the form is modal: the
        // timer fires inside that modal loop, notes the state and closes the form. If the item
        // opens nothing, trigger() returns at once and wasModal stays false.
        QTimer::singleShot(0, &other, [&] {
            wasModal = other.isModalShowing();
            other.Close();
        });
        auto *action = d.form->findChild<QAction *>(item);
        QVERIFY(action);
        QCOMPARE(ui::withoutMnemonic(action->text()), caption);
        action->trigger();
        // The form is a local of this test, so the registry must let go of it before it is
        // destroyed. This comes ahead of the check on wasModal, because a failed QVERIFY returns
        // from the function on the spot.
        app::forms().setForm(window, nullptr);
        QVERIFY(wasModal);
        QVERIFY(d.dialogs.done());
    }

    void menuCaptions() {
        Desk d;
        QMenuBar *menu = d.form->mainMenu();
        QStringList top;
        // Name and caption are joined into one text, so a single comparison covers both, and the
        // order of the entries too.
        for (QAction *a : menu->actions())
            top << a->objectName() + "=" + ui::withoutMnemonic(a->text());
        QCOMPARE(top, QStringList({"N3=Выйти", "N19=Справочники Основные", "N4=Справочники Вспомогательные",
                                   "ListsMenu=Долги и заказы"}));
        // N7 bears the same caption as N8, which opens window 8 in the table above. Only the
        // object name tells the two apart.
        QCOMPARE(ui::withoutMnemonic(d.form->findChild<QAction *>("N7")->text()), QString("Издательства"));
    }

    // Readers and the librarian's details are stored before activate(), since activation is what
    // reads them into the window.
    void activationShowsLibrarianAndFillsCards() {
        Desk d;
        d.db.exec("update Библиотекари set Адрес='Липовая, 3', Телефон_моб='+7 900' where Код_библиотекаря=?",
                  {d.librarian});
        // The three numbers are added in an order that is neither that of text nor the expected
        // one. As text "100" comes before "12", because '0' sorts before '2', and "9" comes last.
        d.reader("9");
        d.reader("12");
        d.reader("100");
        d.activate();
        TForm4 &w = *d.form;
        QCOMPARE(w.StatusBar1->panelText(0), QString("Роль пользователя"));
        QCOMPARE(w.StatusBar1->panelText(1), QString("Библиотекарь"));
        QCOMPARE(w.StatusBar1->panelText(2), QString("Библиотекаря фИО"));
        QCOMPARE(w.StatusBar1->panelText(3), QString("Смирнова Ольга Петровна"));
        QCOMPARE(w.StatusBar1->panelText(4), QString("Сегодня"));
        // A literal works here because the desk runs on a fixed day, not on the machine's date. If
        // that day is changed, this text has to follow.
        QCOMPARE(w.StatusBar1->panelText(5), QString("10.04.2026"));
        QStringList shown;
        for (ui::DBEdit *e : w.LibrarianFields)
            shown << e->text();
        // The fifth field is expected empty: this test fills in only the address before it and the
        // mobile number after it.
        QCOMPARE(shown, QStringList({"Смирнова", "Ольга", "Петровна", "Липовая, 3", "", "+7 900"}));
        QStringList cards;
        for (int i = 0; i < w.ComboBox2->count(); ++i)
            cards << w.ComboBox2->itemText(i);
        QCOMPARE(cards, QStringList({"100", "12", "9"})); // text order
        // Activation fills the list without picking from it. An index of 0 would name the first
        // card while no reader is loaded.
        QCOMPARE(w.ComboBox2->itemIndex(), -1);
        QCOMPARE(w.ComboBox2->text(), QString());
        QCOMPARE(w.ComboBox3->text(), QString()); // no reader yet
        QVERIFY(!w.Button3->isEnabled());
        QCOMPARE(w.PageControl1->tabIndex(), 0);
    }

    // A returned loan is late when it came back after the issue day plus the term. Issued 20 days
    // ago for 10 days, it was due 10 days ago: back 10 days ago is on time, back 9 days ago is one
    // day late. Loans still out add to the count on hand and not to the late ones.
    void pickShowsCountsAndLists_data() {
        QTest::addColumn<QList<LoanSpec>>("loans");
        QTest::addColumn<int>("onHand");
        QTest::addColumn<int>("late");
        const QVariant none;
        QTest::newRow("no loans") << QList<LoanSpec>{} << 0 << 0;
        QTest::newRow("all out") << QList<LoanSpec>{{20, 30, -10, false}, {5, 14, -9, false}} << 2 << 0;
        QTest::newRow("back on the due day") << QList<LoanSpec>{{20, 10, 10, true}} << 0 << 0;
        QTest::newRow("back a day late") << QList<LoanSpec>{{20, 10, 9, true}} << 0 << 1;
        QTest::newRow("back early") << QList<LoanSpec>{{20, 10, 15, true}} << 0 << 0;
        // The first loan was due 33 days ago and came back 20 days ago, so it is late. The second
        // was due 16 days ago and came back that very day. The third is still out. That makes one
        // on hand and one late.
        QTest::newRow("mixed") << QList<LoanSpec>{{40, 7, 20, true}, {30, 14, 16, true}, {3, 14, -11, false}} << 1 << 1;
        // In this row and the next two the issue day, the term or the return day is missing, so
        // lateness cannot be worked out and the loan is not counted late. Being returned, it is
        // not on hand either.
        QTest::newRow("no term") << QList<LoanSpec>{{40, none, 1, true}} << 0 << 0;
        QTest::newRow("no issue date") << QList<LoanSpec>{{none, 5, 1, true}} << 0 << 0;
        QTest::newRow("no return date") << QList<LoanSpec>{{40, 5, none, true}} << 0 << 0;
    }
    void pickShowsCountsAndLists() {
        QFETCH(QList<LoanSpec>, loans);
        QFETCH(int, onHand);
        QFETCH(int, late);
        Desk d;
        // The second reader exists to be left out: a late loan and an order of theirs must not
        // reach the counts and grids of the reader picked below.
        const int other = d.reader("2", "Другой");
        const int r = d.reader("1", "Кузнецова");
        const int p = d.publication("Война и мир");
        for (int i = 0; i < loans.size(); ++i) {
            // The last argument says whether the binding is in stock: a returned book is, a book
            // on loan is not. The storage thus agrees with the mark on the loan.
            const int b = d.binding(p, QString("B%1").arg(i), !loans[i].returned);
            d.loan(r, b, day(loans[i].issued), loans[i].term, day(loans[i].back), loans[i].returned);
        }
        d.loan(other, d.binding(p, "X"), day(50), 1, day(20), true); // late, but not this reader's
        d.order(r, d.binding(p, "O1"));
        d.order(other, d.binding(p, "O2"));
        d.activate();
        d.pick("1");
        TForm4 &w = *d.form;
        QCOMPARE(w.Label37->text(), QString::number(onHand));
        QCOMPARE(w.Label19->text(), QString::number(late));
        QCOMPARE(w.ReaderFields[0]->text(), QString("Кузнецова"));
        // Every loan of the reader is listed, returned or not, because a pick starts with the
        // unfiltered history.
        QCOMPARE(w.DBGrid3->model()->rowCount(), int(loans.size()));
        QCOMPARE(column(w.DBGrid1, 0), QStringList{"O1"});
        QVERIFY(w.Button3->isEnabled());
        QVERIFY(w.RadioButton3->isChecked());
        QCOMPARE(w.LastCardNumber, QString("1"));
        QVERIFY(d.dialogs.done());
    }

    // Keys go to the box's line edit, where a user's typing would land. The box goes back to the
    // last picked card, so "7" followed by a typed "3" stays "7" and does not become "73".
    void cardBoxIsPickOnly() {
        Desk d;
        d.reader("7");
        d.activate();
        TForm4 &w = *d.form;
        w.Show();
        QTest::keyClicks(w.ComboBox2->lineEdit(), "55");
        QCOMPARE(w.ComboBox2->text(), QString()); // nothing picked yet: typed text vanishes
        d.pick("7");
        QCOMPARE(w.ComboBox2->text(), QString("7"));
        QTest::keyClicks(w.ComboBox2->lineEdit(), "3");
        QCOMPARE(w.ComboBox2->text(), QString("7"));
        // The hidden second box carries the reader's key from storage, not the card number. Only
        // one reader exists here, so the query needs no condition.
        QCOMPARE(w.ComboBox3->text(), QString::number(d.value("select Код_читателя from Читатели").toInt()));
    }

    // Nothing is picked at the start, so the first Down lands on card 1 and the second on card 2.
    // Moving by keys has to count as a pick: the reader's fields and the counts follow without the
    // list being opened.
    void cardBoxPicksByKeyboard() {
        Desk d;
        d.reader("1", "Первый");
        d.reader("2", "Второй");
        d.activate();
        TForm4 &w = *d.form;
        w.Show();
        // The reader tab is brought up before the focus is set, because a control on a page that
        // is not showing cannot take the keyboard.
        w.PageControl1->setTabIndex(1);
        w.ComboBox2->setFocus();
        QTest::keyClick(w.ComboBox2, Qt::Key_Down);
        QTest::keyClick(w.ComboBox2, Qt::Key_Down);
        QCOMPARE(w.ComboBox2->text(), QString("2"));
        QCOMPARE(w.ReaderFields[0]->text(), QString("Второй"));
        QCOMPARE(w.Label37->text(), QString("0"));
    }

    // Three loans, of which only B is returned, in the middle of the list. The filter must
    // therefore drop a row from between two others and bring it back in its place.
    void historyFilter() {
        Desk d;
        const int r = d.reader("1");
        const int p = d.publication("Азбука");
        d.loan(r, d.binding(p, "A", false), iso(today().addDays(-3)), 14, iso(today().addDays(11)));
        d.loan(r, d.binding(p, "B"), iso(today().addDays(-30)), 14, iso(today().addDays(-20)), true, true);
        d.loan(r, d.binding(p, "C", false), iso(today().addDays(-2)), 7, iso(today().addDays(5)));
        d.activate();
        d.pick("1");
        TForm4 &w = *d.form;
        QCOMPARE(column(w.DBGrid3, 1), QStringList({"A", "B", "C"}));
        w.RadioButton4->click();
        QCOMPARE(column(w.DBGrid3, 1), QStringList({"A", "C"}));
        QCOMPARE(w.Label37->text(), QString("2")); // counts are not recomputed by the filter
        w.RadioButton3->click();
        QCOMPARE(column(w.DBGrid3, 1), QStringList({"A", "B", "C"}));
        w.RadioButton4->click();
        // The same card is picked again on purpose: the reset of the filter belongs to the pick
        // itself, not to a change of reader.
        d.pick("1"); // a pick shows all loans again
        QVERIFY(w.RadioButton3->isChecked());
        QCOMPARE(column(w.DBGrid3, 1), QStringList({"A", "B", "C"}));
        QVERIFY(d.dialogs.done());
    }

    // The desk's counts read storage on their own: the history grid keeps what the window
    // opened, its filter and its current row, whichever count is asked for first.
    void countsLeaveTheHistoryGridAlone_data() {
        // Both orders of asking are run with and without the filter, since a count that touched
        // the grid's query could be masked by the one asked after it.
        QTest::addColumn<bool>("outOnly");
        QTest::addColumn<bool>("lateFirst");
        QTest::newRow("all loans, on hand first") << false << false;
        QTest::newRow("all loans, late first") << false << true;
        QTest::newRow("loans out, on hand first") << true << false;
        QTest::newRow("loans out, late first") << true << true;
    }
    void countsLeaveTheHistoryGridAlone() {
        QFETCH(bool, outOnly);
        QFETCH(bool, lateFirst);
        Desk d;
        const int r = d.reader("1");
        const int p = d.publication("Азбука");
        d.loan(r, d.binding(p, "A", false), iso(today().addDays(-3)), 14, iso(today().addDays(11)));
        // Issued 30 days ago for 7 days, B was due 23 days ago and came back 20 days ago, three
        // days late. It is the one late loan; A, C and D are the three on hand.
        d.loan(r, d.binding(p, "B"), iso(today().addDays(-30)), 7, iso(today().addDays(-20)), true, true);
        d.loan(r, d.binding(p, "C", false), iso(today().addDays(-2)), 7, iso(today().addDays(5)));
        d.loan(r, d.binding(p, "D", false), iso(today().addDays(-1)), 7, iso(today().addDays(6)));
        d.activate();
        d.pick("1");
        TForm4 &w = *d.form;
        if (outOnly)
            w.RadioButton4->click();
        // Row 1 and not row 0: a query that was reopened and went back to its first row would
        // otherwise look untouched.
        QVERIFY(w.ADOQuery4->moveTo(1));
        const QStringList shown = column(w.DBGrid3, 1);
        // Taken after the filter is set, so the comparison below covers the condition the filter
        // put into the query.
        const QString text = w.ADOQuery4->text();
        QCOMPARE(shown, outOnly ? QStringList({"A", "C", "D"}) : QStringList({"A", "B", "C", "D"}));

        // The rules wired to the window's datasets as the window wires them.
        desk::Circulation rules(d.db.connection, d.clock,
                                {w.ADOQuery4, w.ADOQuery9, w.ADOQuery10, w.ADOQuery11, w.ADOQuery12});
        QList<int> counts;
        if (lateFirst)
            counts << rules.countLate(r) << rules.countOnHand(r);
        else
            counts << rules.countOnHand(r) << rules.countLate(r);
        // The numbers stand in the order they were asked for. They are the same with the filter
        // on, which hides B: the late loan is counted from storage, not from the rows shown.
        QCOMPARE(counts, lateFirst ? QList<int>({1, 3}) : QList<int>({3, 1}));
        QCOMPARE(w.ADOQuery4->text(), text);
        QCOMPARE(column(w.DBGrid3, 1), shown);
        QCOMPARE(w.ADOQuery4->currentIndex(), 1);
        // The current row is checked by content as well as by position: C with the filter on, B
        // without it.
        QCOMPARE(w.ADOQuery4->fieldByName("Номер_переплета").asString(), shown[1]);
        QVERIFY(d.dialogs.done());
    }

    // Follows one mark from the grid to storage and back. The stored value changes at once, while
    // stock and the count on hand wait for other steps.
    void marksAreStoredAtOnce() {
        Desk d;
        const int r = d.reader("1");
        const int p = d.publication("Азбука", 0);
        const int b1 = d.binding(p, "A", false), b2 = d.binding(p, "B", false);
        const int l1 = d.loan(r, b1, iso(today().addDays(-3)), 14, iso(today().addDays(11)));
        const int l2 = d.loan(r, b2, iso(today().addDays(-3)), 14, iso(today().addDays(11)));
        d.activate();
        d.pick("1");
        TForm4 &w = *d.form;
        d.showReaderTab();
        QCOMPARE(w.Label37->text(), QString("2"));
        // Right button on the second row's "Вернули" cell makes it current; the menu marks it.
        const QModelIndex cell = w.DBGrid3->model()->index(1, 7);
        // The clicks go to the viewport, where an item view receives its mouse events and whose
        // coordinates visualRect() uses. The menu action marks the current row, so the right
        // button has to move to the clicked row before the action runs.
        QTest::mousePress(w.DBGrid3->viewport(), Qt::RightButton, {}, w.DBGrid3->visualRect(cell).center());
        QTest::mouseRelease(w.DBGrid3->viewport(), Qt::RightButton, {}, w.DBGrid3->visualRect(cell).center());
        QCOMPARE(w.ADOQuery4->currentIndex(), 1);
        w.true1->trigger();
        QCOMPARE(d.value("select Вернули from Выдача where Код_выдачи=?", {l2}).toInt(), 1);
        // The loan in the other row is checked too, to show that the mark went to the current row
        // alone.
        QCOMPARE(d.value("select Вернули from Выдача where Код_выдачи=?", {l1}).toInt(), 0);
        // The stored day remains the due day, 11 days ahead: marking a loan returned does not
        // write today's date into it.
        QCOMPARE(d.value("select Дата_возврата from Выдача where Код_выдачи=?", {l2}).toString(),
                 iso(today().addDays(11)));
        QVERIFY(!d.bindingIn(b2));                 // a mark alone puts nothing back in stock
        QCOMPARE(w.Label37->text(), QString("2")); // not recomputed until the next pick
        d.pick("1");
        QCOMPARE(w.Label37->text(), QString("1"));
        // The pick has loaded the history anew, so the row is chosen again before the second
        // action.
        w.ADOQuery4->moveTo(1);
        w.false1->trigger();
        QCOMPARE(d.value("select Вернули from Выдача where Код_выдачи=?", {l2}).toInt(), 0);
        d.pick("1");
        QCOMPARE(w.Label37->text(), QString("2"));
        QVERIFY(d.dialogs.done());
    }

    // The counterpart of the previous test: there the return was only marked and the mark could be
    // taken back. Here it has also been processed, with the binding in stock again, so the action
    // answers with a message and leaves the stored mark at 1.
    void falseRefusedOnProcessedReturn() {
        Desk d;
        const int r = d.reader("1");
        const int p = d.publication("Азбука");
        const int l =
            d.loan(r, d.binding(p, "A-17"), iso(today().addDays(-20)), 14, iso(today().addDays(-5)), true, true);
        d.activate();
        d.pick("1");
        // The answer is planned before the action, because the dialog comes up while trigger() is
        // still running. The text names the binding, so it depends on the number given above.
        d.dialogs.planInformation(
            "Возврат этой книги уже обработан: переплет № A-17 уже в наличии. Отметку «false» поставить нельзя.");
        d.form->false1->trigger();
        QVERIFY(d.dialogs.done());
        QCOMPARE(d.value("select Вернули from Выдача where Код_выдачи=?", {l}).toInt(), 1);
    }

    // The reader has no loans, so there is no current row to mark. Neither action may add a row to
    // hold its mark.
    void markWithEmptyHistoryStoresNothing() {
        Desk d;
        d.reader("1");
        d.activate();
        d.pick("1");
        d.form->true1->trigger();
        d.form->false1->trigger();
        QCOMPARE(d.count("select count(*) from Выдача"), 0);
        QVERIFY(d.dialogs.done());
    }

    // The three controls that need a reader, by object name: the filter of loans still out and the
    // two processing buttons.
    void beforeAnyPickTheDeskRefuses_data() {
        QTest::addColumn<QString>("control");
        QTest::newRow("RadioButton4") << "RadioButton4";
        QTest::newRow("Button1") << "Button1";
        QTest::newRow("Button2") << "Button2";
    }
    void beforeAnyPickTheDeskRefuses() {
        QFETCH(QString, control);
        Desk d;
        const int r = d.reader("1");
        const int p = d.publication("Азбука");
        const int b = d.binding(p, "A", false);
        // The order and the loan marked returned give both buttons something they could process.
        // Without them the unchanged storage checked below would prove nothing.
        d.order(r, d.binding(p, "B"), 14);
        d.loan(r, b, iso(today().addDays(-3)), 14, iso(today().addDays(11)), true);
        d.activate();
        d.dialogs.planError("Сначала выберите читателя: укажите его абонементский номер в списке "
                            "«Абонементский № читателя».");
        // Looked up by the common base class, since the controls are a radio button and two push
        // buttons.
        d.form->findChild<QAbstractButton *>(control)->click();
        QVERIFY(d.dialogs.done());
        QCOMPARE(d.count("select count(*) from Выдача"), 1);
        QCOMPARE(d.count("select count(*) from Заказы_книг where Новый_заказ=true"), 1);
        // The loan is marked returned but its binding is still out, so processing of returns has
        // not run.
        QVERIFY(!d.bindingIn(b));
        // Order processing enables the placement sheet before it finds that no reader is picked.
        QCOMPARE(d.form->Button3->isEnabled(), control == "Button1");
    }

    // A repeated activation clears the reader's own record and goes back to the first tab, yet
    // keeps the card number, the counts and both lists. The second reader is there so that the
    // kept one is not simply the only card.
    void activationKeepsTheSelectedReader() {
        Desk d;
        const int r = d.reader("5", "Орлова");
        d.reader("6", "Соколов");
        const int p = d.publication("Азбука");
        d.loan(r, d.binding(p, "A", false), iso(today().addDays(-3)), 14, iso(today().addDays(11)));
        const int o = d.order(r, d.binding(p, "B"), 7);
        d.activate();
        d.pick("5");
        TForm4 &w = *d.form;
        w.PageControl1->setTabIndex(1);
        d.db.exec("update Издание set Количество_общее=9"); // what the publication editor changed
        d.activate();                                       // the publication editor calls it when it closes
        QCOMPARE(w.PageControl1->tabIndex(), 0);
        QCOMPARE(w.ReaderFields[0]->text(), QString());
        QVERIFY(!w.ADOQuery3->active());
        QCOMPARE(w.ComboBox2->text(), QString("5"));
        // The card's text stays although no list entry is current, so code that asks the index for
        // the selected reader gets none here.
        QCOMPARE(w.ComboBox2->itemIndex(), -1);
        QCOMPARE(w.Label37->text(), QString("1"));
        QCOMPARE(w.Label19->text(), QString("0"));
        QCOMPARE(column(w.DBGrid3, 1), QStringList{"A"});
        QCOMPARE(column(w.DBGrid1, 0), QStringList{"B"});
        QVERIFY(!w.Button3->isEnabled());
        // The total changed in storage just before the activation is shown, so the catalogue is
        // read again and not kept from the first time.
        QCOMPARE(w.DetailFields[10]->text(), QString("9"));
        // The processing buttons still work on that reader.
        d.dialogs.planInformation("Заказ успешно обработан!");
        w.Button1->click();
        QVERIFY(d.dialogs.done());
        QCOMPARE(d.orderState(o), QString("issued 7"));
        // Loan A and the order for B just issued. Processing recounts the books on hand by itself,
        // without another pick.
        QCOMPARE(w.Label37->text(), QString("2"));
        QVERIFY(w.Button3->isEnabled());
    }

    // The exit item asks first, and the planned answer is no. The login window's connection being
    // open afterwards shows that the refusal shut nothing down.
    void exitAsksTheLoginWindow() {
        Desk d;
        TForm2 login; // opens the database of the current folder
        // The login window is set both as a member and under its number, and both are cleared
        // ahead of the checks, since `login` ends with this test.
        app::forms().Form2 = &login;
        app::forms().setForm(2, &login);
        d.dialogs.planQuestion(false, "Вы уверены что хотите выйти из программы? ");
        d.form->findChild<QAction *>("N3")->trigger();
        app::forms().Form2 = nullptr;
        app::forms().setForm(2, nullptr);
        QVERIFY(d.dialogs.done());
        QVERIFY(login.ADOConnection1.isOpen());
    }

    // The details beside the catalogue come from more than one query, and those have to stay on
    // the same publication whichever way the catalogue moves. Each publication gets an editor with
    // its own number, so the name shown tells which row the details are on.
    void creatorsFollowTheCatalogue() {
        Desk d;
        for (int i = 1; i <= 4; ++i) {
            const int p = d.publication(QString("Книга %1").arg(i), i);
            const qint64 ed =
                d.db.insert("insert into Редакторы (Редактор_ФИО) values (?)", {QString("Редактор %1").arg(i)});
            d.db.exec("update Издание set Код_редактора=? where Код_издания=?", {ed, p});
            d.binding(p, QString("N%1").arg(i));
        }
        d.activate();
        TForm4 &w = *d.form;
        ui::DBEdit *editor = w.DetailFields[11];
        QCOMPARE(editor->text(), QString("Редактор 1"));
        w.DBNavigator1->press(ui::NavigateButton::Last);
        QCOMPARE(editor->text(), QString("Редактор 4"));
        // The fourth publication was created with the quantity 4, so this field has moved along
        // with the editor.
        QCOMPARE(w.DetailFields[17]->text(), QString("4"));
        w.DBNavigator1->press(ui::NavigateButton::Prior);
        QCOMPARE(editor->text(), QString("Редактор 3"));
        w.DBNavigator1->press(ui::NavigateButton::First);
        QCOMPARE(editor->text(), QString("Редактор 1"));
        w.DBNavigator1->press(ui::NavigateButton::Next);
        QCOMPARE(editor->text(), QString("Редактор 2"));

        // Moves in the grid itself, by keys and by mouse.
        w.Show(); // activation: both back on the first publication
        QCOMPARE(editor->text(), QString("Редактор 1"));
        w.PageControl1->setTabIndex(2);
        // The grid has to be laid out on screen before the click below, whose position is taken
        // from a cell's rectangle.
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.DBGrid6->setFocus();
        // From the first row two steps down lead to index 2, which is the third publication and so
        // the third editor.
        QTest::keyClick(w.DBGrid6, Qt::Key_Down);
        QTest::keyClick(w.DBGrid6, Qt::Key_Down);
        QCOMPARE(w.ADOQuery6->currentIndex(), 2);
        QCOMPARE(editor->text(), QString("Редактор 3"));
        const QModelIndex first = w.DBGrid6->model()->index(0, 4);
        QTest::mouseClick(w.DBGrid6->viewport(), Qt::LeftButton, {}, w.DBGrid6->visualRect(first).center());
        QCOMPARE(w.ADOQuery6->currentIndex(), 0);
        QCOMPARE(editor->text(), QString("Редактор 1"));

        // The bindings navigator moves the bindings only.
        w.DBNavigator3->press(ui::NavigateButton::Last);
        QCOMPARE(w.ADOQuery8->currentIndex(), 3);
        QCOMPARE(w.ADOQuery6->currentIndex(), 0);
        QCOMPARE(editor->text(), QString("Редактор 1"));
    }

    // The texts the window's queries run, as a run of the desk leaves them.
    void queryTexts() {
        Desk d;
        TForm4 &w = *d.form;
        const QList<data::Query *> closed = {w.ADOQuery1,  w.ADOQuery2,  w.ADOQuery3, w.ADOQuery4,
                                             w.ADOQuery5,  w.ADOQuery7,  w.ADOQuery8, w.ADOQuery9,
                                             w.ADOQuery10, w.ADOQuery11, w.ADOQuery12};
        for (data::Query *q : closed)
            QVERIFY2(!q->active(), qPrintable(q->objectName()));
        // These two are open as soon as the window is built; the others wait for activation, a
        // pick or a processing button.
        QVERIFY(w.ADOQuery6->active() && w.ADOQuery13->active());
        QCOMPARE(w.ADOQuery6->text(), QString("select * from  Запрос4_Издания  order by Код_издания;"));
        QCOMPARE(w.ADOQuery13->text(),
                 QString("select * from  Запрос9_Размещения_переплетов  order by Код_размещения;"));

        const QString r = QString::number(d.reader("1"));
        const int pub = d.publication("Азбука");
        const int b = d.binding(pub, "A");
        const int o = d.order(r.toInt(), b, 14);
        d.activate();
        QCOMPARE(w.ADOQuery1->text(),
                 "select * from  Библиотекари where Код_библиотекаря=" + QString::number(d.librarian));
        QCOMPARE(w.ADOQuery2->text(), QString("select * from Читатели order by Номер_билета;"));
        QCOMPARE(w.ADOQuery7->text(), QString("select * from  Запрос5_Создатели  order by Код_издания;"));
        QCOMPARE(w.ADOQuery8->text(), QString("select * from  Запрос6_Переплеты  order by Код_номера_переплета;"));

        d.pick("1");
        QCOMPARE(w.ADOQuery3->text(), "select * from  Читатели where Код_читателя=" + r);
        QCOMPARE(w.ADOQuery4->text(),
                 "select * from  Запрос1_Выданные_книги where Код_читателя=" + r + "  order by Код_выдачи;");
        QCOMPARE(w.ADOQuery5->text(), "select * from  Запрос2_Заказанные_книги where Код_читателя=" + r +
                                          " and Новый_заказ=true order by Код_заказа;");
        // The filter is left on when the order is processed below. The history's text afterwards
        // has no filter condition, so processing opens it for all loans again.
        w.RadioButton4->click();
        QCOMPARE(w.ADOQuery4->text(), "select * from  Запрос1_Выданные_книги where Код_читателя=" + r +
                                          " and  Вернули=false order by Код_выдачи;");

        d.dialogs.planInformation("Заказ успешно обработан!");
        w.Button1->click();
        QVERIFY(d.dialogs.done());
        QCOMPARE(w.ADOQuery9->text(), "select * from Заказы_книг  where  Код_заказа=" + QString::number(o));
        QCOMPARE(w.ADOQuery10->text(), "select * from  Переплеты  where Код_номера_переплета=" + QString::number(b));
        // Issuing works on the whole table of loans, while the processing of returns below narrows
        // the same query to the one loan it handles.
        QCOMPARE(w.ADOQuery11->text(), QString("select * from  Выдача  order by Код_выдачи;"));
        QCOMPARE(w.ADOQuery12->text(), "select * from  Издание  where Код_издания=" + QString::number(pub));
        QCOMPARE(w.ADOQuery4->text(),
                 "select * from  Запрос1_Выданные_книги where Код_читателя=" + r + "  order by Код_выдачи;");
        QCOMPARE(w.ADOQuery5->text(), "select * from  Запрос2_Заказанные_книги  where Код_читателя=" + r +
                                          "  and  Новый_заказ=true  order by Код_заказа;");

        // The order just issued made the only loan in storage, so its key can be read without a
        // condition.
        const int loan = d.value("select Код_выдачи from Выдача").toInt();
        // The mark goes to the current row, and the mark has to be stored before the returns are
        // processed.
        w.ADOQuery4->first();
        w.true1->trigger();
        d.dialogs.planInformation("Выдачи успешно обработаны!");
        w.Button2->click();
        QVERIFY(d.dialogs.done());
        QCOMPARE(w.ADOQuery11->text(), "select * from  Выдача  where Код_выдачи=" + QString::number(loan));
        QCOMPARE(w.ADOQuery12->text(), "select * from  Издание  where Код_издания=" + QString::number(pub));
        QCOMPARE(w.ADOQuery5->text(), "select * from  Запрос2_Заказанные_книги  where Код_читателя=" + r +
                                          "  and  Новый_заказ=true  order by Код_заказа;");
        // Processing the return has put the binding back in stock, which the mark alone does not
        // do.
        QVERIFY(d.bindingIn(b));
    }

    void ordersGridTakesOnlyTheTwoInputs() {
        Desk d;
        const int r = d.reader("1");
        const int p = d.publication("Азбука");
        const int o = d.order(r, d.binding(p, "A"));
        d.activate();
        d.pick("1");
        QAbstractItemModel *m = d.form->DBGrid1->model();
        QStringList editable;
        for (int c = 0; c < m->columnCount(); ++c) {
            // Both flags are asked for, because the issue mark is a check box and may be
            // changeable without being editable as text.
            const Qt::ItemFlags f = m->flags(m->index(0, c));
            if (f & (Qt::ItemIsEditable | Qt::ItemIsUserCheckable))
                editable << m->headerData(c, Qt::Horizontal).toString();
        }
        QCOMPARE(editable, QStringList({"Выдать_ли", "Кол_дней"}));
        // The number goes in as text, the way an editor hands it over, and is read back from
        // storage as the number 21. post() then writes the edited row.
        QVERIFY(m->setData(m->index(0, 5), "21", Qt::EditRole));
        QVERIFY(m->setData(m->index(0, 4), Qt::Checked, Qt::CheckStateRole));
        d.form->ADOQuery5->post();
        // The last value is still 1: filling in the mark and the days leaves the order new until
        // it is processed.
        QCOMPARE(d.db.rows("select Выдать_ли, На_количество_дней, Новый_заказ from Заказы_книг where Код_заказа=?", {o})
                     .first(),
                 QVariantList({1, 21, 1}));
    }
};

// A class with Q_OBJECT defined in a .cpp file needs its moc output included in that same file,
// after the class.
LIBRARY_TEST(TestLibrarianWindow)
#include "test_librarian_window.moc"
