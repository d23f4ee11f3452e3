/*
 * Runs the publication editor on three datasets that are paired by row position and not by key.
 * The navigator moves ADOQuery5 itself, and DBNavigator2Click repeats the step on ADOQuery1 and
 * ADOQuery2, so the three must hold the same rows in the same order. Insert and Edit put the
 * datasets into editing and switch the buttons on. Button13Click then copies the typed values and
 * the cover from the two views into ADOQuery2, posts it, cancels the views and reads everything
 * again. The left panel is built from the table kBoxes, which also decides which boxes open for
 * typing.
 */
#include "catalogue/Unit19.h"

#include "app/forms.h"
#include "catalogue/Unit10.h"
#include "catalogue/Unit11.h"
#include "catalogue/Unit12.h"
#include "catalogue/Unit13.h"
#include "catalogue/Unit14.h"
#include "catalogue/Unit15.h"
#include "catalogue/Unit16.h"
#include "catalogue/Unit17.h"
#include "catalogue/Unit18.h"
#include "catalogue/Unit6.h"
#include "catalogue/Unit7.h"
#include "catalogue/Unit8.h"
#include "data/library_queries.h"
#include "ui/guard.h"
#include "ui/picture_menu.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace {

// These three texts serve both the first open, through setSql in the constructor, and every later
// reload in FormActivate, so a changed query takes effect in both places.
const QString kPublicationsText = data::queries::publications();
const QString kCreatorsText = data::queries::publicationCreators();
// The order by Код_издания has to agree with the order of the two view queries. Rows are matched
// by index, so with another order here the fifth row of the view and the fifth row of the table
// could be different publications, and an edit or a delete would hit the wrong one.
const QString kEditionsText = QStringLiteral("select * from  Издание  order by Код_издания;");
const QString kDeleteQuestion = QStringLiteral("Вы уверены что хотите удалить запись?");

// The values the user types, copied by "Принять" from the views into the publication row.
const QStringList kTypedInPublicationView = {"Библиотечн_шифр", "Номер_тома", "Повторность", "Год_издания",
                                             "Авторский_знак"};
// Button13Click uses one name for both sides of the copy, so a column listed here must exist under
// the same name in the creators view and in Издание. The ten names of the two lists are those of
// the rows in kBoxes with typed set to true. A new typed box needs its column added here as well,
// or its value would be lost on "Принять".
const QStringList kTypedInCreatorsView = {"Индекс ISBN", "Цена", "Дата_приобретения", "Количество_общее",
                                          "Количество_наличия"};

// Tells which of the two views a box is bound to: PublicationView stands for DataSource5 and
// ADOQuery5, CreatorsView for DataSource1 and ADOQuery1. The constructor and typedBoxesFollowState
// both make this choice.
enum class Source { PublicationView, CreatorsView };

// The left panel, top to bottom.
struct Box {
    const char *label;
    // A pointer to a member of TForm19, so the loop in the constructor can create the box and
    // store it in its named member. Such a member has no value until the loop has passed its row.
    ui::DBEdit *TForm19::*edit;
    const char *name;
    const char *column;
    Source source;
    // True for a box the user types into. typedBoxesFollowState opens and closes just these; the
    // others stay read-only and change through a pick.
    bool typed;
    QPushButton *TForm19::*button; // "Выбрать ...", or null
    const char *buttonName;
    bool underLabel; // the box takes the full width under its label
};

