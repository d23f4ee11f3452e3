#pragma once
// Who may see and change what in a library database on a PostgreSQL server.
//
// Three group roles (NOLOGIN) per library, named after the database when they are made
// ("<database>_reader", "<database>_desk", "<database>_admin") and recorded in the table
// library_server_roles, so a copy of the database keeps the groups its rights name:
//   reader: a reader terminal: reads the catalogue and the holdings; of readers, loans and
//           orders only the rows of the reader logged in on that session; places and
//           removes that reader's new orders; nothing of passwords or librarians;
//   desk:   a librarian's desk: circulation, catalogue and holdings; reads readers and
//           librarians; no stored password;
//   admin:  the administrator: the accounts (readers, librarians, their passwords).
// A desk's server user (made with createuser) is a member of one of them.
//
// The password is checked on the server by library_login (SECURITY DEFINER, owned by the
// library's owner): Argon2id values through PL/Python and the nacl module, a plain-text value
// compared exactly and then replaced by its hash in the same call. On success the session is
// recorded in library_sessions, a table no client can read or write, keyed by the backend's
// pid and a random key kept in that backend's memory, so a later session that gets the same
// pid inherits nothing. Row-level security on readers, loans and orders reads that record
// through library_session_reader(); nothing a client can set itself counts. The login gives
// back a random token which library_attach accepts in another session of the same server
// user (the desk's read sessions), recording the same identity there.

#include "data/pg_connection.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace pg {

enum class Kind { Reader, Desk, Admin };

// The word a server administrator types for a kind: "reader", "desk", "admin".
QString kindWord(Kind kind);
std::optional<Kind> kindFromWord(const QString &word);

// The statements that write the groups, grants, policies, the login's functions and tables
// into the library of the session's database, or bring an existing library to them; run
// again they change nothing. They need a server user that may create roles and PL/Python
// functions (the server's superuser), and stop with a message saying so otherwise. A library
// written so into a database of another owner ("createdb -O ROLE") is given to that owner.
QStringList serverRightsStatements();

// Writes the groups, grants, policies, the login's functions and tables into the library on
// `c`, or brings an existing library to them; running it again changes nothing. The objects
// belong to the library's owner (the owner of its tables). Needs a server user that may
// create roles and PL/Python functions (the server's superuser); throws DatabaseError
// saying so otherwise. Runs inside a transaction of its own or the caller's.
void installServerRights(Connection &c);

// The group role of `kind` in the library on `c`; throws when the library has none.
QString groupOf(Connection &c, Kind kind);

// Makes the existing server role `role` a member of the group of `kind`.
void grantKind(Connection &c, const QString &role, Kind kind);

// True when this session's server user may log in to the program as `kind` (a member of
// its group, or of the library's owner).
bool mayTake(Connection &c, Kind kind);

// The login on the server: checks `password` for `account` (Код_читателя, Код_библиотекаря;
// ignored for the administrator) and on success records the identity for this session and
// returns a fresh random token for library_attach; an empty string for a wrong password or
// a missing account, with nothing to tell them apart. Throws DatabaseError naming the
// group needed when this server user may not take `kind`.
QString login(Connection &c, Kind kind, qint32 account, const QString &password);

// Records the identity that `token` stands for on this session; throws DatabaseError
// when the server no longer knows the token.
void attach(Connection &c, const QString &token);

// The text shown when this server user may not take `kind`.
QString neededGroupText(Connection &c, Kind kind);

// The login window's list of readers on a server: their keys (Код_читателя) and card numbers
// (Номер_билета) and nothing else, in card-number order, readable before anyone has logged in.
QString readerCardsText();

} // namespace pg
