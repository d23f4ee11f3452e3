#pragma once
// Window 14: the list of translators, "Переводчики".

#include "catalogue/reference_list.h"

class TForm14 : public catalogue::ReferenceList {
    Q_OBJECT
public:
    explicit TForm14(data::Connection &connection, QWidget *parent = nullptr);

    data::Query *ADOQuery5;
    data::DataSource *DataSource5;
    ui::DBGrid *DBGrid1;
    ui::DBNavigator *DBNavigator2;
    QPushButton *Button2; // "Выбрать": pick mode

    void Button2Click();
};
