/*
 * Runs one SQL statement on SQLite or PostgreSQL behind the same interface, so that callers read
 * the same kinds of value from either. A statement is prepared or rewritten when made, takes its
 * values through bind() or bindAll(), runs at the first next() and then answers for the current
 * row. SQLite does most of its own conversion; the server half turns ":name" and "?" into numbered
 * parameters, sends values mostly as text and reshapes booleans, currency, bytes and midnights row
 * by row. Whatever bytes() gives points into the current row and has to be copied before the next
 * call of next().
 */
#include "data/statement.h"

#include "data/connection.h"
#include "data/dataset.h"
#include "data/pg_connection.h"

#include <QDateTime>
#include <QMap>

#include <libpq-fe.h>
#include <sqlite3.h>

#include <atomic>
#include <vector>

namespace data {

// Goes by the kind of this row's value, not by the column's type, so one column may give different
// variants from row to row. Texts and bytes are copied out of the row, so the result may be kept
// after next().
QVariant Statement::value(int column) {
    switch (kind(column)) {
    case Int:
        return QVariant(qlonglong(integer(column)));
    case Real:
        return QVariant(real(column));
    case Text: {
        const std::string_view b = bytes(column);
        return QString::fromUtf8(b.data(), qsizetype(b.size()));
    }
    case Blob: {
        const std::string_view b = bytes(column);
        return QByteArray(b.data(), qsizetype(b.size()));
    }
    default:
        return {};
    }
}

void Statement::bindAll(const QMap<QString, QVariant> &values, const QString &owner,
                        const QMap<QString, schema::Type> &types) {
    const QStringList names = parameterNames();
    for (int i = 0; i < names.size(); ++i) {
        auto it = values.constFind(names[i]);
        // Names are looked up exactly as parameterNames() spells them, capitals included. On the
        // server a name used twice is listed once, in its first spelling, so `values` needs that
        // one.
        if (it == values.constEnd())
            throw Error("Параметр «" + names[i] + "» набора данных " + owner + " не задан.");
        const auto type = types.constFind(names[i]);
        // A name without an entry in `types` is bound with no type, and the server half then sends
        // a whole number as it is, neither as yes/no nor as currency.
        bind(i, *it, type == types.constEnd() ? std::optional<schema::Type>() : *type);
    }
}

namespace {

// A value bound as text; a date or a time is stored as ISO text.
QString textOf(const QVariant &v) {
    // Both tests go by the variant's exact type: a QDate of 1 May 2024 becomes "2024-05-01", and
    // whatever is neither a date nor a date with time falls through to toString().
    if (v.typeId() == QMetaType::QDate)
        return v.toDate().toString("yyyy-MM-dd");
    if (v.typeId() == QMetaType::QDateTime)
        return values::isoDate(v.toDateTime());
    return v.toString();
}

// ---------------------------------------------------------------- the file

class SqliteStatement final : public Statement {
public:
    SqliteStatement(sqlite3 *db, const QString &sql) : db_(db) {
        const QByteArray text = sql.toUtf8();
        const int rc = sqlite3_prepare_v2(db, text.constData(), int(text.size()), &st_, nullptr);
        if (rc != SQLITE_OK) {
            // The destructor does not run for an object whose constructor throws, so the handle is
            // released here; finalizing a null one does nothing.
            sqlite3_finalize(st_);
            throw sqliteError(db, rc);
        }
    }
    ~SqliteStatement() override { sqlite3_finalize(st_); }

