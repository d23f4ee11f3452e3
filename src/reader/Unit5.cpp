/*
 * Builds the reader's three-tab window and keeps its datasets in step with the logged-in user and
 * the current publication. FormActivate reopens the queries for the session's user code. A move in
 * the catalogue goes through the browser's follow, which finds the creators row, and its followed
 * signal then refreshes the stock label. The catalogue query is shared with the search window,
 * which writes its own select into it. New orders are written through one query and listed through
 * another, so the list is reopened when its tab is selected.
 */
#include "reader/Unit5.h"

#include "app/Unit2.h"
#include "app/forms.h"
#include "app/session.h"
#include "browse/circulation_views.h"
#include "data/library_queries.h"
#include "reader/Unit22.h"
#include "ui/clock.h"
#include "ui/dialogs.h"
#include "ui/guard.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QMenuBar>
#include <QVBoxLayout>

const QString TForm5::kInStock = QStringLiteral("Книги данного издания сейчас есть в наличии!");
// Shown in two places: in the stock label, and as the message when Orders::add returns false.
const QString TForm5::kNoStock = QStringLiteral("Книг данного издания сейчас нет в наличии! Все выданы.");
// Shown when an order is asked for while the catalogue is closed or has no current row, as after a
// search that found nothing.
const QString TForm5::kNoPublication =
    QStringLiteral("В каталоге нет текущего издания! Нажмите «Показать все Издания» или найдите другое издание.");

namespace {

// Labels paint with WindowText and entries with Text, so both roles are set. The palette and font
// are changed as copies of the widget's own, which keeps their other settings; a pixelSize of 0
// keeps the font's size.
void setRed(QWidget *w, int pixelSize = 0) {
    QPalette pal = w->palette();
    pal.setColor(QPalette::WindowText, Qt::red);
    pal.setColor(QPalette::Text, Qt::red);
    w->setPalette(pal);
    QFont f = w->font();
    f.setBold(true);
    if (pixelSize > 0)
        f.setPixelSize(pixelSize);
    w->setFont(f);
}

} // namespace

