#pragma once
// Edits a copy of a Jet 4 (.mdb) file at the level of its pages, to make the files the
// import tests need from the fixtures: another version byte, a renamed table or column,
// another value in a fixed-size column of one row, a value swapped for one of the same
// length, and many more rows in a table. Only what the fixture files use is supported
// (one definition page per table, a page-list usage map); every other case fails the
// operation, which returns false, rather than writing a broken file.

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>

#include <cstring>
#include <functional>

namespace import_testing {

class JetEditor {
public:
    static constexpr int kPage = 4096;

    bool load(const QString &path) {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            return false;
        bytes_ = f.readAll();
        return bytes_.size() >= 2 * kPage && bytes_.size() % kPage == 0;
    }
    bool save(const QString &path) const {
        QFile f(path);
        return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes_) == bytes_.size();
    }
    QByteArray &bytes() { return bytes_; }

    void setVersion(uchar v) { bytes_[0x14] = char(v); }

    // Replaces the only occurrence of `from` by `to` (same length).
    bool replaceOnce(const QByteArray &from, const QByteArray &to) {
        const qsizetype at = bytes_.indexOf(from);
        if (at < 0 || from.size() != to.size() || bytes_.indexOf(from, at + 1) >= 0)
            return false;
        std::memcpy(bytes_.data() + at, to.constData(), size_t(to.size()));
        return true;
    }
    // A name as Jet 4 keeps it in its catalogue and table definitions: UCS-2.
    bool rename(const QString &from, const QString &to) { return replaceOnce(ucs2(from), ucs2(to)); }

    // Adds to the page that holds the only row naming `name` (a row of the catalogue,
    // MSysObjects) a copy of that row naming `copy` (same length): one more table, with
    // the same definition and rows, under another name.
    bool duplicateNamedRow(const QString &name, const QString &copy) {
        const QByteArray from = ucs2(name), to = ucs2(copy);
        const qsizetype at = bytes_.indexOf(from);
        if (at < 0 || from.size() != to.size() || bytes_.indexOf(from, at + 1) >= 0)
            return false;
        const int n = int(at / kPage), offset = int(at % kPage);
        char *p = bytes_.data() + qsizetype(n) * kPage;
        if (p[0] != 1)
            return false;
        const int count = u16At(p + 12);
        int lowest = kPage;
        QByteArray row;
        for (const auto &[start, end] : rows(n)) {
            lowest = qMin(lowest, start);
            if (offset >= start && offset < end)
                row = QByteArray(p + start, end - start).replace(from, to);
        }
        for (int i = 0; i < count; ++i)
            lowest = qMin(lowest, u16At(p + 14 + 2 * i) & 0x1fff);
        const int start = lowest - int(row.size());
        if (row.isEmpty() || start < 14 + 2 * (count + 1))
            return false;
        std::memcpy(p + start, row.constData(), size_t(row.size()));
        putU16(p + 14 + 2 * count, quint16(start));
        putU16(p + 12, quint16(count + 1));
        putU16(p + 2, quint16(start - 14 - 2 * (count + 1)));
        return true;
    }

    // Fixed-size values of the row whose counter `key` (the table's counter column) is
    // `keyValue`. A yes/no value is its bit in the row's null mask; setting any other
    // value also marks it present.
    bool setInt32(const QString &key, qint64 keyValue, const QString &column, qint32 v) {
        return setFixed(key, keyValue, column, &v, 4);
    }
    bool setInt64(const QString &key, qint64 keyValue, const QString &column, qint64 v) {
        return setFixed(key, keyValue, column, &v, 8);
    }
    bool setDouble(const QString &key, qint64 keyValue, const QString &column, double v) {
        return setFixed(key, keyValue, column, &v, 8);
    }
    bool setBool(const QString &key, qint64 keyValue, const QString &column, bool v) {
        Table t;
        if (!table(key, t))
            return false;
        const Col *c = t.column(column);
        char *row = findRow(t, keyValue);
        if (!c || !row)
            return false;
        setNullBit(row, c->number, v);
        return true;
    }

