// The data-aware grid: same row as its dataset both ways, editing in place that posts on
// leaving the row, read-only columns and grids, yes/no check boxes, column menus, titles.

#include "support/registry.h"
#include "ui/db_grid.h"
#include "ui/db_navigator.h"
#include "ui/guard.h"
#include "ui_support.h"

#include <QAccessible>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

using ui_tests::Bench;

namespace {

// Puts one grid over a dataset into a real, active window, so that a test can drive either side
// and check the other: keys and mouse through the grid, moves and edits through the dataset, and
// SQL for what was really stored. A test adds its columns, calls show(), then sends events at
// points from cell(). The window owns the grid, and the tests declare their Bench first, so grid
// and window are destroyed before the data source they were given.
struct GridWindow {
    QWidget window;
    ui::DBGrid *grid;
    explicit GridWindow(data::DataSource &source) {
        window.resize(600, 400);
        auto *box = new QVBoxLayout(&window);
        grid = new ui::DBGrid("DBGrid1", &window);
        box->addWidget(grid);
        grid->setDataSource(&source);
    }
    // False when the window does not become active in time, so callers wrap it in QVERIFY.
    // Activation and focus matter because the tests find the open cell editor through
    // QApplication::focusWidget().
    bool show() {
        window.show();
        window.activateWindow();
        if (!QTest::qWaitForWindowActive(&window))
            return false;
        grid->setFocus();
        return true;
    }
    // `row` is a row of the view's model, not of the dataset; in a long list the two differ, and
    // the dataset's row goes through cellIndex() first. The point is in viewport coordinates, so
    // mouse events made from it are sent to grid->viewport().
    QPoint cell(int row, int column) const { return grid->visualRect(grid->model()->index(row, column)).center(); }
};

// Types `text` into the grid's current cell (the first key opens the cell editor) and
// confirms it with Enter.
void typeIntoCell(ui::DBGrid *grid, const QString &text) {
    // toLatin1() gives 0 for a letter outside Latin-1, so "Новгород" opens the editor with 'x' and
    // "Tver" with 'T'. Which key it was does not matter, since the whole text is set over it
    // below.
    QTest::keyClick(grid, text.at(0).toLatin1() ? text.at(0).toLatin1() : 'x');
    QWidget *editor = QApplication::focusWidget();
    // Focus that has moved off the grid shows that the key opened an editor. A failure here
    // returns from this helper only; the calling test runs on to its own checks.
    QVERIFY(editor && editor != grid);
    if (auto *line = qobject_cast<QLineEdit *>(editor))
        line->setText(text); // the whole text, Cyrillic included
    QTest::keyClick(editor, Qt::Key_Return);
    QCoreApplication::processEvents(); // the delegate commits on Return through a queued call
}

} // namespace

// Qt Test runs each private slot as a test, initTestCase() once before them, and a slot ending in
// _data to supply the rows for the test of the same name. The tests share no state: each builds
// its own Bench and GridWindow, so they may run singly or in another order.
class TestGrid : public QObject {
    Q_OBJECT

private slots:
    // Each test ends by destroying its window. By default Qt quits the application once the last
    // window is closed, which would upset the event loops that later tests wait in.
    void initTestCase() { qApp->setQuitOnLastWindowClosed(false); }

    void gridAndDatasetStayOnTheSameRow() {
        Bench b;
        ui_tests::addCities(b.db, 6);
        auto &q = b.query("select * from  Города  order by Код_города;", "ADOQuery5");
        GridWindow w(b.source(q, "DataSource5"));
        w.grid->addColumn("Код_города");
        w.grid->addColumn("Город", {}, 250);
        w.grid->setReadOnly(true);
        QVERIFY(w.show());
        // Showing the window and giving the grid the focus must not move the dataset off its first
        // row.
        QCOMPARE(w.grid->currentIndex().row(), 0);

        // Dataset -> grid.
        q.moveTo(3);
        QCOMPARE(w.grid->currentIndex().row(), 3);
        q.last();
        QCOMPARE(w.grid->currentIndex().row(), 5);
        q.prior();
        QCOMPARE(w.grid->currentIndex().row(), 4);

        // Grid -> dataset: keys, left and right mouse button.
        QTest::keyClick(w.grid, Qt::Key_Up);
        // prior() left both on row 4, so Up gives row 3. Rows count from 0 and the cities from 1,
        // hence "Город4" for row 3 in the next check.
        QCOMPARE(q.currentIndex(), 3);
        QCOMPARE(q.fieldByName("Город").asString(), QString("Город4"));
        QTest::mouseClick(w.grid->viewport(), Qt::LeftButton, {}, w.cell(1, 1));
        QCOMPARE(q.currentIndex(), 1);
        QTest::mousePress(w.grid->viewport(), Qt::RightButton, {}, w.cell(2, 0));
        QTest::mouseRelease(w.grid->viewport(), Qt::RightButton, {}, w.cell(2, 0));
        // The right button makes a row current just as the left one does, even in the key column.
        QCOMPARE(q.currentIndex(), 2);

        // Reopened with fewer rows: still together, the columns keep their widths.
        data::ReopenQuery(q, "select * from  Города  where Код_города>4 order by Код_города;");
        // Of the codes 1 to 6 the new condition leaves 5 and 6: two rows, the second of them
        // "Город6". The old current row is gone, so the grid starts again at row 0.
        QCOMPARE(w.grid->model()->rowCount(), 2);
        QCOMPARE(w.grid->currentIndex().row(), 0);
        // Reopening resets the rows only; a width given in addColumn() has to outlive it.
        QCOMPARE(w.grid->columnWidth(1), 250);
        QCOMPARE(w.grid->cellText(1, 1), QString("Город6"));
        q.close();
        QCOMPARE(w.grid->model()->rowCount(), 0);
        // With the dataset closed there is no row to stand on, so a leftover valid index would
        // point at a row that no longer exists.
        QVERIFY(!w.grid->currentIndex().isValid());
        QVERIFY(b.dialogs.done());
    }

