/*
 * Runs the librarian's window: four tabs over a set of queries, a status bar counting waiting
 * orders and overdue loans, and a menu to other windows. The constructor builds and wires the
 * controls; FormActivate() then fills the lists, and ComboBox2Click() loads the picked reader's
 * row, loans and new orders. The pick is held as the text of the hidden ComboBox3, which
 * readerKey() turns into the key for the reader's queries, while LastCardNumber keeps the visible
 * card number. Marking a loan, reloading the desk and closing either list window lead to
 * refreshWaiting(), so that the counts follow.
 */
#include "desk/Unit4.h"

#include "app/Unit2.h"
#include "app/forms.h"
#include "app/session.h"
#include "browse/circulation_views.h"
#include "data/change_watch.h"
#include "data/library_queries.h"
#include "desk/overdue_loans.h"
#include "desk/placement_sheet.h"
#include "desk/waiting_orders.h"
#include "ui/clock.h"
#include "ui/dialogs.h"
#include "ui/guard.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QMenuBar>
#include <QVBoxLayout>

namespace {

const QString kLate = QStringLiteral("Х"); // Cyrillic: shown until a reader is picked

QString librarianText(qint32 code) {
    return "select * from  Библиотекари where Код_библиотекаря=" + QString::number(code);
}
const QString kReadersText = QStringLiteral("select * from Читатели order by Номер_билета;");
// Narrower than the shared loansOf() text: just the loans not yet marked returned, for the second
// radio button. The key is a number, so it is joined to the text without quotes.
QString loansOutText(qint32 key) {
    return "select * from  Запрос1_Выданные_книги where Код_читателя=" + QString::number(key) +
           " and  Вернули=false order by Код_выдачи;";
}
// As first read at a pick; a run's reload reads them with the shared text.
QString newOrdersText(qint32 key) {
    return "select * from  Запрос2_Заказанные_книги where Код_читателя=" + QString::number(key) +
           " and Новый_заказ=true order by Код_заказа;";
}
const QString kPlacementsText =
    QStringLiteral("select * from  Запрос9_Размещения_переплетов  order by Код_размещения;");

// Each entry serves both as the database column and as the caption above its field. The order also
// fixes the control names, DBEdit1 to DBEdit6 for the librarian and DBEdit7 to DBEdit12 for the
// reader.
const QStringList kPersonColumns = {"Фамилия", "Имя", "Отчество", "Адрес", "Телефон_дом", "Телефон_моб"};

QFont sized(QFont f, int pixels, bool bold) {
    f.setPixelSize(pixels);
    f.setBold(bold);
    return f;
}

void paint(QWidget *w, const QColor &colour) {
    // palette() gives the widget's palette to read, so a copy is changed and set back; the other
    // colours stay as they were.
    QPalette pal = w->palette();
    pal.setColor(QPalette::WindowText, colour);
    w->setPalette(pal);
}

// Caption above a read-only field bound to `column`.
ui::DBEdit *addField(QGridLayout *grid, int row, int col, const QString &name, const QString &caption,
                     data::DataSource *source, const QString &column, QWidget *parent) {
    auto *edit = new ui::DBEdit(name, parent);
    edit->setDataSource(source, column);
    edit->setReadOnly(true);
    auto *label = ui::make<QLabel>(name + "_caption", parent, caption);
    // The buddy link lets a screen reader or a mnemonic lead from the caption to the field.
    label->setBuddy(edit);
    // A field takes two grid rows: field row 2 has its caption in grid row 4 and its edit in grid
    // row 5.
    grid->addWidget(label, row * 2, col);
    grid->addWidget(edit, row * 2 + 1, col);
    return edit;
}

// A read-only picture of `width` pixels, as high as its place allows.
ui::DBImage *addPhoto(const QString &name, data::DataSource *source, const QString &column, int width,
                      QWidget *parent) {
    auto *image = new ui::DBImage(name, parent);
    image->setDataSource(source, column);
    image->setFrameShape(QFrame::StyledPanel);
    image->setFixedWidth(width);
    // Ignored drops the picture's own height from the layout's reckoning, so a tall photograph
    // does not stretch the tab.
    image->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Ignored);
    image->setAccessibleName(column);
    return image;
}

} // namespace

