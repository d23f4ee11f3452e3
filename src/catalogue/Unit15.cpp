/*
 * Supplies ReferenceList with the query, columns and pick targets of the artists, and forwards the
 * button's click to pick().
 */
#include "catalogue/Unit15.h"

#include "ui/guard.h"

using namespace catalogue;

namespace {
// Name and key go to different targets: the name is for display in the creators view, the key is
// what links the publication to the artist.
const ListDescription kList{
    .name = "Form15",
    .caption = "Художники",
    .width = 359,
    .height = 325,
    .sql = "select * from  Художники  order by Код_художника;",
    .columns = {{"Код_художника"}, {"Художник_ФИО", "Художник", 300}},
    .pickButton = "Button2",
    .pick = {{"Художник_ФИО", PickTarget::CreatorsView}, {"Код_художника", PickTarget::PublicationTable}},
};
} // namespace

TForm15::TForm15(data::Connection &connection, QWidget *parent)
    : ReferenceList(connection, kList, parent), ADOQuery5(query()), DataSource5(source()), DBGrid1(grid()),
      DBNavigator2(navigator()), Button2(pickButtonWidget()) {
    ui::connectGuarded(Button2, &QPushButton::clicked, this, &TForm15::Button2Click);
}

void TForm15::Button2Click() { pick(); }
