#pragma once
// Window 20: the binding editor, "Изменение списка Переплетов". Keeps the bindings
// (Переплеты): their number, whether the copy is in stock, and the publication it is a copy
// of, picked from the whole catalogue while a binding is inserted or edited.

#include "catalogue/holdings_editor.h"
#include "data/connection.h"
#include "data/dataset.h"
#include "ui/db_controls.h"
#include "ui/db_grid.h"
#include "ui/db_navigator.h"
#include "ui/form.h"

#include <QPushButton>

class TForm20 : public ui::Form {
    Q_OBJECT
public:
    explicit TForm20(data::Connection &connection, QWidget *parent = nullptr);

    data::Query *ADOQuery2; // bindings: the only dataset written
    data::DataSource *DataSource2;
    data::Table *ADOTable1; // the publication of the current binding (Запрос4_Издания)
    data::DataSource *DataSource1;
    data::Query *ADOQuery1; // all publications, picked from
    data::DataSource *DataSource3;

    ui::DBGrid *DBGrid1;         // publication of the current binding (browse layout)
    ui::DBGrid *DBGrid6;         // all publications (edit layout)
    QPushButton *Button4;        // "Выбрать ..."
    ui::DBEdit *DBEdit1;         // Код_номера_переплета
    ui::DBEdit *DBEdit2;         // Номер_переплета
    ui::DBCheckBox *DBCheckBox1; // Наличие
    ui::DBNavigator *DBNavigator2;
    QPushButton *Button13; // "Принять"

    void FormCreate() override; // opens the publication of the current binding
    void FormActivate() override;
    void DBNavigator2Click(ui::NavigateButton button);
    void Button4Click();
    void Button13Click();
    void FormClose() override;

private:
    catalogue::EditorLayouts layouts_;
};
