/*
 * Supplies ReferenceList with the query, columns and pick targets of the compilers' list, and
 * exposes the parts it built under designer names.
 */
#include "catalogue/Unit11.h"

#include "ui/guard.h"

using namespace catalogue;

namespace {
const ListDescription kList{
    .name = "Form11",
    .caption = "Составители",
    .width = 387,
    .height = 332,
    .sql = "select * from  Составители  order by Код_составителя;",
    .columns = {{"Код_составителя"}, {"Составитель_ФИО", "Составитель", 300}},
    .pickButton = "Button2",
    .pick = {{"Составитель_ФИО", PickTarget::CreatorsView}, {"Код_составителя", PickTarget::PublicationTable}},
};
} // namespace

// The base is constructed before the members, so query(), grid() and the other accessors already
// have their parts when the pointers are set.
TForm11::TForm11(data::Connection &connection, QWidget *parent)
    : ReferenceList(connection, kList, parent), ADOQuery5(query()), DataSource5(source()), DBGrid1(grid()),
      DBNavigator2(navigator()), Button2(pickButtonWidget()) {
    ui::connectGuarded(Button2, &QPushButton::clicked, this, &TForm11::Button2Click);
}

void TForm11::Button2Click() { pick(); }
