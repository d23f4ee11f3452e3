// The program opens the library's database (see data/database_location.h for where it is
// found) and shows the splash window, then the login window. Its only options answer on
// standard output and need no display.

#include "shell/startup.h"
#include "ui/application.h"

#include <QIcon>

#include <cstdio>
#include <cstring>

namespace {

const char kHelp[] = "Использование: library [--help | --version]\n"
                     "Программа абонемента библиотеки.\n"
                     "\n"
                     "База данных ищется по порядку: переменная окружения LIBRARY_DATABASE;\n"
                     "«Библиотека.mdb» в текущей папке; строка «database=ПУТЬ» файла library.conf\n"
                     "в $XDG_CONFIG_HOME/library/ (~/.config/library/), затем в library/ каждой папки\n"
                     "$XDG_CONFIG_DIRS (/etc/xdg/library/). Новую базу создаёт «library-db create».\n"
                     "\n"
                     "  --help     показать эту справку\n"
                     "  --version  показать версию программы\n";

} // namespace

int main(int argc, char **argv) {
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) {
            std::fputs(kHelp, stdout);
            return 0;
        }
        if (!std::strcmp(argv[i], "--version")) {
            std::puts("library " LIBRARY_VERSION);
            return 0;
        }
        std::fprintf(stderr, "library: неизвестный параметр «%s»\nСправка: library --help\n", argv[i]);
        return 2;
    }
    int qtArgc = 1; // Qt sees no arguments
    ui::Application application(qtArgc, argv);
    application.setApplicationName("Библиотека");
    application.setDesktopFileName("org.lendinglibrary.Library");
    QIcon icon; // every window's icon, the one the desktop entry names
    for (int size : {16, 24, 32, 48, 64, 128, 256})
        icon.addFile(QString(":/icons/%1.png").arg(size), QSize(size, size));
    application.setWindowIcon(icon);
    if (!ui::installRussianTranslation())
        std::fputs("Перевод стандартных кнопок на русский язык не установлен (qt6-translations-l10n).\n", stderr);
    return shell::run();
}