// The order of the rows is the order on screen and also gives the labels their numbers, Label1 to
// Label23. The numbers of the boxes are independent of it: DBEdit18 comes sixth. The column is
// looked up in the view named by the source, so a row moved to the other view needs both changed.
const Box kBoxes[] = {
    {"Код издания", &TForm19::DBEdit1, "DBEdit1", "Код_издания", Source::PublicationView, false, nullptr, nullptr,
     false},
    {"Вид", &TForm19::DBEdit2, "DBEdit2", "Название_вида", Source::PublicationView, false, &TForm19::Button1, "Button1",
     false},
    {"Предметная рубрика", &TForm19::DBEdit3, "DBEdit3", "Предметная_рубрика", Source::PublicationView, false,
     &TForm19::Button2, "Button2", false},
    {"Автор", &TForm19::DBEdit4, "DBEdit4", "Автор_ФИО", Source::PublicationView, false, &TForm19::Button3, "Button3",
     false},
    {"Заглавие", &TForm19::DBEdit5, "DBEdit5", "Заглавие", Source::PublicationView, false, &TForm19::Button4, "Button4",
     true},
    {"Характер_переиздания", &TForm19::DBEdit18, "DBEdit18", "Характер_переиздания", Source::PublicationView, false,
     &TForm19::Button5, "Button5", false},
    {"Библиотечн_шифр", &TForm19::DBEdit17, "DBEdit17", "Библиотечн_шифр", Source::PublicationView, true, nullptr,
     nullptr, false},
    {"Номер тома", &TForm19::DBEdit13, "DBEdit13", "Номер_тома", Source::PublicationView, true, nullptr, nullptr,
     false},
    {"Повторность", &TForm19::DBEdit14, "DBEdit14", "Повторность", Source::PublicationView, true, nullptr, nullptr,
     false},
    {"Издательство", &TForm19::DBEdit20, "DBEdit20", "Название", Source::PublicationView, false, &TForm19::Button6,
     "Button6", false},
    {"Город", &TForm19::DBEdit19, "DBEdit19", "Город", Source::PublicationView, false, nullptr, nullptr, false},
    {"Год издания", &TForm19::DBEdit16, "DBEdit16", "Год_издания", Source::PublicationView, true, nullptr, nullptr,
     false},
    {"Язык", &TForm19::DBEdit15, "DBEdit15", "Язык", Source::PublicationView, false, &TForm19::Button7, "Button7",
     false},
    {"Авторский знак", &TForm19::DBEdit21, "DBEdit21", "Авторский_знак", Source::PublicationView, true, nullptr,
     nullptr, false},
    {"Редактор", &TForm19::DBEdit22, "DBEdit22", "Редактор_ФИО", Source::CreatorsView, false, &TForm19::Button8,
     "Button8", false},
    {"Переводчик", &TForm19::DBEdit23, "DBEdit23", "Переводчик_ФИО", Source::CreatorsView, false, &TForm19::Button9,
     "Button9", false},
    {"Художник", &TForm19::DBEdit24, "DBEdit24", "Художник_ФИО", Source::CreatorsView, false, &TForm19::Button10,
     "Button10", false},
    {"Составитель", &TForm19::DBEdit25, "DBEdit25", "Составитель_ФИО", Source::CreatorsView, false, &TForm19::Button11,
     "Button11", false},
    {"Индекс ISBN", &TForm19::DBEdit26, "DBEdit26", "Индекс ISBN", Source::CreatorsView, true, nullptr, nullptr, false},
    {"Дата_приобретения", &TForm19::DBEdit28, "DBEdit28", "Дата_приобретения", Source::CreatorsView, true, nullptr,
     nullptr, false},
    {"Цена", &TForm19::DBEdit29, "DBEdit29", "Цена", Source::CreatorsView, true, nullptr, nullptr, false},
    {"Количество общее", &TForm19::DBEdit27, "DBEdit27", "Количество_общее", Source::CreatorsView, true, nullptr,
     nullptr, false},
    {"Количество в наличии", &TForm19::DBEdit30, "DBEdit30", "Количество_наличия", Source::CreatorsView, true, nullptr,
     nullptr, false},
};

QPushButton *choiceButton(const QString &name, QWidget *parent) {
    // Twelve of them: a letter could not tell one from another, so none has a mnemonic.
    auto *b = ui::make<QPushButton>(name, parent, "Выбрать ...");
    QFont f = b->font();
    f.setBold(true);
    b->setFont(f);
    return b;
}

// A box that takes no input shows the window's colour behind its text, so the user sees
// at a glance which values are typed here.
void setReadOnlyLook(QWidget *box, bool readOnly) {
    // The colour comes from the application's palette and not from the box's own. Once a box has
    // been given the window's colour, its own Base no longer holds the normal one, and it could
    // not be turned back.
    QPalette p = box->palette();
    p.setColor(QPalette::Base, QApplication::palette().color(readOnly ? QPalette::Window : QPalette::Base));
    box->setPalette(p);
}

