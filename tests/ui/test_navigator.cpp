// The navigator: its own action first, then the click event (also after a declined delete,
// never after a failed action); buttons enabled by the dataset's state and position.

#include "support/registry.h"
#include "ui/db_controls.h"
#include "ui/db_navigator.h"
#include "ui/guard.h"
#include "ui_support.h"

#include <QPushButton>

using ui_tests::Bench;
using NB = ui::NavigateButton;

namespace {
// Records the button carried by each click signal in order, so one list comparison checks both
// which clicks arrived and how many. It is a QObject so that it can serve as the receiver of a
// connection.
struct Clicks : QObject {
    QList<NB> got;
    void DBNavigator1Click(NB b) { got << b; }
};

// Joins the names of the enabled buttons in enum order, values 0 to 9. The expected strings in the
// table must therefore keep the order first, prior, next, last, insert, delete, edit, post,
// cancel, refresh. With nothing enabled the result is an empty string.
QString enabledSet(const ui::DBNavigator &nav) {
    QStringList on;
    for (int i = 0; i < 10; ++i)
        if (nav.isButtonEnabled(NB(i)))
            on << ui::navigateButtonName(NB(i));
    return on.join(' ');
}
} // namespace

// Each test builds a Bench with a database and scripted dialogs, binds a navigator to a query
// through a source, and presses buttons. Results are checked on three sides: the recorded clicks,
// the dataset, and the table read back with SQL. The navigator is declared after the Bench, so it
// is destroyed first.
class TestNavigator : public QObject {
    Q_OBJECT

private slots:
    // Supplies the rows for the test of the same name without the _data suffix. setUp holds
    // space-separated steps that are run on the open query, and enabled is the string enabledSet()
    // must return.
    void enabledStatesFollowTheDataset_data() {
        QTest::addColumn<int>("rows");
        QTest::addColumn<QString>("setUp");
        QTest::addColumn<QString>("enabled");
        QTest::newRow("closed") << 3 << "close"
                                << "";
        // With no row there is nothing to move to, edit or delete, so only adding and refreshing
        // remain.
        QTest::newRow("open, empty") << 0 << ""
                                     << "insert refresh";
        QTest::newRow("first of three") << 3 << ""
                                        << "next last insert delete edit refresh";
        QTest::newRow("middle") << 3 << "next"
                                << "first prior next last insert delete edit refresh";
        QTest::newRow("last") << 3 << "last"
                              << "first prior insert delete edit refresh";
        // A single row is first and last at once, so all four move buttons are off.
        QTest::newRow("single row") << 1 << ""
                                    << "insert delete edit refresh";
        // Editing swaps edit for post and cancel, while the move buttons still follow the
        // position.
        QTest::newRow("editing the middle") << 3 << "next edit"
                                            << "first prior next last insert delete post cancel refresh";
        QTest::newRow("inserting into an empty one") << 0 << "insert"
                                                     << "insert delete post cancel refresh";
        QTest::newRow("after cancel") << 3 << "next edit cancel"
                                      << "first prior next last insert delete edit refresh";
        // With the edited row kept, an edit in progress leaves only post and cancel. The next case
        // shows that the option changes nothing while browsing: it expects the same set as
        // "middle".
        QTest::newRow("keeping the edited row") << 3 << "keep next edit"
                                                << "post cancel";
        QTest::newRow("keeping, browsing") << 3 << "keep next"
                                           << "first prior next last insert delete edit refresh";
    }
    void enabledStatesFollowTheDataset() {
        QFETCH(int, rows);
        QFETCH(QString, setUp);
        QFETCH(QString, enabled);
        Bench b;
        ui_tests::addCities(b.db, rows);
        auto &q = b.query("select * from Города order by Код_города");
        ui::DBNavigator nav("DBNavigator1");
        // Bound before the steps run, so the buttons have to follow later changes of the dataset
        // rather than be worked out once at binding.
        nav.setDataSource(&b.source(q));
        for (const QString &step : setUp.split(' ', Qt::SkipEmptyParts)) {
            if (step == "keep")
                nav.setKeepEditedRow(true);
            else if (step == "close")
                q.close();
            else if (step == "next")
                q.next();
            else if (step == "last")
                q.last();
            else if (step == "edit")
                q.edit();
            else if (step == "insert")
                q.insert();
            else if (step == "cancel")
                q.cancel();
        }
        QCOMPARE(enabledSet(nav), enabled);
    }

