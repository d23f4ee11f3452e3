/*
 * Lets the user settle which database the program will work on and records the choice.
 * chooseDatabase() runs the window modally. The handlers that pick a database share one path:
 * obtain a file or a connection string, open or build the library under the wait cursor, then pass
 * the value to remember(), which stores it and closes the window. A cancelled file dialog or a
 * rejected entry returns early, and an exception skips remember(), so in those cases the window
 * stays open with nothing recorded.
 */
#include "shell/first_run.h"

#include "data/connection.h"
#include "data/database_location.h"
#include "new_library.h"
#include "ui/dialogs.h"
#include "ui/guard.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace shell {

namespace {

// The wait cursor while a library is written or a server answers.
struct Busy {
    // Qt keeps override cursors on a stack, so each set needs one restore. Tying the restore to
    // the destructor keeps the pair matched even when the work in between throws.
    Busy() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~Busy() { QApplication::restoreOverrideCursor(); }
};

QPushButton *button(const QString &text, const QString &name, QWidget *parent) {
    auto *b = new QPushButton(text, parent);
    b->setObjectName(name);
    b->setAutoDefault(false); // Enter in an entry presses the button beside it, no other
    return b;
}

// Opens the database once to be sure it is a library of ours, as the program will.
void probe(const QString &location) {
    // There is no result to test: a database that can't be used has to show itself by an exception
    // out of open(), which keeps the caller from reaching remember().
    data::Connection connection("FirstRunProbe");
    connection.open(location);
    connection.close();
}

// One line per account, with the login left out when it is empty: role "Читатель", login "ivanov"
// and password "x1" give "Читатель «ivanov»: x1", and without the login "Читатель: x1".
QString accountsText(const QList<demo::Account> &accounts) {
    QStringList lines;
    for (const demo::Account &a : accounts)
        lines << a.role + (a.login.isEmpty() ? QString() : " «" + a.login + "»") + ": " + a.password;
    return lines.join('\n');
}

} // namespace

FirstRunWindow::FirstRunWindow(QWidget *parent) : QDialog(parent) {
    setObjectName("FirstRun");
    setWindowTitle("Библиотека — выбор базы данных");
    auto *layout = new QVBoxLayout(this);

    auto *intro = new QLabel("База данных библиотеки не найдена. Выберите, с какой базой работать; выбор "
                             "запомнится в файле " +
                                 data::personalSettingsFile() + ".",
                             this);
    intro->setObjectName("Intro");
    intro->setWordWrap(true);
    layout->addWidget(intro);

    OpenButton = button("&Открыть файл базы данных…", "OpenButton", this);
    layout->addWidget(OpenButton);

    auto *fresh = new QGroupBox("Новая база данных", this);
    fresh->setObjectName("NewGroup");
    auto *freshLayout = new QFormLayout(fresh);
    PasswordEdit = new QLineEdit(fresh);
    PasswordEdit->setObjectName("PasswordEdit");
    PasswordEdit->setEchoMode(QLineEdit::Password);
    PasswordAgain = new QLineEdit(fresh);
    PasswordAgain->setObjectName("PasswordAgain");
    PasswordAgain->setEchoMode(QLineEdit::Password);
    DemoButton = button("Создать &демонстрационную библиотеку…", "DemoButton", fresh);
    freshLayout->addRow(DemoButton);
    auto *demoNote = new QLabel("В демонстрационной библиотеке пароли учётных записей создаются заново и "
                                "показываются один раз.",
                                fresh);
    demoNote->setWordWrap(true);
    freshLayout->addRow(demoNote);
    auto *emptyNote =
        new QLabel("Пустой базе нужен пароль администратора: он заводит библиотекарей и читателей.", fresh);
    emptyNote->setWordWrap(true);
    freshLayout->addRow(emptyNote);
    // addRow() with a text makes a label whose buddy is the entry, so the Alt letter marked in the
    // text moves the focus to that entry.
    freshLayout->addRow("П&ароль администратора:", PasswordEdit);
    freshLayout->addRow("Пов&торите пароль:", PasswordAgain);
    EmptyButton = button("Создать &пустую базу…", "EmptyButton", fresh);
    freshLayout->addRow(EmptyButton);
    layout->addWidget(fresh);

    auto *server = new QGroupBox("База данных на сервере PostgreSQL", this);
    server->setObjectName("ServerGroup");
    auto *serverLayout = new QFormLayout(server);
    ServerEdit = new QLineEdit(server);
    ServerEdit->setObjectName("ServerEdit");
    ServerEdit->setPlaceholderText("host=сервер dbname=library");
    serverLayout->addRow("&Строка подключения:", ServerEdit);
    auto *serverNote = new QLabel("Пароль в строку не пишут: его берут из файла ~/.pgpass.", server);
    serverNote->setWordWrap(true);
    serverLayout->addRow(serverNote);
    ServerButton = button("Подкл&ючиться", "ServerButton", server);
    serverLayout->addRow(ServerButton);
    layout->addWidget(server);

    QuitButton = button("В&ыйти", "QuitButton", this);
    layout->addWidget(QuitButton, 0, Qt::AlignRight);

    // The handlers that reach files or a server are connected through the guard, as they may
    // throw; the quit button only calls reject() and needs none. Enter in the repeated password or
    // in the connection string does what the button of that group does.
    ui::connectGuarded(OpenButton, &QPushButton::clicked, this, &FirstRunWindow::OpenButtonClick);
    ui::connectGuarded(EmptyButton, &QPushButton::clicked, this, &FirstRunWindow::EmptyButtonClick);
    ui::connectGuarded(PasswordAgain, &QLineEdit::returnPressed, this, &FirstRunWindow::EmptyButtonClick);
    ui::connectGuarded(DemoButton, &QPushButton::clicked, this, &FirstRunWindow::DemoButtonClick);
    ui::connectGuarded(ServerButton, &QPushButton::clicked, this, &FirstRunWindow::ServerButtonClick);
    ui::connectGuarded(ServerEdit, &QLineEdit::returnPressed, this, &FirstRunWindow::ServerButtonClick);
    connect(QuitButton, &QPushButton::clicked, this, &QDialog::reject);
    setMinimumWidth(480);
}

