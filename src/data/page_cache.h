#pragma once
// The rows a paged dataset has read, kept by key a page at a time: at most kPages pages,
// the least recently used giving way to a new one, unless every row is to be kept. A row
// is its cells in the datasets' compact form (a kind and 8 bytes each, texts and bytes in
// the page's arena).

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace data {

class PageCache {
public:
    struct Page {
        std::vector<uint64_t> cells;
        std::vector<uint8_t> kinds;
        std::string arena;
        std::vector<int64_t> keys;
        size_t bytes = 0; // of the rows' data
        uint64_t used = 0;
    };
    // A kept row: its page and its place there.
    struct Place {
        const Page *page = nullptr;
        size_t row = 0;
    };
    static constexpr int kPages = 8;

    void clear();
    bool has(int64_t key) const { return slots_.count(key) != 0; }
    // The row of `key`, marked as just used; no page when it is not kept.
    Place find(int64_t key);
    // A page to fill with up to `rows` rows of `columns` cells: a new one, or the least
    // recently used one emptied (unless `keepAll`). Rows go in with add().
    int newPage(size_t rows, size_t columns, bool keepAll);
    Page &page(int slot) { return pages_[size_t(slot)]; }
    // Makes `key` the next row of page `slot`; its cells are appended to the page by the caller.
    void add(int slot, int64_t key);
    void touch(int slot) { pages_[size_t(slot)].used = ++clock_; }
    bool holds(uint8_t kind) const; // a cell of this kind is kept
    size_t memoryBytes() const;
    size_t dataBytes() const;

private:
    std::vector<Page> pages_;
    std::unordered_map<int64_t, std::pair<int, int>> slots_; // key: page, row in page
    uint64_t clock_ = 0;
};

} // namespace data
