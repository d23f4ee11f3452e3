// The holdings editors: the binding editor (TForm20) and the placement editor (TForm21),
// driven through their navigators, entries, check box, grids and buttons, with what was
// stored read back by plain SQL.

#include "app/forms.h"
#include "app/session.h"
#include "catalogue/Unit20.h"
#include "catalogue/Unit21.h"
#include "desk/Unit4.h"
#include "support/database.h"
#include "support/registry.h"
#include "ui/application.h"
#include "ui/scripted_dialogs.h"

#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QTest>

#include <memory>

using ui::NavigateButton;

namespace {

// Three publications (the third without title or author), three bindings (the third of no
// publication), two places and two placements: binding 1 at place 1, binding 2 at place 2.
void seed(testing_support::TempDatabase &db) {
    // Parents are filled before the rows that refer to them. The tests count on the keys being
    // handed out from 1 in insertion order, so a row added in the middle would shift the keys they
    // expect.
    db.exec("insert into Вид_издания (Название_вида) values ('Роман'), ('Пьеса')");
    db.exec("insert into Авторы (Автор_ФИО) values ('Толстой Л. Н.'), ('Чехов А. П.')");
    db.exec("insert into Заглавия (Заглавие) values ('Война и мир'), ('Вишнёвый сад')");
    // The availability counts are 1, 0 and 0. Several tests read them before and after a change to
    // a binding to show that the editor leaves them alone.
    db.exec("insert into Издание (Код_вида_издания, Код_автора, Код_заглавия, Количество_общее, Количество_наличия)"
            " values (1, 1, 1, 2, 1), (2, 2, 2, 1, 0), (null, null, null, 0, 0)");
    db.exec("insert into Переплеты (Номер_переплета, Код_издания, Наличие) values"
            " ('И-001', 1, true), ('И-002', 2, false), ('И-003', null, true)");
    // The last column name contains a blank, so it has to stand in double quotes in SQL. As a
    // field name in the grids it is written with the blank but without quotes.
    db.exec("insert into Места (Номер_комнаты, Номер_стеллажа, \"Номер_ полки\") values (1, 2, 3), (4, 5, 6)");
    // Stored dates have the form year-month-day, while the entries take day.month.year. The tests
    // rely on that conversion: "09.07.2025" typed is "2024-…"-style text in storage, that is
    // "2025-07-09".
    db.exec("insert into Размещение (Код_места, Код_номера_переплета, Дата_размещения, Дата_изъятия) values"
            " (1, 1, '2024-01-10', null), (2, 2, '2024-02-01', '2024-03-01')");
}

// Keys typed one by one, Cyrillic included.
void typeText(QWidget *w, const QString &text) {
    // The usual keyClick helpers work with Latin characters and key codes. Sending the event with
    // the character as its text and an unknown key code gets Cyrillic letters into the entry.
    for (const QChar c : text)
        QTest::sendKeyEvent(QTest::Click, w, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

// Replaces what an entry shows, as a user does.
void typeInto(QLineEdit *edit, const QString &text) {
    // The first typed character replaces the selection. An empty text has no character to do that,
    // so the selection is removed with Delete. A read-only entry ignores both, which
    // browsingTakesNoInput relies on.
    edit->selectAll();
    if (text.isEmpty())
        QTest::keyClick(edit, Qt::Key_Delete);
    else
        typeText(edit, text);
}

// Types into the cell of `field` on the current row of an editable grid and closes the editor.
void typeCell(ui::DBGrid *grid, const QString &field, const QString &text) {
    // The row comes from the dataset and the column from the field name, so callers first move the
    // dataset to the row they mean.
    const QModelIndex cell = grid->model()->index(grid->dataSet()->currentIndex(), grid->columnOf(field));
    grid->setCurrentIndex(cell);
    grid->edit(cell);
    // The editor widget exists once edit() has opened the cell; a read-only grid opens none. The
    // check below then ends this helper and records the failure, but the calling test goes on.
    auto *editor = qobject_cast<QLineEdit *>(grid->indexWidget(cell));
    QVERIFY2(editor, qPrintable("no cell editor for " + field));
    typeInto(editor, text);
    // Return hands the text to the model and closes the editor. It does not post the record; the
    // callers do that with the navigator's Post button.
    QTest::keyClick(editor, Qt::Key_Return);
}

// Presses a navigator button as the user does; false when it is hidden or disabled.
bool press(ui::DBNavigator *navigator, NavigateButton b) {
    // A user cannot click such a button, so the helper reports it instead of sending an event.
    // Most callers wrap the call in QVERIFY, which makes a wrongly disabled button fail at that
    // step.
    if (!navigator->button(b)->isVisible() || !navigator->isButtonEnabled(b))
        return false;
    QTest::mouseClick(navigator->button(b), Qt::LeftButton);
    return true;
}

// The same rule for ordinary buttons. isVisible() is also false when a parent is hidden, so the
// window has to be on show.
bool press(QPushButton *button) {
    if (!button->isVisible() || !button->isEnabled())
        return false;
    QTest::mouseClick(button, Qt::LeftButton);
    return true;
}

// Selects a row of a grid as a click on it does.
void selectRow(ui::DBGrid *grid, int row) { grid->setCurrentIndex(grid->model()->index(row, 0)); }

// Gives one entry "field|heading|width" per column, for example "Автор_ФИО|Автор|160". Where a
// positive width is set, it is also compared with the width the grid really has, and a difference
// adds another entry that makes the caller's comparison fail. Widths of -1 are listed but not
// compared.
QStringList titles(const ui::DBGrid *grid) {
    QStringList t;
    for (int i = 0; i < grid->model()->columnCount(); ++i) {
        const int width = grid->column(i).width;
        t << QString("%1|%2|%3")
                 .arg(grid->column(i).field, grid->model()->headerData(i, Qt::Horizontal).toString())
                 .arg(width);
        if (width > 0 && grid->columnWidth(i) != width)
            t << QString("width of %1 is %2").arg(grid->column(i).field).arg(grid->columnWidth(i));
    }
    return t;
}

// Finds the column by its field name, so tests do not depend on the order of the columns.
QString cell(ui::DBGrid *grid, int row, const QString &field) { return grid->cellText(row, grid->columnOf(field)); }

// Walks the button values 0 to 9 in the order of the enumeration, so the result can be compared
// with a fixed list.
QStringList visibleNavigatorButtons(const ui::DBNavigator *n) {
    QStringList names;
    for (int i = 0; i < 10; ++i)
        if (n->button(NavigateButton(i))->isVisible())
            names << ui::navigateButtonName(NavigateButton(i));
    return names;
}

// The ten buttons without "post". In both editors the main navigator hides it, and a row is stored
// by Button13 or by moving to another row.
const QStringList kAllButPost{"first", "prior", "next", "last", "insert", "delete", "edit", "cancel", "refresh"};

// The database, the scripted dialogs and the window under test, registered as the program
// registers it; the librarian window only where a case needs it.
template <typename Editor, int N>
struct Bench {
    // Members are destroyed in reverse order, so the database, declared first, outlives the
    // windows that were given its connection.
    testing_support::TempDatabase db;
    ui::ScriptedDialogs dialogs;
    std::unique_ptr<TForm4> desk;
    std::unique_ptr<Editor> form;

    Bench() {
        // The rows have to be there before the window is shown, because the tests expect the first
        // record to be on display straight after construction.
        seed(db);
        form = std::make_unique<Editor>(db.connection);
        // Form20 and Form21 have different pointer types. A plain if would have to compile both
        // assignments for each Editor, and one of them would not fit.
        if constexpr (N == 20)
            app::forms().Form20 = form.get();
        else
            app::forms().Form21 = form.get();
        // The registry holds a typed member and a numbered slot for each window, and both are set
        // so that code using either finds this one.
        app::forms().setForm(N, form.get());
        form->FormCreate();
        form->Show();
    }
    ~Bench() {
        // The registry is emptied before the windows go, so that nothing reached during their
        // destruction can find a dangling pointer there. The session is reset at the end because
        // it is global and would carry the librarian over into the next test.
        app::forms().clear();
        form.reset();
        desk.reset();
        app::session() = TUserSession{};
    }

    TForm4 *librarianWindow() {
        // The session is filled with the key of the new librarian before the window is made and
        // activated, so the activation already runs for a signed-in user.
        const int librarian = int(db.insert("insert into Библиотекари (Фамилия, Имя) values ('Смирнова', 'Ольга')"));
        app::session() = TUserSession{"Библиотекарь", librarian, "Смирнова Ольга"};
        desk = std::make_unique<TForm4>(db.connection);
        app::forms().Form4 = desk.get();
        app::forms().setForm(4, desk.get());
        // The window is never shown here, so its activation is called by hand to load its data.
        desk->FormActivate();
        return desk.get();
    }

    QVariant scalar(const QString &sql) { return db.scalar(sql); }
    // The first column of every row, joined with commas.
    QString joined(const QString &sql) {
        QStringList out;
        // A NULL turns into an empty string, so it stays visible between the commas:
        // availabilities of true, NULL and false give "1,,0".
        for (const QVariantList &r : db.rows(sql))
            out << r.value(0).toString();
        return out.join(',');
    }
};

using BindingBench = Bench<TForm20, 20>;
using PlacementBench = Bench<TForm21, 21>;

} // namespace

// ---------------------------------------------------------------- binding editor

class TestBindingEditor : public QObject {
    Q_OBJECT

    // The state of the two layouts, as the user sees it.
    static void verifyLayout(TForm20 *f, bool edit) {
        // `edit` means the layout on screen, not the dataset's state. The two can differ: after a
        // move the dataset is browsing while the edit layout stays. DBGrid1 and DBGrid6 take
        // turns, the first with the current binding's publication, the second with the whole
        // catalogue.
        QCOMPARE(f->DBGrid1->isVisible(), !edit);
        QCOMPARE(f->DBGrid6->isVisible(), edit);
        QCOMPARE(f->Button4->isEnabled(), edit);
        QCOMPARE(f->Button13->isEnabled(), edit);
        QCOMPARE(f->DBEdit2->isReadOnly(), !edit);
        QCOMPARE(f->DBCheckBox1->isReadOnly(), !edit);
    }

private slots:
    // The tests show and close windows one after another. With Qt's default, closing the last
    // visible one would ask the application to quit in the middle of the run.
    void initTestCase() { qApp->setQuitOnLastWindowClosed(false); }

    void shape() {
        BindingBench b;
        TForm20 *f = b.form.get();
        QCOMPARE(f->objectName(), QString("Form20"));
        QCOMPARE(f->caption(), QString("Изменение списка Переплетов"));
        QCOMPARE(f->clientSize(), QSize(779, 238));
        // The statements are compared as text, double blanks included, so a mere tidying of the
        // SQL fails here as well.
        QCOMPARE(f->ADOQuery2->sql(), QStringList{"select * from  Переплеты  order by Код_номера_переплета;"});
        QCOMPARE(f->ADOQuery1->sql(), QStringList{"select * from  Запрос4_Издания  order by Код_издания;"});
        const QStringList columns{"Код_издания|Код_изд.|60", "Название_вида|Вид|60",
                                  "Предметная_рубрика|Предметная_рубрика|142", "Автор_ФИО|Автор|160",
                                  "Заглавие|Заглавие|300"};
        QCOMPARE(titles(f->DBGrid1), columns);
        QVERIFY(f->DBGrid1->isReadOnly());
        // Insert switches to the edit layout. DBGrid6 has to be visible before its column widths
        // and rows are looked at.
        press(f->DBNavigator2, NavigateButton::Insert);
        QCOMPARE(titles(f->DBGrid6), columns);
        QVERIFY(f->DBGrid6->isReadOnly());
        // The edit layout's grid lists all three seeded publications. DBGrid1 never has more than
        // the current binding's one, as detailFollowsTheCurrentBinding checks.
        QCOMPARE(f->DBGrid6->model()->rowCount(), 3);
        QCOMPARE(ui::withoutMnemonic(f->Button4->text()), QString("Выбрать ..."));
        QCOMPARE(ui::withoutMnemonic(f->Button13->text()), QString("Принять"));
        QCOMPARE(ui::withoutMnemonic(f->DBCheckBox1->text()), QString("Есть в наличии"));
        QCOMPARE(visibleNavigatorButtons(f->DBNavigator2), kAllButPost);
        QVERIFY(f->DBEdit1->isReadOnly());
        QStringList labels;
        for (auto *l : f->findChildren<QLabel *>(QRegularExpression("^Label")))
            labels << l->text();
        QCOMPARE(labels, (QStringList{"Код номера переплета", "Номер переплета"}));
        QVERIFY(b.dialogs.done());
    }

    // Steps: insert, edit, cancel, accept (Принять), next, type (a number into DBEdit2).
    void layouts_data() {
        // The steps are replayed as button presses and typing, and the other columns give the
        // state after the last one. "next, edit, type, accept" turns И-002 into Н-77 and ends on
        // binding 1, because accepting reloads the list and puts it on its first row.
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<bool>("edit");
        QTest::addColumn<QString>("current"); // DBEdit1: the current binding's key
        QTest::addColumn<QString>("numbers"); // stored, in key order
        const QString seeded = "И-001,И-002,И-003";
        QTest::newRow("after activation") << QStringList{} << false << "1" << seeded;
        // The new row has no key before it is stored, so the key box is empty, while the table
        // still holds the three seeded numbers.
        QTest::newRow("insert") << QStringList{"insert"} << true << "" << seeded;
        QTest::newRow("edit") << QStringList{"next", "edit"} << true << "2" << seeded;
        QTest::newRow("cancel of an insert") << QStringList{"insert", "type", "cancel"} << false << "1" << seeded;
        // The edit began on binding 2, but the window returns to binding 1: cancelling reloads the
        // list rather than just undoing the typing.
        QTest::newRow("cancel of an edit") << QStringList{"next", "edit", "type", "cancel"} << false << "1" << seeded;
        QTest::newRow("Принять after an edit") << QStringList{"next", "edit", "type", "accept"} << false << "1"
                                               << "И-001,Н-77,И-003";
        // Moving on stores the changed row, so Н-77 is in the table without "Принять". The layout
        // does not follow the dataset back to browsing.
        QTest::newRow("a move while editing keeps the edit layout")
            << QStringList{"next", "edit", "type", "next"} << true << "3"
            << "И-001,Н-77,И-003";
        // Contrast with the row above: a new record in which nothing was entered is not stored by
        // the move, and the table keeps its three rows.
        QTest::newRow("an untouched insert is dropped by a move")
            << QStringList{"insert", "last"} << true << "3" << seeded;
        // Here "Принять" has nothing left to store. It still brings back the browse layout and the
        // first row.
        QTest::newRow("Принять after a move stored the row")
            << QStringList{"next", "edit", "type", "next", "accept"} << false << "1"
            << "И-001,Н-77,И-003";
    }
    void layouts() {
        QFETCH(QStringList, steps);
        QFETCH(bool, edit);
        QFETCH(QString, current);
        QFETCH(QString, numbers);
        BindingBench b;
        TForm20 *f = b.form.get();
        for (const QString &s : steps) {
            // "type" and "accept" are handled apart; the remaining names are navigator buttons. In
            // the chain below any name not listed counts as cancel, so a new step name needs its
            // own branch.
            if (s == "type")
                typeInto(f->DBEdit2, "Н-77");
            else if (s == "accept")
                QVERIFY(press(f->Button13));
            else
                QVERIFY2(press(f->DBNavigator2, s == "insert" ? NavigateButton::Insert
                                                : s == "edit" ? NavigateButton::Edit
                                                : s == "next" ? NavigateButton::Next
                                                : s == "last" ? NavigateButton::Last
                                                              : NavigateButton::Cancel),
                         qPrintable(s));
        }
        verifyLayout(f, edit);
        QCOMPARE(f->DBEdit1->text(), current);
        QCOMPARE(b.joined("select Номер_переплета from Переплеты order by Код_номера_переплета"), numbers);
        QVERIFY(b.dialogs.done());
    }

    // Browsing, the boxes take no input: nothing could finish such an edit.
    void browsingTakesNoInput() {
        // click() would toggle the box even from code if it accepted input, so the unchanged tick
        // and the Browse state show that the read-only setting holds for both controls.
        BindingBench b;
        TForm20 *f = b.form.get();
        typeInto(f->DBEdit2, "Х-1");
        f->DBCheckBox1->click();
        QCOMPARE(f->ADOQuery2->state(), data::State::Browse);
        QCOMPARE(f->DBEdit2->text(), QString("И-001"));
        QVERIFY(f->DBCheckBox1->isChecked());
    }

    void insertStoresWhatIsEntered_data() {
        QTest::addColumn<QString>("number");
        QTest::addColumn<int>("clicks");  // on the check box
        // The row is counted from 0 and the publication key from 1, so row 1 stands for
        // publication 2.
        QTest::addColumn<int>("pickRow"); // -1: nothing selected in the catalogue grid
        QTest::addColumn<QVariant>("stock");
        QTest::addColumn<int>("publication");
        QTest::newRow("ticked, second publication") << "И-104" << 1 << 1 << QVariant(1) << 2;
        // A box that was never clicked stores NULL, not false. Two clicks, in the next row, store
        // an explicit 0. The two must stay distinct, as a binding may have no availability of its
        // own.
        QTest::newRow("not ticked: no availability of its own") << "И-105" << 0 << 2 << QVariant() << 3;
        QTest::newRow("ticked and unticked: false") << "И-107" << 2 << 0 << QVariant(0) << 1;
        QTest::newRow("no selection: the first publication") << "И-106" << 1 << -1 << QVariant(1) << 1;
    }
    void insertStoresWhatIsEntered() {
        QFETCH(QString, number);
        QFETCH(int, clicks);
        QFETCH(int, pickRow);
        QFETCH(QVariant, stock);
        QFETCH(int, publication);
        BindingBench b;
        TForm20 *f = b.form.get();
        // Taken before the insert and compared afterwards: storing an available binding must not
        // raise the publication's own count.
        const QString counts = b.joined("select Количество_наличия from Издание order by Код_издания");
        QVERIFY(press(f->DBNavigator2, NavigateButton::Insert));
        typeInto(f->DBEdit2, number);
        for (int i = 0; i < clicks; ++i)
            f->DBCheckBox1->click();
        if (pickRow >= 0)
            selectRow(f->DBGrid6, pickRow);
        // Button4 copies the chosen publication's key into the new record; Button13 then stores
        // the record. The other way round, the row would be saved without the publication.
        QVERIFY(press(f->Button4));
        QVERIFY(press(f->Button13));

        // The seed uses keys 1 to 3, so this condition finds the new row without assuming its
        // exact key.
        const auto rows = b.db.rows("select Номер_переплета, Код_издания, Наличие from Переплеты"
                                    " where Код_номера_переплета > 3");
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0][0].toString(), number);
        QCOMPARE(rows[0][1].toInt(), publication);
        // Nullness is compared first because toInt() turns NULL into 0, and a missing value would
        // pass for "false".
        QCOMPARE(rows[0][2].isNull(), stock.isNull());
        if (!stock.isNull())
            QCOMPARE(rows[0][2].toInt(), stock.toInt());
        QCOMPARE(b.joined("select Количество_наличия from Издание order by Код_издания"), counts);
        verifyLayout(f, false);
        QCOMPARE(f->DBEdit1->text(), QString("1"));
        QCOMPARE(f->ADOQuery2->recordCount(), 4);
        QVERIFY(b.dialogs.done());
    }

