/*
 * Edits placements, the records that tie a binding to a place, with ADOQuery2 as the central
 * dataset. Two tables follow its current row and show the binding and the place it refers to, and
 * two queries hold the full lists to pick from. Insert or Edit switches layouts_ to the edit
 * layout, Button4Click and Button1Click write the two chosen keys into the placement, and
 * Button13Click posts it. FormActivate reloads the three queries and goes back to the browse
 * layout. The list of places can also be edited right here, through DBGrid3 and its own navigator.
 */
#include "catalogue/Unit21.h"

#include "data/library_queries.h"
#include "ui/controls.h"
#include "ui/guard.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {

const QString kBindingsText = data::queries::bindings();
const QString kPlacementsText = QStringLiteral("select * from  Размещение  order by Код_размещения;");
const QString kPlacesText = QStringLiteral("select * from Места  order by Код_места;");

// Entries with a single name set neither heading nor width. The fields are used by both grids of
// the area, so they must exist in Запрос6_Переплеты and in the result of kBindingsText.
const QList<catalogue::ListColumn> kBindingColumns = {
    {"Код_номера_переплета", "Код_переплета"},
    {"Номер_переплета"},
    {"Код_издания"},
    {"Наличие"},
    {"Предметная_рубрика", {}, 150},
    {"Автор_ФИО", {}, 150},
    {"Заглавие", {}, 150},
    {"Номер_тома"},
    {"Библиотечн_шифр", {}, 80},
    {"Индекс ISBN", {}, 80},
};
// Field names are given exactly as the dataset is asked for them, including the blank inside
// "Номер_ полки".
const QList<catalogue::ListColumn> kPlaceColumns = {
    {"Код_места"},
    {"Номер_комнаты", "№ комнаты"},
    {"Номер_стеллажа", "№ стеллажа"},
    {"Номер_ полки", "№ полки"},
};

} // namespace

