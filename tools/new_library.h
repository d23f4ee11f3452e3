#pragma once
// A new library database file, empty or with the demo library: what `library-db create`
// writes, and what the program's first start offers to make.

#include "demo_library.h"

#include <QList>
#include <QString>

namespace tool {

struct NewLibrary {
    QList<demo::Account> accounts; // the demo's accounts with their passwords; none for an empty one
    int publications = 0, bindings = 0, readers = 0;
};

// Writes the library at `target`, never over an existing file; a failure leaves nothing
// there. With `administratorPassword`, an empty library gets it (hashed) as the
// administrator's password. Throws tool::Failure.
NewLibrary createLibraryFile(const QString &target, bool withDemo, const QString &administratorPassword = {});

// Fills the new, empty database file at `path` with the demo library, in one transaction.
void fillDemo(const QString &path, NewLibrary &made);

} // namespace tool
