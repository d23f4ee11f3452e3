#pragma once
// Window 3: "Администрирование", the administrator's workspace: the accounts of librarians
// and of readers (a person row together with its password row), with their photographs.

#include "admin/accounts.h"
#include "data/connection.h"
#include "data/dataset.h"
#include "ui/controls.h"
#include "ui/db_controls.h"
#include "ui/db_grid.h"
#include "ui/db_navigator.h"
#include "ui/dialogs.h"
#include "ui/form.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <memory>

class TForm3 : public ui::Form {
    Q_OBJECT
public:
    explicit TForm3(data::Connection &connection, QWidget *parent = nullptr);

    ui::PageControl *PageControl1;

    // Tab "Библиотекари".
    data::Query *ADOQuery1; // librarian accounts (view Запрос7_Пароли_Библиотекарей)
    data::Query *ADOQuery3; // the librarian row being written
    data::Query *ADOQuery2; // its password row
    data::DataSource *DataSource1;
    data::DataSource *DataSource2;
    ui::DBGrid *DBGrid1;
    ui::DBNavigator *DBNavigator1;
    ui::DBImage *DBImage1; // the photo shown
    ui::DBImage *DBImage2; // hidden: the photo written with the librarian row
    ui::PopupMenu *PopupMenu1;
    QAction *N1;          // "Сохранить в файл изображение"
    QAction *N2;          // "Считать из файла изображение"
    QLabel *Label1;       // "Пароль"
    QLineEdit *Edit1;     // the password, masked
    QPushButton *Button1; // "Принять"
    ui::StatusBar *StatusBar1;

    // Tab "Читатели".
    data::Query *ADOQuery10; // reader accounts (view Запрос8_Пароли_Читателей)
    data::Query *ADOQuery4;  // the reader row being written
    data::Query *ADOQuery9;  // its password row
    data::DataSource *DataSource3;
    data::DataSource *DataSource4;
    ui::DBGrid *DBGrid2;
    ui::DBNavigator *DBNavigator2;
    ui::DBImage *DBImage3;
    ui::DBImage *DBImage4;
    ui::PopupMenu *PopupMenu2;
    QAction *MenuItem1;
    QAction *MenuItem2;
    QLabel *Label2;
    QLineEdit *Edit2;
    QPushButton *Button2;

    ui::PictureDialog *OpenPictureDialog1;
    ui::PictureDialog *SavePictureDialog1;
    QAction *N3; // menu "Выйти"

    void FormActivate() override;
    void DBNavigator1Click(ui::NavigateButton button);
    void DBNavigator2Click(ui::NavigateButton button);
    void Button1Click();
    void Button2Click();
    void N1Click();
    void N2Click();
    void MenuItem1Click();
    void MenuItem2Click();
    void N3Click();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // One tab: what differs between librarians and readers; both tabs work alike.
    struct Account {
        QString listText; // the accounts shown
        admin::AccountKind kind;
        QStringList copied;   // columns "Принять" copies; an account needs the first
        QString firstMissing; // the refusal when that first column is empty
        data::Query *list, *person, *password;
        ui::DBGrid *grid;
        ui::DBNavigator *navigator;
        ui::DBImage *photo, *hiddenPhoto;
        QLabel *caption;
        QLineEdit *entry;
        QPushButton *accept;
        admin::Accounts *accounts; // writes the person row and the password row
    };

    void navigatorClick(Account &a, ui::NavigateButton button);
    void openWriteRows(Account &a, bool adding);
    void accept(Account &a);
    void focusFirstColumn(Account &a);

    data::Connection &connection_;
    Account librarians_;
    Account readers_;
    std::unique_ptr<admin::Accounts> librarianAccounts_;
    std::unique_ptr<admin::Accounts> readerAccounts_;
};
