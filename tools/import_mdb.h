#pragma once
#include <QStringList>

// library-db import-mdb OLD.mdb [NEW]: brings an old Jet 4 library file over.
int importMdbCommand(const QStringList &args);
