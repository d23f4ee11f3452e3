#pragma once
// Login window "Авторизация пользователя". Owns the program's single database connection,
// the session it writes on a successful login, and the exit request every workspace calls.

#include "data/connection.h"
#include "data/dataset.h"
#include "ui/form.h"

class QLabel;
class QLineEdit;
class QPushButton;
namespace ui {
class ComboBox;
}

class TForm2 : public ui::Form {
    Q_OBJECT
public:
    explicit TForm2(QWidget *parent = nullptr); // opens ADOConnection1; throws data::DatabaseError

    data::Connection ADOConnection1; // first member: opened before, closed after the queries
    QLabel *Label1;
    QLabel *Label2;
    QLabel *Label3;
    ui::ComboBox *ComboBox1; // role list
    ui::ComboBox *ComboBox2; // name list: card numbers or librarians' names
    QLineEdit *Edit1;        // password
    QPushButton *Button1;
    QPushButton *Button2;
    ui::ComboBox *ComboBox3; // hidden key list, parallel to ComboBox2
    data::Query ADOQuery1;   // loads the name list
    data::Query ADOQuery2;   // reads the stored password

    void FormCreate() override;
    void ComboBox1Click();
    void ComboBox2Click();
    void ComboBox1Change();
    void ComboBox2Change();
    void Button1Click();
    // The exit request: asks, and on Yes closes the connection and ends the program.
    void Button2Click();

private:
    QString lastRole_; // role text last chosen in ComboBox1
    QString lastName_; // name text last chosen in ComboBox2 since the last role choice
};
