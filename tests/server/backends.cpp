/*
 * Runs SQL on either backend and reduces each cell to text, so that results from the two can be
 * compared directly. Both `rows` paths collect column names first, then the cells in row order,
 * and pass every cell through `comparable`. A normalisation rule added there therefore applies to
 * both sides.
 */
#include "server/backends.h"

#include "data/pg_database.h"
#include "data/statement.h"

#include <QRegularExpression>
#include <stdexcept>

namespace testing_support {

QString comparable(const QVariant &v) {
    if (v.isNull())
        return "<null>";
    if (v.typeId() == QMetaType::Bool)
        return v.toBool() ? "1" : "0";
    if (v.typeId() == QMetaType::QByteArray)
        return "x" + QString::fromLatin1(v.toByteArray().toHex());
    QString s = v.toString();
    // These patterns test the text, not the type, so a plain string of the same shape is rewritten
    // too.
    static const QRegularExpression midnight("^(\\d{4}-\\d\\d-\\d\\d) 00:00:00$");
    static const QRegularExpression decimal("^(-?)(\\d+)\\.(\\d{4})$");
    if (const auto m = midnight.match(s); m.hasMatch())
        return m.captured(1);
    // The sign is captured apart from the digits so that it survives a zero whole part: "-0.5000"
    // gives (0 * 10000 + 5000) * -1 = "-5000".
    if (const auto m = decimal.match(s); m.hasMatch())
        return QString::number((m.captured(2).toLongLong() * 10000 + m.captured(3).toLongLong()) *
                               (m.captured(1).isEmpty() ? 1 : -1));
    return s;
}

Rows plainRows(data::Connection &c, const QString &sql) {
    const std::unique_ptr<data::Statement> q = c.prepare(sql);
    Rows out;
    for (int i = 0; i < q->columnCount(); ++i)
        out.columns << q->columnName(i);
    while (q->next()) {
        QStringList row;
        for (int i = 0; i < q->columnCount(); ++i)
            row << comparable(q->value(i));
        out.values << row;
    }
    return out;
}

void FileBackend::exec(const QString &sql) { db.connection.exec(sql); }

Rows FileBackend::rows(const QString &sql) { return plainRows(db.connection, sql); }

namespace {
// The library is written by the cluster's superuser; the cases then run as its owner.
QString newLibrary(PgCluster &cluster, const QString &database) {
    pg::Connection admin(cluster.createDatabase(database));
    pg::createDatabase(admin);
    return cluster.conninfo(database, PgCluster::kOwner);
}
} // namespace

// `newLibrary` runs inside the initialiser, so the database and its schema exist before
// `connection` opens as the owner.
ServerBackend::ServerBackend(PgCluster &cluster, const QString &database) : connection(newLibrary(cluster, database)) {}

Rows ServerBackend::rows(const QString &sql) {
    const pg::Result r = connection.query(sql);
    Rows out;
    for (int c = 0; c < r.columns(); ++c)
        out.columns << r.columnName(c);
    for (int i = 0; i < r.rows(); ++i) {
        QStringList row;
        for (int c = 0; c < r.columns(); ++c)
            row << comparable(r.value(i, c));
        out.values << row;
    }
    return out;
}

} // namespace testing_support