TForm4::TForm4(data::Connection &connection, QWidget *parent) : ui::Form("Form4", parent), connection_(connection) {
    setCaption("Библиотекарь");
    setClientSize(888, 790);

    // Queries are created first because the data sources, the circulation object and the tabs
    // below take pointers to them. They are children of the form, which deletes them with itself.
    // ADOQuery6 and ADOQuery7 are not among them: the catalogue browser brings its own.
    auto query = [&](const QString &name) { return new data::Query(connection, name, this); };
    ADOQuery1 = query("ADOQuery1");
    ADOQuery2 = query("ADOQuery2");
    ADOQuery3 = query("ADOQuery3");
    ADOQuery4 = query("ADOQuery4");
    ADOQuery5 = query("ADOQuery5");
    ADOQuery8 = query("ADOQuery8");
    ADOQuery9 = query("ADOQuery9");
    ADOQuery10 = query("ADOQuery10");
    ADOQuery11 = query("ADOQuery11");
    ADOQuery12 = query("ADOQuery12");
    ADOQuery13 = query("ADOQuery13");
    DataSource1 = new data::DataSource("DataSource1", ADOQuery1, this);
    DataSource3 = new data::DataSource("DataSource3", ADOQuery3, this);
    DataSource4 = new data::DataSource("DataSource4", ADOQuery4, this);
    DataSource5 = new data::DataSource("DataSource5", ADOQuery5, this);
    DataSource8 = new data::DataSource("DataSource8", ADOQuery8, this);
    // Works on the form's own queries, not on copies: ADOQuery4 is also the one behind the loan
    // history grid, so whatever moves or reopens it shows there too.
    circulation_ = std::make_unique<desk::Circulation>(
        connection, ui::Clock::instance(),
        desk::Circulation::Queries{ADOQuery4, ADOQuery9, ADOQuery10, ADOQuery11, ADOQuery12});

    auto *layout = new QVBoxLayout(client());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    PageControl1 = new ui::PageControl("PageControl1", client());
    // Of the 790 pixels of client height the tabs take 729, which leaves 61 for the banner and the
    // status bar.
    PageControl1->setFixedHeight(729);
    layout->addWidget(PageControl1);
    // The order of the pages is their index: FormActivate() goes to tab 0 and openReader() to tab
    // 1, so a page put in front would shift both.
    buildLibrarianTab(PageControl1->addPage("TabSheet1", "&Анкета Библиотекаря"));
    buildReaderTab(PageControl1->addPage("TabSheet2", "&Читатель"));
    buildCatalogueTab(PageControl1->addPage("TabSheet3", "Просмотр &Изданий"));
    buildBindingsTab(PageControl1->addPage("TabSheet4", "Просмотр П&ереплетов"));
    QWidget *banner = ui::makeBanner("Banner", client());
    layout->addWidget(banner);
    layout->addStretch(1);
    StatusBar1 = browse::userStatusBar("StatusBar1", client());
    // Each caption panel is followed by the panel for its value. WaitingPanel and OverduePanel
    // address the value panels by position, so a panel added in between means changing those
    // indexes as well.
    StatusBar1->addPanel(80, "Ждут заказы");
    StatusBar1->addPanel(110);
    StatusBar1->addPanel(80, "Просрочено");
    StatusBar1->addPanel(40);
    StatusBar1->panel(WaitingPanel)->setAccessibleDescription("Новые заказы и читатели, от которых они");
    StatusBar1->panel(OverduePanel)->setAccessibleDescription("Выдачи, не возвращенные в срок");
    layout->addWidget(StatusBar1);
    pinToFoot(banner); // on a small screen both stay in view under the scrolling tabs
    pinToFoot(StatusBar1);
    buildMenu();

    // ADOQuery6 is set in buildCatalogueTab(), so this has to come after the tabs are built.
    ADOQuery6->setSql(data::queries::publications());
    ADOQuery6->open();
    ADOQuery13->setSql(kPlacementsText);
    ADOQuery13->open();
    // Other desks' commits reach the counts and the lists across readers through
    // relationsChanged(), which the program connects to the connection's change watch.
}

