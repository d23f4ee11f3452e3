#include "data/key_list.h"

#include <algorithm>
#include <unordered_set>

namespace data {

void KeyList::clear() {
    stop();
    keys_.clear();
    keys_.shrink_to_fit();
    tail_.clear();
    tail_.shrink_to_fit();
    left_ = -1;
    given_ = 0;
}

void KeyList::start(std::unique_ptr<Statement> front, size_t reserve) {
    clear();
    front_ = std::move(front);
    keys_.reserve(reserve);
}

void KeyList::count(int64_t total) {
    if (front_ && left_ < 0)
        left_ = std::max<int64_t>(total - given_, 0);
}

void KeyList::read(size_t upTo) {
    while (front_ && keys_.size() < upTo) {
        if (!tail_.empty() && left_ == int64_t(tail_.size())) {
            // The keys read from the start have met those read from the end.
            keys_.insert(keys_.end(), tail_.rbegin(), tail_.rend());
            tail_.clear();
            tail_.shrink_to_fit();
            back_.reset();
            left_ = 0;
        } else if (left_ != 0 && front_->next()) {
            keys_.push_back(front_->integer(0));
            ++given_;
            if (left_ > 0)
                --left_;
        } else {
            front_.reset();
            left_ = -1;
            keys_.shrink_to_fit();
        }
    }
}

void KeyList::readTail(size_t upTo, const std::function<std::unique_ptr<Statement>()> &open) {
    if (!back_)
        back_ = open();
    while (tail_.size() < upTo && int64_t(tail_.size()) < left_ && back_->next())
        tail_.push_back(back_->integer(0));
}

void KeyList::stop() {
    front_.reset();
    back_.reset();
}

void KeyList::takeRest(const std::vector<int64_t> &rest) {
    stop();
    tail_.clear();
    left_ = -1;
    std::unordered_set<int64_t> known(keys_.begin(), keys_.end());
    for (int64_t key : rest)
        if (known.insert(key).second)
            keys_.push_back(key);
}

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