// Insert counts as editing too, so a new publication can be typed into just like an existing one.
bool editing(const data::Dataset *ds) { return ds->state() == data::State::Edit || ds->state() == data::State::Insert; }

} // namespace

// The order matters: datasets and data sources first, since the widgets bind to them, then the
// widgets, then the connections, which need the button members filled in. Nothing is opened here;
// FormCreate does that.
TForm19::TForm19(data::Connection &connection, QWidget *parent) : ui::Form("Form19", parent) {
    setCaption("Изменение списка Изданий");
    setClientSize(747, 739);

    ADOQuery5 = new data::Query(connection, "ADOQuery5", this);
    ADOQuery5->setSql(kPublicationsText);
    DataSource5 = new data::DataSource("DataSource5", ADOQuery5, this);
    ADOQuery1 = new data::Query(connection, "ADOQuery1", this);
    ADOQuery1->setSql(kCreatorsText);
    DataSource1 = new data::DataSource("DataSource1", ADOQuery1, this);
    ADOQuery2 = new data::Query(connection, "ADOQuery2", this);
    ADOQuery2->setSql(kEditionsText);
    DataSource3 = new data::DataSource("DataSource3", ADOQuery2, this);

    auto *outer = new QVBoxLayout(client());
    outer->setContentsMargins(6, 6, 6, 4);
    outer->setSpacing(6);
    auto *panels = new QHBoxLayout;
    outer->addLayout(panels, 1);

    // Left panel: label, box, "Выбрать ..." per row.
    auto *left = ui::make<QWidget>("Panel1", client());
    auto *grid = new QGridLayout(left);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(2);
    int row = 0;
    int labelNumber = 0;
    for (const Box &b : kBoxes) {
        auto *label = ui::make<QLabel>("Label" + QString::number(++labelNumber), left, QString::fromUtf8(b.label));
        ui::DBEdit *edit = new ui::DBEdit(QString::fromUtf8(b.name), left);
        this->*b.edit = edit;
        // Binds the box to a view and not to the table, so what is typed here stays in the view's
        // row until Button13Click copies it.
        edit->setDataSource(b.source == Source::PublicationView ? DataSource5 : DataSource1,
                            QString::fromUtf8(b.column));
        edit->setReadOnly(true); // typed boxes open for input while the row is being edited
        ui::setBoldMaroon(edit);
        setReadOnlyLook(edit, true);
        label->setBuddy(edit);
        grid->addWidget(label, row, 0);
        if (b.underLabel)
            ++row;
        // Normally label, box and button share a row in columns 0, 1 and 2. "Заглавие" is the
        // exception: its label stands alone in row 4, the box takes columns 0 and 1 of row 5, and
        // its button goes to column 2 of row 5, so the next label starts in row 6.
        grid->addWidget(edit, row, b.underLabel ? 0 : 1, 1, b.underLabel ? 2 : 1);
        if (b.button) {
            QPushButton *button = choiceButton(QString::fromUtf8(b.buttonName), left);
            this->*b.button = button;
            grid->addWidget(button, row, 2);
        }
        ++row;
    }
    grid->setColumnStretch(1, 1);
    // After the loop row is one past the last used one, 24 for the 23 boxes with the extra row of
    // "Заглавие". The stretch there takes up the spare height and keeps the rows together at the
    // top.
    grid->setRowStretch(row, 1);
    panels->addWidget(left, 1);

    // Right panel: the annotation and the cover picture.
    auto *right = new QVBoxLayout;
    GroupBox1 = ui::make<QGroupBox>("GroupBox1", client(), "Аннотация");
    auto *annotation = new QVBoxLayout(GroupBox1);
    DBMemo1 = new ui::DBMemo("DBMemo1", GroupBox1);
    DBMemo1->setDataSource(DataSource5, "Аннотация");
    DBMemo1->setReadOnly(true);
    DBMemo1->setTabChangesFocus(true);
    ui::setBoldMaroon(DBMemo1);
    setReadOnlyLook(DBMemo1, true);
    annotation->addWidget(DBMemo1, 1);
    // Button12 has no row in kBoxes, so it is created by hand and must be connected and enabled by
    // name like the rest.
    Button12 = choiceButton("Button12", GroupBox1);
    annotation->addWidget(Button12);
    right->addWidget(GroupBox1, 1);

    GroupBox2 = ui::make<QGroupBox>("GroupBox2", client(), "Иллюстрация обложки");
    auto *cover = new QVBoxLayout(GroupBox2);
    DBImage4 = new ui::DBImage("DBImage4", GroupBox2);
    DBImage4->setDataSource(DataSource5, "Фото_обложки");
    DBImage4->setToolTip("Правая кнопка мыши: сохранить изображение в файл или считать его из файла");
    cover->addWidget(DBImage4, 1);
    right->addWidget(GroupBox2, 1);
    panels->addLayout(right);
    GroupBox1->setFixedWidth(250);
    GroupBox2->setFixedWidth(250);

    PopupMenu1 = ui::makePictureMenu("PopupMenu1", "N1", "N2", DBImage4);
    SavePictureDialog1 = new ui::PictureDialog(ui::PictureDialog::Kind::Save, "SavePictureDialog1", this);
    OpenPictureDialog1 = new ui::PictureDialog(ui::PictureDialog::Kind::Open, "OpenPictureDialog1", this);

    // A hidden image bound to the table's cover field. It gives Button13Click a way to hand the
    // picture from DBImage4 to ADOQuery2 by assigning one control to the other.
    DBImage1 = new ui::DBImage("DBImage1", client());
    DBImage1->setDataSource(DataSource3, "Фото_обложки");
    DBImage1->setVisible(false);

    // Bottom strip.
    auto *strip = new QHBoxLayout;
    DBNavigator2 = new ui::DBNavigator("DBNavigator2", client());
    DBNavigator2->setDataSource(DataSource5);
    // The navigator offers no Post button, because posting the view would bypass the copy into the
    // table. Saving goes through "Принять".
    DBNavigator2->setVisibleButtons(ui::DBNavigator::AllButPost);
    DBNavigator2->setFixedWidth(300);
    strip->addWidget(DBNavigator2);
    Button13 = ui::make<QPushButton>("Button13", client(), "&Принять");
    strip->addWidget(Button13, 1);
    setDefaultButton(Button13);
    outer->addLayout(strip);
    outer->addWidget(ui::makeBanner("Banner", client()));

    ui::connectGuarded(DBNavigator2, &ui::DBNavigator::clicked, this, &TForm19::DBNavigator2Click);
    ui::connectGuarded(Button1, &QPushButton::clicked, this, &TForm19::Button1Click);
    ui::connectGuarded(Button2, &QPushButton::clicked, this, &TForm19::Button2Click);
    ui::connectGuarded(Button3, &QPushButton::clicked, this, &TForm19::Button3Click);
    ui::connectGuarded(Button4, &QPushButton::clicked, this, &TForm19::Button4Click);
    ui::connectGuarded(Button5, &QPushButton::clicked, this, &TForm19::Button5Click);
    ui::connectGuarded(Button6, &QPushButton::clicked, this, &TForm19::Button6Click);
    ui::connectGuarded(Button7, &QPushButton::clicked, this, &TForm19::Button7Click);
    ui::connectGuarded(Button8, &QPushButton::clicked, this, &TForm19::Button8Click);
    ui::connectGuarded(Button9, &QPushButton::clicked, this, &TForm19::Button9Click);
    ui::connectGuarded(Button10, &QPushButton::clicked, this, &TForm19::Button10Click);
    ui::connectGuarded(Button11, &QPushButton::clicked, this, &TForm19::Button11Click);
    ui::connectGuarded(Button12, &QPushButton::clicked, this, &TForm19::Button12Click);
    ui::connectGuarded(Button13, &QPushButton::clicked, this, &TForm19::Button13Click);
    // The names N1 and N2 must be the ones given to makePictureMenu above, as the menu items are
    // looked up by them.
    ui::connectGuarded(PopupMenu1->item("N1"), &QAction::triggered, this, &TForm19::N1Click);
    ui::connectGuarded(PopupMenu1->item("N2"), &QAction::triggered, this, &TForm19::N2Click);
    // Both views are watched, because the typed boxes are divided between them and the two change
    // state one after the other.
    ui::connectGuarded(DataSource5, &data::DataSource::stateChanged, this, &TForm19::typedBoxesFollowState);
    ui::connectGuarded(DataSource1, &data::DataSource::stateChanged, this, &TForm19::typedBoxesFollowState);
    // Comes last because it touches all thirteen buttons, and Button13 is created near the end of
    // the constructor.
    setButtonsEnabled(false);
}

