// Values at their edges, and writes that must leave the file and the snapshot as the
// database holds them.
#include "support/database.h"
#include "support/registry.h"

#include "data/dataset.h"

#include <QImage>
#include <QTest>

#include <cstdlib>
#include <ctime>

using testing_support::TempDatabase;

namespace {

// Runs the test body in a given local time zone, and restores the previous one.
class LocalZone {
public:
    // Both members are read before the body overwrites TZ. qgetenv gives an empty array for an
    // unset variable as well as for an empty one, so had_ is what tells the destructor whether to
    // put a value back or remove the variable.
    explicit LocalZone(const char *zone) : had_(qEnvironmentVariableIsSet("TZ")), saved_(qgetenv("TZ")) {
        qputenv("TZ", zone);
        // Changing the environment alone may leave the C library on the zone it has already
        // loaded; tzset makes it read TZ again.
        tzset();
    }
    // Runs on any exit from the test's scope, including the early return of a failed QCOMPARE, so
    // a failure does not carry the zone over into the tests that follow.
    ~LocalZone() {
        if (had_)
            qputenv("TZ", saved_);
        else
            qunsetenv("TZ");
        tzset();
    }

private:
    bool had_;
    QByteArray saved_;
};

} // namespace

// Qt Test runs each body once per row of its matching _data slot. Bodies that need a database
// build their own TempDatabase, so rows share nothing, and the literal keys 1 and 2 in the inserts
// rely on a new database numbering its rows from 1.
class TestValueEdges : public QObject {
    Q_OBJECT
private slots:
    // Text length is counted in characters, as the database's own check counts it.
    void textLengthInCharacters_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("fits");
        const QString wide = QString::fromUcs4(U"\U0001D538"); // one character, two UTF-16 units
        QTest::newRow("10 Cyrillic") << QString(10, QChar(0x0416)) << true;
        QTest::newRow("11 Cyrillic") << QString(11, QChar(0x0416)) << false;
        // Twenty UTF-16 units but ten characters: a check on QString::size() would refuse this
        // row.
        QTest::newRow("10 outside the basic plane") << wide.repeated(10) << true;
        QTest::newRow("11 outside the basic plane") << wide.repeated(11) << false;
        // Nine units plus a surrogate pair make eleven units and still ten characters, so the
        // count must also be right for mixed text.
        QTest::newRow("9 + 1 outside the basic plane") << QString(9, 'A') + wide << true;
    }
    void textLengthInCharacters() {
        QFETCH(QString, text);
        QFETCH(bool, fits);
        TempDatabase db;
        db.exec("insert into Издание (Номер_тома) values (1)");
        // The binding refers to publication 1, inserted just above. N1 is the value that has to
        // survive a refusal.
        db.exec("insert into Переплеты (Номер_переплета, Код_издания, Наличие) values ('N1', 1, true)");
        data::Query q(db.connection, "q");
        q.setSql("select * from Переплеты");
        q.open();
        q.edit();
        bool refused = false;
        try {
            // The refusal is expected here, at assignment, and not in post(). Only ValueError is
            // caught, and its message must name the column; another kind of exception fails the
            // test.
            q.fieldByName("Номер_переплета").setValue(text);
        } catch (const data::ValueError &e) {
            refused = true;
            QVERIFY2(e.message().contains("Номер_переплета"), qPrintable(e.message()));
        }
        QCOMPARE(refused, !fits);
        // Posting goes ahead after a refusal too. The column must then still hold N1, which shows
        // that the refused text never entered the row being edited.
        q.post();
        QCOMPARE(db.scalar("select Номер_переплета from Переплеты").toString(), fits ? text : QString("N1"));
    }

    // Integers of every kind at and beyond the 32-bit limits.
    void integerLimits_data() {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<bool>("fits");
        QTest::newRow("int max") << QVariant(2147483647) << true;
        // Written as a subtraction because 2147483648 does not fit an int, so the negated literal
        // would have a wider type.
        QTest::newRow("int min") << QVariant(int(-2147483647 - 1)) << true;
        QTest::newRow("max + 1") << QVariant(qlonglong(2147483648LL)) << false;
        QTest::newRow("min - 1") << QVariant(qlonglong(-2147483649LL)) << false;
        // Cast to a signed 32-bit integer this would wrap to -1294967296 and look like a valid
        // value, so the range has to be checked before narrowing.
        QTest::newRow("unsigned 3000000000") << QVariant(uint(3000000000u)) << false;
        // Read as a signed 64-bit number, all ones is -1, which lies within the 32-bit limits. The
        // check must therefore respect the unsigned type.
        QTest::newRow("unsigned 64-bit max") << QVariant(qulonglong(~0ULL)) << false;
        QTest::newRow("text with blanks") << QVariant(" 42 ") << true;
        // A fraction is refused rather than rounded or cut to 2, so the 7 from the insert stays.
        QTest::newRow("fraction") << QVariant(2.5) << false;
    }
    void integerLimits() {
        QFETCH(QVariant, value);
        QFETCH(bool, fits);
        TempDatabase db;
        db.exec("insert into Издание (Номер_тома) values (7)");
        data::Query q(db.connection, "q");
        q.setSql("select * from Издание");
        q.open();
        q.edit();
        bool refused = false;
        try {
            q.fieldByName("Номер_тома").setValue(value);
        } catch (const data::ValueError &e) {
            refused = true;
            QVERIFY2(e.message().contains("Номер_тома"), qPrintable(e.message()));
        }
        QCOMPARE(refused, !fits);
        q.post();
        const qlonglong stored = db.scalar("select Номер_тома from Издание").toLongLong();
        // The expected number goes through text so that one expression serves all the variant
        // types: " 42 " is trimmed and gives 42, int min gives -2147483648, and a refused value
        // leaves 7.
        QCOMPARE(stored, fits ? value.toString().trimmed().toLongLong() : 7LL);
    }

    // A day keeps its date whatever the local clock did at its midnight: in Moscow the
    // clocks went from 00:00 straight to 01:00 on 1 April 1981.
    void dayWithoutLocalMidnight() {
        // Declared first, so the zone is in force before any date is converted and is restored
        // only after the query and the database are gone.
        LocalZone moscow("Europe/Moscow");
        TempDatabase db;
        db.exec("insert into Издание (Номер_тома) values (1)");
        data::Query q(db.connection, "q");
        q.setSql("select * from Издание");
        q.open();
        q.edit();
        // A date kept as local midnight would not exist on this day and could move to 01:00. The
        // text form is tried here and the QDate form on the next column.
        q.fieldByName("Год_издания").setAsString("01.04.1981");
        q.fieldByName("Дата_приобретения").setValue(QDate(1982, 4, 1));
        q.post();
        // The comparison is with the bare day. A value shifted by an hour would be stored with a
        // time part, as "1981-04-01 01:00:00", and fail.
        QCOMPARE(db.scalar("select Год_издания from Издание").toString(), QString("1981-04-01"));
        QCOMPARE(db.scalar("select Дата_приобретения from Издание").toString(), QString("1982-04-01"));
        // Opens the query afresh, so the checks below read what the database returns and not the
        // values just assigned.
        data::ReopenQuery(q, "select * from Издание");
        QCOMPARE(q.fieldByName("Год_издания").asString(), QString("01.04.1981"));
        QCOMPARE(q.fieldByName("Год_издания").asDateTime().date(), QDate(1981, 4, 1));
        // A value read back and written again stays the same day.
        q.edit();
        // The variant goes from one field to the other untouched, so what value() returns must be
        // accepted by setValue() without gaining a time or changing its day.
        q.fieldByName("Дата_приобретения").setValue(q.fieldByName("Год_издания").value());
        q.post();
        QCOMPARE(db.scalar("select Дата_приобретения from Издание").toString(), QString("1981-04-01"));
        // Day arithmetic on a read value lands on the day, not an hour after it.
        db.exec("update Издание set Дата_приобретения = '1983-03-25'");
        // The update above bypassed the query, whose snapshot still holds the earlier date, so it
        // has to be reopened before the field is read.
        data::ReopenQuery(q, "select * from Издание");
        q.edit();
        // 25 March plus 7 days is 1 April 1983, another day on which Moscow's clocks skipped
        // midnight. In local time the sum would fall at 01:00.
        q.fieldByName("Год_издания").setValue(q.fieldByName("Дата_приобретения").asDateTime().addDays(7));
        q.post();
        QCOMPARE(db.scalar("select Год_издания from Издание").toString(), QString("1983-04-01"));
    }

    // The forms a date is typed in, and what is refused.
    void dateForms_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("stored"); // empty: refused
        QTest::newRow("day") << "01.02.2024"
                             << "2024-02-01";
        QTest::newRow("short day") << "1.2.2024"
                                   << "2024-02-01";
        QTest::newRow("day and minutes") << "01.02.2024 10:05"
                                         << "2024-02-01 10:05:00";
        QTest::newRow("day and seconds") << "1.2.2024 9:05:07"
                                         << "2024-02-01 09:05:07";
        QTest::newRow("iso day") << "2024-02-01"
                                 << "2024-02-01";
        QTest::newRow("iso with time") << "2024-02-01 23:59:59"
                                       << "2024-02-01 23:59:59";
        QTest::newRow("iso with T") << "2024-02-01T00:00:01"
                                    << "2024-02-01 00:00:01";
        // A time of exactly 00:00 is not kept: the stored form is the bare day, the same as if no
        // time had been typed.
        QTest::newRow("midnight given") << "29.02.2024 00:00"
                                        << "2024-02-29";
        // An impossible day must not roll over; counted on from the end of February 2024 it would
        // become 2 March.
        QTest::newRow("31 February") << "31.02.2024"
                                     << "";
        QTest::newRow("29 February 2023") << "29.02.2023"
                                          << "";
        // Hour 24 is not taken as midnight of the following day, 2 February.
        QTest::newRow("hour 24") << "01.02.2024 24:00"
                                 << "";
        QTest::newRow("time alone") << "10:05"
                                    << "";
        // The T separator is accepted after an ISO day, as in the row above, but not after a day
        // written with dots.
        QTest::newRow("T after a Russian day") << "01.02.2024T10:05"
                                               << "";
        QTest::newRow("trailing text") << "01.02.2024 утро"
                                       << "";
    }
    void dateForms() {
        QFETCH(QString, text);
        QFETCH(QString, stored);
        TempDatabase db;
        db.exec("insert into Издание (Номер_тома) values (1)");
        data::Query q(db.connection, "q");
        q.setSql("select * from Издание");
        q.open();
        q.edit();
        bool refused = false;
        try {
            q.fieldByName("Дата_приобретения").setAsString(text);
        } catch (const data::ValueError &e) {
            refused = true;
            QVERIFY2(e.message().contains("Дата_приобретения"), qPrintable(e.message()));
        }
        QCOMPARE(refused, stored.isEmpty());
        q.post();
        // The insert leaves this column unset, so after a refusal it reads as an empty string.
        // That equals the empty expectation of a refused row, and one comparison covers both
        // outcomes.
        QCOMPARE(db.scalar("select Дата_приобретения from Издание").toString(), stored);
    }

    // A stored date is read back only in its own two forms; anything else is no date.
    void storedDatesReadBack_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("read"); // yyyy-MM-dd HH:mm:ss; empty: no date
        QTest::newRow("day") << "2024-02-29"
                             << "2024-02-29 00:00:00";
        QTest::newRow("day and time") << "1999-12-31 23:59:59"
                                      << "1999-12-31 23:59:59";
        QTest::newRow("first year") << "0001-01-01"
                                    << "0001-01-01 00:00:00";
        // Several of these have the right length and fail on content alone: "2024-01-1 " is ten
        // characters long, and "+024-01-01" would pass if the year were simply converted to a
        // number, since a sign is allowed there. The T form is refused here although setAsString
        // accepts it when typed.
        for (const char *bad : {"2023-02-29", "2024-13-01", "0000-01-01", "2024-1-01", "2024-01-1 ", "2024/01/01",
                                "2024-01-01 24:00:00", "2024-01-01 10:60:00", "2024-01-01T10:00:00", "2024-01-01 10:00",
                                "2024-01-01 10:00:0x", "+024-01-01", "", "день"})
            QTest::newRow(bad) << QString(bad) << QString();
    }
    void storedDatesReadBack() {
        QFETCH(QString, stored);
        QFETCH(QString, read);
        // Calls the parser directly, without a database, so malformed text reaches it exactly as
        // written.
        const QDateTime dt = data::values::parseIso(stored);
        QCOMPARE(dt.isValid() ? dt.toString("yyyy-MM-dd HH:mm:ss") : QString(), read);
        // UTC has no clock changes, so midnight exists on each day; this is what lets a date such
        // as 1 April 1981 keep its day in the Moscow zone.
        if (dt.isValid())
            QCOMPARE(dt.timeSpec(), Qt::UTC);
    }

    // A unit whose commit is refused leaves no transaction open behind it.
    void refusedCommitLeavesNothingOpen() {
        TempDatabase db;
        // The server's references are checked at once; a check left to the commit stands in.
        if (TempDatabase::onServer()) {
            db.exec("create function refuse_at_commit() returns trigger language plpgsql as"
                    " $$ begin raise exception 'отказ при фиксации'; end $$");
            // Being initially deferred, the trigger fires at commit, so the insert itself succeeds
            // and the failure comes once the lambda has returned.
            db.exec("create constraint trigger refuse_at_commit after insert on Переплеты deferrable initially deferred"
                    " for each row execute function refuse_at_commit()");
        }
        try {
            db.connection.transaction([&] {
                if (TempDatabase::onServer()) {
                    db.connection.exec("insert into Переплеты (Номер_переплета, Наличие) values ('N1', true)");
                } else {
                    // SQLite then checks foreign keys at commit. The setting lasts only until the
                    // current transaction ends, so it is made inside the unit. The row below
                    // refers to publication 99, which does not exist.
                    db.connection.exec("PRAGMA defer_foreign_keys = ON");
                    db.connection.exec(
                        "insert into Переплеты (Номер_переплета, Код_издания, Наличие) values ('N1', 99, true)");
                }
            });
            QFAIL("the unit was committed with a dangling reference");
        } catch (const data::DatabaseError &) {
        }
        // In SQLite a commit refused for a foreign key leaves the transaction open, so it takes an
        // explicit rollback to get here with none. The count of 0 then shows that the insert was
        // undone.
        QVERIFY(!db.connection.inTransaction());
        QCOMPARE(db.scalar("select count(*) from Переплеты").toInt(), 0);
        // The next unit is a transaction of its own, not a savepoint of a dead one.
        db.connection.transaction([&] { db.connection.exec("insert into Города (Город) values ('Тверь')"); });
        // A second connection sees committed data only. Had the unit above been a mere savepoint
        // inside an open transaction, this one would find no rows.
        data::Connection other("other");
        other.open(db.location());
        data::Query q(other, "q");
        q.setSql("select * from Города");
        q.open();
        QCOMPARE(q.recordCount(), 1);
    }

    // An edit posted through a view shows what the view then holds, as an insert does.
    void viewEditShowsStoredRow() {
        TempDatabase db;
        db.exec("insert into Города (Город) values ('Москва'), ('Тверь')");
        // City 1 is Москва and city 2 is Тверь, by the order of the insert above.
        db.exec("insert into Издательства (Название, Код_города) values ('Наука', 1)");
        data::Query q(db.connection, "q");
        q.setSql("select * from  Запрос3_Издательства_города  order by Код_издательства;");
        q.open();
        QCOMPARE(q.fieldByName("Город").asString(), QString("Москва"));
        q.edit();
        q.fieldByName("Код_города").setValue(2);
        q.post();
        QCOMPARE(db.scalar("select Код_города from Издательства").toInt(), 2);
        // The edit assigned only the city's code. The new name can come only from reading the row
        // through the view again after the post.
        QCOMPARE(q.fieldByName("Город").asString(), QString("Тверь"));
        QCOMPARE(q.cellText(0, q.fieldIndex("Город")), QString("Тверь"));
    }

    // A large picture is read from the relation the snapshot came from, even after the
    // query's text has been changed without re-running it.
    void deferredPictureFollowsItsSnapshot() {
        TempDatabase db;
        // 50000 bytes, starting with the bitmap signature BM, so that the picture is large enough
        // to be left out of the first read and fetched on demand.
        QByteArray big(50000, 'y');
        big[0] = 'B';
        big[1] = 'M';
        db.exec("insert into Издание (Фото_обложки) values (?)", {big});
        db.exec("insert into Города (Город) values ('Тверь')");
        data::Query q(db.connection, "q");
        q.setSql("select * from  Запрос4_Издания  order by Код_издания;");
        q.open();
        // Only the text changes here; the rows on hand still come from the view. Reading the
        // picture through the new text would go to Города, which has no such column.
        q.sql().clear();
        q.sql() << "select * from  Города;";
        QCOMPARE(q.fieldByName("Фото_обложки").asBytes(), big);
        QCOMPARE(q.cellValue(0, q.fieldIndex("Фото_обложки")).toByteArray(), big);
        // Running the query again is what switches it to the new text.
        data::ReopenQuery(q, "select * from  Города;");
        QCOMPARE(q.fieldByName("Город").asString(), QString("Тверь"));
    }

    // A column the program names that the relation lacks is an error, not a constant.
    void missingColumnIsAnError() {
        TempDatabase db;
        // Inserted as 2, then 1, so a first row of 1 proves the sort took effect and is not just
        // insertion order.
        db.exec("insert into Места (Номер_комнаты) values (2), (1)");
        db.exec("insert into Издание (Номер_тома) values (1)");
        db.exec("insert into Переплеты (Номер_переплета, Код_издания, Наличие) values ('N1', 1, true)");
        data::Table sorted(db.connection, "ADOTable1");
        sorted.setTableName("Места");
        sorted.setIndexFieldNames("Номер_комнаты");
        sorted.open();
        QCOMPARE(sorted.fieldByName("Номер_комнаты").asInteger(), 1);
        data::Table wrong(db.connection, "ADOTable2");
        wrong.setTableName("Места");
        // The name lacks its last letter. SQLite can take an unknown name in double quotes as a
        // string constant, and sorting by a constant would succeed without ordering anything.
        wrong.setIndexFieldNames("Номер_комнат");
        QVERIFY_THROWS_EXCEPTION(data::DatabaseError, wrong.open());
        QVERIFY(!wrong.active());
        // A detail on a key its table lacks holds no rows silently otherwise.
        data::DataSource master("DataSource1", &sorted, nullptr);
        data::Table detail(db.connection, "ADOTable3");
        detail.setTableName("Переплеты");
        detail.setMaster(&master, "Код_места");
        QVERIFY_THROWS_EXCEPTION(data::DatabaseError, detail.open());
    }

    // Values a column cannot hold are refused before writing, never stored as something else.
    void oddValuesRefused_data() {
        QTest::addColumn<QString>("column");
        QTest::addColumn<QVariant>("value");
        // The stored form has a four-digit year, so 9999 is the last one it can hold.
        QTest::newRow("year 10000") << "Год_издания" << QVariant(QDate(10000, 1, 1));
        QTest::newRow("year before 1") << "Год_издания" << QVariant(QDateTime(QDate(-5, 6, 1), QTime(12, 0)));
        QTest::newRow("image as picture") << "Фото_обложки" << QVariant(QImage(4, 4, QImage::Format_RGB32));
        // QVariant would readily turn 5 into the one-byte array "5", so the variant's type has to
        // be checked and not merely whether it converts.
        QTest::newRow("number as picture") << "Фото_обложки" << QVariant(5);
    }
    void oddValuesRefused() {
        QFETCH(QString, column);
        QFETCH(QVariant, value);
        TempDatabase db;
        // The explicit length keeps the zero byte; built from the literal alone, the array would
        // end after BM.
        db.exec("insert into Издание (Год_издания, Фото_обложки) values ('2001-02-03', ?)", {QByteArray("BM\0", 3)});
        data::Query q(db.connection, "q");
        q.setSql("select * from Издание");
        q.open();
        q.edit();
        try {
            q.fieldByName(column).setValue(value);
            QFAIL("the value was accepted");
        } catch (const data::ValueError &e) {
            QVERIFY2(e.message().contains(column), qPrintable(e.message()));
        }
        // A post after the refusal must leave both columns as inserted, including the one the row
        // did not touch.
        q.post();
        QCOMPARE(db.scalar("select Год_издания from Издание").toString(), QString("2001-02-03"));
        QCOMPARE(db.scalar("select Фото_обложки from Издание").toByteArray(), QByteArray("BM\0", 3));
    }

    // An edit through a view of a row another copy deleted meanwhile is not reported as stored.
    void viewEditOfVanishedRowFails() {
        TempDatabase db;
        db.exec("insert into Читатели (Номер_билета) values ('5')");
        db.exec("insert into Издание (Номер_тома) values (1)");
        db.exec("insert into Переплеты (Номер_переплета, Код_издания, Наличие) values ('N1', 1, false)");
        db.exec("insert into Выдача (Код_читателя, Код_номера_переплета, Вернули) values (1, 1, false)");
        data::Query q(db.connection, "q");
        q.setSql("select * from  Запрос1_Выданные_книги  order by Код_выдачи;");
        q.open();
        // Deleted behind the query's back: its snapshot still shows the loan, so the edit can
        // begin.
        db.exec("delete from Выдача");
        q.edit();
        q.fieldByName("Вернули").setValue(true);
        // An update that matches no row is not an error in SQL, so the missing row has to be
        // noticed by other means and reported.
        QVERIFY_THROWS_EXCEPTION(data::Error, q.post());
        // A failed post keeps the query in Edit, so the change can still be cancelled. Cancelling
        // brings back the snapshot's false, although the row itself is gone.
        QCOMPARE(q.state(), data::State::Edit);
        q.cancel();
        QCOMPARE(q.fieldByName("Вернули").asBoolean(), false);
    }

    // Currency at its edges: kopecks kept, negatives, rounding of binary fractions.
    void currencyEdges_data() {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<qlonglong>("stored");
        QTest::addColumn<QString>("shown");
        // The stored number counts ten-thousandths, so this is -1. The whole part is a zero, which
        // cannot carry the sign; it must be taken from the text.
        QTest::newRow("negative text") << QVariant("-0,0001") << qlonglong(-1) << QString("-0,0001");
        QTest::newRow("negative number") << QVariant(-12.35) << qlonglong(-123500) << QString("-12,35");
        // The sum is slightly more than 0.3 in binary and must round to 3000. At least two
        // decimals are shown, hence "0,30".
        QTest::newRow("binary fraction") << QVariant(0.1 + 0.2) << qlonglong(3000) << QString("0,30");
        QTest::newRow("with rouble sign") << QVariant("1 234,56 р.") << qlonglong(12345600) << QString("1234,56");
        // Close to the top of a signed 64-bit integer. A double of this size moves in steps of
        // 0.125, so the four decimals survive only if the text is parsed without floating point.
        QTest::newRow("largest") << QVariant("922337203685476,9999") << qlonglong(9223372036854769999LL)
                                 << QString("922337203685476,9999");
        QTest::newRow("smallest") << QVariant("-922337203685476,9999") << qlonglong(-9223372036854769999LL)
                                  << QString("-922337203685476,9999");
    }
    void currencyEdges() {
        QFETCH(QVariant, value);
        QFETCH(qlonglong, stored);
        QFETCH(QString, shown);
        TempDatabase db;
        db.exec("insert into Издание (Номер_тома) values (1)");
        data::Query q(db.connection, "q");
        q.setSql("select * from Издание");
        q.open();
        q.edit();
        q.fieldByName("Цена").setValue(value);
        q.post();
        QCOMPARE(db.scalar("select Цена from Издание").toLongLong(), stored);
        QCOMPARE(q.fieldByName("Цена").asString(), shown);
        // asCurrency() returns the same scaled integer the database holds, not roubles.
        QCOMPARE(q.fieldByName("Цена").asCurrency(), stored);
    }
};

LIBRARY_TEST(TestValueEdges)
#include "test_value_edges.moc"
