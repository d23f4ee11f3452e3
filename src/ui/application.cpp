/*
 * Sets up the application object with its Russian locale and last-resort exception guard, and
 * holds helpers for captions and Qt's own translated texts.
 */
#include "ui/application.h"

#include "ui/dialogs.h"
#include "ui/guard.h"

#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace ui {

Application::Application(int &argc, char **argv) : QApplication(argc, argv) {
    setQuitOnLastWindowClosed(false); // the program ends only through its exit request
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
}

bool Application::notify(QObject *receiver, QEvent *event) {
    // Stays false when the handler throws, so the event then counts as not handled.
    bool result = false;
    guarded([&] { result = QApplication::notify(receiver, event); });
    return result;
}

QString withoutMnemonic(const QString &caption) {
    QString shown;
    shown.reserve(caption.size());
    // "&Файл" gives "Файл" and "A && B" gives "A & B"; a lone "&" at the very end is kept, having
    // no letter to mark.
    for (qsizetype i = 0; i < caption.size(); ++i) {
        if (caption[i] == '&' && i + 1 < caption.size())
            ++i; // the mark; of "&&" the second one shows
        shown += caption[i];
    }
    return shown;
}

bool installRussianTranslation() {
    auto *translator = new QTranslator(qApp);
    if (!translator->load(QLocale(QLocale::Russian), "qtbase", "_",
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    return QCoreApplication::installTranslator(translator);
}

} // namespace ui
