#pragma once
// What a dataset's SQL text says, for reading it in pages: whether it is a plain
// "select * from R [where ...] [order by ...]", and its order told to either home.

#include "data/schema.h"

#include <QSet>
#include <QString>

#include <utility>

namespace data::select_text {

// The pieces of "select * from R [where ...] [order by a, b desc]" when a text has that
// plain form over `relation`; ok is false for anything else (joins, grouping, subqueries,
// expressions in the order), which is read whole.
struct Plain {
    bool ok = false;
    QString from, where, order;
};
Plain plainSelect(const QString &text, const QString &relation);

// An order item ("name", "name asc", "name desc") and whether it goes down.
std::pair<QString, bool> orderItem(const QString &part);
// " NULLS FIRST"/" NULLS LAST" on a server so that it orders empty values as the file does.
QString nullsAsOnFile(bool down, bool server);
// The column an order item names, its quotes taken off.
QString unquoted(const QString &item);
// Whether an order item names the key.
bool isKey(const QString &item, const QString &key);
// The order of a plain text followed by ", " (empty for none), in the file's order on either home.
QString orderThen(const QString &order, bool server, const QString &key);
// The table a view reads its rows from when each of its rows is one row of that table; empty otherwise.
QString baseTable(const schema::Relation &view);
// The columns (lower case) a view takes unchanged from that table, under the same names.
QSet<QString> baseColumns(const schema::Relation &view);
// Whether every column of `columns` (lower case) that `condition` names is one of `base`.
bool namesOnly(const QString &condition, const QSet<QString> &columns, const QSet<QString> &base);

} // namespace data::select_text
