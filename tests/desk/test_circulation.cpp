// The circulation rules on their own, without a window: issuing and declining an order,
// completing a return, the on-hand and late counts, on a fixed day.

#include "desk/circulation.h"
#include "support/desk_fixture.h"
#include "support/registry.h"

using desk_tests::iso;
using desk_tests::Library;
using desk_tests::today;

using Loans = QList<QPair<int, int>>; // term, days until the return (-1: still out)

namespace {

// What the rules answered, in words.
QString said(desk::Circulation::Issue i) {
    switch (i) {
    case desk::Circulation::Issue::Issued:
        return "issued";
    case desk::Circulation::Issue::NotNew:
        return "not new";
    case desk::Circulation::Issue::OutOfStock:
        return "out of stock";
    }
    // Reached only for a value outside the enumeration; "?" matches no expected answer, so such a
    // result fails the test. Without a default label a compiler can warn when a new enumerator has
    // no case.
    return "?";
}

// One reader's order of one binding of one publication, with the rules over them.
struct Counter {
    Library lib;
    QObject owner;
    // Built from the members above it, so it must stay declared after them: members are
    // initialised in declaration order and destroyed in reverse, and rules goes before the
    // connection, clock and owner it was given.
    desk::Circulation rules{lib.db.connection, lib.clock, &owner};
    int reader = 0, publication = 0, binding = 0, order = 0;

    // Each step uses the key returned by an earlier one: the binding needs its publication, and
    // the order needs both reader and binding.
    Counter(bool bindingIn, int count) {
        reader = lib.reader("1");
        publication = lib.publication("Азбука", count);
        binding = lib.binding(publication, "А-1", bindingIn);
        order = lib.order(reader, binding);
    }
    // The highest key is the newest loan. With a single order there is at most one, so this is the
    // loan the issue created; call it only after a successful issue.
    int loan() { return lib.count("select max(Код_выдачи) from Выдача"); }
    void later(int days) { lib.clock.set(lib.clock.now().addDays(days)); }
    // "none", or the loan's issue day, term, Дата_возврата and state (out, marked, returned).
    QString loanShown() {
        const auto rows =
            lib.db.rows("select Дата_выдачи, Срок, Дата_возврата, Вернули, Возврат_обработан from Выдача");
        if (rows.isEmpty())
            return "none";
        const QVariantList &r = rows.first();
        // The mark is looked at first: without it the loan is "out" whatever the other flag says.
        // A marked loan counts as "returned" only once Возврат_обработан is set as well.
        const QString state = r[3].toInt() == 0 ? "out" : r[4].toInt() == 0 ? "marked" : "returned";
        return QStringList{r[0].toString(), r[1].toString(), r[2].toString(), state}.join(' ');
    }
};

} // namespace

class TestCirculation : public QObject {
    Q_OBJECT
private slots:
    // Actions: "issue N" (days), "decline", "mark" (the librarian's returned mark),
    // "return", "later N" (the clock moves on N days), "refuse stock" (the database
    // refuses any change of a publication's count).
    void orderAndLoan_data() {
        QTest::addColumn<bool>("bindingIn");
        QTest::addColumn<int>("count");
        QTest::addColumn<QStringList>("actions");
        QTest::addColumn<QStringList>("answers"); // of issue, decline and return, in order
        QTest::addColumn<QString>("order");
        QTest::addColumn<QString>("loan");
        QTest::addColumn<bool>("bindingInAfter");
        QTest::addColumn<int>("countAfter");

        const QString d0 = iso(today());
        // Issuing writes the due day into Дата_возврата, takes the binding out and lowers the
        // count from 3 to 2.
        QTest::newRow("issued for 14 days")
            << true << 3 << QStringList{"issue 14"} << QStringList{"issued"} << "issued 14"
            << d0 + " 14 " + iso(today().addDays(14)) + " out" << false << 2;
        QTest::newRow("declined") << true << 3 << QStringList{"decline"} << QStringList{"declined"} << "declined"
                                  << "none" << true << 3;
        // The binding's own state decides, not the publication's count: 3 in stock does not help,
        // and the order stays new.
        QTest::newRow("out-of-stock binding passed over")
            << false << 3 << QStringList{"issue 7"} << QStringList{"out of stock"} << "new"
            << "none" << false << 3;
        QTest::newRow("issued once, then neither issued nor declined")
            << true << 3 << QStringList{"issue 14", "issue 14", "decline"}
            << QStringList{"issued", "not new", "not new"} << "issued 14"
            << d0 + " 14 " + iso(today().addDays(14)) + " out" << false << 2;
        QTest::newRow("declined, then not issued")
            << true << 3 << QStringList{"decline", "issue 5"} << QStringList{"declined", "not new"} << "declined"
            << "none" << true << 3;
        // The binding is in, so the order is issued although the count is already 0; the count
        // must not drop to -1.
        QTest::newRow("count in stock stays at 0")
            << true << 0 << QStringList{"issue 3"} << QStringList{"issued"} << "issued 3"
            << d0 + " 3 " + iso(today().addDays(3)) + " out" << false << 0;
        // Completed on day 3, which replaces the due day while the term stays 14, and the count
        // goes back from 2 to 3. The second attempt, on day 5, must change neither the date nor
        // the count.
        QTest::newRow("return completed once")
            << true << 3 << QStringList{"issue 14", "later 3", "mark", "return", "later 2", "return"}
            << QStringList{"issued", "completed", "passed over"} << "issued 14"
            << d0 + " 14 " + iso(today().addDays(3)) + " returned" << true << 3;
        QTest::newRow("unmarked loan not returned")
            << true << 3 << QStringList{"issue 14", "return"} << QStringList{"issued", "passed over"} << "issued 14"
            << d0 + " 14 " + iso(today().addDays(14)) + " out" << false << 2;
        // The refusal hits the change of the count, one of several writes in an issue. Order, loan
        // and binding must all be back where they started.
        QTest::newRow("refused write leaves nothing of the issue")
            << true << 3 << QStringList{"refuse stock", "issue 14"} << QStringList{"error"} << "new"
            << "none" << true << 3;
        // The stock is refused only after the issue, so it is the return that fails. The mark was
        // written by the test itself, outside that unit, and therefore stays.
        QTest::newRow("refused write leaves nothing of the return")
            << true << 3 << QStringList{"issue 14", "mark", "refuse stock", "return"} << QStringList{"issued", "error"}
            << "issued 14" << d0 + " 14 " + iso(today().addDays(14)) + " marked" << false << 2;
    }
    void orderAndLoan() {
        QFETCH(bool, bindingIn);
        QFETCH(int, count);
        QFETCH(QStringList, actions);
        QFETCH(QStringList, answers);
        Counter c(bindingIn, count);
        QStringList got;
        for (const QString &action : actions) {
            const QStringList words = action.split(' ');
            try {
                if (words[0] == "issue")
                    got << said(c.rules.issueOrder(c.order, words[1].toInt()));
                else if (words[0] == "decline")
                    got << (c.rules.declineOrder(c.order) ? "declined" : "not new");
                else if (words[0] == "return")
                    got << (c.rules.completeReturn(c.loan(), "А-1") ? "completed" : "passed over");
                else if (words[0] == "mark")
                    c.lib.db.exec("update Выдача set Вернули=true where Код_выдачи=?", {c.loan()});
                else if (words[0] == "later")
                    c.later(words[1].toInt());
                else if (action == "refuse stock")
                    c.lib.db.refuse("refuse", "update", "Издание", "сбой записи");
                else
                    QFAIL(qPrintable("unknown action " + action));
            } catch (const data::Error &e) {
                // Only the planted failure is acceptable; a different database error would lack
                // this text and fail here. The loop then goes on, so the state after the error is
                // what gets compared.
                QVERIFY2(e.message().contains("сбой записи"), qPrintable(e.message()));
                got << "error";
            }
        }
        QCOMPARE(got, answers);
        // QTEST compares with the named column of the current row, which is why these expectations
        // are not fetched above.
        QTEST(c.lib.orderState(c.order), "order");
        QTEST(c.loanShown(), "loan");
        QTEST(c.lib.bindingIn(c.binding), "bindingInAfter");
        QTEST(c.lib.inStock(c.publication), "countAfter");
        QVERIFY(!c.lib.db.connection.inTransaction());
    }

