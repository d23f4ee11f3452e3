/*
 * Checks the dataset and connection layers against real temporary databases, comparing what a
 * dataset shows in memory with what a separate SQL statement finds stored. A typical test creates
 * a TempDatabase, seeds it through db.exec, opens a Query or Table on db.connection, drives it
 * with editing calls, and then compares state, row count and stored values. Qt Test runs each
 * private slot as a test, and a slot with a partner ending in _data runs once for each row that
 * partner adds. Refusals are tested by try blocks in which QFAIL is reached only if the call did
 * not throw, while the catch checks the kind of error and often its text.
 */
#include "support/database.h"
#include "support/registry.h"

#include "data/database_file.h"
#include "data/dataset.h"
#include "data/pg_connection.h"

#include <QFile>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <chrono>
#include <thread>

using testing_support::TempDatabase;

namespace {
// Both orders of these rows matter to the tests. By key they are Москва 1, Тверь 2, Омск 3; by
// name they are Москва, Омск, Тверь. Adding a city here shifts the expected counts, the positions
// and the next counter value, 4.
void seedCities(TempDatabase &db) { db.exec("insert into Города (Город) values ('Москва'), ('Тверь'), ('Омск')"); }
} // namespace

// Covers datasets used through one connection: snapshots, editing, parameters, value checks,
// master and detail, signals and memory use. The slots share no members, so each sets up its own
// database and may run alone or in any order.
class TestDatasets : public QObject {
    Q_OBJECT
private slots:
    // A row added behind the query's back stays invisible until the query is run again: the count
    // holds at 3, and only the reopened query gives 4.
    void openGivesSnapshotAndFirstRow() {
        TempDatabase db;
        seedCities(db);
        data::Query q(db.connection, "ADOQuery1");
        q.setSql("select * from  Города  order by Код_города;");
        q.open();
        QCOMPARE(q.state(), data::State::Browse);
        QCOMPARE(q.recordCount(), 3);
        QCOMPARE(q.fieldByName("Город").asString(), QString("Москва"));
        db.exec("insert into Города (Город) values ('Тула')");
        QCOMPARE(q.recordCount(), 3); // static: sees changes only when re-run
        q.last();
        QCOMPARE(q.fieldByName("Город").asString(), QString("Омск"));
        // Stepping on from the last row raises eof but does not leave the row, so the fields still
        // read Омск afterwards.
        q.next();
        QVERIFY(q.eof());
        QCOMPARE(q.fieldByName("Город").asString(), QString("Омск"));
        data::ReopenQuery(q, "select * from  Города  order by Город;");
        QCOMPARE(q.recordCount(), 4);
        // One entry means that reopening replaced the statement; had the new text been appended to
        // the old, there would be two.
        QCOMPARE(q.sql().size(), 1);
    }