    int columnCount() override { return sqlite3_column_count(st_); }
    QString columnName(int c) override { return QString::fromUtf8(sqlite3_column_name(st_, c)); }
    schema::Type guessedType(int c) override {
        // SQLite gives a declared type only for a column read straight from a table; for an
        // expression it is null, and the guess is then Memo.
        const char *decl = sqlite3_column_decltype(st_, c);
        const QByteArray d = decl ? QByteArray(decl).toUpper() : QByteArray();
        return d == "BLOB" ? schema::Type::Picture : d.startsWith("INT") ? schema::Type::Integer : schema::Type::Memo;
    }
    QStringList parameterNames() override {
        QStringList names;
        for (int i = 1, n = sqlite3_bind_parameter_count(st_); i <= n; ++i) {
            const char *raw = sqlite3_bind_parameter_name(st_, i);
            // SQLite's name carries its prefix, so ":id" is cut to "id"; a bare "?" has no name at
            // all and gives an empty string.
            names << (raw ? QString::fromUtf8(raw + 1) : QString());
        }
        return names;
    }
    void bind(int index, const QVariant &v, std::optional<schema::Type>) override {
        // The interface counts parameters from 0, SQLite from 1. The column type is not used:
        // bindSqlite() goes by the variant alone.
        if (const int rc = bindSqlite(st_, index + 1, v); rc != SQLITE_OK)
            throw sqliteError(db_, rc);
    }
    bool next() override {
        // After a false the caller should stop: another sqlite3_step() on a finished statement
        // starts it again from the beginning, and a write would be done twice.
        const int rc = sqlite3_step(st_);
        if (rc != SQLITE_ROW && rc != SQLITE_DONE)
            throw sqliteError(db_, rc,
                              QString::fromUtf8(sqlite3_sql(st_)).trimmed().startsWith("DELETE")
                                  ? QStringLiteral("delete")
                                  : QString());
        return rc == SQLITE_ROW;
    }
    Kind kind(int c) override {
        switch (sqlite3_column_type(st_, c)) {
        case SQLITE_INTEGER:
            return Int;
        case SQLITE_FLOAT:
            return Real;
        case SQLITE_TEXT:
            return Text;
        case SQLITE_BLOB:
            return Blob;
        default:
            return Null;
        }
    }
    int64_t integer(int c) override { return sqlite3_column_int64(st_, c); }
    double real(int c) override { return sqlite3_column_double(st_, c); }
    std::string_view bytes(int c) override {
        // The order matters: the type is asked before a conversion can change it, and the text is
        // fetched before its length, as sqlite3_column_text() may convert the value and the length
        // has to be that of the converted form.
        const void *p = sqlite3_column_type(st_, c) == SQLITE_BLOB
                            ? sqlite3_column_blob(st_, c)
                            : static_cast<const void *>(sqlite3_column_text(st_, c));
        return {static_cast<const char *>(p), size_t(sqlite3_column_bytes(st_, c))};
    }
    // SQLite keeps this count for the connection, not the statement: read it before another write
    // on the same connection replaces it.
    int64_t changes() override { return sqlite3_changes64(db_); }

private:
    sqlite3 *db_;
    sqlite3_stmt *st_ = nullptr;
};

// ---------------------------------------------------------------- the server

// Type oids (pg_type.h) of what the schema holds.
constexpr Oid kBool = 16, kBytea = 17, kInt8 = 20, kInt2 = 21, kInt4 = 23, kOid = 26, kFloat4 = 700, kFloat8 = 701,
              kDate = 1082, kTimestamp = 1114, kTimestampTz = 1184, kNumeric = 1700;

// numeric(p, 4): the file's currency, counted in 1/10000.
bool isCurrency(Oid type, int modifier) { return type == kNumeric && modifier >= 4 && ((modifier - 4) & 0xffff) == 4; }

// "-12.3400" as -123400.
int64_t tenThousandths(const char *text) {
    // The sign is taken off first and put back at the end, so that "-0.5000" keeps it although its
    // whole part is 0: whole 0, fraction 5000, result -5000.
    const bool negative = *text == '-';
    if (*text == '-' || *text == '+')
        ++text;
    int64_t whole = 0, fraction = 0;
    for (; *text >= '0' && *text <= '9'; ++text)
        whole = whole * 10 + (*text - '0');
    int digits = 0;
    if (*text == '.')
        for (++text; *text >= '0' && *text <= '9' && digits < 4; ++text, ++digits)
            fraction = fraction * 10 + (*text - '0');
    // A short fraction is filled up to four digits: "12.3" reads 3 after one digit, grows to 3000
    // and gives 123000.
    for (; digits < 4; ++digits)
        fraction *= 10;
    const int64_t n = whole * 10000 + fraction;
    return negative ? -n : n;
}

class ServerStatement final : public Statement {
public:
    // names_ is declared before text_ and so already exists when serverParameters() fills it
    // during the making of text_; the order of the two members has to stay.
    ServerStatement(pg::Connection &c, const QString &sql, bool cursor)
        : c_(c), text_(serverParameters(sql, &names_)), cursor_(cursor) {
        values_.resize(size_t(names_.size()));
        // The four lists run parallel to names_. A parameter that is never bound stays null and is
        // sent as NULL.
        nulls_.assign(size_t(names_.size()), true);
        types_.assign(size_t(names_.size()), 0);
        formats_.assign(size_t(names_.size()), 0);
    }
    // A cursor otherwise stays open on the server until its transaction ends. The connection is
    // held by reference, so it has to outlive the statement.
    ~ServerStatement() override {
        if (!cursorName_.isEmpty())
            c_.closeCursor(cursorName_);
    }

