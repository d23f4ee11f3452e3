// Order processing: runs over the selected reader's new orders, checked in storage and on screen.

#include "support/desk_fixture.h"
#include "support/registry.h"

#include <QLineEdit>
#include <QScopeGuard>

#include <libpq-fe.h>

using desk_tests::Desk;
using desk_tests::iso;
using desk_tests::today;

namespace {
// The \\n in the literal is a backslash followed by the letter n, not a line break. The planned
// questions and the expected texts are compared with exactly these characters.
const QString kQuestion = "Вы не ввели количество дней, на которые выдать переплет.\\n Ввести количество дней?";
const QString kDone = "Заказ успешно обработан!";
} // namespace

// One order of a run: its days and tick, and whether it shares the binding of the order before it.
struct OrderSpec {
    // A QVariant rather than an int, so that an order can be stored with no days at all. The
    // "empty days" row uses this and expects the same question as for 0.
    QVariant days;
    bool give = false;
    // Must stay false in the first spec of a list: the binding is then taken with bindings.last(),
    // which needs an earlier one.
    bool sameBinding = false;
};
// QTest::addColumn and QFETCH carry their values by metatype, so the list type has to be known
// there.
Q_DECLARE_METATYPE(QList<OrderSpec>)

class TestOrderProcessing : public QObject {
    Q_OBJECT

