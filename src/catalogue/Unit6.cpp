/*
 * Describes the publication kinds window to ReferenceList, which supplies the dataset, grid,
 * navigator and pick button that the members point to.
 */
#include "catalogue/Unit6.h"

#include "ui/guard.h"

using namespace catalogue;

namespace {
// A pick sends the name to the publication view and the key to the publication table, so both
// entries must describe the same kind.
const ListDescription kList{
    .name = "Form6",
    .caption = "Виды изданий",
    .width = 371,
    .height = 293,
    .sql = "select * from  Вид_издания  order by Код_вида_издания;",
    .columns = {{"Код_вида_издания"}, {"Название_вида", "Название_вида_издания", 200}},
    .pickButton = "Button1",
    .pick = {{"Название_вида", PickTarget::PublicationView}, {"Код_вида_издания", PickTarget::PublicationTable}},
};
} // namespace

TForm6::TForm6(data::Connection &connection, QWidget *parent)
    : ReferenceList(connection, kList, parent), ADOQuery5(query()), DataSource5(source()), DBGrid1(grid()),
      DBNavigator2(navigator()), Button1(pickButtonWidget()) {
    ui::connectGuarded(Button1, &QPushButton::clicked, this, &TForm6::Button1Click);
}

void TForm6::Button1Click() { pick(); }
