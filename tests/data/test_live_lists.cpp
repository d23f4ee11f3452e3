// Lists that follow other programs' commits, on both homes: two connections to one library
// (two programs on one file, two desks on one server). A commit on one shows in the other's
// list with its current row, scroll position and column widths kept; a list whose row is
// being edited, or whose grid has a cell editor open, waits until that ends; on a server a
// lost session is made again and every list re-reads; the server tells a table once per
// transaction however many rows it changed; an idle desk sends the server nothing.

#include "support/database.h"
#include "support/registry.h"

#include "data/change_watch.h"
#include "data/dataset.h"
#include "data/pg_connection.h"
#include "ui/db_grid.h"
#include "ui/live_lists.h"

#include <QElapsedTimer>
#include <QHeaderView>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>

#include <libpq-fe.h>

using testing_support::TempDatabase;

namespace {

constexpr int kTitles = 300;   // more than a window shows, so the grid scrolls
constexpr int kWaitMs = 20000; // what a loaded machine may need; the watch itself looks every second

// Titles 1..n named "Заглавие 001".. in key order.
void seedTitles(TempDatabase &db, int n) {
    db.exec("with recursive n(i) as (select 1 union all select i + 1 from n where i < ?) "
            "insert into Заглавия (Заглавие) select 'Заглавие ' || replace(format('%3s', i), ' ', '0') from n",
            {n});
}

// A window with one list of the titles, in the order of their text, in a grid.
struct Window {
    explicit Window(data::Connection &c) : list(c, "ADOQuery1", &top), source("DataSource1", &list, &top) {
        list.setSql("select * from Заглавия order by Заглавие");
        list.open();
        grid = new ui::DBGrid("DBGrid1", &top);
        grid->setDataSource(&source);
        grid->resize(400, 300);
        top.resize(400, 300);
        top.show();
    }
    QWidget top;
    data::Query list;
    data::DataSource source;
    ui::DBGrid *grid = nullptr;

    QString title() { return list.fieldByName("Заглавие").asString(); }
};

} // namespace

class TestLiveLists : public QObject {
    Q_OBJECT

private slots:
    // Another program adds a title that sorts first and renames one: the list shows both,
    // on the same title as before (one row further down), the grid scrolled and its column
    // as wide as the user left them.
    void followsAnotherCommit() {
        TempDatabase db;
        seedTitles(db, kTitles);
        Window w(db.connection);
        ui::LiveLists live(db.connection);
        live.start();
        QVERIFY(w.list.locate("Заглавие", "Заглавие 200"));
        const int width = 171;
        w.grid->setColumnWidth(1, width);
        QScrollBar *scroll = w.grid->verticalScrollBar();
        QTRY_VERIFY(scroll->maximum() > 0);
        scroll->setValue(scroll->maximum() / 2);
        const int scrolled = scroll->value();
        QVERIFY(scrolled > 0);

        data::Connection other("other");
        other.open(db.location());
        QElapsedTimer clock;
        clock.start();
        other.transaction([&] {
            other.exec("insert into Заглавия (Заглавие) values ('Азбука')");
            other.exec("update Заглавия set Заглавие = 'Заглавие 007 второе' where Заглавие = 'Заглавие 007'");
        });
        QTRY_VERIFY_WITH_TIMEOUT(w.list.recordCount() == kTitles + 1, kWaitMs);
        qInfo("the list showed the other's commit after %lld ms", clock.elapsed());
        QCOMPARE(w.title(), QString("Заглавие 200"));
        QCOMPARE(w.list.currentIndex(), 200); // one row further down: «Азбука» came first
        QCOMPARE(w.grid->currentIndex().row(), 200);
        QCOMPARE(w.list.cellText(0, w.list.fieldIndex("Заглавие")), QString("Азбука"));
        QCOMPARE(w.list.cellText(7, w.list.fieldIndex("Заглавие")), QString("Заглавие 007 второе"));
        QCOMPARE(w.grid->columnWidth(1), width);
        QCOMPARE(scroll->value(), scrolled);
        QCOMPARE(live.waiting(), 0);
        other.close();
    }

