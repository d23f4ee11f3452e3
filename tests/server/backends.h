#pragma once
// The same plain SQL on both homes of the data: a fresh library file (SQLite) and a fresh
// library database on the test cluster. Results come back in one comparable form: every
// value as text, null as "<null>", yes/no as 0/1, a midnight as a bare day, currency in
// 1/10000, bytes in hex.

#include "support/database.h"
#include "support/pg_cluster.h"

#include "data/pg_connection.h"

#include <QStringList>
#include <memory>

namespace testing_support {

struct Rows {
    QStringList columns;
    QList<QStringList> values;
};

class Backend {
public:
    virtual ~Backend() = default;
    virtual QString name() const = 0;
    virtual void exec(const QString &sql) = 0; // throws data::Error or std::runtime_error
    virtual Rows rows(const QString &sql) = 0;
    QList<QStringList> values(const QString &sql) { return rows(sql).values; }
};

class FileBackend : public Backend {
public:
    QString name() const override { return "file"; }
    void exec(const QString &sql) override;
    Rows rows(const QString &sql) override;
    TempDatabase db;
};

class ServerBackend : public Backend {
public:
    // A new library database on `cluster`, its schema written by the program's own code.
    ServerBackend(PgCluster &cluster, const QString &database);
    QString name() const override { return "server"; }
    void exec(const QString &sql) override { connection.exec(sql); }
    Rows rows(const QString &sql) override;
    pg::Connection connection;
};

// The rows of `sql` on a connection of the program, in the comparable form.
Rows plainRows(data::Connection &c, const QString &sql);

// One comparable text for a value either backend read.
QString comparable(const QVariant &v);

} // namespace testing_support
