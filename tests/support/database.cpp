#include "support/database.h"
#include "data/database_file.h"

#include <QDir>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <stdexcept>

namespace testing_support {

TempDatabase::TempDatabase() {
    if (!dir_.isValid())
        throw std::runtime_error("no temporary folder");
    previous_ = QDir::currentPath();
    QDir::setCurrent(dir_.path());
    data::createDatabaseFile(file());
    connection.open(file());
}

TempDatabase::~TempDatabase() {
    connection.close();
    QDir::setCurrent(previous_);
}

QString TempDatabase::file() const { return dir_.filePath(data::Connection::defaultFileName()); }

namespace {
QSqlQuery run(data::Connection &c, const QString &sql, const QVariantList &values) {
    QSqlQuery q(c.database());
    if (!q.prepare(sql))
        throw std::runtime_error(("prepare: " + q.lastError().text() + " in " + sql).toStdString());
    for (const QVariant &v : values)
        q.addBindValue(v);
    if (!q.exec())
        throw std::runtime_error(("exec: " + q.lastError().text() + " in " + sql).toStdString());
    return q;
}
} // namespace

void TempDatabase::exec(const QString &sql, const QVariantList &values) { run(connection, sql, values); }

QVariant TempDatabase::scalar(const QString &sql, const QVariantList &values) {
    QSqlQuery q = run(connection, sql, values);
    return q.next() ? q.value(0) : QVariant();
}

QList<QVariantList> TempDatabase::rows(const QString &sql, const QVariantList &values) {
    QSqlQuery q = run(connection, sql, values);
    QList<QVariantList> out;
    while (q.next()) {
        QVariantList row;
        for (int i = 0; i < q.record().count(); ++i)
            row << q.value(i);
        out << row;
    }
    return out;
}

qint64 TempDatabase::insert(const QString &sql, const QVariantList &values) {
    QSqlQuery q = run(connection, sql, values);
    return q.lastInsertId().toLongLong();
}

} // namespace testing_support