    // The rules of editing, as one table: what each step does to state, rows and the file.
    void editingRules_data() {
        // steps is a script of words separated by spaces, state the expected state by name, stored
        // the city names in the database in key order, and records the count the dataset itself
        // reports. The last two can differ, as they do after a close.
        QTest::addColumn<QString>("steps");
        QTest::addColumn<QString>("state");
        QTest::addColumn<QStringList>("stored");
        QTest::addColumn<int>("records");
        const QStringList base{"Москва", "Тверь", "Омск"};
        QTest::newRow("edit, post") << "edit set:Рим post"
                                    << "browse" << QStringList{"Рим", "Тверь", "Омск"} << 3;
        QTest::newRow("edit, cancel") << "edit set:Рим cancel"
                                      << "browse" << base << 3;
        // Leaving a row acts on what was changed: a changed row is posted, while an untouched one,
        // as in the next case, just drops back to browse.
        QTest::newRow("edit changed, move posts") << "edit set:Рим next"
                                                  << "browse" << QStringList{"Рим", "Тверь", "Омск"} << 3;
        QTest::newRow("edit unchanged, move cancels") << "edit next"
                                                      << "browse" << base << 3;
        // Рим comes last in the stored list whatever row it was inserted at, because the list is
        // read in key order and the new row takes the highest key.
        QTest::newRow("insert, post") << "insert set:Рим post"
                                      << "browse" << QStringList{"Москва", "Тверь", "Омск", "Рим"} << 4;
        QTest::newRow("insert, cancel") << "insert set:Рим cancel"
                                        << "browse" << base << 3;
        QTest::newRow("insert unchanged, move cancels") << "insert next"
                                                        << "browse" << base << 3;
        QTest::newRow("insert changed, move posts") << "insert set:Рим last"
                                                    << "browse" << QStringList{"Москва", "Тверь", "Омск", "Рим"} << 4;
        QTest::newRow("edit, reopen drops") << "edit set:Рим reopen"
                                            << "browse" << base << 3;
        // A closed dataset reports 0 records although the table still holds its three rows.
        QTest::newRow("insert, close drops") << "insert set:Рим close"
                                             << "inactive" << base << 0;
        // The step before the delete moves from Москва to Тверь, so Тверь is the row that goes.
        QTest::newRow("delete") << "next delete"
                                << "browse" << QStringList{"Москва", "Омск"} << 2;
        // With no post at the end, the new value lives only in the dataset: the state stays edit
        // and the table still has Москва.
        QTest::newRow("pending edit") << "edit set:Рим"
                                      << "edit" << base << 3;
    }
    // Runs the script from the current table row against the seeded cities, then checks the
    // dataset and the database separately.
    void editingRules() {
        QFETCH(QString, steps);
        QFETCH(QString, state);
        QFETCH(QStringList, stored);
        QFETCH(int, records);
        TempDatabase db;
        seedCities(db);
        data::Query q(db.connection, "ADOQuery1");
        q.setSql("select * from  Города  order by Код_города;");
        q.open();
        // For "set:Рим" the four characters of the prefix are cut off and Рим is assigned. Since
        // the script is split at spaces, a value cannot contain one. A word that matches no branch
        // does nothing, so a new kind of step needs its own branch here.
        for (const QString &s : steps.split(' ')) {
            if (s == "edit")
                q.edit();
            else if (s == "insert")
                q.insert();
            else if (s.startsWith("set:"))
                q.fieldByName("Город").setAsString(s.mid(4));
            else if (s == "post")
                q.post();
            else if (s == "cancel")
                q.cancel();
            else if (s == "next")
                q.next();
            else if (s == "last")
                q.last();
            else if (s == "delete")
                q.remove();
            else if (s == "close")
                q.close();
            else if (s == "reopen")
                data::ReopenQuery(q, q.text());
        }
        // Names let the table stay readable as text. A state outside these four would look up as
        // an empty string and fail the comparison.
        const QMap<data::State, QString> names{{data::State::Inactive, "inactive"},
                                               {data::State::Browse, "browse"},
                                               {data::State::Edit, "edit"},
                                               {data::State::Insert, "insert"}};
        QCOMPARE(names.value(q.state()), state);
        QCOMPARE(q.recordCount(), records);
        // Read by a statement of its own rather than through q, so that a pending or wrongly kept
        // row in the dataset cannot pass for a stored one.
        QStringList inFile;
        for (const auto &r : db.rows("select Город from Города order by Код_города"))
            inFile << r[0].toString();
        QCOMPARE(inFile, stored);
    }

    // Two misuses must throw an error that names the field: assigning while in browse state, and
    // asking for a field the result does not have.
    void setOutsideEditIsAnError() {
        TempDatabase db;
        seedCities(db);
        data::Query q(db.connection, "ADOQuery1");
        q.setSql("select * from Города");
        q.open();
        try {
            q.fieldByName("Город").setAsString("Рим");
            QFAIL("a field was set in browse state");
        } catch (const data::Error &e) {
            QVERIFY(e.message().contains("Город"));
        }
        try {
            q.fieldByName("Нет_такого");
            QFAIL("an unknown field was found");
        } catch (const data::Error &e) {
            QVERIFY(e.message().contains("Нет_такого"));
        }
    }

