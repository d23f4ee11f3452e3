/*
 * Describes the cities list for ReferenceList, which builds the whole window from it; with no pick
 * button, openForPick() throws for this list.
 */
#include "catalogue/Unit9.h"

using namespace catalogue;

namespace {
// ReferenceList keeps a reference to this description, so it has to outlive the window.
const ListDescription kList{
    .name = "Form9",
    .caption = "Города",
    .width = 377,
    .height = 415,
    .sql = "select * from  Города  order by Код_города;",
    .columns = {{"Код_города"}, {"Город", {}, 250}},
    .pickButton = {}, // never picked from
    .pick = {},
};
} // namespace

TForm9::TForm9(data::Connection &connection, QWidget *parent)
    : ReferenceList(connection, kList, parent), ADOQuery5(query()), DataSource5(source()), DBGrid1(grid()),
      DBNavigator2(navigator()) {}
