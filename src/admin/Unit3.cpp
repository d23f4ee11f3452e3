#include "admin/Unit3.h"

#include "app/Unit2.h"
#include "app/forms.h"
#include "ui/application.h"
#include "ui/clock.h"
#include "ui/guard.h"
#include "ui/picture_menu.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QVBoxLayout>

TForm3::TForm3(data::Connection &connection, QWidget *parent) : ui::Form("Form3", parent), connection_(connection) {
    setCaption("Администрирование");
    setClientSize(980, 560);

    auto query = [&](const QString &name) { return new data::Query(connection, name, this); };
    ADOQuery1 = query("ADOQuery1");
    ADOQuery3 = query("ADOQuery3");
    ADOQuery2 = query("ADOQuery2");
    ADOQuery10 = query("ADOQuery10");
    ADOQuery4 = query("ADOQuery4");
    ADOQuery9 = query("ADOQuery9");
    DataSource1 = new data::DataSource("DataSource1", ADOQuery1, this);
    DataSource2 = new data::DataSource("DataSource2", ADOQuery3, this);
    DataSource3 = new data::DataSource("DataSource3", ADOQuery10, this);
    DataSource4 = new data::DataSource("DataSource4", ADOQuery4, this);

    N3 = ui::addMenuItem(mainMenu(), "N3", "&Выйти");
    OpenPictureDialog1 = new ui::PictureDialog(ui::PictureDialog::Kind::Open, "OpenPictureDialog1", this);
    SavePictureDialog1 = new ui::PictureDialog(ui::PictureDialog::Kind::Save, "SavePictureDialog1", this);

    auto *layout = new QVBoxLayout(client());
    PageControl1 = ui::make<ui::PageControl>("PageControl1", client());
    layout->addWidget(PageControl1, 1);
    layout->addWidget(ui::makeBanner("Banner", client()));

    // Tab "Библиотекари".
    QWidget *page1 = PageControl1->addPage("TabSheet1", "&Библиотекари");
    DBGrid1 = ui::make<ui::DBGrid>("DBGrid1", page1);
    DBGrid1->setDataSource(DataSource1);
    DBGrid1->addColumn("Код_библиотекаря", "Код", 40).readOnly = true; // the database assigns it
    DBGrid1->addColumn("Фамилия", {}, 100);
    DBGrid1->addColumn("Имя", {}, 80);
    DBGrid1->addColumn("Отчество", {}, 100);
    DBGrid1->addColumn("Адрес", {}, 140);
    DBGrid1->addColumn("Телефон_дом", "Тел_дом", 70);
    DBGrid1->addColumn("Телефон_моб", "Тел_моб", 110);
    DBNavigator1 = ui::make<ui::DBNavigator>("DBNavigator1", page1);
    DBNavigator1->setDataSource(DataSource1);
    DBImage1 = ui::make<ui::DBImage>("DBImage1", page1);
    DBImage1->setDataSource(DataSource1, "Фотография");
    DBImage2 = ui::make<ui::DBImage>("DBImage2", page1);
    DBImage2->setDataSource(DataSource2, "Фотография");
    PopupMenu1 = ui::makePictureMenu("PopupMenu1", "N1", "N2", DBImage1);
    N1 = PopupMenu1->item("N1");
    N2 = PopupMenu1->item("N2");
    Label1 = ui::make<QLabel>("Label1", page1, "Пароль");
    Edit1 = ui::make<QLineEdit>("Edit1", page1);
    Button1 = ui::make<QPushButton>("Button1", page1, "&Принять");
    StatusBar1 = ui::make<ui::StatusBar>("StatusBar1", page1);
    StatusBar1->addPanel(145, "Роль пользователя");
    StatusBar1->addPanel(100);
    StatusBar1->addPanel(140, "ФИО");
    StatusBar1->addPanel(210);
    StatusBar1->addPanel(70, "Сегодня");
    StatusBar1->addPanel(70);
    StatusBar1->addPanel(60, "Сейчас");
    StatusBar1->addPanel(50)->setMaximumWidth(QWIDGETSIZE_MAX); // the last panel may widen to show the whole time

    // Tab "Читатели".
    QWidget *page2 = PageControl1->addPage("TabSheet2", "&Читатели");
    DBGrid2 = ui::make<ui::DBGrid>("DBGrid2", page2);
    DBGrid2->setDataSource(DataSource3);
    DBGrid2->addColumn("Номер_билета", "№билета", 70);
    DBGrid2->addColumn("Фамилия", {}, 100);
    DBGrid2->addColumn("Имя", {}, 80);
    DBGrid2->addColumn("Отчество", {}, 100);
    DBGrid2->addColumn("Адрес", {}, 140);
    DBGrid2->addColumn("Телефон_дом", "Тел_дом", 70);
    DBGrid2->addColumn("Телефон_моб", "Тел_моб", 110);
    DBNavigator2 = ui::make<ui::DBNavigator>("DBNavigator2", page2);
    DBNavigator2->setDataSource(DataSource3);
    DBImage3 = ui::make<ui::DBImage>("DBImage3", page2);
    DBImage3->setDataSource(DataSource3, "Фотография");
    DBImage4 = ui::make<ui::DBImage>("DBImage4", page2);
    DBImage4->setDataSource(DataSource4, "Фотография");
    PopupMenu2 = ui::makePictureMenu("PopupMenu2", "MenuItem1", "MenuItem2", DBImage3);
    MenuItem1 = PopupMenu2->item("MenuItem1");
    MenuItem2 = PopupMenu2->item("MenuItem2");
    Label2 = ui::make<QLabel>("Label2", page2, "Пароль");
    Edit2 = ui::make<QLineEdit>("Edit2", page2);
    Button2 = ui::make<QPushButton>("Button2", page2, "&Принять");

    librarians_ = {"select * from Запрос7_Пароли_Библиотекарей where Тип_пользователя=0  order  by Код_библиотекаря;",
                   {"select * from Библиотекари order by  Код_библиотекаря;",
                    "select * from Библиотекари where Код_библиотекаря=",
                    "select * from Пароли where Код_библиотекаря=", "Код_библиотекаря", 0},
                   {"Фамилия", "Имя", "Отчество", "Адрес", "Телефон_дом", "Телефон_моб"},
                   "Введите фамилию библиотекаря: без неё учётная запись не сохраняется.",
                   ADOQuery1,
                   ADOQuery3,
                   ADOQuery2,
                   DBGrid1,
                   DBNavigator1,
                   DBImage1,
                   DBImage2,
                   Label1,
                   Edit1,
                   Button1,
                   nullptr};
    readers_ = {"select * from Запрос8_Пароли_Читателей where Тип_пользователя=1  order  by Код_читателя;",
                {"select * from Читатели order by  Код_читателя;", "select * from Читатели where Код_читателя=",
                 "select * from Пароли where Код_читателя=", "Код_читателя", 1},
                {"Номер_билета", "Фамилия", "Имя", "Отчество", "Адрес", "Телефон_дом", "Телефон_моб"},
                "Введите номер билета читателя: без него учётная запись не сохраняется.",
                ADOQuery10,
                ADOQuery4,
                ADOQuery9,
                DBGrid2,
                DBNavigator2,
                DBImage3,
                DBImage4,
                Label2,
                Edit2,
                Button2,
                nullptr};
    librarianAccounts_ = std::make_unique<admin::Accounts>(connection, librarians_.kind, *ADOQuery3, *ADOQuery2);
    readerAccounts_ = std::make_unique<admin::Accounts>(connection, readers_.kind, *ADOQuery4, *ADOQuery9);
    librarians_.accounts = librarianAccounts_.get();
    readers_.accounts = readerAccounts_.get();

    // Both tabs alike: the grid over its navigator on the left; on the right the photo,
    // under it the password entry and "Принять", and at the foot of the first tab the
    // status bar.
    for (Account *a : {&librarians_, &readers_}) {
        QWidget *page = a->grid->parentWidget();
        a->grid->setKeepEditedRow(true); // "Принять" or cancel ends an account being written
        a->grid->setReadOnly(true);
        // The last column, the mobile telephone, takes the room the grid has.
        a->grid->horizontalHeader()->setStretchLastSection(true);
        a->grid->installEventFilter(this);
        a->navigator->setVisibleButtons(ui::DBNavigator::AllButPost);
        a->navigator->setKeepEditedRow(true);
        a->hiddenPhoto->hide();
        a->photo->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        a->photo->setFixedSize(224, 280); // 4:5, leaving the readers' grid room for a whole mobile number
        ui::setMasked(a->entry);
        a->caption->setBuddy(a->entry);
        // Named after their tab ("Библиотекари", "Читатели") for screen readers.
        a->grid->setAccessibleName(ui::withoutMnemonic(PageControl1->tabText(PageControl1->indexOf(page))));
        a->photo->setAccessibleName("Фотография");
        connect(a->entry, &QLineEdit::returnPressed, a->accept, &QPushButton::click);

        auto *left = new QVBoxLayout;
        left->addWidget(a->grid, 1);
        left->addWidget(a->navigator);
        auto *password = new QHBoxLayout;
        password->addWidget(a->caption);
        password->addWidget(a->entry, 1);
        auto *right = new QVBoxLayout;
        right->addWidget(a->photo);
        right->addLayout(password);
        right->addWidget(a->accept);
        right->addStretch(1);
        auto *row = new QHBoxLayout;
        row->addLayout(left, 1);
        row->addLayout(right);
        auto *column = new QVBoxLayout(page);
        column->addLayout(row, 1);
        if (a == &librarians_)
            column->addWidget(StatusBar1);
    }

    ui::connectGuarded(DBNavigator1, &ui::DBNavigator::clicked, this, &TForm3::DBNavigator1Click);
    ui::connectGuarded(DBNavigator2, &ui::DBNavigator::clicked, this, &TForm3::DBNavigator2Click);
    ui::connectGuarded(Button1, &QPushButton::clicked, this, &TForm3::Button1Click);
    ui::connectGuarded(Button2, &QPushButton::clicked, this, &TForm3::Button2Click);
    ui::connectGuarded(N1, &QAction::triggered, this, &TForm3::N1Click);
    ui::connectGuarded(N2, &QAction::triggered, this, &TForm3::N2Click);
    ui::connectGuarded(MenuItem1, &QAction::triggered, this, &TForm3::MenuItem1Click);
    ui::connectGuarded(MenuItem2, &QAction::triggered, this, &TForm3::MenuItem2Click);
    ui::connectGuarded(N3, &QAction::triggered, this, &TForm3::N3Click);
}

