#pragma once
// A fresh database of ours with a temporary folder that is the current directory while
// the fixture lives, with plain-SQL helpers to arrange and check rows. It is a file in that
// folder; when LIBRARY_TEST_SERVER is set, a new database on the tests' own throwaway
// PostgreSQL cluster instead, so that the same cases run against the server.

#include "data/connection.h"

#include <QString>
#include <QTemporaryDir>
#include <QVariant>
#include <QVariantList>
#include <memory>

namespace pg {
enum class Kind;
}

namespace testing_support {

class PgCluster;

class TempDatabase {
public:
    TempDatabase() : TempDatabase(onServer()) {}
    // On the cluster when `server`, whatever LIBRARY_TEST_SERVER says.
    explicit TempDatabase(bool server); // creates the database, makes the folder current, opens `connection`
    ~TempDatabase(); // closes, goes back to the previous folder, removes the folder (and the server's database)

    // True when the cases run against the server (LIBRARY_TEST_SERVER).
    static bool onServer();
    // The cluster of the run, started at its first use.
    static PgCluster &cluster();

    QString dir() const { return dir_.path(); }
    QString file() const; // the file; on a server, the folder's would-be file
    // What the program is given to open: the file's path or the server's connection string.
    QString location() const { return location_; }
    // On a server: the same library as a server user of `kind` (a reader terminal, a desk, the
    // administrator) sees it, for a case that works as that kind alone.
    QString locationAs(pg::Kind kind) const;
    data::Connection connection{"test"};

    // Plain SQL on the open connection; positional values bind to "?". Values come back
    // in the datasets' storage form: yes/no 0/1, currency in 1/10000, dates as ISO text.
    void exec(const QString &sql, const QVariantList &values = {});
    QVariant scalar(const QString &sql, const QVariantList &values = {});
    QList<QVariantList> rows(const QString &sql, const QVariantList &values = {});
    qint64 insert(const QString &sql, const QVariantList &values = {}); // returns the new counter
    // What to bind for a currency column holding `tenThousandths`/10000: the number itself
    // on the file, its decimal text on the server.
    QVariant currency(qint64 tenThousandths) const;

    // A trigger `name` turning down every `event` ("insert" or "update") on `table` with
    // `message` where `condition` (over old./new.) holds, written for the file or the server.
    void refuse(const QString &name, const QString &event, const QString &table, const QString &message,
                const QString &condition = {});
    void dropTrigger(const QString &name, const QString &table);

private:
    QTemporaryDir dir_;
    QString previous_;
    QString location_;
    QString serverName_;
    QByteArray previousLocation_;
};

} // namespace testing_support
