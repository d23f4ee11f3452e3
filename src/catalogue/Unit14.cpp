/*
 * Supplies ReferenceList with the query, columns and pick targets of the translators, and forwards
 * the button's click to pick().
 */
#include "catalogue/Unit14.h"

#include "ui/guard.h"

using namespace catalogue;

namespace {
// The field names under .pick must match the columns of their targets; "Переводчик_ФИО" is the one
// Form19 binds in its creators query.
const ListDescription kList{
    .name = "Form14",
    .caption = "Переводчики",
    .width = 359,
    .height = 345,
    .sql = "select * from  Переводчики  order by Код_переводчика;",
    .columns = {{"Код_переводчика"}, {"Переводчик_ФИО", "Переводчик", 300}},
    .pickButton = "Button2",
    .pick = {{"Переводчик_ФИО", PickTarget::CreatorsView}, {"Код_переводчика", PickTarget::PublicationTable}},
};
} // namespace

TForm14::TForm14(data::Connection &connection, QWidget *parent)
    : ReferenceList(connection, kList, parent), ADOQuery5(query()), DataSource5(source()), DBGrid1(grid()),
      DBNavigator2(navigator()), Button2(pickButtonWidget()) {
    ui::connectGuarded(Button2, &QPushButton::clicked, this, &TForm14::Button2Click);
}

void TForm14::Button2Click() { pick(); }
