// The reader window: what activation shows, the stock label, the creators fields
// following the catalogue, adding orders, the orders tab, the exit menu.

#include "reader_fixture.h"

#include "app/Unit2.h"
#include "support/registry.h"
#include "ui/application.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QTabBar>

using reader_tests::ReaderBench;

namespace {

// Header texts in the order of the model's columns, whatever order or width the view gives them on
// screen.
QStringList titles(ui::DBGrid *grid) {
    QStringList t;
    for (int i = 0; i < grid->model()->columnCount(); ++i)
        t << grid->model()->headerData(i, Qt::Horizontal).toString();
    return t;
}

// A column that sets no colour of its own returns an invalid QVariant, which converts to an
// invalid QColor. That never equals red, so such columns drop out without a check of their own.
QStringList redTitles(ui::DBGrid *grid) {
    QStringList t;
    for (int i = 0; i < grid->model()->columnCount(); ++i)
        if (grid->model()->headerData(i, Qt::Horizontal, Qt::ForegroundRole).value<QColor>() == QColor(Qt::red))
            t << grid->model()->headerData(i, Qt::Horizontal).toString();
    return t;
}

// The texts as the grid displays them, one per row from the top: a loan date comes out as
// "01.02.2026". Comparing the result with a list therefore checks the number of rows, their order
// and their format at once. The column is looked up by field name, not by its title.
QStringList column(ui::DBGrid *grid, const QString &field) {
    QStringList values;
    const int c = grid->columnOf(field);
    for (int r = 0; r < grid->model()->rowCount(); ++r)
        values << grid->cellText(r, c);
    return values;
}

// One stored row of Заказы_книг, the two flags as 0 or 1. An empty cell also reads as 0, since
// toInt() on a null value gives 0.
struct Orders {
    int reader, binding, approved, days, isNew;
};
// Asks the database itself and not the window's datasets, so it tells what was really stored.
// Sorting by Код_заказа lets the tests take last() as the order just added. The indexes below
// follow the select list, and the braces follow the members of Orders: a change in one needs the
// same change in the others.
QList<Orders> ordersOf(ReaderBench &b, int reader) {
    QList<Orders> out;
    for (const QVariantList &r : b.db.rows("select Код_читателя, Код_номера_переплета, Выдать_ли, На_количество_дней,"
                                           " Новый_заказ from Заказы_книг where Код_читателя=? order by Код_заказа",
                                           {reader}))
        out.append({r[0].toInt(), r[1].toInt(), r[2].toInt(), r[3].toInt(), r[4].toInt()});
    return out;
}

} // namespace

// Qt Test runs the private slots one by one, and a slot ending in _data supplies the rows for the
// slot of the same name. Each test makes its own ReaderBench, calls Show() to activate the window
// and then acts on it. An expected message is planned before the click that raises it, and
// dialogs.done() then confirms that it came.
class TestReaderWindow : public QObject {
    Q_OBJECT
private slots:
    // The bench's reader has one loan, of П-101, and two stored orders, of which only the one for
    // П-102 is new. The first publication is current because the catalogue is ordered by
    // Код_издания.
    void activationShowsTheReadersOwnRows() {
        ReaderBench b;
        b.form5->Show();
        QCOMPARE(b.shown("Номер_билета"), QString("0001"));
        QCOMPARE(b.shown("Фамилия"), QString("Иванов"));
        QCOMPARE(b.shown("Телефон_моб"), QString("+7 900 000-00-01"));
        QCOMPARE(column(b.form5->DBGrid3, "Номер_переплета"), QStringList{"П-101"});
        QCOMPARE(column(b.form5->DBGrid3, "Дата_выдачи"), QStringList{"01.02.2026"});
        QCOMPARE(column(b.form5->DBGrid1, "Номер_переплета"), QStringList{"П-102"}); // new orders only
        QCOMPARE(b.form5->DBGrid6->model()->rowCount(), 4);
        QCOMPARE(b.currentPublication(), b.publications[0]);
        QCOMPARE(b.creatorsShown(), 1);
        QCOMPARE(b.form5->Label3->text(), TForm5::kInStock);
        // Captions and values alternate, so index 3 holds the ticket number and index 5 the date.
        // The date is compared with a fixed text, so the test relies on the day not following the
        // real clock.
        const QStringList panels = {"Роль пользователя", "Читатель",  "Абонементский № читателя", "0001",
                                    "Сегодня",           "05.03.2026"};
        const QList<int> widths = {120, 120, 140, 300, 60, 70};
        QCOMPARE(b.form5->StatusBar1->panelCount(), 6);
        for (int i = 0; i < 6; ++i) {
            QCOMPARE(b.form5->StatusBar1->panelText(i), panels[i]);
            // As given, or as wide as the panel's text needs ("Абонементский № читателя").
            QLabel *panel = b.form5->StatusBar1->panel(i);
            QCOMPARE(panel->width(), std::max(widths[i], panel->sizeHint().width()));
        }
        QVERIFY(b.dialogs.done());
    }

