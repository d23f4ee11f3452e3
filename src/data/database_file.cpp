/*
 * Builds a new database under a temporary name next to its target and renames it into place once
 * the whole schema is committed, so a failure halfway leaves nothing under the final name. Access
 * for other users is taken off while the file is still empty of tables. The same permission bits
 * are read again, for any existing file, to word the start-up warning.
 */
#include "data/database_file.h"
#include "data/connection.h"
#include "data/schema.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

#include <sys/stat.h>

namespace data {

void createDatabaseFile(const QString &path) {
    if (QFileInfo::exists(path))
        throw DatabaseError("Файл «" + path + "» уже существует; он не будет перезаписан.");
    const QString temp = path + ".creating-" + QString::number(QCoreApplication::applicationPid());
    QFile::remove(temp);
    sqlite3 *db = nullptr;
    int rc =
        sqlite3_open_v2(QFile::encodeName(temp).constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    // The message is read from the handle before it is closed, since closing frees it. SQLite may
    // hand out a handle even when opening failed, so it is closed on that path too.
    auto fail = [&](int code) {
        DatabaseError e = db ? sqliteError(db, code) : DatabaseError("Не удалось создать файл «" + path + "».", code);
        sqlite3_close(db);
        QFile::remove(temp);
        throw DatabaseError("Не удалось создать базу данных «" + path + "»: " + e.message(), e.code());
    };
    if (rc != SQLITE_OK)
        fail(rc);
    makePrivate(temp);
    rc = sqlite3_exec(db, "PRAGMA secure_delete = ON", nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK)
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
    // QFile::rename refuses an existing target, so a file that appeared at the path since the
    // first check is kept.
    if (!QFile::rename(temp, path)) {
        QFile::remove(temp);
        throw DatabaseError("Не удалось записать файл «" + path + "».");
    }
}

void makePrivate(const QString &path) {
    const QByteArray name = QFile::encodeName(path);
    struct stat st {};
    // The mask keeps the owner, group and special bits: 0644 becomes 0640.
    if (::stat(name.constData(), &st) == 0 && (st.st_mode & 0007) != 0)
        ::chmod(name.constData(), st.st_mode & 07770);
}

QString everyoneReadsWarning(const QString &path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 || !(st.st_mode & S_IROTH))
        return {};
    const QString shown = QFileInfo(path).fileName();
    return "Файл базы данных «" + shown +
           "» может прочитать любой пользователь этого компьютера, а в нём адреса читателей и хеши паролей. "
           "Закройте доступ другим пользователям, например командой «chmod o-rwx " +
           shown + "».";
}

} // namespace data
