/*
 * Describes the list of editors as data and leaves the window's construction and the pick itself
 * to ReferenceList; the button's click just passes on to pick().
 */
#include "catalogue/Unit10.h"

#include "ui/guard.h"

using namespace catalogue;

namespace {
// A pick sends the name to the creators view, where Form19 shows "Редактор_ФИО", and the key to
// the publication table.
const ListDescription kList{
    .name = "Form10",
    .caption = "Редакторы",
    .width = 364,
    .height = 344,
    .sql = "select * from  Редакторы  order by Код_редактора;",
    .columns = {{"Код_редактора"}, {"Редактор_ФИО", "Редакторы", 300}},
    .pickButton = "Button2",
    .pick = {{"Редактор_ФИО", PickTarget::CreatorsView}, {"Код_редактора", PickTarget::PublicationTable}},
};
} // namespace

TForm10::TForm10(data::Connection &connection, QWidget *parent)
    : ReferenceList(connection, kList, parent), ADOQuery5(query()), DataSource5(source()), DBGrid1(grid()),
      DBNavigator2(navigator()), Button2(pickButtonWidget()) {
    ui::connectGuarded(Button2, &QPushButton::clicked, this, &TForm10::Button2Click);
}

void TForm10::Button2Click() { pick(); }