    void clickComesAfterTheActionWithTheButton() {
        Bench b;
        ui_tests::addCities(b.db, 3);
        auto &q = b.query("select * from Города order by Код_города");
        ui::DBNavigator nav("DBNavigator1");
        nav.setDataSource(&b.source(q));
        Clicks c;
        int rowSeen = -1;
        ui::connectGuarded(&nav, &ui::DBNavigator::clicked, &c, &Clicks::DBNavigator1Click);
        // Reads the dataset position at the moment the signal arrives, which shows whether the
        // move came before the click. Indexes start at 0: Last on three rows gives 2, and Prior
        // then gives 1.
        ui::connectGuarded(&nav, &ui::DBNavigator::clicked, &c, [&] { rowSeen = q.currentIndex(); });
        nav.button(NB::Last)->click();
        QCOMPARE(c.got, QList<NB>{NB::Last});
        QCOMPARE(rowSeen, 2); // the dataset had moved when the handler ran
        nav.button(NB::Prior)->click();
        QCOMPARE(rowSeen, 1);
        nav.button(NB::Edit)->click();
        q.fieldByName("Город").setValue("Тула");
        nav.button(NB::Post)->click();
        QCOMPARE(c.got, (QList<NB>{NB::Last, NB::Prior, NB::Edit, NB::Post}));
        // Index 1 is the second city in key order, so the posted name is looked up under key 2.
        QCOMPARE(b.db.scalar("select Город from Города where Код_города=2").toString(), QString("Тула"));
        QVERIFY(b.dialogs.done());
    }

    void declinedDeleteStillRaisesTheClick() {
        Bench b;
        ui_tests::addCities(b.db, 2);
        auto &q = b.query("select * from Города order by Код_города");
        ui::DBNavigator nav("DBNavigator1");
        nav.setDataSource(&b.source(q));
        Clicks c;
        ui::connectGuarded(&nav, &ui::DBNavigator::clicked, &c, &Clicks::DBNavigator1Click);

        // Planned before the click because the question is asked while the click is being handled.
        // Answering no is not a failure: the click is still signalled, and both the table and the
        // dataset keep two rows.
        b.dialogs.planQuestion(false, ui::DBNavigator::kDeleteConfirmation);
        nav.button(NB::Delete)->click();
        QCOMPARE(c.got, QList<NB>{NB::Delete});
        QCOMPARE(b.db.scalar("select count(*) from Города").toInt(), 2);
        QCOMPARE(q.recordCount(), 2);

        b.dialogs.planQuestion(true, ui::DBNavigator::kDeleteConfirmation);
        nav.button(NB::Delete)->click();
        QCOMPARE(c.got, (QList<NB>{NB::Delete, NB::Delete}));
        QCOMPARE(b.db.scalar("select count(*) from Города").toInt(), 1);
        QCOMPARE(q.recordCount(), 1);
        QVERIFY(b.dialogs.done());
    }