    // A selection made before a cancel is gone after it: the catalogue stands on its first row.
    void pickAfterReactivationTakesTheFirst() {
        BindingBench b;
        TForm20 *f = b.form.get();
        QVERIFY(press(f->DBNavigator2, NavigateButton::Next));
        QVERIFY(press(f->DBNavigator2, NavigateButton::Edit));
        // Row 2 is publication 3. If this selection survived the cancel, the later pick would
        // store 3.
        selectRow(f->DBGrid6, 2);
        QVERIFY(press(f->DBNavigator2, NavigateButton::Cancel));
        QVERIFY(press(f->DBNavigator2, NavigateButton::Next));
        QVERIFY(press(f->DBNavigator2, NavigateButton::Edit));
        QVERIFY(press(f->Button4));
        QVERIFY(press(f->Button13));
        // Binding 2 started with publication 2, so the 1 can come neither from the old value nor
        // from the cancelled selection; it is the catalogue's first row.
        QCOMPARE(b.scalar("select Код_издания from Переплеты where Код_номера_переплета = 2").toInt(), 1);
    }

    // A move stores the edited row and leaves editing while the edit layout stays: a pick
    // then is refused by the dataset and the binding landed on keeps its publication.
    void pickAfterAMoveIsRefused() {
        BindingBench b;
        TForm20 *f = b.form.get();
        // Binding 1 is edited and gets a new number, then the move to binding 2 stores it. The
        // check after the move separates the two states: the dataset is browsing, yet Button4 is
        // still enabled.
        QVERIFY(press(f->DBNavigator2, NavigateButton::Edit));
        typeInto(f->DBEdit2, "И-011");
        QVERIFY(press(f->DBNavigator2, NavigateButton::Next));
        QCOMPARE(f->ADOQuery2->state(), data::State::Browse);
        QVERIFY(f->Button4->isEnabled());
        selectRow(f->DBGrid6, 2);
        // The press itself succeeds because the button is enabled. The refusal comes from the
        // dataset, and its message names the field and the dataset.
        b.dialogs.planError("Поле «Код_издания» нельзя изменить: набор данных ADOQuery2 не в режиме вставки или "
                            "редактирования.");
        QVERIFY(press(f->Button4));
        QVERIFY(b.dialogs.done());
        QCOMPARE(f->ADOQuery2->state(), data::State::Browse);
        QVERIFY(press(f->Button13));
        // The renamed first row proves that the move stored it. Binding 2 keeps publication 2
        // although row 2, publication 3, was selected. coalesce turns the third binding's NULL
        // into 0 so that it can be compared as a number.
        QCOMPARE(
            b.db.rows("select Номер_переплета, coalesce(Код_издания, 0) from Переплеты order by Код_номера_переплета"),
            (QList<QVariantList>{{"И-011", 1}, {"И-002", 2}, {"И-003", 0}}));
    }