    void readerWithoutLoansOrOrdersSeesEmptyGrids() {
        ReaderBench b;
        // The reader gets a row in Читатели alone: the profile has something to show while the
        // loans and the orders find nothing.
        const int lonely = b.id("insert into Читатели (Номер_билета, Фамилия) values ('0099', 'Сидоров')");
        // Set before Show(), because activation takes the reader's key from the session. Set
        // later, the window would still show the bench's own reader.
        app::session() = TUserSession{"Читатель", lonely, "0099"};
        b.form5->Show();
        QCOMPARE(b.shown("Фамилия"), QString("Сидоров"));
        QCOMPARE(b.form5->DBGrid3->model()->rowCount(), 0);
        QCOMPARE(b.form5->DBGrid1->model()->rowCount(), 0);
        QCOMPARE(b.form5->StatusBar1->panelText(3), QString("0099"));
    }

    // Neither row starts from tab 0, the profile: from there the test could not tell a tab that
    // was selected from one that never changed.
    void everyActivationSelectsTheProfileAndReloads_data() {
        QTest::addColumn<int>("tab");
        QTest::newRow("orders tab") << 1;
        QTest::newRow("catalogue tab") << 2;
    }
    void everyActivationSelectsTheProfileAndReloads() {
        QFETCH(int, tab);
        ReaderBench b;
        b.form5->Show();
        b.clickTab(tab);
        // Confirms that the window has left the profile, without which the index 0 expected after
        // the second Show() would prove nothing.
        QCOMPARE(b.form5->PageControl1->tabIndex(), tab);
        // Both updates go straight to the database, past the open datasets. The window can learn
        // of them only by reading its rows again.
        b.db.exec("update Читатели set Фамилия='Иванова' where Код_читателя=?", {b.reader});
        b.db.exec("update Выдача set Вернули=true where Код_читателя=?", {b.reader});
        // Hiding and showing gives the second activation.
        b.form5->Hide();
        b.form5->Show();
        QCOMPARE(b.form5->PageControl1->tabIndex(), 0);
        QCOMPARE(b.shown("Фамилия"), QString("Иванова"));
        // A returned book stays in the list, so there is still one row, and the flag read next
        // belongs to that loan.
        QCOMPARE(column(b.form5->DBGrid3, "Вернули").size(), 1);
        QVERIFY(b.form5->ADOQuery2->fieldByName("Вернули").asBoolean());
    }

