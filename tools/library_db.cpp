// library-db: the command-line tool that creates, fills and maintains a library database file.

#include "commands.h"
#include "import_mdb.h"
#include "tool_support.h"

#include "data/database_location.h"

#include <QGuiApplication>

#include <memory>

// Adjacent literals join into one UTF-8 text, returned without a final newline because tool::out
// adds one. The command words listed here have to agree with the comparisons in main, and the exit
// codes in the last line with what main returns.
QString generalHelp() {
    return "Использование: library-db КОМАНДА [ПАРАМЕТРЫ]\n"
           "\n"
           "Команды:\n"
           "  create [ФАЙЛ]               создать пустую базу данных библиотеки\n"
           "  create --demo [ФАЙЛ]        создать базу с демонстрационной библиотекой и\n"
           "                              напечатать её учётные записи с паролями\n"
           "  set-admin-password [ФАЙЛ]   задать пароль администратора (с терминала без\n"
           "                              отображения или строкой со стандартного ввода)\n"
           "  import-mdb СТАРЫЙ.mdb [НОВЫЙ]  перенести базу старого формата (Jet/Access)\n"
           "  backup [ФАЙЛ] КОПИЯ         записать проверенную резервную копию работающей базы\n"
           "  check [--repair] [ФАЙЛ]     проверить целостность и правила библиотеки\n"
           "                              (--repair: пересчитать наличие, создать недостающее)\n"
           "  upgrade [ФАЙЛ]              перевести библиотеку прежней версии программы на\n"
           "                              версию схемы этой (файл сначала копируется рядом)\n"
           "  hash-passwords [ФАЙЛ]       заменить хешами пароли, хранящиеся открытым текстом\n"
           "  copy ИСТОЧНИК ЦЕЛЬ          скопировать всю библиотеку из файла на сервер\n"
           "                              PostgreSQL или обратно\n"
           "  grant ПОЛЬЗОВАТЕЛЬ ВИД СЕРВЕР  дать пользователю сервера права одного вида:\n"
           "                              reader (место читателя), desk (библиотекарь),\n"
           "                              admin (администратор)\n"
           "\n"
           "ФАЙЛ по умолчанию — тот, что нашла бы программа: переменная окружения\n"
           "LIBRARY_DATABASE, «Библиотека.mdb» в текущей папке, строка «database=» файла\n"
           "library.conf (~/.config/library/, /etc/xdg/library/); если нигде не указан —\n"
           "«Библиотека.mdb» в текущей папке. Существующий файл create не перезаписывает.\n"
           "Вместо файла можно указать базу данных на сервере строкой подключения\n"
           "(«postgresql://сервер/база» или «host=сервер dbname=база»).\n"
           "«library-db КОМАНДА --help» — справка о команде; «library-db --version» — версия.\n"
           "Код завершения: 0 — успех, 1 — ошибка, 2 — неверная командная строка.";
}

namespace {

// The handler that was in place before ours, kept so that messageHandler can pass on what it does
// not drop.
QtMessageHandler qtDefaultHandler = nullptr;

// Under the offscreen platform Qt warns about a missing XDG_RUNTIME_DIR, which the
// tool never uses; every other message goes on as usual.
void messageHandler(QtMsgType type, const QMessageLogContext &context, const QString &message) {
    // Both the severity and the start of the text must match, so a critical message with the same
    // words is still shown.
    if (type == QtWarningMsg && message.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR")))
        return;
    qtDefaultHandler(type, context, message);
}

} // namespace

// The first argument picks the command, which receives the remaining ones. A command reports its
// outcome as the returned exit status or by throwing; the handlers at the end turn an exception
// into text on standard error and status 1 or 2.
int main(int argc, char **argv) {
    // The demo draws its pictures (with their texts) through QPainter, which needs a
    // QGuiApplication; the offscreen platform lets it run without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Installed before the QGuiApplication, so messages raised while that object is constructed
    // already pass through the filter.
    qtDefaultHandler = qInstallMessageHandler(messageHandler);
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    // value(0) gives an empty string when there is no argument, where args[0] would be out of
    // range. For "library-db check --repair a.mdb", command is "check" and rest holds "--repair"
    // and "a.mdb".
    const QString command = args.value(0);
    const QStringList rest = args.mid(1);
    try {
        if (command.isEmpty())
            throw tool::UsageError("не указана команда");
        if (command == "--help" || command == "-h" || command == "help") {
            tool::out(generalHelp());
            return 0;
        }
        if (command == "--version") {
            // LIBRARY_VERSION has to be a string literal, since it is joined to the text before it
            // at compile time.
            tool::out("library-db " LIBRARY_VERSION);
            return 0;
        }
        if (command == "import-mdb") {
            // The size test comes first because rest[0] and rest[1] are sure to exist only after
            // it. "--dump OLD.mdb" also has two words, but its leading dash keeps it on the way to
            // importMdbCommand.
            if (rest.size() == 2 && !rest[0].startsWith('-') && data::isServerConnection(rest[1]))
                return importMdbToServer(rest[0], rest[1]);
            return importMdbCommand(rest);
        }
        if (command == "copy")
            return copyCommand(rest);
        if (command == "grant")
            return grantCommand(rest);
        if (command == "create")
            return createCommand(rest);
        if (command == "set-admin-password")
            return setAdminPasswordCommand(rest);
        if (command == "backup")
            return backupCommand(rest);
        if (command == "check")
            return checkCommand(rest);
        if (command == "upgrade")
            return upgradeCommand(rest);
        if (command == "hash-passwords")
            return hashPasswordsCommand(rest);
        // Reached when no comparison matched; they are case-sensitive, so "Create" ends here with
        // status 2.
        throw tool::UsageError("неизвестная команда «" + command + "»");
    } catch (const tool::UsageError &e) {
        tool::err("library-db: " + e.message());
        tool::err("Справка: library-db --help");
        return 2;
    } catch (const data::Error &e) {
        // The first matching handler wins, so the general std::exception one has to stay last.
        tool::err("library-db: " + e.message());
        return 1;
    } catch (const std::exception &e) {
        tool::err("library-db: " + QString::fromLocal8Bit(e.what()));
        return 1;
    }
}
