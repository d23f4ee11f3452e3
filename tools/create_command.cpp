/*
 * Reads the arguments of `create`, makes a new library and prints what the user needs next:
 * accounts, groups or the password command. One target string decides the path: a server
 * connection string goes to `createOnServer`, anything else is handled as a file by
 * `tool::createLibraryFile`. Both paths share the account table, whose passwords exist in plain
 * form only in the result of the filling step. Problems leave as exceptions, so a return value of
 * 0 means the work or the help text was completed.
 */
#include "commands.h"
#include "demo_library.h"
#include "new_library.h"
#include "tool_support.h"

#include "data/connection.h"
#include "data/database_file.h"
#include "data/database_location.h"
#include "data/pg_connection.h"
#include "data/pg_database.h"
#include "data/server_rights.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace {

// The login column starts at 4, the length of its heading «Вход», and grows to the longest login
// plus two spaces: a longest login of 12 characters gives a column of 14.
void printAccounts(const QList<demo::Account> &accounts) {
    int width = 4;
    for (const demo::Account &a : accounts)
        width = std::max(width, int(a.login.size()));
    // `leftJustified` pads but does not cut, so 15 has to exceed the longest role; «Администратор»
    // has 13 letters and keeps two spaces after it.
    auto line = [&](const QString &role, const QString &login, const QString &password) {
        tool::out(role.leftJustified(15) + login.leftJustified(width + 2) + password);
    };
    tool::out("Учётные записи (пароли показаны только сейчас; в базе хранятся их хеши):");
    line("Роль", "Вход", "Пароль");
    for (const demo::Account &a : accounts)
        line(a.role, a.login.isEmpty() ? QStringLiteral("—") : a.login, a.password);
}

// The groups the library was made with, and how a server user joins one.
void tellGroups(pg::Connection &server, const QString &target) {
    QStringList groups;
    for (const pg::KindDescription &k : pg::kinds())
        groups << "«" + pg::groupOf(server, k.kind) + "» (" + k.place + ")";
    // The target is printed in single quotes because a connection string of the form «host=…
    // dbname=…» contains spaces and must reach the command as one argument. The kind words arrive
    // separated by commas and are joined with "|" to read as alternatives.
    tool::out("Пользователи сервера работают с библиотекой как члены групп " + groups.join(", ") +
              "; подключаться к базе данных могут только они. Пользователя, созданного командой «createuser ИМЯ», "
              "в группу добавляет команда «library-db grant ИМЯ " +
              pg::kindWords().replace(", ", "|") + " '" + target + "'».");
}

// A library on a server: the schema written into an empty database; the demo is made in
// a temporary file by the same code as for a file, then copied over.
int createOnServer(const QString &target, bool withDemo) {
    pg::Connection server(target);
    if (!withDemo) {
        pg::createDatabase(server);
        tool::out("Создана пустая база данных библиотеки " + server.describe() + ".");
        tool::out("Пароль администратора задаётся командой «library-db set-admin-password '" + target + "'».");
        tellGroups(server, target);
        return 0;
    }
    // Checked before the demo is built, so an unsuitable target stops the command before any of
    // that work. The call's result is not used; a refusal has to come as an exception.
    pg::requireEmpty(server);
    // The folder and the demo file in it are deleted when `dir` goes out of scope, also on an
    // exception, so the copy to the server must finish inside this function.
    QTemporaryDir dir;
    if (!dir.isValid())
        throw tool::Failure("не удаётся создать временную папку для демонстрационной базы.");
    const QString file = dir.filePath(data::Connection::defaultFileName());
    // The schema has to be in the file before `fillDemo` adds rows to it.
    data::createDatabaseFile(file);
    tool::NewLibrary made;
    tool::fillDemo(file, made);
    copyLibrary(file, target, true);
    tool::out(QString("Создана демонстрационная база данных %1: изданий %2, переплётов %3, читателей %4.")
                  .arg(server.describe())
                  .arg(made.publications)
                  .arg(made.bindings)
                  .arg(made.readers));
    // Printed only after the copy has returned, so no passwords are shown for a library that did
    // not reach the server. `made` holds them in memory, apart from the temporary file.
    printAccounts(made.accounts);
    tellGroups(server, target);
    return 0;
}

// How the program will open the file at `path` that a create without FILE wrote.
QString howTheProgramFinds(const QString &path) {
    // The search runs after the file was written, so it can find it. `path` must be absolute,
    // since it is compared with an absolute path. A hit that comes from the current folder does
    // not count: it would stop being true once the program is started elsewhere.
    const data::DatabaseLocation l = data::locateDatabase();
    if (l.found() && QFileInfo(l.value).absoluteFilePath() == path && !l.origin.startsWith("текущая папка"))
        return "Программа «library» откроет её сама: её указывает " + l.origin + ".";
    const QString folder = QFileInfo(path).absolutePath();
    return "Программа «library» откроет её, если запустить её из папки «" + folder + "». Из другой папки: «library " +
           path + "» или строка «database=" + path + "» в файле " + data::personalSettingsFile() + ".";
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

// Arguments are handled left to right, so `--help` wins only if no earlier argument was refused:
// «a b --help» fails at «b».
int createCommand(const QStringList &args) {
    bool withDemo = false;
    QString target;
    for (const QString &a : args) {
        if (a == "--help" || a == "-h") {
            tool::out(createHelp());
            return 0;
        }
        // A lone "-" is not treated as an option and becomes the target. An empty argument must be
        // refused because an empty `target` means that no name was given; otherwise it would
        // silently select the default.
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
    // Has to be noted before `toolTarget` replaces the empty string, after which a default can't
    // be told from a typed name.
    const bool defaulted = target.isEmpty();
    target = toolTarget(target);
    if (data::isServerConnection(target))
        return createOnServer(target, withDemo);

    const tool::NewLibrary made = tool::createLibraryFile(target, withDemo);
    // A FILE left out was found where the program looks, or is made here: say where that
    // is and how the program will open it from elsewhere.
    const QString shown = defaulted ? QFileInfo(target).absoluteFilePath() : target;
    if (!withDemo) {
        tool::out("Создана пустая база данных «" + shown + "».");
        if (defaulted)
            tool::out(howTheProgramFinds(shown));
        tool::out("Пароль администратора задаётся командой «library-db set-admin-password " + target + "».");
        return 0;
    }
    tool::out(QString("Создана демонстрационная база данных «%1»: изданий %2, переплётов %3, читателей %4.")
                  .arg(shown)
                  .arg(made.publications)
                  .arg(made.bindings)
                  .arg(made.readers));
    if (defaulted)
        tool::out(howTheProgramFinds(shown));
    printAccounts(made.accounts);
    return 0;
}
