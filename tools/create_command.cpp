#include "commands.h"
#include "demo_library.h"
#include "tool_support.h"

#include "data/connection.h"
#include "data/database_file.h"
#include "data/database_location.h"

#include <QDate>
#include <QDir>
#include <QFile>

#include <sqlite3.h>

namespace {

// An open sqlite3 handle that is closed on every path.
struct Handle {
    sqlite3 *db = nullptr;
    ~Handle() { sqlite3_close(db); }
};

void fillDemo(const QString &path, QList<demo::Account> &accounts, int &publications, int &bindings, int &readers) {
    Handle h;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &h.db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
        throw tool::Failure("не удаётся открыть только что созданный файл: " +
                            data::sqliteError(h.db, sqlite3_errcode(h.db)).message());
    tool::exec(h.db, "PRAGMA foreign_keys = ON");
    tool::exec(h.db, "PRAGMA secure_delete = ON");
    tool::exec(h.db, "BEGIN");
    accounts = demo::fill(h.db, QDate::currentDate());
    demo::checkConsistency(h.db);
    tool::exec(h.db, "COMMIT");
    publications = int(tool::scalarInt(h.db, "SELECT count(*) FROM Издание"));
    bindings = int(tool::scalarInt(h.db, "SELECT count(*) FROM Переплеты"));
    readers = int(tool::scalarInt(h.db, "SELECT count(*) FROM Читатели"));
}

void printAccounts(const QList<demo::Account> &accounts) {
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

} // namespace

QString createHelp() {
    return "Использование: library-db create [--demo] [ФАЙЛ]\n"
           "  Создаёт новую базу данных библиотеки со всеми таблицами и представлениями.\n"
           "  ФАЙЛ по умолчанию — см. «library-db --help»; существующий файл\n"
           "  не перезаписывается.\n"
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
    target = data::toolDatabaseFile(target);

    tool::NewFile file(target);
    QList<demo::Account> accounts;
    int publications = 0, bindings = 0, readers = 0;
    try {
        data::createDatabaseFile(file.temporaryPath());
    } catch (const data::Error &e) {
        QString message = e.message();
        message.replace(file.temporaryPath(), target);
        throw tool::Failure(message);
    }
    if (withDemo)
        fillDemo(file.temporaryPath(), accounts, publications, bindings, readers);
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