void TForm19::FormCreate() {
    ADOQuery5->open();
    ADOQuery1->open();
    ADOQuery2->open();
}

void TForm19::setButtonsEnabled(bool on) {
    // Button13 is in the list too, so "Принять" can be pressed only after Insert or Edit has
    // switched the buttons on.
    for (QPushButton *b : {Button1, Button2, Button3, Button4, Button5, Button6, Button7, Button8, Button9, Button10,
                           Button11, Button12, Button13})
        b->setEnabled(on);
}

// Typing while only browsing would put a view's row into editing on its own, out of step
// with the other two datasets; the typed boxes take input while their row is edited.
void TForm19::typedBoxesFollowState() {
    // Every state change goes through all the typed boxes, each judged by its own view. When
    // ADOQuery5 is already in Edit and ADOQuery1 is still browsing, "Год издания" is open and
    // "Цена" is closed until the second signal arrives.
    for (const Box &b : kBoxes)
        if (b.typed) {
            const bool readOnly = !editing(b.source == Source::PublicationView ? ADOQuery5 : ADOQuery1);
            (this->*b.edit)->setReadOnly(readOnly);
            setReadOnlyLook(this->*b.edit, readOnly);
        }
}

// The way back to browsing for Cancel, "Принять" and reloadAt as well as for activation. The three
// datasets are read again together, as reloading one alone could break the pairing by position.
void TForm19::FormActivate() {
    data::ReopenQuery(*ADOQuery5, kPublicationsText);
    data::ReopenQuery(*ADOQuery1, kCreatorsText);
    data::ReopenQuery(*ADOQuery2, kEditionsText);
    setButtonsEnabled(false);
}

