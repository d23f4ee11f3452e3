// Entries, multi-line entries and check boxes bound to a field.

#include "support/registry.h"
#include "ui/db_controls.h"
#include "ui/guard.h"
#include "ui_support.h"

#include <QHelpEvent>
#include <QPushButton>
#include <QToolTip>
#include <QVBoxLayout>

using ui_tests::Bench;

namespace {
// A real window with two bound entries one above the other: `edit` is the one under test, `other`
// gives the focus somewhere to go. Both entries are children of `window`, so they go with it. The
// data source is only pointed to, which is why the tests declare the window after the bench and
// its source: it is destroyed first.
struct EntryWindow {
    QWidget window;
    ui::DBEdit *edit;
    ui::DBEdit *other;
    EntryWindow(data::DataSource &source, const QString &field, const QString &otherField) {
        auto *box = new QVBoxLayout(&window);
        edit = new ui::DBEdit("DBEdit1", &window);
        other = new ui::DBEdit("DBEdit2", &window);
        box->addWidget(edit);
        box->addWidget(other);
        edit->setDataSource(&source, field);
        other->setDataSource(&source, otherField);
    }
    // Shows the window and puts the focus in `edit`. A widget has the keyboard focus only while
    // its window is active, so the wait comes first. A false result means the window was never
    // activated or the entry did not take the focus, and the key and focus checks after it would
    // mean nothing.
    bool show() {
        window.show();
        window.activateWindow();
        if (!QTest::qWaitForWindowActive(&window))
            return false;
        edit->setFocus();
        return edit->hasFocus();
    }
};

// Replaces the text by key events, as a user would. QLineEdit emits textEdited for keys but not
// for setText, and the tests rely on that signal to start editing. An empty `text` just clears the
// entry.
void typeInto(QLineEdit *edit, const QString &text) {
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    for (QChar ch : text)
        QTest::keyClick(edit, ch.toLatin1() ? ch.toLatin1() : 'x'); // Latin test texts only
}
} // namespace

// Each test builds its own Bench, so no rows, planned errors or edit state pass from one to the
// next.
class TestEntries : public QObject {
    Q_OBJECT

private slots:
    // Tests destroy their windows as they end. With Qt's default, closing the last one would ask
    // the application to quit while later tests still need the event loop.
    void initTestCase() { qApp->setQuitOnLastWindowClosed(false); }

    void valueThatDoesNotConvertIsRefusedOnLeaving_data() {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("bad");
        QTest::addColumn<QString>("good");
        QTest::addColumn<QString>("stored");
        QTest::newRow("integer") << "Читатели"
                                 << "Телефон_дом"
                                 << "12ab"
                                 << "345"
                                 << "345";
        // Neither the day 32 nor the month 13 exists. The good value is typed day first, and the
        // database must return it year first: 05.03.2026 becomes 2026-03-05, the fifth of March.
        QTest::newRow("date") << "Выдача"
                              << "Дата_выдачи"
                              << "32.13.2026"
                              << "05.03.2026"
                              << "2026-03-05";
        // Eleven characters are refused; the three of "A-7" are accepted and stored unchanged.
        QTest::newRow("text too long") << "Читатели"
                                       << "Номер_билета"
                                       << "12345678901"
                                       << "A-7"
                                       << "A-7";
    }
    // Runs once per data row: types a bad value, tries to leave, corrects it, leaves and posts.
    void valueThatDoesNotConvertIsRefusedOnLeaving() {
        QFETCH(QString, table);
        QFETCH(QString, field);
        QFETCH(QString, bad);
        QFETCH(QString, good);
        QFETCH(QString, stored);
        Bench b;
        if (table == "Читатели")
            b.db.exec("insert into Читатели (Номер_билета, Фамилия, Телефон_дом) values ('1', 'Иванов', 100)");
        else
            b.db.exec("insert into Выдача (Срок, Дата_выдачи) values (7, '2026-01-10')");
        auto &q = b.query("select * from " + table);
        // Read before any typing, so that the refusal can be shown to leave the field's value as
        // it was.
        const QString before = q.fieldByName(field).asString();
        EntryWindow w(b.source(q), field, table == "Читатели" ? "Фамилия" : "Срок");
        QVERIFY(w.show());

        typeInto(w.edit, bad);
        QCOMPARE(q.state(), data::State::Edit); // typing started editing
        // Planned before the Tab, because the error is reported while the focus is leaving the
        // entry.
        b.dialogs.planError();
        QTest::keyClick(w.edit, Qt::Key_Tab); // leaves the entry
        // Lets queued events run, so the focus has settled and a second report, if there were one,
        // would be counted.
        QTest::qWait(20);
        QCOMPARE(b.dialogs.errors().size(), 1);
        QVERIFY2(b.dialogs.errors().at(0).contains(field), qPrintable(b.dialogs.errors().at(0)));
        QCOMPARE(q.fieldByName(field).asString(), before); // nothing stored
        QVERIFY(!q.modified());
        QVERIFY(w.edit->hasFocus());   // the focus stays
        QCOMPARE(w.edit->text(), bad); // the user can correct it

        typeInto(w.edit, good);
        QTest::keyClick(w.edit, Qt::Key_Tab);
        QTest::qWait(20);
        QVERIFY(w.other->hasFocus());
        // Still the one error from the bad value: leaving with the good one adds none.
        QCOMPARE(b.dialogs.errors().size(), 1);
        q.post();
        QCOMPARE(b.db.scalar("select " + field + " from " + table).toString(), stored);
        QVERIFY(b.dialogs.done());
    }

