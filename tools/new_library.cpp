/*
 * Builds a library database under a temporary name and gives it the target name only when it is
 * complete. createLibraryFile has NewFile choose that name, creates the database there, adds
 * either the demo or an administrator's password, and publishes. An exception on the way leaves
 * NewFile's destructor to clear up.
 */
#include "new_library.h"
#include "tool_support.h"

#include "app/passwords.h"
#include "data/connection.h"
#include "data/database_file.h"

#include <QDate>
#include <QFile>

#include <sqlite3.h>

namespace tool {

namespace {

// An open sqlite3 handle that is closed on every path.
struct Handle {
    sqlite3 *db = nullptr;
    ~Handle() { sqlite3_close(db); }
    explicit Handle(const QString &path) {
        if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
            throw Failure("не удаётся открыть только что созданный файл: " +
                          data::sqliteError(db, sqlite3_errcode(db)).message());
    }
};

} // namespace

void fillDemo(const QString &path, NewLibrary &made) {
    Handle h(path);
    // SQLite ignores a change of foreign_keys inside a transaction, so this has to come before
    // BEGIN.
    exec(h.db, "PRAGMA foreign_keys = ON");
    exec(h.db, "PRAGMA secure_delete = ON");
    exec(h.db, "BEGIN");
    made.accounts = demo::fill(h.db, QDate::currentDate());
    demo::checkConsistency(h.db);
    // If the filling or the check throws, this is not reached, and closing the handle rolls the
    // transaction back.
    exec(h.db, "COMMIT");
    made.publications = int(scalarInt(h.db, "SELECT count(*) FROM Издание"));
    made.bindings = int(scalarInt(h.db, "SELECT count(*) FROM Переплеты"));
    made.readers = int(scalarInt(h.db, "SELECT count(*) FROM Читатели"));
}

NewLibrary createLibraryFile(const QString &target, bool withDemo, const QString &administratorPassword) {
    NewFile file(target);
    NewLibrary made;
    try {
        data::createDatabaseFile(file.temporaryPath());
    } catch (const data::Error &e) {
        QString message = e.message();
        message.replace(file.temporaryPath(), target);
        throw Failure(message);
    }
    // The demo takes precedence: administratorPassword is not used with it.
    if (withDemo) {
        fillDemo(file.temporaryPath(), made);
    } else if (!administratorPassword.isEmpty()) {
        Handle h(file.temporaryPath());
        Statement(h.db, "INSERT INTO Администратор (Администратор, Пароль_Администратора) VALUES (1, ?)")
            .run({passwords::hash(administratorPassword)});
    }
    // Both branches have closed their connections by now, so none is open while the file changes
    // its name.
    file.publish();
    return made;
}

} // namespace tool