    // Changes the type code of a column in its table's definition (the values stay).
    bool setColumnType(const QString &key, const QString &column, uchar type) {
        Table t;
        const Col *c = table(key, t) ? t.column(column) : nullptr;
        if (!c)
            return false;
        bytes_[c->entry] = char(type);
        return true;
    }

    // Gives a memo or OLE column of the row whose counter `key` is `keyValue` the value
    // `data` (for a memo: its UCS-2 bytes), of any length: it goes to a chain of new
    // long-value pages at the end of the file, each page one row (the place of the next
    // row, then a piece of the data), and the row's 12-byte reference points at the chain.
    bool setLongValue(const QString &key, qint64 keyValue, const QString &column, const QByteArray &data) {
        Table t;
        if (!table(key, t))
            return false;
        const Col *c = t.column(column);
        char *row = findRow(t, keyValue);
        if (!c || !row || (c->type != 0x0b && c->type != 0x0c) || data.isEmpty())
            return false;
        const int maskBytes = (u16At(row) + 7) / 8;
        const char *end = rowEnd_ - maskBytes; // the variable columns' count and offsets lie before the mask
        const int varCount = u16At(end - 2);
        if (c->varIndex >= varCount)
            return false;
        const int start = u16At(end - 4 - 2 * c->varIndex), stop = u16At(end - 4 - 2 * (c->varIndex + 1));
        if (stop - start != 12)
            return false; // the column holds its value in the row itself
        const int piece = kPage - 14 - 2 - 4;
        const int first = pages();
        const int count = int((data.size() + piece - 1) / piece);
        for (int i = 0; i < count; ++i) {
            QByteArray page(kPage, '\0');
            page[0] = 1;
            page[1] = 1;
            std::memcpy(page.data() + 4, "LVAL", 4);
            const QByteArray part = data.mid(qsizetype(i) * piece, piece);
            const int rowStart = kPage - 4 - int(part.size());
            putU32(page.data() + rowStart, i + 1 < count ? quint32(first + i + 1) << 8 : 0);
            std::memcpy(page.data() + rowStart + 4, part.constData(), size_t(part.size()));
            putU16(page.data() + 2, quint16(rowStart - 16));
            putU16(page.data() + 12, 1);
            putU16(page.data() + 14, quint16(rowStart));
            bytes_.append(page);
        }
        row = findRow(t, keyValue); // the file's bytes have moved
        char *field = row + start;
        putU32(field, quint32(data.size()));    // no flag: a chain of pages
        putU32(field + 4, quint32(first) << 8); // its first row
        putU32(field + 8, 0);
        setNullBit(row, c->number, true);
        return true;
    }