void FirstRunWindow::OpenButtonClick() {
    const std::optional<QString> file = ui::Dialogs::instance().openDatabase();
    if (!file)
        return;
    // The path is made absolute because the remembered value is read by later starts, which may
    // run from another working directory.
    const QString path = QFileInfo(*file).absoluteFilePath();
    {
        Busy busy;
        probe(path);
    }
    remember(path);
}

void FirstRunWindow::EmptyButtonClick() {
    const QString password = PasswordEdit->text();
    // Both fields empty gives the first message, "abc" against an empty or different repeat the
    // second. Either way no file dialog has opened yet.
    if (password.isEmpty() || password != PasswordAgain->text()) {
        ui::Dialogs::instance().information(
            password.isEmpty() ? "Задайте пароль администратора новой базы и повторите его."
                               : "Пароли не совпадают. Введите пароль администратора ещё раз в оба поля.");
        PasswordEdit->setFocus();
        return;
    }
    const std::optional<QString> file =
        ui::Dialogs::instance().saveDatabase(QDir::homePath(), data::Connection::defaultFileName());
    if (!file)
        return;
    const QString path = QFileInfo(*file).absoluteFilePath();
    {
        // The block ends before the message box below, so the box appears with the normal cursor.
        Busy busy;
        tool::createLibraryFile(path, false, password);
    }
    // Cleared only once the library exists: when its creation throws, both entries keep their text
    // for another attempt.
    PasswordEdit->clear();
    PasswordAgain->clear();
    ui::Dialogs::instance().information("Создана пустая база данных «" + path +
                                        "». Войдите как «Администратор» с заданным паролем и заведите "
                                        "библиотекарей и читателей.");
    remember(path);
}

void FirstRunWindow::DemoButtonClick() {
    const std::optional<QString> file =
        ui::Dialogs::instance().saveDatabase(QDir::homePath(), data::Connection::defaultFileName());
    if (!file)
        return;
    const QString path = QFileInfo(*file).absoluteFilePath();
    // Declared outside the block so that the counts and the accounts outlive the wait cursor and
    // can go into the message.
    tool::NewLibrary made;
    {
        Busy busy;
        made = tool::createLibraryFile(path, true);
    }
    ui::Dialogs::instance().information(
        QString("Создана демонстрационная библиотека «%1»: изданий %2, переплётов %3, читателей %4.\n"
                "Запишите пароли: они показаны только сейчас, в базе хранятся их хеши.\n\n%5")
            .arg(path)
            .arg(made.publications)
            .arg(made.bindings)
            .arg(made.readers)
            .arg(accountsText(made.accounts)));
    remember(path);
}

void FirstRunWindow::ServerButtonClick() {
    const QString value = ServerEdit->text().trimmed();
    // Checked before connecting, so that a mistyped string or a file path gets an explanation with
    // an example instead of a connection error.
    if (!data::isServerConnection(value)) {
        ui::Dialogs::instance().information(
            value.isEmpty() ? "Введите строку подключения к серверу, например «host=сервер dbname=library»."
                            : "Это не строка подключения к серверу PostgreSQL. Пример: «host=сервер "
                              "dbname=library» или «postgresql://сервер/library».");
        ServerEdit->setFocus();
        return;
    }
    {
        Busy busy;
        probe(value); // a string carrying a password is refused here
    }
    remember(value);
}

// The order matters: if writing the setting throws, chosen_ stays empty and the window stays open.
// accept() comes last, as it makes exec() return Accepted in chooseDatabase().
void FirstRunWindow::remember(const QString &value) {
    data::rememberDatabase(value);
    chosen_ = value;
    accept();
}

std::optional<QString> chooseDatabase() {
    FirstRunWindow window;
    if (window.exec() != QDialog::Accepted)
        return std::nullopt;
    // chosen() refers to a member of the local window; the optional takes its own copy before the
    // window is destroyed.
    return window.chosen();
}

} // namespace shell
