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
            list.start(keys(db, 1000, false), 16, 0);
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
            // Given up after some keys and some from the end: those given stay, the rest goes
            // on after the last one read from the start and stops before the first from the end,
            // a key given already (renamed ahead, say) not given twice; the count moved.
            data::KeyList list;
            list.start(keys(db, 100, false), 16, 0);
            list.read(40);
            list.count(100);
            list.readTail(3, [&] { return keys(db, 100, true); });
            QCOMPARE(list.at(99), int64_t(100));
            std::vector<std::pair<int64_t, int64_t>> asked; // after, before
            list.goLive([&](const data::KeyList::Key *after, const data::KeyList::Key *before, size_t n) {
                asked.push_back({after ? after->key : -1, before ? before->key : -1});
                std::vector<data::KeyList::Key> rest;
                for (int64_t k : {int64_t(5), int64_t(41), int64_t(42), int64_t(97)})
                    if (rest.size() < n)
                        rest.push_back({k, {}});
                return rest;
            });
            QVERIFY(list.reading() && list.live());
            QCOMPARE(list.at(99), int64_t(100)); // given from the end: it stays
            QVERIFY(!list.takeMoved());
            list.read(SIZE_MAX);
            QVERIFY(!list.reading());
            QCOMPARE(asked.size(), size_t(1));
            QCOMPARE(asked[0], (std::pair<int64_t, int64_t>{40, 98}));
            QCOMPARE(list.size(), size_t(46));
            QCOMPARE(list.at(40), int64_t(41));
            QCOMPARE(list.at(42), int64_t(97));
            QCOMPARE(list.at(43), int64_t(98));
            QCOMPARE(list.at(45), int64_t(100));
            QVERIFY(list.takeMoved());
        }
        {
            // Every key read with the count known: nothing is left to come, so a lost snapshot
            // adds nothing.
            data::KeyList list;
            list.start(keys(db, 50, false), 16, 0);
            list.count(50);
            list.read(50);
            QVERIFY(!list.reading());
        }
        sqlite3_close(db);
    }
};

LIBRARY_TEST(TestKeyList)
#include "test_key_list.moc"
