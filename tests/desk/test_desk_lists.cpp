// The librarian's lists across readers: the orders waiting (counts in the status bar, the
// list oldest first, a reader opened from it by the keyboard) and the loans overdue on a
// fixed day (what is late and what is not, the count, the sheet saved where chosen).

#include "desk/circulation.h"
#include "desk/overdue_loans.h"
#include "desk/waiting_orders.h"
#include "support/desk_fixture.h"
#include "support/registry.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>

using desk_tests::Desk;
using desk_tests::iso;
using desk_tests::today;

namespace {

QList<QStringList> rowsOf(const desk::ReaderRowsModel &model) {
    QList<QStringList> rows;
    for (int r = 0; r < model.rowCount(); ++r)
        rows << model.rowTexts(r);
    return rows;
}

// Runs `inside` once the modal window `form` is up, opened by `open`; fails when it never is.
void whileShown(ui::Form *(*find)(Desk &), Desk &d, const std::function<void()> &open,
                const std::function<void(ui::Form &)> &inside) {
    bool ran = false;
    std::function<void()> poll;
    poll = [&] {
        ui::Form *form = find(d);
        if (!form || !form->isModalShowing()) {
            QTimer::singleShot(10, poll);
            return;
        }
        ran = true;
        inside(*form);
        if (form->isModalShowing())
            form->Close();
    };
    QTimer::singleShot(0, poll);
    open();
    QVERIFY(ran);
}

ui::Form *waiting(Desk &d) { return d.form->WaitingOrders; }
ui::Form *overdue(Desk &d) { return d.form->OverdueLoans; }

QString day(int daysAgo) { return iso(today().addDays(-daysAgo)); }

} // namespace

class TestDeskLists : public QObject {
    Q_OBJECT

    // Two readers' orders: one of each stays new, one is issued and one declined; the binding
    // of one new order has gone out since (another reader's loan).
    struct Orders {
        Desk d;
        int anna = 0, boris = 0, placed = 0, taken = 0;
        int annaWaiting = 0, borisWaiting = 0;
        Orders() {
            anna = d.reader("101", "Аникина");
            boris = d.reader("202", "Борисов");
            d.db.exec("update Читатели set Имя='Анна', Отчество='Ильинична' where Код_читателя=?", {anna});
            const int war = d.publication("Война и мир", 3), idiot = d.publication("Идиот", 2);
            placed = d.binding(war, "В-1");
            taken = d.binding(idiot, "И-1");
            const int other = d.binding(war, "В-2"), declined = d.binding(idiot, "И-2");
            const qint64 room =
                d.db.insert("insert into Места (Номер_комнаты, Номер_стеллажа, \"Номер_ полки\") values (1, 2, 3)");
            const qint64 hall =
                d.db.insert("insert into Места (Номер_комнаты, Номер_стеллажа, \"Номер_ полки\") values (4, 5, 6)");
            for (qint64 place : {room, hall})
                d.db.exec("insert into Размещение (Код_места, Код_номера_переплета) values (?, ?)", {place, placed});
            annaWaiting = d.order(anna, placed);
            const int issued = d.order(anna, other, 14, true);
            borisWaiting = d.order(boris, taken);
            const int no = d.order(boris, declined);
            desk::Circulation rules(d.db.connection, d.clock, d.form.get());
            rules.startIssuing();
            QCOMPARE(rules.issueOrder(issued, 14), desk::Circulation::Issue::Issued);
            QVERIFY(rules.declineOrder(no));
            d.db.exec("update Переплеты set Наличие=false where Код_номера_переплета=?", {taken});
        }
    };

