#pragma once
// Reading an old Jet 4 (.mdb) file through mdbtools' libmdb, value by value, from the
// bytes the file stores: texts decoded from UCS-2 (with Jet 4's Unicode compression),
// memos and OLE values followed over all their pages whatever their length, dates as
// the stored day count, currency as the stored 64-bit count of 1/10000.
// The file is opened read-only and never changed. Failures are data::Error.

#include "data/errors.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <memory>

namespace jet {

// Column types of Jet, with libmdb's codes.
enum class Type {
    Bool = 0x01,
    Byte = 0x02,
    Int = 0x03,
    LongInt = 0x04,
    Money = 0x05,
    Float = 0x06,
    Double = 0x07,
    DateTime = 0x08,
    Binary = 0x09,
    Text = 0x0a,
    Ole = 0x0b,
    Memo = 0x0c,
    RepId = 0x0f,
    Numeric = 0x10,
    Complex = 0x12
};
QString typeName(Type t); // Access's own Russian name of the type, for messages

struct Column {
    QString name;
    Type type = Type::Text;
    int size = 0;            // bytes in the row (text: 2 per character)
    bool autoNumber = false; // a counter
};

struct Table {
    QString name;
    QList<Column> columns;
    qint64 rowCount = 0;       // as the table's definition states it
    qint64 lastAutoNumber = 0; // the last counter value Jet gave out, deleted rows included (0: none)
    int index = -1;            // position in File::tables()

    const Column *column(const QString &name) const; // letter case ignored, as Jet does
};

// One value as the file stores it.
struct Value {
    enum Kind { Null, Integer, Boolean, Real, Date, Money, Text, Bytes };
    Kind kind = Null;
    qint64 integer = 0; // Integer, Boolean (0/1), Money (1/10000)
    double real = 0;    // Real, Date (days since 1899-12-30)
    QString text;       // Text (also numerics and replication ids, in their text form)
    QByteArray bytes;   // Bytes (OLE and binary)

    bool isNull() const { return kind == Null; }
};

// The stored day count as our text form: "YYYY-MM-DD" at midnight, "YYYY-MM-DD HH:MM:SS"
// otherwise, rounded to the second. The whole part counts days from 1899-12-30 (negative
// before it); the fraction, whatever the sign, is the time of day. False when the
// number is no date Jet can hold (years 100 to 9999).
bool dateText(double days, QString *out);
// The same into `out` (at least 19 chars, not terminated); returns the length, 0 for no date.
int dateChars(double days, char *out);

// Currency as a decimal text with four places ("349.9000").
QString moneyText(qint64 tenThousandths);

class File {
public:
    // Opens `path` for reading. Refuses, with a message naming the file, anything that is
    // not a Jet 4 database: a missing or unreadable file, a file of another kind, a Jet 3
    // (Access 97) file, an Access 2007 or later file.
    explicit File(const QString &path);
    ~File();
    File(const File &) = delete;
    File &operator=(const File &) = delete;

    const QList<Table> &tables() const { return tables_; }      // user tables, in the file's order
    const Table *table(const QString &name) const;              // letter case ignored; null if none
    const QStringList &queries() const { return queries_; }     // names of the stored queries
    const QStringList &linkedTables() const { return linked_; } // tables that live in another file

    // Reads the rows of one table in the file's order. `next` fills `row` (one Value per
    // column of the table) and returns false after the last row.
    class Cursor {
    public:
        Cursor(File &file, const Table &table);
        ~Cursor();
        Cursor(const Cursor &) = delete;
        Cursor &operator=(const Cursor &) = delete;
        bool next(QList<Value> &row);

    private:
        struct Impl;
        std::unique_ptr<Impl> d;
    };

private:
    struct Impl;
    std::unique_ptr<Impl> d;
    QList<Table> tables_;
    QStringList queries_;
    QStringList linked_;
    QString shown_;
};

} // namespace jet
