// Drop-down list, option button, page control, status bar, menus, timer, banner labels.

#include "support/registry.h"
#include "ui/controls.h"
#include "ui/guard.h"
#include "ui/scripted_dialogs.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QLineEdit>
#include <QListView>
#include <QMenuBar>
#include <QScrollBar>
#include <QTabBar>
#include <QTest>
#include <QVBoxLayout>

// Drives the drop-down list, option buttons, page control, status bar, menus, timer and banner
// through simulated keys and mouse or direct calls, and checks which signals come out, in what
// order, and what is shown. Each case builds its own widgets and records signals in local lists or
// counters, so the cases share no state beyond the application's quit setting made before them. A
// recurring rule is the difference between a user's act and a call from code: list and page
// setters stay silent, while an option button reports both. The long-list cases count how often
// the source is called, so a needless full read shows up as a number.
class TestControls : public QObject {
    Q_OBJECT

private slots:
    // The cases show top-level windows and destroy them on return. By default Qt asks the
    // application to quit when the last visible window closes, which could disturb the event loops
    // that later cases wait in.
    void initTestCase() { qApp->setQuitOnLastWindowClosed(false); }

    // Both handlers write to one list, so comparing it checks the kind, number and order of
    // signals together. The list is emptied before each new act.
    void dropDownChoiceIsClickThenChangeTypingIsChange() {
        QWidget window;
        auto *box = new QVBoxLayout(&window);
        auto *combo = new ui::ComboBox("ComboBox2", &window);
        box->addWidget(combo);
        for (const char *card : {"12", "9", "100"})
            combo->addItem(card);
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        combo->setFocus();

        QStringList events;
        // Empty until the first Click. A choice must therefore come before any typing, or the
        // put-back in the Change handler would blank the box.
        QString lastCard;
        ui::ScriptedDialogs dialogs;
        // Relies on Click arriving before Change: lastCard then already holds the new choice when
        // Change writes it back. In the other order, choosing "9" first would put back an empty
        // text.
        ui::connectGuarded(combo, &ui::ComboBox::Click, combo, [&] {
            events << "click:" + combo->text();
            lastCard = combo->text();
        });
        ui::connectGuarded(combo, &ui::ComboBox::Change, combo, [&] {
            events << "change:" + combo->text();
            // This setText runs inside the Change handler, so it must not raise Change itself;
            // otherwise the handler would call itself again and the list would hold more than one
            // "change" per act.
            combo->setText(lastCard); // the pick-only put-back of the windows
        });

        // Choice from the list (the popup's view activates the row).
        combo->showPopup();
        QAbstractItemView *view = combo->view();
        // The row's rectangle is only asked for once the popup is up and laid out, since the click
        // below lands on its centre.
        QTRY_VERIFY(view->isVisible());
        const QRect r = view->visualRect(view->model()->index(1, 0));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, r.center());
        QCOMPARE(events, (QStringList{"click:9", "change:9"}));
        QCOMPARE(combo->itemIndex(), 1);
        QCOMPARE(combo->text(), QString("9"));

        // Arrow keys choose too.
        events.clear();
        // The choice stands at row 1 ("9"), so one step down reaches row 2, "100", with the same
        // pair of signals as a mouse choice.
        QTest::keyClick(combo, Qt::Key_Down);
        QCOMPARE(events, (QStringList{"click:100", "change:100"}));

        // Typing: change only; the put-back leaves the chosen text.
        events.clear();
        // The "7" lands after the chosen "100", so Change sees "1007". No Click comes, lastCard
        // stays "100", and the handler restores it.
        QTest::keyClicks(combo->lineEdit(), "7");
        QCOMPARE(events, QStringList{"change:1007"});
        QCOMPARE(combo->text(), QString("100"));

