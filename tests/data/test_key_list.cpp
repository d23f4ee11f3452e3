// A paged result's keys read from both ends: once counted, the end is read without the
// middle, and the two lists join into the whole order when the start reaches the end.

#include "support/registry.h"

#include "data/key_list.h"
#include "data/statement.h"

#include <QTest>

#include <sqlite3.h>

namespace {

// The keys 1..n going up, or down, from a real statement of an in-memory database.
std::unique_ptr<data::Statement> keys(sqlite3 *db, int n, bool down) {
    return data::sqliteStatement(db, QString("with recursive k(i) as (select 1 union all select i + 1 from k "
                                             "where i < %1) select i from k order by i %2")
                                         .arg(n)
                                         .arg(down ? "desc" : "asc"));
}

} // namespace

class TestKeyList : public QObject {
    Q_OBJECT
private slots:
    void bothEndsMeet() {
        sqlite3 *db = nullptr;
        QCOMPARE(sqlite3_open(":memory:", &db), SQLITE_OK);
        {
            data::KeyList list;
            list.start(keys(db, 1000, false), 16);
            list.read(10);
            QCOMPARE(list.front(), size_t(10));
            QVERIFY(!list.counted());
            list.count(1000);
            QCOMPARE(list.size(), size_t(1000));
            list.readTail(5, [&] { return keys(db, 1000, true); });
            QCOMPARE(list.tail(), size_t(5));
            QCOMPARE(list.at(999), int64_t(1000));
            QCOMPARE(list.at(995), int64_t(996));
            QCOMPARE(list.tailPosition(997), 3); // the last first
            list.read(2000);                     // as far as there are keys: the start meets the end
            QVERIFY(!list.reading());
            QCOMPARE(list.front(), size_t(1000));
            QCOMPARE(list.tail(), size_t(0));
            for (size_t r = 0; r < 1000; ++r)
                QCOMPARE(list.at(r), int64_t(r + 1));
            list.insert(3, -7);
            list.erase(0);
            QCOMPARE(list.frontPosition(-7, 0), 2);
            QCOMPARE(list.size(), size_t(1000));
        }
        {
            // Given up after some keys: the rest read elsewhere follows without repeats.
            data::KeyList list;
            list.start(keys(db, 100, false), 16);
            list.read(40);
            list.takeRest({39, 40, 41, 42, 500});
            QVERIFY(!list.reading());
            QCOMPARE(list.size(), size_t(43));
            QCOMPARE(list.at(40), int64_t(41));
            QCOMPARE(list.at(42), int64_t(500));
        }
        sqlite3_close(db);
    }
};

LIBRARY_TEST(TestKeyList)
#include "test_key_list.moc"
