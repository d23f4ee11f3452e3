#pragma once
// The first start's window: when the program finds no database and runs on a display, it
// offers to open an existing database file, to make a new empty one or a demo library at
// a place the user picks, or to work on a server database. The choice is remembered in the
// personal library.conf, so the next start goes straight to the splash.

#include <QDialog>

#include <optional>

class QLineEdit;
class QPushButton;

namespace shell {

class FirstRunWindow : public QDialog {
    Q_OBJECT
public:
    explicit FirstRunWindow(QWidget *parent = nullptr);

    QPushButton *OpenButton;  // an existing file, picked in the file dialog
    QLineEdit *PasswordEdit;  // the administrator's password of a new empty library
    QLineEdit *PasswordAgain; // the same once more
    QPushButton *EmptyButton; // a new empty library, at a place picked in the file dialog
    QPushButton *DemoButton;  // a new demo library, likewise
    QLineEdit *ServerEdit;    // a server's connection string, kept as typed
    QPushButton *ServerButton;
    QPushButton *QuitButton;

    // The database chosen and remembered; empty until a choice succeeded.
    const QString &chosen() const { return chosen_; }

    void OpenButtonClick();
    void EmptyButtonClick();
    void DemoButtonClick();
    void ServerButtonClick();

private:
    void remember(const QString &value); // writes library.conf and closes the window
    QString chosen_;
};

// Shows the window until a choice succeeds or the user leaves it; the database chosen,
// or nothing when left.
std::optional<QString> chooseDatabase();

} // namespace shell