    int columnCount() override { return PQnfields(shape()); }
    QString columnName(int c) override { return QString::fromUtf8(PQfname(shape(), c)); }
    schema::Type guessedType(int c) override {
        const Oid t = PQftype(shape(), c);
        if (t == kBytea)
            return schema::Type::Picture;
        // Yes/no and currency read as the file's whole numbers, so they show as there.
        if (t == kBool || t == kInt2 || t == kInt4 || t == kInt8 || isCurrency(t, PQfmod(shape(), c)))
            return schema::Type::Integer;
        return schema::Type::Memo;
    }
    QStringList parameterNames() override { return names_; }
    void bind(int index, const QVariant &v, std::optional<schema::Type> type) override {
        const size_t i = size_t(index);
        nulls_[i] = !v.isValid() || v.isNull();
        types_[i] = 0; // the server takes the type from where the value goes
        formats_[i] = 0;
        if (nulls_[i])
            return;
        // Only whole numbers are storage forms of yes/no and currency; a real or a text bound to
        // such a column goes on to the branches below unscaled.
        const bool whole = v.typeId() == QMetaType::LongLong || v.typeId() == QMetaType::Int ||
                           v.typeId() == QMetaType::ULongLong || v.typeId() == QMetaType::UInt;
        if (v.typeId() == QMetaType::Bool || (type == schema::Type::YesNo && whole)) {
            values_[i] = v.toLongLong() != 0 || v.toBool() ? "t" : "f";
        } else if (type == schema::Type::Currency && whole) {
            const qint64 n = v.toLongLong();
            // Negating as unsigned holds even for the smallest qint64, whose positive value does
            // not fit a qint64. For -5, a is 5, the whole part 0 and the rest is padded to "0005",
            // giving "-0.0005"; without the padding it would read as -0.5.
            const quint64 a = n < 0 ? quint64(0) - quint64(n) : quint64(n);
            values_[i] = (n < 0 ? "-" : "") + QByteArray::number(a / 10000) + "." +
                         QByteArray::number(a % 10000).rightJustified(4, '0');
        } else if (v.typeId() == QMetaType::QByteArray) {
            // Bytes go in binary format with their type named, so they need no escaping and may
            // contain zeros.
            values_[i] = v.toByteArray();
            types_[i] = kBytea;
            formats_[i] = 1;
        } else if (v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Float) {
            // 17 significant digits are enough for a double to come back from text exactly as it
            // was.
            values_[i] = QByteArray::number(v.toDouble(), 'g', 17);
        } else {
            values_[i] = textOf(v).toUtf8();
        }
    }
    bool next() override {
        if (!ran_)
            run();
        if (++row_ < PQntuples(result_.raw()))
            return fill();
        // Without a cursor the whole result is already here. With one, an empty slice means the
        // end, and later calls keep returning false without asking the server again.
        if (cursorName_.isEmpty() || PQntuples(result_.raw()) == 0)
            return false;
        // Slices grow from 256 rows through 1024 and 4096 to 16384 and stay there: a list cut
        // short costs little, a long one few round trips. Replacing result_ ends the views bytes()
        // gave of the old slice.
        slice_ = std::min(slice_ * 4, 16384);
        result_ = c_.query("FETCH FORWARD " + QString::number(slice_) + " FROM " + cursorName_);
        row_ = 0;
        return row_ < PQntuples(result_.raw()) && fill();
    }
    Kind kind(int c) override { return kinds_[size_t(c)]; }
    int64_t integer(int c) override {
        const char *v = PQgetvalue(result_.raw(), row_, c);
        const Oid t = PQftype(result_.raw(), c);
        if (t == kBool)
            return v[0] == 't' ? 1 : 0;
        // Callers come here for a numeric only when kind() says Int, that is for currency; other
        // numerics are Real and are read by real().
        if (t == kNumeric)
            return tenThousandths(v);
        return std::strtoll(v, nullptr, 10);
    }
    double real(int c) override { return std::strtod(PQgetvalue(result_.raw(), row_, c), nullptr); }
    std::string_view bytes(int c) override {
        // A non-null entry in converted_ means fill() reshaped this value; a null one means the
        // server's text is used as it came.
        if (!converted_[size_t(c)].isNull())
            return {converted_[size_t(c)].constData(), size_t(converted_[size_t(c)].size())};
        return {PQgetvalue(result_.raw(), row_, c), size_t(PQgetlength(result_.raw(), row_, c))};
    }
    // PQcmdTuples() gives an empty string for a command that counts no rows, which reads as 0.
    int64_t changes() override { return QByteArray(PQcmdTuples(result_.raw())).toLongLong(); }

private:
    // What the result's columns are, before it has run.
    PGresult *shape() {
        // Columns can be asked for before the first next(): the server then describes the
        // statement without running it, and the description is kept for further questions. Once
        // run, the result itself answers.
        if (ran_)
            return result_.raw();
        if (!described_.raw())
            described_ = c_.describe(text_, int(names_.size()));
        return described_.raw();
    }
    void run() {
        ran_ = true;
        pg::Parameters p{values_, nulls_, types_, formats_};
        if (cursor_) {
            // The counter is shared by the statements of the whole program, so two cursors open in
            // one session never have the same name.
            static std::atomic<int> cursors{0};
            cursorName_ = "rows_" + QString::number(++cursors);
            // The parameters belong to the DECLARE; the FETCHes after it carry none. The cursor
            // lives only as long as the transaction it was declared in.
            c_.query("DECLARE " + cursorName_ + " NO SCROLL CURSOR FOR " + text_, p);
            result_ = c_.query("FETCH FORWARD " + QString::number(slice_) + " FROM " + cursorName_);
        } else {
            result_ = c_.query(text_, p);
        }
        const int n = PQnfields(result_.raw());
        kindsOf_.resize(size_t(n));
        for (int c = 0; c < n; ++c) {
            const Oid t = PQftype(result_.raw(), c);
            // Worked out once from the column types, as they are the same for each slice; fill()
            // then copies a kind per value or puts Null in its place.
            kindsOf_[size_t(c)] = t == kBool || t == kInt2 || t == kInt4 || t == kInt8 || t == kOid ? Int
                                  : isCurrency(t, PQfmod(result_.raw(), c))                         ? Int
                                  : t == kFloat4 || t == kFloat8 || t == kNumeric                   ? Real
                                  : t == kBytea                                                     ? Blob
                                                                                                    : Text;
        }
        kinds_.resize(size_t(n));
        converted_.resize(size_t(n));
        // One before the first row, as next() steps forward before it looks.
        row_ = -1;
    }
    // The kinds of the current row's values; bytes and times put in the file's form.
    bool fill() {
        PGresult *r = result_.raw();
        for (int c = 0; c < int(kinds_.size()); ++c) {
            QByteArray &conv = converted_[size_t(c)];
            // Cleared for each value, or bytes() would give the previous row's converted value for
            // this one.
            conv = QByteArray();
            if (PQgetisnull(r, row_, c)) {
                kinds_[size_t(c)] = Null;
                continue;
            }
            kinds_[size_t(c)] = kindsOf_[size_t(c)];
            const Oid t = PQftype(r, c);
            if (t == kBytea) {
                conv = pg::decodeBytea(PQgetvalue(r, row_, c), PQgetlength(r, row_, c));
                // Empty bytes have to be non-null here, or bytes() would take them for unconverted
                // and give the server's text form of bytea instead.
                if (conv.isNull())
                    conv = QByteArray("");
            } else if (t == kTimestamp || t == kTimestampTz || t == kDate) {
                conv = QByteArray(PQgetvalue(r, row_, c), PQgetlength(r, row_, c));
                // "2024-05-01 00:00:00" becomes "2024-05-01", the bare day of the storage form; a
                // time other than midnight is left whole.
                if (conv.endsWith(" 00:00:00"))
                    conv.chop(9);
            }
        }
        return true;
    }

