#include "reader/Unit5.h"

#include "app/Unit2.h"
#include "app/forms.h"
#include "app/session.h"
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
const QString TForm5::kNoStock = QStringLiteral("Книг данного издания сейчас нет в наличии! Все выданы.");
const QString TForm5::kNoPublication =
    QStringLiteral("В каталоге нет текущего издания! Нажмите «Показать все Издания» или найдите другое издание.");

namespace {

const QString kCatalogueText = QStringLiteral("select * from  Запрос4_Издания  order by Код_издания;");
const QString kCreatorsText = QStringLiteral("select * from  Запрос5_Создатели  order by Код_издания;");

QString userCode() { return QString::number(app::session().UserCode); }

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

    auto query = [&](const QString &name) { return new data::Query(connection, name, this); };
    ADOQuery1 = query("ADOQuery1");
    ADOQuery2 = query("ADOQuery2");
    ADOQuery3 = query("ADOQuery3");
    ADOQuery4 = query("ADOQuery4");
    ADOQuery5 = query("ADOQuery5");
    ADOQuery6 = query("ADOQuery6");
    ADOQuery7 = query("ADOQuery7");
    DataSource1 = new data::DataSource("DataSource1", ADOQuery1, this);
    DataSource2 = new data::DataSource("DataSource2", ADOQuery2, this);
    DataSource3 = new data::DataSource("DataSource3", ADOQuery3, this);
    DataSource6 = new data::DataSource("DataSource6", ADOQuery6, this);
    DataSource7 = new data::DataSource("DataSource7", ADOQuery7, this);

    N1 = ui::addMenuItem(mainMenu(), "N1", "Выйти");

    auto *layout = new QVBoxLayout(client());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    PageControl1 = ui::make<ui::PageControl>("PageControl1", client());
    layout->addWidget(PageControl1, 1);

    // Caption labels are numbered around Label3, the stock label.
    int labels = 0;
    auto caption = [&](const QString &text, QWidget *parent) {
        ++labels;
        if (labels == 3)
            ++labels;
        return ui::make<QLabel>("Label" + QString::number(labels), parent, text);
    };
    int edits = 0;
    auto field = [&](QGridLayout *grid, int row, int col, const QString &text, data::DataSource *src,
                     const QString &column) {
        QWidget *parent = grid->parentWidget();
        auto *edit = ui::make<ui::DBEdit>("DBEdit" + QString::number(++edits), parent);
        edit->setDataSource(src, column);
        edit->setReadOnly(true);
        grid->addWidget(caption(text, parent), row, col);
        grid->addWidget(edit, row, col + 1);
        return edit;
    };