    // An insert through a table reads its counter back; a posted row stays where it is.
    void counterReadBackAndRowStays() {
        TempDatabase db;
        seedCities(db);
        data::Query q(db.connection, "ADOQuery1");
        q.setSql("select * from  Города  order by Город;");
        q.open();
        q.next(); // Омск
        // The new row goes in before the current one. In name order Омск is at index 1, so the
        // insert takes index 1 and Омск moves to 2, which is why the next step after the post
        // lands on it.
        q.insert();
        q.fieldByName("Город").setAsString("Абакан");
        q.post();
        // By name Абакан would sort first, at index 0. The posted row keeps index 1 because
        // posting does not sort the rows again.
        QCOMPARE(q.currentIndex(), 1);
        // The code never sets the key; the three seeded rows took 1 to 3, so the database gave 4.
        QCOMPARE(q.fieldByName("Код_города").asInteger(), 4);
        QCOMPARE(q.fieldByName("Город").asString(), QString("Абакан"));
        q.next();
        QCOMPARE(q.fieldByName("Город").asString(), QString("Омск"));
        // The loan's default comes back from the database too.
        db.exec("insert into Читатели (Номер_билета) values ('1')");
        data::Query loans(db.connection, "ADOQuery2");
        loans.setSql("select * from  Выдача  order by Код_выдачи;");
        loans.open();
        loans.insert();
        loans.fieldByName("Код_читателя").setValue(1);
        loans.fieldByName("Дата_выдачи").setValue(QDate(2024, 3, 5));
        loans.post();
        // This field was not assigned, so its value can only come from the database. The null
        // check that follows tells a real false from a value that was not read back.
        QCOMPARE(loans.fieldByName("Возврат_обработан").asBoolean(), false);
        QVERIFY(!loans.fieldByName("Возврат_обработан").isNull());
        // One date in two forms: the stored value reads as year-month-day, while the field shows
        // it as day.month.year.
        QCOMPARE(db.scalar("select Дата_выдачи from Выдача").toString(), QString("2024-03-05"));
        QCOMPARE(loans.fieldByName("Дата_выдачи").asString(), QString("05.03.2024"));
    }

    // Quotes inside a parameter must reach the database as plain characters, both when a match is
    // wanted and when it is not.
    void parametersBindByValue() {
        TempDatabase db;
        db.exec("insert into Авторы (Автор_ФИО) values (?), (?)", {"O'Brien \"Джон\"", "x' or '1'='1"});
        data::Query q(db.connection, "ADOQuery1");
        q.setSql("select * from Авторы where Автор_ФИО=:p order by Код_автора");
        q.paramByName("p").setValue(QString("O'Brien \"Джон\""));
        q.open();
        QCOMPARE(q.recordCount(), 1);
        q.close();
        // Pasted into the statement, this text would give Автор_ФИО='' or '1'='1', which is true
        // for both authors. Bound as a value it equals neither name, hence 0 rows. The query is
        // closed before the value changes and opened again to run with it.
        q.paramByName("p").setValue(QString("' or '1'='1"));
        q.open();
        QCOMPARE(q.recordCount(), 0);
        data::Query k(db.connection, "ADOQuery2");
        k.setSql("select * from Авторы where Код_автора=:key");
        k.setParam("key", 2);
        k.open();
        QCOMPARE(k.fieldByName("Автор_ФИО").asString(), QString("x' or '1'='1"));
    }

    // Values that do not fit their column are refused with a message naming it; nothing is stored.
    void badValuesRefused_data() {
        QTest::addColumn<QString>("column");
        QTest::addColumn<QVariant>("value");
        QTest::newRow("11 characters") << "Номер_переплета" << QVariant("12345678901");
        QTest::newRow("abc as integer") << "Номер_тома" << QVariant("abc");
        // The largest 32-bit integer is 2147483647, so this does not fit. It is tried as a number
        // and again as text, since both ways in must be refused.
        QTest::newRow("3000000000") << "Номер_тома" << QVariant(qlonglong(3000000000LL));
        QTest::newRow("3000000000 as text") << "Номер_тома" << QVariant("3000000000");
        // Shaped like a date, but February has no 31st day.
        QTest::newRow("31.02.2024") << "Год_издания" << QVariant("31.02.2024");
        // The price keeps four decimals, stored as a whole number of ten-thousandths: 12,34567
        // would be 123456,7 of them, so it is refused rather than rounded.
        QTest::newRow("five decimals") << "Цена" << QVariant("12,34567");
        QTest::newRow("five decimals as number") << "Цена" << QVariant(12.34567);
    }
    // The refusal has to come at setValue, before anything is posted. The column decides which
    // table is opened; both tables get a row in each run, so the final checks work for either.
    void badValuesRefused() {
        QFETCH(QString, column);
        QFETCH(QVariant, value);
        TempDatabase db;
        db.exec("insert into Издание (Номер_тома) values (1)");
        db.exec("insert into Переплеты (Номер_переплета, Код_издания, Наличие) values ('N1', 1, true)");
        const bool binding = column == "Номер_переплета";
        data::Query q(db.connection, "ADOQuery1");
        q.setSql(binding ? "select * from Переплеты" : "select * from Издание");
        q.open();
        q.edit();
        try {
            q.fieldByName(column).setValue(value);
            QFAIL("the value was accepted");
        } catch (const data::ValueError &e) {
            QVERIFY2(e.message().contains(column), qPrintable(e.message()));
        }
        // Posting after the refusal shows that the bad value left no trace in the pending row: the
        // stored number is still N1 or 1.
        q.post();
        QCOMPARE(db.scalar(binding ? "select Номер_переплета from Переплеты" : "select Номер_тома from Издание"),
                 binding ? QVariant("N1") : QVariant(1));
        // Neither column was filled when the row was created, so anything but null would be a
        // refused date or price that got through.
        QVERIFY(db.scalar("select Год_издания from Издание").isNull());
        QVERIFY(db.scalar("select Цена from Издание").isNull());
    }

