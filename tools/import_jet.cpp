/*
 * Reads Jet 4 databases: libmdb opens the file, walks the pages and splits rows into fields, while
 * most values are decoded here from the raw page bytes. Constructing a File checks the header,
 * then collects the tables, queries and links; a Cursor goes through one table and turns each row
 * into Values. Cursors of one File share its handle and page buffers, the first for the current
 * row's page and the second for long values, so rows of two cursors must not be read in turns.
 * Calls into libmdb are marked in the shared record for the watching parent. Damage is reported by
 * throwing data::Error.
 */
#include "import_jet.h"
#include "import_child.h"

#include <QDate>
#include <QFile>
#include <QFileInfo>

#include <cmath>
#include <cstring>

#ifdef LIBRARY_HAVE_MDB
#include <mdbtools.h>
#endif

namespace jet {

namespace {

constexpr int kPageSize = 4096;      // Jet 4
constexpr int kOffsetMask = 0x1fff;  // a row's offset on its page, without the flags
constexpr int kDeletedRow = 0x4000;  // flag of a row's offset: the row is deleted
constexpr int kLongValueHeader = 12; // memo and OLE: length with flags, then where the data is

// The readers below build numbers byte by byte, since values on a page need not be aligned.
quint16 le16(const unsigned char *p) { return quint16(p[0] | p[1] << 8); }
quint32 le32(const unsigned char *p) {
    // Each byte is widened before its shift; as a plain int, a top byte of 0x80 or more would
    // overflow at 24 bits.
    return quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24;
}
qint64 le64(const unsigned char *p) {
    quint64 v = 0;
    for (int i = 7; i >= 0; --i)
        v = v << 8 | p[i];
    return qint64(v);
}
double leDouble(const unsigned char *p) {
    const qint64 bits = le64(p);
    double d;
    // Copying the bits is the defined way to reinterpret them; a pointer cast would break the
    // aliasing rules.
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

// Jet 4 text: UCS-2, little-endian. A text that starts with FF FE is "compressed": it
// starts with one byte per character (the low byte; the high byte is 0), and every 00
// byte switches between that and two bytes per character.
QString decodeText(const unsigned char *p, qsizetype n) {
    // For example FF FE 41 42 00 10 04 gives "AB" from single bytes, then 00 switches to pairs and
    // 10 04 becomes U+0410. The test for 00 comes before both modes, so in pairs it looks at the
    // low byte of the next character.
    if (n >= 2 && p[0] == 0xff && p[1] == 0xfe) {
        QString out;
        out.reserve(n);
        bool compressed = true;
        for (qsizetype i = 2; i < n;) {
            if (p[i] == 0) {
                compressed = !compressed;
                ++i;
            } else if (compressed) {
                out.append(QChar(char16_t(p[i])));
                ++i;
            } else if (i + 1 < n) {
                out.append(QChar(char16_t(p[i] | p[i + 1] << 8)));
                i += 2;
            } else {
                break; // an odd byte at the end carries no character
            }
        }
        return out;
    }
    // The whole-number division drops an odd last byte, and empty input gives an empty text.
    QString out(n / 2, Qt::Uninitialized);
    std::memcpy(out.data(), p, size_t(n / 2) * 2); // x86 and every platform we build on are little-endian
    return out;
}

} // namespace

QString typeName(Type t) {
    switch (t) {
    case Type::Bool:
        return "Логический (Да/Нет)";
    case Type::Byte:
        return "Числовой (байт)";
    case Type::Int:
        return "Числовой (целое)";
    case Type::LongInt:
        return "Числовой (длинное целое)";
    case Type::Money:
        return "Денежный";
    case Type::Float:
        return "Числовой (одинарное с плавающей точкой)";
    case Type::Double:
        return "Числовой (двойное с плавающей точкой)";
    case Type::DateTime:
        return "Дата/время";
    case Type::Binary:
        return "Двоичный";
    case Type::Text:
        return "Текстовый";
    case Type::Ole:
        return "Поле объекта OLE";
    case Type::Memo:
        return "Поле MEMO";
    case Type::RepId:
        return "Код репликации";
    case Type::Numeric:
        return "Числовой (действительное)";
    case Type::Complex:
        return "Сложный";
    }
    // Reached for codes the enum does not name, because the constructor of File casts the file's
    // code to Type unchecked.
    return "неизвестный (код " + QString::number(int(t)) + ")";
}

// The result points into `columns`, so it holds only while that list is unchanged; null means
// there is no such column. Case is ignored, as Access does with names.
const Column *Table::column(const QString &n) const {
    for (const Column &c : columns)
        if (c.name.compare(n, Qt::CaseInsensitive) == 0)
            return &c;
    return nullptr;
}

// Writes the date as 10 characters, or 19 with a time, and returns that length; 0 means the value
// cannot be shown. `out` needs room for 19 characters and gets no terminating zero. For example
// 36526.5 gives "2000-01-01 12:00:00".
int dateChars(double days, char *out) {
    // Jet holds 100-01-01 (-657434) to 9999-12-31 (2958465) and a time of day.
    if (!std::isfinite(days) || days <= -657435.0 || days >= 2958466.0)
        return 0;
    const double whole = std::trunc(days);
    qint64 day = qint64(whole);
    // The fraction counts forward from midnight even when the day is negative: -1.25 is day -1,
    // 1899-12-29, at 06:00:00, not 18:00 of the day before. Hence truncation above and the
    // absolute value here.
    qint64 seconds = std::llround(std::fabs(days - whole) * 86400.0);
    if (seconds >= 86400) { // 23:59:59.5 and later round up into the next day
        seconds -= 86400;
        ++day;
    }
    int y, m, d;
    QDate(1899, 12, 30).addDays(day).getDate(&y, &m, &d);
    // Rounding can still leave the range that was checked at the start: 2958465.999999 rounds up
    // to a full 86400 seconds and lands in year 10000, which does not fit four digits.
    if (y < 100 || y > 9999)
        return 0;
    auto two = [](char *p, int v) {
        p[0] = char('0' + v / 10);
        p[1] = char('0' + v % 10);
    };
    // Two pairs of digits keep the leading zero of early years: year 100 becomes "01" and "00".
    two(out, y / 100);
    two(out + 2, y % 100);
    out[4] = '-';
    two(out + 5, m);
    out[7] = '-';
    two(out + 8, d);
    // Midnight, also when reached by rounding, is written as a date alone.
    if (seconds == 0)
        return 10;
    out[10] = ' ';
    two(out + 11, int(seconds / 3600));
    out[13] = ':';
    two(out + 14, int(seconds / 60 % 60));
    out[16] = ':';
    two(out + 17, int(seconds % 60));
    return 19;
}

// On failure `*out` is left as it was, so callers must look at the result first.
bool dateText(double days, QString *out) {
    char buf[20];
    const int n = dateChars(days, buf);
    if (n)
        *out = QString::fromLatin1(buf, n);
    return n != 0;
}

// `v` counts ten-thousandths: -12345 gives "-1.2345" and 50 gives "0.0050". The sign is written
// apart because the whole part of -5000 is 0 and would lose it. Negating as unsigned also works
// for the smallest qint64, whose positive value does not fit the signed type.
QString moneyText(qint64 v) {
    const quint64 a = v < 0 ? quint64(0) - quint64(v) : quint64(v);
    return QString(v < 0 ? "-" : "") + QString::number(a / 10000) + "." +
           QString::number(a % 10000).rightJustified(4, '0');
}

// The pointer goes into the File's own list and is valid only while the File lives; null means no
// such table.
const Table *File::table(const QString &name) const {
    for (const Table &t : tables_)
        if (t.name.compare(name, Qt::CaseInsensitive) == 0)
            return &t;
    return nullptr;
}

#ifdef LIBRARY_HAVE_MDB

namespace {
// Marks the time libmdb has control, for the process that watches the reading.
struct InLibrary {
    // The mark is a flag, not a counter: the end of an inner guard clears it for an outer one too,
    // so guards must not be nested. Clearing in the destructor also covers exits by exception.
    InLibrary() { import_child::place().inLibrary = 1; }
    ~InLibrary() { import_child::place().inLibrary = 0; }
    InLibrary(const InLibrary &) = delete;
    InLibrary &operator=(const InLibrary &) = delete;
};
} // namespace

struct File::Impl {
    MdbHandle *mdb = nullptr;
    QList<MdbTableDef *> defs; // parallel to tables_