    void gridsShowTheirColumnsAndTitles() {
        ReaderBench b;
        b.form5->Show();
        // The parentheses around a list of several entries are needed: the preprocessor would take
        // the commas inside the braces for separators between macro arguments. A list of one entry
        // does without them.
        QCOMPARE(titles(b.form5->DBGrid3),
                 (QStringList{"Код", "№ перепл.", "Автор", "Заглавие", "Дата_выдачи", "Срок", "Дата_возврата",
                              "Вернули", "ББК", "Предметная_рубрика", "Вид", "№ тома", "Повторность",
                              "Характер_переиздания", "Индекс ISBN"}));
        // Red marks the loans' Вернули here and, in the orders grid, Выдать_ли and the number of
        // days. The whole list is compared, so one more red column fails as surely as a missing
        // one.
        QCOMPARE(redTitles(b.form5->DBGrid3), QStringList{"Вернули"});
        QCOMPARE(titles(b.form5->DBGrid1),
                 (QStringList{"№ перепл.", "Автор", "Заглавие", "ББК", "Выдать_ли", "Кол_дней", "Предметная_рубрика",
                              "Вид", "№ тома", "Повторность", "Характер_переиздания", "Индекс ISBN"}));
        QCOMPARE(redTitles(b.form5->DBGrid1), (QStringList{"Выдать_ли", "Кол_дней"}));
        QCOMPARE(titles(b.form5->DBGrid6),
                 (QStringList{"Код_издания", "Вид", "Предметная_рубрика", "Автор", "Заглавие"}));
        QCOMPARE(column(b.form5->DBGrid6, "Заглавие"), reader_tests::kTitles);
        QStringList tabs;
        // The mnemonic marks are taken out of the tab texts first, so the choice of shortcut
        // letters is left open here.
        for (int i = 0; i < b.form5->PageControl1->count(); ++i)
            tabs << ui::withoutMnemonic(b.form5->PageControl1->tabText(i));
        QCOMPARE(tabs, (QStringList{"Анкета Читателя", "Заказать  книги", "Выбрать Издания"}));
    }

    // The window's own texts, blanks included, and the caption beside each read-only field.
    void windowTextsAndFieldCaptions() {
        ReaderBench b;
        TForm5 &f = *b.form5;
        QCOMPARE(f.caption(), QString("Читатель"));
        const QList<std::pair<QString, QString>> texts = {
            {"Button1", "Оформить заказ"},
            {"Button2", "Показать все Издания"},
            {"Button3", "Найти нужное Издание"},
            {"Button4", "Добавить  текущее издание в заказ"},
        };
        for (const auto &[name, text] : texts) {
            auto *button = f.findChild<QPushButton *>(name);
            // Leaves the test with the name of the missing button before the null pointer is used
            // on the next line.
            QVERIFY2(button, qPrintable(name));
            QCOMPARE(ui::withoutMnemonic(button->text()), text);
        }
        QStringList groups;
        for (const char *name : {"GroupBox1", "GroupBox2", "GroupBox3"}) {
            auto *group = f.findChild<QGroupBox *>(name);
            QVERIFY2(group, name);
            groups << group->title();
        }
        QCOMPARE(groups, (QStringList{"История выдаваемых книг", "Заказанные книги", "Аннотация"}));
        QCOMPARE(ui::withoutMnemonic(f.N1->text()), QString("Выйти"));

        // Field -> caption to its left and the data source it shows.
        QMap<QString, QString> captions;
        // The caption is found by position in the grid layout: for an entry in row 2, column 3, it
        // is the label in row 2, column 2. An entry in column 0, or beside something other than a
        // label, fails with its field name as the message.
        for (ui::DBEdit *e : f.findChildren<ui::DBEdit *>()) {
            QVERIFY(e->isReadOnly());
            auto *grid = qobject_cast<QGridLayout *>(e->parentWidget()->layout());
            QVERIFY(grid);
            int row = 0, col = 0, rs = 0, cs = 0;
            grid->getItemPosition(grid->indexOf(e), &row, &col, &rs, &cs);
            QLayoutItem *left = grid->itemAtPosition(row, col - 1);
            auto *label = left ? qobject_cast<QLabel *>(left->widget()) : nullptr;
            QVERIFY2(label, qPrintable(e->fieldName()));
            // Keyed by field name, so a second entry for the same field would overwrite the first
            // one here.
            captions.insert(e->fieldName(), label->text() + " / " + e->dataSource()->objectName());
        }
        const QMap<QString, QString> expected = {
            {"Номер_билета", "Абонементский № читателя / DataSource1"},
            {"Фамилия", "Фамилия / DataSource1"},
            {"Имя", "Имя / DataSource1"},
            {"Отчество", "Отчество / DataSource1"},
            {"Адрес", "Адрес / DataSource1"},
            {"Телефон_дом", "Телефон_дом / DataSource1"},
            {"Телефон_моб", "Телефон_моб / DataSource1"},
            {"Характер_переиздания", "Характер_переиздания / DataSource6"},
            {"Библиотечн_шифр", "Библиотечн_шифр / DataSource6"},
            {"Номер_тома", "Номер тома / DataSource6"},
            {"Повторность", "Повторность / DataSource6"},
            {"Название", "Издательство / DataSource6"},
            {"Город", "Город / DataSource6"},
            {"Год_издания", "Год издания / DataSource6"},
            {"Язык", "Язык / DataSource6"},
            {"Авторский_знак", "Авторский знак / DataSource6"},
            {"Дата_приобретения", "Дата_приобретения / DataSource7"},
            {"Количество_общее", "Количество общее / DataSource7"},
            {"Редактор_ФИО", "Редактор / DataSource7"},
            {"Переводчик_ФИО", "Переводчик / DataSource7"},
            {"Художник_ФИО", "Художник / DataSource7"},
            {"Составитель_ФИО", "Составитель / DataSource7"},
            {"Индекс ISBN", "Индекс ISBN / DataSource7"},
            {"Цена", "Цена / DataSource7"},
            {"Количество_наличия", "Количество в наличии / DataSource7"},
        };
        QCOMPARE(captions, expected);
        // Catches what the map cannot show: two entries on one field leave a single key, so the
        // maps could agree while the window holds one entry too many.
        QCOMPARE(f.findChildren<ui::DBEdit *>().size(), int(expected.size()));
    }