    void failedActionsRaiseNoClick() {
        Bench b;
        ui_tests::addCities(b.db, 1);
        // This publisher refers to city 1, which is what makes the database refuse the deletion of
        // that city further down.
        b.db.exec("insert into Издательства (Название, Код_города) values ('Наука', 1)");
        auto &bindings = b.query("select * from Переплеты order by Код_номера_переплета", "ADOQuery2");
        ui::DBNavigator nav("DBNavigator2");
        nav.setDataSource(&b.source(bindings, "DataSource2"));
        Clicks c;
        ui::connectGuarded(&nav, &ui::DBNavigator::clicked, &c, &Clicks::DBNavigator1Click);

        // A post the database refuses (no such publication): shown, no click, still inserting.
        nav.button(NB::Insert)->click();
        bindings.fieldByName("Номер_переплета").setValue("П-1");
        bindings.fieldByName("Код_издания").setValue(999);
        b.dialogs.planError();
        nav.button(NB::Post)->click();
        QCOMPARE(c.got, QList<NB>{NB::Insert});
        QCOMPARE(b.dialogs.errors().size(), 1);
        // A refused post keeps the dataset in Insert with nothing stored, so the user can correct
        // the input or press Cancel, as the next click does.
        QCOMPARE(bindings.state(), data::State::Insert);
        QCOMPARE(b.db.scalar("select count(*) from Переплеты").toInt(), 0);
        nav.button(NB::Cancel)->click();
        QCOMPARE(c.got, (QList<NB>{NB::Insert, NB::Cancel}));

        // A confirmed delete the database refuses (a publisher is in that city): no click.
        auto &cities = b.query("select * from Города", "ADOQuery3");
        // The same navigator is pointed at another dataset. The click list carries on, so after
        // the refused delete it must still hold just Insert and Cancel.
        nav.setDataSource(&b.source(cities, "DataSource3"));
        // Two boxes are expected in this order: the confirmation, answered yes, then the error
        // from the database.
        b.dialogs.planQuestion(true, ui::DBNavigator::kDeleteConfirmation);
        b.dialogs.planError();
        nav.button(NB::Delete)->click();
        QCOMPARE(c.got, (QList<NB>{NB::Insert, NB::Cancel}));
        QCOMPARE(b.db.scalar("select count(*) from Города").toInt(), 1);
        QVERIFY(b.dialogs.done());
    }

    void visibleSetAndPendingEntryInputIsPosted() {
        Bench b;
        ui_tests::addCities(b.db, 2);
        auto &q = b.query("select * from Города order by Код_города");
        auto &src = b.source(q);
        ui::DBNavigator nav("DBNavigator2");
        nav.setDataSource(&src);
        nav.setVisibleButtons(ui::DBNavigator::AllButPost);
        // isHidden() is used because the navigator itself is never shown: isVisible() would be
        // false for every button, whatever set was chosen.
        QVERIFY(nav.button(NB::Post)->isHidden());
        QVERIFY(!nav.button(NB::Cancel)->isHidden());
        nav.setVisibleButtons(ui::DBNavigator::MoveButtons);
        QVERIFY(nav.button(NB::Insert)->isHidden());
        QVERIFY(!nav.button(NB::Last)->isHidden());
        QCOMPARE(nav.button(NB::Next)->objectName(), QString("DBNavigator2_next"));
        // A click leaves pending input where it is; Tab reaches the buttons for keyboard use.
        QVERIFY(!(nav.button(NB::Next)->focusPolicy() & Qt::ClickFocus));
        QVERIFY(nav.button(NB::Next)->focusPolicy() & Qt::TabFocus);
        // press() takes the button's action without a mouse click, so it has to respect the
        // visible set itself; otherwise a row would be inserted here.
        nav.press(NB::Insert); // hidden: nothing
        QCOMPARE(q.state(), data::State::Browse);

        // Typed into an entry, not yet left: the navigator's post takes it.
        nav.setVisibleButtons(ui::DBNavigator::AllButtons);
        ui::DBEdit edit("DBEdit1");
        edit.setDataSource(&src, "Город");
        edit.setText("Орёл");
        // setText() does not emit textEdited, so the signal is sent by hand to imitate typing. It
        // is this signal that puts the dataset into Edit.
        emit edit.textEdited("Орёл");
        QCOMPARE(q.state(), data::State::Edit);
        // click() does not move the focus, so the entry never sees itself being left. The post has
        // to collect the pending text before writing the row.
        nav.button(NB::Post)->click();
        QCOMPARE(b.db.scalar("select Город from Города where Код_города=1").toString(), QString("Орёл"));
        QVERIFY(b.dialogs.done());
    }
};

LIBRARY_TEST(TestNavigator)
#include "test_navigator.moc"