    void detailFollowsTheCurrentBinding() {
        BindingBench b;
        TForm20 *f = b.form.get();
        // An empty grid has no row 0 to read, so the lambda returns a dash for it. That is the
        // expected result for binding 3, which has no publication.
        auto shows = [&] {
            return f->DBGrid1->model()->rowCount() == 0 ? QString("-") : cell(f->DBGrid1, 0, "Заглавие");
        };
        QCOMPARE(shows(), QString("Война и мир"));
        QVERIFY(press(f->DBNavigator2, NavigateButton::Next));
        QCOMPARE(shows(), QString("Вишнёвый сад"));
        QCOMPARE(cell(f->DBGrid1, 0, "Автор_ФИО"), QString("Чехов А. П."));
        QVERIFY(press(f->DBNavigator2, NavigateButton::Last));
        QCOMPARE(shows(), QString("-")); // a binding of no publication
        QVERIFY(press(f->DBNavigator2, NavigateButton::First));
        QCOMPARE(shows(), QString("Война и мир"));
        // One row, although the catalogue has three: the grid follows the current binding's key
        // instead of positioning itself in the full list.
        QCOMPARE(f->DBGrid1->model()->rowCount(), 1);
    }

    // Unticking stores the binding's availability only; the publication's count stays.
    void checkBoxChangesTheBindingOnly() {
        BindingBench b;
        TForm20 *f = b.form.get();
        QVERIFY(press(f->DBNavigator2, NavigateButton::Edit));
        QVERIFY(f->DBCheckBox1->isChecked());
        f->DBCheckBox1->click();
        QVERIFY(!f->DBCheckBox1->isChecked());
        QVERIFY(press(f->Button13));
        QCOMPARE(b.scalar("select Наличие from Переплеты where Код_номера_переплета = 1").toInt(), 0);
        // The count stays 1 even though the only available binding of publication 1 has just been
        // marked as absent. The two values are kept independently here.
        QCOMPARE(b.scalar("select Количество_наличия from Издание where Код_издания = 1").toInt(), 1);
        // Read after the reload, so the cleared box shows the stored value rather than the click.
        QVERIFY(!f->DBCheckBox1->isChecked());
    }