    // What activation and adding an order run, exactly, with the reader's key in the text.
    void queriesRunTheirTexts() {
        // The texts are compared character by character, double blanks and closing semicolons
        // included, so a change of wording in the window must be repeated here. ADOQuery3 and
        // ADOQuery4 use the same filter on different sources: the first reads the query
        // Запрос2_Заказанные_книги, the second the table Заказы_книг, which takes the added rows.
        ReaderBench b;
        b.form5->Show();
        const QString r = QString::number(b.reader);
        const QList<std::pair<data::Query *, QString>> texts = {
            {b.form5->ADOQuery1, "select * from  Читатели where Код_читателя=" + r},
            {b.form5->ADOQuery2,
             "select * from  Запрос1_Выданные_книги where Код_читателя=" + r + "  order by Код_выдачи;"},
            {b.form5->ADOQuery3, "select * from  Запрос2_Заказанные_книги  where Код_читателя=" + r +
                                     "  and  Новый_заказ=true  order by Код_заказа;"},
            {b.form5->ADOQuery4,
             "select * from  Заказы_книг  where Код_читателя=" + r + "  and  Новый_заказ=true  order by Код_заказа;"},
            {b.form5->ADOQuery6, "select * from  Запрос4_Издания  order by Код_издания;"},
            {b.form5->ADOQuery7, "select * from  Запрос5_Создатели  order by Код_издания;"},
        };
        for (const auto &[query, text] : texts) {
            QVERIFY2(query->active(), qPrintable(query->objectName()));
            QCOMPARE(query->text(), text);
        }
        // Not opened by activation: this query looks for a binding and gets its text when Button4
        // is pressed.
        QVERIFY(!b.form5->ADOQuery5->active());
        b.clickTab(2);
        // Moves off the first publication, so that the key in the text below must come from the
        // current row.
        QTest::mouseClick(b.form5->DBNavigator1->button(ui::NavigateButton::Next), Qt::LeftButton);
        QTest::mouseClick(b.form5->Button4, Qt::LeftButton);
        QCOMPARE(b.form5->ADOQuery5->text(), "select * from Переплеты  where Код_издания=" +
                                                 QString::number(b.publications[1]) + "  and Наличие=true");
        QCOMPARE(ordersOf(b, b.reader).last().binding, b.bindings["П-201"]);
        QVERIFY(b.dialogs.done());
    }

