#include "app/Unit2.h"

#include "app/forms.h"
#include "app/passwords.h"
#include "app/session.h"
#include "data/database_file.h"
#include "data/database_location.h"
#include "data/server_rights.h"
#include "ui/controls.h"
#include "ui/db_controls.h"
#include "ui/dialogs.h"
#include "ui/guard.h"

#include <QApplication>
#include <QCoreApplication>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>

namespace {
// These texts serve as the list entries, as the values the click handlers compare with and as the
// session's RoleName, so a change here reaches all three.
const QString kReader = QStringLiteral("Читатель");
const QString kLibrarian = QStringLiteral("Библиотекарь");
const QString kAdministrator = QStringLiteral("Администратор");

// The server's kind of user each role needs.
pg::Kind serverKind(const QString &role) {
    return role == kReader ? pg::Kind::Reader : role == kLibrarian ? pg::Kind::Desk : pg::Kind::Admin;
}

// The token of this desk's login stops working at the program's end, however it ends: a
// copy of it logs no one in afterwards.
void endServerLogin(data::Connection &c) {
    if (!c.isServer())
        return;
    try {
        pg::logout(c.server());
    } catch (const data::DatabaseError &e) {
        qWarning("the server did not end the login: %s", qPrintable(e.message()));
    }
}

QLabel *boldLabel(const QString &name, const QString &text, QWidget *parent) {
    auto *label = ui::make<QLabel>(name, parent, text);
    QFont f = label->font();
    f.setBold(true);
    label->setFont(f);
    return label;
}
} // namespace

TForm2::TForm2(QWidget *parent)
    : ui::Form("Form2", parent), ADOConnection1("ADOConnection1"), ADOQuery1(ADOConnection1, "ADOQuery1"),
      ADOQuery2(ADOConnection1, "ADOQuery2") {
    setCaption("Авторизация пользователя");
    setClientSize(489, 236);
    QWidget *c = client();

    Label1 = boldLabel("Label1", "Роль пользователя", c);
    Label1->setGeometry(16, 8, 457, 18);
    ComboBox1 = new ui::ComboBox("ComboBox1", c);
    ComboBox1->setGeometry(16, 26, 457, 26);
    for (const QString &role : {kReader, kLibrarian, kAdministrator})
        ComboBox1->addItem(role);

    Label2 = boldLabel("Label2", "ФИО", c);
    Label2->setGeometry(16, 58, 457, 18);
    ComboBox2 = new ui::ComboBox("ComboBox2", c);
    ComboBox2->setGeometry(16, 76, 457, 26);

    Label3 = boldLabel("Label3", "Пароль", c);
    Label3->setGeometry(16, 108, 457, 18);
    Edit1 = ui::make<QLineEdit>("Edit1", c);
    Edit1->setGeometry(16, 126, 457, 26);
    ui::setMasked(Edit1);

    Button1 = ui::make<QPushButton>("Button1", c, "&Далее");
    Button1->setGeometry(16, 162, 224, 30);
    Button2 = ui::make<QPushButton>("Button2", c, "&Выйти из программы");
    Button2->setGeometry(249, 162, 224, 30);

    ComboBox3 = new ui::ComboBox("ComboBox3", c);
    ComboBox3->setVisible(false);
    ComboBox3->setFocusPolicy(Qt::NoFocus);

    for (QWidget *w : {static_cast<QWidget *>(ComboBox1), static_cast<QWidget *>(ComboBox2),
                       static_cast<QWidget *>(ComboBox3), static_cast<QWidget *>(Edit1)})
        ui::setBoldMaroon(w);

    QWidget *banner = ui::makeBanner("Banner", c, 16);
    banner->setGeometry(12, 200, 477, 32);

    // The captions name the lists and the entry for screen readers (labelled-by relation);
    // Label2's text changes with the role, and the name with it.
    Label1->setBuddy(ComboBox1);
    Label2->setBuddy(ComboBox2);
    Label3->setBuddy(Edit1);

    setTabOrder(ComboBox1, ComboBox2);
    setTabOrder(ComboBox2, Edit1);
    setTabOrder(Edit1, Button1);
    setTabOrder(Button1, Button2);
    ComboBox1->setFocus();
    setDefaultButton(Button1);
    setCancelButton(Button2);

    ui::connectGuarded(ComboBox1, &ui::ComboBox::Click, this, &TForm2::ComboBox1Click);
    ui::connectGuarded(ComboBox1, &ui::ComboBox::Change, this, &TForm2::ComboBox1Change);
    ui::connectGuarded(ComboBox2, &ui::ComboBox::Click, this, &TForm2::ComboBox2Click);
    ui::connectGuarded(ComboBox2, &ui::ComboBox::Change, this, &TForm2::ComboBox2Change);
    ui::connectGuarded(Button1, &QPushButton::clicked, this, &TForm2::Button1Click);
    ui::connectGuarded(Button2, &QPushButton::clicked, this, &TForm2::Button2Click);

    data::openLocatedDatabase(ADOConnection1); // the connection is kept connected from the start
}