    pg::Connection &c_;
    QStringList names_;
    QString text_;
    bool cursor_;
    std::vector<QByteArray> values_;
    std::vector<bool> nulls_;
    std::vector<unsigned> types_;
    std::vector<int> formats_;
    bool ran_ = false;
    pg::Result described_;
    pg::Result result_;
    QString cursorName_;
    int slice_ = 256;
    int row_ = -1;
    std::vector<Kind> kindsOf_, kinds_;
    std::vector<QByteArray> converted_;
};

// A digit cannot start a name, so the ":2" of an array slice "[1:2]" stays as it is. Letters of
// any alphabet count, Cyrillic ones too.
bool nameStart(QChar c) { return c.isLetter() || c == '_'; }
bool namePart(QChar c) { return c.isLetterOrNumber() || c == '_'; }

} // namespace

std::unique_ptr<Statement> sqliteStatement(sqlite3 *db, const QString &sql) {
    return std::make_unique<SqliteStatement>(db, sql);
}

std::unique_ptr<Statement> serverStatement(pg::Connection &c, const QString &sql, bool cursor) {
    return std::make_unique<ServerStatement>(c, sql, cursor);
}

// Numbers come from the length of `names`, so it should be empty at the start. "a = :id AND b = ?
// AND c = :ID" becomes "a = $1 AND b = $2 AND c = $1" with the names "id" and "".
QString serverParameters(const QString &sql, QStringList *names) {
    QString out;
    out.reserve(sql.size() + 8);
    const qsizetype n = sql.size();
    for (qsizetype i = 0; i < n;) {
        const QChar c = sql[i];
        if (c == '\'' || c == '"') { // a quoted text or name, doubled quotes inside
            qsizetype j = i + 1;
            // A doubled quote is stepped over as a pair, so 'it''s :x' is one text and its ":x" no
            // parameter. With no closing quote the rest of the statement is copied and the loop
            // ends.
            while (j < n && !(sql[j] == c && (j + 1 >= n || sql[j + 1] != c)))
                j += sql[j] == c ? 2 : 1;
            out += sql.mid(i, j + 1 - i);
            i = j + 1;
        } else if (c == '-' && i + 1 < n && sql[i + 1] == '-') {
            const qsizetype end = sql.indexOf('\n', i);
            const qsizetype stop = end < 0 ? n : end;
            out += sql.mid(i, stop - i);
            i = stop;
        } else if (c == ':' && i + 1 < n && sql[i + 1] == ':') {
            // Has to be tested before the names: taken one colon at a time, "a::text" would leave
            // ":text" to be read as a parameter.
            out += "::";
            i += 2;
        } else if (c == ':' && i + 1 < n && nameStart(sql[i + 1])) {
            qsizetype j = i + 1;
            while (j < n && namePart(sql[j]))
                ++j;
            const QString name = sql.mid(i + 1, j - i - 1);
            // The same name twice is one value.
            qsizetype at = -1;
            for (qsizetype k = 0; k < names->size(); ++k)
                if (!(*names)[k].isEmpty() && (*names)[k].compare(name, Qt::CaseInsensitive) == 0)
                    at = k;
            if (at < 0) {
                names->append(name);
                at = names->size() - 1;
            }
            out += "$" + QString::number(at + 1);
            i = j;
        } else if (c == '?') {
            // Each "?" is a value of its own; its empty name is passed over in the search above,
            // so it never merges with another.
            names->append(QString());
            out += "$" + QString::number(names->size());
            ++i;
        } else {
            out += c;
            ++i;
        }
    }
    return out;
}

int bindSqlite(sqlite3_stmt *st, int index, const QVariant &v) {
    if (!v.isValid() || v.isNull())
        return sqlite3_bind_null(st, index);
    switch (v.typeId()) {
    case QMetaType::Bool:
        return sqlite3_bind_int64(st, index, v.toBool() ? 1 : 0);
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::Short:
    case QMetaType::UShort:
        return sqlite3_bind_int64(st, index, v.toLongLong());
    case QMetaType::Double:
    case QMetaType::Float:
        return sqlite3_bind_double(st, index, v.toDouble());
    case QMetaType::QByteArray: {
        const QByteArray b = v.toByteArray();
        // SQLITE_TRANSIENT makes SQLite take its own copy during the call; the local array is gone
        // when this function returns, before the statement runs. The same holds for the text
        // below.
        return sqlite3_bind_blob64(st, index, b.constData(), sqlite3_uint64(b.size()), SQLITE_TRANSIENT);
    }
    default: {
        const QByteArray t = textOf(v).toUtf8();
        return sqlite3_bind_text64(st, index, t.constData(), sqlite3_uint64(t.size()), SQLITE_TRANSIENT, SQLITE_UTF8);
    }
    }
}

} // namespace data
