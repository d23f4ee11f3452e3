#pragma once
// Window 5: "Читатель", the workspace of a logged-in reader: the profile, the loan
// history and new orders, the catalogue with the stock of each publication, and adding
// the current publication to the reader's orders.

#include "browse/catalogue_browser.h"
#include "data/connection.h"
#include "data/dataset.h"
#include "reader/orders.h"
#include "ui/controls.h"
#include "ui/db_controls.h"
#include "ui/db_grid.h"
#include "ui/db_navigator.h"
#include "ui/form.h"

#include <QAction>
#include <QPushButton>

#include <memory>

class TForm5 : public ui::Form {
    Q_OBJECT
public:
    explicit TForm5(data::Connection &connection, QWidget *parent = nullptr);

    static const QString kInStock; // texts of the stock label
    static const QString kNoStock;
    static const QString kNoPublication;

    data::Query *ADOQuery1;            // the reader's own row of Читатели
    data::Query *ADOQuery2;            // the reader's loans
    data::Query *ADOQuery3;            // the reader's new orders, as listed
    data::Query *ADOQuery4;            // the reader's new orders, where a new one is written
    data::Query *ADOQuery5;            // in-stock bindings of one publication
    browse::CatalogueBrowser *Browser; // the catalogue tab's grid, details and navigator
    data::Query *ADOQuery6;            // the catalogue; the search dialog puts its own text here
    data::Query *ADOQuery7;            // creators and counts of every publication
    data::DataSource *DataSource1;
    data::DataSource *DataSource2;
    data::DataSource *DataSource3;
    data::DataSource *DataSource6;
    data::DataSource *DataSource7;

    ui::PageControl *PageControl1;
    ui::DBImage *DBImage1; // photograph
    ui::DBGrid *DBGrid3;   // history
    ui::DBGrid *DBGrid1;   // orders
    QPushButton *Button1;  // "Оформить заказ"
    QPushButton *Button3;  // "Найти нужное Издание"
    QPushButton *Button2;  // "Показать все Издания"
    ui::DBGrid *DBGrid6;   // catalogue
    ui::DBMemo *DBMemo1;   // annotation
    ui::DBImage *DBImage2; // cover
    QLabel *Label3;        // stock label
    ui::DBNavigator *DBNavigator1;
    QPushButton *Button4; // "Добавить  текущее издание в заказ"
    ui::StatusBar *StatusBar1;
    QAction *N1; // menu "Выйти"

    void FormActivate() override;
    void PageControl1Change();
    void DBNavigator1Click(ui::NavigateButton button);
    void Button2Click();
    void Button3Click();
    void Button4Click();
    void N1Click();
    void Button1Click();
    void DataSource6DataChange();

private:
    void showStock();

    std::unique_ptr<reader::Orders> orders_;
};