    struct Run {
        Desk d;
        int reader = 0, publication = 0;
        // Parallel to the specs: orders[i] and bindings[i] belong to specs[i]. A shared binding is
        // repeated in bindings, so the indexes stay aligned.
        QList<int> orders, bindings;
        // copies is the publication's stored stock count and is independent of how many bindings
        // are created: one spec with the default gives one binding for the reader and a count of
        // 5. The orders are stored before the reader is picked, so the list on screen starts with
        // them.
        explicit Run(const QList<OrderSpec> &specs, int copies = 5) {
            reader = d.reader("1");
            const int other = d.reader("2");
            publication = d.publication("Мастер и Маргарита", copies);
            for (int i = 0; i < specs.size(); ++i) {
                // Numbers start at 1, so specs[1] gets "П-2". For {10}, {12, false, true} a single
                // binding "П-1" is made and both orders point to it.
                const int b =
                    specs[i].sameBinding ? bindings.last() : d.binding(publication, QString("П-%1").arg(i + 1));
                bindings << b;
                orders << d.order(reader, b, specs[i].days, specs[i].give);
            }
            d.order(other, d.binding(publication, "Чужой"), 30); // another reader's order stays new
            d.activate();
            d.pick("1");
        }
        // Reads each order back from storage in the sequence of the specs, as "new", "declined" or
        // "issued N" with N the days.
        QStringList states() {
            QStringList s;
            for (int o : orders)
                s << d.orderState(o);
            return s;
        }
        // Reads the binding numbers from the grid, not from storage. The two may differ: after a
        // run stopped by Yes, an issued order is still listed.
        QStringList listed() {
            QStringList s;
            for (int r = 0; r < d.form->ADOQuery5->recordCount(); ++r)
                s << d.form->DBGrid1->cellText(r, 0);
            return s;
        }
    };

private slots:
    void runs_data() {
        QTest::addColumn<QList<OrderSpec>>("orders");
        QTest::addColumn<QList<bool>>("answers"); // to the questions, in order: true is Yes
        QTest::addColumn<QStringList>("states");
        QTest::addColumn<QStringList>("texts"); // every box shown
        QTest::addColumn<int>("loans");
        QTest::addColumn<QStringList>("listed"); // the orders list after the run

        // A run over no orders still ends with the success box.
        QTest::newRow("empty list") << QList<OrderSpec>{} << QList<bool>{} << QStringList{} << QStringList{kDone} << 0
                                    << QStringList{};
        QTest::newRow("one of 14 days") << QList<OrderSpec>{{14}} << QList<bool>{} << QStringList{"issued 14"}
                                        << QStringList{kDone} << 1 << QStringList{};
        // The days decide, not the tick: 5 days without a tick are issued with no question asked.
        QTest::newRow("days, not ticked") << QList<OrderSpec>{{5, false}} << QList<bool>{} << QStringList{"issued 5"}
                                          << QStringList{kDone} << 1 << QStringList{};
        QTest::newRow("ticked, 0 days, No")
            << QList<OrderSpec>{{0, true}} << QList<bool>{false} << QStringList{"declined"}
            << QStringList{kQuestion, kDone} << 0 << QStringList{};
        // Yes stops the run so that the days can be typed. The order stays new and listed, and the
        // success box does not appear.
        QTest::newRow("ticked, 0 days, Yes") << QList<OrderSpec>{{0, true}} << QList<bool>{true} << QStringList{"new"}
                                             << QStringList{kQuestion} << 0 << QStringList{"П-1"};
        // No declines that one order and the run goes on: 7 and 21 are issued around it, which
        // makes two loans.
        QTest::newRow("second without days, No")
            << QList<OrderSpec>{{7}, {0}, {21}} << QList<bool>{false}
            << QStringList{"issued 7", "declined", "issued 21"} << QStringList{kQuestion, kDone} << 2 << QStringList{};
        // Yes at the second order keeps the loan already made for the first and leaves the third
        // unreached, hence one loan.
        QTest::newRow("second without days, Yes")
            << QList<OrderSpec>{{7}, {0}, {21}} << QList<bool>{true} << QStringList{"issued 7", "new", "new"}
            << QStringList{kQuestion} << 1 << QStringList{"П-1", "П-2", "П-3"}; // no reload
        QTest::newRow("empty days") << QList<OrderSpec>{{QVariant()}} << QList<bool>{false} << QStringList{"declined"}
                                    << QStringList{kQuestion, kDone} << 0 << QStringList{};
        // The first order takes the binding out of stock, so the second is refused with a message
        // instead of a question. It stays new, the run still reaches the success box, and the one
        // "П-1" left in the list is the second order's.
        QTest::newRow("two orders of one binding")
            << QList<OrderSpec>{{10}, {12, false, true}} << QList<bool>{} << QStringList{"issued 10", "new"}
            << QStringList{"Переплет № П-1 сейчас не в наличии: он уже выдан. Этот заказ не выдан и остается новым.",
                           kDone}
            << 1 << QStringList{"П-1"};
    }
    void runs() {
        QFETCH(QList<OrderSpec>, orders);
        QFETCH(QList<bool>, answers);
        QFETCH(QStringList, states);
        QFETCH(QStringList, texts);
        QFETCH(int, loans);
        QFETCH(QStringList, listed);
        Run run(orders);
        // One planned answer for each expected question. The check that pending() is 0 after the
        // run shows that all of them were asked.
        for (bool yes : answers)
            run.d.dialogs.planQuestion(yes, kQuestion);
        // The success and refusal boxes are not planned here. Lenient mode lets them pass, and the
        // comparison with texts below checks them and their sequence.
        run.d.dialogs.setLenient(true);
        run.d.activate(); // disables the placement sheet until the run starts
        QVERIFY(!run.d.form->Button3->isEnabled());
        const int before = run.d.inStock(run.publication);
        run.d.form->Button1->click();
        QVERIFY(run.d.dialogs.unexpected().isEmpty());
        QCOMPARE(run.d.dialogs.pending(), 0);
        QCOMPARE(run.d.dialogs.texts(), texts);
        QCOMPARE(run.states(), states);
        // The loan count is checked in three places: rows in Выдача, the drop in the publication's
        // stock, and bindings out of stock. For 7, No, 21 that is two loans, a count going from 5
        // to 3, and two bindings with Наличие=false.
        QCOMPARE(run.d.count("select count(*) from Выдача"), loans);
        QCOMPARE(run.d.inStock(run.publication), before - loans);
        QCOMPARE(run.d.count("select count(*) from Переплеты where Наличие=false"), loans);
        QCOMPARE(run.listed(), listed);
        // The other reader's order has 30 days and could be issued, so a run that was not limited
        // to the picked reader would bring this count to 0.
        QCOMPARE(
            run.d.count("select count(*) from Заказы_книг where Код_читателя<>? and Новый_заказ=true", {run.reader}),
            1);
        // The sheet is enabled again in the rows stopped by Yes too, not just after a completed
        // run.
        QVERIFY(run.d.form->Button3->isEnabled());
    }

