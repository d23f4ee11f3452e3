#pragma once
// A fresh database of ours in a temporary folder that is the current directory
// while the fixture lives, with plain-SQL helpers to arrange and check rows.

#include "data/connection.h"

#include <QString>
#include <QTemporaryDir>
#include <QVariant>
#include <QVariantList>
#include <memory>

namespace testing_support {

class TempDatabase {
public:
    TempDatabase();  // creates Библиотека.mdb in a new temporary folder, makes it current, opens `connection`
    ~TempDatabase(); // closes, goes back to the previous folder, removes the folder

    QString dir() const { return dir_.path(); }
    QString file() const;
    data::Connection connection{"test"};

    // Plain SQL on the open connection; positional values bind to "?".
    void exec(const QString &sql, const QVariantList &values = {});
    QVariant scalar(const QString &sql, const QVariantList &values = {});
    QList<QVariantList> rows(const QString &sql, const QVariantList &values = {});
    qint64 insert(const QString &sql, const QVariantList &values = {}); // returns last rowid

private:
    QTemporaryDir dir_;
    QString previous_;
};

} // namespace testing_support