    void refusedPostKeepsTheEdit_data() {
        QTest::addColumn<QString>("number");
        QTest::addColumn<bool>("publicationGone");
        QTest::addColumn<QString>("message");
        // The box takes all eleven characters; the limit of 10 is applied when the record is
        // stored. This row fails on the field's length, the next on a foreign key, and the window
        // must react to both in the same way.
        QTest::newRow("eleven characters")
            << "12345678901" << false << "Текст поля «Номер_переплета» длиннее 10 символов (введено 11).";
        QTest::newRow("the publication deleted meanwhile")
            << "И-200" << true << "Запись ссылается на несуществующую запись другой таблицы.";
    }
    void refusedPostKeepsTheEdit() {
        QFETCH(QString, number);
        QFETCH(bool, publicationGone);
        QFETCH(QString, message);
        BindingBench b;
        TForm20 *f = b.form.get();
        QVERIFY(press(f->DBNavigator2, NavigateButton::Insert));
        typeInto(f->DBEdit2, number);
        f->DBCheckBox1->click();
        selectRow(f->DBGrid6, 2);
        QVERIFY(press(f->Button4));
        // Deleted behind the window's back after the pick, so the pending record holds the key of
        // a publication that no longer exists. The deletion itself is allowed because no stored
        // binding refers to publication 3.
        if (publicationGone)
            b.db.exec("delete from Издание where Код_издания = 3");
        b.dialogs.planError(message);
        QVERIFY(press(f->Button13));
        QVERIFY(b.dialogs.done());
        // After the refusal the layout, the typed number, the tick and the Insert state are all
        // still there, and the table has its three rows. Without this the user would have to enter
        // everything again.
        verifyLayout(f, true);
        QCOMPARE(f->DBEdit2->text(), number);
        QVERIFY(f->DBCheckBox1->isChecked());
        QCOMPARE(f->ADOQuery2->state(), data::State::Insert);
        QCOMPARE(b.scalar("select count(*) from Переплеты").toInt(), 3);

        // Corrected, the same row is stored.
        typeInto(f->DBEdit2, "И-201");
        // Another publication is chosen because in one of the two data rows the third has been
        // deleted. The tick is not set again: the stored 1 comes from the first attempt.
        selectRow(f->DBGrid6, 1);
        QVERIFY(press(f->Button4));
        QVERIFY(press(f->Button13));
        QCOMPARE(
            b.db.rows("select Номер_переплета, Код_издания, Наличие from Переплеты where Код_номера_переплета > 3"),
            (QList<QVariantList>{{"И-201", 2, 1}}));
        verifyLayout(f, false);
    }

    // The navigator's delete: refused while anything refers to the binding, and then
    // nothing is removed.
    void deleteRefusedWhileReferred_data() {
        QTest::addColumn<QString>("reference"); // SQL that makes something refer to binding 3
        QTest::addColumn<bool>("refused");
        // With an empty reference no SQL is run, and the deletion goes through. It is the
        // counterpart that shows the refusals below come from the referring row.
        QTest::newRow("nothing refers to it") << QString() << false;
        QTest::newRow("an order") << "insert into Заказы_книг (Код_читателя, Код_номера_переплета, Новый_заказ)"
                                     " values (1, 3, true)"
                                  << true;
        QTest::newRow("a loan") << "insert into Выдача (Код_читателя, Код_номера_переплета, Дата_выдачи, Срок)"
                                   " values (1, 3, '2024-05-01', 14)"
                                << true;
        QTest::newRow("a placement") << "insert into Размещение (Код_места, Код_номера_переплета) values (1, 3)"
                                     << true;
    }
    void deleteRefusedWhileReferred() {
        QFETCH(QString, reference);
        QFETCH(bool, refused);
        BindingBench b;
        // The loan and the order refer to reader 1, so this reader has to exist before the
        // reference is inserted.
        b.db.exec("insert into Читатели (Номер_билета, Фамилия) values ('7', 'Петров')");
        if (!reference.isEmpty())
            b.db.exec(reference);
        TForm20 *f = b.form.get();
        QVERIFY(press(f->DBNavigator2, NavigateButton::Last));
        // The replies are planned in the order of appearance: first the confirmation, answered
        // "yes", then the error, when something refers to the binding.
        b.dialogs.planQuestion(true, ui::DBNavigator::kDeleteConfirmation);
        if (refused)
            b.dialogs.planError("Запись нельзя удалить: на неё ссылаются записи других таблиц.");
        QVERIFY(press(f->DBNavigator2, NavigateButton::Delete));
        QVERIFY(b.dialogs.done());
        QCOMPARE(b.scalar("select count(*) from Переплеты where Код_номера_переплета = 3").toInt(), refused ? 1 : 0);
        QCOMPARE(f->ADOQuery2->recordCount(), refused ? 3 : 2);
        // A refused deletion leaves the window on И-003. After a successful one, that row was the
        // last, so the current record becomes the one before it, И-002.
        QCOMPARE(f->DBEdit2->text(), QString(refused ? "И-003" : "И-002"));
        verifyLayout(f, false);
    }