    // The count of the current publication decides: equality with zero, so a negative
    // count reads as in stock; an empty count as none.
    void stockLabelFollowsTheCount_data() {
        // The column holds a QVariant and not an int so that the last row can pass an empty value,
        // which is stored as NULL.
        QTest::addColumn<QVariant>("count");
        QTest::addColumn<QString>("label");
        QTest::newRow("0") << QVariant(0) << TForm5::kNoStock;
        QTest::newRow("1") << QVariant(1) << TForm5::kInStock;
        QTest::newRow("3") << QVariant(3) << TForm5::kInStock;
        QTest::newRow("-1") << QVariant(-1) << TForm5::kInStock;
        QTest::newRow("empty") << QVariant() << TForm5::kNoStock;
    }
    void stockLabelFollowsTheCount() {
        QFETCH(QVariant, count);
        QFETCH(QString, label);
        ReaderBench b;
        // Stored before Show(), since the label is worked out from the rows that activation reads.
        b.db.exec("update Издание set Количество_наличия=? where Код_издания=?", {count, b.publications[0]});
        b.form5->Show();
        QCOMPARE(b.form5->Label3->text(), label);
        // The count is shown as stored even where the label smooths it over: -1 appears as "-1"
        // beside the in-stock text. An empty count appears as an empty text, not as 0.
        QCOMPARE(b.shown("Количество_наличия"), count.isValid() ? count.toString() : QString());
    }

    void navigatorKeepsCreatorsAndStockOnThePublication() {
        ReaderBench b;
        b.form5->Show();
        ui::DBNavigator *nav = b.form5->DBNavigator1;
        // isVisibleTo(nav) asks whether the button would show if the navigator did. The window is
        // still on the profile tab, so isVisible() would be false for every button and the check
        // could not fail.
        for (ui::NavigateButton hidden :
             {ui::NavigateButton::Insert, ui::NavigateButton::Delete, ui::NavigateButton::Edit,
              ui::NavigateButton::Post, ui::NavigateButton::Cancel, ui::NavigateButton::Refresh})
            QVERIFY(!nav->button(hidden)->isVisibleTo(nav));
        struct Step {
            ui::NavigateButton button;
            int publication;
            QString label;
        };
        // Starting from publication 1, each step lands on another row, so details left behind by a
        // move would be noticed. Last reaches 4, whose count is -1 (in stock), Prior reaches 3
        // with 0 (none), First returns to 1 with 3, and Next reaches 2 with 1.
        const QList<Step> steps = {{ui::NavigateButton::Last, 4, TForm5::kInStock},
                                   {ui::NavigateButton::Prior, 3, TForm5::kNoStock},
                                   {ui::NavigateButton::First, 1, TForm5::kInStock},
                                   {ui::NavigateButton::Next, 2, TForm5::kInStock}};
        for (const Step &s : steps) {
            QTest::mouseClick(nav->button(s.button), Qt::LeftButton);
            QCOMPARE(b.currentPublication(), b.publications[s.publication - 1]);
            // The bench numbers the creators like their publications, so the two numbers must
            // agree.
            QCOMPARE(b.creatorsShown(), s.publication);
            QCOMPARE(b.form5->Label3->text(), s.label);
        }
    }

    // The navigator is left out here: the grid moves the current row by itself, and the creators
    // and the label have to follow that too. Two presses of Down lead from publication 1 to 3,
    // whose count is 0, and Up leads back to 2.
    void creatorsFollowAMoveInTheGridByKeys() {
        ReaderBench b;
        b.form5->Show();
        b.clickTab(2);
        ui::DBGrid *grid = b.form5->DBGrid6;
        grid->setFocus();
        QTest::keyClick(grid, Qt::Key_Down);
        QTest::keyClick(grid, Qt::Key_Down);
        QCOMPARE(b.currentPublication(), b.publications[2]);
        QCOMPARE(b.creatorsShown(), 3);
        QCOMPARE(b.shown("Количество_наличия"), QString("0"));
        QCOMPARE(b.form5->Label3->text(), TForm5::kNoStock);
        QTest::keyClick(grid, Qt::Key_Up);
        QCOMPARE(b.creatorsShown(), 2);
        QCOMPARE(b.form5->Label3->text(), TForm5::kInStock);
    }

