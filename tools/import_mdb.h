#pragma once
#include <QStringList>

// library-db import-mdb OLD.mdb [NEW]: brings an old Jet 4 library file over into a new
// database of ours (NEW, by default Библиотека.mdb in the current directory).
// library-db import-mdb --dump OLD.mdb: shows, as JSON, every table and value of any
// Jet 4 file as the import reads it; nothing is written.
// Returns the process exit status: 0 done, 1 failed (a message on standard error),
// 2 wrong arguments.
int importMdbCommand(const QStringList &args);