    // Values at the edge of what their columns take, followed through the post into storage and
    // back out to the field.
    void goodValuesStored() {
        TempDatabase db;
        db.exec("insert into Издание (Номер_тома) values (1)");
        data::Query q(db.connection, "ADOQuery1");
        q.setSql("select * from Издание");
        q.open();
        q.edit();
        q.fieldByName("Цена").setAsString("1234,5");
        q.fieldByName("Год_издания").setAsString("01.09.1987");
        // The smallest 32-bit integer; one less would no longer fit.
        q.fieldByName("Номер_тома").setAsString("-2147483648");
        // Fifty letters of two UTF-8 bytes each, so a length counted in bytes would come to 100.
        q.fieldByName("Авторский_знак").setAsString(QString(50, QChar(0x0416)));
        q.post();
        // 1234,5 times 10000 is 12345000. Shown through the field, the same price gets two
        // decimals, 1234,50.
        QCOMPARE(db.scalar("select Цена from Издание").toLongLong(), 12345000LL);
        QCOMPARE(db.scalar("select Год_издания from Издание").toString(), QString("1987-09-01"));
        QCOMPARE(q.fieldByName("Цена").asString(), QString("1234,50"));
        QCOMPARE(q.fieldByName("Номер_тома").asInteger(), int(-2147483648LL));
        // The database's own checks stay as the backstop.
        QVERIFY_THROWS_EXCEPTION(std::exception, db.exec("update Издание set Номер_тома = 3000000000"));
    }

    // The detail table shows the bindings whose Код_издания equals that of the master's current
    // row: one for edition 1 (a), two for edition 2 (b and c). It must follow the master's moves,
    // edits, cancels and inserts without being reopened.
    void tableMasterDetail() {
        TempDatabase db;
        db.exec("insert into Издание (Номер_тома) values (1), (2)");
        db.exec("insert into Переплеты (Номер_переплета, Код_издания, Наличие) values "
                "('a',1,true),('b',2,true),('c',2,false)");
        data::Query master(db.connection, "ADOQuery1");
        master.setSql("select * from  Издание  order by Код_издания;");
        data::DataSource src("DataSource1");
        src.setDataSet(&master);
        data::Table detail(db.connection, "ADOTable1");
        detail.setTableName("Переплеты");
        // Sorting by number is what makes b the first row when the master stands on edition 2.
        detail.setIndexFieldNames("Номер_переплета");
        detail.setMaster(&src, "Код_издания");
        master.open();
        detail.open();
        QCOMPARE(detail.recordCount(), 1);
        master.next();
        QCOMPARE(detail.recordCount(), 2);
        QCOMPARE(detail.fieldByName("Номер_переплета").asString(), QString("b"));
        master.edit();
        master.fieldByName("Код_издания").setValue(1); // in memory only; the detail follows the field
        QCOMPARE(detail.recordCount(), 1);
        // Cancelling puts the key back from 1 to 2, and the detail returns to two rows with it.
        master.cancel();
        QCOMPARE(detail.recordCount(), 2);
        // A new master row has no key yet, so no binding matches it.
        master.insert();
        QCOMPARE(detail.recordCount(), 0);
    }