    void rightPressMakesTheRowCurrentBeforeTheColumnMenu() {
        Bench b;
        ui_tests::addCities(b.db, 4);
        auto &q = b.query("select * from Города order by Код_города");
        GridWindow w(b.source(q));
        w.grid->addColumn("Код_города", "Код");
        w.grid->addColumn("Город");
        QMenu menu;
        QAction *mark = menu.addAction("true");
        w.grid->setColumnPopup("Город", &menu);
        w.grid->setReadOnly(true);
        QVERIFY(w.show());

        // -1 is no row's number, so it stands for "the menu was not shown". The handler below
        // records the dataset's row at the moment the menu opens, not after it closes.
        int rowWhenShown = -1;
        QObject::connect(&menu, &QMenu::aboutToShow, [&] {
            rowWhenShown = q.currentIndex();
            // The popup holds up sendEvent() until it closes, so the choice has to come from
            // inside: the zero timer fires in the popup's own event loop, triggers the item and
            // closes the menu. Without it the test would hang there.
            QTimer::singleShot(0, &menu, [&] {
                mark->trigger();
                menu.close();
            });
        });
        int triggered = 0;
        QObject::connect(mark, &QAction::triggered, [&] { ++triggered; });

        QTest::mousePress(w.grid->viewport(), Qt::RightButton, {}, w.cell(3, 1));
        QTest::mouseRelease(w.grid->viewport(), Qt::RightButton, {}, w.cell(3, 1));
        // Press and release sent straight to the viewport bring no context menu event with them,
        // so it is sent by hand after them, in the order a user's right click would give.
        QContextMenuEvent onCity(QContextMenuEvent::Mouse, w.cell(3, 1), w.grid->viewport()->mapToGlobal(w.cell(3, 1)));
        QApplication::sendEvent(w.grid->viewport(), &onCity);
        QCOMPARE(rowWhenShown, 3);
        QCOMPARE(triggered, 1);

        // The key column has no menu.
        rowWhenShown = -1;
        // The popup belongs to the "Город" column alone. If it opened here, aboutToShow would
        // overwrite the -1 set above.
        QContextMenuEvent onKey(QContextMenuEvent::Mouse, w.cell(1, 0), w.grid->viewport()->mapToGlobal(w.cell(1, 0)));
        QApplication::sendEvent(w.grid->viewport(), &onKey);
        QCOMPARE(rowWhenShown, -1);
    }