void TForm4::buildLibrarianTab(QWidget *page) {
    auto *row = new QHBoxLayout(page);
    auto *fields = new QGridLayout;
    for (int i = 0; i < kPersonColumns.size(); ++i)
        LibrarianFields << addField(fields, i, 0, "DBEdit" + QString::number(i + 1), kPersonColumns[i], DataSource1,
                                    kPersonColumns[i], page);
    // Six fields fill grid rows 0 to 11; the empty row 12 takes the spare height and keeps the
    // fields together at the top.
    fields->setRowStretch(int(kPersonColumns.size()) * 2, 1);
    row->addLayout(fields, 1);
    DBImage1 = addPhoto("DBImage1", DataSource1, "Фотография", 420, page);
    row->addWidget(DBImage1);
}

void TForm4::buildReaderTab(QWidget *page) {
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(4, 4, 4, 4);

    auto *bar = new QHBoxLayout;
    auto *cardCaption = ui::make<QLabel>("Label1", page, "Абонементский № читателя");
    cardCaption->setFont(sized(font(), 18, true));
    ComboBox2 = new ui::ComboBox("ComboBox2", page);
    ComboBox2->setFont(sized(font(), 18, true));
    ComboBox2->setMinimumWidth(200);
    cardCaption->setBuddy(ComboBox2);
    // Hidden partner of ComboBox2: it lists the readers' keys in the same order as the card
    // numbers, so one index names the same reader in both.
    ComboBox3 = new ui::ComboBox("ComboBox3", page);
    ComboBox3->setVisible(false);
    bar->addWidget(cardCaption);
    bar->addWidget(ComboBox2);
    bar->addWidget(ComboBox3);
    bar->addStretch(1);
    column->addLayout(bar);

    GroupBox1 = ui::make<QGroupBox>("GroupBox1", page, "Анкета Читателя");
    {
        auto *row = new QHBoxLayout(GroupBox1);
        auto *fields = new QGridLayout;
        // Fields run down in two columns of three: i = 4 lands in row 1, column 1 and is named
        // DBEdit11.
        for (int i = 0; i < kPersonColumns.size(); ++i)
            ReaderFields << addField(fields, i % 3, i / 3, "DBEdit" + QString::number(i + 7), kPersonColumns[i],
                                     DataSource3, kPersonColumns[i], GroupBox1);
        row->addLayout(fields, 1);
        DBImage2 = addPhoto("DBImage2", DataSource3, "Фотография", 110, GroupBox1);
        row->addWidget(DBImage2);
    }
    column->addWidget(GroupBox1);

    GroupBox2 = ui::make<QGroupBox>("GroupBox2", page, "История выдаваемых книг");
    {
        auto *box = new QVBoxLayout(GroupBox2);
        DBGrid3 = browse::loanHistoryGrid("DBGrid3", DataSource4,
                                          {{"Код_выдачи", 40}, {"Автор_ФИО", 120}, {"Заглавие", 200}, {"Срок", 30}},
                                          GroupBox2);
        PopupMenu2 = new ui::PopupMenu("PopupMenu2", DBGrid3);
        true1 = PopupMenu2->addItem("true1", "&true");
        false1 = PopupMenu2->addItem("false1", "&false");
        // The true/false menu belongs to the returned-mark column; its two items lead to
        // markReturned() on the current loan.
        DBGrid3->setColumnPopup("Вернули", PopupMenu2);
        box->addWidget(DBGrid3, 1);

        auto *bar2 = new QHBoxLayout;
        auto *options = new QVBoxLayout;
        RadioButton3 = new ui::RadioButton("RadioButton3", "&Показать все выдаваемые книги", GroupBox2);
        RadioButton4 = new ui::RadioButton("RadioButton4", "Показать книги, которые еще &не вернули ", GroupBox2);
        RadioButton3->setChecked(true);
        options->addWidget(RadioButton3);
        options->addWidget(RadioButton4);
        bar2->addLayout(options);
        bar2->addStretch(1);

        auto *counts = new QGridLayout;
        Label18 = ui::make<QLabel>("Label18", GroupBox2, "Количество книг, которые вернули не в срок - ");
        Label19 = ui::make<QLabel>("Label19", GroupBox2, kLate);
        Label36 = ui::make<QLabel>("Label36", GroupBox2, "Количество книгна руках" + QString(38, ' ') + "- ");
        Label37 = ui::make<QLabel>("Label37", GroupBox2, kLate);
        // Label19 shows the late returns and Label37 the books on hand; ComboBox2Click() fills
        // both.
        for (QLabel *count : {Label19, Label37}) {
            count->setFont(sized(font(), 18, true));
            paint(count, Qt::red);
            count->setMinimumWidth(40);
        }
        counts->addWidget(Label18, 0, 0);
        counts->addWidget(Label19, 0, 1);
        counts->addWidget(Label36, 1, 0);
        counts->addWidget(Label37, 1, 1);
        bar2->addLayout(counts);
        Button2 = ui::make<QPushButton>("Button2", GroupBox2, "Обработать Выдачи &книг");
        bar2->addWidget(Button2);
        box->addLayout(bar2);
    }
    column->addWidget(GroupBox2, 3);

    GroupBox3 = ui::make<QGroupBox>("GroupBox3", page, "Заказанные книги");
    {
        auto *box = new QVBoxLayout(GroupBox3);
        DBGrid1 = browse::orderedBooksGrid(
            "DBGrid1", DataSource5, {{"Автор_ФИО", 120}, {"Заглавие", 200}, {"На_количество_дней", 66}}, GroupBox3);
        // Only the librarian's two inputs (red titles) can be edited.
        for (int i = 0; i < DBGrid1->columnCount(); ++i) {
            const QString f = DBGrid1->column(i).field;
            // The flag is false for just the two named fields, so a column added to this grid
            // later starts out read-only.
            DBGrid1->setColumnReadOnly(f, f != "Выдать_ли" && f != "На_количество_дней");
        }
        box->addWidget(DBGrid1, 1);
        auto *buttons = new QHBoxLayout;
        Button1 = ui::make<QPushButton>("Button1", GroupBox3, "&Обработать заказы");
        Button3 = ui::make<QPushButton>("Button3", GroupBox3, "Сформировать &бланк Размещения переплетов");
        buttons->addWidget(Button1);
        buttons->addWidget(Button3);
        buttons->addStretch(1);
        box->addLayout(buttons);
    }
    column->addWidget(GroupBox3, 2);

    // Wired last, when the controls that the handlers touch exist. Several handlers throw
    // data::Error, for one when no reader is picked, and Qt does not support exceptions leaving a
    // slot, so new handlers should be joined by connectGuarded too.
    ui::connectGuarded(ComboBox2, &ui::ComboBox::Click, this, &TForm4::ComboBox2Click);
    ui::connectGuarded(ComboBox2, &ui::ComboBox::Change, this, &TForm4::ComboBox2Change);
    ui::connectGuarded(RadioButton3, &ui::RadioButton::Click, this, &TForm4::RadioButton3Click);
    ui::connectGuarded(RadioButton4, &ui::RadioButton::Click, this, &TForm4::RadioButton4Click);
    ui::connectGuarded(true1, &QAction::triggered, this, &TForm4::true1Click);
    ui::connectGuarded(false1, &QAction::triggered, this, &TForm4::false1Click);
    ui::connectGuarded(Button1, &QPushButton::clicked, this, &TForm4::Button1Click);
    ui::connectGuarded(Button2, &QPushButton::clicked, this, &TForm4::Button2Click);
    ui::connectGuarded(Button3, &QPushButton::clicked, this, &TForm4::Button3Click);
}

