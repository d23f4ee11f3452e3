/*
 * Packs query rows into flat buffers, a kind and an 8-byte cell a column plus one shared byte
 * arena, and unpacks single cells on demand. read() calls append() for each row and moves the
 * finished buffers in at the end; later edits go through insert(), remove() and write(), the last
 * by way of encode(). Cells lie row after row, so cells_ and kinds_ must both stay rows_ times
 * columns_ long.
 */
#include "data/whole_rows.h"

#include "data/errors.h"
#include "data/statement.h"

#include <algorithm>
#include <bit>

namespace data {

namespace cells {

size_t append(Statement &st, const std::vector<bool> &deferrable, std::vector<uint64_t> &cells,
              std::vector<uint8_t> &kinds, std::string &arena, const QString &listName) {
    size_t bytes = 0;
    const int cols = int(deferrable.size());
    for (int i = 0; i < cols; ++i) {
        uint64_t cell = 0;
        uint8_t kind = Null;
        switch (st.kind(i)) {
        case Statement::Int:
            cell = std::bit_cast<uint64_t>(st.integer(i));
            kind = Int;
            bytes += 8;
            break;
        case Statement::Real:
            cell = std::bit_cast<uint64_t>(st.real(i));
            kind = Real;
            bytes += 8;
            break;
        case Statement::Text:
        case Statement::Blob: {
            const bool text = st.kind(i) == Statement::Text;
            const std::string_view b = st.bytes(i);
            // A blob of exactly 4096 bytes still goes to the arena and one of 4097 stays behind.
            // The break leaves the switch before the arena is touched, and the size is not added
            // to the row's bytes.
            if (!text && deferrable[size_t(i)] && b.size() > kDeferredBlobBytes) {
                cell = uint64_t(b.size());
                kind = Deferred;
                break;
            }
            const size_t n = b.size();
            if (arena.size() + n > 0xFFFFFFFFu)
                throw Error("Результат набора данных " + listName + " слишком велик для памяти программы.");
            // Offset and length get 32 bits each, hence the limit above. With 10 bytes in the
            // arena, a 3-byte text gets offset 10 and length 3, so the cell must be packed before
            // the append.
            cell = (uint64_t(arena.size()) << 32) | uint64_t(n);
            if (n)
                arena.append(b.data(), n);
            kind = text ? Text : Blob;
            bytes += n;
            break;
        }
        default:
            break;
        }
        cells.push_back(cell);
        kinds.push_back(kind);
    }
    return bytes;
}

QVariant decode(uint8_t kind, uint64_t cell, const std::string &arena) {
    switch (kind) {
    case Int:
        return QVariant(qlonglong(std::bit_cast<int64_t>(cell)));
    case Real:
        return QVariant(std::bit_cast<double>(cell));
    case Text:
        return QString::fromUtf8(arena.data() + (cell >> 32), qsizetype(cell & 0xFFFFFFFFu));
    case Blob:
        return QByteArray(arena.data() + (cell >> 32), qsizetype(cell & 0xFFFFFFFFu));
    // Null and Deferred both come out as an invalid QVariant; deferred() tells them apart.
    default:
        return {};
    }
}

void encode(const QVariant &v, uint64_t &cell, uint8_t &kind, std::string &arena) {
    if (!v.isValid()) {
        kind = Null;
        cell = 0;
    } else if (v.typeId() == QMetaType::LongLong) {
        kind = Int;
        cell = std::bit_cast<uint64_t>(int64_t(v.toLongLong()));
    } else if (v.typeId() == QMetaType::Double) {
        kind = Real;
        cell = std::bit_cast<uint64_t>(v.toDouble());
    } else {
        // Types not matched above are stored as their toString() text. The bytes go to the arena's
        // end, so offsets held by other cells stay valid.
        const bool blob = v.typeId() == QMetaType::QByteArray;
        const QByteArray b = blob ? v.toByteArray() : v.toString().toUtf8();
        cell = (uint64_t(arena.size()) << 32) | uint64_t(b.size());
        arena.append(b.constData(), size_t(b.size()));
        kind = blob ? Blob : Text;
    }
}

} // namespace cells

void WholeRows::clear() {
    columns_ = 0;
    rows_ = 0;
    cells_.clear();
    kinds_.clear();
    arena_.clear();
    dataBytes_ = 0;
}

void WholeRows::read(Statement &st, const std::vector<bool> &deferrable, const QString &listName) {
    clear();
    columns_ = deferrable.size();
    // Filled aside and moved in after the last row: if reading throws, the list holds no rows
    // rather than some of them.
    std::vector<uint64_t> cells;
    std::vector<uint8_t> kinds;
    std::string arena;
    size_t bytes = 0;
    int rows = 0;
    while (st.next()) {
        bytes += cells::append(st, deferrable, cells, kinds, arena, listName);
        ++rows;
    }
    cells.shrink_to_fit();
    kinds.shrink_to_fit();
    arena.shrink_to_fit();
    cells_ = std::move(cells);
    kinds_ = std::move(kinds);
    arena_ = std::move(arena);
    rows_ = rows;
    dataBytes_ = bytes;
}

bool WholeRows::holdsDeferred() const {
    return std::find(kinds_.begin(), kinds_.end(), uint8_t(cells::Deferred)) != kinds_.end();
}

void WholeRows::insert(int row) {
    // With 3 columns, inserting at row 2 opens 3 cells at index 6; a row equal to rows() appends.
    cells_.insert(cells_.begin() + std::ptrdiff_t(at(row, 0)), columns_, 0);
    kinds_.insert(kinds_.begin() + std::ptrdiff_t(at(row, 0)), columns_, uint8_t(cells::Null));
    ++rows_;
}

void WholeRows::remove(int row) {
    const auto from = std::ptrdiff_t(at(row, 0));
    cells_.erase(cells_.begin() + from, cells_.begin() + from + std::ptrdiff_t(columns_));
    kinds_.erase(kinds_.begin() + from, kinds_.begin() + from + std::ptrdiff_t(columns_));
    --rows_;
}

void WholeRows::write(int row, const std::vector<QVariant> &values) {
    for (size_t c = 0; c < columns_; ++c)
        cells::encode(values[c], cells_[at(row, int(c))], kinds_[at(row, int(c))], arena_);
}

} // namespace data
