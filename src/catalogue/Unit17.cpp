/*
 * Supplies ReferenceList with the query, columns and pick targets of the titles, and forwards the
 * button's click to pick().
 */
#include "catalogue/Unit17.h"

#include "ui/guard.h"

using namespace catalogue;

namespace {
// The text goes to the publication view for display and the key to the publication table; changing
// a field name here means changing it in .sql's table too.
const ListDescription kList{
    .name = "Form17",
    .caption = "Заглавия",
    .width = 489,
    .height = 425,
    .sql = "select * from Заглавия  order by Код_заглавия;",
    // The key column as wide as its bold title: 95 pixels cut it.
    .columns = {{"Код_заглавия"}, {"Заглавие", {}, 500}},
    .pickButton = "Button1",
    .pick = {{"Заглавие", PickTarget::PublicationView}, {"Код_заглавия", PickTarget::PublicationTable}},
};
} // namespace

TForm17::TForm17(data::Connection &connection, QWidget *parent)
    : ReferenceList(connection, kList, parent), ADOQuery5(query()), DataSource5(source()), DBGrid1(grid()),
      DBNavigator2(navigator()), Button1(pickButtonWidget()) {
    ui::connectGuarded(Button1, &QPushButton::clicked, this, &TForm17::Button1Click);
}

void TForm17::Button1Click() { pick(); }
