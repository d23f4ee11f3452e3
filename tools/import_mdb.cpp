#include "import_mdb.h"

#include <cstdio>

int importMdbCommand(const QStringList &) {
    std::fprintf(stderr, "library-db: import-mdb is not built yet\n");
    return 2;
}