    ~Impl() {
        // Table definitions refer to the handle, so they are freed before it is closed. This also
        // runs when the constructor of File throws halfway, when `mdb` may still be null.
        for (MdbTableDef *t : defs)
            mdb_free_tabledef(t);
        if (mdb)
            mdb_close(mdb);
    }
};

namespace {

// Checks the first page before libmdb sees the file, so that every refusal says why.
void checkHeader(const QString &path, const QString &shown) {
    const QFileInfo info(path);
    if (!info.exists())
        throw data::Error("Файл «" + shown + "» не найден.");
    if (info.isDir())
        throw data::Error("«" + shown + "» — папка, а не файл базы данных.");
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw data::Error("Файл «" + shown + "» не читается: " + f.errorString() + ".");
    const QByteArray head = f.read(0x80);
    // A failed read also returns fewer bytes, so it is told apart here from a file that is merely
    // short.
    if (f.error() != QFileDevice::NoError)
        throw data::Error("Файл «" + shown + "» не читается: " + f.errorString() + ".");
    // At least 0x15 bytes are required so that the version byte at 0x14 exists. The lengths are
    // given explicitly because the compared bytes contain zeros, at which a plain C string would
    // end.
    const bool jet = head.size() >= 0x15 && head.mid(0, 4) == QByteArray("\x00\x01\x00\x00", 4) &&
                     head.mid(4, 16) == QByteArray("Standard Jet DB\0", 16);
    const bool ace = head.size() >= 0x15 && head.mid(4, 16) == QByteArray("Standard ACE DB\0", 16);
    // Tested before the general refusal, so that an ACCDB file gets its own advice rather than
    // being called no database at all.
    if (ace)
        throw data::Error("Файл «" + shown +
                          "» — база данных Access 2007 или новее (формат ACCDB). Переносятся только "
                          "файлы Access 2000–2003 (Jet 4): сохраните базу в Access в формате "
                          "Access 2000 (.mdb) и повторите перенос.");
    if (!jet)
        throw data::Error("Файл «" + shown + "» не является базой данных Access (Jet).");
    const int version = uchar(head[0x14]);
    if (version == 0)
        throw data::Error("Файл «" + shown +
                          "» — база данных Access 97 (формат Jet 3). Переносятся только файлы "
                          "Access 2000–2003 (Jet 4): преобразуйте базу в Access в формат "
                          "Access 2000 и повторите перенос.");
    if (version != 1)
        throw data::Error("Файл «" + shown + "» — база данных Access неизвестной версии формата (код " +
                          QString::number(version) + "); переносятся только файлы Jet 4 (Access 2000–2003).");
    if (info.size() < 2 * kPageSize)
        throw data::Error("Файл «" + shown + "» повреждён: он короче, чем любая база данных Jet 4.");
}

} // namespace

File::File(const QString &path) : d(std::make_unique<Impl>()), shown_(QFileInfo(path).fileName()) {
    checkHeader(path, shown_);
    // Settings of libmdb read from the environment would change what it gives us.
    qunsetenv("MDB_ICONV");
    // The change holds for the whole process and has to come before mdb_open.
    qunsetenv("MDBOPTS");
    import_child::setTable({});
    // Held to the end of the constructor, so the work on names and columns between the calls
    // counts as libmdb's time as well.
    InLibrary inLibrary;
    d->mdb = mdb_open(QFile::encodeName(path).constData(), MDB_NOFLAGS);
    if (!d->mdb)
        throw data::Error("Файл «" + shown_ +
                          "» не удалось прочитать как базу данных Jet 4: он повреждён или не "
                          "является базой Access.");
    if (d->mdb->f->jet_version != MDB_VER_JET4)
        throw data::Error("Файл «" + shown_ + "» не является базой данных Jet 4.");
    if (!mdb_read_catalog(d->mdb, MDB_ANY))
        throw data::Error("В файле «" + shown_ + "» не читается список таблиц: файл повреждён.");
    for (unsigned i = 0; i < d->mdb->num_catalog; ++i) {
        auto *entry = static_cast<MdbCatalogEntry *>(g_ptr_array_index(d->mdb->catalog, i));
        const QString name = QString::fromUtf8(entry->object_name);
        if (entry->object_type == MDB_QUERY) {
            if (!name.startsWith('~')) // Access's own hidden queries behind forms and lists
                queries_ << name;
            continue;
        }
        if (entry->object_type == MDB_LINKED_TABLE) {
            linked_ << name;
            continue;
        }
        if (entry->object_type != MDB_TABLE || !mdb_is_user_table(entry))
            continue;
        import_child::setTable(name);
        MdbTableDef *def = mdb_read_table(entry);
        if (!def)
            throw data::Error("В файле «" + shown_ + "» не читается описание таблицы «" + name + "».");
        // Stored before the columns are read, so that Impl frees the definition if the next step
        // throws. Skipped catalogue entries add to neither list, which keeps `defs` and `tables_`
        // parallel.
        d->defs << def;
        if (!mdb_read_columns(def))
            throw data::Error("В файле «" + shown_ + "» не читаются столбцы таблицы «" + name + "».");
        Table t;
        t.name = name;
        // The position in `tables_` and so in `defs`; a Cursor uses it to find the definition.
        t.index = int(tables_.size());
        // This is the count written in the table's definition, not a count of rows read.
        t.rowCount = def->num_rows;
        for (unsigned c = 0; c < def->num_cols; ++c) {
            auto *col = static_cast<MdbColumn *>(g_ptr_array_index(def->columns, c));
            Column column;
            column.name = QString::fromUtf8(col->name);
            column.type = Type(col->col_type);
            column.size = col->col_size;
            column.autoNumber = col->is_long_auto;
            t.columns << column;
        }
        // The table's definition page keeps the last counter value given out.
        if (mdb_read_alt_pg(d->mdb, entry->table_pg) == kPageSize)
            t.lastAutoNumber = le32(d->mdb->alt_pg_buf + 20);
        tables_ << t;
    }
}

File::~File() = default;

struct File::Cursor::Impl {
    MdbHandle *mdb;
    MdbTableDef *def;
    // A reference, so the Table must outlive the cursor.
    const Table &table;
    QList<MdbField> fields;
    // Rows fetched so far; while values are decoded it is the current row's number from 1, which
    // the messages show.
    qint64 rowNumber = 0;

