#pragma once
// One SQL statement on either home of the data, the file or the server, with its rows
// read one at a time in the storage form of the datasets: whole numbers (yes/no as 0/1,
// currency in 1/10000), reals, texts (dates as ISO text, a midnight as a bare day) and bytes.
// Parameters are named (":name") or positional ("?"), bound before the first row is asked for.

#include "data/schema.h"

#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace pg {
class Connection;
}

namespace data {

class Statement {
public:
    enum Kind : uint8_t { Null = 0, Int = 1, Real = 2, Text = 3, Blob = 4 };

    virtual ~Statement() = default;

    virtual int columnCount() = 0;
    virtual QString columnName(int column) = 0;
    // The type of a column the schema does not know, from what the engine says of it.
    virtual schema::Type guessedType(int column) = 0;

    // Parameter names in order: "name" for ":name", empty for "?".
    virtual QStringList parameterNames() = 0;
    // Binds the storage form of a value to parameter `index` (0-based); `type` is the
    // column it is compared with or written to, when known.
    virtual void bind(int index, const QVariant &storage, std::optional<schema::Type> type = {}) = 0;

    // Runs the statement at the first call; true while there is a current row.
    virtual bool next() = 0;
    virtual Kind kind(int column) = 0;
    virtual int64_t integer(int column) = 0;
    virtual double real(int column) = 0;
    virtual std::string_view bytes(int column) = 0; // UTF-8 text or raw bytes
    // Rows the last run wrote.
    virtual int64_t changes() = 0;

    // The current row's value in storage form: invalid for null, qlonglong, double, QString, QByteArray.
    QVariant value(int column);
    // Binds every parameter from `values` by name, with the column types of `types` where
    // given; an unnamed or missing one is an error naming `owner`.
    void bindAll(const QMap<QString, QVariant> &values, const QString &owner,
                 const QMap<QString, schema::Type> &types = {});

    // What the statement reads through (a read snapshot and its session), kept until the
    // statement itself is gone: a base member goes after the engine's statement is
    // finalized, so no statement outlives the connection it runs on.
    void holdWhileAlive(std::shared_ptr<const void> owner) { owner_ = std::move(owner); }

private:
    std::shared_ptr<const void> owner_;
};

std::unique_ptr<Statement> sqliteStatement(sqlite3 *db, const QString &sql);
// Binds `v` to parameter `index` (from 1) of a prepared SQLite statement in storage form:
// yes/no as 0/1, dates as ISO text. Gives SQLite's result code.
int bindSqlite(sqlite3_stmt *st, int index, const QVariant &v);
// `cursor`: the rows are fetched from the server in slices as they are asked for (needs an
// open transaction); otherwise all of them at the first next().
std::unique_ptr<Statement> serverStatement(pg::Connection &c, const QString &sql, bool cursor = false);

// The statement text with ":name" and "?" turned into the server's "$1", "$2"…, and the
// names in order ("" for "?"). Quoted texts and names, comments and "::" casts are kept.
QString serverParameters(const QString &sql, QStringList *names);

} // namespace data
