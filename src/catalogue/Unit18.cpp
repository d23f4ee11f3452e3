/*
 * Presents annotations one record at a time: ReferenceList supplies the query, navigator and pick
 * button, and the constructor adds a key box and a text box in place of a grid. Both boxes are
 * bound to the same data source, so moving the navigator changes them together.
 */
#include "catalogue/Unit18.h"

#include "ui/controls.h"
#include "ui/guard.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

using namespace catalogue;

namespace {
const ListDescription kList{
    .name = "Form18",
    .caption = "Аннотации",
    .width = 439,
    .height = 367,
    .sql = "select * from Аннотации  order by Код_аннотации;",
    .columns = {}, // no grid
    .pickButton = "Button2",
    .pick = {{"Аннотация", PickTarget::PublicationView}, {"Код_аннотации", PickTarget::PublicationTable}},
};
} // namespace

// DataSource5 is set in the initializer list because the body binds the boxes to it.
TForm18::TForm18(data::Connection &connection, QWidget *parent)
    : ReferenceList(connection, kList, parent), ADOQuery5(query()), DataSource5(source()), DBNavigator2(navigator()),
      Button2(pickButtonWidget()) {
    Panel1 = ui::make<QWidget>("Panel1", client());
    auto *top = new QHBoxLayout(Panel1);
    top->setContentsMargins(0, 0, 0, 0);
    Label1 = ui::make<QLabel>("Label1", Panel1, "Код_аннотации");
    DBEdit1 = new ui::DBEdit("DBEdit1", Panel1);
    // The key is shown but not typed; the annotation below stays open for input.
    DBEdit1->setDataSource(DataSource5, "Код_аннотации");
    DBEdit1->setReadOnly(true);
    DBEdit1->setFocusPolicy(Qt::ClickFocus); // typing starts in the annotation itself
    ui::setBoldMaroon(DBEdit1);
    Label1->setBuddy(DBEdit1);
    top->addWidget(Label1);
    top->addWidget(DBEdit1, 1);
    body()->addWidget(Panel1);

    GroupBox1 = ui::make<QGroupBox>("GroupBox1", client(), "Аннотация:");
    auto *inside = new QVBoxLayout(GroupBox1);
    DBMemo1 = new ui::DBMemo("DBMemo1", GroupBox1);
    DBMemo1->setDataSource(DataSource5, "Аннотация");
    DBMemo1->setTabChangesFocus(true); // Tab leaves the box, to the pick button
    ui::setBoldMaroon(DBMemo1);
    inside->addWidget(DBMemo1);
    // Stretch 1 gives the text the height left over, while the key's panel keeps its own.
    body()->addWidget(GroupBox1, 1);

    ui::connectGuarded(Button2, &QPushButton::clicked, this, &TForm18::Button2Click);
}

void TForm18::Button2Click() { pick(); }
