#pragma once
// The demo library: a small believable Russian lending library written into a fresh
// database, with one account per person and freshly generated random passwords.

#include <QDate>
#include <QList>
#include <QString>

struct sqlite3;

namespace demo {

struct Account {
    QString role;     // "Администратор", "Библиотекарь" or "Читатель"
    QString login;    // card number of a reader, name of a librarian as the login lists it; empty for the administrator
    QString password; // the plain password, printed once; only its hash is stored
};

// Fills the empty database `db` (the whole schema, no rows) inside one transaction, with
// loans and orders dated around `today`. Returns the accounts with their passwords.
QList<Account> fill(sqlite3 *db, const QDate &today);

// Checks the counts and stock marks of the filled database; throws tool::Failure naming
// the first inconsistency.
void checkConsistency(sqlite3 *db);

// A random password of `length` letters and digits (no look-alike characters).
QString randomPassword(int length = 10);

} // namespace demo
