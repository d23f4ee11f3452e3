#pragma once
// Window 21: the placement editor, "Размещение переплетов". Records where bindings stand:
// each placement (Размещение) puts one binding at one place (Места) between two dates.
// While a placement is inserted or edited the window lists every binding and every place
// to pick from, and the places themselves can be added and changed on the spot.

#include "catalogue/holdings_editor.h"
#include "data/connection.h"
#include "data/dataset.h"
#include "ui/db_controls.h"
#include "ui/db_grid.h"
#include "ui/db_navigator.h"
#include "ui/form.h"

#include <QGroupBox>
#include <QPushButton>

class TForm21 : public ui::Form {
    Q_OBJECT
public:
    explicit TForm21(data::Connection &connection, QWidget *parent = nullptr);

    data::Query *ADOQuery2; // placements: the only dataset "Принять" posts
    data::DataSource *DataSource4;
    data::Table *ADOTable1; // the binding of the current placement (Запрос6_Переплеты)
    data::DataSource *DataSource1;
    data::Query *ADOQuery1; // all bindings, picked from
    data::DataSource *DataSource3;
    data::Table *ADOTable2; // the place of the current placement (Места)
    data::DataSource *DataSource6;
    data::Query *ADOQuery3; // all places, picked from and maintained by DBNavigator1
    data::DataSource *DataSource5;

    ui::DBGrid *DBGrid1;           // binding of the current placement (browse layout)
    ui::DBGrid *DBGrid6;           // all bindings (edit layout)
    QPushButton *Button4;          // "Выбрать ..." the binding
    ui::DBEdit *DBEdit1;           // Код_размещения
    ui::DBEdit *DBEdit4;           // Код_номера_переплета
    ui::DBEdit *DBEdit5;           // Код_места
    ui::DBEdit *DBEdit2;           // Дата_размещения
    ui::DBEdit *DBEdit3;           // Дата_изъятия
    QGroupBox *GroupBox1;          // "Место размещения"
    ui::DBGrid *DBGrid2;           // place of the current placement (browse layout)
    ui::DBGrid *DBGrid3;           // all places, editable in place (edit layout)
    QPushButton *Button1;          // "Выбрать ..." the place
    ui::DBNavigator *DBNavigator1; // all places, all ten buttons, no handler
    ui::DBNavigator *DBNavigator2; // placements
    QPushButton *Button13;         // "Принять"

    void FormCreate() override; // opens the binding and the place of the current placement
    void FormActivate() override;
    void DBNavigator2Click(ui::NavigateButton button);
    void Button4Click();
    void Button1Click();
    void Button13Click();

private:
    catalogue::EditorLayouts layouts_;
};