    void issuedLoanOnTheDay() {
        Run run(QList<OrderSpec>{{14}});
        run.d.dialogs.planInformation(kDone);
        QCOMPARE(run.d.form->Label37->text(), QString("0"));
        run.d.form->Button1->click();
        QVERIFY(run.d.dialogs.done());
        const auto loan = run.d.db.rows("select Код_читателя, Код_номера_переплета, Дата_выдачи, Срок, Дата_возврата,"
                                        " Вернули, Возврат_обработан from Выдача");
        QCOMPARE(loan.size(), 1);
        // Дата_возврата is already filled at issue with the day plus the term, here 14 days on,
        // while both return flags are still 0.
        QCOMPARE(loan[0],
                 QVariantList({run.reader, run.bindings[0], iso(today()), 14, iso(today().addDays(14)), 0, 0}));
        QVERIFY(!run.d.bindingIn(run.bindings[0]));
        QCOMPARE(run.d.inStock(run.publication), 4);
        QCOMPARE(run.d.orderState(run.orders[0]), QString("issued 14"));
        // The desk shows the result: on hand, history with the new loan, an empty list.
        QCOMPARE(run.d.form->Label37->text(), QString("1"));
        QCOMPARE(run.d.form->DBGrid3->cellText(0, 4), today().toString("dd.MM.yyyy"));
        QCOMPARE(run.d.form->DBGrid3->cellText(0, 6), today().addDays(14).toString("dd.MM.yyyy"));
        QCOMPARE(run.d.form->ADOQuery5->recordCount(), 0);
        QCOMPARE(run.d.form->Label19->text(), QString("0"));
    }

    void everyOrderOnceFromTheFirst() {
        Run run(QList<OrderSpec>{{3}, {4}, {5}});
        run.d.form->ADOQuery5->last(); // the current row is elsewhere
        run.d.dialogs.planInformation(kDone);
        run.d.form->Button1->click();
        QVERIFY(run.d.dialogs.done());
        QCOMPARE(run.states(), QStringList({"issued 3", "issued 4", "issued 5"}));
        // Sorted by the loan's key, the terms 3, 4, 5 show that the loans were made from the first
        // order to the last, although the current row was the last one.
        QCOMPARE(run.d.db.rows("select Срок from Выдача order by Код_выдачи"), QList<QVariantList>({{3}, {4}, {5}}));
    }

    void runAfterYesTouchesNothingTwice() {
        Run run(QList<OrderSpec>{{7}, {0}, {21}});
        run.d.dialogs.planQuestion(true, kQuestion);
        run.d.form->Button1->click();
        QVERIFY(run.d.dialogs.done());
        // The list still shows all three; the librarian enters the days and runs again.
        QAbstractItemModel *m = run.d.form->DBGrid1->model();
        // Row 1 is the second order and column 5 its days; the value goes in as text, as typed in
        // the grid.
        QVERIFY(m->setData(m->index(1, 5), "9", Qt::EditRole));
        run.d.dialogs.planInformation(kDone);
        // The first order is still listed but already issued, so this press has to pass over it. A
        // second issue would show up below as a fourth loan and a second row for its binding.
        run.d.form->Button1->click();
        QVERIFY(run.d.dialogs.done());
        QCOMPARE(run.states(), QStringList({"issued 7", "issued 9", "issued 21"}));
        QCOMPARE(run.d.count("select count(*) from Выдача"), 3);
        QCOMPARE(run.d.inStock(run.publication), 2);
        QCOMPARE(run.d.count("select count(*) from Выдача where Код_номера_переплета=?", {run.bindings[0]}), 1);
    }

