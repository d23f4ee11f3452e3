#pragma once
// Window 7: the list of subject headings, "Предметная рубрика".

#include "catalogue/reference_list.h"

class TForm7 : public catalogue::ReferenceList {
    Q_OBJECT
public:
    explicit TForm7(data::Connection &connection, QWidget *parent = nullptr);

    data::Query *ADOQuery5;
    data::DataSource *DataSource5;
    ui::DBGrid *DBGrid1;
    ui::DBNavigator *DBNavigator2;
    QPushButton *Button1; // "Выбрать": pick mode

    void Button1Click();
};
