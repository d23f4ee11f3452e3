#pragma once
// The rows of a list read whole at open, in the datasets' compact form: a kind and 8 bytes
// a cell, texts and bytes in one arena. The form is shared with the page cache of a paged list.

#include <QString>
#include <QVariant>

#include <cstdint>
#include <string>
#include <vector>

namespace data {

class Statement;

namespace cells {
// Deferred: a large picture left in the database; the cell holds its size, and the bytes
// are read by the row's key when asked for, so a catalogue with covers need not fit in memory.
enum Kind : uint8_t { Null = 0, Int = 1, Real = 2, Text = 3, Blob = 4, Deferred = 5 };
constexpr size_t kDeferredBlobBytes = 4096;

// Appends the statement's current row, one cell a column; a large value of a column marked
// in `deferrable` is left in the database. Returns the bytes of the row's data.
size_t append(Statement &st, const std::vector<bool> &deferrable, std::vector<uint64_t> &cells,
              std::vector<uint8_t> &kinds, std::string &arena, const QString &listName);
// A cell in storage form: invalid (null), qlonglong, double, QString, QByteArray.
QVariant decode(uint8_t kind, uint64_t cell, const std::string &arena);
void encode(const QVariant &value, uint64_t &cell, uint8_t &kind, std::string &arena);
} // namespace cells

class WholeRows {
public:
    void clear();
    // Reads every row `st` gives; `deferrable` has one entry a column.
    void read(Statement &st, const std::vector<bool> &deferrable, const QString &listName);
    int rows() const { return rows_; }
    bool holdsDeferred() const;
    bool deferred(int row, int column) const { return kinds_[at(row, column)] == cells::Deferred; }
    // Storage form; a deferred cell is read apart by the caller.
    QVariant value(int row, int column) const {
        const size_t i = at(row, column);
        return cells::decode(kinds_[i], cells_[i], arena_);
    }
    void insert(int row); // an empty row
    void remove(int row);
    void write(int row, const std::vector<QVariant> &values);
    size_t memoryBytes() const { return cells_.capacity() * sizeof(uint64_t) + kinds_.capacity() + arena_.capacity(); }
    size_t dataBytes() const { return dataBytes_; }

private:
    size_t at(int row, int column) const { return size_t(row) * columns_ + size_t(column); }
    size_t columns_ = 0;
    int rows_ = 0;
    std::vector<uint64_t> cells_;
    std::vector<uint8_t> kinds_;
    std::string arena_;
    size_t dataBytes_ = 0;
};

} // namespace data