    // What the «Вернули» menu shows and does when opened by `open` on the history grid:
    // its highlighted entry, then `key` pressed in it.
    static QString menuRun(Desk &d, const std::function<void()> &open, Qt::Key key) {
        QString seen = "not opened or nothing highlighted";
        QTimer::singleShot(0, [&] {
            auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            if (!menu)
                return;
            if (!menu->activeAction()) {
                menu->close();
                return;
            }
            seen = menu->activeAction()->objectName();
            QTest::keyClick(menu, key);
            if (menu->isVisible()) {
                seen += ", left open";
                menu->close();
            }
        });
        open();
        return seen + ", stored " + d.value("select Вернули from Выдача").toString();
    }

private slots:
    // The history grid's «Вернули» menu from the keyboard: the Menu key and Shift+F10 open it
    // on the current value highlighted, Enter takes the entry, Tab and Esc close it.
    void returnedMenuFromTheKeyboard() {
        Desk d;
        const int reader = d.reader("101");
        d.loan(reader, d.binding(d.publication("Идиот"), "И-1", false), day(3), 14, day(-11));
        d.activate();
        d.showReaderTab();
        d.pick("101");
        TForm4 &w = *d.form;
        ui::DBGrid *grid = w.DBGrid3;
        grid->setFocus();
        grid->setCurrentIndex(grid->model()->index(0, grid->columnOf("Вернули")));
        QVERIFY(QTest::qWaitForWindowActive(&w));
        QCOMPARE(QApplication::focusWidget(), grid);
        // The Menu key: the key, then the menu event the desktop's platform makes of it.
        auto menuKey = [&] {
            QTest::keyClick(grid, Qt::Key_Menu);
            QContextMenuEvent event(QContextMenuEvent::Keyboard, QPoint(), grid->mapToGlobal(QPoint()));
            QApplication::sendEvent(grid, &event);
        };
        auto shiftF10 = [&] { QTest::keyClick(grid, Qt::Key_F10, Qt::ShiftModifier); };
        QCOMPARE(menuRun(d, menuKey, Qt::Key_Tab), QString("false1, stored 0"));
        QCOMPARE(menuRun(d, shiftF10, Qt::Key_Up), QString("false1, left open, stored 0"));
        QCOMPARE(menuRun(d, menuKey, Qt::Key_Escape), QString("false1, stored 0"));
        // Up to «true», Enter: stored; the menu then opens on «true».
        QTimer::singleShot(0, [&] {
            if (auto *menu = QApplication::activePopupWidget()) {
                QTest::keyClick(menu, Qt::Key_Up);
                QTest::keyClick(menu, Qt::Key_Return);
            }
        });
        menuKey();
        QCOMPARE(d.value("select Вернули from Выдача").toInt(), 1);
        QCOMPARE(menuRun(d, shiftF10, Qt::Key_Return), QString("true1, stored 1"));
        QVERIFY(d.dialogs.done());
        w.Hide();
    }

    void waitingOrdersCountedAndListedOldestFirst() {
        Orders o;
        Desk &d = o.d;
        d.activate();
        TForm4 &w = *d.form;
        QCOMPARE(w.StatusBar1->panelText(TForm4::WaitingCaptionPanel), QString("Ждут заказы"));
        QCOMPARE(w.StatusBar1->panelText(TForm4::WaitingPanel), QString("2 от 2 чит."));
        // One more order from a reader already waiting: one more order, no more readers.
        d.order(o.boris, o.placed);
        w.refreshWaiting();
        QCOMPARE(w.StatusBar1->panelText(TForm4::WaitingPanel), QString("3 от 2 чит."));

        whileShown(
            waiting, d, [&] { w.WaitingOrdersItem->trigger(); },
            [&](ui::Form &) {
                desk::WaitingOrdersWindow &list = *w.WaitingOrders;
                QCOMPARE(list.objectName(), QString("WaitingOrders"));
                QCOMPARE(list.Model->titles(),
                         QStringList({"№ заказа", "Читатель", "Билет", "Заглавие", "№ перепл.", "Место", "Отметка"}));
                const QString first = QString::number(o.annaWaiting), second = QString::number(o.borisWaiting);
                const QList<QStringList> rows = rowsOf(*list.Model);
                QCOMPARE(rows.size(), 3);
                QCOMPARE(rows[0], QStringList({first, "Аникина Анна Ильинична", "101", "Война и мир", "В-1",
                                               "комн. 1, стел. 2, полка 3 (первое из 2)", ""}));
                QCOMPARE(rows[1], QStringList({second, "Борисов Иван", "202", "Идиот", "И-1", "", "уже выдан"}));
                QCOMPARE(rows[2].mid(1, 3), QStringList({"Борисов Иван", "202", "Война и мир"}));
                QVERIFY(list.CountLabel->text().contains("3 от 2 читателей"));
                QCOMPARE(list.Grid->currentIndex().row(), 0);
            });
        QVERIFY(d.dialogs.done());
    }

