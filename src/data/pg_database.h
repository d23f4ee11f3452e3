#pragma once
// A library database on a PostgreSQL server: writing our schema into an empty database
// and telling ours from an empty or a foreign one.

#include "data/pg_connection.h"

#include <QHash>
#include <QSet>
#include <QStringList>

namespace pg {

// True when the connection's schema holds no table, view or sequence at all.
bool isEmptyDatabase(Connection &c);

// Throws DatabaseError unless the database is empty; `what` says what was to be written.
void requireEmpty(Connection &c);

// Writes the whole schema into an empty database in one transaction: on failure nothing stays.
void createDatabase(Connection &c);

// The layout of the library in the database (its version mark). Throws DatabaseError when
// the database holds no library of ours.
int layout(Connection &c);

// The column names of every table and view in the connection's schema, read from the
// catalogue: information_schema would show a user only what it has rights on, and a reader
// terminal's user has none on some tables that are there all the same.
QHash<QString, QSet<QString>> relationColumns(Connection &c);

// What of the schema the database lacks, one text per relation, in the file's words ("нет
// таблицы «Выдача»", "в таблице «Пароли» нет столбца «Пароль»"); empty when it has all of it.
QStringList missingParts(Connection &c);

// Throws DatabaseError unless the database holds our schema in its current layout, with
// every table, view and column: the message says what is wrong and which command mends it.
void requireOurs(Connection &c);

} // namespace pg