void TForm4::buildCatalogueTab(QWidget *page) {
    auto *column = new QVBoxLayout(page);
    // Filled by position, so the values must keep the order in which BrowserLook takes them. The
    // lambda names the detail captions, starting with DBEdit13_caption for i = 0, which carries on
    // after the reader's DBEdit12.
    const browse::BrowserLook look = {
        {{"Код_издания", "Код_изд", 60},
         {"Название_вида", "Вид", 90},
         {"Предметная_рубрика", {}, 200},
         {"Автор_ФИО", "Автор", 200},
         {"Заглавие", {}, 290}},
        13,
        [](int i) { return "DBEdit" + QString::number(13 + i) + "_caption"; },
        0,
        false,
        "GroupBox4",
        180,
        "DBImage3",
        150,
        QFrame::StyledPanel,
    };
    Browser = new browse::CatalogueBrowser(connection_, look, page, column, this);
    // These are second names for the browser's own objects, not new ones: opening ADOQuery6 here
    // is opening the browser's query. They are valid only once Browser has been created.
    ADOQuery6 = Browser->ADOQuery6;
    ADOQuery7 = Browser->ADOQuery7;
    DataSource6 = Browser->DataSource6;
    DataSource7 = Browser->DataSource7;
    DBGrid6 = Browser->DBGrid6;
    DetailFields = Browser->Details;
    DBMemo1 = Browser->DBMemo1;
    DBImage3 = Browser->Cover;
    DBNavigator1 = Browser->DBNavigator1;
    Browser->NavigatorBar->addStretch(1);
    ui::connectGuarded(DBNavigator1, &ui::DBNavigator::clicked, this, &TForm4::DBNavigator1Click);
}