    // Appends `count` rows to the table whose counter column is `key`: copies of its
    // existing rows in turn with new counter values after the largest, on new pages at the
    // end of the file. `patch(row, n)` may change the n-th new row's bytes in place (the
    // row starts with its 16-bit column count, fixed data follows; see fixedOffset).
    bool appendRows(const QString &key, qint64 count, const std::function<void(char *, qint64)> &patch = {}) {
        Table t;
        if (!table(key, t))
            return false;
        const Col *k = t.column(key);
        QList<QByteArray> templates;
        qint64 maxKey = 0;
        for (int page : t.pages)
            for (const auto &[start, end] : rows(page)) {
                templates << bytes_.mid(qsizetype(page) * kPage + start, end - start);
                maxKey = qMax<qint64>(maxKey, int32At(templates.last().constData() + 2 + k->fixedOffset));
            }
        if (templates.isEmpty())
            return false;
        QList<int> added;
        QByteArray page;
        int used = 0; // bytes of rows on the page being filled
        int n = 0;    // rows on it
        auto flush = [&] {
            if (n == 0)
                return;
            putU16(page.data() + 2, quint16(kPage - 14 - 2 * n - used));
            putU16(page.data() + 12, quint16(n));
            added << int(bytes_.size() / kPage);
            bytes_.append(page);
            n = 0;
            used = 0;
        };
        for (qint64 i = 0; i < count; ++i) {
            QByteArray row = templates[int(i % templates.size())];
            putU32(row.data() + 2 + k->fixedOffset, quint32(maxKey + 1 + i));
            if (patch)
                patch(row.data(), i);
            if (n > 0 && 14 + 2 * (n + 1) + used + row.size() > kPage)
                flush();
            if (n == 0) {
                page = QByteArray(kPage, '\0');
                page[0] = 1;
                page[1] = 1;
                putU32(page.data() + 4, quint32(t.definitionPage));
            }
            used += int(row.size());
            const int start = kPage - used;
            std::memcpy(page.data() + start, row.constData(), size_t(row.size()));
            putU16(page.data() + 14 + 2 * n, quint16(start));
            ++n;
        }
        flush();
        // Mark the new pages in the table's usage map; each map page covers 32736 pages.
        for (int p : added) {
            const int entry = p / ((kPage - 4) * 8), bit = p % ((kPage - 4) * 8);
            if (entry >= t.mapPages.size() || t.mapPages[entry] == 0)
                return false;
            bytes_[qsizetype(t.mapPages[entry]) * kPage + 4 + bit / 8] |= char(1 << (bit % 8));
        }
        char *def = bytes_.data() + qsizetype(t.definitionPage) * kPage;
        putU32(def + 16, quint32(int32At(def + 16) + count)); // rows
        putU32(def + 20, quint32(maxKey + count));            // last counter value
        return true;
    }

    // Where a fixed-size column starts in a row of the table whose counter is `key`.
    int fixedOffset(const QString &key, const QString &column) {
        Table t;
        const Col *c = table(key, t) ? t.column(column) : nullptr;
        return c ? 2 + c->fixedOffset : -1;
    }

    static QByteArray ucs2(const QString &s) {
        return QByteArray(reinterpret_cast<const char *>(s.utf16()), s.size() * 2);
    }

private:
    struct Col {
        QString name;
        int type = 0, number = 0, varIndex = 0, fixedOffset = 0, flags = 0;
        qsizetype entry = 0; // where its description starts in the file
    };
    struct Table {
        int definitionPage = 0;
        QList<Col> columns;
        QList<int> pages;    // its data pages
        QList<int> mapPages; // its usage map: one map page per 32736 pages of the file
        const Col *column(const QString &n) const {
            for (const Col &c : columns)
                if (c.name == n)
                    return &c;
            return nullptr;
        }
    };

    static quint16 u16At(const char *p) { return quint16(uchar(p[0]) | uchar(p[1]) << 8); }
    static qint32 int32At(const char *p) { return qint32(quint32(u16At(p)) | quint32(u16At(p + 2)) << 16); }
    static void putU16(char *p, quint16 v) {
        p[0] = char(v & 0xff);
        p[1] = char(v >> 8);
    }
    static void putU32(char *p, quint32 v) {
        putU16(p, quint16(v & 0xffff));
        putU16(p + 2, quint16(v >> 16));
    }

    const char *page(int n) const { return bytes_.constData() + qsizetype(n) * kPage; }
    int pages() const { return int(bytes_.size() / kPage); }

    // Live rows of a data page: [start, end) on the page.
    QList<QPair<int, int>> rows(int n) const {
        QList<QPair<int, int>> out;
        const char *p = page(n);
        const int count = u16At(p + 12);
        for (int i = 0; i < count; ++i) {
            const int raw = u16At(p + 14 + 2 * i);
            const int end = i == 0 ? kPage : u16At(p + 14 + 2 * (i - 1)) & 0x1fff;
            if (!(raw & 0xc000))
                out << qMakePair(raw & 0x1fff, end);
        }
        return out;
    }

