#pragma once
// Window 13: the list of languages, "Языки".

#include "catalogue/reference_list.h"

class TForm13 : public catalogue::ReferenceList {
    Q_OBJECT
public:
    explicit TForm13(data::Connection &connection, QWidget *parent = nullptr);

    data::Query *ADOQuery5;
    data::DataSource *DataSource5;
    ui::DBGrid *DBGrid1;
    ui::DBNavigator *DBNavigator2;
    QPushButton *Button2; // "Выбрать": pick mode

    void Button2Click();
};
