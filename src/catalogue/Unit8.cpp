#include "catalogue/Unit8.h"

#include "ui/controls.h"
#include "ui/guard.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

using namespace catalogue;

namespace {
// Must stay above kList, which reads it: globals in one file are initialised in the order of their
// definitions.
const QString kText = "select * from  Запрос3_Издательства_города  order by Код_издательства;";

// The city is picked along with the name because the publication view shows both, while the table
// takes just the publisher's key.
const ListDescription kList{
    .name = "Form8",
    .caption = "Издательства",
    .width = 560,
    .height = 365,
    .sql = kText,
    .columns = {{"Код_издательства"}, {"Название", {}, 150}, {"Город", {}, 155}},
    .pickButton = "Button2",
    .pick = {{"Название", PickTarget::PublicationView},
             {"Код_издательства", PickTarget::PublicationTable},
             {"Город", PickTarget::PublicationView}},
};
} // namespace

TForm8::TForm8(data::Connection &connection, QWidget *parent)
    : ReferenceList(connection, kList, parent), ADOQuery5(query()), DataSource5(source()), DBGrid1(grid()),
      DBNavigator2(navigator()), Button2(pickButtonWidget()) {
    // The city shown comes from Города: it changes through Код_города, never by typing.
    DBGrid1->setColumnReadOnly("Город", true);

    ADOTable2 = new data::Table(connection, "ADOTable2", this);
    ADOTable2->setTableName("Города");
    ADOTable2->setIndexFieldNames("Код_города");
    DataSource2 = new data::DataSource("DataSource2", ADOTable2, this);

    Panel1 = ui::make<QWidget>("Panel1", client());
    auto *panel = new QVBoxLayout(Panel1);
    panel->setContentsMargins(0, 0, 0, 0);
    panel->setSpacing(2);
    DBGrid2 = new ui::DBGrid("DBGrid2", Panel1);
    DBGrid2->setDataSource(DataSource2);
    DBGrid2->addColumn("Город", {}, 200);
    DBGrid2->setReadOnly(true); // a list to choose from; cities are edited in their own list
    DBGrid2->setBoldMaroon(true);
    DBGrid2->setTitlesBold(true);
    DBGrid2->setAccessibleName("Города");
    panel->addWidget(DBGrid2, 1);
    // Beside the pick button, once the list is opened to pick from: Alt takes another letter.
    Button1 = ui::make<QPushButton>("Button1", Panel1, "В&ыбрать");
    QFont bold = Button1->font();
    bold.setBold(true);
    Button1->setFont(bold);
    panel->addWidget(Button1);
    Panel1->setFixedWidth(222);
    row()->addWidget(Panel1);

    // The publishers' three columns and the cities beside them need more than the window's
    // 560 pixels: it widens as far as they need, so that the city shows beside the name.
    DBGrid1->refreshColumns();
    int gridWidth = 2 * DBGrid1->frameWidth() + DBGrid1->verticalHeader()->width() +
                    DBGrid1->verticalScrollBar()->sizeHint().width();
    for (int i = 0; i < DBGrid1->columnCount(); ++i)
        gridWidth += DBGrid1->columnWidth(i);
    const QMargins margins = client()->layout()->contentsMargins();
    setClientSize(
        std::max(kList.width, margins.left() + gridWidth + row()->spacing() + Panel1->width() + margins.right()),
        kList.height);

    ui::connectGuarded(DBNavigator2, &ui::DBNavigator::clicked, this, &TForm8::DBNavigator2Click);
    ui::connectGuarded(Button1, &QPushButton::clicked, this, &TForm8::Button1Click);
    ui::connectGuarded(Button2, &QPushButton::clicked, this, &TForm8::Button2Click);
}

void TForm8::FormCreate() {
    ReferenceList::FormCreate();
    ADOTable2->open();
}

// Sets the resting state, with no city to choose until Insert or Edit reopens the table.
void TForm8::FormActivate() {
    data::ReopenQuery(*ADOQuery5, kText);
    Button1->setEnabled(false);
    ADOTable2->close();
}

void TForm8::DBNavigator2Click(ui::NavigateButton button) {
    switch (button) {
    case ui::NavigateButton::Insert:
    case ui::NavigateButton::Edit:
        Button1->setEnabled(true);
        ADOTable2->open();
        break;
    case ui::NavigateButton::Post:
    case ui::NavigateButton::Cancel:
        FormActivate();
        break;
    default:
        break;
    }
}

// Button1 is enabled by Insert or Edit, so a publisher's row is being edited by then. An index
// below zero means there is no current city to read, and the key is left untouched.
void TForm8::Button1Click() {
    if (ADOTable2->currentIndex() < 0)
        throw data::Error("В списке городов нет города, который можно выбрать.");
    ADOQuery5->fieldByName("Код_города").setValue(ADOTable2->fieldByName("Код_города").value());
}

void TForm8::Button2Click() { pick(); }
