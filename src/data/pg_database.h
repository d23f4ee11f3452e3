#pragma once
// A library database on a PostgreSQL server: writing our schema into an empty database
// and telling ours from an empty or a foreign one.

#include "data/pg_connection.h"

namespace pg {

// True when the connection's schema holds no table, view or sequence at all.
bool isEmptyDatabase(Connection &c);

// Throws DatabaseError unless the database is empty; `what` says what was to be written.
void requireEmpty(Connection &c);

// Writes the whole schema into an empty database in one transaction: on failure nothing stays.
void createDatabase(Connection &c);

// Throws DatabaseError unless the database holds our schema in its current layout.
void requireOurs(Connection &c);

} // namespace pg
