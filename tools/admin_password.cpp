/*
 * Sets the administrator's password in a library database, which is either a local SQLite file or
 * a PostgreSQL server. The command settles its target first, opens it, and only then asks for the
 * password, so an unusable target fails before anyone types. The password comes twice from a
 * terminal with echo off, or as one line from piped input, and only its hash goes into the SQL.
 * Both branches write the row whose key is 1, creating it when it is absent.
 */
#include "commands.h"
#include "tool_support.h"

#include "app/passwords.h"
#include "data/connection.h"
#include "data/database_location.h"
#include "data/pg_connection.h"
#include "data/pg_database.h"

#include <sodium.h>
#include <sqlite3.h>

#include <cstdio>
#include <string>
#include <termios.h>
#include <unistd.h>

namespace {

// Keeps the terminal's echo off while it lives.
class NoEcho {
public:
    explicit NoEcho(int fd) : fd_(fd) {
        // When the settings can't be read, active_ stays false and the destructor leaves the
        // terminal alone.
        if (tcgetattr(fd_, &saved_) == 0) {
            termios quiet = saved_;
            quiet.c_lflag &= ~tcflag_t(ECHO);
            // ECHONL still echoes the Enter key, so the second prompt starts on a new line.
            quiet.c_lflag |= ECHONL;
            active_ = tcsetattr(fd_, TCSAFLUSH, &quiet) == 0;
        }
    }
    ~NoEcho() {
        if (active_)
            tcsetattr(fd_, TCSAFLUSH, &saved_);
    }
    // A copy would restore the echo when it died, while the original still expected it off.
    NoEcho(const NoEcho &) = delete;
    NoEcho &operator=(const NoEcho &) = delete;

private:
    int fd_;
    termios saved_{};
    bool active_ = false;
};

// One line of standard input without its line end; false at end of input.
bool readLine(std::string &line) {
    line.clear();
    // An int, because EOF must stay distinct from every byte value.
    int c;
    bool any = false;
    while ((c = std::fgetc(stdin)) != EOF) {
        any = true;
        if (c == '\n')
            break;
        line.push_back(char(c));
    }
    // Input "abc\r\n" gives "abc". A last line without a line end still counts, and a bare line
    // end returns true with an empty line.
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return any;
}

void wipe(std::string &s) {
    // Unlike a plain memset, sodium_memzero is not optimised away, even though the string is
    // cleared straight after.
    if (!s.empty())
        sodium_memzero(s.data(), s.size());
    s.clear();
}

QString readPassword() {
    std::string first, second;
    QString plain;
    if (isatty(STDIN_FILENO)) {
        // Lives to the end of this branch, so the echo comes back on the throw below too.
        NoEcho quiet(STDIN_FILENO);
        std::fputs("Новый пароль администратора: ", stderr);
        std::fflush(stderr);
        const bool gotFirst = readLine(first);
        std::fputs("Повторите пароль: ", stderr);
        std::fflush(stderr);
        // If input ended at the first prompt, the second read is skipped and the case is handled
        // as a mismatch.
        const bool gotSecond = gotFirst && readLine(second);
        if (!gotSecond || first != second) {
            wipe(first);
            wipe(second);
            throw tool::Failure("пароли не совпадают; пароль администратора не изменён.");
        }
    } else if (!readLine(first)) {
        throw tool::Failure("на стандартном вводе нет пароля; пароль администратора не изменён.");
    }
    plain = QString::fromUtf8(first.data(), qsizetype(first.size()));
    wipe(first);
    wipe(second);
    if (plain.isEmpty())
        throw tool::Failure("пустой пароль не допускается; пароль администратора не изменён.");
    return plain;
}

} // namespace

QString setAdminPasswordHelp() {
    return "Использование: library-db set-admin-password [ФАЙЛ]\n"
           "  Задаёт пароль администратора в базе данных ФАЙЛ (по умолчанию — база, которую\n"
           "  нашла бы программа, см. «library-db --help»). Пароль вводится с терминала без отображения (дважды) или\n"
           "  читается одной строкой со стандартного ввода; в базе хранится только его хеш.\n"
           "  Вместо файла можно указать базу данных на сервере строкой подключения.";
}

int setAdminPasswordCommand(const QStringList &args) {
    QString target;
    for (const QString &a : args) {
        if (a == "--help" || a == "-h") {
            tool::out(setAdminPasswordHelp());
            return 0;
        }
        if (a.startsWith('-'))
            throw tool::UsageError("неизвестный параметр «" + a + "» команды set-admin-password");
        // An empty target means that no file has been named yet, which is why empty arguments are
        // refused below.
        if (!target.isEmpty())
            throw tool::UsageError("команде set-admin-password нужен один файл, а указано несколько");
        if (a.isEmpty())
            throw tool::UsageError("указано пустое имя файла");
        target = a;
    }
    target = toolTarget(target);

    if (data::isServerConnection(target)) {
        // The database is checked before the password is asked for.
        pg::Connection server(target);
        pg::requireOurs(server);
        const QString stored = passwords::hash(readPassword());
        server.query(
            "INSERT INTO Администратор (Администратор, Пароль_Администратора) VALUES (1, $1)"
            " ON CONFLICT (Администратор) DO UPDATE SET Пароль_Администратора = EXCLUDED.Пароль_Администратора",
            {stored});
        tool::out("Пароль администратора в базе данных " + server.describe() + " изменён.");
        return 0;
    }

    // The file is checked before the password is asked for.
    data::Connection connection("library-db");
    connection.open(target);
    // Typing and hashing happen before the transaction starts, so it isn't held open while a
    // person types.
    const QString stored = passwords::hash(readPassword());
    connection.transaction([&] {
        sqlite3 *db = connection.handle();
        tool::Statement update(db, "UPDATE Администратор SET Пароль_Администратора = ? WHERE Администратор = 1");
        update.run({stored});
        // No row changed means that row 1 does not exist yet. An update to an equal value still
        // counts as a change.
        if (sqlite3_changes(db) == 0)
            tool::Statement(db, "INSERT INTO Администратор (Администратор, Пароль_Администратора) VALUES (1, ?)")
                .run({stored});
    });
    connection.close();
    tool::out("Пароль администратора в «" + target + "» изменён.");
    return 0;
}
