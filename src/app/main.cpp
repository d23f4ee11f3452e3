// The program opens the library's database (the FILE given, else see
// data/database_location.h for where it is found) and shows the splash window, then the
// login window. Its options answer on standard output and need no display.

#include "data/database_location.h"
#include "shell/startup.h"
#include "ui/application.h"

#include <QIcon>

#include <cstdio>
#include <cstring>

namespace {

// Plain text that nothing in the program derives, so a new option or exit code must be added here
// by hand. Code 2 is the one usage() returns.
const char kHelp[] = "Использование: library [ФАЙЛ] | --help | --version\n"
                     "Программа абонемента библиотеки.\n"
                     "\n"
                     "ФАЙЛ — база данных, которую открыть в этот раз (или строка подключения к серверу).\n"
                     "Без него база данных ищется по порядку: переменная окружения LIBRARY_DATABASE;\n"
                     "«Библиотека.mdb» в текущей папке; строка «database=ПУТЬ» файла library.conf\n"
                     "в $XDG_CONFIG_HOME/library/ (~/.config/library/), затем в library/ каждой папки\n"
                     "$XDG_CONFIG_DIRS (/etc/xdg/library/). Если база не найдена, программа предлагает\n"
                     "открыть или создать её и запоминает выбор в ~/.config/library/library.conf;\n"
                     "новую базу создаёт и «library-db create».\n"
                     "\n"
                     "  --help     показать эту справку\n"
                     "  --version  показать версию программы\n"
                     "\n"
                     "Код завершения: 0 — работа закончена, 1 — программа не смогла начать работу,\n"
                     "2 — неверная командная строка.\n";

// Writes to standard error, so standard output carries only what --help and --version answer. The
// caller returns the result as the exit code.
int usage(const char *problem, const char *argument) {
    std::fprintf(stderr, "library: %s «%s»\nСправка: library --help\n", problem, argument);
    return 2;
}

} // namespace

// Arguments are read before the application object is built, which is why the options need no
// display.
int main(int argc, char **argv) {
    const char *file = nullptr;
    for (int i = 1; i < argc; ++i) {
        // Arguments take effect from left to right: "a.mdb --help" still prints the help, while
        // "--bad --help" stops at the first one with code 2.
        if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) {
            std::fputs(kHelp, stdout);
            return 0;
        }
        if (!std::strcmp(argv[i], "--version")) {
            std::puts("library " LIBRARY_VERSION);
            return 0;
        }
        // An empty argument would otherwise pass as a file name. A file whose name begins with a
        // dash has to be given as ./-name.
        if (argv[i][0] == '-' || !argv[i][0])
            return usage(argv[i][0] ? "неизвестный параметр" : "пустое имя файла", argv[i]);
        if (file)
            return usage("можно указать только один файл; лишний:", argv[i]);
        file = argv[i];
    }
    // QApplication holds the count by reference, so it needs a variable that outlives the
    // application object.
    int qtArgc = 1; // Qt sees no arguments
    ui::Application application(qtArgc, argv);
    application.setApplicationName("Библиотека");
    application.setDesktopFileName("org.lendinglibrary.Library");
    QIcon icon; // every window's icon, the one the desktop entry names
    for (int size : {16, 24, 32, 48, 64, 128, 256})
        icon.addFile(QString(":/icons/%1.png").arg(size), QSize(size, size));
    application.setWindowIcon(icon);
    // Done before shell::run(), and only when a file was named; the bytes of argv are in the
    // locale's encoding.
    if (file)
        data::setCommandLineDatabase(QString::fromLocal8Bit(file));
    // A missing translation is only reported; the start goes on.
    if (!ui::installRussianTranslation())
        std::fputs("Перевод стандартных кнопок на русский язык не установлен (qt6-translations-l10n).\n", stderr);
    return shell::run();
}
