#pragma once
// Where the library's database is found. In this order:
//  0. the FILE given on the program's command line (`library FILE`), for that run only;
//  1. the environment variable LIBRARY_DATABASE, when it is set and not empty;
//  2. «Библиотека.mdb» in the current directory, when it is there;
//  3. the `database=` line of library.conf in $XDG_CONFIG_HOME/library/ (default
//     ~/.config/library/), then in library/ under each folder of $XDG_CONFIG_DIRS
//     (default /etc/xdg). A relative path there is taken from the file's own folder.
// The value is a file path or a PostgreSQL connection string (URI or conninfo).

#include <QString>
#include <QStringList>

namespace data {

class Connection;

struct DatabaseLocation {
    QString value;     // empty: found nowhere
    QString origin;    // where the value came from, for messages
    QStringList tried; // every place looked at, in order, with what was found there

    bool found() const { return !value.isEmpty(); }
    bool isServer() const;
    // The places tried, one per line, for a message.
    QString triedText() const;
};

DatabaseLocation locateDatabase();

// The database named on the program's command line; it comes before every other place.
// An empty value forgets it.
void setCommandLineDatabase(const QString &value);

// The personal settings file: $XDG_CONFIG_HOME/library/library.conf (~/.config/...).
QString personalSettingsFile();

// Writes `value` (a file's absolute path or a server's connection string, kept as given)
// as the `database=` line of the personal settings file, keeping its other lines. The file
// is readable by its owner only, its folder too. Throws DatabaseError.
void rememberDatabase(const QString &value);

// `postgresql://…`, `postgres://…` or a conninfo string (`host=… dbname=…`).
bool isServerConnection(const QString &value);

// Opens the database the program works on, file or server, into `connection`. Throws
// DatabaseError naming what was tried, where the value came from and how to set it when
// nothing is found or what was found cannot be opened.
void openLocatedDatabase(Connection &connection);

// The FILE of a library-db command: `given` when not empty, else the located database,
// else «Библиотека.mdb» in the current directory. A server string is refused (DatabaseError).
QString toolDatabaseFile(const QString &given);

} // namespace data