// Besides the window's activation, this runs after every cancel and every successful accept, on
// either tab. It therefore reloads both lists, locks both grids and returns to the first tab, even
// when the account just written was a reader's.
void TForm3::FormActivate() {
    StatusBar1->setPanelText(1, "Администратор");
    StatusBar1->setPanelText(5, ui::Clock::instance().todayText());
    StatusBar1->setPanelText(7, ui::Clock::instance().timeText());
    data::ReopenQuery(*ADOQuery1, librarians_.listText);
    data::ReopenQuery(*ADOQuery10, readers_.listText);
    for (Account *a : {&librarians_, &readers_}) {
        a->accept->hide();
        // Disabled as well as hidden; navigatorClick() enables it again on Insert or Edit.
        a->accept->setEnabled(false);
        a->caption->hide();
        a->entry->hide();
        a->entry->setText({});      // unlike clear(), leaves no undo step holding the password
        a->grid->setReadOnly(true); // typing only into an account being added or changed
    }
    PageControl1->setTabIndex(0);
}

void TForm3::DBNavigator1Click(ui::NavigateButton button) { navigatorClick(librarians_, button); }

void TForm3::DBNavigator2Click(ui::NavigateButton button) { navigatorClick(readers_, button); }

void TForm3::Button1Click() { accept(librarians_); }