    // Tab 1: the profile.
    QWidget *page1 = PageControl1->addPage("TabSheet1", "Анкета Читателя");
    auto *profile = new QHBoxLayout(page1);
    auto *profileFields = new QWidget(page1);
    auto *profileGrid = new QGridLayout(profileFields);
    const QStringList profileColumns = {"Номер_билета", "Фамилия",     "Имя",        "Отчество",
                                        "Адрес",        "Телефон_дом", "Телефон_моб"};
    for (int i = 0; i < profileColumns.size(); ++i)
        field(profileGrid, i, 0, i == 0 ? QStringLiteral("Абонементский № читателя") : profileColumns[i], DataSource1,
              profileColumns[i]);
    profileGrid->setColumnMinimumWidth(1, 320);
    profileGrid->setRowStretch(profileColumns.size(), 1);
    profile->addWidget(profileFields);
    profile->addStretch(1);
    DBImage1 = ui::make<ui::DBImage>("DBImage1", page1);
    DBImage1->setDataSource(DataSource1, "Фотография");
    DBImage1->setFrameShape(QFrame::Box);
    DBImage1->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Ignored);
    DBImage1->setFixedWidth(420);
    profile->addWidget(DBImage1);

    // Tab 2: loan history and new orders.
    QWidget *page2 = PageControl1->addPage("TabSheet2", "Заказать  книги");
    auto *orders = new QVBoxLayout(page2);
    auto *GroupBox1 = ui::make<QGroupBox>("GroupBox1", page2, "История выдаваемых книг");
    auto *historyLayout = new QVBoxLayout(GroupBox1);
    DBGrid3 = ui::make<ui::DBGrid>("DBGrid3", GroupBox1);
    DBGrid3->setDataSource(DataSource2);
    DBGrid3->addColumn("Код_выдачи", "Код");
    DBGrid3->addColumn("Номер_переплета", "№ перепл.");
    DBGrid3->addColumn("Автор_ФИО", "Автор", 160);
    DBGrid3->addColumn("Заглавие", {}, 200);
    DBGrid3->addColumn("Дата_выдачи");
    DBGrid3->addColumn("Срок");
    DBGrid3->addColumn("Дата_возврата");
    DBGrid3->addColumn("Вернули").titleColor = Qt::red;
    DBGrid3->addColumn("Библиотечн_шифр", "ББК");
    DBGrid3->addColumn("Предметная_рубрика", {}, 160);
    DBGrid3->addColumn("Название_вида", "Вид");
    DBGrid3->addColumn("Номер_тома", "№ тома");
    DBGrid3->addColumn("Повторность");
    DBGrid3->addColumn("Характер_переиздания");
    DBGrid3->addColumn("Индекс ISBN");
    DBGrid3->setReadOnly(true);
    historyLayout->addWidget(DBGrid3);
    orders->addWidget(GroupBox1, 1);

    auto *GroupBox2 = ui::make<QGroupBox>("GroupBox2", page2, "Заказанные книги");
    auto *ordersLayout = new QVBoxLayout(GroupBox2);
    DBGrid1 = ui::make<ui::DBGrid>("DBGrid1", GroupBox2);
    DBGrid1->setDataSource(DataSource3);
    DBGrid1->addColumn("Номер_переплета", "№ перепл.");
    DBGrid1->addColumn("Автор_ФИО", "Автор", 160);
    DBGrid1->addColumn("Заглавие", {}, 200);
    DBGrid1->addColumn("Библиотечн_шифр", "ББК");
    DBGrid1->addColumn("Выдать_ли").titleColor = Qt::red;
    DBGrid1->addColumn("На_количество_дней", "Кол_дней").titleColor = Qt::red;
    DBGrid1->addColumn("Предметная_рубрика", {}, 160);
    DBGrid1->addColumn("Название_вида", "Вид");
    DBGrid1->addColumn("Номер_тома", "№ тома");
    DBGrid1->addColumn("Повторность");
    DBGrid1->addColumn("Характер_переиздания");
    DBGrid1->addColumn("Индекс ISBN");
    // Approving a loan is the librarian's: the reader only looks at the orders.
    DBGrid1->setReadOnly(true);
    ordersLayout->addWidget(DBGrid1);
    Button1 = ui::make<QPushButton>("Button1", GroupBox2, "Оформить заказ");
    ordersLayout->addWidget(Button1);
    orders->addWidget(GroupBox2, 1);

    // Tab 3: the catalogue.
    QWidget *page3 = PageControl1->addPage("TabSheet3", "Выбрать Издания");
    auto *catalogue = new QVBoxLayout(page3);
    auto *topBar = new QHBoxLayout;
    Button3 = ui::make<QPushButton>("Button3", page3, "Найти нужное Издание");
    Button2 = ui::make<QPushButton>("Button2", page3, "Показать все Издания");
    topBar->addWidget(Button3);
    topBar->addWidget(Button2);
    topBar->addStretch(1);
    catalogue->addLayout(topBar);

    DBGrid6 = ui::make<ui::DBGrid>("DBGrid6", page3);
    DBGrid6->setDataSource(DataSource6);
    DBGrid6->addColumn("Код_издания");
    DBGrid6->addColumn("Название_вида", "Вид", 160);
    DBGrid6->addColumn("Предметная_рубрика", {}, 220);
    DBGrid6->addColumn("Автор_ФИО", "Автор", 240);
    DBGrid6->addColumn("Заглавие", {}, 340);
    DBGrid6->setReadOnly(true);
    catalogue->addWidget(DBGrid6, 1);

    auto *details = new QHBoxLayout;
    auto *left = new QWidget(page3);
    auto *leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    auto *fields = new QWidget(left);
    auto *grid = new QGridLayout(fields);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setVerticalSpacing(2);
    const QList<std::pair<QString, QString>> catalogueFields = {{"Характер_переиздания", "Характер_переиздания"},
                                                                {"Библиотечн_шифр", "Библиотечн_шифр"},
                                                                {"Номер тома", "Номер_тома"},
                                                                {"Повторность", "Повторность"},
                                                                {"Издательство", "Название"},
                                                                {"Город", "Город"},
                                                                {"Год издания", "Год_издания"},
                                                                {"Язык", "Язык"},
                                                                {"Авторский знак", "Авторский_знак"}};
    const QList<std::pair<QString, QString>> creatorsFields = {{"Дата_приобретения", "Дата_приобретения"},
                                                               {"Количество общее", "Количество_общее"},
                                                               {"Редактор", "Редактор_ФИО"},
                                                               {"Переводчик", "Переводчик_ФИО"},
                                                               {"Художник", "Художник_ФИО"},
                                                               {"Составитель", "Составитель_ФИО"},
                                                               {"Индекс ISBN", "Индекс ISBN"},
                                                               {"Цена", "Цена"},
                                                               {"Количество в наличии", "Количество_наличия"}};
    for (int i = 0; i < catalogueFields.size(); ++i)
        field(grid, i, 0, catalogueFields[i].first, DataSource6, catalogueFields[i].second);
    ui::DBEdit *inStock = nullptr;
    for (int i = 0; i < creatorsFields.size(); ++i)
        inStock = field(grid, i, 2, creatorsFields[i].first, DataSource7, creatorsFields[i].second);
    setRed(inStock, 16);
    grid->setColumnMinimumWidth(1, 170);
    grid->setColumnMinimumWidth(3, 170);
    grid->setHorizontalSpacing(6);
    leftLayout->addWidget(fields);
    Label3 = ui::make<QLabel>("Label3", left);
    setRed(Label3, 15);
    leftLayout->addWidget(Label3);
    details->addWidget(left);

    auto *GroupBox3 = ui::make<QGroupBox>("GroupBox3", page3, "Аннотация");
    auto *annotation = new QVBoxLayout(GroupBox3);
    DBMemo1 = ui::make<ui::DBMemo>("DBMemo1", GroupBox3);
    DBMemo1->setDataSource(DataSource6, "Аннотация");
    DBMemo1->setReadOnly(true);
    annotation->addWidget(DBMemo1);
    details->addWidget(GroupBox3, 1);
    DBImage2 = ui::make<ui::DBImage>("DBImage2", page3);
    DBImage2->setDataSource(DataSource6, "Фото_обложки");
    DBImage2->setFrameShape(QFrame::Box);
    DBImage2->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Ignored);
    DBImage2->setFixedWidth(190);
    details->addWidget(DBImage2);
    catalogue->addLayout(details);

    auto *bottomBar = new QHBoxLayout;
    DBNavigator1 = ui::make<ui::DBNavigator>("DBNavigator1", page3);
    DBNavigator1->setDataSource(DataSource6);
    DBNavigator1->setVisibleButtons(ui::DBNavigator::MoveButtons);
    Button4 = ui::make<QPushButton>("Button4", page3, "Добавить  текущее издание в заказ");
    bottomBar->addWidget(DBNavigator1);
    bottomBar->addWidget(Button4, 1);
    catalogue->addLayout(bottomBar);

    layout->addWidget(ui::makeBanner("Banner", client()));
    StatusBar1 = ui::make<ui::StatusBar>("StatusBar1", client());
    StatusBar1->addPanel(120, "Роль пользователя");
    StatusBar1->addPanel(120);
    StatusBar1->addPanel(140, "ФИО");
    StatusBar1->addPanel(300);
    StatusBar1->addPanel(60, "Сегодня");
    StatusBar1->addPanel(70);
    layout->addWidget(StatusBar1);

    ui::connectGuarded(PageControl1, &ui::PageControl::Change, this, &TForm5::PageControl1Change);
    ui::connectGuarded(DBNavigator1, &ui::DBNavigator::clicked, this, &TForm5::DBNavigator1Click);
    ui::connectGuarded(Button2, &QPushButton::clicked, this, &TForm5::Button2Click);
    ui::connectGuarded(Button3, &QPushButton::clicked, this, &TForm5::Button3Click);
    ui::connectGuarded(Button4, &QPushButton::clicked, this, &TForm5::Button4Click);
    ui::connectGuarded(N1, &QAction::triggered, this, &TForm5::N1Click);
    ui::connectGuarded(Button1, &QPushButton::clicked, this, &TForm5::Button1Click);
    ui::connectGuarded(DataSource6, &data::DataSource::rowChanged, this, &TForm5::DataSource6DataChange);
}