    // A click on a button that posts the row: the refusal is told once, by the post.
    void clickOnAButtonAfterABadValueTellsOnce() {
        Bench b;
        b.db.exec("insert into Читатели (Номер_билета, Фамилия, Телефон_дом) values ('1', 'Иванов', 100)");
        auto &q = b.query("select * from Читатели");
        EntryWindow w(b.source(q), "Телефон_дом", "Фамилия");
        auto *accept = new QPushButton("Принять", &w.window);
        w.window.layout()->addWidget(accept);
        // The post throws when the pending text does not convert. The guard turns that into an
        // error dialog, since an exception must not leave a slot and pass through Qt's event
        // handling.
        QObject::connect(accept, &QPushButton::clicked, accept, [&] { ui::guarded([&] { q.post(); }); });
        QVERIFY(w.show());
        typeInto(w.edit, "12ab");
        b.dialogs.planError();
        QTest::mouseClick(accept, Qt::LeftButton);
        QTest::qWait(20);
        // If the entry reported the refusal on losing the focus and the post reported it again,
        // this would be 2.
        QCOMPARE(b.dialogs.errors().size(), 1);
        QVERIFY(b.dialogs.errors().at(0).contains("Телефон_дом"));
        QCOMPARE(b.db.scalar("select Телефон_дом from Читатели").toInt(), 100);
        QCOMPARE(q.state(), data::State::Edit);
        // Leaving for another entry still refuses at once.
        w.edit->setFocus();
        // A second planned error, for the second refusal: here no post follows, so the entry
        // itself must report, and the total goes from 1 to 2.
        b.dialogs.planError();
        QTest::mouseClick(w.other, Qt::LeftButton);
        QTest::qWait(20);
        QCOMPARE(b.dialogs.errors().size(), 2);
        QVERIFY(b.dialogs.done());
    }

    // The entry has no window and is never shown, so no focus change can check its text. The
    // refusal has to come from the post, which takes the pending input of the bound entry.
    void refusedValueStopsThePost() {
        Bench b;
        b.db.exec("insert into Читатели (Номер_билета, Телефон_дом) values ('1', 100)");
        auto &q = b.query("select * from Читатели");
        auto &src = b.source(q);
        ui::DBEdit edit("DBEdit7");
        edit.setDataSource(&src, "Телефон_дом");
        QCOMPARE(edit.text(), QString("100"));
        edit.setText("сто");
        // setText does not emit textEdited, so the signal is sent by hand to make the text count
        // as typed.
        emit edit.textEdited("сто");
        bool refused = false;
        try {
            q.post();
        } catch (const data::ValueError &e) {
            // The message must name the field. If the post throws nothing, `refused` stays false
            // and the test fails below.
            refused = e.message().contains("Телефон_дом");
        }
        QVERIFY(refused);
        QCOMPARE(q.state(), data::State::Edit);
        QCOMPARE(b.db.scalar("select Телефон_дом from Читатели").toInt(), 100);
    }

    void entryFollowsRowsAndDropsPendingInput() {
        Bench b;
        ui_tests::addCities(b.db, 2);
        auto &q = b.query("select * from Города order by Код_города");
        auto &src = b.source(q);
        ui::DBEdit edit("DBEdit2");
        ui::DBMemo memo("DBMemo1");
        edit.setDataSource(&src, "Город");
        memo.setDataSource(&src, "Город");
        QCOMPARE(edit.text(), QString("Город1"));
        QCOMPARE(memo.text(), QString("Город1"));
        q.next();
        QCOMPARE(edit.text(), QString("Город2"));
        QCOMPARE(memo.text(), QString("Город2"));

        // Typed, then cancelled: the field's text again, nothing written.
        edit.setText("Рязань");
        emit edit.textEdited("Рязань");
        QVERIFY(edit.hasPendingInput());
        q.cancel();
        QCOMPARE(edit.text(), QString("Город2"));
        QVERIFY(!edit.hasPendingInput());

        // Memo typing edits and is posted on a move to another row.
        memo.setPlainText("Калуга");
        // For the memo a change made by setPlainText is enough to start editing; the entry above
        // needed textEdited.
        QCOMPARE(q.state(), data::State::Edit);
        // Moving off the changed row posts it without an explicit call, and the query below reads
        // the new text from the database.
        q.first();
        QCOMPARE(b.db.scalar("select Город from Города where Код_города=2").toString(), QString("Калуга"));
        QCOMPARE(memo.text(), QString("Город1"));

        q.close();
        QCOMPARE(edit.text(), QString());
        QVERIFY(b.dialogs.done());
    }

