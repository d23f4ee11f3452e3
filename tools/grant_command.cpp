#include "commands.h"
#include "tool_support.h"

#include "data/database_location.h"
#include "data/pg_connection.h"
#include "data/pg_database.h"
#include "data/server_rights.h"

QString grantHelp() {
    return "Использование: library-db grant ПОЛЬЗОВАТЕЛЬ ВИД СЕРВЕР\n"
           "  Делает пользователя сервера PostgreSQL (его создают командой «createuser\n"
           "  ПОЛЬЗОВАТЕЛЬ») членом группы одного вида в библиотеке на СЕРВЕРЕ\n"
           "  («postgresql://сервер/база» или «host=сервер dbname=база»):\n"
           "    reader  место читателя: каталог и фонд; из читателей, выдач и заказов —\n"
           "            только то, что относится к вошедшему читателю; его новые заказы;\n"
           "    desk    библиотекарь: выдача, каталог и фонд; читатели и библиотекари\n"
           "            без паролей;\n"
           "    admin   администратор: учётные записи читателей и библиотекарей с паролями.\n"
           "  Группы создаёт «library-db create» (и «library-db copy») на сервере. Команду\n"
           "  выполняет администратор сервера (суперпользователь или роль с CREATEROLE).";
}

int grantCommand(const QStringList &args) {
    if (args.contains("--help") || args.contains("-h")) {
        tool::out(grantHelp());
        return 0;
    }
    if (args.size() != 3)
        throw tool::UsageError("команде grant нужны пользователь сервера, вид (reader, desk, admin) и строка "
                               "подключения к библиотеке на сервере");
    const QString &role = args[0], &word = args[1], &target = args[2];
    const std::optional<pg::Kind> kind = pg::kindFromWord(word);
    if (!kind)
        throw tool::UsageError("неизвестный вид «" + word + "»; виды: reader, desk, admin");
    if (!data::isServerConnection(target))
        throw tool::UsageError("права пользователей бывают только у библиотеки на сервере, а «" + target +
                               "» — не строка подключения к серверу");
    pg::Connection server(target);
    pg::requireOurs(server);
    pg::grantKind(server, role, *kind);
    tool::out("Пользователь сервера «" + role + "» теперь в группе «" + pg::groupOf(server, *kind) + "» библиотеки " +
              server.describe() + ".");
    return 0;
}