void TForm3::Button2Click() { accept(readers_); }

// The picture menus work on the visible photo. A picture loaded there reaches the person row only
// when accept() copies it to the hidden one.
void TForm3::N1Click() { ui::savePicture(*SavePictureDialog1, *DBImage1); }

void TForm3::N2Click() { ui::loadPicture(*OpenPictureDialog1, *DBImage1); }

void TForm3::MenuItem1Click() { ui::savePicture(*SavePictureDialog1, *DBImage3); }

void TForm3::MenuItem2Click() { ui::loadPicture(*OpenPictureDialog1, *DBImage3); }

// Leaving goes through the login window's own handler, so the steps for it are kept in one place.
void TForm3::N3Click() { app::forms().Form2->Button2Click(); }

// Esc in a grid drops the pending row as the navigator's cancel does; it goes through that
// cancel so that the account being added or changed ends with it.
bool TForm3::eventFilter(QObject *watched, QEvent *event) {
    // The event type is tested first, since the cast to QKeyEvent is valid only for key events.
    // When Cancel is disabled there is nothing pending, and Esc takes the form's ordinary path.
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape)
        for (Account *a : {&librarians_, &readers_})
            if (watched == a->grid && a->navigator->isButtonEnabled(ui::NavigateButton::Cancel)) {
                a->navigator->press(ui::NavigateButton::Cancel);
                // Swallows the key, so the grid does not handle the same Esc a second time.
                return true;
            }
    return ui::Form::eventFilter(watched, event);
}

