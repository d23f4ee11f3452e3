// The rows a paged dataset keeps: no more pages than its budget, the page used longest ago
// giving way, its rows no longer found; every page kept when all rows are to stay.

#include "support/registry.h"

#include "data/page_cache.h"

#include <QTest>

namespace {

// Page `n` holding keys n*10 .. n*10+2, one cell each.
int fill(data::PageCache &cache, int n, bool keepAll) {
    const int slot = cache.newPage(3, 1, keepAll);
    for (int64_t k = n * 10; k < n * 10 + 3; ++k) {
        cache.add(slot, k);
        cache.page(slot).cells.push_back(uint64_t(k));
        cache.page(slot).kinds.push_back(1);
    }
    cache.touch(slot);
    return slot;
}

} // namespace

class TestPageCache : public QObject {
    Q_OBJECT
private slots:
    void leastRecentlyUsedGivesWay() {
        data::PageCache cache;
        for (int n = 0; n < data::PageCache::kPages; ++n)
            fill(cache, n, false);
        QVERIFY(cache.find(1).page); // page 0 used again: page 1 is now the oldest
        fill(cache, 100, false);
        QVERIFY(!cache.has(10) && !cache.has(12));
        QVERIFY(cache.has(1) && cache.has(1000) && cache.has(70));
        const data::PageCache::Place place = cache.find(1002);
        QVERIFY(place.page);
        QCOMPARE(place.page->cells[place.row], uint64_t(1002));
        QVERIFY(!cache.holds(5));
        QVERIFY(cache.holds(1));
    }
    void everyPageKeptWhenAllStay() {
        data::PageCache cache;
        for (int n = 0; n < 3 * data::PageCache::kPages; ++n)
            fill(cache, n, true);
        for (int n = 0; n < 3 * data::PageCache::kPages; ++n)
            QVERIFY(cache.has(n * 10 + 2));
        cache.clear();
        QVERIFY(!cache.has(2));
        QCOMPARE(cache.dataBytes(), size_t(0));
    }
};

LIBRARY_TEST(TestPageCache)
#include "test_page_cache.moc"