    void addingOrdersTheFirstInStockBinding() {
        ReaderBench b;
        b.form5->Show();
        b.clickTab(2);
        QTest::mouseClick(b.form5->Button4, Qt::LeftButton);
        QList<Orders> orders = ordersOf(b, b.reader);
        // The two orders the reader had and the new one.
        QCOMPARE(orders.size(), 3);
        const Orders &added = orders.last();
        QCOMPARE(added.reader, b.reader);
        QCOMPARE(added.binding, b.bindings["П-102"]); // П-101 is out
        // A new order is stored as not approved and with no days set, but marked as new, which is
        // what brings it into the orders grid.
        QCOMPARE(added.approved, 0);
        QCOMPARE(added.days, 0);
        QCOMPARE(added.isNew, 1);
        // Ordering changes no stock.
        QCOMPARE(b.db.scalar("select Наличие from Переплеты where Номер_переплета='П-102'").toInt(), 1);
        QCOMPARE(b.db.scalar("select Количество_наличия from Издание where Код_издания=?", {b.publications[0]}).toInt(),
                 3);
        // Back to Browse means that the added row was posted and no insert is left pending.
        QCOMPARE(b.form5->ADOQuery4->state(), data::State::Browse);

        // Listed once the orders tab is selected again.
        QCOMPARE(column(b.form5->DBGrid1, "Номер_переплета"), QStringList{"П-102"});
        b.clickTab(1);
        // The first П-102 is the order the reader started with, the second the one just added.
        // Before the tab was selected the grid still showed its old rows.
        QCOMPARE(column(b.form5->DBGrid1, "Номер_переплета"), (QStringList{"П-102", "П-102"}));

        // The same publication again: a second order of the same binding.
        b.clickTab(2);
        QTest::mouseClick(b.form5->Button4, Qt::LeftButton);
        orders = ordersOf(b, b.reader);
        QCOMPARE(orders.size(), 4);
        // Nothing stops a repeated order: indexes 2 and 3 are the two added here, and both name
        // П-102 because ordering left it in stock.
        QCOMPARE(orders[2].binding, orders[3].binding);
        QCOMPARE(ordersOf(b, b.otherReader).size(), 1);
        QVERIFY(b.dialogs.done());
    }

    // Bindings decide here, not the label. Publication 4 has a count of -1, so its label reads as
    // in stock, yet it has no row in Переплеты to order.
    void addingWithoutABindingInStockStoresNothing_data() {
        QTest::addColumn<int>("publication");
        QTest::newRow("its only copy is out") << 3;
        QTest::newRow("no copy at all") << 4;
    }
    void addingWithoutABindingInStockStoresNothing() {
        QFETCH(int, publication);
        ReaderBench b;
        b.form5->Show();
        b.clickTab(2);
        // Last leads to publication 4, and one Prior from there to 3.
        QTest::mouseClick(b.form5->DBNavigator1->button(ui::NavigateButton::Last), Qt::LeftButton);
        if (publication == 3)
            QTest::mouseClick(b.form5->DBNavigator1->button(ui::NavigateButton::Prior), Qt::LeftButton);
        QCOMPARE(b.currentPublication(), b.publications[publication - 1]);
        b.dialogs.planInformation(TForm5::kNoStock);
        QTest::mouseClick(b.form5->Button4, Qt::LeftButton);
        QVERIFY(b.dialogs.done());
        // Counts the orders of all readers: two of this reader and one of the other, as at the
        // start.
        QCOMPARE(b.db.scalar("select count(*) from Заказы_книг").toInt(), 3);
        QCOMPARE(b.form5->ADOQuery4->state(), data::State::Browse);
    }