// After a delete: everything read again, all three on the same publication by position.
void TForm19::reloadAt(int index) {
    FormActivate();
    // The index is cut to the last row that is left. With ten rows and the last one deleted, index
    // is 9 and recordCount() is 9, so the datasets move to 8; with row 3 deleted they stay at 3,
    // which is now the following publication.
    for (data::Query *q : {ADOQuery5, ADOQuery1, ADOQuery2})
        q->moveTo(std::min(index, q->recordCount() - 1));
}

// ADOQuery5 is left out of the moves, Insert and Edit, because the navigator is bound to it and
// performs them itself. Moving it here again would put it one row ahead of the other two.
void TForm19::DBNavigator2Click(ui::NavigateButton button) {
    switch (button) {
    case ui::NavigateButton::First:
        ADOQuery1->first();
        ADOQuery2->first();
        break;
    case ui::NavigateButton::Prior:
        ADOQuery1->prior();
        ADOQuery2->prior();
        break;
    case ui::NavigateButton::Next:
        ADOQuery1->next();
        ADOQuery2->next();
        break;
    case ui::NavigateButton::Last:
        ADOQuery1->last();
        ADOQuery2->last();
        break;
    case ui::NavigateButton::Insert:
        // The buttons are enabled before setFocus, since a disabled widget cannot take the
        // keyboard focus.
        setButtonsEnabled(true);
        ADOQuery2->insert();
        ADOQuery1->insert();
        Button1->setFocus();
        break;
    case ui::NavigateButton::Edit:
        setButtonsEnabled(true);
        ADOQuery2->edit();
        ADOQuery1->edit();
        Button1->setFocus();
        break;
    case ui::NavigateButton::Delete: {
        // The navigator's own delete only takes the row out of the view's snapshot (the view
        // deletes nothing); this question alone decides about the publication.
        const bool viewRowGone = ADOQuery5->recordCount() != ADOQuery2->recordCount();
        // The position is read from the table, whose row is still there, and before remove()
        // changes it. The view may have lost its row by now, so its own index could point to the
        // neighbour.
        const int at = ADOQuery2->currentIndex();
        if (!ui::Dialogs::instance().question(kDeleteQuestion)) {
            // If the view has 9 rows against 10 in the table, the navigator has already dropped
            // the row, and a reload brings it back. With equal counts nothing needs restoring and
            // the lists are left as they are.
            if (viewRowGone)
                reloadAt(at);
            return;
        }
        try {
            ADOQuery2->remove();
        } catch (...) {
            reloadAt(at); // a refused delete removed nothing: show the publication again
            // The error is passed on after the reload, so the caller still learns why the delete
            // failed.
            throw;
        }
        reloadAt(at);
        break;
    }
    case ui::NavigateButton::Cancel:
        // Each dataset drops its own pending row before the reload; cancelling the view alone
        // would leave the table in Insert or Edit.
        ADOQuery2->cancel();
        ADOQuery5->cancel();
        ADOQuery1->cancel();
        FormActivate();
        break;
    case ui::NavigateButton::Post:
    case ui::NavigateButton::Refresh:
        break;
    }
}