    void cellEditPostsWhenTheRowIsLeft() {
        Bench b;
        ui_tests::addCities(b.db, 3);
        auto &q = b.query("select * from  Города  order by Код_города;");
        GridWindow w(b.source(q));
        w.grid->addColumn("Код_города");
        w.grid->addColumn("Город");
        w.grid->column(0).readOnly = true; // the counter
        QVERIFY(w.show());

        // Row 1 is the city with code 2, the one the SQL checks below look up.
        w.grid->setCurrentIndex(w.grid->model()->index(1, 1));
        typeIntoCell(w.grid, "Новгород");
        // Enter in the cell takes the value into the field only. The row stays in edit, and the
        // database keeps the old name until the row is posted.
        QCOMPARE(q.state(), data::State::Edit);
        QCOMPARE(q.fieldByName("Город").asString(), QString("Новгород"));
        QCOMPARE(b.db.scalar("select Город from Города where Код_города=2").toString(), QString("Город2")); // not yet

        QTest::keyClick(w.grid, Qt::Key_Down); // leaves the row: posted
        QCOMPARE(q.state(), data::State::Browse);
        QCOMPARE(q.currentIndex(), 2);
        QCOMPARE(b.db.scalar("select Город from Города where Код_города=2").toString(), QString("Новгород"));
        QCOMPARE(w.grid->cellText(1, 1), QString("Новгород"));

        // Opening a cell without changing it and leaving: nothing written, edit cancelled.
        QTest::keyClick(w.grid, Qt::Key_F2);
        // Opening the editor alone puts the dataset into edit, before anything is typed. That is
        // why leaving an unchanged row has to end the edit as well.
        QCOMPARE(q.state(), data::State::Edit);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QCoreApplication::processEvents();
        // From row 2 back to row 1, where the steps below go on.
        QTest::keyClick(w.grid, Qt::Key_Up);
        QCOMPARE(q.state(), data::State::Browse);
        QCOMPARE(b.db.scalar("select Город from Города where Код_города=3").toString(), QString("Город3"));

        // Told to keep an edited row, the grid refuses to leave it until it is finished.
        w.grid->setKeepEditedRow(true);
        typeIntoCell(w.grid, "Вологда");
        QTest::keyClick(w.grid, Qt::Key_Down);
        // Both ways off the row are tried, a key and a click on row 0, before checking that
        // neither moved the dataset or the grid.
        QTest::mouseClick(w.grid->viewport(), Qt::LeftButton, {}, w.cell(0, 1));
        QCOMPARE(q.currentIndex(), 1);
        QCOMPARE(w.grid->currentIndex().row(), 1);
        QCOMPARE(q.state(), data::State::Edit);
        // Drops "Вологда" and ends the edit, which frees the row. The name posted earlier,
        // "Новгород", is therefore what the Escape check further down expects to see again.
        q.cancel();
        QTest::keyClick(w.grid, Qt::Key_Down); // browsing again: moves freely
        QCOMPARE(q.currentIndex(), 2);
        // Returns to row 1 while browsing, so that the last edit is made on the same row as
        // before.
        QTest::keyClick(w.grid, Qt::Key_Up);
        w.grid->setKeepEditedRow(false);

        // Escape drops a typed change.
        typeIntoCell(w.grid, "Псков");
        QCOMPARE(q.state(), data::State::Edit);
        // The key goes to the grid, not to a cell editor: typeIntoCell() has closed the editor and
        // the value is already in the field. So this Escape must cancel the row's edit.
        QTest::keyClick(w.grid, Qt::Key_Escape);
        QCOMPARE(q.state(), data::State::Browse);
        QCOMPARE(w.grid->cellText(1, 1), QString("Новгород"));
        QVERIFY(b.dialogs.done());
    }

    void readOnlyColumnsAndGridsRefuseInput() {
        Bench b;
        ui_tests::addCities(b.db, 2);
        auto &q = b.query("select * from Города order by Код_города");
        GridWindow w(b.source(q));
        w.grid->addColumn("Код_города").readOnly = true;
        w.grid->addColumn("Город");
        QVERIFY(w.show());

        struct Case {
            const char *what;
            bool gridReadOnly;
            int column;
        };
        // The fourth combination, an editable column of an editable grid, is the one
        // cellEditPostsWhenTheRowIsLeft() types into. The text of each case is printed when its
        // check fails.
        const Case cases[] = {{"read-only column of an editable grid", false, 0},
                              {"editable column of a read-only grid", true, 1},
                              {"read-only column of a read-only grid", true, 0}};
        for (const Case &c : cases) {
            // One grid serves all the cases, so its read-only state is set anew for each and
            // nothing carries over from the case before.
            w.grid->setReadOnly(c.gridReadOnly);
            w.grid->setCurrentIndex(w.grid->model()->index(0, c.column));
            // The three usual ways to open a cell are tried in turn: typing, F2 and a double
            // click. None may open an editor or put the dataset into edit.
            QTest::keyClick(w.grid, 'x');
            QTest::keyClick(w.grid, Qt::Key_F2);
            QTest::mouseDClick(w.grid->viewport(), Qt::LeftButton, {}, w.cell(0, c.column));
            QVERIFY2(!w.grid->isEditing(), c.what);
            QVERIFY2(q.state() == data::State::Browse, c.what);
            // The model itself must say that the cell is not editable, since views and screen
            // readers ask it for that flag.
            QVERIFY2(!(w.grid->model()->flags(w.grid->model()->index(0, c.column)) & Qt::ItemIsEditable), c.what);
        }
        QCOMPARE(b.db.scalar("select count(*) from Города where Город='Город1'").toInt(), 1);
        QVERIFY(b.dialogs.done());
    }