TForm5::TForm5(data::Connection &connection, QWidget *parent) : ui::Form("Form5", parent) {
    setCaption("Читатель");
    setClientSize(1100, 700);

    // Each query gets the form as its parent, which ties its lifetime to the window.
    auto query = [&](const QString &name) { return new data::Query(connection, name, this); };
    ADOQuery1 = query("ADOQuery1");
    ADOQuery2 = query("ADOQuery2");
    ADOQuery3 = query("ADOQuery3");
    ADOQuery4 = query("ADOQuery4");
    ADOQuery5 = query("ADOQuery5");
    // The first argument is the query for in-stock bindings, the second the one new orders are
    // inserted into. Both have the same type, so swapping them would still compile but would
    // insert into Переплеты.
    orders_ = std::make_unique<reader::Orders>(*ADOQuery5, *ADOQuery4);
    DataSource1 = new data::DataSource("DataSource1", ADOQuery1, this);
    DataSource2 = new data::DataSource("DataSource2", ADOQuery2, this);
    DataSource3 = new data::DataSource("DataSource3", ADOQuery3, this);

    N1 = ui::addMenuItem(mainMenu(), "N1", "&Выйти");

    auto *layout = new QVBoxLayout(client());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    PageControl1 = ui::make<ui::PageControl>("PageControl1", client());
    layout->addWidget(PageControl1, 1);

    // Caption labels are numbered around Label3, the stock label.
    int labels = 0;
    auto caption = [&](const QString &text, QWidget *parent) {
        ++labels;
        // The seven profile captions thus become Label1, Label2 and Label4 to Label8, and labels
        // ends at 8.
        if (labels == 3)
            ++labels;
        return ui::make<QLabel>("Label" + QString::number(labels), parent, text);
    };
    int edits = 0;
    // Adds one read-only entry with its caption and takes two grid columns, col and col + 1. The
    // edits counter names the entries DBEdit1, DBEdit2 and so on in the order of the calls.
    auto field = [&](QGridLayout *grid, int row, int col, const QString &text, data::DataSource *src,
                     const QString &column) {
        // A layout knows its parent widget only once it is installed on one, so the grid must have
        // been created on its widget before this call.
        QWidget *parent = grid->parentWidget();
        auto *edit = ui::make<ui::DBEdit>("DBEdit" + QString::number(++edits), parent);
        edit->setDataSource(src, column);
        edit->setReadOnly(true);
        QLabel *label = caption(text, parent);
        label->setBuddy(edit); // names the entry for screen readers
        grid->addWidget(label, row, col);
        grid->addWidget(edit, row, col + 1);
        return edit;
    };

    // Tab 1: the profile.
    QWidget *page1 = PageControl1->addPage("TabSheet1", "&Анкета Читателя");
    auto *profile = new QHBoxLayout(page1);
    auto *profileFields = new QWidget(page1);
    auto *profileGrid = new QGridLayout(profileFields);
    // Each name is both the dataset column and the caption, except the first, whose caption is
    // spelled out in the loop.
    const QStringList profileColumns = {"Номер_билета", "Фамилия",     "Имя",        "Отчество",
                                        "Адрес",        "Телефон_дом", "Телефон_моб"};
    for (int i = 0; i < profileColumns.size(); ++i)
        field(profileGrid, i, 0, i == 0 ? QStringLiteral("Абонементский № читателя") : profileColumns[i], DataSource1,
              profileColumns[i]);
    profileGrid->setColumnMinimumWidth(1, 320);
    // The empty row after the last field takes the spare height, so the fields stay together at
    // the top.
    profileGrid->setRowStretch(profileColumns.size(), 1);
    profile->addWidget(profileFields);
    profile->addStretch(1);
    DBImage1 = ui::make<ui::DBImage>("DBImage1", page1);
    DBImage1->setDataSource(DataSource1, "Фотография");
    DBImage1->setFrameShape(QFrame::Box);
    // The ignored vertical policy lets the photograph take whatever height the page has, instead
    // of its own size setting the height of the window.
    DBImage1->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Ignored);
    DBImage1->setFixedWidth(420);
    DBImage1->setAccessibleName("Фотография");
    profile->addWidget(DBImage1);

    // Tab 2: loan history and new orders.
    QWidget *page2 = PageControl1->addPage("TabSheet2", "&Заказать  книги");
    auto *orders = new QVBoxLayout(page2);
    auto *GroupBox1 = ui::make<QGroupBox>("GroupBox1", page2, "История выдаваемых книг");
    auto *historyLayout = new QVBoxLayout(GroupBox1);
    DBGrid3 = browse::loanHistoryGrid("DBGrid3", DataSource2,
                                      {{"Автор_ФИО", 160}, {"Заглавие", 200}, {"Предметная_рубрика", 160}}, GroupBox1);
    historyLayout->addWidget(DBGrid3);
    orders->addWidget(GroupBox1, 1);

    auto *GroupBox2 = ui::make<QGroupBox>("GroupBox2", page2, "Заказанные книги");
    auto *ordersLayout = new QVBoxLayout(GroupBox2);
    DBGrid1 = browse::orderedBooksGrid("DBGrid1", DataSource3,
                                       {{"Автор_ФИО", 160}, {"Заглавие", 200}, {"Предметная_рубрика", 160}}, GroupBox2);
    // Approving a loan is the librarian's: the reader only looks at the orders.
    DBGrid1->setReadOnly(true);
    ordersLayout->addWidget(DBGrid1);
    Button1 = ui::make<QPushButton>("Button1", GroupBox2, "&Оформить заказ");
    ordersLayout->addWidget(Button1);
    orders->addWidget(GroupBox2, 1);

    // Tab 3: the catalogue.
    QWidget *page3 = PageControl1->addPage("TabSheet3", "Выбрать &Издания");
    auto *catalogue = new QVBoxLayout(page3);
    auto *topBar = new QHBoxLayout;
    Button3 = ui::make<QPushButton>("Button3", page3, "&Найти нужное Издание");
    Button2 = ui::make<QPushButton>("Button2", page3, "&Показать все Издания");
    topBar->addWidget(Button3);
    topBar->addWidget(Button2);
    topBar->addStretch(1);
    catalogue->addLayout(topBar);

    // The values are positional, so their order must match the members of BrowserLook. After seven
    // profile fields the entry number passed is 8 and the first label is Label9, which continues
    // the numbering above without repeating a name. The lambda copies that number, because labels
    // is a local that ends with the constructor.
    const browse::BrowserLook look = {
        {{"Код_издания", {}, -1},
         {"Название_вида", "Вид", 160},
         {"Предметная_рубрика", {}, 220},
         {"Автор_ФИО", "Автор", 240},
         {"Заглавие", {}, 340}},
        int(edits) + 1,
        [first = labels + 1](int i) { return "Label" + QString::number(first + i); },
        170,
        true,
        "GroupBox3",
        0,
        "DBImage2",
        190,
        QFrame::Box,
    };
    Browser = new browse::CatalogueBrowser(connection, look, page3, catalogue, this);
    // These members are further names for the browser's own objects, not second copies. TForm22
    // reaches the catalogue through ADOQuery6, so a search there changes what this tab shows.
    ADOQuery6 = Browser->ADOQuery6;
    ADOQuery7 = Browser->ADOQuery7;
    DataSource6 = Browser->DataSource6;
    DataSource7 = Browser->DataSource7;
    DBGrid6 = Browser->DBGrid6;
    DBMemo1 = Browser->DBMemo1;
    DBImage2 = Browser->Cover;
    DBNavigator1 = Browser->DBNavigator1;
    Label3 = ui::make<QLabel>("Label3", page3);
    setRed(Label3, 15);
    Browser->UnderDetails->addWidget(Label3);
    Button4 = ui::make<QPushButton>("Button4", page3, "&Добавить  текущее издание в заказ");
    Browser->NavigatorBar->addWidget(Button4, 1);

    QWidget *banner = ui::makeBanner("Banner", client());
    layout->addWidget(banner);
    StatusBar1 = browse::userStatusBar("StatusBar1", client());
    layout->addWidget(StatusBar1);
    pinToFoot(banner); // on a small screen both stay in view under the scrolling tabs
    pinToFoot(StatusBar1);

    ui::connectGuarded(PageControl1, &ui::PageControl::Change, this, &TForm5::PageControl1Change);
    ui::connectGuarded(DBNavigator1, &ui::DBNavigator::clicked, this, &TForm5::DBNavigator1Click);
    ui::connectGuarded(Button2, &QPushButton::clicked, this, &TForm5::Button2Click);
    ui::connectGuarded(Button3, &QPushButton::clicked, this, &TForm5::Button3Click);
    ui::connectGuarded(Button4, &QPushButton::clicked, this, &TForm5::Button4Click);
    ui::connectGuarded(N1, &QAction::triggered, this, &TForm5::N1Click);
    ui::connectGuarded(Button1, &QPushButton::clicked, this, &TForm5::Button1Click);
    // The stock label follows the creators, whatever moved the catalogue: grid, navigator or search.
    ui::connectGuarded(Browser, &browse::CatalogueBrowser::followed, this, &TForm5::showStock);
}

