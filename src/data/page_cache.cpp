/*
 * Keeps rows of cells in pages and finds them by key through slots_, which gives a page and a row
 * in it. The caller gets a page from newPage(), appends each row's cells and calls add() in the
 * same order, then touch() stamps the page from clock_, which ranks pages by last use.
 */
#include "data/page_cache.h"

#include <algorithm>

namespace data {

void PageCache::clear() {
    pages_.clear();
    slots_.clear();
}

// The returned pointer goes into pages_, so it holds only until newPage() grows the vector or
// reuses the page.
PageCache::Place PageCache::find(int64_t key) {
    const auto slot = slots_.find(key);
    if (slot == slots_.end())
        return {};
    Page &page = pages_[size_t(slot->second.first)];
    page.used = ++clock_;
    return {&page, size_t(slot->second.second)};
}

int PageCache::newPage(size_t rows, size_t columns, bool keepAll) {
    int slot = int(pages_.size());
    if (pages_.size() < size_t(kPages) || keepAll) {
        pages_.emplace_back();
    } else {
        slot = int(std::min_element(pages_.begin(), pages_.end(),
                                    [](const Page &a, const Page &b) { return a.used < b.used; }) -
                   pages_.begin());
        // The old keys leave slots_ first, or has() would still report rows that are gone.
        for (int64_t k : pages_[size_t(slot)].keys)
            slots_.erase(k);
        pages_[size_t(slot)] = Page();
    }
    // `used` is 0 here, so this page is the first to be replaced until touch() or find() stamps
    // it.
    Page &page = pages_[size_t(slot)];
    page.cells.reserve(rows * columns);
    page.kinds.reserve(rows * columns);
    return slot;
}

void PageCache::add(int slot, int64_t key) {
    Page &page = pages_[size_t(slot)];
    // The row number is the key count before the push; with 10 columns, row 3 starts at cell 30.
    slots_[key] = {slot, int(page.keys.size())};
    page.keys.push_back(key);
}

bool PageCache::holds(uint8_t kind) const {
    return std::any_of(pages_.begin(), pages_.end(), [kind](const Page &p) {
        return std::find(p.kinds.begin(), p.kinds.end(), kind) != p.kinds.end();
    });
}

size_t PageCache::memoryBytes() const {
    size_t n = 0;
    for (const Page &p : pages_)
        n += sizeof(Page) + p.cells.capacity() * sizeof(uint64_t) + p.kinds.capacity() + p.arena.capacity() +
             p.keys.capacity() * sizeof(int64_t);
    // A node per entry of the hash map, and its bucket array.
    return n + slots_.size() * (sizeof(std::pair<int64_t, std::pair<int, int>>) + 2 * sizeof(void *)) +
           slots_.bucket_count() * sizeof(void *);
}

size_t PageCache::dataBytes() const {
    size_t n = 0;
    for (const Page &p : pages_)
        n += p.bytes;
    return n;
}

} // namespace data
