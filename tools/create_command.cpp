/*
 * Creates a new library database, either as a local file or in an empty server database, and can
 * fill it with demo data. The arguments are parsed first, then the form of the target decides
 * between the two routes. Both build the demo in an SQLite file inside one transaction; the local
 * route then publishes that file, while the server route copies its contents across. Passwords are
 * generated during the fill and come back as a list in memory, so they are printed last, once the
 * library is in place.
 */
#include "commands.h"
#include "demo_library.h"
#include "tool_support.h"

#include "data/connection.h"
#include "data/database_file.h"
#include "data/database_location.h"
#include "data/pg_connection.h"
#include "data/pg_database.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sqlite3.h>

namespace {

// An open sqlite3 handle that is closed on every path.
struct Handle {
    sqlite3 *db = nullptr;
    // SQLite can hand back a handle even when opening fails, and closing a null handle does
    // nothing, so both outcomes are covered. Closing also rolls back a transaction left open by an
    // exception.
    ~Handle() { sqlite3_close(db); }
};

// Needs a file that already has the schema, since it is opened without the create flag. The three
// counts are read back from the tables after the commit.
void fillDemo(const QString &path, QList<demo::Account> &accounts, int &publications, int &bindings, int &readers) {
    Handle h;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &h.db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
        throw tool::Failure("не удаётся открыть только что созданный файл: " +
                            data::sqliteError(h.db, sqlite3_errcode(h.db)).message());
    // SQLite ignores this setting inside a transaction, so it has to come before BEGIN.
    tool::exec(h.db, "PRAGMA foreign_keys = ON");
    tool::exec(h.db, "PRAGMA secure_delete = ON");
    tool::exec(h.db, "BEGIN");
    accounts = demo::fill(h.db, QDate::currentDate());
    // A failed check throws before COMMIT, so closing the handle discards the whole fill.
    demo::checkConsistency(h.db);
    tool::exec(h.db, "COMMIT");
    publications = int(tool::scalarInt(h.db, "SELECT count(*) FROM Издание"));
    bindings = int(tool::scalarInt(h.db, "SELECT count(*) FROM Переплеты"));
    readers = int(tool::scalarInt(h.db, "SELECT count(*) FROM Читатели"));
}

void printAccounts(const QList<demo::Account> &accounts) {
    // Four is the length of the heading Вход, so the column fits its title even when logins are
    // shorter. A longest login of 27 characters gives a column of 29.
    int width = 4;
    for (const demo::Account &a : accounts)
        width = std::max(width, int(a.login.size()));
    auto line = [&](const QString &role, const QString &login, const QString &password) {
        tool::out(role.leftJustified(15) + login.leftJustified(width + 2) + password);
    };
    tool::out("Учётные записи (пароли показаны только сейчас; в базе хранятся их хеши):");
    line("Роль", "Вход", "Пароль");
    for (const demo::Account &a : accounts)
        line(a.role, a.login.isEmpty() ? QStringLiteral("—") : a.login, a.password);
}

// A library on a server: the schema written into an empty database; the demo is made in
// a temporary file by the same code as for a file, then copied over.
int createOnServer(const QString &target, bool withDemo) {
    pg::Connection server(target);
    if (!withDemo) {
        pg::createDatabase(server);
        tool::out("Создана пустая база данных библиотеки " + server.describe() + ".");
        tool::out("Пароль администратора задаётся командой «library-db set-admin-password '" + target + "'».");
        return 0;
    }
    // Checked before the demo is built, so a refused target costs no work.
    pg::requireEmpty(server);
    // The folder is removed with its contents when this object goes out of scope, on return or
    // exception, so the copy must finish inside this function.
    QTemporaryDir dir;
    if (!dir.isValid())
        throw tool::Failure("не удаётся создать временную папку для демонстрационной базы.");
    const QString file = dir.filePath(data::Connection::defaultFileName());
    data::createDatabaseFile(file);
    QList<demo::Account> accounts;
    int publications = 0, bindings = 0, readers = 0;
    fillDemo(file, accounts, publications, bindings, readers);
    copyLibrary(file, target, true);
    tool::out(QString("Создана демонстрационная база данных %1: изданий %2, переплётов %3, читателей %4.")
                  .arg(server.describe())
                  .arg(publications)
                  .arg(bindings)
                  .arg(readers));
    printAccounts(accounts);
    return 0;
}

} // namespace

QString createHelp() {
    return "Использование: library-db create [--demo] [ФАЙЛ]\n"
           "  Создаёт новую базу данных библиотеки со всеми таблицами и представлениями.\n"
           "  ФАЙЛ по умолчанию — см. «library-db --help»; существующий файл\n"
           "  не перезаписывается. Вместо файла можно указать пустую базу данных на сервере\n"
           "  PostgreSQL строкой подключения («postgresql://сервер/база» или\n"
           "  «host=сервер dbname=база»; пароль — в ~/.pgpass).\n"
           "  --demo  заполнить базу демонстрационной библиотекой (читатели, библиотекари,\n"
           "          издания, переплёты, размещения, выдачи и заказы) и напечатать\n"
           "          учётные записи со случайными паролями.";
}

int createCommand(const QStringList &args) {
    bool withDemo = false;
    QString target;
    for (const QString &a : args) {
        if (a == "--help" || a == "-h") {
            tool::out(createHelp());
            return 0;
        }
        // A lone "-" counts as a file name. Empty names are refused, so an empty target after the
        // loop means that none was given.
        if (a == "--demo")
            withDemo = true;
        else if (a.startsWith('-') && a != "-")
            throw tool::UsageError("неизвестный параметр «" + a + "» команды create");
        else if (!target.isEmpty())
            throw tool::UsageError("команде create нужен один файл, а указано несколько");
        else if (a.isEmpty())
            throw tool::UsageError("указано пустое имя файла");
        else
            target = a;
    }
    target = toolTarget(target);
    if (data::isServerConnection(target))
        return createOnServer(target, withDemo);

    tool::NewFile file(target);
    QList<demo::Account> accounts;
    int publications = 0, bindings = 0, readers = 0;
    try {
        data::createDatabaseFile(file.temporaryPath());
    } catch (const data::Error &e) {
        // The error may name the temporary path, which the user never typed, so it is replaced by
        // the requested one.
        QString message = e.message();
        message.replace(file.temporaryPath(), target);
        throw tool::Failure(message);
    }
    if (withDemo)
        fillDemo(file.temporaryPath(), accounts, publications, bindings, readers);
    // Until this call the work sits under the temporary path; an exception while creating or
    // filling skips it.
    file.publish();

    if (!withDemo) {
        tool::out("Создана пустая база данных «" + target + "».");
        tool::out("Пароль администратора задаётся командой «library-db set-admin-password " + target + "».");
        return 0;
    }
    tool::out(QString("Создана демонстрационная база данных «%1»: изданий %2, переплётов %3, читателей %4.")
                  .arg(target)
                  .arg(publications)
                  .arg(bindings)
                  .arg(readers));
    printAccounts(accounts);
    return 0;
}