void TForm5::FormActivate() {
    const TUserSession &s = app::session();
    StatusBar1->setPanelText(1, s.RoleName);
    StatusBar1->setPanelText(2, "Абонементский № читателя");
    StatusBar1->setPanelText(3, s.UserName);
    StatusBar1->setPanelText(5, ui::Clock::instance().todayText());
    PageControl1->setTabIndex(0);
    data::ReopenQuery(*ADOQuery1, "select * from  Читатели where Код_читателя=" + userCode());
    data::ReopenQuery(*ADOQuery2, "select * from  Запрос1_Выданные_книги where Код_читателя=" + userCode() +
                                      "  order by Код_выдачи;");
    data::ReopenQuery(*ADOQuery6, kCatalogueText);
    ADOQuery6->first();
    data::ReopenQuery(*ADOQuery7, kCreatorsText);
    ADOQuery7->first();
    DataSource6DataChange();
    data::ReopenQuery(*ADOQuery4, "select * from  Заказы_книг  where Код_читателя=" + userCode() +
                                      "  and  Новый_заказ=true  order by Код_заказа;");
    ADOQuery4->first();
    data::ReopenQuery(*ADOQuery3, "select * from  Запрос2_Заказанные_книги  where Код_читателя=" + userCode() +
                                      "  and  Новый_заказ=true  order by Код_заказа;");
    ADOQuery3->first();
}

