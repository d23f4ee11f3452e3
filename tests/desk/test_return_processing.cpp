// Return processing: loans marked returned are completed once, checked in storage and on screen.

#include "support/desk_fixture.h"
#include "support/registry.h"

using desk_tests::Desk;
using desk_tests::iso;
using desk_tests::today;

namespace {
// The exact text run() expects. The dialog comes up even when no loan was marked.
const QString kDone = "Выдачи успешно обработаны!";
}

// Each test builds its own Returns, so rows, clock and planned dialogs start afresh. The tests
// then mark rows, press the button and compare storage with the form.
class TestReturnProcessing : public QObject {
    Q_OBJECT

    // A reader with loans of one publication; all bindings lent out.
    struct Returns {
        Desk d;
        int reader = 0, publication = 0;
        QList<int> loans, bindings;
        // inStock is stored as the publication's count and is not derived from the bindings: with
        // the default 2, one completed return must give 3, although the bindings made here are all
        // out.
        explicit Returns(int n, int inStock = 2) {
            reader = d.reader("1");
            publication = d.publication("Тихий Дон", inStock);
            for (int i = 0; i < n; ++i) {
                bindings << d.binding(publication, QString("Т-%1").arg(i + 1), false);
                // Issued 5 days ago for 14 days gives a due date 9 days ahead (-5 + 14).
                // Дата_возврата holds that due date until processing replaces it with today, so
                // today + 9 marks an untouched loan.
                loans << d.loan(reader, bindings.last(), iso(today().addDays(-5)), 14, iso(today().addDays(9)));
            }
            d.activate();
            d.pick("1");
        }
        // index is the row in the loan query and also the position in loans and bindings. The
        // query must stand on that row before the action is triggered.
        void mark(int index, bool returned) {
            d.form->ADOQuery4->moveTo(index);
            (returned ? d.form->true1 : d.form->false1)->trigger();
        }
        // The dialog is planned before the click because it comes up during it. A QVERIFY failing
        // here returns from run() only; the calling test continues.
        void run() {
            d.dialogs.planInformation(kDone);
            d.form->Button2->click();
            QVERIFY(d.dialogs.done());
        }
        QString returnDate(int index) {
            return d.value("select Дата_возврата from Выдача where Код_выдачи=?", {loans[index]}).toString();
        }
        // An empty value converts to 0 and so reads as not processed.
        bool processed(int index) {
            return d.value("select Возврат_обработан from Выдача where Код_выдачи=?", {loans[index]}).toInt() == 1;
        }
        // Ordering by the first column keeps two dumps comparable whatever order the rows are
        // returned in.
        QList<QVariantList> dump() {
            return d.db.rows("select * from Выдача order by 1") + d.db.rows("select * from Переплеты order by 1") +
                   d.db.rows("select Код_издания, Количество_наличия from Издание order by 1");
        }
    };

private slots:
    void noneMarkedStoresNothing() {
        Returns r(2);
        const auto before = r.dump();
        r.run();
        QCOMPARE(r.dump(), before);
        QCOMPARE(r.d.form->Label37->text(), QString("2"));
        QCOMPARE(r.d.form->ADOQuery4->recordCount(), 2);
    }

    void markedLoanCompletedOnTheDay() {
        Returns r(2);
        // Stored after the reader was picked, so the order can be listed below only if the run
        // reads the orders again.
        const int order = r.d.order(r.reader, r.d.binding(r.publication, "Новый"));
        r.mark(1, true);
        r.run();
        QCOMPARE(r.returnDate(1), iso(today()));
        QVERIFY(r.processed(1));
        QCOMPARE(r.d.value("select Вернули from Выдача where Код_выдачи=?", {r.loans[1]}).toInt(), 1);
        QVERIFY(r.d.bindingIn(r.bindings[1]));
        QCOMPARE(r.d.inStock(r.publication), 3);
        // The other loan is untouched.
        QCOMPARE(r.returnDate(0), iso(today().addDays(9)));
        QVERIFY(!r.processed(0));
        QVERIFY(!r.d.bindingIn(r.bindings[0]));
        // The desk is reloaded: on hand, all loans in the history, the new order listed.
        QCOMPARE(r.d.form->Label37->text(), QString("1"));
        QCOMPARE(r.d.form->ADOQuery4->recordCount(), 2);
        QCOMPARE(r.d.form->DBGrid3->cellText(1, 6), today().toString("dd.MM.yyyy"));
        QCOMPARE(r.d.form->ADOQuery5->recordCount(), 1);
        QCOMPARE(r.d.form->ADOQuery5->fieldByName("Код_заказа").asInteger(), order);
    }