    // Loans lent for `term` days and brought back `after` days later (-1: still out);
    // one more day than the term is late, the term itself is not.
    void lateAndOnHand_data() {
        QTest::addColumn<Loans>("loans");
        QTest::addColumn<int>("late");
        QTest::addColumn<int>("onHand");
        using L = Loans;
        QTest::newRow("no loans") << L{} << 0 << 0;
        QTest::newRow("back on the due day") << L{{10, 10}} << 0 << 0;
        QTest::newRow("back a day after") << L{{10, 11}} << 1 << 0;
        QTest::newRow("back early") << L{{10, 3}} << 0 << 0;
        QTest::newRow("still out past its due day") << L{{10, -1}} << 0 << 1;
        // {7, 8} and {1, 30} are late, {7, 7} is on time and {14, -1} is on hand. The last pair
        // leaves the clock on day 30, so the loan still out is overdue by then and yet not counted
        // as late.
        QTest::newRow("mixed") << L{{7, 8}, {7, 7}, {14, -1}, {1, 30}} << 2 << 1;
    }
    void lateAndOnHand() {
        QFETCH(Loans, loans);
        Library lib;
        QObject owner;
        desk::Circulation rules(lib.db.connection, lib.clock, &owner);
        const int reader = lib.reader("1");
        const int other = lib.reader("2");
        const int publication = lib.publication("Азбука", 10);
        rules.startIssuing();
        for (int i = 0; i < loans.size(); ++i) {
            const QString number = QString("Б-%1").arg(i);
            // The previous pass may have moved the clock to its return day; it is set back so that
            // each loan is issued today.
            lib.clock.set(QDateTime(today(), QTime(10, 0)));
            // A new binding for each loan, because one already lent out cannot be issued again.
            const int order = lib.order(reader, lib.binding(publication, number));
            QCOMPARE(rules.issueOrder(order, loans[i].first), desk::Circulation::Issue::Issued);
            if (loans[i].second < 0)
                continue;
            const int loan = lib.count("select max(Код_выдачи) from Выдача");
            // The mark has to come first, since completeReturn passes over a loan without it.
            lib.db.exec("update Выдача set Вернули=true where Код_выдачи=?", {loan});
            // The clock supplies the day of return: for {10, 11} the book is due on day 10 and
            // comes back on day 11, one day late.
            lib.clock.set(QDateTime(today().addDays(loans[i].second), QTime(10, 0)));
            QVERIFY(rules.completeReturn(loan, number));
        }
        // Another reader's late return counts for that reader only.
        lib.loan(other, lib.binding(publication, "Ч-1"), iso(today()), 1, iso(today().addDays(5)), true, true);
        QTEST(rules.countLate(reader), "late");
        QTEST(rules.countOnHand(reader), "onHand");
    }
};

LIBRARY_TEST(TestCirculation)
#include "test_circulation.moc"
