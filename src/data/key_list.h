#pragma once
// The keys of a paged result in its order, read only as far as its rows are asked for:
// from the start by one statement stepped as needed, and, once the rows are counted, from
// the end too by a second one in the opposite order; the two lists join where they meet.
// Rows inserted, changed or removed through the dataset change their keys in place.
// When the snapshot the statements read is given up, the keys given stay and the rest
// come from a live continuation: the keys after the last one read from the start, in the
// list's order, and before the first one read from the end, none given twice.

#include "data/statement.h"

#include <QVariant>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_set>
#include <vector>

namespace data {

class KeyList {
public:
    // A key with the values of the list's order columns in its row, as its statement gave them.
    struct Key {
        int64_t key = 0;
        std::vector<QVariant> values;
    };
    // At most `n` keys in the list's order after `after` (none: from the start) and before
    // `before` (none: to the end), from the database as it is now.
    using Continuation = std::function<std::vector<Key>(const Key *after, const Key *before, size_t n)>;

    void clear();
    // The statement giving the keys from the start, `reserve` of them expected at first;
    // its column 0 is the key, the next `orderColumns` the values of the list's order.
    void start(std::unique_ptr<Statement> front, size_t reserve, int orderColumns);
    // Keys remain to be read from the start.
    bool reading() const { return front_ != nullptr || bool(live_); }
    // The rest is read by a live continuation (the snapshot was given up).
    bool live() const { return bool(live_); }
    // The rows are counted: `total` in all, so what the statement has still to give is known.
    void count(int64_t total);
    bool counted() const { return left_ >= 0; }
    int64_t left() const { return left_; }

    // Reads from the start until `upTo` keys are there or none are left. A failing
    // statement's exception passes through; what was read before the call stays.
    void read(size_t upTo);
    // Reads from the end until `upTo` keys are there, by the statement `open` makes at first use.
    void readTail(size_t upTo, const std::function<std::unique_ptr<Statement>()> &open);
    // Stops reading: both statements go, and what is read is the whole list.
    void stop();
    // The statements' snapshot is given up: the rest comes from `more`. A known count stays
    // as it was until the continuation reaches the keys read from the end.
    void goLive(Continuation more);
    // Once: the count known before moved when the continuation met the end.
    bool takeMoved() { return std::exchange(moved_, false); }

    // Every row when counted, else the keys read from the start.
    size_t size() const { return counted() ? keys_.size() + size_t(left_) : keys_.size(); }
    size_t front() const { return keys_.size(); } // keys read from the start
    size_t tail() const { return tail_.size(); }  // keys read from the end
    // Whether the key of `row` is here without reading.
    bool has(size_t row) const { return row < keys_.size() || (row < size() && size() - 1 - row < tail_.size()); }
    int64_t at(size_t row) const { return row < keys_.size() ? keys_[row] : tail_[size() - 1 - row]; }
    int64_t frontAt(size_t row) const { return keys_[row]; }
    // Where `key` stands among those read from the end, or from the start at or after `from`; -1: not there.
    int tailPosition(int64_t key) const;
    int frontPosition(int64_t key, size_t from) const;

    // Rows written through the dataset; `row` is one whose key is here, or the end of the
    // keys read from the start.
    void insert(size_t row, int64_t key);
    void erase(size_t row);
    void set(size_t row, int64_t key);

    size_t memoryBytes() const {
        return (keys_.capacity() + tail_.capacity()) * sizeof(int64_t) + known_.bucket_count() * sizeof(void *) +
               known_.size() * 2 * sizeof(int64_t);
    }
    size_t dataBytes() const { return (keys_.size() + tail_.size()) * sizeof(int64_t); }

private:
    Key rowOf(Statement &st) const;
    void settle(); // ends reading when the start has met the end
    void finish(); // the whole list is read
    std::unique_ptr<Statement> front_, back_;
    Continuation live_;
    int orderColumns_ = 0;
    std::vector<int64_t> keys_;
    std::vector<int64_t> tail_;                // the last first: the rows from size() - tail_.size() on
    int64_t left_ = -1;                        // keys still to come from the start once counted; -1: not counted
    int64_t given_ = 0;                        // keys the statement from the start has given
    std::optional<Key> lastFront_, innerTail_; // the last key read from the start, the first from the end
    std::unordered_set<int64_t> known_;        // live: every key given, so none comes twice
    int64_t announced_ = -1;                   // live: the count known when the snapshot went
    bool moved_ = false;
};

} // namespace data