// An order added on the catalogue tab is listed once the orders tab is selected again.
void TForm5::PageControl1Change() {
    if (PageControl1->tabIndex() != 1)
        return;
    data::ReopenQuery(*ADOQuery3, "select * from  Запрос2_Заказанные_книги  where Код_читателя=" + userCode() +
                                      "  and  Новый_заказ=true  order by Код_заказа;");
    ADOQuery3->first();
}

void TForm5::DBNavigator1Click(ui::NavigateButton) { DataSource6DataChange(); }

void TForm5::Button2Click() {
    data::ReopenQuery(*ADOQuery6, kCatalogueText);
    ADOQuery6->first();
    data::ReopenQuery(*ADOQuery7, kCreatorsText);
    ADOQuery7->first();
    DataSource6DataChange();
}

void TForm5::Button3Click() {
    if (!app::forms().Form22)
        throw data::Error("Окно поиска изданий не создано.");
    app::forms().Form22->ShowModal();
}

// Orders the first in-stock binding of the current publication. Ordering changes no
// stock: that happens when the librarian issues the loan.
void TForm5::Button4Click() {
    if (!ADOQuery6->active() || ADOQuery6->currentIndex() < 0) {
        ui::Dialogs::instance().information(kNoPublication);
        return;
    }
    data::ReopenQuery(*ADOQuery5, "select * from Переплеты  where Код_издания=" +
                                      QString::number(ADOQuery6->fieldByName("Код_издания").asInteger()) +
                                      "  and Наличие=true");
    if (ADOQuery5->isEmpty()) {
        ui::Dialogs::instance().information(kNoStock);
        return;
    }
    ADOQuery5->first();
    ADOQuery4->insert();
    try {
        ADOQuery4->fieldByName("Код_читателя").setValue(app::session().UserCode);
        ADOQuery4->fieldByName("Новый_заказ").setValue(true);
        ADOQuery4->fieldByName("Выдать_ли").setValue(false);
        ADOQuery4->fieldByName("На_количество_дней").setValue(0);
        ADOQuery4->fieldByName("Код_номера_переплета").setValue(ADOQuery5->fieldByName("Код_номера_переплета").value());
        ADOQuery4->post();
    } catch (...) {
        ADOQuery4->cancel(); // a half-made order must not be posted by the next press
        throw;
    }
}

void TForm5::N1Click() {
    if (!app::forms().Form2)
        throw data::Error("Окно входа в программу не создано.");
    app::forms().Form2->Button2Click();
}

// Publications are added to the order on the catalogue tab.
void TForm5::Button1Click() {
    PageControl1->setTabIndex(2);
    DBGrid6->setFocus();
}

// The creators row and the stock label belong to the catalogue's current publication,
// found by its key, whatever moved the catalogue: the grid, the navigator or a search.
void TForm5::DataSource6DataChange() {
    if (!ADOQuery7->active())
        return;
    const bool found = ADOQuery6->active() && ADOQuery6->currentIndex() >= 0 &&
                       ADOQuery7->locate("Код_издания", ADOQuery6->fieldByName("Код_издания").value());
    data::Dataset *shown = found ? ADOQuery7 : nullptr; // no publication: empty creators fields
    if (DataSource7->dataSet() != shown)
        DataSource7->setDataSet(shown);
    showStock();
}

// Equality with zero: a negative count reads as in stock, an empty one as none.
void TForm5::showStock() {
    if (!DataSource7->dataSet()) {
        Label3->clear();
        return;
    }
    Label3->setText(ADOQuery7->fieldByName("Количество_наличия").asInteger() == 0 ? kNoStock : kInStock);
}
