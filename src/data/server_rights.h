#pragma once
// Who may see and change what in a library database on a PostgreSQL server.
//
// Each kind of computer (a reader terminal, a librarian's desk, the administrator's) has a
// group role (NOLOGIN) per library, named after the database when it is made
// ("<database>_reader", …) and recorded in the table library_server_roles, so a copy of the
// database keeps the groups its rights name. A computer's server user (made with createuser)
// is a member of one of them. kinds() describes every kind once: its group, its rights on
// each relation, the file of its row policies and its login; the statements written into
// the library, the grant command, the login and the tests all go through it.
//
// The password is checked on the server by library_login (SECURITY DEFINER, owned by the
// library's owner; the SQL is in src/data/sql). A login gives back a random token and sets it
// on the session (the setting library.token); the server keeps only its digest, with the
// kind, account, server user and time. The row policies on the personal tables (readers,
// librarians, passwords, loans, orders) read the identity through library_identity(), which
// only reads: a hot standby verifies a token as the primary does. Before a login a session
// sees the catalogue and the login window's two lists, nothing personal. A token holds for
// its own server user only, until that server user's next login, the program's end
// (logout) or the end of a working day, and across restarts of the server.

#include "data/pg_connection.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace pg {

enum class Kind { Reader, Desk, Admin };

// What a kind of computer is given on a server. A new kind is a new entry of kinds() and a
// file src/data/sql/kind_<word>.sql with its policies and its login's password functions.
struct KindDescription {
    Kind kind;
    QString word;        // what a server administrator types: "reader"
    QString place;       // what the computer is: "место читателя"
    QString whose;       // whose login it takes, after "Для входа": "читателя"
    int connectionLimit; // library-db grant's default for its server users; -1 for none
    // Privileges (as GRANT writes them) on each area of relations; an area not named: none.
    QList<QPair<QString, QString>> rights;
    QString sqlFile() const { return ":/sql/kind_" + word + ".sql"; }
};
const QList<KindDescription> &kinds();
const KindDescription &describe(Kind kind);

// The word a server administrator types for a kind: "reader", "desk", "admin".
QString kindWord(Kind kind);
std::optional<Kind> kindFromWord(const QString &word);
// The words of every kind, for messages: "reader, desk, admin".
QString kindWords();

// The statements that write the groups, grants, policies, the login's functions and tables
// into the library of the session's database, or bring an existing library to them; run
// again they change nothing. They need a server user that may create roles and PL/Python
// functions (the server's superuser), and stop with a message saying so otherwise. A library
// written so into a database of another owner ("createdb -O ROLE") is given to that owner; a
// database the superuser owns is refused, as the login's functions would run in its name.
// Only the groups may connect to the database afterwards.
QStringList serverRightsStatements();

// Writes the groups, grants, policies, the login's functions and tables into the library on
// `c`, or brings an existing library to them; running it again changes nothing. Throws
// DatabaseError as the statements above stop. Runs inside a transaction of its own or the caller's.
void installServerRights(Connection &c);

// The group role of `kind` in the library on `c`; throws when the library has none.
QString groupOf(Connection &c, Kind kind);

// Makes the existing server role `role` a member of the group of `kind`; a connection limit
// of 0 or more is set on the role too (-1 lifts it).
void grantKind(Connection &c, const QString &role, Kind kind, std::optional<int> connectionLimit = std::nullopt);

// True when this session's server user may log in to the program as `kind` (a member of
// its group, or of the library's owner).
bool mayTake(Connection &c, Kind kind);

// Throws DatabaseError (SQLSTATE 42501) with the text of the login window when this
// session's server user is in none of the library's groups and is not its owner.
void requireSomeGroup(Connection &c);

// The login on the server: checks `password` for `account` (Код_читателя, Код_библиотекаря;
// ignored for the administrator) and on success sets the identity on this session and
// returns the token for attach(); an empty string for a wrong password or a missing account,
// with nothing to tell them apart. Throws DatabaseError naming the group needed when this
// server user may not take `kind`, and one saying to wait when the account had too many
// wrong passwords just now (SQLSTATE LB001).
QString login(Connection &c, Kind kind, qint32 account, const QString &password);

// Gives this session the identity that `token` stands for; throws DatabaseError when the
// server no longer takes the token.
void attach(Connection &c, const QString &token);

// Ends the identity of this session's token on the server, in every session that holds it.
void logout(Connection &c);

// What may keep desks from connecting: reader terminals' server users with no connection
// limit, or limits that together leave fewer than three sessions for each desk (and the
// administrator's computer) under the server's max_connections. PostgreSQL reserves no
// connections for a group, so this is the only way to keep terminals from filling the server.
QStringList connectionWarnings(Connection &c);

// The text shown when this server user may not take `kind`.
QString neededGroupText(Connection &c, Kind kind);

// The login window's lists on a server, readable before anyone has logged in: the readers'
// keys (Код_читателя) and card numbers (Номер_билета) in card-number order; the librarians'
// keys and names (Фамилия, Имя, Отчество) in the order of their surnames.
QString readerCardsText();
QString librarianNamesText();

} // namespace pg
