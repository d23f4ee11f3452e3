#pragma once
#include <QString>

namespace data {

// Writes a new, empty database with the whole schema at `path`. Refuses an existing
// file; on failure nothing is left at `path`. Throws DatabaseError.
void createDatabaseFile(const QString &path);

// Takes every permission for other users off the file at `path`, whatever the umask gave
// it: a library's file holds its readers' addresses and password hashes.
void makePrivate(const QString &path);

// The start-up warning for a database file every user of the computer may read; empty
// when the file is not readable by others.
QString everyoneReadsWarning(const QString &path);

} // namespace data