    // Controls rely on these signals to repaint, so the counts check that a change is announced
    // once and a call that changes nothing stays silent.
    void signalsForControls() {
        TempDatabase db;
        seedCities(db);
        data::Query q(db.connection, "ADOQuery1");
        q.setSql("select * from Города order by Код_города");
        // The spies are attached before the open so that they catch the signals it sends.
        QSignalSpy rows(&q, &data::Dataset::rowChanged);
        QSignalSpy states(&q, &data::Dataset::stateChanged);
        q.open();
        QVERIFY(rows.count() >= 1);
        rows.clear();
        q.next();
        QCOMPARE(rows.count(), 1);
        q.last();
        // Already on the last row, this second call adds no signal: one from next and one from the
        // first last make 2.
        q.last();
        QCOMPARE(rows.count(), 2);
        states.clear();
        q.edit();
        QCOMPARE(states.count(), 1);
    }

    // Large pictures are read by key when asked for, so covers of a big catalogue need not
    // fit in memory; the values are the same either way, also after an edit and a post.
    void largePicturesAreReadWhenAskedFor() {
        TempDatabase db;
        // One picture of 200000 bytes and one of 7, with a null in the third row, so that large,
        // small and absent values all go through the same reads.
        QByteArray big(200000, 'x');
        big[0] = 'B';
        big[1] = 'M';
        const QByteArray small("BMsmall");
        db.exec("insert into Издание (Фото_обложки) values (?), (?), (null)", {big, small});
        for (const char *sql : {"select * from  Запрос4_Издания  order by Код_издания;",
                                "select * from  Издание  order by Код_издания;"}) {
            data::Query q(db.connection, "q");
            q.setSql(sql);
            q.open();
            // The limit is a tenth of the large picture, so the check fails if opening the query
            // has already loaded it.
            QVERIFY2(q.memoryBytes() < 20000, qPrintable(QString::number(q.memoryBytes())));
            QCOMPARE(q.fieldByName("Фото_обложки").asBytes(), big);
            q.next();
            QCOMPARE(q.fieldByName("Фото_обложки").asBytes(), small);
            q.next();
            QVERIFY(q.fieldByName("Фото_обложки").isNull());
        }
        // Posting a change to another column must leave the picture alone, both as the dataset
        // reads it and as the table stores it.
        data::Query q(db.connection, "q");
        q.setSql("select * from  Издание  order by Код_издания;");
        q.open();
        q.edit();
        q.fieldByName("Номер_тома").setValue(3);
        q.post();
        QCOMPARE(q.fieldByName("Фото_обложки").asBytes(), big);
        QCOMPARE(db.scalar("select Фото_обложки from Издание where Код_издания = 1").toByteArray(), big);
        // Pictures emptied or deleted by someone else since the open still show as they were
        // then, read whole (an expression in the order) or in pages.
        for (const char *sql :
             {"select * from Издание order by Код_издания", "select * from Издание order by Код_издания + 0"}) {
            // Each pass starts again with two rows under fixed keys, because the statements below
            // delete row 1 and empty the picture of row 2.
            db.exec("delete from Издание");
            db.exec("insert into Издание (Код_издания, Фото_обложки) values (1, ?), (2, ?)", {big, big});
            data::Query stale(db.connection, "stale");
            stale.setSql(sql);
            stale.open();
            db.exec("delete from Издание where Код_издания = 1");
            db.exec("update Издание set Фото_обложки = null where Код_издания = 2");
            // By now neither picture can be fetched from the table, yet both must still read as
            // the full 200000 bytes.
            QCOMPARE(stale.fieldByName("Фото_обложки").asBytes(), big);
            stale.next();
            QCOMPARE(stale.fieldByName("Фото_обложки").asBytes(), big);
        }
    }

    void snapshotIsCompact() {
        TempDatabase db;
        // One transaction around the 2000 inserts spares a commit for each of them.
        db.exec("begin");
        for (int i = 0; i < 2000; ++i)
            db.exec("insert into Авторы (Автор_ФИО) values (?)", {QString("Автор номер %1 Иванович").arg(i)});
        db.exec("commit");
        data::Query q(db.connection, "q");
        q.setSql("select * from Авторы");
        q.open();
        QCOMPARE(q.recordCount(), 2000);
        QVERIFY(q.dataBytes() > 0);
        // The bound scales with the data: if the values came to 100000 bytes, the whole snapshot
        // might take up to 300000.
        QVERIFY2(q.memoryBytes() <= 3 * q.dataBytes(), qPrintable(QString::number(q.memoryBytes())));
    }
};

