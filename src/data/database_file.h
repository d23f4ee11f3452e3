#pragma once
#include <QString>

namespace data {

// Writes a new, empty database with the whole schema at `path`. Refuses an existing
// file; on failure nothing is left at `path`. Throws DatabaseError.
void createDatabaseFile(const QString &path);

} // namespace data