void TForm4::buildBindingsTab(QWidget *page) {
    auto *column = new QVBoxLayout(page);
    DBGrid4 = new ui::DBGrid("DBGrid4", page);
    // The grid stays empty until FormActivate() opens ADOQuery8, the query behind this source.
    DBGrid4->setDataSource(DataSource8);
    DBGrid4->addColumn("Номер_переплета", "№переплета");
    // Narrow enough that the last column, "Наличие", shows without scrolling.
    DBGrid4->addColumn("Автор_ФИО", "Автор", 120);
    DBGrid4->addColumn("Заглавие", {}, 180);
    DBGrid4->addColumn("Номер_тома", "№тома");
    DBGrid4->addColumn("Библиотечн_шифр", "ББК");
    DBGrid4->addColumn("Предметная_рубрика");
    DBGrid4->addColumn("Индекс ISBN");
    DBGrid4->addColumn("Наличие");
    DBGrid4->setReadOnly(true);
    DBGrid4->setAccessibleName("Переплеты");
    column->addWidget(DBGrid4, 1);
    DBNavigator3 = new ui::DBNavigator("DBNavigator3", page);
    DBNavigator3->setDataSource(DataSource8);
    // The grid is read-only, so the navigator offers just the moves between rows.
    DBNavigator3->setVisibleButtons(ui::DBNavigator::MoveButtons);
    column->addWidget(DBNavigator3, 0, Qt::AlignLeft);
}

