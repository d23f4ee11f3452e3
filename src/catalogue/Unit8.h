#pragma once
// Window 8: the list of publishers with their cities, "Издательства". It edits the rows
// of Запрос3_Издательства_города; the city of a publisher being added or changed is
// chosen in the cities grid on the right and taken with the city button.

#include "catalogue/reference_list.h"

class TForm8 : public catalogue::ReferenceList {
    Q_OBJECT
public:
    explicit TForm8(data::Connection &connection, QWidget *parent = nullptr);

    data::Query *ADOQuery5; // the publishers with their cities
    data::DataSource *DataSource5;
    ui::DBGrid *DBGrid1;
    ui::DBNavigator *DBNavigator2;
    QPushButton *Button2; // "Выбрать": pick mode
    QWidget *Panel1;
    data::Table *ADOTable2; // every city, by Код_города
    data::DataSource *DataSource2;
    ui::DBGrid *DBGrid2;
    QPushButton *Button1; // "Выбрать": the city of the current publisher

    void FormCreate() override;
    void FormActivate() override;
    void DBNavigator2Click(ui::NavigateButton button);
    void Button1Click();
    void Button2Click();
};