    // From the list by the keyboard alone: F7 opens it, Down and Enter open that reader on
    // «Читатель» with the reader's orders.
    void keyboardOpensTheReaderFromTheList() {
        Orders o;
        Desk &d = o.d;
        d.form->Show();
        QVERIFY(QTest::qWaitForWindowActive(d.form.get()));
        TForm4 &w = *d.form;
        QCOMPARE(w.PageControl1->currentIndex(), 0);
        whileShown(
            waiting, d, [&] { QTest::keyClick(&w, Qt::Key_F7); },
            [&](ui::Form &list) {
                QVERIFY(QTest::qWaitForWindowActive(&list));
                auto *grid = w.WaitingOrders->Grid;
                QTRY_COMPARE(QApplication::focusWidget(), grid);
                QTest::keyClick(grid, Qt::Key_Down);
                // What a screen reader reads of the entry moved to (the view tells it of the
                // move itself): the whole row, each text after its title.
                QAccessibleInterface *table = QAccessible::queryAccessibleInterface(grid);
                QVERIFY(table && table->tableInterface());
                const QModelIndex at = grid->currentIndex();
                QCOMPARE(at.row(), 1);
                QAccessibleInterface *entry = table->tableInterface()->cellAt(at.row(), at.column());
                QVERIFY(entry);
                const QString spoken = entry->text(QAccessible::Name);
                QVERIFY2(spoken.startsWith("№ заказа: " + QString::number(o.borisWaiting) +
                                           "; Читатель: Борисов Иван; Билет: 202; Заглавие: Идиот"),
                         qPrintable(spoken));
                QTest::keyClick(grid, Qt::Key_Return);
                QVERIFY(!list.isVisible());
            });
        QCOMPARE(w.PageControl1->currentIndex(), 1);
        QCOMPARE(w.ComboBox2->text(), QString("202"));
        QCOMPARE(w.ADOQuery3->fieldByName("Фамилия").asString(), QString("Борисов"));
        QCOMPARE(w.ADOQuery5->recordCount(), 1); // the new one; the declined one is not new
        QCOMPARE(w.ADOQuery5->fieldByName("Код_заказа").asInteger(), o.borisWaiting);
        QVERIFY(w.Button3->isEnabled());
        QVERIFY(d.dialogs.done());
        w.Hide();
    }

