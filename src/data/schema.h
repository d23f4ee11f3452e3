#pragma once
// The one description of every table and view of the library database.
// The DDL of `library-db create` is generated from it and the datasets read
// column types from it; nothing else spells a column list.

#include <QList>
#include <QString>
#include <QStringList>

namespace schema {

enum class Type { Counter, Integer, Text, YesNo, DateTime, Currency, Memo, Picture };

struct Column {
    QString name;
    Type type = Type::Integer;
    int length = 0;        // text(n): n; 0 otherwise
    bool writable = false; // views: the column can be written through the view
    QString references;    // tables: name of the referenced table (its key has the same name)
    bool indexed = false;  // tables: an index beyond the foreign-key ones
    bool unique = false;   // tables: that index is unique
    QString defaultValue;  // tables: SQL default, empty for none
};

// One statement of a view's INSTEAD OF trigger: the row of `table` whose `key` is the
// view row's (OLD) key is updated from, or a row inserted with, the view row's (NEW)
// `columns` of the same names, or the row deleted.
struct ViewWrite {
    enum What { Insert, Update, Delete } what;
    QString table;
    QStringList columns; // Insert, Update
    QString key;         // Update, Delete
};

// What a write through a view (INSERT, UPDATE or DELETE) does: its statements in order;
// none for a write the view takes and ignores.
struct ViewTrigger {
    QString event;
    QList<ViewWrite> writes;
};

struct Relation {
    QString name;
    bool isView = false;
    QString key;      // key column (counter of a table; of the base table for views)
    QString keyTable; // views that take inserts: the table whose counter `key` is
    QList<Column> columns;
    QString select;              // views: the defining SELECT
    bool bytewise = false;       // its texts are ordered as bytes on a server too, as the file orders them
    QList<ViewTrigger> triggers; // views: what their INSTEAD OF triggers write

    const Column *column(const QString &name) const;
};

// Bumped whenever the layout changes, with a step to it in upgrade.cpp; PRAGMA user_version
// carries it on a file, the mark table on a server.
constexpr int kVersion = 3;
// Marks our files (PRAGMA application_id) so a foreign SQLite file is told apart.
constexpr int kApplicationId = 0x4C494252; // "LIBR"

// An index over several columns of a table, for a list across readers that would otherwise
// read the whole table: the loans still out by their due day, the new orders by reader.
struct CompositeIndex {
    QString name;
    QString table;
    QStringList columns;
};
const QList<CompositeIndex> &compositeIndexes();
QString fileIndexStatement(const CompositeIndex &index); // as a file creates it

const QList<Relation> &relations();
const Relation *find(const QString &name); // null when unknown
QStringList tables();                      // table names in creation order
QStringList createStatements();            // every statement of a fresh database, in order
QString quoted(const QString &identifier); // "name" with doubled inner quotes
// One write of a view's trigger as a statement over OLD and NEW, as both homes say it.
QString writeStatement(const ViewWrite &write);
// A view's INSTEAD OF triggers as the file's CREATE TRIGGER statements.
QStringList sqliteTriggers(const Relation &view);
QString typeName(Type t); // our name of a column type, for messages

// Other programs' commits, told per table (layout 3). On a file a counter per table, bumped
// by triggers, in this table (`relation` text key, `changes` integer); on a server a
// statement-level trigger on each table notifies this channel with the table's name alone
// (nothing of a row: any session of the database may listen), after commit, once per table
// and transaction however many rows or statements changed it.
inline constexpr const char *kChangeCounterTable = "library_changes";
inline constexpr const char *kChangeChannel = "library_change";
// The tables whose changes are told: every table, in creation order.
QStringList watchedTables();
// The counter table, its rows and triggers on the file for `tables`.
QStringList changeCounterStatements(const QStringList &tables);
// The same for every watched table, made again where missing (after a table was made anew).
QStringList changeCounterRepairStatements();

} // namespace schema