// Covers the connection: units of work that fail or are run again, files it must refuse to open,
// and two connections used side by side.
class TestConnection : public QObject {
    Q_OBJECT
private slots:
    // A unit that fails leaves every dataset it wrote through as it was: rows posted in it
    // are undone there too, a row left pending is dropped, so that the unit tried again posts
    // only its own rows. A list read whole and a paged one; a trigger refusing the insert,
    // and a later statement failing after the posts.
    void aFailedUnitLeavesItsDatasetsAsTheyWere_data() {
        // authors sets the length of the list; trigger picks the cause of the failure, either the
        // refused insert itself or a bad statement after every post has gone through.
        QTest::addColumn<int>("authors");
        QTest::addColumn<bool>("trigger");
        QTest::newRow("read whole, a trigger refuses") << 20 << true;
        QTest::newRow("paged, a trigger refuses") << 6000 << true;
        QTest::newRow("read whole, a later statement fails") << 20 << false;
        QTest::newRow("paged, a later statement fails") << 6000 << false;
    }
    void aFailedUnitLeavesItsDatasetsAsTheyWere() {
        QFETCH(int, authors);
        QFETCH(bool, trigger);
        TempDatabase db;
        // Counts from 1 up to authors and names each row by its number, so with keys in the same
        // order the row at index r holds "Автор" and r + 1. The checks below rest on that.
        db.exec("with recursive n(i) as (select 1 union all select i + 1 from n where i < ?) "
                "insert into Авторы (Автор_ФИО) select 'Автор ' || i from n",
                {authors});
        // The trigger refuses only the name Нельзя, so it can stay in place for the other cases
        // and for the second try.
        db.refuse("refuse", "insert", "Авторы", "Нельзя", "new.Автор_ФИО = 'Нельзя'");
        data::Query q(db.connection, "ADOQuery1");
        q.setSql("select * from Авторы order by Код_автора");
        q.open();
        QVERIFY(q.moveTo(3));
        // From index 3 the unit renames Автор 4, deletes Автор 2 at index 1, and inserts before
        // Автор 3, which has moved up to index 1. One row goes and one comes, so a unit that
        // succeeds leaves the count unchanged.
        auto unit = [&](const QString &name, bool failLater) {
            db.connection.transaction([&] {
                q.edit();
                q.fieldByName("Автор_ФИО").setAsString("Рим");
                q.post();
                QVERIFY(q.moveTo(1));
                q.remove();
                q.insert();
                q.fieldByName("Автор_ФИО").setAsString(name);
                if (failLater) {
                    q.post();
                    // There is no such table, so this fails when the edit, the delete and the
                    // insert have all been posted.
                    db.exec("insert into Нет_такой_таблицы values (1)");
                } else {
                    q.post(); // refused by the trigger: the row stays pending
                }
            });
        };
        // Each case has a single cause of failure: the refused name with no later statement, or an
        // allowed name with one.
        QVERIFY_THROWS_EXCEPTION(data::Error, unit(trigger ? "Нельзя" : "Можно", !trigger));
        QCOMPARE(q.state(), data::State::Browse);
        QCOMPARE(q.recordCount(), authors);
        const int name = q.fieldIndex("Автор_ФИО");
        // Indexes 0 to 4 take in the renamed row, the deleted one and the place of the insert.
        for (int r : {0, 1, 2, 3, 4})
            QCOMPARE(q.cellText(r, name), "Автор " + QString::number(r + 1));
        QCOMPARE(db.scalar("select count(*) from Авторы").toInt(), authors);
        // Tried again with a name the trigger lets through, the unit posts its own rows once.
        unit("Можно", false);
        QCOMPARE(q.recordCount(), authors);
        // A count of 2 would mean that the row from the failed try had been posted along with the
        // new one.
        QCOMPARE(db.scalar("select count(*) from Авторы where Автор_ФИО = 'Можно'").toInt(), 1);
        QCOMPARE(db.scalar("select count(*) from Авторы").toInt(), authors);
        QCOMPARE(q.cellText(1, name), QString("Можно"));
        QCOMPARE(q.cellText(2, name), QString("Автор 3"));
    }