void TForm4::buildMenu() {
    QMenuBar *menu = mainMenu();
    auto open = [this](QAction *item, int window) {
        // The window number is captured by value, since the parameter is gone when the item is
        // clicked. The form is looked up at the click and not here, so a window may be created
        // after this menu; a null result becomes an error message instead of a crash.
        ui::connectGuarded(item, &QAction::triggered, this, [window] {
            ui::Form *form = app::forms().form(window);
            if (!form)
                throw data::Error("Окно " + QString::number(window) + " не создано.");
            form->ShowModal();
        });
    };
    ui::connectGuarded(ui::addMenuItem(menu, "N3", "&Выйти"), &QAction::triggered, this, &TForm4::N3Click);
    QMenu *main = ui::addSubMenu(menu, "N19", "&Справочники Основные");
    // The last argument is the window's number, which need not match the item's name: N20 opens
    // window 19 and N5 opens window 6, while N8 opens window 8.
    open(ui::addMenuItem(main, "N20", "Изменение списка &Изданий"), 19);
    open(ui::addMenuItem(main, "N21", "Изменение списка &Переплетов"), 20);
    open(ui::addMenuItem(main, "N22", "&Размещение переплетов"), 21);
    QMenu *aux = ui::addSubMenu(menu, "N4", "Справочники Вспо&могательные");
    open(ui::addMenuItem(aux, "N5", "&Виды изданий"), 6);
    open(ui::addMenuItem(aux, "N6", "&Предметная рубрика"), 7);
    QMenu *publishers = ui::addSubMenu(aux, "N7", "&Издательства");
    open(ui::addMenuItem(publishers, "N8", "&Издательства"), 8);
    open(ui::addMenuItem(publishers, "N9", "&Города"), 9);
    open(ui::addMenuItem(aux, "N10", "&Редакторы"), 10);
    open(ui::addMenuItem(aux, "N11", "&Составители"), 11);
    open(ui::addMenuItem(aux, "N12", "&Характер переиздания "), 12);
    open(ui::addMenuItem(aux, "N13", "&Языки"), 13);
    open(ui::addMenuItem(aux, "N14", "П&ереводчики"), 14);
    open(ui::addMenuItem(aux, "N15", "Худо&жники"), 15);
    open(ui::addMenuItem(aux, "N16", "&Авторы"), 16);
    open(ui::addMenuItem(aux, "N17", "&Заглавия"), 17);
    open(ui::addMenuItem(aux, "N18", "А&ннотации"), 18);
    // The lists across readers, after the menus of the description (F7, F8 from anywhere in the window).
    ListsMenu = ui::addSubMenu(menu, "ListsMenu", "&Долги и заказы");
    WaitingOrdersItem = ui::addMenuItem(ListsMenu, "WaitingOrdersItem", "&Ждущие заказы");
    WaitingOrdersItem->setShortcut(QKeySequence(Qt::Key_F7));
    OverdueLoansItem = ui::addMenuItem(ListsMenu, "OverdueLoansItem", "&Просроченные выдачи");
    OverdueLoansItem->setShortcut(QKeySequence(Qt::Key_F8));
    ui::connectGuarded(WaitingOrdersItem, &QAction::triggered, this, &TForm4::openWaitingOrders);
    ui::connectGuarded(OverdueLoansItem, &QAction::triggered, this, &TForm4::openOverdueLoans);
}

qint32 TForm4::readerKey() const {
    bool ok = false;
    // The text is the key itself, so an entry reading 17 gives 17. With nothing picked the text is
    // empty, toInt() reports failure and the caller is stopped before it opens a query with a
    // meaningless key 0.
    const qint32 key = ComboBox3->text().toInt(&ok);
    if (!ok)
        throw data::Error("Сначала выберите читателя: укажите его абонементский номер в списке "
                          "«Абонементский № читателя».");
    return key;
}

void TForm4::reloadDesk(qint32 key) {
    // Takes the key as an argument instead of asking readerKey(), so the reader is settled by the
    // caller. Both queries are reopened to fetch the rows anew and put on their first row, and the
    // status bar is counted last. The reader's own row in ADOQuery3 is not read again.
    Label37->setText(QString::number(circulation_->countOnHand(key)));
    data::ReopenQuery(*ADOQuery4, data::queries::loansOf(key));
    ADOQuery4->first();
    data::ReopenQuery(*ADOQuery5, data::queries::newOrdersOf(key));
    ADOQuery5->first();
    refreshWaiting();
}

void TForm4::refreshWaiting() {
    const desk::WaitingCounts waiting = desk::waitingCounts(connection_);
    // Overdue depends on the day, taken from the same Clock that circulation_ was given, so both
    // go by one date.
    const int overdue = desk::overdueCount(connection_, ui::Clock::instance().today());
    // A changed count is a changed panel name, which a screen reader hears as a status
    // change; the focus stays where it is.
    StatusBar1->setPanelText(WaitingPanel,
                             QString::number(waiting.orders) + " от " + QString::number(waiting.readers) + " чит.");
    StatusBar1->setPanelText(OverduePanel, QString::number(overdue));
}

