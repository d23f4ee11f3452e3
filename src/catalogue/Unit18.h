#pragma once
// Window 18: the list of annotations, "Аннотации". No grid: the navigator moves through
// the annotations one at a time, each shown whole in a multi-line box.

#include "catalogue/reference_list.h"
#include "ui/db_controls.h"

#include <QGroupBox>
#include <QLabel>

class TForm18 : public catalogue::ReferenceList {
    Q_OBJECT
public:
    explicit TForm18(data::Connection &connection, QWidget *parent = nullptr);

    data::Query *ADOQuery5;
    data::DataSource *DataSource5;
    QWidget *Panel1;
    QLabel *Label1;       // "Код_аннотации"
    ui::DBEdit *DBEdit1;  // Код_аннотации, read-only
    QGroupBox *GroupBox1; // "Аннотация:"
    ui::DBMemo *DBMemo1;  // Аннотация
    ui::DBNavigator *DBNavigator2;
    QPushButton *Button2; // "Выбрать": pick mode

    void Button2Click();
};
