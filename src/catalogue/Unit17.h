#pragma once
// Window 17: the list of titles, "Заглавия".

#include "catalogue/reference_list.h"

class TForm17 : public catalogue::ReferenceList {
    Q_OBJECT
public:
    explicit TForm17(data::Connection &connection, QWidget *parent = nullptr);

    data::Query *ADOQuery5;
    data::DataSource *DataSource5;
    ui::DBGrid *DBGrid1;
    ui::DBNavigator *DBNavigator2;
    QPushButton *Button1; // "Выбрать": pick mode

    void Button1Click();
};
