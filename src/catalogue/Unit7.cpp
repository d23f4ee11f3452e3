/*
 * Describes the subject headings window to ReferenceList and connects its pick button to the base
 * class's pick().
 */
#include "catalogue/Unit7.h"

#include "ui/guard.h"

using namespace catalogue;

namespace {
const ListDescription kList{
    .name = "Form7",
    .caption = "Предметная рубрика",
    .width = 565,
    .height = 344,
    .sql = "select * from  Предметная_рубрика  order by Код_предметной_рубрики;",
    .columns = {{"Код_предметной_рубрики"}, {"Предметная_рубрика", {}, 340}},
    .pickButton = "Button1",
    .pick = {{"Предметная_рубрика", PickTarget::PublicationView},
             {"Код_предметной_рубрики", PickTarget::PublicationTable}},
};
} // namespace

// The members copy pointers owned by the base part, which is constructed before them; they are
// second names for its widgets and datasets, not new ones.
TForm7::TForm7(data::Connection &connection, QWidget *parent)
    : ReferenceList(connection, kList, parent), ADOQuery5(query()), DataSource5(source()), DBGrid1(grid()),
      DBNavigator2(navigator()), Button1(pickButtonWidget()) {
    ui::connectGuarded(Button1, &QPushButton::clicked, this, &TForm7::Button1Click);
}

void TForm7::Button1Click() { pick(); }
