#include "support/database.h"
#include "support/pg_cluster.h"

#include "data/database_file.h"
#include "data/pg_connection.h"
#include "data/pg_database.h"
#include "data/statement.h"

#include <QDir>
#include <stdexcept>

namespace testing_support {

namespace {
constexpr const char *kTemplate = "library_template";
}

bool TempDatabase::onServer() { return !qEnvironmentVariableIsEmpty("LIBRARY_TEST_SERVER"); }

PgCluster &TempDatabase::cluster() {
    static std::unique_ptr<PgCluster> one;
    if (!one) {
        one = std::make_unique<PgCluster>();
        // The schema is written once; each case's database is a copy of it.
        pg::Connection c(one->createDatabase(kTemplate));
        pg::createDatabase(c);
    }
    return *one;
}

TempDatabase::TempDatabase() {
    if (!dir_.isValid())
        throw std::runtime_error("no temporary folder");
    previous_ = QDir::currentPath();
    QDir::setCurrent(dir_.path());
    if (onServer()) {
        static int made = 0;
        serverName_ = "case_" + QString::number(++made);
        PgCluster &c = cluster();
        pg::Connection admin(c.conninfo("postgres"));
        admin.exec("CREATE DATABASE " + serverName_ + " TEMPLATE " + kTemplate);
        location_ = c.conninfo(serverName_);
        // The windows of the case find it where the program looks first.
        previousLocation_ = qgetenv("LIBRARY_DATABASE");
        qputenv("LIBRARY_DATABASE", location_.toUtf8());
    } else {
        data::createDatabaseFile(file());
        location_ = file();
    }
    connection.open(location_);
}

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
    return scalar(connection.isServer() ? "SELECT lastval()" : "SELECT last_insert_rowid()").toLongLong();
}

} // namespace testing_support