    // Closing runs the librarian window's activation: its bindings show the new one.
    void closingRefreshesTheLibrarianWindow() {
        BindingBench b;
        TForm4 *desk = b.librarianWindow();
        // Leaves the first tab on purpose. Finding tab 0 again after the close shows that the
        // activation ran, not merely that the query was reloaded.
        desk->PageControl1->setTabIndex(3);
        TForm20 *f = b.form.get();
        QVERIFY(press(f->DBNavigator2, NavigateButton::Insert));
        typeInto(f->DBEdit2, "И-300");
        QVERIFY(press(f->Button4));
        QVERIFY(press(f->Button13));
        // Accepting the new binding does not touch the librarian window's query; it still has the
        // three rows it loaded before. The fourth appears with the close.
        QCOMPARE(desk->ADOQuery8->recordCount(), 3);
        f->Close();
        QVERIFY(!f->isVisible());
        QCOMPARE(desk->ADOQuery8->recordCount(), 4);
        QCOMPARE(cell(desk->DBGrid4, 3, "Номер_переплета"), QString("И-300"));
        QCOMPARE(desk->PageControl1->tabIndex(), 0);

        // Closed while editing, the row is dropped only by the next opening.
        f->Show();
        QVERIFY(press(f->DBNavigator2, NavigateButton::Edit));
        typeInto(f->DBEdit2, "И-301");
        f->Close();
        // Closing neither stores nor cancels. The edit stays pending in the hidden window, and the
        // next Show() discards it by reloading.
        QCOMPARE(f->ADOQuery2->state(), data::State::Edit);
        f->Show();
        verifyLayout(f, false);
        QCOMPARE(f->DBEdit2->text(), QString("И-001"));
        QCOMPARE(b.scalar("select count(*) from Переплеты where Номер_переплета = 'И-301'").toInt(), 0);
        QVERIFY(b.dialogs.done());
    }
};

// ---------------------------------------------------------------- placement editor

class TestPlacementEditor : public QObject {
    Q_OBJECT

    static void verifyLayout(TForm21 *f, bool edit) {
        // Two grids change places with two others. DBGrid1 and DBGrid2 show the binding and the
        // place of the current placement; DBGrid6 and DBGrid3 list all bindings and places to pick
        // from.
        QCOMPARE(f->DBGrid1->isVisible(), !edit);
        QCOMPARE(f->DBGrid2->isVisible(), !edit);
        QCOMPARE(f->DBGrid6->isVisible(), edit);
        QCOMPARE(f->DBGrid3->isVisible(), edit);
        // The controls have different types, so they are cast to a common one for the initializer
        // list. The object name in the message tells which of the four was wrong.
        for (QWidget *w :
             {(QWidget *)f->Button4, (QWidget *)f->Button1, (QWidget *)f->Button13, (QWidget *)f->DBNavigator1})
            QVERIFY2(w->isEnabled() == edit, qPrintable(w->objectName()));
        QCOMPARE(f->DBNavigator1->isButtonEnabled(NavigateButton::Insert), edit);
        QCOMPARE(f->DBEdit2->isReadOnly(), !edit);
        QCOMPARE(f->DBEdit3->isReadOnly(), !edit);
    }

    // The rows come in key order, so placements(b)[1] is placement 2 in the seeded data. The
    // columns are the key, the place, the binding, and the dates of placing and taking away; the
    // tests refer to them by position.
    static QList<QVariantList> placements(PlacementBench &b) {
        return b.db.rows("select Код_размещения, Код_места, Код_номера_переплета, Дата_размещения, Дата_изъятия"
                         " from Размещение order by Код_размещения");
    }

private slots:
    void initTestCase() { qApp->setQuitOnLastWindowClosed(false); }

    void shape() {
        PlacementBench b;
        TForm21 *f = b.form.get();
        QCOMPARE(f->objectName(), QString("Form21"));
        QCOMPARE(f->caption(), QString("Размещение переплетов"));
        QCOMPARE(f->clientSize(), QSize(784, 399));
        QCOMPARE(f->ADOQuery2->sql(), QStringList{"select * from  Размещение  order by Код_размещения;"});
        QCOMPARE(f->ADOQuery1->sql(), QStringList{"select * from  Запрос6_Переплеты  order by Код_номера_переплета;"});
        QCOMPARE(f->ADOQuery3->sql(), QStringList{"select * from Места  order by Код_места;"});
        // Field and heading can differ: the field Код_номера_переплета is headed Код_переплета.
        // Lookups such as cell() go by the field, the first part of each entry.
        const QStringList bindingColumns{"Код_номера_переплета|Код_переплета|-1",
                                         "Номер_переплета|Номер_переплета|-1",
                                         "Код_издания|Код_издания|-1",
                                         "Наличие|Наличие|-1",
                                         "Предметная_рубрика|Предметная_рубрика|150",
                                         "Автор_ФИО|Автор_ФИО|150",
                                         "Заглавие|Заглавие|150",
                                         "Номер_тома|Номер_тома|-1",
                                         "Библиотечн_шифр|Библиотечн_шифр|80",
                                         "Индекс ISBN|Индекс ISBN|80"};
        const QStringList placeColumns{"Код_места|Код_места|-1", "Номер_комнаты|№ комнаты|-1",
                                       "Номер_стеллажа|№ стеллажа|-1", "Номер_ полки|№ полки|-1"};
        QCOMPARE(titles(f->DBGrid1), bindingColumns);
        QCOMPARE(titles(f->DBGrid2), placeColumns);
        QVERIFY(f->DBGrid1->isReadOnly() && f->DBGrid2->isReadOnly());
        QVERIFY(press(f->DBNavigator2, NavigateButton::Insert));
        QCOMPARE(titles(f->DBGrid6), bindingColumns);
        QCOMPARE(titles(f->DBGrid3), placeColumns);
        QVERIFY(f->DBGrid6->isReadOnly());
        // Places can be edited in this very window and bindings cannot, so of the two lists to
        // pick from just this one is writable.
        QVERIFY(!f->DBGrid3->isReadOnly());
        QCOMPARE(f->GroupBox1->title(), QString("Место размещения"));
        QCOMPARE(ui::withoutMnemonic(f->Button4->text()), QString("Выбрать ..."));
        QCOMPARE(ui::withoutMnemonic(f->Button1->text()), QString("Выбрать ..."));
        QCOMPARE(ui::withoutMnemonic(f->Button13->text()), QString("Принять"));
        QCOMPARE(visibleNavigatorButtons(f->DBNavigator2), kAllButPost);
        // Unlike the main navigator, the one for places shows all ten buttons. A place is stored
        // with its own Post, independently of "Принять".
        QCOMPARE(visibleNavigatorButtons(f->DBNavigator1).size(), 10);
        QStringList labels;
        for (ui::DBEdit *e : {f->DBEdit1, f->DBEdit4, f->DBEdit5, f->DBEdit2, f->DBEdit3}) {
            // mid(6) cuts off "DBEdit", so DBEdit4 leads to Label4. The pairs therefore check that
            // a caption stands at the box of the field it names.
            auto *label = f->findChild<QLabel *>("Label" + e->objectName().mid(6));
            labels << label->text() + "|" + e->fieldName() + "|" + (e->isReadOnly() ? "ro" : "rw");
        }
        QCOMPARE(labels, (QStringList{"Код  размещения|Код_размещения|ro",
                                      "Код номера переплета|Код_номера_переплета|ro", "Код  места|Код_места|ro",
                                      "Дата  размещения|Дата_размещения|rw", "Дата  изъятия|Дата_изъятия|rw"}));
        QVERIFY(b.dialogs.done());
    }

