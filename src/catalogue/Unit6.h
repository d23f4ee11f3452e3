#pragma once
// Window 6: the list of publication kinds, "Виды изданий".

#include "catalogue/reference_list.h"

class TForm6 : public catalogue::ReferenceList {
    Q_OBJECT
public:
    explicit TForm6(data::Connection &connection, QWidget *parent = nullptr);

    data::Query *ADOQuery5;
    data::DataSource *DataSource5;
    ui::DBGrid *DBGrid1;
    ui::DBNavigator *DBNavigator2;
    QPushButton *Button1; // "Выбрать": pick mode

    void Button1Click();
};