    // Keys reach the focused entry but change neither its text nor the state of the query.
    void readOnlyEntryDoesNotEdit() {
        Bench b;
        ui_tests::addCities(b.db, 1);
        auto &q = b.query("select * from Города");
        EntryWindow w(b.source(q), "Код_города", "Город");
        w.edit->setReadOnly(true);
        QVERIFY(w.show());
        QTest::keyClicks(w.edit, "99");
        QCOMPARE(w.edit->text(), QString("1"));
        QCOMPARE(q.state(), data::State::Browse);
    }

    // An entry too narrow for its value shows it whole in a tooltip; one wide enough, none.
    void aCutValueShowsWholeInATooltip() {
        Bench b;
        const QString whole = "Санкт-Петербург, Васильевский остров, 7-я линия, дом 34";
        b.db.exec("insert into Города (Город) values (?)", {whole});
        auto &q = b.query("select * from Города");
        EntryWindow w(b.source(q), "Город", "Код_города");
        QVERIFY(w.show());
        // Returns the tooltip text the entry shows, or an empty string if it shows none. The event
        // is sent directly, so the test needs no mouse hovering or tooltip delay.
        const auto tipAt = [](QLineEdit *edit) {
            QToolTip::hideText(); // one shown before goes after a moment
            // Without this wait a tooltip left from the call before could be taken for a new one.
            // The text returned on a timeout equals no expected value, so the comparison fails and
            // prints the reason.
            if (!QTest::qWaitFor([] { return !QToolTip::isVisible(); }))
                return QString("(the tooltip before stays)");
            QHelpEvent help(QEvent::ToolTip, QPoint(2, 2), edit->mapToGlobal(QPoint(2, 2)));
            QApplication::sendEvent(edit, &help);
            return QToolTip::isVisible() ? QToolTip::text() : QString();
        };
        w.edit->setFixedWidth(60);
        QCOMPARE(tipAt(w.edit), whole);
        // Tests the limit itself: at the width computed for the whole value, nothing is cut and no
        // tooltip may appear.
        w.edit->setFixedWidth(ui::widthShowing(w.edit, whole));
        QCOMPARE(tipAt(w.edit), QString());
        QCOMPARE(tipAt(w.other), QString()); // "1" fits
    }

    // The three rows cover true, false and a field left out of the insert. The clicks then take
    // row B from false to true, back to false and to true again, so the post stores 1.
    void checkBoxShowsAndWritesYesNo() {
        Bench b;
        b.db.exec("insert into Переплеты (Номер_переплета, Наличие) values ('A', true)");
        b.db.exec("insert into Переплеты (Номер_переплета, Наличие) values ('B', false)");
        b.db.exec("insert into Переплеты (Номер_переплета) values ('C')");
        auto &q = b.query("select * from Переплеты order by Код_номера_переплета");
        ui::DBCheckBox box("DBCheckBox1", "Есть в наличии");
        box.setDataSource(&b.source(q), "Наличие");
        QVERIFY(box.isChecked());
        q.next();
        QVERIFY(!box.isChecked());
        q.next();
        QVERIFY(!box.isChecked()); // empty: unchecked
        // Back from C to B, whose stored value is false, so that the first click has something to
        // change.
        q.prior();
        box.click(); // the user: edit state, true at once
        QCOMPARE(q.state(), data::State::Edit);
        QVERIFY(q.fieldByName("Наличие").asBoolean());
        QVERIFY(box.isChecked());
        box.click();
        QVERIFY(!q.fieldByName("Наличие").asBoolean());
        box.click();
        q.post();
        QCOMPARE(b.db.scalar("select Наличие from Переплеты where Номер_переплета='B'").toInt(), 1);
        // Set after the post, with the query browsing again: a click that got through would clear
        // the box and start editing, and the two checks below would catch either.
        box.setReadOnly(true);
        box.click();
        QVERIFY(box.isChecked());
        QCOMPARE(q.state(), data::State::Browse);
        QVERIFY(b.dialogs.done());
    }
};

LIBRARY_TEST(TestEntries)
#include "test_entries.moc"
