// The librarian window follows another computer's commits, on both homes: a reader's order
// placed at a terminal shows in the open orders list of that reader, and a binding issued at
// another desk shows out of stock in «Просмотр Переплетов», each with the window's current
// rows kept; nothing of the window had to be touched.

#include "support/desk_fixture.h"
#include "support/registry.h"

#include "data/dataset.h"
#include "ui/db_grid.h"
#include "ui/live_lists.h"

#include <QTest>

using namespace desk_tests;

class TestLiveDesk : public QObject {
    Q_OBJECT

private slots:
    void followsOtherDesks() {
        Desk d;
        const int reader = d.reader("1", "Кузнецова");
        const int publication = d.publication("Война и мир", 2);
        const int first = d.binding(publication, "10001");
        const int second = d.binding(publication, "10002");
        d.activate();
        d.pick("1");
        d.showReaderTab();
        TForm4 &w = *d.form;
        ui::LiveLists live(d.db.connection);
        live.start();
        w.follow(live.watch());
        QCOMPARE(w.StatusBar1->panelText(TForm4::WaitingPanel), QString("0 от 0 чит."));
        QCOMPARE(w.DBGrid1->model()->rowCount(), 0);
        QVERIFY(w.ADOQuery8->locate("Номер_переплета", "10002"));
        const int stock = w.ADOQuery8->fieldIndex("Наличие");
        QVERIFY(stock >= 0);
        const int row = w.ADOQuery8->currentIndex();

        data::Connection other("other");
        other.open(d.db.location());
        // A reader terminal orders the first binding; another desk issues the second.
        other.exec("insert into Заказы_книг (Код_читателя, Код_номера_переплета, Выдать_ли, На_количество_дней,"
                   " Новый_заказ) values (" +
                   QString::number(reader) + ", " + QString::number(first) + ", false, 0, true)");
        other.transaction([&] {
            other.exec("update Переплеты set Наличие = false where Код_номера_переплета = " + QString::number(second));
            other.exec("update Издание set Количество_наличия = Количество_наличия - 1 where Код_издания = " +
                       QString::number(publication));
        });
        QTRY_COMPARE_WITH_TIMEOUT(w.DBGrid1->model()->rowCount(), 1, 20000);
        // The status bar's count of the orders waiting follows as well.
        QTRY_COMPARE_WITH_TIMEOUT(w.StatusBar1->panelText(TForm4::WaitingPanel), QString("1 от 1 чит."), 20000);
        QCOMPARE(w.DBGrid1->cellText(0, 0), QString("10001"));
        QTRY_COMPARE_WITH_TIMEOUT(w.ADOQuery8->cellValue(row, stock).toBool(), false, 20000);
        QCOMPARE(w.ADOQuery8->fieldByName("Номер_переплета").asString(), QString("10002"));
        QCOMPARE(w.ADOQuery8->currentIndex(), row);
        QCOMPARE(w.LastCardNumber, QString("1")); // the picked reader stays
        QVERIFY(d.dialogs.done());
        other.close();
    }
};

LIBRARY_TEST(TestLiveDesk)
#include "test_live_desk.moc"
