/*
 * Fills one ordered list of row keys from both ends. read() and readTail() step two statements,
 * and settle() appends the tail and ends reading once the keys still to come are just those the
 * tail holds. left_ includes the tail's keys, so size() is keys_ plus left_. After goLive() the
 * statements are gone, and read() asks the continuation for slices until a short one shows the gap
 * is closed.
 */
#include "data/key_list.h"

#include <algorithm>

namespace data {

namespace {
constexpr size_t kLeastSlice = 1024, kMostSlice = 16384; // keys a live continuation reads at a time
} // namespace

void KeyList::clear() {
    stop();
    keys_.clear();
    keys_.shrink_to_fit();
    tail_.clear();
    tail_.shrink_to_fit();
    left_ = -1;
    given_ = 0;
    lastFront_.reset();
    innerTail_.reset();
    moved_ = false;
}

void KeyList::start(std::unique_ptr<Statement> front, size_t reserve, int orderColumns) {
    clear();
    front_ = std::move(front);
    orderColumns_ = orderColumns;
    keys_.reserve(reserve);
}

void KeyList::count(int64_t total) {
    if (front_ && left_ < 0) {
        // Subtracts what the statement gave, not keys_.size(), since rows inserted or erased here
        // don't change what it has still to give: total 100, 30 given and one inserted make 31
        // keys, left_ 70 and size() 101.
        left_ = std::max<int64_t>(total - given_, 0);
        settle();
    }
}

KeyList::Key KeyList::rowOf(Statement &st) const {
    Key k{st.integer(0), {}};
    k.values.reserve(size_t(orderColumns_));
    for (int i = 1; i <= orderColumns_; ++i)
        k.values.push_back(st.value(i));
    return k;
}

void KeyList::settle() {
    if (!front_ || left_ < 0)
        return;
    if (!tail_.empty() && left_ == int64_t(tail_.size())) {
        // The keys read from the start have met those read from the end.
        keys_.insert(keys_.end(), tail_.rbegin(), tail_.rend());
        tail_.clear();
        finish();
    } else if (left_ == 0 && tail_.empty()) {
        finish();
    }
}

void KeyList::finish() {
    front_.reset();
    back_.reset();
    live_ = nullptr;
    known_.clear();
    if (announced_ >= 0 && int64_t(keys_.size()) != announced_)
        moved_ = true;
    announced_ = -1;
    // With -1, size() falls back to keys_.size(), which is now the whole list.
    left_ = -1;
    tail_.shrink_to_fit();
    keys_.shrink_to_fit();
}

void KeyList::read(size_t upTo) {
    const size_t before = keys_.size();
    const int64_t givenBefore = given_, leftBefore = left_;
    try {
        bool stepped = false;
        while (front_ && keys_.size() < upTo) {
            if (front_->next()) {
                keys_.push_back(front_->integer(0));
                stepped = true;
                ++given_;
                if (left_ > 0)
                    --left_;
                if (front_ && left_ >= 0 && (left_ == 0 || left_ == int64_t(tail_.size()))) {
                    // The row's values are taken before settle(), which may drop the statement
                    // through finish().
                    lastFront_ = rowOf(*front_);
                    settle();
                }
            } else {
                finish();
            }
        }
        // The statement stands on the last key it gave: its values are where a continuation goes on.
        if (front_ && stepped)
            lastFront_ = rowOf(*front_);
    } catch (...) {
        // What this call read is dropped: the last key kept is the one whose values are known.
        if (front_) {
            keys_.resize(std::min(keys_.size(), before));
            given_ = givenBefore;
            left_ = leftBefore;
        }
        throw;
    }
    while (live_ && keys_.size() < upTo) {
        // One missing key still reads 1024, and 50000 missing keys come at most 16384 a round.
        const size_t want = std::clamp(upTo - keys_.size(), kLeastSlice, kMostSlice);
        std::vector<Key> got = live_(lastFront_ ? &*lastFront_ : nullptr, innerTail_ ? &*innerTail_ : nullptr, want);
        int64_t added = 0;
        for (const Key &k : got)
            if (known_.insert(k.key).second) {
                keys_.push_back(k.key);
                ++added;
            }
        if (!got.empty())
            lastFront_ = std::move(got.back());
        // Fewer keys than asked for means nothing more lies before the tail. The test is on got,
        // not added, because keys already known still fill a slice.
        if (got.size() < want) {
            keys_.insert(keys_.end(), tail_.rbegin(), tail_.rend());
            tail_.clear();
            finish();
        } else if (left_ >= 0) {
            // The live data may hold more rows than were counted, so one row stays open beyond the
            // tail: left_ 1100 with 1024 added and a tail of 100 gives 101, not 76.
            left_ = std::max<int64_t>(left_ - added, int64_t(tail_.size()) + 1);
        }
    }
}

void KeyList::readTail(size_t upTo, const std::function<std::unique_ptr<Statement>()> &open) {
    if (!front_)
        return;
    if (!back_)
        back_ = open();
    bool stepped = false;
    // left_ counts the tail's own keys, so the loop stops where the front's keys begin. Uncounted,
    // left_ is -1 and nothing is read.
    while (tail_.size() < upTo && int64_t(tail_.size()) < left_ && back_->next()) {
        tail_.push_back(back_->integer(0));
        stepped = true;
    }
    if (stepped)
        innerTail_ = rowOf(*back_);
    settle();
}

void KeyList::stop() {
    front_.reset();
    back_.reset();
    live_ = nullptr;
    known_.clear();
    announced_ = -1;
}

void KeyList::goLive(Continuation more) {
    front_.reset();
    back_.reset();
    // With no tail to append, a bound left over from erased rows would cut the continuation short
    // of the list's end.
    if (tail_.empty())
        innerTail_.reset();
    live_ = std::move(more);
    known_.clear();
    known_.insert(keys_.begin(), keys_.end());
    known_.insert(tail_.begin(), tail_.end());
    announced_ = counted() ? int64_t(size()) : -1;
    if (counted())
        left_ = std::max<int64_t>(left_, int64_t(tail_.size()) + 1);
}

void KeyList::insert(size_t row, int64_t key) {
    if (row <= keys_.size()) {
        keys_.insert(keys_.begin() + std::ptrdiff_t(row), key);
    } else {
        // tail_ runs backwards, and size() must still be the old one here: with size 8, a row
        // inserted at 7 goes to index 1, just after the last row's key.
        tail_.insert(tail_.begin() + std::ptrdiff_t(size() - row), key);
        ++left_;
    }
    if (live_)
        known_.insert(key);
    // The announced count follows rows written here, so finish() doesn't take them for a move.
    if (announced_ >= 0)
        ++announced_;
}

// known_ keeps the erased key, so a live continuation can't bring it back.
void KeyList::erase(size_t row) {
    if (row < keys_.size()) {
        keys_.erase(keys_.begin() + std::ptrdiff_t(row));
    } else {
        tail_.erase(tail_.begin() + std::ptrdiff_t(size() - 1 - row));
        --left_;
    }
    if (announced_ >= 0)
        --announced_;
}

void KeyList::set(size_t row, int64_t key) {
    if (row < keys_.size())
        keys_[row] = key;
    else
        tail_[size() - 1 - row] = key;
    if (live_)
        known_.insert(key);
}

// The result counts from the end: t stands for row size() - 1 - t.
int KeyList::tailPosition(int64_t key) const {
    for (size_t t = 0; t < tail_.size(); ++t)
        if (tail_[t] == key)
            return int(t);
    return -1;
}

int KeyList::frontPosition(int64_t key, size_t from) const {
    for (size_t r = from; r < keys_.size(); ++r)
        if (keys_[r] == key)
            return int(r);
    return -1;
}

} // namespace data
