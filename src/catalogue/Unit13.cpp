/*
 * Supplies ReferenceList with the query, columns and pick targets of the languages, and forwards
 * the button's click to pick().
 */
#include "catalogue/Unit13.h"

#include "ui/guard.h"

using namespace catalogue;

namespace {
// Three columns are shown but two are picked: the abbreviation stays in this list, while the
// language and its key go to the publication.
const ListDescription kList{
    .name = "Form13",
    .caption = "Языки",
    .width = 361,
    .height = 339,
    .sql = "select * from  Языки  order by Код_языка;",
    .columns = {{"Код_языка"}, {"Язык", {}, 200}, {"Сокращение", {}, 100}},
    .pickButton = "Button2",
    .pick = {{"Язык", PickTarget::PublicationView}, {"Код_языка", PickTarget::PublicationTable}},
};
} // namespace

TForm13::TForm13(data::Connection &connection, QWidget *parent)
    : ReferenceList(connection, kList, parent), ADOQuery5(query()), DataSource5(source()), DBGrid1(grid()),
      DBNavigator2(navigator()), Button2(pickButtonWidget()) {
    ui::connectGuarded(Button2, &QPushButton::clicked, this, &TForm13::Button2Click);
}

void TForm13::Button2Click() { pick(); }