    void refusedCellValueIsShownAndNotStored() {
        Bench b;
        b.db.exec("insert into Заказы_книг (Выдать_ли, На_количество_дней, Новый_заказ) values (false, 0, true)");
        auto &q = b.query("select * from Заказы_книг order by Код_заказа");
        GridWindow w(b.source(q));
        w.grid->addColumn("Выдать_ли");
        w.grid->addColumn("На_количество_дней", "Кол_дней", 66);
        QVERIFY(w.show());
        w.grid->setCurrentIndex(w.grid->model()->index(0, 1));
        // Planned before the typing, because the message comes up while typeIntoCell() is still
        // running.
        b.dialogs.planError();
        typeIntoCell(w.grid, "десять");
        QCOMPARE(b.dialogs.errors().size(), 1);
        // The message has to name the field; the column's title here is the shorter "Кол_дней", so
        // a message built from the title would fail.
        QVERIFY2(b.dialogs.errors().at(0).contains("На_количество_дней"), qPrintable(b.dialogs.errors().at(0)));
        // The refused text leaves the field at its old 0, neither empty nor half converted.
        QCOMPARE(q.fieldByName("На_количество_дней").asInteger(), 0);
        q.cancel();
        QCOMPARE(b.db.scalar("select На_количество_дней from Заказы_книг").toInt(), 0);
        QVERIFY(b.dialogs.done());
    }

    // A press on another row while the edited row cannot be posted: the refusal is shown
    // once, whichever button was pressed, and grid, selection and dataset stay on that row.
    void pressOnAnotherRowWhenThePostFails_data() {
        // The button travels as an int, and the test casts it back to Qt::MouseButton.
        QTest::addColumn<int>("button");
        QTest::newRow("left") << int(Qt::LeftButton);
        QTest::newRow("right") << int(Qt::RightButton);
    }
    void pressOnAnotherRowWhenThePostFails() {
        QFETCH(int, button);
        Bench b;
        ui_tests::addCities(b.db, 1);
        // Three publishers, all in the one city that exists, so their own inserts are accepted and
        // there is a row 2 to press on while row 0 is being edited.
        for (int i = 0; i < 3; ++i)
            b.db.exec("insert into Издательства (Название, Код_города) values (?, 1)", {QString("Изд%1").arg(i)});
        auto &q = b.query("select * from Издательства order by Код_издательства");
        GridWindow w(b.source(q));
        w.grid->addColumn("Название");
        w.grid->addColumn("Код_города");
        QVERIFY(w.show());
        q.edit();
        q.fieldByName("Код_города").setValue(999); // no such city: the post is refused
        // Unexpected dialogs get a handler that does nothing, so that the count of errors below
        // decides whether the refusal was shown just once.
        b.dialogs.setOnUnexpected([](const QString &) {});
        b.dialogs.planError();
        QTest::mousePress(w.grid->viewport(), Qt::MouseButton(button), {}, w.cell(2, 0));
        QTest::mouseRelease(w.grid->viewport(), Qt::MouseButton(button), {}, w.cell(2, 0));
        QCOMPARE(b.dialogs.errors().size(), 1);
        QCOMPARE(q.currentIndex(), 0);
        QCOMPARE(q.state(), data::State::Edit);
        QCOMPARE(w.grid->currentIndex().row(), 0);
        // The selection is checked apart from the current index: a view can leave the current cell
        // in place and still highlight the row that was pressed.
        const QModelIndexList selected = w.grid->selectionModel()->selectedIndexes();
        // The loop below would pass on an empty selection without checking anything.
        QVERIFY(!selected.isEmpty());
        for (const QModelIndex &i : selected)
            QCOMPARE(i.row(), 0);
        q.cancel();
        QVERIFY(b.dialogs.done());
    }

    // A post asked for while a cell editor holds a value that does not convert: the post is
    // refused with the field's message, once, and the editor keeps what was typed.
    void postWithARefusedValueInAnOpenCell() {
        Bench b;
        b.db.exec("insert into Заказы_книг (Выдать_ли, На_количество_дней, Новый_заказ) values (false, 3, true)");
        auto &q = b.query("select * from Заказы_книг order by Код_заказа");
        auto &src = b.source(q);
        GridWindow w(src);
        w.grid->addColumn("На_количество_дней");
        // A local object with the window as its parent. It is declared after `w`, so it is
        // destroyed first and leaves the window's children; the other way round the window would
        // delete an object on the stack.
        ui::DBNavigator nav("DBNavigator1", &w.window);
        nav.setDataSource(&src);
        w.window.layout()->addWidget(&nav);
        QList<ui::NavigateButton> clicks;
        // Records each button the navigator reports. The refused post must add nothing here, and
        // the corrected one exactly one entry.
        QObject::connect(&nav, &ui::DBNavigator::clicked, [&](ui::NavigateButton x) { clicks << x; });
        QVERIFY(w.show());
        w.grid->setCurrentIndex(w.grid->model()->index(0, 0));
        // A digit opens the editor with a value that would convert; the text that does not is set
        // over it afterwards, without Enter, so the grid has not yet taken it.
        QTest::keyClick(w.grid, '1');
        auto *editor = qobject_cast<QLineEdit *>(QApplication::focusWidget());
        QVERIFY(editor);
        editor->setText("десять");
        b.dialogs.setOnUnexpected([](const QString &) {});
        b.dialogs.planError();
        // click() does not move the focus, so the editor is still open when the post is asked for.
        // The post itself has to fetch the value from the open cell; nothing else has committed
        // it.
        nav.button(ui::NavigateButton::Post)->click();
        QCOMPARE(b.dialogs.errors().size(), 1);
        QVERIFY2(b.dialogs.errors().at(0).contains("На_количество_дней"), qPrintable(b.dialogs.errors().at(0)));
        QVERIFY(clicks.isEmpty());
        QCOMPARE(q.state(), data::State::Edit);
        // Checked before `editor` is used again: had the editor been closed, the pointer might no
        // longer be valid.
        QVERIFY(w.grid->isEditing());
        QCOMPARE(editor->text(), QString("десять"));
        QCOMPARE(b.db.scalar("select На_количество_дней from Заказы_книг").toInt(), 3);

        editor->setText("12"); // corrected: the next post stores it
        nav.button(ui::NavigateButton::Post)->click();
        QCOMPARE(clicks, QList<ui::NavigateButton>{ui::NavigateButton::Post});
        QCOMPARE(q.state(), data::State::Browse);
        QCOMPARE(b.db.scalar("select На_количество_дней from Заказы_книг").toInt(), 12);
        QVERIFY(b.dialogs.done());
    }