// Shared by the twelve pick buttons. A null list is reported as a data::Error instead of being
// dereferenced.
void TForm19::openForPick(catalogue::ReferenceList *list) {
    if (!list)
        throw data::Error("Справочник для выбора не создан.");
    list->openForPick();
}

// Button numbers and form numbers do not run in step. A handler has to open the list that belongs
// to the box beside its button in kBoxes: Button5 stands next to "Характер_переиздания" and opens
// Form12, the reissue kinds.
void TForm19::Button1Click() { openForPick(app::forms().Form6); }
void TForm19::Button2Click() { openForPick(app::forms().Form7); }
void TForm19::Button3Click() { openForPick(app::forms().Form16); }
void TForm19::Button4Click() { openForPick(app::forms().Form17); }
void TForm19::Button5Click() { openForPick(app::forms().Form12); }
void TForm19::Button6Click() { openForPick(app::forms().Form8); }
void TForm19::Button7Click() { openForPick(app::forms().Form13); }
void TForm19::Button8Click() { openForPick(app::forms().Form10); }
void TForm19::Button9Click() { openForPick(app::forms().Form14); }
void TForm19::Button10Click() { openForPick(app::forms().Form15); }
void TForm19::Button11Click() { openForPick(app::forms().Form11); }
void TForm19::Button12Click() { openForPick(app::forms().Form18); }

// ADOQuery2 must be in Insert or Edit here, which the disabled button ensures while browsing. The
// keys are not copied, just the typed columns and the cover.
void TForm19::Button13Click() {
    ADOQuery5->updateRecord(); // what is still in a box counts as typed
    ADOQuery1->updateRecord();
    for (const QString &c : kTypedInPublicationView)
        ADOQuery2->fieldByName(c).setValue(ADOQuery5->fieldByName(c).value());
    for (const QString &c : kTypedInCreatorsView)
        ADOQuery2->fieldByName(c).setValue(ADOQuery1->fieldByName(c).value());
    DBImage1->assign(*DBImage4);
    // Posted before the views are cancelled, as their rows still hold what the user typed. If
    // post() throws, the cancels and the reload are skipped and those values stay in the boxes.
    ADOQuery2->post();
    ADOQuery5->cancel();
    ADOQuery1->cancel();
    FormActivate();
}

void TForm19::FormClose() {
    // The librarian window's catalogue and bindings show what was changed here.
    if (ui::Form *desk = app::forms().form(4))
        desk->FormActivate();
}

void TForm19::N1Click() { ui::savePicture(*SavePictureDialog1, *DBImage4); }

// The picture lands in the view's cover field and reaches Издание through the assignment in
// Button13Click.
void TForm19::N2Click() { ui::loadPicture(*OpenPictureDialog1, *DBImage4); }
