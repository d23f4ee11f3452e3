#pragma once
// Bringing a library made by an earlier program to the current layout, on the file and on
// a server: the steps from one layout to the next, each run in one transaction together
// with its new version mark, so that a step is either wholly done or not at all.
//
// To change the layout: raise schema::kVersion, change the schema's description (a new
// library gets the new layout from it directly), and add the step to the new version at the
// end of the table in upgrade.cpp, with the statements that make an existing library so.

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

struct sqlite3;

namespace pg {
class Connection;
}

namespace upgrade {

struct Step {
    int to;             // the layout the step makes, from the one before it
    QString what;       // what it changes, told to the user
    QStringList file;   // its statements on a file (may be none)
    QStringList server; // its statements on a server database (may be none)
};

// Every step, in order; the last one makes schema::kVersion.
const QList<Step> &steps();

// The layout a library of ours has (its version mark). Throws DatabaseError when it is not
// a library of ours at all.
int fileLayout(sqlite3 *db, const QString &shown);
int serverLayout(pg::Connection &c);

// Throws DatabaseError telling a layout newer than the program's, with what to do.
void refuseNewer(int layout, const QString &where);

// Runs the steps above the library's layout, each in one transaction, and tells each one
// done to `done`. A layout newer than the program's is refused; at the current one nothing
// is done. Another run at the same time waits, and then finds the steps done.
void upgradeFile(sqlite3 *db, const QString &shown, const std::function<void(const Step &)> &done);
void upgradeServer(pg::Connection &c, const std::function<void(const Step &)> &done);

} // namespace upgrade
