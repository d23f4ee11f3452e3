#include "data/database_file.h"
#include "data/connection.h"
#include "data/schema.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

namespace data {

void createDatabaseFile(const QString &path) {
    if (QFileInfo::exists(path))
        throw DatabaseError("Файл «" + path + "» уже существует; он не будет перезаписан.");
    const QString temp = path + ".creating-" + QString::number(QCoreApplication::applicationPid());
    QFile::remove(temp);
    sqlite3 *db = nullptr;
    int rc =
        sqlite3_open_v2(QFile::encodeName(temp).constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    auto fail = [&](int code) {
        DatabaseError e = db ? sqliteError(db, code) : DatabaseError("Не удалось создать файл «" + path + "».", code);
        sqlite3_close(db);
        QFile::remove(temp);
        throw DatabaseError("Не удалось создать базу данных «" + path + "»: " + e.message(), e.code());
    };
    if (rc != SQLITE_OK)
        fail(rc);
    rc = sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    for (const QString &statement : schema::createStatements()) {
        if (rc != SQLITE_OK)
            break;
        rc = sqlite3_exec(db, statement.toUtf8().constData(), nullptr, nullptr, nullptr);
    }
    if (rc == SQLITE_OK)
        rc = sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
        fail(rc);
    sqlite3_close(db);
    if (!QFile::rename(temp, path)) {
        QFile::remove(temp);
        throw DatabaseError("Не удалось записать файл «" + path + "».");
    }
}

} // namespace data