    void layouts_data() {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<bool>("edit");
        QTest::addColumn<QString>("current"); // DBEdit1: the current placement's key
        // The date is read from placement 2 whichever placement is current at the end, which shows
        // whether the typed value reached the table.
        QTest::addColumn<QString>("placed");  // stored Дата_размещения of placement 2
        QTest::newRow("after activation") << QStringList{} << false << "1"
                                          << "2024-02-01";
        QTest::newRow("insert") << QStringList{"insert"} << true << ""
                                << "2024-02-01";
        QTest::newRow("edit") << QStringList{"next", "edit"} << true << "2"
                              << "2024-02-01";
        // The typed date belongs to a record that is dropped, so placement 2 keeps its seeded date
        // and no third placement appears.
        QTest::newRow("cancel of an insert") << QStringList{"insert", "type", "cancel"} << false << "1"
                                             << "2024-02-01";
        QTest::newRow("cancel of an edit") << QStringList{"next", "edit", "type", "cancel"} << false << "1"
                                           << "2024-02-01";
        QTest::newRow("Принять after an edit") << QStringList{"next", "edit", "type", "accept"} << false << "1"
                                               << "2025-07-09";
        // The move goes to the first row because the seed has just two placements and number 2 is
        // the last one. As in the binding editor, the move stores the row and the edit layout
        // remains.
        QTest::newRow("a move while editing keeps the edit layout")
            << QStringList{"next", "edit", "type", "first"} << true << "1"
            << "2025-07-09";
        QTest::newRow("an untouched insert is dropped by a move") << QStringList{"insert", "last"} << true << "2"
                                                                  << "2024-02-01";
        QTest::newRow("Принять after a move stored the row")
            << QStringList{"next", "edit", "type", "first", "accept"} << false << "1"
            << "2025-07-09";
    }
    void layouts() {
        QFETCH(QStringList, steps);
        QFETCH(bool, edit);
        QFETCH(QString, current);
        QFETCH(QString, placed);
        PlacementBench b;
        TForm21 *f = b.form.get();
        for (const QString &s : steps) {
            // The date is typed in the entry's format; the expected column holds "2025-07-09" for
            // it.
            if (s == "type")
                typeInto(f->DBEdit2, "09.07.2025");
            else if (s == "accept")
                QVERIFY(press(f->Button13));
            else
                QVERIFY2(press(f->DBNavigator2, s == "insert"  ? NavigateButton::Insert
                                                : s == "edit"  ? NavigateButton::Edit
                                                : s == "next"  ? NavigateButton::Next
                                                : s == "first" ? NavigateButton::First
                                                : s == "last"  ? NavigateButton::Last
                                                               : NavigateButton::Cancel),
                         qPrintable(s));
        }
        verifyLayout(f, edit);
        QCOMPARE(f->DBEdit1->text(), current);
        QCOMPARE(b.scalar("select Дата_размещения from Размещение where Код_размещения = 2").toString(), placed);
        QVERIFY(b.dialogs.done());
    }

    // Any order of the dates, and no date of taking away, are taken as typed.
    void insertWithBothPicksAndDates_data() {
        QTest::addColumn<QString>("placed");
        QTest::addColumn<QString>("taken");
        QTest::addColumn<QVariant>("storedPlaced");
        QTest::addColumn<QVariant>("storedTaken");
        QTest::newRow("in order") << "15.03.2024"
                                  << "20.04.2024" << QVariant("2024-03-15") << QVariant("2024-04-20");
        QTest::newRow("taken away before placed") << "20.04.2024"
                                                  << "15.03.2024" << QVariant("2024-04-20") << QVariant("2024-03-15");
        // A default-constructed QVariant stands for a stored NULL. The empty text makes typeInto
        // press Delete in the box instead of typing.
        QTest::newRow("not taken away") << "15.03.2024"
                                        << "" << QVariant("2024-03-15") << QVariant();
    }
    void insertWithBothPicksAndDates() {
        QFETCH(QString, placed);
        QFETCH(QString, taken);
        QFETCH(QVariant, storedPlaced);
        QFETCH(QVariant, storedTaken);
        PlacementBench b;
        TForm21 *f = b.form.get();
        // Compared again after the placement is stored: putting a binding on a shelf, or recording
        // its removal, must not change its availability.
        const QString stock = b.joined("select Наличие from Переплеты order by Код_номера_переплета");
        QVERIFY(press(f->DBNavigator2, NavigateButton::Insert));
        selectRow(f->DBGrid6, 2);
        QVERIFY(press(f->Button4));
        // The picked key shows in its box at once, before anything is stored. Row 2 gives binding
        // 3, and row 1 of the other grid gives place 2.
        QCOMPARE(f->DBEdit4->text(), QString("3"));
        selectRow(f->DBGrid3, 1);
        QVERIFY(press(f->Button1));
        QCOMPARE(f->DBEdit5->text(), QString("2"));
        typeInto(f->DBEdit2, placed);
        typeInto(f->DBEdit3, taken);
        QVERIFY(press(f->Button13));

        const auto rows = placements(b);
        QCOMPARE(rows.size(), 3);
        // mid(1, 2) takes the place and then the binding, hence 2 before 3 although the binding
        // was picked first.
        QCOMPARE(rows[2].mid(1, 2), (QVariantList{2, 3}));
        QCOMPARE(rows[2][3].toString(), storedPlaced.toString());
        // Checked separately because a NULL and an empty text both become an empty string in the
        // next comparison.
        QCOMPARE(rows[2][4].isNull(), storedTaken.isNull());
        QCOMPARE(rows[2][4].toString(), storedTaken.toString());
        QCOMPARE(b.joined("select Наличие from Переплеты order by Код_номера_переплета"), stock);
        verifyLayout(f, false);
        QCOMPARE(f->DBEdit1->text(), QString("1"));
        QVERIFY(b.dialogs.done());
    }

    // Without a selection the pickers give their first rows.
    void picksWithoutSelectionTakeTheFirstRows() {
        PlacementBench b;
        TForm21 *f = b.form.get();
        QVERIFY(press(f->DBNavigator2, NavigateButton::Next));
        QVERIFY(press(f->DBNavigator2, NavigateButton::Edit));
        QVERIFY(press(f->Button4));
        QVERIFY(press(f->Button1));
        QVERIFY(press(f->Button13));
        // Placement 2 had place 2 and binding 2, so both ones come from the picks. The two dates
        // were not touched and must come back as seeded.
        QCOMPARE(placements(b)[1], (QVariantList{2, 1, 1, "2024-02-01", "2024-03-01"}));
    }