    [[noreturn]] void fail(int column, const QString &why) const {
        throw data::Error("Таблица «" + table.name + "», строка " + QString::number(rowNumber) + ", столбец «" +
                          table.columns[column].name + "»: " + why);
    }

    // One row of a data page, read into the second page buffer (the row being read stays
    // in the first one).
    QByteArray pageRow(quint32 pgRow, int column) const {
        // The upper 24 bits are the page and the low 8 the row: 0x00012303 is row 3 of page 291.
        // With row at most 255, the offset entry read below lies inside the page.
        const quint32 page = pgRow >> 8, row = pgRow & 0xff;
        if (InLibrary inLibrary; mdb_read_alt_pg(mdb, page) != kPageSize)
            fail(column, "ссылка на страницу " + QString::number(page) + " за концом файла; файл повреждён.");
        const unsigned char *buf = mdb->alt_pg_buf;
        const unsigned rows = le16(buf + 12);
        if (buf[0] != MDB_PAGE_DATA || row >= rows)
            fail(column, "данные на странице " + QString::number(page) + " не найдены; файл повреждён.");
        // Rows are stacked from the end of the page downwards, so a row ends where the one before
        // it starts. With offsets 3840 and 3712, row 0 takes bytes 3840 to 4095 and row 1 takes
        // 3712 to 3839. The mask removes the flags but allows up to 8191, hence the check against
        // the page size.
        const int start = le16(buf + 14 + 2 * row) & kOffsetMask;
        const int end = row == 0 ? kPageSize : le16(buf + 14 + 2 * (row - 1)) & kOffsetMask;
        if (start > end || end > kPageSize)
            fail(column, "данные на странице " + QString::number(page) + " повреждены.");
        // A copy is needed, because the next call reads another page into the same buffer.
        return QByteArray(reinterpret_cast<const char *>(buf + start), end - start);
    }