TForm21::TForm21(data::Connection &connection, QWidget *parent) : ui::Form("Form21", parent) {
    setCaption("Размещение переплетов");
    setClientSize(784, 399);

    ADOQuery2 = new data::Query(connection, "ADOQuery2", this);
    ADOQuery2->setSql(kPlacementsText);
    DataSource4 = new data::DataSource("DataSource4", ADOQuery2, this);
    ADOTable1 = new data::Table(connection, "ADOTable1", this);
    ADOTable1->setTableName("Запрос6_Переплеты");
    ADOTable1->setIndexFieldNames("Код_номера_переплета");
    // Both detail tables hang on DataSource4, each by a key of its own. For a placement with
    // binding 15 and place 3, ADOTable1 shows binding 15 and ADOTable2 shows place 3, and both
    // change when the placement does.
    ADOTable1->setMaster(DataSource4, "Код_номера_переплета");
    DataSource1 = new data::DataSource("DataSource1", ADOTable1, this);
    ADOQuery1 = new data::Query(connection, "ADOQuery1", this);
    ADOQuery1->setSql(kBindingsText);
    DataSource3 = new data::DataSource("DataSource3", ADOQuery1, this);
    ADOTable2 = new data::Table(connection, "ADOTable2", this);
    ADOTable2->setTableName("Места");
    ADOTable2->setIndexFieldNames("Код_места");
    ADOTable2->setMaster(DataSource4, "Код_места");
    DataSource6 = new data::DataSource("DataSource6", ADOTable2, this);
    ADOQuery3 = new data::Query(connection, "ADOQuery3", this);
    ADOQuery3->setSql(kPlacesText);
    DataSource5 = new data::DataSource("DataSource5", ADOQuery3, this);

    auto *outer = new QVBoxLayout(client());
    outer->setContentsMargins(4, 4, 4, 2);
    outer->setSpacing(3);
    const catalogue::GridArea bindings =
        catalogue::makeGridArea("DBGrid1", DataSource1, "DBGrid6", DataSource3, kBindingColumns, client());
    DBGrid1 = bindings.detail;
    DBGrid6 = bindings.list;
    DBGrid1->setAccessibleName("Переплет");
    DBGrid6->setAccessibleName("Все переплеты");
    outer->addWidget(bindings.widget, 1);
    Button4 = catalogue::makeChoiceButton("Button4", client());
    outer->addWidget(Button4);

    auto *middle = new QHBoxLayout;
    auto *boxes = new QFormLayout;
    // Creates a labelled box bound to the placement and returns it, so the caller can keep it in a
    // member. The rows appear in the order of the calls.
    auto addBox = [&](const QString &labelName, const QString &caption, const QString &name, const QString &field) {
        auto *edit = new ui::DBEdit(name, client());
        edit->setDataSource(DataSource4, field);
        auto *label = ui::make<QLabel>(labelName, client(), caption);
        label->setBuddy(edit);
        boxes->addRow(label, edit);
        return edit;
    };
    DBEdit1 = addBox("Label1", "Код  размещения", "DBEdit1", "Код_размещения");
    DBEdit4 = addBox("Label4", "Код номера переплета", "DBEdit4", "Код_номера_переплета");
    DBEdit5 = addBox("Label5", "Код  места", "DBEdit5", "Код_места");
    DBEdit2 = addBox("Label2", "Дата  размещения", "DBEdit2", "Дата_размещения");
    DBEdit3 = addBox("Label3", "Дата  изъятия", "DBEdit3", "Дата_изъятия");
    // The three keys are closed to typing: two of them are set by the pick buttons, which take
    // them from existing rows. The two dates stay open to input as far as the layout allows.
    for (ui::DBEdit *key : {DBEdit1, DBEdit4, DBEdit5})
        key->setReadOnly(true);
    middle->addLayout(boxes, 2);

    GroupBox1 = ui::make<QGroupBox>("GroupBox1", client(), "Место размещения");
    auto *group = new QVBoxLayout(GroupBox1);
    group->setContentsMargins(4, 2, 4, 4);
    group->setSpacing(2);
    const catalogue::GridArea places =
        catalogue::makeGridArea("DBGrid2", DataSource6, "DBGrid3", DataSource5, kPlaceColumns, GroupBox1);
    DBGrid2 = places.detail;
    DBGrid3 = places.list;
    DBGrid2->setAccessibleName("Место размещения");
    DBGrid3->setAccessibleName("Все места");
    // Unlike the list of bindings, the list of places accepts input, so a missing place can be
    // added without leaving the window.
    DBGrid3->setReadOnly(false);
    DBGrid3->setColumnReadOnly("Код_места", true); // the database's counter
    group->addWidget(places.widget, 1);
    // The access key is moved to the second letter, because two buttons with the same one in a
    // window would make the shortcut ambiguous.
    Button1 = catalogue::makeChoiceButton("Button1", GroupBox1, "В&ыбрать ..."); // the binding's has В
    group->addWidget(Button1);
    DBNavigator1 = new ui::DBNavigator("DBNavigator1", GroupBox1);
    // This navigator works on the list of places, DBNavigator2 on the placements. Its clicks are
    // not connected to a handler here.
    DBNavigator1->setDataSource(DataSource5);
    group->addWidget(DBNavigator1);
    middle->addWidget(GroupBox1, 3);
    outer->addLayout(middle, 1);

    outer->addLayout(catalogue::makeAcceptStrip("DBNavigator2", DataSource4, DBNavigator2, Button13, client()));
    setDefaultButton(Button13);
    outer->addWidget(ui::makeBanner("Banner", client()));

    // Both areas switch together, so in the edit layout the bindings and the places are offered at
    // the same time. DBNavigator1 is among the edit controls because it belongs to the list of
    // places.
    layouts_.areas = {bindings, places};
    layouts_.editControls = {Button4, Button1, Button13, DBNavigator1};
    layouts_.entries = {DBEdit2, DBEdit3};
    // Editing starts in the list of bindings and not in a box, as the binding is the first thing
    // to pick.
    layouts_.firstInEdit = DBGrid6;
    layouts_.setBrowseLayout();

    ui::connectGuarded(DBNavigator2, &ui::DBNavigator::clicked, this, &TForm21::DBNavigator2Click);
    ui::connectGuarded(Button4, &QPushButton::clicked, this, &TForm21::Button4Click);
    ui::connectGuarded(Button1, &QPushButton::clicked, this, &TForm21::Button1Click);
    ui::connectGuarded(Button13, &QPushButton::clicked, this, &TForm21::Button13Click);
}

// Only the two linked tables are opened here; they follow the placement from then on, while the
// queries are read in FormActivate.
void TForm21::FormCreate() {
    ADOTable1->open();
    ADOTable2->open();
}

// The full lists are read again along with the placements, so bindings and places changed in the
// meantime can be picked.
void TForm21::FormActivate() {
    data::ReopenQuery(*ADOQuery1, kBindingsText);
    data::ReopenQuery(*ADOQuery2, kPlacementsText);
    data::ReopenQuery(*ADOQuery3, kPlacesText);
    layouts_.setBrowseLayout();
}

void TForm21::DBNavigator2Click(ui::NavigateButton button) {
    switch (button) {
    case ui::NavigateButton::Insert:
    case ui::NavigateButton::Edit:
        layouts_.setEditLayout();
        break;
    case ui::NavigateButton::Cancel:
        // Reloading also ends the edit layout, the same way back that "Принять" takes.
        FormActivate();
        break;
    default:
        break;
    }
}

// The two pick handlers differ in the list they read and the key they set, and can be used in
// either order. Picking again before "Принять" replaces the earlier key.
void TForm21::Button4Click() { catalogue::assignPickedKey(*ADOQuery1, *ADOQuery2, "Код_номера_переплета"); }

void TForm21::Button1Click() { catalogue::assignPickedKey(*ADOQuery3, *ADOQuery2, "Код_места"); }

void TForm21::Button13Click() {
    // A move of the navigator may have stored the row already; "Принять" then only reloads.
    if (catalogue::isEditing(*ADOQuery2))
        ADOQuery2->post();
    // Runs whether or not there was a row to post, so the window returns to browsing either way.
    // If post() throws, this line is skipped and the edit layout remains.
    FormActivate();
}