    // A refused write shows the error and stores nothing; the half-made row is not
    // posted by the next press, which stores exactly one order.
    void aFailedOrderIsNotStored() {
        ReaderBench b;
        b.form5->Show();
        b.clickTab(2);
        // The database itself refuses the insert through a trigger, so the failure comes while the
        // window is storing the row. The name given first is the one dropTrigger() needs later.
        b.db.refuse("refuse", "insert", "Заказы_книг", "сбой записи");
        b.dialogs.planError();
        QTest::mouseClick(b.form5->Button4, Qt::LeftButton);
        QVERIFY(b.dialogs.done());
        // The text given to the trigger has to reach the user within the error shown.
        QVERIFY2(b.dialogs.errors().first().contains("сбой записи"), qPrintable(b.dialogs.errors().first()));
        QCOMPARE(ordersOf(b, b.reader).size(), 2);
        QCOMPARE(b.form5->ADOQuery4->state(), data::State::Browse);
        // One row again: the refused one has been taken out of the dataset, not merely left
        // unsaved.
        QCOMPARE(b.form5->ADOQuery4->recordCount(), 1);

        // With the trigger gone the same button is pressed at once, without activating the window
        // again, so the dataset must still be usable after the failure.
        b.db.dropTrigger("refuse", "Заказы_книг");
        QTest::mouseClick(b.form5->Button4, Qt::LeftButton);
        QVERIFY(b.dialogs.done());
        const QList<Orders> orders = ordersOf(b, b.reader);
        // Three and not four: the refused row was not stored along with the new one.
        QCOMPARE(orders.size(), 3);
        QCOMPARE(orders.last().binding, b.bindings["П-102"]);
        QCOMPARE(b.form5->ADOQuery4->recordCount(), 2);
    }

    void ordersGridIsReadOnlyAndTheButtonLeadsToTheCatalogue() {
        ReaderBench b;
        b.form5->Show();
        b.clickTab(1);
        ui::DBGrid *grid = b.form5->DBGrid1;
        grid->setFocus();
        // Three ways of editing are tried in turn: typing a number and Enter, Space on the flag,
        // and a click on the flag.
        grid->setCurrentIndex(grid->model()->index(0, grid->columnOf("На_количество_дней")));
        QTest::keyClicks(grid, "7");
        QTest::keyClick(grid, Qt::Key_Return);
        grid->setCurrentIndex(grid->model()->index(0, grid->columnOf("Выдать_ли")));
        QTest::keyClick(grid, Qt::Key_Space);
        // Sent to the viewport, since visualRect() gives the cell's place in the viewport's
        // coordinates.
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                          grid->visualRect(grid->model()->index(0, grid->columnOf("Выдать_ли"))).center());
        // Still in Browse, so none of the attempts even began an edit. The stored row is checked
        // as well.
        QCOMPARE(b.form5->ADOQuery3->state(), data::State::Browse);
        QCOMPARE(
            b.db.rows("select Выдать_ли, На_количество_дней from Заказы_книг where Код_читателя=? and Новый_заказ=true",
                      {b.reader}),
            (QList<QVariantList>{{0, 0}}));

        QTest::mouseClick(b.form5->Button1, Qt::LeftButton);
        QCOMPARE(b.form5->PageControl1->tabIndex(), 2);
        // The cast gives both sides the same type, as QCOMPARE requires. focusWidget() is asked of
        // the window and so does not depend on its being the active one.
        QCOMPARE(b.form5->focusWidget(), static_cast<QWidget *>(b.form5->DBGrid6));
    }

    // The menu runs the login window's exit request with its confirmation. Only No is
    // answered here: Yes ends the application's event loops for the rest of the run.
    void exitMenuAsksTheLoginWindow() {
        ReaderBench b;
        TForm2 login; // opens the same database file, in the current folder
        // The menu reaches the login window through these shared entries, so they are set before
        // it is triggered.
        app::forms().Form2 = &login;
        app::forms().setForm(2, &login);
        b.form5->Show();
        b.dialogs.planQuestion(false, "Вы уверены что хотите выйти из программы? ");
        b.form5->N1->trigger();
        QVERIFY(b.dialogs.done());
        // After No the connection is still open and the reader window still shown, so nothing was
        // shut down ahead of the answer.
        QVERIFY(login.ADOConnection1.isOpen());
        QVERIFY(b.form5->isVisible());
    }
};

// The .moc file is included below because a class with Q_OBJECT is defined in this .cpp and not in
// a header.
LIBRARY_TEST(TestReaderWindow)
#include "test_reader_window.moc"
