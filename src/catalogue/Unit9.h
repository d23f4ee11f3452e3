#pragma once
// Window 9: the list of cities, "Города". Grid and navigator only: a city is never picked
// into a publication (it comes with the publisher).

#include "catalogue/reference_list.h"

class TForm9 : public catalogue::ReferenceList {
    Q_OBJECT
public:
    explicit TForm9(data::Connection &connection, QWidget *parent = nullptr);

    data::Query *ADOQuery5;
    data::DataSource *DataSource5;
    ui::DBGrid *DBGrid1;
    ui::DBNavigator *DBNavigator2;
};