    // On a fixed day: a loan due today is not late, a loan marked returned and one returned
    // late are not out; the rest, most late first, with the days they are late.
    void overdueLoansOnAFixedDay() {
        Desk d;
        const int anna = d.reader("101", "Аникина"), boris = d.reader("202", "Борисов");
        d.db.exec("update Читатели set Телефон_моб='+7 900 1', Телефон_дом=223344 where Код_читателя=?", {anna});
        const int war = d.publication("Война и мир", 5), idiot = d.publication("Идиот", 5);
        auto binding = [&](int publication, const QString &number) { return d.binding(publication, number, false); };
        d.loan(anna, binding(war, "В-1"), day(19), 14, day(5));                       // 5 days late
        d.loan(anna, binding(war, "В-2"), day(14), 14, day(0));                       // due today
        const int worst = d.loan(boris, binding(idiot, "И-1"), day(34), 14, day(20)); // 20 days late
        d.loan(boris, binding(idiot, "И-2"), day(30), 14, day(16), true);             // marked returned
        d.loan(boris, d.binding(war, "В-3"), day(40), 14, day(3), true, true);        // returned late, processed
        d.loan(anna, binding(idiot, "И-3"), day(5), 14, day(-9));                     // due in 9 days
        d.activate();
        TForm4 &w = *d.form;
        QCOMPARE(w.StatusBar1->panelText(TForm4::OverdueCaptionPanel), QString("Просрочено"));
        QCOMPARE(w.StatusBar1->panelText(TForm4::OverduePanel), QString("2"));
        QCOMPARE(desk::overdueCount(d.db.connection, today().addDays(1)), 3); // tomorrow the one due today too
        // The window's own late-return count is the reader's, as before.
        d.pick("202");
        QCOMPARE(w.Label19->text(), QString("1"));

        QTemporaryDir folder;
        const QString path = folder.filePath("просрочено.xlsx");
        whileShown(
            overdue, d, [&] { w.OverdueLoansItem->trigger(); },
            [&](ui::Form &) {
                desk::OverdueLoansWindow &list = *w.OverdueLoans;
                QCOMPARE(list.objectName(), QString("OverdueLoans"));
                const QList<QStringList> rows = rowsOf(*list.Model);
                const QString shown = "dd.MM.yyyy";
                auto at = [&](int daysAgo) { return today().addDays(-daysAgo).toString(shown); };
                QCOMPARE(rows,
                         (QList<QStringList>{
                             {"Борисов Иван", "202", "", "Идиот", "И-1", at(34), at(20), "20"},
                             {"Аникина Иван", "101", "+7 900 1, дом. 223344", "Война и мир", "В-1", at(19), at(5), "5"},
                         }));
                QCOMPARE(list.Loans->fieldByName("Код_выдачи").asInteger(), worst);
                QVERIFY(list.CountLabel->text().endsWith(": 2"));
                // Cancelled: nothing written; then saved where chosen.
                d.dialogs.planSaveSpreadsheet(std::nullopt);
                list.SaveButton->click();
                QVERIFY(!QFileInfo::exists(path));
                d.dialogs.planSaveSpreadsheet(path);
                d.dialogs.planInformation(); // no spreadsheet program opens it here
                list.SaveButton->click();
            });
        QVERIFY(d.dialogs.done());
        QVERIFY(QFileInfo(path).isFile());
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files), QStringList({"просрочено.xlsx"})); // no part left

        QProcess python;
        python.start("/usr/bin/python3",
                     {QStringLiteral(LIBRARY_SOURCE_DIR "/tests/desk/read_sheet.py"), path, "4", "8"});
        QVERIFY2(python.waitForFinished(60000), "openpyxl did not finish");
        QVERIFY2(python.exitCode() == 0, python.readAllStandardError().constData());
        const QJsonObject cells = QJsonDocument::fromJson(python.readAllStandardOutput()).object()["cells"].toObject();
        auto cell = [&](const char *name) { return cells[name].toObject()["value"].toString(); };
        QCOMPARE(cell("A2"), QString("Читатель"));
        QCOMPARE(cells["H2"].toObject()["bold"].toBool(), true);
        QCOMPARE(cell("A3"), QString("Борисов Иван"));
        QCOMPARE(cell("H3"), QString("20"));
        QCOMPARE(cell("C4"), QString("+7 900 1, дом. 223344"));
        QCOMPARE(cell("A1"), "Просроченные выдачи на " + today().toString("dd.MM.yyyy"));

        // The most late loan marked returned in the reader's history: no longer counted.
        QCOMPARE(w.ADOQuery4->fieldByName("Код_выдачи").asInteger(), worst);
        w.true1->trigger();
        QCOMPARE(w.StatusBar1->panelText(TForm4::OverduePanel), QString("1"));
    }
};

LIBRARY_TEST(TestDeskLists)
#include "test_desk_lists.moc"
