#pragma once
// The program's QApplication: its notify() is the last guard (an exception escaping any
// event is shown by the error display instead of crossing the event loop), and the
// standard buttons speak Russian.

#include <QApplication>

namespace ui {

class Application : public QApplication {
    Q_OBJECT
public:
    Application(int &argc, char **argv);
    bool notify(QObject *receiver, QEvent *event) override;
};

// The text a caption shows: its mnemonic marks taken out ("&" before the letter that Alt
// takes; "&&" shows one "&"). Captions of buttons, tabs and menu items carry such marks.
QString withoutMnemonic(const QString &caption);

// Loads the qtbase_ru translation into the running application (standard buttons,
// file dialog texts). Returns false when it is not installed.
bool installRussianTranslation();

} // namespace ui