    void pickFromAnEmptyListIsRefused() {
        PlacementBench b;
        // The placements go first because they refer to the places; in the other order the
        // database would refuse the second statement.
        b.db.exec("delete from Размещение");
        b.db.exec("delete from Места");
        TForm21 *f = b.form.get();
        // The window loaded its lists when it was constructed, before the rows were deleted.
        // Running the activation again makes it see the empty list of places.
        f->FormActivate();
        QVERIFY(press(f->DBNavigator2, NavigateButton::Insert));
        selectRow(f->DBGrid6, 0);
        QVERIFY(press(f->Button4));
        b.dialogs.planError("Список пуст: выбрать нечего.");
        QVERIFY(press(f->Button1));
        QVERIFY(b.dialogs.done());
        QCOMPARE(f->DBEdit4->text(), QString("1"));
        // The refused pick leaves the place empty, and the binding picked just before stays. The
        // record is still being inserted, so the user can go on.
        QCOMPARE(f->DBEdit5->text(), QString());
        QCOMPARE(f->ADOQuery2->state(), data::State::Insert);
    }

    void detailsFollowTheCurrentPlacement() {
        PlacementBench b;
        TForm21 *f = b.form.get();
        QCOMPARE(cell(f->DBGrid1, 0, "Номер_переплета"), QString("И-001"));
        QCOMPARE(cell(f->DBGrid1, 0, "Заглавие"), QString("Война и мир"));
        QCOMPARE(cell(f->DBGrid2, 0, "Номер_ полки"), QString("3"));
        QVERIFY(press(f->DBNavigator2, NavigateButton::Next));
        QCOMPARE(cell(f->DBGrid1, 0, "Номер_переплета"), QString("И-002"));
        QCOMPARE(cell(f->DBGrid2, 0, "Номер_комнаты"), QString("4"));
        QCOMPARE(f->DBGrid1->model()->rowCount(), 1);
        QCOMPARE(f->DBGrid2->model()->rowCount(), 1);
        // A new placement has neither a binding nor a place yet, so both detail tables find
        // nothing and must not keep showing the rows of placement 2.
        QVERIFY(press(f->DBNavigator2, NavigateButton::Insert));
        QCOMPARE(f->ADOTable1->recordCount(), 0);
        QCOMPARE(f->ADOTable2->recordCount(), 0);
    }

    // A place added through DBNavigator1 has no key until it is posted: a pick before
    // that is refused and changes nothing; after it, the new place is picked.
    void newPlaceCanBePickedOncePosted() {
        PlacementBench b;
        TForm21 *f = b.form.get();
        QVERIFY(press(f->DBNavigator2, NavigateButton::Insert));
        typeInto(f->DBEdit2, "01.06.2024");
        // Two inserts are now open at the same time, a placement in ADOQuery2 and a place in
        // ADOQuery3. The checks further down make sure that finishing or refusing one does not
        // disturb the other.
        QVERIFY(press(f->DBNavigator1, NavigateButton::Insert));
        typeCell(f->DBGrid3, "Номер_комнаты", "7");
        typeCell(f->DBGrid3, "Номер_стеллажа", "8");
        typeCell(f->DBGrid3, "Номер_ полки", "9");
        // The key is handed out when the row is stored. Picking now would put a NULL into the
        // placement, which is why the window refuses it with a message of its own.
        QVERIFY(f->ADOQuery3->fieldByName("Код_места").isNull());
        b.dialogs.planError("Выбранная запись ещё не сохранена: сохраните её, затем выберите.");
        QVERIFY(press(f->Button1));
        QVERIFY(b.dialogs.done());
        QCOMPARE(f->DBEdit5->text(), QString());
        QCOMPARE(f->ADOQuery3->state(), data::State::Insert);

        QVERIFY(press(f->DBNavigator1, NavigateButton::Post));
        const int place = b.scalar("select Код_места from Места where Номер_комнаты = 7").toInt();
        QCOMPARE(place, 3);
        // After the post the dataset already knows the new key and still stands on the new row, so
        // the pick works without a reload or a selection.
        QCOMPARE(f->ADOQuery3->fieldByName("Код_места").asInteger(), place);
        QVERIFY(press(f->Button1));
        QCOMPARE(f->DBEdit5->text(), QString::number(place));
        QCOMPARE(f->ADOQuery2->state(), data::State::Insert);
        QVERIFY(press(f->Button4));
        QVERIFY(press(f->Button13));
        const QVariantList stored = placements(b)[2];
        // Place 3 is the new one. Binding 1 comes from pressing Button4 without a selection, which
        // takes the first row.
        QCOMPARE(stored.mid(0, 4), (QVariantList{3, place, 1, "2024-06-01"}));
        QVERIFY(stored[4].isNull());
        QCOMPARE(b.db.rows("select Номер_комнаты, Номер_стеллажа, \"Номер_ полки\" from Места where Код_места = 3"),
                 (QList<QVariantList>{{7, 8, 9}}));
        QVERIFY(b.dialogs.done());
    }

    // Places are kept by their own navigator, whatever becomes of the placement.
    void placesStayWhenThePlacementIsCancelled() {
        PlacementBench b;
        TForm21 *f = b.form.get();
        QVERIFY(press(f->DBNavigator2, NavigateButton::Edit));
        // Goes to place 2, whose room number becomes 40 and is posted. The insert that follows,
        // with room 50, is left open on purpose when the placement is cancelled.
        QVERIFY(press(f->DBNavigator1, NavigateButton::Last));
        typeCell(f->DBGrid3, "Номер_комнаты", "40");
        QVERIFY(press(f->DBNavigator1, NavigateButton::Post));
        QVERIFY(press(f->DBNavigator1, NavigateButton::Insert));
        typeCell(f->DBGrid3, "Номер_комнаты", "50");
        QVERIFY(press(f->DBNavigator2, NavigateButton::Cancel));
        QCOMPARE(b.db.rows("select Код_места, Номер_комнаты from Места order by Код_места"),
                 (QList<QVariantList>{{1, 1}, {2, 40}})); // the unposted place went with the reload
        verifyLayout(f, false);
        // The cancel reloaded the places as well, which closed their pending insert.
        QCOMPARE(f->ADOQuery3->state(), data::State::Browse);
        QVERIFY(b.dialogs.done());
    }

    // Both picks after a move of the navigator: refused, the placement landed on unchanged.
    void picksAfterAMoveAreRefused_data() {
        // The flag chooses between Button4 and Button1, and the field name completes the expected
        // message.
        QTest::addColumn<bool>("binding");
        QTest::addColumn<QString>("field");
        QTest::newRow("binding") << true << "Код_номера_переплета";
        QTest::newRow("place") << false << "Код_места";
    }
    void picksAfterAMoveAreRefused() {
        QFETCH(bool, binding);
        QFETCH(QString, field);
        PlacementBench b;
        TForm21 *f = b.form.get();
        const auto before = placements(b);
        QVERIFY(press(f->DBNavigator2, NavigateButton::Edit));
        // Nothing was changed, so the move has nothing to store, but it still ends editing. That
        // is the state in which the picks must be turned down.
        QVERIFY(press(f->DBNavigator2, NavigateButton::Next));
        QCOMPARE(f->ADOQuery2->state(), data::State::Browse);
        // Binding 3 and place 1 both differ from what placement 2 holds (binding 2, place 2), so a
        // pick that got through would show in the final comparison.
        selectRow(f->DBGrid6, 2);
        selectRow(f->DBGrid3, 0);
        b.dialogs.planError("Поле «" + field +
                            "» нельзя изменить: набор данных ADOQuery2 не в режиме вставки или редактирования.");
        QVERIFY(press(binding ? f->Button4 : f->Button1));
        QVERIFY(b.dialogs.done());
        QCOMPARE(f->ADOQuery2->state(), data::State::Browse);
        // "Принять" is pressed to make sure that it does not store a refused pick after all.
        QVERIFY(press(f->Button13));
        QCOMPARE(placements(b), before);
    }