    // While the row is being edited, or a cell editor is open, the list is left as it is,
    // the edit and the current row with it; once the edit ends it re-reads.
    void waitsForAnEdit_data() {
        QTest::addColumn<bool>("cellEditor");
        QTest::newRow("a row in edit state") << false;
        QTest::newRow("a cell editor open") << true;
    }
    void waitsForAnEdit() {
        QFETCH(bool, cellEditor);
        TempDatabase db;
        seedTitles(db, 20);
        Window w(db.connection);
        ui::LiveLists live(db.connection);
        live.start();
        QVERIFY(w.list.locate("Заглавие", "Заглавие 010"));
        const int column = w.grid->columnOf("Заглавие") >= 0 ? w.grid->columnOf("Заглавие") : 1;
        if (cellEditor) {
            w.grid->setFocus();
            w.grid->edit(w.grid->model()->index(w.list.currentIndex(), column));
            QVERIFY(w.grid->isEditing());
        } else {
            w.list.edit();
            w.list.fieldByName("Заглавие").setValue("Заглавие 010 правка");
        }

        data::Connection other("other");
        other.open(db.location());
        other.exec("insert into Заглавия (Заглавие) values ('Азбука')");
        // The watch hears it, and the list waits.
        QTRY_VERIFY_WITH_TIMEOUT(live.waiting() == 1, kWaitMs);
        QTest::qWait(3 * ui::LiveLists::kWaitMs);
        QCOMPARE(live.waiting(), 1);
        QCOMPARE(w.list.recordCount(), 20);
        QCOMPARE(w.list.currentIndex(), 9);
        QCOMPARE(w.grid->isEditing(), cellEditor);
        if (cellEditor) {
            QWidget *editor = QApplication::focusWidget();
            QVERIFY(editor && editor != w.grid);
            QTest::keyClick(editor, Qt::Key_Escape); // the editor closes, nothing typed
            QVERIFY(!w.grid->isEditing());
            if (w.list.state() == data::State::Edit)
                w.list.cancel(); // the row the editor put in edit state, unchanged
        } else {
            QCOMPARE(w.list.state(), data::State::Edit);
            QCOMPARE(w.title(), QString("Заглавие 010 правка"));
            w.list.post();
        }
        QTRY_VERIFY_WITH_TIMEOUT(w.list.recordCount() == 21, kWaitMs);
        QCOMPARE(w.title(), cellEditor ? QString("Заглавие 010") : QString("Заглавие 010 правка"));
        QCOMPARE(w.list.currentIndex(), 10);
        QCOMPARE(db.scalar("select count(*) from Заглавия where Заглавие = 'Заглавие 010 правка'").toInt(),
                 cellEditor ? 0 : 1);
        other.close();
    }

    // The watch tells which tables changed, once for a commit however many rows and
    // statements it had, and not for this connection's own commits on a server.
    void tellsTheTablesChanged() {
        TempDatabase db;
        data::ChangeWatch watch(db.connection);
        QSignalSpy told(&watch, &data::ChangeWatch::relationsChanged);
        watch.start();
        data::Connection other("other");
        other.open(db.location());
        other.transaction([&] {
            other.exec("with recursive n(i) as (select 1 union all select i + 1 from n where i < 500) "
                       "insert into Авторы (Автор_ФИО) select 'Автор ' || i from n");
            other.exec("update Авторы set Автор_ФИО = Автор_ФИО || '.'");
            other.exec("insert into Языки (Язык) values ('Латынь')");
        });
        QTRY_VERIFY_WITH_TIMEOUT(!told.isEmpty(), kWaitMs);
        QTest::qWait(2 * data::ChangeWatch::kLookMs);
        QCOMPARE(told.size(), 1);
        QCOMPARE(told[0][0].value<QSet<QString>>(), (QSet<QString>{"Авторы", "Языки"}));
        told.clear();
        if (db.connection.isServer()) {
            db.exec("insert into Языки (Язык) values ('Санскрит')");
            QTest::qWait(2 * data::ChangeWatch::kLookMs);
            QCOMPARE(told.size(), 0);
        }
        other.close();

        // The views a list reads stand for their tables.
        QCOMPARE(data::ChangeWatch::tablesOf("Запрос6_Переплеты"),
                 (QSet<QString>{"Переплеты", "Издание", "Предметная_рубрика", "Авторы", "Заглавия"}));
        QCOMPARE(data::ChangeWatch::tablesIn("select * from Запрос3_Издательства_города where Код_города = 1"),
                 (QSet<QString>{"Издательства", "Города"}));
    }