    // A row given by its place: page number in the upper 24 bits, row in the lowest 8.
    QByteArray pageRow(quint32 pgRow) const {
        const int n = int(pgRow >> 8), r = int(pgRow & 0xff);
        if (n <= 0 || n >= pages())
            return {};
        const char *p = page(n);
        if (r >= u16At(p + 12))
            return {};
        const int start = u16At(p + 14 + 2 * r) & 0x1fff;
        const int end = r == 0 ? kPage : u16At(p + 14 + 2 * (r - 1)) & 0x1fff;
        return QByteArray(p + start, end - start);
    }

    // The table whose definition has `key` as its counter column.
    bool table(const QString &key, Table &t) const {
        for (int n = 1; n < pages(); ++n) {
            const char *p = page(n);
            if (p[0] != 2 || int32At(p + 4) != 0)
                continue;
            const int cols = u16At(p + 45);
            const int realIndexes = int32At(p + 51);
            int at = 63 + realIndexes * 12;
            QList<Col> columns;
            for (int i = 0; i < cols; ++i, at += 25) {
                Col c;
                c.entry = qsizetype(n) * kPage + at;
                c.type = uchar(p[at]);
                c.number = u16At(p + at + 5);
                c.varIndex = u16At(p + at + 7);
                c.flags = uchar(p[at + 15]);
                c.fixedOffset = u16At(p + at + 21);
                columns << c;
            }
            for (Col &c : columns) {
                const int len = u16At(p + at);
                if (at + 2 + len > kPage)
                    return false;
                c.name = QString::fromUtf16(reinterpret_cast<const char16_t *>(p + at + 2), len / 2);
                at += 2 + len;
            }
            const Col *k = nullptr;
            for (const Col &c : columns)
                if (c.name == key && (c.flags & 0x04)) // the autonumber flag
                    k = &c;
            if (!k)
                continue;
            t.definitionPage = n;
            t.columns = columns;
            const QByteArray map = pageRow(quint32(int32At(p + 55)));
            if (map.size() < 5 || map[0] != 1)
                return false;
            for (int e = 0; 1 + 4 * e + 4 <= map.size(); ++e)
                t.mapPages << int32At(map.constData() + 1 + 4 * e);
            for (int m = 0; m < t.mapPages.size(); ++m) {
                if (!t.mapPages[m])
                    continue;
                const char *bits = page(t.mapPages[m]) + 4;
                for (int b = 0; b < (kPage - 4) * 8; ++b)
                    if (bits[b / 8] & (1 << (b % 8))) {
                        const int dp = m * (kPage - 4) * 8 + b;
                        if (dp < pages() && page(dp)[0] == 1 && int32At(page(dp) + 4) == n)
                            t.pages << dp;
                    }
            }
            return true;
        }
        return false;
    }

    char *findRow(const Table &t, qint64 keyValue) {
        const Col *k = t.columns.isEmpty() ? nullptr : &t.columns[0];
        for (const Col &c : t.columns)
            if (c.flags & 0x04)
                k = &c;
        for (int n : t.pages)
            for (const auto &[start, end] : rows(n)) {
                char *row = bytes_.data() + qsizetype(n) * kPage + start;
                if (int32At(row + 2 + k->fixedOffset) == keyValue) {
                    rowEnd_ = row + (end - start);
                    return row;
                }
            }
        return nullptr;
    }

    void setNullBit(char *row, int number, bool present) {
        const int maskBytes = (u16At(row) + 7) / 8;
        char &b = rowEnd_[-maskBytes + number / 8];
        b = char(present ? (b | (1 << (number % 8))) : (b & ~(1 << (number % 8))));
    }

    bool setFixed(const QString &key, qint64 keyValue, const QString &column, const void *v, int size) {
        Table t;
        if (!table(key, t))
            return false;
        const Col *c = t.column(column);
        char *row = findRow(t, keyValue);
        if (!c || !row || c->type == 1)
            return false;
        std::memcpy(row + 2 + c->fixedOffset, v, size_t(size));
        setNullBit(row, c->number, true);
        return true;
    }

    QByteArray bytes_;
    char *rowEnd_ = nullptr;
};

} // namespace import_testing