    void yesNoIsACheckBoxThatWritesTheField() {
        Bench b;
        b.db.exec("insert into Заказы_книг (Выдать_ли, На_количество_дней, Новый_заказ) values (false, 0, true)");
        b.db.exec("insert into Заказы_книг (Выдать_ли, На_количество_дней, Новый_заказ) values (true, 5, true)");
        auto &q = b.query("select * from Заказы_книг order by Код_заказа");
        GridWindow w(b.source(q));
        w.grid->addColumn("Выдать_ли").titleColor = Qt::red;
        w.grid->addColumn("На_количество_дней", "Кол_дней", 66);
        QVERIFY(w.show());
        QAbstractItemModel *m = w.grid->model();
        // The first order was stored as false and the second as true, so between them the two rows
        // cover both states of the box.
        QCOMPARE(m->data(m->index(0, 0), Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
        QCOMPARE(m->data(m->index(1, 0), Qt::CheckStateRole).toInt(), int(Qt::Checked));
        QVERIFY(m->data(m->index(1, 0), Qt::DisplayRole).toString().isEmpty()); // no "True" text
        QCOMPARE(m->headerData(0, Qt::Horizontal, Qt::ForegroundRole).value<QColor>(), QColor(Qt::red));
        QCOMPARE(m->headerData(1, Qt::Horizontal).toString(), QString("Кол_дней"));
        QCOMPARE(w.grid->columnWidth(1), 66);

        // A click on the check box of the first row: that row, in edit state, true.
        const QRect cellRect = w.grid->visualRect(m->index(0, 0));
        // The click lands in the middle of the cell, so the box has to answer there. Row 0 is
        // already current; this one click must both toggle the value and begin the edit.
        QTest::mouseClick(w.grid->viewport(), Qt::LeftButton, {}, cellRect.center());
        QCOMPARE(q.currentIndex(), 0);
        QCOMPARE(q.state(), data::State::Edit);
        QCOMPARE(q.fieldByName("Выдать_ли").asBoolean(), true);
        QCOMPARE(m->data(m->index(0, 0), Qt::CheckStateRole).toInt(), int(Qt::Checked));
        // Moving to the second row posts the first, which is what lets the next query find the new
        // value.
        QTest::keyClick(w.grid, Qt::Key_Down);
        QCOMPARE(b.db.scalar("select Выдать_ли from Заказы_книг order by Код_заказа limit 1").toInt(), 1);
        QVERIFY(b.dialogs.done());
    }

    void boldMaroonAndBoldTitles() {
        Bench b;
        ui_tests::addCities(b.db, 1);
        auto &q = b.query("select * from Города");
        GridWindow w(b.source(q));
        QAbstractItemModel *m = w.grid->model();
        QCOMPARE(m->columnCount(), 2); // no columns given: every field under its name
        QCOMPARE(m->headerData(1, Qt::Horizontal).toString(), QString("Город"));
        // Before the option is set the model offers no font of its own, and the view's ordinary
        // font is used. This shows that the bold found below comes from setBoldMaroon().
        QVERIFY(!m->data(m->index(0, 1), Qt::FontRole).isValid());
        w.grid->setBoldMaroon(true);
        w.grid->setTitlesBold(true);
        QVERIFY(m->data(m->index(0, 1), Qt::FontRole).value<QFont>().bold());
        QCOMPARE(m->data(m->index(0, 1), Qt::ForegroundRole).value<QColor>(), QColor(0x80, 0, 0));
        QVERIFY(m->headerData(0, Qt::Horizontal, Qt::FontRole).value<QFont>().bold());
        QCOMPARE(w.grid->objectName(), QString("DBGrid1"));
    }

    // A click on a cell and typing at once, as a fast typist or a scanner sends the keys:
    // every key goes into the cell, whatever the click was on; and what the view starts
    // after the double-click interval changes nothing of it.
    void clickThenTypeKeepsEveryKey_data() {
        QTest::addColumn<bool>("inserted");
        QTest::addColumn<bool>("currentCell");
        // The three rows differ in where the click lands: on a row not yet posted, on a cell that
        // is already current, and on a row that the click first has to make current.
        QTest::newRow("new row, its current cell") << true << true;
        QTest::newRow("stored row, the current cell") << false << true;
        QTest::newRow("stored row, another row's cell") << false << false;
    }
    void clickThenTypeKeepsEveryKey() {
        QFETCH(bool, inserted);
        QFETCH(bool, currentCell);
        Bench b;
        ui_tests::addCities(b.db, 2);
        auto &q = b.query("select * from Города order by Код_города");
        GridWindow w(b.source(q));
        w.grid->addColumn("Код_города");
        w.grid->addColumn("Город");
        QVERIFY(w.show());
        if (inserted) {
            // insert() is called from the last row; the number of the new row is then read from
            // the dataset and not assumed.
            q.last();
            q.insert();
        }
        const int column = w.grid->columnOf("Город");
        // For a stored row the dataset stands on 0, so the click goes to row 0 when the current
        // cell is wanted and to row 1 otherwise.
        const int row = currentCell ? q.currentIndex() : q.currentIndex() + 1;
        if (currentCell)
            w.grid->setCurrentIndex(w.grid->model()->index(row, column));

        QTest::mouseClick(w.grid->viewport(), Qt::LeftButton, {}, w.cell(row, column));
        // The focus is looked up again for each key: the first may go to the grid and open the
        // editor, the rest go to that editor. The QByteArray also leaves out the closing zero that
        // a loop over the bare literal would send as a key.
        for (const char c : QByteArray("5678"))
            QTest::keyClick(QApplication::focusWidget(), c);
        auto *editor = qobject_cast<QLineEdit *>(QApplication::focusWidget());
        QVERIFY(editor);
        QCOMPARE(editor->text(), QString("5678"));
        // A view may delay an edit started by a click until it knows that no double click follows.
        // Waiting past that interval lets such an edit happen before the checks go on.
        QTest::qWait(QApplication::doubleClickInterval() + 100);
        // The same editor must still have the focus. Had the view opened the cell again and
        // selected its text, the '9' below would replace the digits instead of following them.
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(editor));
        QTest::keyClick(editor, '9');
        QCOMPARE(editor->text(), QString("56789"));
        QTest::keyClick(editor, Qt::Key_Return);
        QCoreApplication::processEvents();
        QCOMPARE(q.currentIndex(), row);
        QCOMPARE(q.fieldByName("Город").asString(), QString("56789"));
        // Enter only took the text into the field; the row is stored by this call, and the count
        // then shows that it went into one row and no other.
        q.post();
        QCOMPARE(b.db.scalar("select count(*) from Города where Город = '56789'").toInt(), 1);
    }

    void insertedRowShowsInTheGridAndFollowsCancel() {
        Bench b;
        ui_tests::addCities(b.db, 2);
        auto &q = b.query("select * from Города order by Код_города");
        GridWindow w(b.source(q));
        QVERIFY(w.show());
        q.moveTo(1);
        q.insert();
        // Two stored rows and the new one, which the grid shows before it is posted.
        QCOMPARE(w.grid->model()->rowCount(), 3);
        QCOMPARE(w.grid->currentIndex().row(), q.currentIndex());
        q.fieldByName("Город").setValue("Тверь");
        q.post();
        QCOMPARE(w.grid->cellText(q.currentIndex(), 1), QString("Тверь"));
        q.insert();
        q.cancel();
        // The second insert made four rows for a moment. Cancelling takes away that one alone, and
        // the posted "Тверь" stays.
        QCOMPARE(w.grid->model()->rowCount(), 3);
        QCOMPARE(w.grid->currentIndex().row(), q.currentIndex());
    }

    // A long list: the view holds a window of its rows and keeps nothing per row of the
    // list; the scroll bar, the keys, the mouse and a screen reader go by the dataset's rows.
    void aLongListIsAWindowOfItsRows() {
        constexpr int kRows = 10000, kWindow = ui::DBGrid::kWindowRows;
        Bench b;
        // The 10000 in the SQL has to agree with kRows. The names are numbered in the order of
        // insertion, so the dataset's row r holds code r + 1 and "Город" with that same number.
        b.db.exec("with recursive n(i) as (select 1 union all select i + 1 from n where i < 10000)"
                  " insert into Города (Город) select 'Город' || i from n");
        auto &q = b.query("select * from Города order by Код_города");
        GridWindow w(b.source(q));
        w.grid->addColumn("Код_города");
        w.grid->addColumn("Город", {}, 250);
        w.grid->setReadOnly(true);
        QVERIFY(w.show());
        // The vertical header has one section for each row the view holds, so its count is the
        // size of the window and not the length of the list.
        QCOMPARE(w.grid->verticalHeader()->count(), kWindow);
        QAccessibleInterface *table = QAccessible::queryAccessibleInterface(w.grid);
        QVERIFY(table && table->tableInterface());
        // The rows read so far, never a guess: all of them once the end is reached.
        QCOMPARE(table->tableInterface()->rowCount(), q.rowsKnown());
        QVERIFY(q.rowsKnown() > ui::DBGrid::kWholeRows);
        QCOMPARE(table->tableInterface()->columnCount(), 2);
        QScrollBar *bar = w.grid->verticalScrollBar();
        const int visible = bar->pageStep();
        // Further down a click goes to row 5002 while row 5000 is at the top, so at least three
        // rows must be in view.
        QVERIFY(visible > 3);
        // The bar's value is the dataset's row at the top of the view, so its greatest value
        // leaves one full page below it: with 100 rows known and 20 visible it would be 80.
        QCOMPARE(bar->maximum(), q.rowsKnown() - visible);
        const auto shown = [&] {
            return w.grid->viewport()->rect().contains(w.grid->visualRect(w.grid->currentIndex()));
        };
        // What a screen reader is told of the focused cell, as "row:text" with the dataset's row,
        // for example "5002:Город5003". Empty when no cell has the focus, so a comparison fails
        // instead of following a null pointer.
        const auto spoken = [&] {
            QAccessibleInterface *cell = table->focusChild();
            return cell && cell->tableCellInterface()
                       ? QString("%1:%2").arg(cell->tableCellInterface()->rowIndex()).arg(cell->text(QAccessible::Name))
                       : QString();
        };

        // Down a row at a time across the end of the window, and back up.
        q.moveTo(kWindow - 3);
        // Five steps down, from two rows before the window's size to two past it, so the window
        // must move on the way. The current cell is in the code column, and so the spoken text is
        // the row plus one.
        for (int row = kWindow - 2; row <= kWindow + 2; ++row) {
            QTest::keyClick(w.grid, Qt::Key_Down);
            QCOMPARE(q.currentIndex(), row);
            QCOMPARE(w.grid->rowOf(w.grid->currentIndex()), row);
            QCOMPARE(spoken(), QString("%1:%2").arg(row).arg(row + 1));
            QVERIFY(shown());
        }
        QTest::keyClick(w.grid, Qt::Key_Up);
        QCOMPARE(q.currentIndex(), kWindow + 1);

        // Ctrl+End to the last row, shown at the bottom; a page up; Ctrl+Home.
        QTest::keyClick(w.grid, Qt::Key_End, Qt::ControlModifier);
        // Reaching the end means that the whole list has been read, so from here on the row count
        // is exact and the scroll bar covers all of kRows.
        QCOMPARE(q.currentIndex(), kRows - 1);
        QVERIFY(q.rowCountKnown());
        QCOMPARE(table->tableInterface()->rowCount(), kRows);
        QCOMPARE(bar->maximum(), kRows - visible);
        QCOMPARE(bar->value(), bar->maximum());
        QVERIFY(shown());
        // Ctrl+End goes to the last column too: the name is spoken here, not the code.
        QCOMPARE(spoken(), QString("%1:Город%2").arg(kRows - 1).arg(kRows));
        QTest::keyClick(w.grid, Qt::Key_PageUp);
        // A page up moves by the number of visible rows: with 20 in view, from 9999 to 9979.
        QCOMPARE(q.currentIndex(), kRows - 1 - visible);
        QVERIFY(shown());
        QTest::keyClick(w.grid, Qt::Key_Home, Qt::ControlModifier);
        QCOMPARE(q.currentIndex(), 0);
        QCOMPARE(bar->value(), 0);
        QCOMPARE(w.grid->currentIndex().column(), 0);

        // The scroll bar to the middle shows the rows there; a click takes the row clicked.
        bar->setValue(5000);
        // A point just inside the top left corner falls in the first column of the topmost row;
        // rowOf() turns the view's row there into the dataset's.
        QCOMPARE(w.grid->rowOf(w.grid->indexAt(QPoint(5, 2))), 5000);
        QCOMPARE(w.grid->indexAt(QPoint(5, 2)).data().toString(), QString("5001"));
        QCOMPARE(w.grid->verticalHeader()->count(), kWindow);
        // cellIndex() goes the other way, from the dataset's row to the view's index, because
        // cell() expects a row of the model.
        QTest::mouseClick(w.grid->viewport(), Qt::LeftButton, {}, w.cell(w.grid->cellIndex(5002, 1).row(), 1));
        QCOMPARE(q.currentIndex(), 5002);
        QCOMPARE(spoken(), QString("5002:Город5003"));

        // Scrolled far from the current row, a key moves from that row and brings it back.
        bar->setValue(0);
        QVERIFY(!w.grid->currentIndex().isValid()); // the window gave it up
        QTest::keyClick(w.grid, Qt::Key_Down);
        // Scrolling alone did not move the dataset from 5002, so Down gives 5003 although the view
        // had no current cell to start from.
        QCOMPARE(q.currentIndex(), 5003);
        QVERIFY(shown());
        // The column of the click on row 5002 is kept too, even though the index that held it was
        // given up.
        QCOMPARE(w.grid->currentIndex().column(), 1);

        // The dataset moved from code: the grid follows.
        q.moveTo(7777);
        QCOMPARE(w.grid->rowOf(w.grid->currentIndex()), 7777);
        QVERIFY(shown());
        QVERIFY(b.dialogs.done());
    }

    // Far down a long list, a cell typed into is posted to its own row on leaving it.
    void aCellFarDownALongListEditsItsOwnRow() {
        Bench b;
        b.db.exec("with recursive n(i) as (select 1 union all select i + 1 from n where i < 10000)"
                  " insert into Города (Город) select 'Город' || i from n");
        auto &q = b.query("select * from Города order by Код_города");
        GridWindow w(b.source(q));
        w.grid->addColumn("Код_города").readOnly = true;
        w.grid->addColumn("Город", {}, 250);
        QVERIFY(w.show());
        // The rows grow as the scroll bar nears their end, as the list's keys are read.
        auto *bar = w.grid->verticalScrollBar();
        // Each jump to the end has more rows read, which raises the maximum for the next one. The
        // limit of 100 tries makes a bar that stops growing fail the checks below instead of
        // looping for ever.
        for (int tries = 0; bar->maximum() < 7000 && tries < 100; ++tries)
            bar->setValue(bar->maximum());
        bar->setValue(7000);
        const QModelIndex cell = w.grid->cellIndex(7003, 1);
        // Makes sure the test means something: if the view's row and the dataset's were equal
        // here, an edit that confused the two would go unnoticed.
        QVERIFY(w.grid->model()->rowCount() < 10000 && cell.row() != 7003);
        QTest::mouseClick(w.grid->viewport(), Qt::LeftButton, {}, w.grid->visualRect(cell).center());
        QCOMPARE(q.currentIndex(), 7003);
        typeIntoCell(w.grid, "Tver");
        QTest::keyClick(w.grid, Qt::Key_Down);
        QCOMPARE(q.currentIndex(), 7004);
        // Row 7003 holds code 7004. Together with the count of one below, this shows that the
        // value went to its own row and to no other.
        QCOMPARE(b.db.scalar("select Город from Города where Код_города = 7004").toString(), QString("Tver"));
        QCOMPARE(b.db.scalar("select count(*) from Города where Город = 'Tver'").toInt(), 1);
        QCOMPARE(w.grid->cellText(7003, 1), QString("Tver"));
        QVERIFY(b.dialogs.done());
    }

    // A value or a title its column cuts shows whole in a tooltip; one that fits has none.
    // A screen reader reads both whole.
    void aCutValueShowsWholeInATooltip() {
        Bench b;
        const QString whole = "Санкт-Петербург и Ленинградская область";
        b.db.exec("insert into Города (Город) values (?), ('Ая')", {whole});
        auto &q = b.query("select * from Города order by Код_города");
        GridWindow w(b.source(q));
        w.grid->addColumn("Код_города", "Код города по справочнику", 40);
        w.grid->addColumn("Город", "Город", 120);
        QVERIFY(w.show());
        QAbstractItemModel *m = w.grid->model();
        // At 120 pixels the long name is cut and the two letters in the next row are not, so one
        // column shows both cases. The titles below do the same at 40 and 120.
        QCOMPARE(m->data(m->index(0, 1), Qt::ToolTipRole).toString(), whole);
        QVERIFY(!m->data(m->index(1, 1), Qt::ToolTipRole).isValid());
        QCOMPARE(m->headerData(0, Qt::Horizontal, Qt::ToolTipRole).toString(), QString("Код города по справочнику"));
        QVERIFY(!m->headerData(1, Qt::Horizontal, Qt::ToolTipRole).isValid());
        // Widened, the column shows the value whole: no tooltip.
        w.grid->setColumnWidth(1, 600);
        // Nothing was reloaded in between: whether there is a tooltip has to follow the column's
        // present width.
        QVERIFY(!m->data(m->index(0, 1), Qt::ToolTipRole).isValid());

        QAccessibleTableInterface *table = QAccessible::queryAccessibleInterface(w.grid)->tableInterface();
        QCOMPARE(table->cellAt(0, 1)->text(QAccessible::Name), whole);
        QCOMPARE(table->cellAt(0, 1)->tableCellInterface()->columnHeaderCells().value(0)->text(QAccessible::Name),
                 QString("Город"));
        // This column is still 40 pixels wide and its title still cut on screen, yet its
        // description gives the title in full.
        QCOMPARE(table->columnDescription(0), QString("Код города по справочнику"));
    }
};

LIBRARY_TEST(TestGrid)
#include "test_grid.moc"