// Wired to the connection's notice of changed relations, where it gives one.
void TForm4::relationsChanged(const QSet<QString> &relations) {
    // Relations whose changes can alter the two counts or the two list windows. A new source for
    // any of these needs its relation added here, or changes to it pass unnoticed.
    static const QSet<QString> shown = {"Заказы_книг", "Выдача", "Переплеты", "Читатели", "Размещение"};
    if (!isVisible() || !relations.intersects(shown)) // activation counts anew
        return;
    refreshWaiting();
    // The pointer is null until the list is first opened, and a closed window is left alone, so
    // just the list on screen is read again.
    if (WaitingOrders && WaitingOrders->isVisible())
        WaitingOrders->reload();
    if (OverdueLoans && OverdueLoans->isVisible())
        OverdueLoans->reload();
}

void TForm4::follow(data::ChangeWatch &watch) {
    // Without this call the counts follow only what is done through this form, not the notices of
    // the watch.
    ui::connectGuarded(&watch, &data::ChangeWatch::relationsChanged, this, &TForm4::relationsChanged);
}

void TForm4::openWaitingOrders() {
    // Made at the first opening and kept for later ones, as a child of this form.
    if (!WaitingOrders)
        WaitingOrders = new desk::WaitingOrdersWindow(connection_, this);
    WaitingOrders->ShowModal();
    // ShowModal() returns when the window is closed, and ChosenCard then holds the card to open;
    // empty means that no reader was chosen. The card is copied first, and the counts are brought
    // up to date before openReader(), which may throw.
    const QString card = WaitingOrders->ChosenCard;
    refreshWaiting();
    if (!card.isEmpty())
        openReader(card);
}

void TForm4::openOverdueLoans() {
    if (!OverdueLoans)
        OverdueLoans = new desk::OverdueLoansWindow(connection_, this);
    OverdueLoans->ShowModal();
    // Counted again after closing, since time has passed and loans may have changed while the list
    // was open.
    refreshWaiting();
}

void TForm4::openReader(const QString &card) {
    // The match must be exact: a partial one could open card 123 when 12 was asked for.
    const int i = ComboBox2->findText(card, Qt::MatchExactly);
    if (i < 0)
        throw data::Error("Читателя с абонементским номером «" + card + "» нет в списке «Абонементский № читателя».");
    // The entry is selected first, because ComboBox2Click() reads both the text and the index from
    // the box. The focus goes to the orders grid last, after its tab has been brought to the
    // front.
    ComboBox2->setItemIndex(i);
    ComboBox2Click();
    PageControl1->setTabIndex(1);
    DBGrid1->setFocus();
}

// ---------------------------------------------------------------- handlers

void TForm4::FormActivate() {
    browse::showUser(StatusBar1, "Библиотекаря фИО");
    PageControl1->setTabIndex(0);
    // Activation leaves no reader selected, so the placement sheet is unavailable until the next
    // pick.
    Button3->setEnabled(false);
    data::ReopenQuery(*ADOQuery1, librarianText(app::session().UserCode));
    // Has to be reopened before the two boxes are filled below, as both take their entries from
    // its rows.
    data::ReopenQuery(*ADOQuery2, kReadersText);
    Browser->reload();
    data::ReopenQuery(*ADOQuery8, data::queries::bindings());
    ADOQuery8->first();

    // Both lists keep showing the reader picked before, with no entry selected. Their
    // entries are read from the readers' rows as they are looked at.
    ui::listColumn(ComboBox2, ADOQuery2, "Номер_билета");
    // Same query and so the same row order as the line above; ComboBox2Click() relies on it to
    // carry the index from one box to the other.
    ui::listColumn(ComboBox3, ADOQuery2, "Код_читателя");
    ADOQuery2->last(); // where walking the list would have left it
    // Empties the reader's form, while the loans and orders of the earlier pick are left as they
    // are.
    ADOQuery3->close();
    refreshWaiting();
}

