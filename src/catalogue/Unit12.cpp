/*
 * Supplies ReferenceList with the query, columns and pick targets of the reissue kinds; a click on
 * the button runs the shared pick().
 */
#include "catalogue/Unit12.h"

#include "ui/guard.h"

using namespace catalogue;

namespace {
// The kind's text belongs to the publication view, not to the creators view as people's names do,
// so its pick target differs from that of Form11.
const ListDescription kList{
    .name = "Form12",
    .caption = "Характер переиздания ",
    .width = 377,
    .height = 331,
    .sql = "select * from  Характеры  order by Код_характера_переиздания;",
    .columns = {{"Код_характера_переиздания"}, {"Характер_переиздания", {}, 200}},
    .pickButton = "Button1",
    .pick = {{"Характер_переиздания", PickTarget::PublicationView},
             {"Код_характера_переиздания", PickTarget::PublicationTable}},
};
} // namespace

TForm12::TForm12(data::Connection &connection, QWidget *parent)
    : ReferenceList(connection, kList, parent), ADOQuery5(query()), DataSource5(source()), DBGrid1(grid()),
      DBNavigator2(navigator()), Button1(pickButtonWidget()) {
    ui::connectGuarded(Button1, &QPushButton::clicked, this, &TForm12::Button1Click);
}

void TForm12::Button1Click() { pick(); }
