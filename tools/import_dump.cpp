/*
 * Builds one JSON document in memory and writes it in a single call at the end, so an error thrown
 * while reading leaves standard output without half a document. The tables come from the open
 * file, and a cursor for each table gives its rows one at a time into a reused list. Each value is
 * converted by the kind it was read as, not by the column's declared type, which goes out
 * separately as a short key. The price is memory: the texts of all rows are held until the end.
 */
#include "import_dump.h"
#include "import_jet.h"
#include "import_pictures.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>

namespace {

QString typeKey(jet::Type t) {
    switch (t) {
    case jet::Type::Bool:
        return "bool";
    case jet::Type::Byte:
        return "byte";
    case jet::Type::Int:
        return "int";
    case jet::Type::LongInt:
        return "longint";
    case jet::Type::Money:
        return "money";
    case jet::Type::Float:
        return "float";
    case jet::Type::Double:
        return "double";
    case jet::Type::DateTime:
        return "datetime";
    case jet::Type::Binary:
        return "binary";
    case jet::Type::Text:
        return "text";
    case jet::Type::Ole:
        return "ole";
    case jet::Type::Memo:
        return "memo";
    case jet::Type::RepId:
        return "repid";
    case jet::Type::Numeric:
        return "numeric";
    case jet::Type::Complex:
        return "complex";
    }
    // Column types are cast from the file's own code without a check, so a code outside the enum
    // ends up here.
    return "unknown";
}

QString sha256(const QByteArray &b) {
    return QString::fromLatin1(QCryptographicHash::hash(b, QCryptographicHash::Sha256).toHex());
}

QJsonValue json(const jet::Value &v) {
    switch (v.kind) {
    case jet::Value::Null:
        return QJsonValue::Null;
    case jet::Value::Integer:
        return QJsonValue(v.integer);
    case jet::Value::Boolean:
        return QJsonValue(v.integer != 0);
    case jet::Value::Real:
        return QJsonValue(v.real);
    case jet::Value::Money:
        // Money is a count of ten-thousandths in 64 bits, more than a JSON double can hold
        // exactly, so it goes out as text.
        return jet::moneyText(v.integer);
    case jet::Value::Text:
        return v.text;
    case jet::Value::Date: {
        QString s;
        if (jet::dateText(v.real, &s))
            return s;
        // A day number outside the range dateText accepts is kept as the raw number, so the dump
        // still shows it.
        return QJsonObject{{"days", v.real}};
    }
    case jet::Value::Bytes: {
        const pictures_import::Picture p = pictures_import::examine(v.bytes);
        // Indexed by the picture's kind, so the order must follow that enum.
        static const char *kinds[] = {"none", "bmp", "header8+bmp", "ole+bmp", "none"};
        QJsonObject o{{"bytes", v.bytes.size()}, {"sha256", sha256(v.bytes)}, {"picture", kinds[p.kind]}};
        if (p.kind == pictures_import::Picture::OleBitmap || p.kind == pictures_import::Picture::HeaderBitmap) {
            // Skips the 8 header bytes, so that size and hash cover the bitmap alone and can be
            // compared between both ways of storing it.
            const QByteArray bitmap = p.kind == pictures_import::Picture::HeaderBitmap ? p.bytes.mid(8) : p.bytes;
            o["bitmap_bytes"] = bitmap.size();
            o["bitmap_sha256"] = sha256(bitmap);
        }
        if (!p.what.isEmpty())
            o["what"] = p.what;
        return o;
    }
    }
    return QJsonValue::Null;
}

} // namespace

void dumpJetFile(const QString &path) {
    jet::File file(path);
    QJsonArray tables;
    QList<jet::Value> row;
    for (const jet::Table &t : file.tables()) {
        QJsonArray columns, rows;
        for (const jet::Column &c : t.columns)
            columns.append(QJsonObject{
                {"name", c.name}, {"type", typeKey(c.type)}, {"size", c.size}, {"autonumber", c.autoNumber}});
        jet::File::Cursor cursor(file, t);
        while (cursor.next(row)) {
            QJsonObject o;
            // Cursor::next puts values at their column's index, so row and columns match.
            // QJsonObject sorts its keys; the file's column order survives only in the columns
            // array.
            for (qsizetype i = 0; i < row.size(); ++i)
                o[t.columns[i].name] = json(row[i]);
            rows.append(o);
        }
        tables.append(QJsonObject{{"name", t.name},
                                  {"row_count", t.rowCount},
                                  {"last_autonumber", t.lastAutoNumber},
                                  {"columns", columns},
                                  {"rows", rows}});
    }
    const QJsonObject doc{{"file", QFileInfo(path).fileName()},
                          {"tables", tables},
                          {"queries", QJsonArray::fromStringList(file.queries())},
                          {"linked_tables", QJsonArray::fromStringList(file.linkedTables())}};
    const QByteArray out = QJsonDocument(doc).toJson(QJsonDocument::Indented);
    std::fwrite(out.constData(), 1, size_t(out.size()), stdout);
    std::fflush(stdout);
}
