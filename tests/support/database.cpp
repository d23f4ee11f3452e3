/*
 * Gives a test case a library database of its own, either a file in a temporary folder or a copy
 * of a template database on a shared cluster, and runs plain SQL on it. The cluster, its template
 * and its users are made at first use and shared by later cases. The constructor copies the
 * template, points LIBRARY_DATABASE at the copy and opens `connection`; the destructor undoes
 * this. The query helpers share one function that prepares and binds, and differ in how they read
 * the result.
 */
#include "support/database.h"
#include "support/pg_cluster.h"

#include "data/database_file.h"
#include "data/pg_connection.h"
#include "data/pg_database.h"
#include "data/server_rights.h"
#include "data/statement.h"

#include <QDir>
#include <stdexcept>

namespace testing_support {

namespace {
constexpr const char *kTemplate = "library_template";
}

bool TempDatabase::onServer() { return !qEnvironmentVariableIsEmpty("LIBRARY_TEST_SERVER"); }

// PostgreSQL refuses to copy a database that has other sessions, so the connection to the template
// lives only inside the block that fills it. Users belong to the whole cluster, which is why they
// are made here once and not for each case.
PgCluster &TempDatabase::cluster() {
    static std::unique_ptr<PgCluster> one;
    if (!one) {
        one = std::make_unique<PgCluster>();
        // The schema is written once; each case's database is a copy of it.
        pg::Connection c(one->createDatabase(kTemplate));
        pg::createDatabase(c);
        // The login's pause after a wrong password, short for the cases that type one.
        c.exec("UPDATE library_login_timing SET failure_pause = '20 ms'");
        // A server user of each kind, member of the groups every copy of the template shares.
        for (pg::Kind k : {pg::Kind::Reader, pg::Kind::Desk, pg::Kind::Admin}) {
            one->createUser("test_" + pg::kindWord(k));
            pg::grantKind(c, "test_" + pg::kindWord(k), k);
        }
    }
    return *one;
}

TempDatabase::TempDatabase(bool server) {
    if (!dir_.isValid())
        throw std::runtime_error("no temporary folder");
    previous_ = QDir::currentPath();
    QDir::setCurrent(dir_.path());
    if (server) {
        // Numbers the databases case_1, case_2 and so on, so that fixtures alive at the same time
        // do not clash.
        static int made = 0;
        serverName_ = "case_" + QString::number(++made);
        PgCluster &c = cluster();
        pg::Connection admin(c.conninfo("postgres"));
        admin.exec("CREATE DATABASE " + serverName_ + " OWNER " + PgCluster::kOwner + " TEMPLATE " + kTemplate);
        // The library's owner, not the cluster's: the cluster's owner only makes databases and roles.
        location_ = c.conninfo(serverName_, PgCluster::kOwner);
        // The windows of the case find it where the program looks first.
        previousLocation_ = qgetenv("LIBRARY_DATABASE");
        qputenv("LIBRARY_DATABASE", location_.toUtf8());
    } else {
        data::createDatabaseFile(file());
        location_ = file();
    }
    connection.open(location_);
}

// The session is closed and the folder left before anything is removed: `dir_` deletes the folder
// only after this body has run. An empty LIBRARY_DATABASE and an unset one look alike here, and
// both end up unset.
TempDatabase::~TempDatabase() {
    connection.close();
    QDir::setCurrent(previous_);
    if (!serverName_.isEmpty()) {
        if (previousLocation_.isEmpty())
            qunsetenv("LIBRARY_DATABASE");
        else
            qputenv("LIBRARY_DATABASE", previousLocation_);
        // Sessions the case left open (a window's snapshot) go with it. A failure here must
        // not end the run while a failed case unwinds; it is told, and the cluster goes anyway.
        try {
            pg::Connection admin(cluster().conninfo("postgres"));
            admin.exec("DROP DATABASE " + serverName_ + " WITH (FORCE)");
        } catch (const std::exception &e) {
            qWarning("the case's database %s stays: %s", qPrintable(serverName_), e.what());
        }
    }
}

QString TempDatabase::locationAs(pg::Kind kind) const {
    if (serverName_.isEmpty())
        throw std::runtime_error("a file has no server users");
    return cluster().conninfo(serverName_, "test_" + pg::kindWord(kind));
}

QString TempDatabase::file() const { return dir_.filePath(data::Connection::defaultFileName()); }

namespace {
std::unique_ptr<data::Statement> run(data::Connection &c, const QString &sql, const QVariantList &values) {
    std::unique_ptr<data::Statement> q = c.prepare(sql);
    for (int i = 0; i < values.size(); ++i)
        q->bind(i, values[i]);
    return q;
}
} // namespace

void TempDatabase::exec(const QString &sql, const QVariantList &values) {
    const auto q = run(connection, sql, values);
    while (q->next()) {
    }
}

QVariant TempDatabase::scalar(const QString &sql, const QVariantList &values) {
    const auto q = run(connection, sql, values);
    // No row gives an invalid QVariant, which a caller's toInt() turns into 0.
    return q->next() ? q->value(0) : QVariant();
}

QList<QVariantList> TempDatabase::rows(const QString &sql, const QVariantList &values) {
    const auto q = run(connection, sql, values);
    QList<QVariantList> out;
    while (q->next()) {
        QVariantList row;
        for (int i = 0; i < q->columnCount(); ++i)
            row << q->value(i);
        out << row;
    }
    return out;
}

qint64 TempDatabase::insert(const QString &sql, const QVariantList &values) {
    exec(sql, values);
    // Both functions answer for the current session only, so the question must go over the
    // connection that did the insert.
    return scalar(connection.isServer() ? "SELECT lastval()" : "SELECT last_insert_rowid()").toLongLong();
}

QVariant TempDatabase::currency(qint64 tenThousandths) const {
    if (!onServer())
        return tenThousandths;
    // Division truncates towards zero, so the sign is lost when the whole part is 0 and is added
    // by hand: -5000 gives 0 and 5000, hence "-0.5000". 10050 gives 1 and 50, padded to "1.0050".
    const qint64 whole = tenThousandths / 10000, part = qAbs(tenThousandths % 10000);
    return QString("%1%2.%3").arg(tenThousandths < 0 && whole == 0 ? "-" : "").arg(whole).arg(part, 4, 10, QChar('0'));
}

void TempDatabase::refuse(const QString &name, const QString &event, const QString &table, const QString &message,
                          const QString &condition) {
    const QString when = condition.isEmpty() ? QString() : " when (" + condition + ")";
    QString text = message;
    text.replace('\'', "''");
    if (connection.isServer()) {
        // The text goes in through USING MESSAGE, not as a format string, where a % would be a
        // placeholder. It sits inside $$ quoting, so it must not contain $$ itself.
        exec("create function " + name +
             "() returns trigger language plpgsql as $$ begin raise exception using message = '" + text + "'; end $$");
        exec("create trigger " + name + " before " + event + " on " + table + " for each row" + when +
             " execute function " + name + "()");
    } else {
        exec("create trigger " + name + " before " + event + " on " + table + when + " begin select raise(abort, '" +
             text + "'); end");
    }
}

void TempDatabase::dropTrigger(const QString &name, const QString &table) {
    if (connection.isServer()) {
        // The trigger goes first, as PostgreSQL will not drop a function that a trigger still
        // depends on.
        exec("drop trigger " + name + " on " + table);
        exec("drop function " + name + "()");
    } else {
        exec("drop trigger " + name);
    }
}

} // namespace testing_support
