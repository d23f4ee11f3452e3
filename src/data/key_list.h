#pragma once
// The keys of a paged result in its order, read only as far as its rows are asked for:
// from the start by one statement stepped as needed, and, once the rows are counted, from
// the end too by a second one in the opposite order; the two lists join where they meet.
// Rows inserted, changed or removed through the dataset change their keys in place.

#include "data/statement.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace data {

class KeyList {
public:
    void clear();
    // The statement giving the keys from the start, `reserve` of them expected at first.
    void start(std::unique_ptr<Statement> front, size_t reserve);
    // Keys remain to be read from the start.
    bool reading() const { return front_ != nullptr; }
    // The rows are counted: `total` in all, so what the statement has still to give is known.
    void count(int64_t total);
    bool counted() const { return left_ >= 0; }
    int64_t left() const { return left_; }
    int64_t given() const { return given_; } // keys the statement from the start has given

    // Reads from the start until `upTo` keys are there or none are left. A failing
    // statement's exception passes through; what was read stays.
    void read(size_t upTo);
    // Reads from the end until `upTo` keys are there, by the statement `open` makes at first use.
    void readTail(size_t upTo, const std::function<std::unique_ptr<Statement>()> &open);
    // Stops reading: both statements go.
    void stop();
    // Reading was given up: `rest` are the keys after those given, read elsewhere; those
    // not here already follow the keys read from the start, and the count is what is here.
    void takeRest(const std::vector<int64_t> &rest);

    // Every row when counted, else the keys read from the start.
    size_t size() const { return counted() ? keys_.size() + size_t(left_) : keys_.size(); }
    size_t front() const { return keys_.size(); } // keys read from the start
    size_t tail() const { return tail_.size(); }  // keys read from the end
    int64_t at(size_t row) const { return row < keys_.size() ? keys_[row] : tail_[size() - 1 - row]; }
    int64_t frontAt(size_t row) const { return keys_[row]; }
    // Where `key` stands among those read from the end, or from the start at or after `from`; -1: not there.
    int tailPosition(int64_t key) const;
    int frontPosition(int64_t key, size_t from) const;

    void insert(size_t row, int64_t key) { keys_.insert(keys_.begin() + std::ptrdiff_t(row), key); }
    void erase(size_t row) { keys_.erase(keys_.begin() + std::ptrdiff_t(row)); }
    void set(size_t row, int64_t key) { keys_[row] = key; }

    size_t memoryBytes() const { return (keys_.capacity() + tail_.capacity()) * sizeof(int64_t); }
    size_t dataBytes() const { return (keys_.size() + tail_.size()) * sizeof(int64_t); }

private:
    std::unique_ptr<Statement> front_, back_;
    std::vector<int64_t> keys_;
    std::vector<int64_t> tail_; // the last first: the rows from size() - tail_.size() on
    int64_t left_ = -1;         // keys the front statement has still to give once counted; -1: not counted
    int64_t given_ = 0;
};

} // namespace data
