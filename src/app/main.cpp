// The program takes no arguments and reads no options: it opens Библиотека.mdb in the
// current directory and shows the splash window, then the login window.

#include "shell/startup.h"
#include "ui/application.h"

#include <cstdio>

int main(int argc, char **argv) {
    (void)argc;
    int qtArgc = 1; // Qt sees no arguments either
    ui::Application application(qtArgc, argv);
    application.setApplicationName("Библиотека");
    if (!ui::installRussianTranslation())
        std::fputs("Перевод стандартных кнопок на русский язык не установлен (qt6-translations-l10n).\n", stderr);
    return shell::run();
}