// The constructor has already opened the connection, so it is opened here only if it was closed
// since. The file check needs a path and is skipped for a server; an empty warning shows no
// dialog.
void TForm2::FormCreate() {
    if (!ADOConnection1.isOpen())
        data::openLocatedDatabase(ADOConnection1);
    if (const QString warning =
            ADOConnection1.isServer() ? QString() : data::everyoneReadsWarning(ADOConnection1.path());
        !warning.isEmpty())
        ui::Dialogs::instance().error(warning);
}

void TForm2::ComboBox1Click() {
    ComboBox2->setEnabled(true);
    ComboBox2->clearItems();
    ComboBox3->clearItems();
    ComboBox2->setText(QString());
    lastName_.clear();
    lastRole_ = ComboBox1->text();
    // On a server, a role this computer's server user may not take is told at once.
    if (ADOConnection1.isServer() && (lastRole_ == kReader || lastRole_ == kLibrarian || lastRole_ == kAdministrator) &&
        !pg::mayTake(ADOConnection1.connectedServer(), serverKind(lastRole_)))
        throw data::Error(pg::neededGroupText(ADOConnection1.server(), serverKind(lastRole_)));

    // Entry i of the key list is the key of entry i of the name list, in query order. Both
    // read their entries from the query's rows as they are looked at: a list of a hundred
    // thousand readers costs nothing until it is scrolled or searched.
    auto load = [this](const QString &sql, const QString &keyField, const QStringList &nameFields) {
        data::ReopenQuery(ADOQuery1, sql);
        ADOQuery1.first();
        ui::listColumn(ComboBox3, &ADOQuery1, keyField);
        if (nameFields.size() == 1) {
            ui::listColumn(ComboBox2, &ADOQuery1, nameFields.first());
            return;
        }
        QList<int> parts;
        for (const QString &f : nameFields) {
            parts << ADOQuery1.fieldIndex(f);
            if (parts.last() < 0)
                throw data::Error("Поле «" + f + "» не найдено в наборе данных " + ADOQuery1.objectName() + ".");
        }
        const QPointer<data::Query> query = &ADOQuery1;
        // The parts of a name joined by single blanks, an empty part keeping its blank.
        ComboBox2->setItemSource(
            ADOQuery1.recordCount(),
            [query, parts](int row) {
                QStringList texts;
                for (int column : parts)
                    texts << (query ? query->cellText(row, column) : QString());
                return texts.join(' ');
            },
            [query, nameFields] {
                if (!query)
                    return QStringList();
                QStringList names = query->columnTexts(nameFields.first());
                for (qsizetype i = 1; i < nameFields.size(); ++i) {
                    const QStringList more = query->columnTexts(nameFields[i]);
                    for (qsizetype r = 0; r < names.size(); ++r)
                        names[r] += ' ' + more.value(r);
                }
                return names;
            });
    };
    if (lastRole_ == kReader) {
        // A server shows no one the readers' rows before a login: the list comes from their
        // keys and card numbers alone.
        load(ADOConnection1.isServer() ? pg::readerCardsText()
                                       : QStringLiteral("select * from  Читатели order by Номер_билета;"),
             "Код_читателя", {"Номер_билета"});
        Label2->setText("Абонементский № читателя");
        ComboBox2->setFocus();
    } else if (lastRole_ == kLibrarian) {
        load(ADOConnection1.isServer() ? pg::librarianNamesText()
                                       : QStringLiteral("select * from  Библиотекари order by Фамилия;"),
             "Код_библиотекаря", {"Фамилия", "Имя", "Отчество"});
        Label2->setText("ФИО Библиотекаря");
        ComboBox2->setFocus();
    } else if (lastRole_ == kAdministrator) {
        Label2->setText(QString());
        ComboBox2->setEnabled(false);
        Edit1->setFocus();
    }
}

