#include "reader/Unit22.h"

#include "app/forms.h"
#include "reader/Unit5.h"
#include "ui/dialogs.h"
#include "ui/guard.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QVBoxLayout>

TForm22::TForm22(data::Connection &connection, QWidget *parent) : ui::Form("Form22", parent) {
    setCaption("Поиск нужного издания");
    setClientSize(520, 300);

    auto *layout = new QVBoxLayout(client());
    auto *GroupBox1 = ui::make<QGroupBox>("GroupBox1", client(), "Критерии поиска");
    auto *form = new QFormLayout(GroupBox1);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    auto criterion = [&](int n, const QString &caption, const QString &listText, const QString &column, int box) {
        auto *query = new data::Query(connection, "ADOQuery" + QString::number(n), this);
        auto *combo = ui::make<ui::ComboBox>("ComboBox" + QString::number(box), GroupBox1);
        auto *label = ui::make<QLabel>("Label" + QString::number(n), GroupBox1, caption);
        label->setBuddy(combo);
        form->addRow(label, combo);
        criteria_.append({query, combo, listText, column});
        return std::pair{query, combo};
    };
    std::tie(ADOQuery1, ComboBox1) =
        criterion(1, "Вид издания", "select * from  Вид_издания  order by  Название_вида;", "Название_вида", 1);
    std::tie(ADOQuery2, ComboBox2) =
        criterion(2, "Характер_переиздания", "select * from  Характеры  order by  Характер_переиздания;",
                  "Характер_переиздания", 2);
    std::tie(ADOQuery3, ComboBox4) =
        criterion(3, "Предметная_рубрика", "select * from  Предметная_рубрика  order by  Предметная_рубрика;",
                  "Предметная_рубрика", 4);
    std::tie(ADOQuery4, ComboBox5) =
        criterion(4, "Автор", "select * from  Авторы  order by  Автор_ФИО;", "Автор_ФИО", 5);
    std::tie(ADOQuery5, ComboBox6) =
        criterion(5, "Заглавие", "select * from  Заглавия  order by  Заглавие;", "Заглавие", 6);
    std::tie(ADOQuery6, ComboBox10) = criterion(6, "Язык", "select * from  Языки  order by  Язык;", "Язык", 10);
    layout->addWidget(GroupBox1);

    Button1 = ui::make<QPushButton>("Button1", client(), "&Найти   издания ");
    layout->addWidget(Button1);
    setDefaultButton(Button1);
    layout->addStretch(1);
    layout->addWidget(ui::makeBanner("Banner", client(), 16));

    ui::connectGuarded(Button1, &QPushButton::clicked, this, &TForm22::Button1Click);
    for (const Criterion &c : criteria_) // Enter in a box searches too
        ui::connectGuarded(c.box->lineEdit(), &QLineEdit::returnPressed, this, &TForm22::Button1Click);
}

// The lists are filled once a run: reference rows added later are offered at the next start.
// Each list shows its query's rows as they were at open, entry by entry as they are looked
// at, so a list of hundreds of thousands costs nothing until it is scrolled or searched.
void TForm22::FormCreate() {
    for (const Criterion &c : criteria_) {
        data::ReopenQuery(*c.query, c.listText);
        c.box->clearItems();
        c.box->setItemIndex(-1);
        ui::listColumn(c.box, c.query, c.column);
        c.query->last(); // where walking the list would have left it
    }
}

void TForm22::FormActivate() {
    for (const Criterion &c : criteria_)
        c.box->setItemIndex(-1);
    ComboBox1->setFocus();
}

// The first box with any text, blanks included, is the one criterion; the text is bound
// as a parameter, so it is searched for exactly as typed.
void TForm22::Button1Click() {
    if (!app::forms().Form5)
        throw data::Error("Окно читателя не создано.");
    data::Query &catalogue = *app::forms().Form5->ADOQuery6;
    QString text = "select *  from  Запрос4_Издания  ";
    for (const Criterion &c : criteria_) {
        if (!c.box->text().isEmpty()) {
            text += "where " + c.column + "=:criterion";
            catalogue.setParam("criterion", c.box->text());
            break;
        }
    }
    text += "  order by Код_издания";
    data::ReopenQuery(catalogue, text);
    const int found = catalogue.recordCount();
    if (found != 0) {
        ui::Dialogs::instance().information("По заданным критериям поиска найденно " + QString::number(found) +
                                            " Изданий!");
        Close();
    } else if (ui::Dialogs::instance().question("Не найденно ни одного Издания, по заданным критериям поиска!\\n "
                                                "Желаете изменить критерии поиска и искать заново?")) {
        FormActivate(); // empty boxes for a new search
    } else {
        Close();
    }
}
