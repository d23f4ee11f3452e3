/*
 * Edits bindings in one dataset, ADOQuery2, with two more beside it for display and choice:
 * ADOTable1 follows the current binding and shows its publication, while ADOQuery1 lists the
 * publications to pick from. layouts_ switches between a browse and an edit layout. Insert or Edit
 * on the navigator leads to the edit layout, Button4Click puts the chosen key into the binding,
 * and Button13Click stores it. "Принять" and Cancel both end in FormActivate, which reloads the
 * queries and returns to the browse layout.
 */
#include "catalogue/Unit20.h"

#include "app/forms.h"
#include "data/library_queries.h"
#include "ui/controls.h"
#include "ui/guard.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {

const QString kBindingsText = QStringLiteral("select * from  Переплеты  order by Код_номера_переплета;");
const QString kPublicationsText = data::queries::publications();

// An entry gives the field, its heading and its width, with {} where no heading of its own is set.
// Both grids of the area share this list, so the fields must exist in Запрос4_Издания and in the
// result of kPublicationsText.
const QList<catalogue::ListColumn> kPublicationColumns = {
    {"Код_издания", "Код_изд.", 60}, {"Название_вида", "Вид", 60}, {"Предметная_рубрика", {}, 142},
    {"Автор_ФИО", "Автор", 160},     {"Заглавие", {}, 300},
};

} // namespace

TForm20::TForm20(data::Connection &connection, QWidget *parent) : ui::Form("Form20", parent) {
    setCaption("Изменение списка Переплетов");
    setClientSize(779, 238);

    ADOQuery2 = new data::Query(connection, "ADOQuery2", this);
    ADOQuery2->setSql(kBindingsText);
    DataSource2 = new data::DataSource("DataSource2", ADOQuery2, this);
    ADOTable1 = new data::Table(connection, "ADOTable1", this);
    ADOTable1->setTableName("Запрос4_Издания");
    ADOTable1->setIndexFieldNames("Код_издания");
    // Links the table to the binding by Код_издания: a binding that holds 42 there makes DBGrid1
    // show publication 42. The index field above has to name the same key.
    ADOTable1->setMaster(DataSource2, "Код_издания");
    DataSource1 = new data::DataSource("DataSource1", ADOTable1, this);
    ADOQuery1 = new data::Query(connection, "ADOQuery1", this);
    ADOQuery1->setSql(kPublicationsText);
    DataSource3 = new data::DataSource("DataSource3", ADOQuery1, this);

    auto *outer = new QVBoxLayout(client());
    outer->setContentsMargins(4, 4, 4, 2);
    outer->setSpacing(3);
    const catalogue::GridArea area =
        catalogue::makeGridArea("DBGrid1", DataSource1, "DBGrid6", DataSource3, kPublicationColumns, client());
    DBGrid1 = area.detail;
    DBGrid6 = area.list;
    DBGrid1->setAccessibleName("Издание переплета");
    DBGrid6->setAccessibleName("Все издания");
    outer->addWidget(area.widget, 1);
    Button4 = catalogue::makeChoiceButton("Button4", client());
    outer->addWidget(Button4);

    auto *panel = new QHBoxLayout;
    auto *label1 = ui::make<QLabel>("Label1", client(), "Код номера переплета");
    DBEdit1 = new ui::DBEdit("DBEdit1", client());
    DBEdit1->setDataSource(DataSource2, "Код_номера_переплета");
    DBEdit1->setReadOnly(true);
    label1->setBuddy(DBEdit1);
    auto *label2 = ui::make<QLabel>("Label2", client(), "Номер переплета");
    DBEdit2 = new ui::DBEdit("DBEdit2", client());
    DBEdit2->setDataSource(DataSource2, "Номер_переплета");
    label2->setBuddy(DBEdit2);
    DBCheckBox1 = ui::make<ui::DBCheckBox>("DBCheckBox1", client(), "&Есть в наличии");
    DBCheckBox1->setDataSource(DataSource2, "Наличие");
    panel->addWidget(label1);
    panel->addWidget(DBEdit1);
    panel->addSpacing(12);
    panel->addWidget(label2);
    panel->addWidget(DBEdit2);
    panel->addSpacing(12);
    panel->addWidget(DBCheckBox1);
    panel->addStretch();
    outer->addLayout(panel);

    // The strip fills in DBNavigator2 and Button13, so the lines that use these members must come
    // after it.
    outer->addLayout(catalogue::makeAcceptStrip("DBNavigator2", DataSource2, DBNavigator2, Button13, client()));
    setDefaultButton(Button13);
    outer->addWidget(ui::makeBanner("Banner", client()));

    // layouts_ receives the widgets once they exist, and setBrowseLayout() comes after its lists
    // are filled, since it works on them.
    layouts_.areas = {area};
    layouts_.editControls = {Button4, Button13};
    layouts_.entries = {DBEdit2};
    layouts_.checkBoxes = {DBCheckBox1};
    layouts_.firstInEdit = DBEdit2;
    layouts_.setBrowseLayout();

    ui::connectGuarded(DBNavigator2, &ui::DBNavigator::clicked, this, &TForm20::DBNavigator2Click);
    ui::connectGuarded(Button4, &QPushButton::clicked, this, &TForm20::Button4Click);
    ui::connectGuarded(Button13, &QPushButton::clicked, this, &TForm20::Button13Click);
}

// Opened once and not reloaded in FormActivate; the master link makes it follow ADOQuery2.
void TForm20::FormCreate() { ADOTable1->open(); }

void TForm20::FormActivate() {
    data::ReopenQuery(*ADOQuery1, kPublicationsText);
    data::ReopenQuery(*ADOQuery2, kBindingsText);
    layouts_.setBrowseLayout();
}

// The navigator is bound to DataSource2 and changes the dataset itself, so what is left here is
// the layout. Moves need no case, as ADOTable1 follows by its link.
void TForm20::DBNavigator2Click(ui::NavigateButton button) {
    switch (button) {
    case ui::NavigateButton::Insert:
    case ui::NavigateButton::Edit:
        layouts_.setEditLayout();
        break;
    case ui::NavigateButton::Cancel:
        FormActivate();
        break;
    default:
        break;
    }
}

// The key comes from the row that is current in the full list. The binding is not stored by this;
// that waits for post().
void TForm20::Button4Click() { catalogue::assignPickedKey(*ADOQuery1, *ADOQuery2, "Код_издания"); }

void TForm20::Button13Click() {
    // A move of the navigator may have stored the row already; "Принять" then only reloads.
    if (catalogue::isEditing(*ADOQuery2))
        ADOQuery2->post();
    // Not reached when post() throws, so the edit layout stays and the user can correct the row.
    FormActivate();
}

void TForm20::FormClose() {
    // The librarian window's bindings show what was changed here.
    if (ui::Form *desk = app::forms().form(4))
        desk->FormActivate();
}
