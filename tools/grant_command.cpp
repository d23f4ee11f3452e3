/*
 * Makes a PostgreSQL user a member of one of the library's groups and reports the resulting
 * connection limit. Arguments are checked completely before the server is contacted, and the
 * database is checked before the role is changed.
 */
#include "commands.h"
#include "tool_support.h"

#include "data/database_location.h"
#include "data/pg_connection.h"
#include "data/pg_database.h"
#include "data/server_rights.h"

// The list of kinds comes from `pg::kinds()`, so the help follows that table. A negative
// `connectionLimit` means the kind has no limit of its own, and the bracketed note is left out.
QString grantHelp() {
    QString kinds;
    for (const pg::KindDescription &k : pg::kinds())
        kinds += "    " + k.word.leftJustified(7) + " " + k.place +
                 (k.connectionLimit >= 0 ? " (не более " + QString::number(k.connectionLimit) + " подключений)" : "") +
                 "\n";
    return "Использование: library-db grant [--connection-limit N] ПОЛЬЗОВАТЕЛЬ ВИД СЕРВЕР\n"
           "  Делает пользователя сервера PostgreSQL (его создают командой «createuser\n"
           "  ПОЛЬЗОВАТЕЛЬ») членом группы одного вида в библиотеке на СЕРВЕРЕ\n"
           "  («postgresql://сервер/база» или «host=сервер dbname=база»):\n" +
           kinds +
           "  Что может каждый вид до входа в программу и после него, описано в README.\n"
           "  --connection-limit N  сколько подключений к серверу может открыть этот\n"
           "          пользователь (-1 — без ограничения); место читателя получает\n"
           "          ограничение и без параметра: иначе места читателя могут занять все\n"
           "          подключения сервера.\n"
           "  Группы создаёт «library-db create» (и «library-db copy») на сервере. Команду\n"
           "  выполняет администратор сервера (суперпользователь или роль с CREATEROLE).";
}

int grantCommand(const QStringList &given) {
    // Looked for in the whole list first, so help is printed even when the other arguments are
    // wrong.
    if (given.contains("--help") || given.contains("-h")) {
        tool::out(grantHelp());
        return 0;
    }
    QStringList args = given;
    std::optional<int> limit;
    // The option may stand anywhere. If it is last, `value(at + 1)` yields an empty string, the
    // conversion fails and the usage error follows. An unset `limit` differs from -1: the first
    // means nothing was asked for, the second asks for no limit.
    if (const qsizetype at = args.indexOf("--connection-limit"); at >= 0) {
        bool ok = false;
        const int n = args.value(at + 1).toInt(&ok);
        if (!ok || n < -1)
            throw tool::UsageError("после --connection-limit нужно число подключений (-1 — без ограничения)");
        limit = n;
        // Removes the option with its number, so five arguments become the three positional ones.
        // A repeated option stays in the list and fails the count below.
        args.remove(at, 2);
    }
    if (args.size() != 3)
        throw tool::UsageError("команде grant нужны пользователь сервера, вид (" + pg::kindWords() +
                               ") и строка подключения к библиотеке на сервере");
    // These are references into `args`, which must not be changed from here on.
    const QString &role = args[0], &word = args[1], &target = args[2];
    const std::optional<pg::Kind> kind = pg::kindFromWord(word);
    if (!kind)
        throw tool::UsageError("неизвестный вид «" + word + "»; виды: " + pg::kindWords());
    if (!data::isServerConnection(target))
        throw tool::UsageError("права пользователей бывают только у библиотеки на сервере, а «" + target +
                               "» — не строка подключения к серверу");
    pg::Connection server(target);
    pg::requireOurs(server);
    pg::grantKind(server, role, *kind, limit);
    // Read back from the server rather than taken from `limit`, which may be unset although the
    // role has a limit. PostgreSQL stores -1 for unlimited, hence the test for a negative number.
    const int connections = server.scalar("SELECT rolconnlimit FROM pg_roles WHERE rolname = $1", {role}).toInt();
    tool::out("Пользователь сервера «" + role + "» теперь в группе «" + pg::groupOf(server, *kind) + "» библиотеки " +
              server.describe() + "; " +
              (connections < 0 ? QString("число его подключений не ограничено.")
                               : "он может открыть не более " + QString::number(connections) + " подключений."));
    // Warnings come after the grant is done and do not alter the exit code.
    for (const QString &w : pg::connectionWarnings(server))
        tool::out("Предупреждение: " + w);
    return 0;
}
