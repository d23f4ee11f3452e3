#pragma once
// Window 22: "Поиск нужного издания". Narrows the reader window's catalogue to the
// publications that match the first criterion filled in.

#include "data/connection.h"
#include "data/dataset.h"
#include "ui/controls.h"
#include "ui/form.h"

#include <QPushButton>

class TForm22 : public ui::Form {
    Q_OBJECT
public:
    explicit TForm22(data::Connection &connection, QWidget *parent = nullptr);

    // The lists' queries, one per criterion box, in the order of precedence.
    data::Query *ADOQuery1;
    data::Query *ADOQuery2;
    data::Query *ADOQuery3;
    data::Query *ADOQuery4;
    data::Query *ADOQuery5;
    data::Query *ADOQuery6;
    ui::ComboBox *ComboBox1;  // "Вид издания"
    ui::ComboBox *ComboBox2;  // "Характер_переиздания"
    ui::ComboBox *ComboBox4;  // "Предметная_рубрика"
    ui::ComboBox *ComboBox5;  // "Автор"
    ui::ComboBox *ComboBox6;  // "Заглавие"
    ui::ComboBox *ComboBox10; // "Язык"
    QPushButton *Button1;     // "Найти   издания "

    void FormCreate() override;
    void FormActivate() override;
    void Button1Click();

private:
    struct Criterion {
        data::Query *query;
        ui::ComboBox *box;
        QString listText; // fills the list
        QString column;   // the list's column, and the catalogue's column compared with the text
    };
    QList<Criterion> criteria_;
};
