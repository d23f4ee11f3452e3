#pragma once
// Window 12: the list of reissue kinds, "Характер переиздания " (with its trailing blank).

#include "catalogue/reference_list.h"

class TForm12 : public catalogue::ReferenceList {
    Q_OBJECT
public:
    explicit TForm12(data::Connection &connection, QWidget *parent = nullptr);

    data::Query *ADOQuery5;
    data::DataSource *DataSource5;
    ui::DBGrid *DBGrid1;
    ui::DBNavigator *DBNavigator2;
    QPushButton *Button1; // "Выбрать": pick mode

    void Button1Click();
};