    // A memo or OLE value of any length: kept in the row itself, in one row of another
    // page, or in a chain of such rows each beginning with the place of the next.
    QByteArray longValue(const unsigned char *f, int size, int column) const {
        if (size < kLongValueHeader)
            return {};
        const quint32 header = le32(f);
        // The low 30 bits are the length and the top two say where the data is.
        const qint64 length = header & 0x3fffffff;
        // The data follows the 12-byte header in the row itself: 0x80000005 means 5 bytes from `f
        // + 12`. The length is cut to what the field really holds.
        if (header & 0x80000000u)
            return QByteArray(reinterpret_cast<const char *>(f + kLongValueHeader),
                              qMin<qint64>(length, size - kLongValueHeader));
        // The whole value is one row elsewhere, with no link in front of the data.
        if (header & 0x40000000u) {
            QByteArray data = pageRow(le32(f + 4), column);
            if (data.size() < length)
                fail(column, "значение короче, чем записано в файле; файл повреждён.");
            data.truncate(length);
            return data;
        }
        if (header & 0xc0000000u)
            fail(column, "значение хранится неизвестным способом; файл повреждён.");
        QByteArray data;
        data.reserve(length);
        quint32 next = le32(f + 4);
        // Neither flag is set, so the value is a chain. It ends at a link of 0 or once enough
        // bytes are gathered; for a length of 8000 the limit on steps is 1008.
        for (qint64 steps = 0; next && data.size() < length; ++steps) {
            if (steps > length / 8 + 8) // every link carries data: a longer chain loops
                fail(column, "цепочка страниц значения замкнута; файл повреждён.");
            const QByteArray part = pageRow(next, column);
            if (part.size() < 4)
                fail(column, "страница значения повреждена.");
            // The first 4 bytes of a part locate the next one in the same page-and-row form; only
            // the rest is data.
            next = le32(reinterpret_cast<const unsigned char *>(part.constData()));
            data.append(part.constData() + 4, part.size() - 4);
        }
        if (data.size() < length)
            fail(column, "значение короче, чем записано в файле; файл повреждён.");
        // The last part may hold more bytes than the value needs.
        data.truncate(length);
        return data;
    }
};

File::Cursor::Cursor(File &file, const Table &table)
    : d(new Impl{file.d->mdb, file.d->defs.at(table.index), table, {}}) {
    // mdb_crack_row fills one field for each column, so the list must have its full size before
    // the first row.
    d->fields.resize(d->def->num_cols);
    import_child::setTable(table.name);
    InLibrary inLibrary;
    // The definition with its reading position belongs to the File, so a new cursor has to start
    // it from the beginning.
    mdb_rewind_table(d->def);
}

File::Cursor::~Cursor() = default;

// Returns false when libmdb has no more rows and throws for a row that cannot be read. `row` is
// resized and overwritten, so one list can serve a whole table.
bool File::Cursor::next(QList<Value> &row) {
    MdbHandle *mdb = d->mdb;
    MdbTableDef *def = d->def;
    // libmdb walks the table's pages and skips deleted rows; the values are taken from
    // the row it has just read, which stays in the page buffer.
    import_child::place().row = d->rowNumber + 1;
    int start = 0;
    size_t length = 0;
    bool cracked = false;
    {
        InLibrary inLibrary;
        if (!mdb_fetch_row(def))
            return false;
        // After a fetch `cur_row` already stands past the row, so the row just read is one less;
        // the test for 0 keeps that from becoming -1. The block ends here so that the checks and
        // decoding below are not counted as libmdb's time.
        cracked = def->cur_row != 0 && mdb_find_row(mdb, int(def->cur_row) - 1, &start, &length) == 0 &&
                  !(start & kDeletedRow) && mdb_crack_row(def, start & kOffsetMask, length, d->fields.data()) >= 0;
    }
    // Counted only after a successful fetch, but before the error below, so the message names the
    // row at fault.
    ++d->rowNumber;
    if (!cracked)
        throw data::Error("Таблица «" + d->table.name + "», строка " + QString::number(d->rowNumber) +
                          ": строка не читается; файл повреждён.");
    const int columns = int(def->num_cols);
    row.resize(columns);
    // Stays good for all fields of the row, since long values are fetched into the other buffer.
    const unsigned char *page = mdb->pg_buf;
    for (int i = 0; i < columns; ++i) {
        const MdbField &f = d->fields[i];
        // The number is used as an index into both the columns and `row`.
        if (f.colnum < 0 || f.colnum >= columns)
            throw data::Error("Таблица «" + d->table.name + "», строка " + QString::number(d->rowNumber) +
                              ": строка не читается; файл повреждён.");
        auto *col = static_cast<MdbColumn *>(g_ptr_array_index(def->columns, f.colnum));
        Value &v = row[f.colnum];
        // The list is reused, so text or bytes of the previous row would otherwise remain beside a
        // null or a number.
        v.text.clear();
        v.bytes.clear();
        if (col->col_type == MDB_BOOL) { // a yes/no value is its bit in the row's null mask
            v.kind = Value::Boolean;
            v.integer = f.is_null ? 0 : 1;
            continue;
        }
        if (f.is_null) {
            v.kind = Value::Null;
            continue;
        }
        // Every value lies inside the page, whatever the damaged row says.
        if (f.start < 0 || f.siz < 0 || f.start > kPageSize || f.siz > kPageSize - f.start)
            d->fail(f.colnum, "значение повреждено.");
        const unsigned char *p = page + f.start;
        const int size = f.siz;
        // Makes sure a fixed-width value has all its bytes before they are read.
        auto need = [&](int bytes) {
            if (size < bytes || f.start + bytes > kPageSize)
                d->fail(f.colnum, "значение повреждено.");
        };
        switch (col->col_type) {
        case MDB_BYTE:
            need(1);
            v.kind = Value::Integer;
            v.integer = p[0];
            break;
        case MDB_INT:
            need(2);
            v.kind = Value::Integer;
            // The cast restores the sign: FF FF is read as 65535 and becomes -1. MDB_LONGINT does
            // the same with 32 bits, while MDB_BYTE stays 0 to 255.
            v.integer = qint16(le16(p));
            break;
        case MDB_LONGINT:
            need(4);
            v.kind = Value::Integer;
            v.integer = qint32(le32(p));
            break;
        case MDB_MONEY:
            need(8);
            v.kind = Value::Money;
            v.integer = le64(p);
            break;
        case MDB_FLOAT: {
            need(4);
            const quint32 bits = le32(p);
            float x;
            std::memcpy(&x, &bits, sizeof x);
            v.kind = Value::Real;
            v.real = x;
            break;
        }
        case MDB_DOUBLE:
            need(8);
            v.kind = Value::Real;
            v.real = leDouble(p);
            break;
        case MDB_DATETIME:
            need(8);
            v.kind = Value::Date;
            // Kept as the raw day number; dateText turns it into text and may refuse it.
            v.real = leDouble(p);
            break;
        case MDB_TEXT:
            v.kind = Value::Text;
            v.text = decodeText(p, size);
            break;
        case MDB_MEMO: {
            const QByteArray raw = d->longValue(p, size, f.colnum);
            v.kind = Value::Text;
            // The stored length counts bytes, so the pieces are joined before decoding; a
            // character or the compressed mode may run across two pages.
            v.text = decodeText(reinterpret_cast<const unsigned char *>(raw.constData()), raw.size());
            break;
        }
        case MDB_OLE:
            v.kind = Value::Bytes;
            v.bytes = d->longValue(p, size, f.colnum);
            break;
        case MDB_BINARY:
            v.kind = Value::Bytes;
            v.bytes = QByteArray(reinterpret_cast<const char *>(p), size);
            break;
        case MDB_REPID: {
            need(16);
            InLibrary inLibrary;
            // The string belongs to the caller and is released with g_free once copied.
            char *s = mdb_uuid_to_string(page, f.start);
            v.kind = Value::Text;
            v.text = QString::fromUtf8(s);
            g_free(s);
            break;
        }
        case MDB_NUMERIC: {
            need(17);
            InLibrary inLibrary;
            // libmdb takes the digits from its own page buffer at this offset, so the row's page
            // must still be there.
            char *s = mdb_numeric_to_string(mdb, f.start, col->col_scale, col->col_prec);
            v.kind = Value::Text;
            v.text = QString::fromUtf8(s);
            g_free(s);
            break;
        }
        default:
            // A type without a decoder here reads as null rather than stopping the import.
            v.kind = Value::Null;
        }
    }
    return true;
}

#else // built without libmdb

// The constructor below throws every time, so no File exists in such a build and the cursor
// functions serve only to let callers compile and link. The empty structs complete the types for
// the destructors.
struct File::Impl {};
struct File::Cursor::Impl {};

File::File(const QString &) {
    throw data::Error("Эта сборка library-db собрана без библиотеки mdbtools (libmdb) и не читает файлы Access.");
}
File::~File() = default;
File::Cursor::Cursor(File &, const Table &) {}
File::Cursor::~Cursor() = default;
bool File::Cursor::next(QList<Value> &) { return false; }

#endif

} // namespace jet