        // From code: nothing raised.
        events.clear();
        combo->setItemIndex(0);
        // A Change raised here would also be caught by the text check, because the handler would
        // replace "xyz" with "100".
        combo->setText("xyz");
        QCOMPARE(events, QStringList());
        QCOMPARE(combo->text(), QString("xyz"));
        // Index -1 stands for nothing chosen, and setting it empties the text too, unlike
        // clearItems below, which drops the index but leaves the text.
        combo->setItemIndex(-1);
        QCOMPARE(combo->itemIndex(), -1);
        QCOMPARE(combo->text(), QString());

        // Removing the entries keeps the text shown.
        combo->setItemIndex(2);
        combo->clearItems();
        QCOMPARE(combo->itemCount(), 0);
        QCOMPARE(combo->text(), QString("100"));
        QCOMPARE(combo->itemIndex(), -1);
        QCOMPARE(events, QStringList());
        QVERIFY(dialogs.done());
    }

    // A list filled in one step keeps "nothing chosen" and the text shown, like addItem;
    // its size never comes from its entries, so a long list shows as fast as an empty one.
    void listFilledInOneStepIsSizedWithoutItsEntries() {
        QWidget window;
        auto *combo = new ui::ComboBox("ComboBox2", &window);
        // Never filled and never shown: the yardstick for the size hints compared at the end.
        const ui::ComboBox empty("ComboBox3");
        // Counts Click and Change alike and must still be 0 at the end, so no fill, addition,
        // index or text set from code may raise either.
        int raised = 0;
        connect(combo, &ui::ComboBox::Click, combo, [&] { ++raised; });
        connect(combo, &ui::ComboBox::Change, combo, [&] { ++raised; });
        auto items = [combo] {
            QStringList all;
            for (int i = 0; i < combo->itemCount(); ++i)
                all << combo->item(i);
            return all;
        };

        // The text is set while the list is empty, and the fill then brings an equal entry. The
        // index must stay -1: a fill does not match the text against the entries.
        combo->setText("12");
        combo->setItems({"12", "9", "100"});
        QCOMPARE(items(), (QStringList{"12", "9", "100"}));
        QCOMPARE(combo->itemIndex(), -1);
        QCOMPARE(combo->text(), QString("12"));

        // A second fill replaces the entries; single additions still go at the end.
        combo->setItemIndex(2);
        // Three hundred wide letters, so a size hint taken from the entries would differ plainly
        // from the empty box's.
        const QString wide(300, QChar(u'Ж'));
        combo->setItems({wide, "1"});
        combo->addItem("2");
        QCOMPARE(items(), (QStringList{wide, "1", "2"}));
        QCOMPARE(combo->itemIndex(), -1);
        // "100" was entry 2 of the first fill and is absent from the second, so the text outlives
        // the entry it came from, while the index falls back to -1.
        QCOMPARE(combo->text(), QString("100"));
        combo->setItemIndex(2);
        QCOMPARE(combo->text(), QString("2"));

        window.show(); // where Qt's own sizing would measure every entry
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(combo->sizeHint(), empty.sizeHint());
        QCOMPARE(combo->minimumSizeHint(), empty.minimumSizeHint());
        QCOMPARE(raised, 0);
    }

    // A long list read from a source: Enter on a text that is an entry chooses it through
    // the source's own lookup, without the whole list; a text that is none chooses nothing.
    void aSourceFindsTheTextTypedWithoutReadingTheWholeList() {
        QWidget window;
        auto *combo = new ui::ComboBox("ComboBox2", &window);
        const int n = 100000;
        // One counter for each callback of the source: single entries read, whole lists built,
        // texts looked up. The checks below rest on these rather than on timing.
        int read = 0, wholes = 0, finds = 0;
        QStringList clicks;
        connect(combo, &ui::ComboBox::Click, combo, [&] { clicks << combo->text(); });
        // Pads to six digits: 5 gives "N000005" and 73210 gives "N073210".
        auto entry = [](int i) { return QString("N%1").arg(i, 6, 10, QChar('0')); };
        combo->setItemSource(
            n,
            [&](int i) {
                ++read;
                return entry(i);
            },
            [&] {
                ++wholes;
                QStringList all;
                for (int i = 0; i < n; ++i)
                    all << entry(i);
                return all;
            },
            [&](const QString &text) {
                ++finds;
                bool ok = false;
                const int i = text.startsWith("N") ? text.mid(1).toInt(&ok) : -1;
                // Comparing with the entry's own spelling rejects a text that merely parses to a
                // number: "N73210" yields 73210, but that entry reads "N073210", so the answer is
                // -1, meaning no such entry.
                return ok && entry(i) == text ? i : -1;
            });
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        combo->setFocus();
        QTest::keyClicks(combo->lineEdit(), entry(73210));
        QTest::keyClick(combo->lineEdit(), Qt::Key_Return);
        QCOMPARE(combo->itemIndex(), 73210);
        QCOMPARE(combo->text(), entry(73210));
        // A single Click for the whole act: typing the seven characters raised none, and Return
        // raised one after the text was settled.
        QCOMPARE(clicks, QStringList{entry(73210)});
        combo->setText("N73210 "); // one blank more: no entry
        QTest::keyClick(combo->lineEdit(), Qt::Key_Return);
        QCOMPARE(clicks.size(), 1);
        QVERIFY(finds > 0);
        QCOMPARE(wholes, 0);
        // A generous bound that leaves room for painting and the chosen entry, yet far below the
        // 100000 reads that a scan of the list would take.
        QVERIFY2(read < 100, qPrintable(QString::number(read)));
        // End and Home in the open list go to the last and the first entry.
        combo->showPopup();
        QTRY_VERIFY(combo->view()->isVisible());
        QTest::keyClick(combo->view(), Qt::Key_End);
        QCOMPARE(combo->view()->currentIndex().row(), n - 1);
        QTest::keyClick(combo->view(), Qt::Key_Home);
        QCOMPARE(combo->view()->currentIndex().row(), 0);
        QCOMPARE(wholes, 0);
        // A screen reader is told the entries as it asks for them, not the whole list first.
        QAccessibleInterface *list = QAccessible::queryAccessibleInterface(combo->view());
        // Exactly as many children as entries, so an entry's row is also its child number, as the
        // next check uses for the last one.
        QCOMPARE(list->childCount(), n);
        QCOMPARE(list->child(n - 1)->text(QAccessible::Name), entry(n - 1));
        QCOMPARE(wholes, 0);
        // A letter typed in the open list searches the entries themselves.
        combo->view()->keyboardSearch("N000005");
        // The one step here that may build the whole list, and only once; the counter was still 0
        // just before.
        QCOMPARE(wholes, 1);
        QCOMPARE(combo->view()->currentIndex().row(), 5);
        combo->hidePopup();
    }

    // To a screen reader the drop-down is a list belonging to its box, whose children are its
    // entries in order and nothing else, read anew when the entries change.
    void dropDownIsAListOfItsEntriesForScreenReaders() {
        QWidget window;
        auto *combo = new ui::ComboBox("ComboBox1", &window);
        combo->setItems({"Читатель", "Библиотекарь", "Администратор"});
        // Fetched before the window is shown and kept through the refill below, so the same
        // interface must follow the changed entries.
        QAccessibleInterface *list = QAccessible::queryAccessibleInterface(combo->view());
        QVERIFY(list);
        QCOMPARE(list->role(), QAccessible::List);
        QCOMPARE(list->parent(), QAccessible::queryAccessibleInterface(combo));
        // Turns each child into one line of role, name, position and parent. The position comes
        // from indexOfChild, which must therefore undo child(i); a child with another role would
        // read "other".
        auto read = [list] {
            QStringList entries;
            for (int i = 0; i < list->childCount(); ++i) {
                QAccessibleInterface *entry = list->child(i);
                entries << QString("%1 %2 %3 %4")
                               .arg(entry->role() == QAccessible::ListItem ? "item" : "other")
                               .arg(entry->text(QAccessible::Name))
                               .arg(list->indexOfChild(entry))
                               .arg(entry->parent() == list ? "in the list" : "elsewhere");
            }
            return entries;
        };
        QCOMPARE(read(), (QStringList{"item Читатель 0 in the list", "item Библиотекарь 1 in the list",
                                      "item Администратор 2 in the list"}));
        combo->setItems({"12", "9"});
        combo->addItem("100");
        QCOMPARE(read(), (QStringList{"item 12 0 in the list", "item 9 1 in the list", "item 100 2 in the list"}));

        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        combo->showPopup();
        QTRY_VERIFY(combo->view()->isVisible());
        QTest::keyClick(combo->view(), Qt::Key_End);
        QCOMPARE(list->focusChild()->text(QAccessible::Name), QString("100"));
        QVERIFY(list->focusChild()->state().focused);
        const QRect second = combo->view()->visualRect(combo->model()->index(1, 0));
        // Accessible hit tests and rectangles use screen coordinates, while visualRect is relative
        // to the viewport, hence the mapping.
        const QPoint at = combo->view()->viewport()->mapToGlobal(second.center());
        QCOMPARE(list->childAt(at.x(), at.y()), list->child(1));
        QCOMPARE(list->child(1)->rect().center(), at);
        combo->hidePopup();
    }

    // A drop-down of two million entries read from a source: the keys reach its end and back,
    // the entry moved to shows and is the one a screen reader is told of, a click chooses the
    // entry under the mouse; only the entries shown are read.
    void aLongDropDownGoesByItsEntries() {
        constexpr int kEntries = 2000000;
        QWidget window;
        auto *combo = new ui::ComboBox("ComboBox1", &window);
        int asked = 0;
        // No lookup is given, and the whole-list callback returns nothing, so a step that fell
        // back on the whole list would find no entries.
        combo->setItemSource(
            kEntries,
            [&](int i) {
                ++asked;
                return QString("Запись %1").arg(i);
            },
            [] { return QStringList(); });
        int clicks = 0;
        QObject::connect(combo, &ui::ComboBox::Click, [&] { ++clicks; });
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        combo->showPopup();
        QTRY_VERIFY(combo->view()->isVisible());
        QAbstractItemView *view = combo->view();
        QAccessibleInterface *list = QAccessible::queryAccessibleInterface(view);
        QCOMPARE(list->tableInterface()->rowCount(), kEntries);
        // True only when the current entry lies wholly inside the viewport, not just partly.
        const auto shown = [view] { return view->viewport()->rect().contains(view->visualRect(view->currentIndex())); };

        QTest::keyClick(view, Qt::Key_End);
        QCOMPARE(view->currentIndex().row(), kEntries - 1);
        QVERIFY(shown());
        QCOMPARE(view->verticalScrollBar()->value(), view->verticalScrollBar()->maximum());
        QCOMPARE(list->focusChild()->text(QAccessible::Name), QString("Запись %1").arg(kEntries - 1));
        QTest::keyClick(view, Qt::Key_PageUp);
        const int afterPage = view->currentIndex().row();
        // How many entries make a page depends on font and popup height, so a range is accepted:
        // rows 1999961 to 1999998, that is, at least one entry up but fewer than 39.
        QVERIFY(afterPage < kEntries - 1 && afterPage > kEntries - 40);
        QVERIFY(shown());
        QTest::keyClick(view, Qt::Key_Home);
        QCOMPARE(view->currentIndex().row(), 0);
        QCOMPARE(view->verticalScrollBar()->value(), 0);
        QTest::keyClick(view, Qt::Key_Down);
        QCOMPARE(view->currentIndex().row(), 1);
        QVERIFY(asked < 1000);

        // Works only if the scroll bar counts entries, not pixels: value 1000000 puts that entry
        // at the top, and 1000002 two rows below it, where it can be clicked.
        view->verticalScrollBar()->setValue(1000000);
        const QModelIndex under =
            view->indexAt(QPoint(5, view->visualRect(view->model()->index(1000002, 0)).center().y()));
        QCOMPARE(under.row(), 1000002);
        QTest::mouseMove(view->viewport(), view->visualRect(under).center());
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(under).center());
        // The popup may close after the click has returned, so its closing is awaited before the
        // choice is checked.
        QTRY_VERIFY(!view->isVisible());
        QCOMPARE(combo->itemIndex(), 1000002);
        QCOMPARE(combo->text(), QString("Запись 1000002"));
        QCOMPARE(clicks, 1);
    }

    void optionButtonClickWhenItBecomesChecked() {
        QWidget w;
        // The two buttons share a parent, which makes them exclude each other: checking one
        // unchecks the other.
        auto *r3 = new ui::RadioButton("RadioButton3", "Показать все выдаваемые книги", &w);
        auto *r4 = new ui::RadioButton("RadioButton4", "Показать книги, которые еще не вернули ", &w);
        int c3 = 0, c4 = 0;
        QObject::connect(r3, &ui::RadioButton::Click, [&] { ++c3; });
        QObject::connect(r4, &ui::RadioButton::Click, [&] { ++c4; });
        r3->setChecked(true); // from code, too
        QCOMPARE(c3, 1);
        r4->click();
        QCOMPARE(c4, 1);
        QVERIFY(!r3->isChecked());
        r3->setChecked(true);
        // From 1 to 2, so losing the check when r4 was clicked raised no Click on r3.
        QCOMPARE(c3, 2);
        r3->setChecked(true); // already checked: nothing
        QCOMPARE(c3, 2);
    }

    void pageControlChangeOnlyWhenTheUserSelects() {
        QWidget w;
        auto *pages = new ui::PageControl("PageControl1", &w);
        pages->addPage("TabSheet1", "Анкета Читателя");
        pages->addPage("TabSheet2", "Заказать  книги");
        pages->addPage("TabSheet3", "Выбрать Издания");
        // The tab bar needs its layout before tabRect gives places that can be clicked.
        w.resize(400, 300);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QList<int> changes;
        // Records the index as read inside the handler, so the page must already have switched
        // when Change is raised.
        QObject::connect(pages, &ui::PageControl::Change, [&] { changes << pages->tabIndex(); });
        QCOMPARE(pages->tabIndex(), 0);
        QCOMPARE(pages->tabText(1), QString("Заказать  книги"));
        QCOMPARE(pages->widget(2)->objectName(), QString("TabSheet3"));

        QTest::mouseClick(pages->tabBar(), Qt::LeftButton, {}, pages->tabBar()->tabRect(1).center());
        QCOMPARE(changes, QList<int>{1});
        // The jump back to page 0 adds nothing to the list, so the next click, on the third tab,
        // makes it 1, 2 with no 0 between.
        pages->setTabIndex(0); // from code: no event
        QCOMPARE(changes, QList<int>{1});
        QCOMPARE(pages->tabIndex(), 0);
        QTest::mouseClick(pages->tabBar(), Qt::LeftButton, {}, pages->tabBar()->tabRect(2).center());
        QCOMPARE(changes, (QList<int>{1, 2}));
    }

    // The bar is never shown, so the given widths must hold before any layout: 300 for the empty
    // panel at index 3 and 60 for the one reading "Сегодня".
    void statusBarPanelsByIndex() {
        ui::StatusBar bar("StatusBar1");
        const int widths[] = {120, 120, 140, 300, 60, 70};
        const char *texts[] = {"Роль пользователя", "", "ФИО", "", "Сегодня", ""};
        for (int i = 0; i < 6; ++i)
            bar.addPanel(widths[i], texts[i]);
        QCOMPARE(bar.panelCount(), 6);
        bar.setPanelText(5, "05.03.2026");
        bar.setPanelText(1, "Читатель");
        QCOMPARE(bar.panelText(0), QString("Роль пользователя"));
        QCOMPARE(bar.panelText(1), QString("Читатель"));
        QCOMPARE(bar.panelText(5), QString("05.03.2026"));
        QCOMPARE(bar.panel(3)->width(), 300);
        QCOMPARE(bar.panel(4)->width(), 60);
    }

    // A QLabel or QLineEdit built directly from a string shows it as text. Here the first argument
    // must end up only as the object name, and just what follows the parent reaches the widget's
    // constructor.
    void makeNamesWithoutTouchingTexts() {
        QWidget w;
        auto *edit = ui::make<QLineEdit>("Edit1", &w);
        auto *label = ui::make<QLabel>("Label3", &w, "Пароль");
        auto *combo = ui::make<ui::ComboBox>("ComboBox1", &w);
        auto *radio = ui::make<ui::RadioButton>("RadioButton3", &w, "Показать все выдаваемые книги");
        QCOMPARE(edit->objectName(), QString("Edit1"));
        QCOMPARE(edit->text(), QString());
        QCOMPARE(label->objectName(), QString("Label3"));
        QCOMPARE(label->text(), QString("Пароль"));
        QCOMPARE(combo->objectName(), QString("ComboBox1"));
        QCOMPARE(radio->text(), QString("Показать все выдаваемые книги"));
        QCOMPARE(edit->parent(), &w);
        QCOMPARE(radio->parent(), &w);
    }

    void menusTimerBannerMask() {
        ui::ScriptedDialogs dialogs;
        QWidget w;
        QMenuBar bar(&w);
        QMenu *sub = ui::addSubMenu(&bar, "N4", "Справочники Вспомогательные");
        // The trailing blank belongs to the title and must survive; the name "N12" is kept apart
        // from it.
        QAction *n12 = ui::addMenuItem(sub, "N12", "Характер переиздания ");
        QCOMPARE(n12->text(), QString("Характер переиздания "));
        QCOMPARE(sub->objectName(), QString("N4"));
        ui::PopupMenu popup("PopupMenu2", &w);
        QAction *t = popup.addItem("true1", "true");
        popup.addItem("false1", "false");
        // Items are found by name, not by title: "false1" leads to the item titled "false".
        QCOMPARE(popup.item("false1")->text(), QString("false"));
        int marks = 0;
        ui::connectGuarded(t, &QAction::triggered, &w, [&] { ++marks; });
        t->trigger();
        QCOMPARE(marks, 1);

        // The last argument enables the timer at once, so it runs without a separate start.
        ui::Timer timer("Timer1", 30, true);
        QVERIFY(timer.isEnabled());
        QCOMPARE(timer.interval(), 30);
        int ticks = 0;
        QObject::connect(&timer, &QTimer::timeout, [&] {
            ++ticks;
            // Stopping inside the tick limits each enabling to a single tick, which makes the
            // exact counts below possible.
            timer.setEnabled(false);
        });
        QTRY_COMPARE(ticks, 1);
        // 80 ms spans more than two intervals of 30 ms, so a timer still running would have ticked
        // again.
        QTest::qWait(80);
        QCOMPARE(ticks, 1); // stopped by its handler
        timer.setEnabled(true);
        QTRY_COMPARE(ticks, 2);

        // The labels are found by the banner's name plus "_1" and "_2", and the 24 is their text
        // height in pixels.
        QWidget *banner = ui::makeBanner("Banner", &w, 24);
        auto *l1 = banner->findChild<QLabel *>("Banner_1");
        auto *l2 = banner->findChild<QLabel *>("Banner_2");
        QVERIFY(l1 && l2);
        QCOMPARE(l1->text(), QString("Пример дипломной работы"));
        QCOMPARE(l2->text(), QString("с сайта  example.org"));
        QVERIFY(l1->font().bold() && l2->font().bold());
        QCOMPARE(l1->palette().color(QPalette::WindowText), QColor(Qt::red));
        QCOMPARE(l2->font().pixelSize(), 24);

        QLineEdit password;
        ui::setMasked(&password);
        password.setText("secret");
        QCOMPARE(password.echoMode(), QLineEdit::Password);
        // One asterisk for each of the six letters. The echo mode alone would leave the masking
        // character to the style, so this also checks that setMasked settles it.
        QCOMPARE(password.displayText(), QString("******"));
        QVERIFY(dialogs.done());
    }
};

LIBRARY_TEST(TestControls)
#include "test_controls.moc"