    // The database refuses the placement (its binding went meanwhile): the message is
    // shown, nothing is stored, the edit layout keeps what was entered; corrected, it is stored.
    void refusedPostKeepsTheEdit() {
        PlacementBench b;
        TForm21 *f = b.form.get();
        const auto before = placements(b);
        QVERIFY(press(f->DBNavigator2, NavigateButton::Insert));
        selectRow(f->DBGrid6, 2);
        QVERIFY(press(f->Button4));
        selectRow(f->DBGrid3, 1);
        QVERIFY(press(f->Button1));
        typeInto(f->DBEdit2, "05.05.2024");
        // Possible because no stored placement refers to binding 3; the one that does exists so
        // far just in the window. The database notices the missing binding when that record is
        // stored.
        b.db.exec("delete from Переплеты where Код_номера_переплета = 3");
        b.dialogs.planError("Запись ссылается на несуществующую запись другой таблицы.");
        QVERIFY(press(f->Button13));
        QVERIFY(b.dialogs.done());
        verifyLayout(f, true);
        QCOMPARE(f->ADOQuery2->state(), data::State::Insert);
        // Both picks and the date are still in their boxes after the refusal, so the correction
        // below needs a new binding and nothing else.
        QCOMPARE(f->DBEdit4->text(), QString("3"));
        QCOMPARE(f->DBEdit5->text(), QString("2"));
        QCOMPARE(f->DBEdit2->text(), QString("05.05.2024"));
        QCOMPARE(placements(b), before);

        selectRow(f->DBGrid6, 0);
        QVERIFY(press(f->Button4));
        QVERIFY(press(f->Button13));
        verifyLayout(f, false);
        // value() returns an empty list when there is no third row, so a record that was not
        // stored fails the comparison instead of reading out of range.
        const QVariantList stored = placements(b).value(2);
        // The server's counter keeps the number the refused row had taken; the file's does not.
        const int key = testing_support::TempDatabase::onServer() ? 4 : 3;
        // Place 2 and the date were kept from the refused attempt, and binding 1 is the
        // correction.
        QCOMPARE(stored.mid(0, 4), (QVariantList{key, 2, 1, "2024-05-05"}));
        QVERIFY(stored.value(4).isNull());
    }

    // A date that does not convert: refused when the box is left (the focus stays there),
    // or by "Принять"; either way nothing is stored and the edit stays as typed.
    void dateThatDoesNotConvert_data() {
        QTest::addColumn<bool>("leaveBox");
        QTest::newRow("leaving the box") << true;
        QTest::newRow("Принять") << false;
    }
    void dateThatDoesNotConvert() {
        QFETCH(bool, leaveBox);
        PlacementBench b;
        TForm21 *f = b.form.get();
        const auto before = placements(b);
        QVERIFY(press(f->DBNavigator2, NavigateButton::Edit));
        // February never has 31 days, so the text has the right form but is no date. The message
        // quotes the text as typed, names the field and gives the expected format.
        const QString message = "«31.02.2024» не является правильной датой (поле «Дата_размещения»)."
                                " Введите дату в виде ДД.ММ.ГГГГ.";
        if (leaveBox) {
            // Focus moves between the boxes only in an active window, so without this wait the box
            // would never be left and no check would run.
            f->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(f));
            f->DBEdit2->setFocus();
            typeInto(f->DBEdit2, "31.02.2024");
            b.dialogs.planError(message);
            f->DBEdit3->setFocus();
            // QTRY_VERIFY keeps processing events while it waits, which allows for the focus
            // returning a moment after the message rather than within setFocus().
            QTRY_VERIFY(f->DBEdit2->hasFocus());
        } else {
            typeInto(f->DBEdit2, "31.02.2024");
            b.dialogs.planError(message);
            QVERIFY(press(f->Button13));
        }
        QVERIFY(b.dialogs.done());
        // The wrong text stays in the box to be corrected. It is not replaced by the stored date
        // or cleared.
        QCOMPARE(f->DBEdit2->text(), QString("31.02.2024"));
        verifyLayout(f, true);
        QCOMPARE(placements(b), before);

        typeInto(f->DBEdit2, "28.02.2024");
        QVERIFY(press(f->Button13));
        QCOMPARE(b.scalar("select Дата_размещения from Размещение where Код_размещения = 1").toString(),
                 QString("2024-02-28"));
    }

    void placeDeleteRefusedWhilePlaced() {
        PlacementBench b;
        TForm21 *f = b.form.get();
        // The places' navigator is enabled just in the edit layout, so a placement has to be begun
        // before a place can be deleted. The current place is then the first, which placement 1
        // uses.
        QVERIFY(press(f->DBNavigator2, NavigateButton::Insert));
        // The confirmation and the refusal are planned in the order in which they come up.
        b.dialogs.planQuestion(true, ui::DBNavigator::kDeleteConfirmation);
        b.dialogs.planError("Запись нельзя удалить: на неё ссылаются записи других таблиц.");
        QVERIFY(press(f->DBNavigator1, NavigateButton::Delete));
        QVERIFY(b.dialogs.done());
        QCOMPARE(b.scalar("select count(*) from Места").toInt(), 2);
        // The refused row is also still in the window's own list, so the screen and the table
        // agree.
        QCOMPARE(f->ADOQuery3->recordCount(), 2);
        QCOMPARE(cell(f->DBGrid3, 0, "Номер_комнаты"), QString("1"));
    }

    void closingDoesNotRefreshTheLibrarianWindow() {
        PlacementBench b;
        TForm4 *desk = b.librarianWindow();
        desk->PageControl1->setTabIndex(3);
        // Inserted by plain SQL after the librarian window had loaded its three bindings. A
        // refresh on closing would therefore show four, so the unchanged count proves that there
        // was none.
        b.db.exec("insert into Переплеты (Номер_переплета, Код_издания, Наличие) values ('И-400', 1, true)");
        TForm21 *f = b.form.get();
        QVERIFY(press(f->DBNavigator2, NavigateButton::Edit));
        f->Close();
        QVERIFY(!f->isVisible());
        // The second sign: the activation would have gone back to the first tab, as it does when
        // the binding editor closes.
        QCOMPARE(desk->PageControl1->tabIndex(), 3);
        QCOMPARE(desk->ADOQuery8->recordCount(), 3);
        QCOMPARE(f->ADOQuery2->state(), data::State::Edit); // until the next opening reloads it
        f->Show();
        verifyLayout(f, false);
        QCOMPARE(f->ADOQuery2->state(), data::State::Browse);
        QVERIFY(b.dialogs.done());
    }
};

// Both classes are registered from this one file, and the moc output included below covers the two
// of them.
LIBRARY_TEST(TestBindingEditor)
LIBRARY_TEST(TestPlacementEditor)

#include "test_holdings.moc"