void TForm5::FormActivate() {
    browse::showUser(StatusBar1, "Абонементский № читателя");
    PageControl1->setTabIndex(0);
    // Read at each activation, so after another reader logs in the queries below are opened for
    // that reader.
    const qint32 me = app::session().UserCode;
    data::ReopenQuery(*ADOQuery1, data::queries::reader(me));
    data::ReopenQuery(*ADOQuery2, data::queries::loansOf(me));
    Browser->reload(); // the catalogue and the creators, each on its first row; then the stock label
    // Orders::add opens this query only if it is not active yet. Without reopening it here, it
    // would still hold the previous reader's orders.
    data::ReopenQuery(*ADOQuery4, reader::Orders::newOrdersText(me));
    ADOQuery4->first();
    data::ReopenQuery(*ADOQuery3, data::queries::newOrdersOf(me));
    ADOQuery3->first();
}

// An order added on the catalogue tab is listed once the orders tab is selected again.
void TForm5::PageControl1Change() {
    // Pages count from 0 in the order they were added: 0 is the profile, 1 the orders, 2 the
    // catalogue.
    if (PageControl1->tabIndex() != 1)
        return;
    data::ReopenQuery(*ADOQuery3, data::queries::newOrdersOf(app::session().UserCode));
    ADOQuery3->first();
}

void TForm5::DBNavigator1Click(ui::NavigateButton) { DataSource6DataChange(); }

// Brings back the whole catalogue after a search has narrowed ADOQuery6; kNoPublication sends the
// reader to this button.
void TForm5::Button2Click() { Browser->reload(); }

void TForm5::Button3Click() {
    if (!app::forms().Form22)
        throw data::Error("Окно поиска изданий не создано.");
    // Nothing is handed back: the search window puts its select straight into this form's
    // ADOQuery6 before it closes.
    app::forms().Form22->ShowModal();
}

// Orders the first in-stock binding of the current publication.
void TForm5::Button4Click() {
    // An open but empty catalogue has no current row, hence no publication key to order by, so
    // both cases are tested before the field is read.
    if (!ADOQuery6->active() || ADOQuery6->currentIndex() < 0) {
        ui::Dialogs::instance().information(kNoPublication);
        return;
    }
    // False means that no binding was in stock, or that the one found went out before the order
    // was posted. Other failures arrive as exceptions. Success shows no message; the order appears
    // when the orders tab is next selected.
    if (!orders_->add(app::session().UserCode, ADOQuery6->fieldByName("Код_издания").asInteger()))
        ui::Dialogs::instance().information(kNoStock);
}

void TForm5::N1Click() {
    if (!app::forms().Form2)
        throw data::Error("Окно входа в программу не создано.");
    app::forms().Form2->Button2Click();
}

// Publications are added to the order on the catalogue tab.
void TForm5::Button1Click() {
    // The page is switched first, so that the focus goes to a grid already in view.
    PageControl1->setTabIndex(2);
    DBGrid6->setFocus();
}

// The creators row and the stock label belong to the catalogue's current publication,
// found by its key.
void TForm5::DataSource6DataChange() { Browser->follow(); }

// Equality with zero: a negative count reads as in stock, an empty one as none.
void TForm5::showStock() {
    // With no dataset attached there is no count to read, so the label is left blank instead of
    // claiming either state.
    if (!DataSource7->dataSet()) {
        Label3->clear();
        return;
    }
    // ADOQuery7 holds the counts of every publication, so this reads the right one only after
    // follow has moved it to the current publication's row. That is why the label is refreshed
    // from the followed signal and not from the catalogue's own moves.
    Label3->setText(ADOQuery7->fieldByName("Количество_наличия").asInteger() == 0 ? kNoStock : kInStock);
}