// Handles what a navigator button means for the account as a whole, on top of what it does to the
// list. Insert and Edit differ only in the rows they open: fresh ones, or those of the current
// key.
void TForm3::navigatorClick(Account &a, ui::NavigateButton button) {
    switch (button) {
    case ui::NavigateButton::Insert:
    case ui::NavigateButton::Edit:
        a.accept->setEnabled(true);
        a.accept->show();
        a.caption->show();
        // Starts empty even for a change, where an empty entry means that the stored password is
        // kept.
        a.entry->setText({});
        a.entry->show();
        a.grid->setReadOnly(false);
        openWriteRows(a, button == ui::NavigateButton::Insert);
        focusFirstColumn(a);
        break;
    case ui::NavigateButton::Cancel:
        a.accounts->cancel();
        // Reloads the lists and hides the password controls, the same ending as a successful
        // accept().
        FormActivate();
        break;
    default:
        break; // moves, refresh and delete (through the view): the navigator's own action
    }
}

// The password row and the person row that "Принять" writes, new or the current account's.
void TForm3::openWriteRows(Account &a, bool adding) {
    // A new account has no key yet, so only a change reads one, from the list's current row. That
    // row must still be the account being edited when this is called, including the second call
    // after a failed store.
    if (adding)
        a.accounts->startNew();
    else
        a.accounts->startChange(a.list->fieldByName(a.kind.key).asInteger());
}

// Writes the account typed into the list's pending row. It throws if the first column is blank or
// the store fails, and in both cases the pending row, the password entry and the unlocked grid are
// left as they were.
void TForm3::accept(Account &a) {
    a.list->updateRecord(); // the cell still being typed in
    // Read before anything is stored or cancelled, because the list leaves the Insert state once
    // its row is cancelled, and the password rule and the retry both depend on it.
    const bool adding = a.list->state() == data::State::Insert;
    // Spaces alone count as empty: a surname of three blanks trims to nothing and is refused
    // before any row is written.
    if (a.list->fieldByName(a.copied.first()).asString().trimmed().isEmpty()) {
        focusFirstColumn(a);
        throw data::Error(a.firstMissing);
    }
    // Values are keyed by column name, so each copied column must exist under the same name in the
    // list's view and in the person table.
    QVariantMap values;
    for (const QString &column : a.copied)
        values.insert(column, a.list->fieldByName(column).value());
    // Must come before store(), which is what writes the person row holding this photo.
    a.hiddenPhoto->assign(*a.photo); // what the visible photo shows is stored with the person row
    // An empty entry keeps the stored password of a change.
    std::optional<QString> password;
    // With an empty entry, a change passes no password at all, while a new account passes an empty
    // text. With "abc" typed, both pass "abc".
    if (adding || !a.entry->text().isEmpty())
        password = a.entry->text();
    // The write rows are reopened on failure so that a second press of the button finds them
    // ready, and the rethrow still lets the caller report the error.
    try {
        a.accounts->store(values, password);
    } catch (...) {
        // Nothing was stored; the account stays as typed for another try or a cancel.
        openWriteRows(a, adding);
        throw;
    }
    // The data is already stored through the person and password rows, so the list's pending copy
    // is dropped, not posted, which would write the account a second time. The reload that follows
    // brings the stored row into the list.
    a.list->cancel();
    FormActivate();
}

// The keyboard goes to the first column an account is typed into, on its pending row.
void TForm3::focusFirstColumn(Account &a) {
    const int row = a.list->currentIndex();
    a.grid->setCurrentIndex(a.grid->cellIndex(row, a.grid->columnOf(a.copied.first())));
    a.grid->setFocus();
}