    // A unit that deadlocks with another desk's is run again, and gives what its second run
    // found; a dataset it wrote through shows the second run's rows alone.
    void aUnitRunAgainAfterADeadlock() {
        // The test needs row locks held by two transactions at once, which only the server gives.
        if (!TempDatabase::onServer())
            QSKIP("the file's units hold the whole file: no deadlock");
        TempDatabase db;
        db.exec("insert into Авторы (Автор_ФИО) values ('Первый'), ('Второй')");
        data::Query q(db.connection, "ADOQuery1");
        q.setSql("select * from Авторы order by Код_автора");
        q.open();
        // These flags fix the order of the locks across the two threads, hence atomic. The other
        // desk locks row 2 and this one row 1; then this one asks for row 2, and the other, after
        // its pause, asks for row 1, which closes the circle.
        std::atomic<bool> otherHolds{false}, thisHolds{false}, otherDone{false};
        // Works on a connection of its own and handles its transaction by hand, so nothing runs it
        // again.
        std::thread other([&] {
            pg::Connection b(db.location());
            b.exec("BEGIN");
            b.exec("UPDATE Авторы SET Автор_ФИО = 'Другой' WHERE Код_автора = 2");
            otherHolds = true;
            while (!thisHolds)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            // This desk waits for row 2 first, so it is the one the server turns back.
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            b.exec("UPDATE Авторы SET Автор_ФИО = 'Другой' WHERE Код_автора = 1");
            b.exec("COMMIT");
            otherDone = true;
        });
        int runs = 0;
        QString seen, failure;
        try {
            seen = db.connection.transaction([&] {
                ++runs;
                // Run again, the unit comes after the other desk's, which has what it waited for.
                while (runs > 1 && !otherDone)
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                // The name carries the number of the run, which shows later whose row survived:
                // Прогон 2 and not Прогон 1.
                q.insert();
                q.fieldByName("Автор_ФИО").setAsString("Прогон " + QString::number(runs));
                q.post();
                db.exec("UPDATE Авторы SET Автор_ФИО = 'Этот' WHERE Код_автора = 1");
                // Only the first run goes for row 2. The second just reads it and finds Другой,
                // committed by the other desk.
                if (runs == 1) {
                    while (!otherHolds)
                        std::this_thread::sleep_for(std::chrono::milliseconds(5));
                    thisHolds = true;
                    db.exec("UPDATE Авторы SET Автор_ФИО = 'Этот' WHERE Код_автора = 2");
                }
                return db.scalar("select Автор_ФИО from Авторы where Код_автора = 2").toString();
            });
        } catch (const data::Error &e) {
            // If the unit ends in an error, the other thread may still be waiting for this flag;
            // without it the join below would not return.
            thisHolds = true;
            failure = e.message();
        }
        // The join has to come before the comparisons: a failed one returns from the slot, and
        // destroying a thread that is still joinable ends the whole program.
        other.join();
        QCOMPARE(failure, QString());
        QCOMPARE(runs, 2);
        QCOMPARE(seen, QString("Другой"));
        // Two seeded authors and the second run's row; a row left over from the first run would
        // make it 4.
        QCOMPARE(q.recordCount(), 3);
        QCOMPARE(q.fieldByName("Автор_ФИО").asString(), QString("Прогон 2"));
        QCOMPARE(db.scalar("select count(*) from Авторы").toInt(), 3);
        QCOMPARE(db.scalar("select count(*) from Авторы where Автор_ФИО like 'Прогон%'").toInt(), 1);
    }

    // SQLite by default creates a file that is not there, so a mistyped path could turn into an
    // empty library. The open must fail instead, point to the command that creates one, and leave
    // neither a file nor an open connection.
    void missingFileIsNotCreated() {
        QTemporaryDir dir;
        const QString path = dir.filePath("Библиотека.mdb");
        data::Connection c;
        try {
            c.open(path);
            QFAIL("opened a missing file");
        } catch (const data::DatabaseError &e) {
            QVERIFY(e.message().contains("library-db create"));
        }
        QVERIFY(!QFile::exists(path));
        QVERIFY(!c.isOpen());
    }