void TForm4::ComboBox2Click() {
    Button3->setEnabled(true);
    LastCardNumber = ComboBox2->text();
    // Must come before readerKey(), which reads ComboBox3: picking entry 4 selects entry 4 there,
    // and its text is the key. Without this step the key would be that of the earlier pick, or
    // missing.
    ComboBox3->setItemIndex(ComboBox2->itemIndex());
    const qint32 key = readerKey();
    data::ReopenQuery(*ADOQuery3, data::queries::reader(key));
    // All the reader's loans, returned or not, are shown and counted.
    data::ReopenQuery(*ADOQuery4, data::queries::loansOf(key));
    ADOQuery4->first();
    Label37->setText(QString::number(circulation_->countOnHand(key)));
    Label19->setText(QString::number(circulation_->countLate(key)));

    data::ReopenQuery(*ADOQuery5, newOrdersText(key));
    // The grid has just been loaded with the full history, so the filter is set back to match what
    // it shows.
    RadioButton3->setChecked(true);
}

// Puts the last picked number back when the text is edited, so that typing does not make the box
// name a reader other than the one loaded.
void TForm4::ComboBox2Change() { ComboBox2->setText(LastCardNumber); }

// readerKey() is evaluated before the query is touched: with no reader picked it throws and the
// grid keeps its contents. The same holds for the other radio button.
void TForm4::RadioButton3Click() { data::ReopenQuery(*ADOQuery4, data::queries::loansOf(readerKey())); }

void TForm4::RadioButton4Click() { data::ReopenQuery(*ADOQuery4, loansOutText(readerKey())); }

void TForm4::markReturned(bool returned) {
    if (!ADOQuery4->active() || ADOQuery4->isEmpty())
        return; // no loan to mark
    // The mark goes to the query's current row, the one selected in the history grid. The value
    // can be set only between edit() and post(), and the counts are taken after post() so that
    // they see the stored mark.
    ADOQuery4->edit();
    ADOQuery4->fieldByName("Вернули").setValue(returned);
    ADOQuery4->post();
    refreshWaiting(); // a loan marked returned is no longer overdue
}

void TForm4::true1Click() { markReturned(true); }

void TForm4::false1Click() {
    // markReturned() makes the same check, but the row's fields are read here before it is called.
    if (!ADOQuery4->active() || ADOQuery4->isEmpty())
        return;
    // A processed return has put its binding back in stock; taking the mark back would
    // count the book as on hand while it stands on the shelf.
    if (circulation_->returnCompleted(ADOQuery4->fieldByName("Код_выдачи").asInteger())) {
        ui::Dialogs::instance().information("Возврат этой книги уже обработан: переплет № " +
                                            ADOQuery4->fieldByName("Номер_переплета").asString() +
                                            " уже в наличии. Отметку «false» поставить нельзя.");
        return;
    }
    markReturned(false);
}

// The creators follow the current publication by its key (the browser does so on every
// move of the catalogue, the grid's own included).
void TForm4::DBNavigator1Click() { Browser->follow(); }

// Button1Click: order_processing.cpp; Button2Click: return_processing.cpp.

// ---------------------------------------------------------------- placement sheet
// Button3: enabled by a reader pick and at the start of order processing, disabled by
// activation and after a sheet.
void TForm4::Button3Click() {
    // The sheet is built from the new orders now loaded for the reader and from the placements.
    // Its name joins the card number of the last pick with the current time.
    const desk::SheetModel sheet = desk::placementSheet(*ADOQuery5, *ADOQuery13);
    desk::SheetWriter::instance().show(sheet, desk::placementSheetName(LastCardNumber, ui::Clock::instance().now()));
    // Reached only if the sheet was shown: when building or showing it throws, the button stays
    // enabled and the librarian can try again.
    Button3->setEnabled(false);
}
// ---------------------------------------------------------------- end of placement sheet

void TForm4::N3Click() {
    // Leaving is handed to the login window's own Button2 handler, so both ways out share one
    // path. The pointer is tested because that window may not exist.
    TForm2 *login = app::forms().Form2;
    if (!login)
        throw data::Error("Окно входа не создано.");
    login->Button2Click();
}
