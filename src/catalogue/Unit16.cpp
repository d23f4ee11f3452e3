/*
 * Supplies ReferenceList with the query, columns and pick targets of the authors, and forwards the
 * button's click to pick().
 */
#include "catalogue/Unit16.h"

#include "ui/guard.h"

using namespace catalogue;

namespace {
// Unlike editors or translators, the author's name is picked into the publication view, the query
// from which Form19 shows "Автор_ФИО".
const ListDescription kList{
    .name = "Form16",
    .caption = "Авторы",
    .width = 371,
    .height = 356,
    .sql = "select * from  Авторы  order by Код_автора;",
    .columns = {{"Код_автора", {}, 85}, {"Автор_ФИО", "Автор", 350}},
    .pickButton = "Button1",
    .pick = {{"Автор_ФИО", PickTarget::PublicationView}, {"Код_автора", PickTarget::PublicationTable}},
};
} // namespace

TForm16::TForm16(data::Connection &connection, QWidget *parent)
    : ReferenceList(connection, kList, parent), ADOQuery5(query()), DataSource5(source()), DBGrid1(grid()),
      DBNavigator2(navigator()), Button1(pickButtonWidget()) {
    ui::connectGuarded(Button1, &QPushButton::clicked, this, &TForm16::Button1Click);
}

void TForm16::Button1Click() { pick(); }