    void pendingEditInTheGridCounts_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("state");
        QTest::addColumn<bool>("asked");
        QTest::newRow("days typed") << "12"
                                    << "issued 12" << false;
        QTest::newRow("days emptied") << ""
                                      << "declined" << true;
    }
    void pendingEditInTheGridCounts() {
        QFETCH(QString, typed);
        QFETCH(QString, state);
        QFETCH(bool, asked);
        // The stored 30 differs from both expected results, so a run that ignored the open editor
        // would give "issued 30" and fail.
        Run run(QList<OrderSpec>{{30}});
        run.d.showReaderTab();
        ui::DBGrid *grid = run.d.form->DBGrid1;
        const QModelIndex cell = grid->model()->index(0, 5);
        grid->setCurrentIndex(cell);
        grid->edit(cell);
        auto *editor = qobject_cast<QLineEdit *>(grid->indexWidget(cell));
        if (!editor)
            editor = grid->viewport()->findChild<QLineEdit *>();
        QVERIFY(editor);
        // Without the selection the typed 12 would be added to the 30 already in the cell instead
        // of replacing it.
        editor->selectAll();
        if (typed.isEmpty())
            QTest::keyClick(editor, Qt::Key_Delete);
        else
            QTest::keyClicks(editor, typed);
        if (asked)
            run.d.dialogs.planQuestion(false, kQuestion);
        run.d.dialogs.planInformation(kDone);
        // click() does not move the keyboard focus, so the editor is not closed by losing it; the
        // run itself has to take over the typed text.
        run.d.form->Button1->click(); // the editor is still open
        QVERIFY(run.d.dialogs.done());
        QCOMPARE(run.d.orderState(run.orders[0]), state);
    }

    void negativeDaysStoreNothing() {
        // The valid order comes first on purpose. It must stay new as well, which means that the
        // days of the whole list are checked before anything is issued.
        Run run(QList<OrderSpec>{{5}, {-3}});
        run.d.dialogs.planError(
            "Количество дней для переплета № П-2 не может быть отрицательным. Заказы не обработаны.");
        run.d.form->Button1->click();
        QVERIFY(run.d.dialogs.done());
        QCOMPARE(run.states(), QStringList({"new", "new"}));
        QCOMPARE(run.d.count("select count(*) from Выдача"), 0);
    }

    void failureMidOrderLeavesThatOrderUntouched() {
        Run run(QList<OrderSpec>{{7}, {8}, {9}});
        // The second order's publication update fails: its loan and binding must not stay.
        const int p2 = run.d.publication("Другая книга", 3);
        // Moving the second binding to a publication of its own lets the refusal below hit that
        // order alone; the first and third still update the original publication.
        run.d.db.exec("update Переплеты set Код_издания=? where Код_номера_переплета=?", {p2, run.bindings[1]});
        run.d.db.refuse("fail", "update", "Издание", "диск переполнен", "old.Код_издания=" + QString::number(p2));
        run.d.dialogs.planError();
        run.d.form->Button1->click();
        QVERIFY(run.d.dialogs.done());
        QVERIFY(run.d.dialogs.errors().first().contains("диск переполнен"));
        // The first order stays issued, and the box says so.
        QVERIFY2(run.d.dialogs.errors().first().endsWith(
                     " Обработано заказов: 1 из 3, они сохранены; остальные заказы не обработаны и остаются новыми."),
                 qPrintable(run.d.dialogs.errors().first()));
        // The third order is not attempted after the failure, so it stays new although nothing is
        // wrong with it.
        QCOMPARE(run.states(), QStringList({"issued 7", "new", "new"}));
        QCOMPARE(run.d.db.rows("select Код_номера_переплета from Выдача"), QList<QVariantList>{{run.bindings[0]}});
        QVERIFY(run.d.bindingIn(run.bindings[1]));
        QCOMPARE(run.d.inStock(p2), 3);
        QCOMPARE(run.d.inStock(run.publication), 4);
        // The failed unit of work must be closed as well as undone, or the next press would start
        // inside it.
        QVERIFY(!run.d.db.connection.inTransaction());
    }

    // The server ends the desk's session while the fourth order is being issued: the three
    // before it (one declined) are stored, and the box says so instead of "nothing saved".
    // The next press finishes the rest.
    void connectionLostMidRunSaysWhatWasStored() {
        if (!testing_support::TempDatabase::onServer())
            QSKIP("a connection to lose is the server's");
        Run run(QList<OrderSpec>{{7}, {0}, {9}, {10}, {11}});
        const int before = run.d.inStock(run.publication);
        // The fourth order's loan waits in a trigger until another session ends the desk's.
        run.d.db.exec("create function desk_waits() returns trigger language plpgsql as"
                      " $$ begin perform pg_sleep(120); return new; end $$");
        // The condition on the binding limits the wait to the fourth order; the loans of the first
        // and third are inserted without delay.
        run.d.db.exec("create trigger desk_waits before insert on Выдача for each row when"
                      " (new.Код_номера_переплета = " +
                      QString::number(run.bindings[3]) + ") execute function desk_waits()");
        // Read through the desk's own connection before the run, because this is the session that
        // the other one has to end.
        const qint64 desk = run.d.db.scalar("select pg_backend_pid()").toLongLong();
        PGconn *other = PQconnectdb(run.d.db.location().toUtf8().constData());
        // A failing QVERIFY returns from the test at once; the guard closes the connection on that
        // path too.
        auto closeOther = qScopeGuard([other] { PQfinish(other); });
        QVERIFY2(PQstatus(other) == CONNECTION_OK, PQerrorMessage(other));
        const QString pid = QString::number(desk);
        // PQsendQuery returns without waiting, so the block runs on the server while click() below
        // holds this thread. It looks up to 1200 times at 0.05 s, about 60 s, well within the
        // trigger's 120 s sleep. The snapshot is cleared on each pass because activity data may
        // stay cached within a transaction, and the desk's wait would then not be seen.
        QVERIFY(PQsendQuery(other, ("do $$ begin for i in 1..1200 loop"
                                    " perform pg_stat_clear_snapshot();"
                                    " if exists (select 1 from pg_stat_activity where pid = " +
                                    pid +
                                    " and wait_event = 'PgSleep') then"
                                    " perform pg_terminate_backend(" +
                                    pid +
                                    ", 30000); return; end if;"
                                    " perform pg_sleep(0.05); end loop;"
                                    " raise exception 'the desk never waited in its trigger'; end $$")
                                       .toUtf8()
                                       .constData()));

        run.d.dialogs.planQuestion(false, kQuestion);
        // The declined order counts as processed: issued 7, declined, issued 9 make 3 of 5, though
        // just two loans are stored.
        run.d.dialogs.planError("Связь с сервером базы данных потеряна во время обработки заказов. Обработано "
                                "заказов: 3 из 5, они сохранены; остальные заказы не обработаны и остаются новыми. "
                                "Следующее действие снова подключится к серверу.");
        run.d.form->Button1->click();
        QVERIFY(run.d.dialogs.done());
        bool ended = false;
        // Results are read until null, each one cleared. If the block raised its exception, ended
        // becomes false and the server's message is logged.
        while (PGresult *r = PQgetResult(other)) {
            ended = PQresultStatus(r) == PGRES_COMMAND_OK;
            if (!ended)
                qWarning("%s", PQresultErrorMessage(r));
            PQclear(r);
        }
        QVERIFY(ended);

        QCOMPARE(run.states(), QStringList({"issued 7", "declined", "issued 9", "new", "new"}));
        QCOMPARE(run.d.count("select count(*) from Выдача"), 2);
        QCOMPARE(run.d.inStock(run.publication), before - 2);
        QVERIFY(run.d.bindingIn(run.bindings[3]));

        // Dropped before the second press, which issues the fourth order again and would otherwise
        // sleep in the trigger once more.
        run.d.db.dropTrigger("desk_waits", "Выдача");
        run.d.dialogs.planInformation(kDone);
        run.d.form->Button1->click();
        QVERIFY(run.d.dialogs.done());
        // The declined order keeps its state and brings no new question; the two new loans lower
        // the stock from before - 2 to before - 4.
        QCOMPARE(run.states(), QStringList({"issued 7", "declined", "issued 9", "issued 10", "issued 11"}));
        QCOMPARE(run.d.count("select count(*) from Выдача"), 4);
        QCOMPARE(run.d.inStock(run.publication), before - 4);
    }

    void countInStockNeverBelowZero() {
        // The binding is there while the publication's count is already 0. The loan must still be
        // made, and the count must stay at 0 rather than become -1.
        Run run(QList<OrderSpec>{{7}}, 0);
        run.d.dialogs.planInformation(kDone);
        run.d.form->Button1->click();
        QVERIFY(run.d.dialogs.done());
        QCOMPARE(run.d.orderState(run.orders[0]), QString("issued 7"));
        QCOMPARE(run.d.inStock(run.publication), 0);
    }

    void noUnitOfWorkOpenWhileAsking() {
        Run run(QList<OrderSpec>{{7}, {0}});
        // Looks at the connection from inside the question box.
        struct Probe : ui::ScriptedDialogs {
            Desk *desk = nullptr;
            int asked = 0;
            // Starts as true, so the check below fails unless the question was asked and found no
            // transaction open.
            bool open = true;
            bool question(const QString &text) override {
                ++asked;
                open = desk->db.connection.inTransaction();
                return ui::ScriptedDialogs::question(text);
            }
        } probe;
        probe.desk = &run.d;
        // Planned on the probe and not on the desk's dialogs, since the boxes of this run go to
        // the probe.
        probe.planQuestion(false, kQuestion);
        probe.planInformation(kDone);
        run.d.form->Button1->click();
        QVERIFY(probe.done());
        QCOMPARE(probe.asked, 1);
        // The first order has been issued by then, so its transaction must have ended before the
        // question. An open one would hold its row locks for as long as the librarian takes to
        // answer.
        QVERIFY(!probe.open);
        QCOMPARE(run.states(), QStringList({"issued 7", "declined"}));
    }
};

LIBRARY_TEST(TestOrderProcessing)
#include "test_order_processing.moc"