    void foreignFilesRefused_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("says");
        // A header and nothing more: the 15 characters of the format name replace 15 zero bytes
        // from offset 4, so the size stays 2048.
        QByteArray jet(2048, '\0');
        jet.replace(4, 15, "Standard Jet DB");
        QTest::newRow("old Jet file") << jet << "import-mdb";
        QByteArray ace(2048, '\0');
        ace.replace(4, 15, "Standard ACE DB");
        QTest::newRow("Access 2007 file") << ace << "2002–2003";
        QTest::newRow("text file") << QByteArray("hello, this is not a database\n") << "library-db create";
        // The length is given because the text ends in a zero byte that belongs to the header; the
        // file stops right after those 16 bytes.
        QTest::newRow("truncated") << QByteArray("SQLite format 3\0", 16) << "library-db create";
        QTest::newRow("other SQLite schema") << QByteArray() << "не библиотеки";
    }
    // Each foreign file must be refused with a hint that fits its kind, and must be left byte for
    // byte as it was.
    void foreignFilesRefused() {
        QFETCH(QByteArray, content);
        QFETCH(QString, says);
        QTemporaryDir dir;
        const QString path = dir.filePath("Библиотека.mdb");
        // The row without content stands for a valid SQLite database with some other schema, built
        // here with a single table t.
        if (content.isEmpty()) {
            QSqlDatabase other = QSqlDatabase::addDatabase("QSQLITE", "other");
            other.setDatabaseName(path);
            QVERIFY(other.open());
            QSqlQuery(other).exec("create table t (x)");
            other.close();
            // The handle is cleared first because Qt expects no copy of a connection to be alive
            // when it is removed by name.
            other = QSqlDatabase();
            QSqlDatabase::removeDatabase("other");
        } else {
            // The file object ends with this block, which flushes and closes the file before it is
            // read back.
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(content);
        }
        QFile before(path);
        QVERIFY(before.open(QIODevice::ReadOnly));
        const QByteArray original = before.readAll();
        before.close();
        data::Connection c;
        try {
            c.open(path);
            QFAIL("opened a foreign file");
        } catch (const data::DatabaseError &e) {
            QVERIFY2(e.message().contains(says), qPrintable(e.message()));
        }
        QFile after(path);
        QVERIFY(after.open(QIODevice::ReadOnly));
        QCOMPARE(after.readAll(), original);
    }

    // The first insert is valid by itself, so a count of 0 shows that it was undone with the
    // refused second one. The connection must also be out of the transaction, ready for the next.
    void transactionIsAllOrNothing() {
        TempDatabase db;
        try {
            db.connection.transaction([&] {
                db.connection.exec("insert into Города (Город) values ('Москва')");
                db.connection.exec("insert into Места (Номер_комнаты) values (3000000000)"); // refused by a CHECK
            });
            QFAIL("the unit did not fail");
        } catch (const data::DatabaseError &) {
        }
        QCOMPARE(db.scalar("select count(*) from Города").toInt(), 0);
        QVERIFY(!db.connection.inTransaction());
    }

    // Two connections on one file, one writing while the other reads: nothing fails or is lost.
    void twoConnections() {
        TempDatabase db;
        data::Connection second("second");
        second.open(db.location());
        data::Query reader(second, "reader");
        reader.setSql("select * from Города");
        for (int i = 0; i < 200; ++i) {
            db.connection.transaction([&] {
                db.connection.exec(QString("insert into Города (Город) values ('Г%1')").arg(i));
                // The reader is run again on the second connection while the insert on the first
                // is not yet committed; neither may block or fail the other.
                reader.close();
                reader.open();
            });
            data::Query writer(second, "writer");
            // Each round adds one city to a table that started empty, so round i works on key i +
            // 1: round 0 turns Г0 under key 1 into Н0.
            writer.setSql("select * from Города where Код_города=" + QString::number(i + 1));
            writer.open();
            writer.edit();
            writer.fieldByName("Город").setAsString(QString("Н%1").arg(i));
            writer.post();
        }
        // Every round's row must have been both inserted by one connection and renamed by the
        // other to reach 200.
        QCOMPARE(db.scalar("select count(*) from Города where Город like 'Н%'").toInt(), 200);
    }
};

// Both classes use Q_OBJECT inside a .cpp file, so the moc output has to be included here, after
// their definitions.
LIBRARY_TEST(TestDatasets)
LIBRARY_TEST(TestConnection)
#include "test_datasets.moc"
