#pragma once
// Window 11: the list of compilers, "Составители".

#include "catalogue/reference_list.h"

class TForm11 : public catalogue::ReferenceList {
    Q_OBJECT
public:
    explicit TForm11(data::Connection &connection, QWidget *parent = nullptr);

    data::Query *ADOQuery5;
    data::DataSource *DataSource5;
    ui::DBGrid *DBGrid1;
    ui::DBNavigator *DBNavigator2;
    QPushButton *Button2; // "Выбрать": pick mode

    void Button2Click();
};
