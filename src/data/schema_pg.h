#pragma once
// The library database on a PostgreSQL server, generated from the one description in
// schema.h: the same tables, columns, counters, checks, references, indexes and views
// (their INSTEAD OF triggers in PL/pgSQL), so that the windows' query texts run unchanged.
//
// Names are quoted as written: the server keeps the case of Cyrillic letters in unquoted
// names but folds ASCII ones, and quoting keeps every name exactly as the windows spell it.
// Types: counter = integer identity (BY DEFAULT, so a copy can keep the old values and
// set the sequence to go on after them); integer = integer; text(n) = text with a check of
// its length in characters (varchar(n) would silently cut trailing blanks); yes/no =
// boolean, as the queries compare them with true/false; date/time = timestamp(0) without
// time zone between years 1 and 9999; currency = numeric(19,4) within the range of the
// file's 1/10000 integer; memo = text; picture = bytea.

#include "data/schema.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace schema {

// The one row of this table says the database is ours and which layout it has.
inline constexpr const char *kPostgresMarkTable = "library_schema";

// A foreign key of a table column onto another table's key.
struct Reference {
    QString table, column, target, targetKey;
    QString constraint; // its name on the table
};
QList<Reference> references();

QStringList postgresTableStatements(); // tables with their keys and checks, no references yet
// The tables the desk's units update row by row, made with room on their pages for updates.
QStringList postgresUpdatedInPlace();
inline constexpr int kFillFactor = 85;
// The same room on an existing library's tables: taken by pages written from then on (a
// rewrite would lock the tables for its whole length).
QStringList postgresFillFactorStatements();
QStringList postgresReferenceStatements();                   // the foreign keys
QStringList postgresIndexStatements();                       // the indexes
QString postgresCardIndexStatement();                        // the card numbers as bytes, for the login's list
QString postgresIndexStatement(const CompositeIndex &index); // one of them
// Views, their trigger functions and triggers, the mark, and who may do what on all of it
// (pg::serverRightsStatements).
QStringList postgresViewStatements();
// The statement-level triggers that notify kChangeChannel of a change of each of `tables`.
QStringList postgresChangeStatements(const QStringList &tables);
// A transaction that notifies holds a lock of the whole cluster from its commit until its
// commit record is flushed (and a synchronous standby has answered): units that notify
// commit one at a time. So inside a unit that sets this (SET LOCAL … = on) the triggers only
// note the tables in the session, and the unit's session tells them right after its commit
// with postgresTellChangesText(), in a transaction of its own that writes nothing and waits
// for no flush. A write outside such a unit notifies at once.
inline constexpr const char *kTellAfterCommitSetting = "library.tell_after_commit";
QString postgresTellChangesText();
QStringList postgresStatements(); // all of the above in order: a new database

} // namespace schema