    // On a server one notification goes out per table and transaction, whatever its size:
    // a bulk load queues no entry per row. A unit's tables are told after its commit (by its
    // own session), none of a unit rolled back; a statement outside a unit tells at once.
    void serverCoalesces() {
        TempDatabase db;
        if (!db.connection.isServer())
            QSKIP("the server's notifications");
        pg::Connection listener(db.location());
        listener.exec("LISTEN library_change");
        auto heard = [&] {
            listener.exec("SELECT 1"); // reads what came meanwhile
            QStringList names;
            while (PGnotify *n = PQnotifies(listener.handle())) {
                names << QString::fromUtf8(n->extra);
                PQfreemem(n);
            }
            names.sort();
            return names;
        };
        QStringList duringUnit;
        QString noted;
        db.connection.transaction([&] {
            db.exec("with recursive n(i) as (select 1 union all select i + 1 from n where i < 2000) "
                    "insert into Авторы (Автор_ФИО) select 'Автор ' || i from n");
            db.exec("update Авторы set Автор_ФИО = Автор_ФИО || '.'");
            db.exec("delete from Авторы where Код_автора > 1000");
            db.exec("insert into Языки (Язык) values ('Латынь')");
            duringUnit = heard();
            noted = db.scalar("select current_setting('library.changed', true)").toString();
        });
        QCOMPARE(duringUnit, QStringList());
        QCOMPARE(noted, QString("Авторы,Языки")); // noted in the session, not notified in the unit
        QCOMPARE(db.scalar("select current_setting('library.changed', true)").toString(), QString());
        QCOMPARE(heard(), (QStringList{"Авторы", "Языки"}));

        try {
            db.connection.transaction([&] {
                db.exec("insert into Города (Город) values ('Рим')");
                throw data::Error("отказ");
            });
        } catch (const data::Error &) {
        }
        db.exec("insert into Языки (Язык) values ('Санскрит')");
        QCOMPARE(heard(), QStringList{"Языки"});
        QCOMPARE(db.scalar("select count(*) from Города where Город = 'Рим'").toInt(), 0);
    }

    // An idle desk that watches opens no session and sends the server nothing while nothing
    // changes: its unit session stays as it was left, and so does the count of sessions.
    void idleDeskIsQuiet() {
        TempDatabase db;
        if (!db.connection.isServer())
            QSKIP("a server session");
        seedTitles(db, 20);
        Window w(db.connection);
        ui::LiveLists live(db.connection);
        live.start();
        const int pid = PQbackendPID(db.connection.server().handle());
        pg::Connection observer(db.location());
        auto seen = [&] {
            return observer
                .scalar("select (select state_change::text from pg_stat_activity where pid = $1) || ' ' || "
                        "(select count(*) from pg_stat_activity where datname = current_database())",
                        {pid})
                .toString();
        };
        QTest::qWait(2 * data::ChangeWatch::kLookMs);
        const QString before = seen();
        QTest::qWait(4 * data::ChangeWatch::kLookMs);
        QCOMPARE(seen(), before);
        QCOMPARE(PQbackendPID(db.connection.server().handle()), pid);
    }

    // The server ends the desk's session while another desk commits: the watch makes the
    // session again by itself, listens again and, since what was sent meanwhile is lost,
    // every list re-reads.
    void reconnectRereadsEveryList() {
        TempDatabase db;
        if (!db.connection.isServer())
            QSKIP("a server session");
        seedTitles(db, 20);
        Window w(db.connection);
        ui::LiveLists live(db.connection);
        live.start();
        QVERIFY(w.list.locate("Заглавие", "Заглавие 005"));
        const int pid = PQbackendPID(db.connection.server().handle());
        data::Connection other("other");
        other.open(db.location());
        other.exec("select pg_terminate_backend(" + QString::number(pid) + ")");
        other.exec("insert into Заглавия (Заглавие) values ('Азбука')");
        QTRY_VERIFY_WITH_TIMEOUT(w.list.recordCount() == 21, kWaitMs);
        QCOMPARE(w.title(), QString("Заглавие 005"));
        QVERIFY(PQbackendPID(db.connection.server().handle()) != pid);
        // Listening again: the next commit is heard as before.
        other.exec("insert into Заглавия (Заглавие) values ('Алфавит')");
        QTRY_VERIFY_WITH_TIMEOUT(w.list.recordCount() == 22, kWaitMs);
        QCOMPARE(w.title(), QString("Заглавие 005"));
        other.close();
    }
};

LIBRARY_TEST(TestLiveLists)
#include "test_live_lists.moc"