// Keeps the picked text for ComboBox2Change() to restore.
void TForm2::ComboBox2Click() {
    lastName_ = ComboBox2->text();
    Edit1->setFocus();
}

// Both lists are pick-only: typed text gives way at once to the entry last chosen.
void TForm2::ComboBox1Change() { ComboBox1->setText(lastRole_); }

void TForm2::ComboBox2Change() { ComboBox2->setText(lastName_); }

void TForm2::Button1Click() {
    ADOQuery2.close();
    const QString role = ComboBox1->text();
    const bool administrator = role == kAdministrator;
    // On a server the server checks the password: this computer's server user reads none.
    const bool server = ADOConnection1.isServer();
    qint32 key = 0;
    QString column, wrongPassword;
    int workspace = 0;
    if (administrator) {
        if (!server)
            data::ReopenQuery(ADOQuery2, "select * from  Администратор where Администратор=1;");
        column = "Пароль_Администратора";
        wrongPassword = "Вы ввели не верный пароль Администратора!";
        workspace = 3;
    } else if (role == kLibrarian || role == kReader) {
        if (ComboBox2->itemIndex() < 0)
            throw data::Error("Выберите пользователя в списке «" + Label2->text() + "», затем нажмите «Далее».");
        const bool librarian = role == kLibrarian;
        ComboBox3->setItemIndex(ComboBox2->itemIndex());
        key = ComboBox3->text().toInt();
        const QString keyField = librarian ? "Код_библиотекаря" : "Код_читателя";
        // Should an account have several password rows, the oldest one counts.
        if (!server) {
            ADOQuery2.sql().clear();
            ADOQuery2.sql() << QString(
                                   "select * from  Пароли where Тип_пользователя=%1 and %2=:%2 order by Код_пароля;")
                                   .arg(librarian ? 0 : 1)
                                   .arg(keyField);
            ADOQuery2.paramByName(keyField).setValue(key);
            ADOQuery2.open();
        }
        column = "Пароль";
        wrongPassword = librarian ? "Вы ввели не верный пароль Библиотекаря!" : "Вы ввели не верный пароль Читателя!";
        workspace = librarian ? 4 : 5;
    } else {
        return; // no role chosen yet
    }

    // The server's token lets the desk's other sessions say who logged in; it is kept in memory only.
    QString token;
    if (server)
        token = pg::login(ADOConnection1.server(), serverKind(role), key, Edit1->text());
    const bool found = !server && ADOQuery2.recordCount() > 0;
    const QVariant stored = found ? ADOQuery2.fieldByName(column).value() : QVariant();
    if (server ? token.isEmpty() : !found || !passwords::verify(Edit1->text(), stored.toString())) {
        ADOQuery2.close(); // the stored form is not kept in memory
        ui::Dialogs::instance().information(wrongPassword);
        Edit1->clear();
        Edit1->setFocus();
        return;
    }

    ui::Form *next = app::forms().form(workspace);
    if (!next)
        throw data::Error("Окно роли «" + role + "» не создано.");
    if (server) {
        // The server replaced a plain-text password itself; every later session of this desk
        // is known as the same account.
        // A reader terminal given several hosts reads its lists on a standby among them.
        ADOConnection1.setReadOnStandby(role == kReader);
        ADOConnection1.setServerSessionSetup([token](pg::Connection &session) { pg::attach(session, token); });
        connect(qApp, &QCoreApplication::aboutToQuit, this, [this] { endServerLogin(ADOConnection1); });
    } else if (!passwords::isHashed(stored.toString())) {
        // A plain-text password of an old file: from now on the row holds its hash.
        ADOQuery2.edit();
        ADOQuery2.fieldByName(column).setValue(passwords::hash(Edit1->text()));
        ADOQuery2.post();
        ADOConnection1.forgetReplacedPages(); // the plain text is left in no page of the file
    }

    ADOQuery2.close();

    TUserSession &session = app::session();
    session.RoleName = role;
    if (administrator) {
        session.UserName.clear();
    } else {
        session.UserCode = key;
        session.UserName = ComboBox2->text();
    }
    Edit1->clear(); // the hidden window keeps no password either
    next->Show();
    Close();
}

void TForm2::Button2Click() {
    if (!ui::Dialogs::instance().question("Вы уверены что хотите выйти из программы? "))
        return;
    endServerLogin(ADOConnection1);
    if (ADOConnection1.isOpen())
        ADOConnection1.close();
    QApplication::exit(0);
}