    // late is the days since issue minus the term, not below zero: 11 - 10 gives 1, while 3 - 10
    // gives 0.
    void lateCountAfterPickingAgain_data() {
        QTest::addColumn<int>("issuedAgo");
        QTest::addColumn<int>("term");
        QTest::addColumn<int>("late");
        QTest::newRow("processed on the due day") << 10 << 10 << 0;
        QTest::newRow("processed a day after") << 11 << 10 << 1;
        QTest::newRow("processed early") << 3 << 10 << 0;
    }
    void lateCountAfterPickingAgain() {
        QFETCH(int, issuedAgo);
        QFETCH(int, term);
        QFETCH(int, late);
        // The constructor picks the reader before the loan below exists, so the reader is picked
        // again before marking.
        Returns r(0);
        const int b = r.d.binding(r.publication, "Д-1", false);
        r.d.loan(r.reader, b, iso(today().addDays(-issuedAgo)), term, iso(today().addDays(term - issuedAgo)));
        r.d.pick("1");
        r.d.form->true1->trigger();
        r.run();
        QCOMPARE(r.d.form->Label19->text(), QString("0")); // not recomputed by the run
        r.d.pick("1");
        QCOMPARE(r.d.form->Label19->text(), QString::number(late));
        QCOMPARE(r.d.form->Label37->text(), QString("0"));
    }

    void markTakenBackIsNotProcessed() {
        Returns r(1);
        r.mark(0, true);
        r.mark(0, false);
        r.run();
        QVERIFY(!r.processed(0));
        QCOMPARE(r.returnDate(0), iso(today().addDays(9)));
        QVERIFY(!r.d.bindingIn(r.bindings[0]));
        QCOMPARE(r.d.inStock(r.publication), 2);
        QCOMPARE(r.d.form->Label37->text(), QString("1"));
    }

    void secondRunProcessesNothing() {
        Returns r(2);
        r.mark(0, true);
        r.run();
        const auto after = r.dump();
        // Three days on, processing the loan again would show as a later return date and a count
        // of 4.
        r.d.clock.set(QDateTime(today().addDays(3), QTime(9, 0)));
        r.run();
        QCOMPARE(r.dump(), after);
        QCOMPARE(r.d.inStock(r.publication), 3);
        QCOMPARE(r.returnDate(0), iso(today()));
    }

    void severalLoansOfOnePublication() {
        // The count starts at 0 and must reach 3. If each return wrote a count read before the
        // run, it would end at 1.
        Returns r(3, 0);
        r.mark(0, true);
        r.mark(2, true);
        r.mark(1, true);
        r.run();
        QCOMPARE(r.d.inStock(r.publication), 3);
        for (int i = 0; i < 3; ++i) {
            QVERIFY(r.processed(i));
            QVERIFY(r.d.bindingIn(r.bindings[i]));
        }
        QCOMPARE(r.d.form->Label37->text(), QString("0"));
    }

    void bindingNumberMatchingNoBinding() {
        Returns r(2);
        // The reader is picked again after this, so that the loan row carries the empty number.
        r.d.db.exec("update Переплеты set Номер_переплета=NULL where Код_номера_переплета=?", {r.bindings[0]});
        r.d.pick("1");
        r.mark(0, true);
        r.mark(1, true);
        r.run();
        QVERIFY(r.processed(0));
        QCOMPARE(r.returnDate(0), iso(today()));
        QVERIFY(!r.d.bindingIn(r.bindings[0])); // found by number: nothing to put back
        QVERIFY(r.processed(1));                // the run went on
        QVERIFY(r.d.bindingIn(r.bindings[1]));
        // Only the second return adds to the count: 2 + 1.
        QCOMPARE(r.d.inStock(r.publication), 3);
    }

    void failureLeavesThatReturnUntouched() {
        Returns r(3);
        const int p2 = r.d.publication("Другая", 0);
        // Moving the middle binding to its own publication lets the trigger below, limited to that
        // publication, refuse the second return alone.
        r.d.db.exec("update Переплеты set Код_издания=? where Код_номера_переплета=?", {p2, r.bindings[1]});
        r.d.db.refuse("fail", "update", "Издание", "сбой записи", "old.Код_издания=" + QString::number(p2));
        for (int i = 0; i < 3; ++i)
            r.mark(i, true);
        r.d.dialogs.planError();
        r.d.form->Button2->click();
        QVERIFY(r.d.dialogs.done());
        QVERIFY(r.d.dialogs.errors().first().contains("сбой записи"));
        // The first return stays stored: the failure undoes only the return it happened in.
        QVERIFY(r.processed(0));
        QVERIFY(!r.processed(1));
        QCOMPARE(r.returnDate(1), iso(today().addDays(9)));
        QVERIFY(!r.d.bindingIn(r.bindings[1]));
        QVERIFY(!r.processed(2)); // the run stopped there
        QCOMPARE(r.d.inStock(r.publication), 3);
        QVERIFY(!r.d.db.connection.inTransaction());
    }

    void anotherReadersMarksAreLeft() {
        Returns r(1);
        const int other = r.d.reader("2");
        const int b = r.d.binding(r.publication, "Ч-1", false);
        // Same publication and dates, but another reader, and already marked as returned in
        // storage.
        const int l = r.d.loan(other, b, iso(today().addDays(-5)), 14, iso(today().addDays(9)), true);
        r.mark(0, true);
        r.run();
        QVERIFY(r.processed(0));
        QCOMPARE(r.d.value("select Возврат_обработан from Выдача where Код_выдачи=?", {l}).toInt(), 0);
        QVERIFY(!r.d.bindingIn(b));
    }
};

LIBRARY_TEST(TestReturnProcessing)
#include "test_return_processing.moc"
