/*
 * Builds the grids and the status bar that show a reader's circulation, so that windows differ
 * only in the names, data sources and column widths they pass in. Both grid functions hand a fixed
 * column table to one private builder and then set what is particular to them. The status bar is
 * made first with its fixed captions, and showUser later fills the remaining panels by index.
 */
#include "browse/circulation_views.h"

#include "app/session.h"
#include "ui/clock.h"

namespace browse {

namespace {

// One grid column as written in the tables below; both texts are UTF-8 literals, converted when
// the grid is built.
struct Column {
    const char *field;
    const char *title;
    bool red;
};

// Adds the columns in table order, which is their order on screen. Widths are looked up by field,
// not by title: with a map holding only "Заглавие" -> 200, that column gets 200 and the others get
// -1, the default.
ui::DBGrid *grid(const QString &name, data::DataSource *source, const QList<Column> &columns,
                 const ColumnWidths &widths, QWidget *parent) {
    auto *g = ui::make<ui::DBGrid>(name, parent);
    g->setDataSource(source);
    for (const Column &c : columns) {
        const QString field = QString::fromUtf8(c.field);
        // Held by reference so that the title colour set below reaches the grid's own column and
        // not a copy.
        ui::GridColumn &column = g->addColumn(field, QString::fromUtf8(c.title), widths.value(field, -1));
        if (c.red)
            column.titleColor = Qt::red;
    }
    return g;
}

} // namespace

ui::DBGrid *loanHistoryGrid(const QString &name, data::DataSource *source, const ColumnWidths &widths,
                            QWidget *parent) {
    ui::DBGrid *g = grid(name, source,
                         {{"Код_выдачи", "Код", false},
                          {"Номер_переплета", "№ перепл.", false},
                          {"Автор_ФИО", "Автор", false},
                          {"Заглавие", "", false},
                          {"Дата_выдачи", "", false},
                          {"Срок", "", false},
                          {"Дата_возврата", "", false},
                          {"Вернули", "", true},
                          {"Библиотечн_шифр", "ББК", false},
                          {"Предметная_рубрика", "", false},
                          {"Название_вида", "Вид", false},
                          {"Номер_тома", "№ тома", false},
                          {"Повторность", "", false},
                          {"Характер_переиздания", "", false},
                          {"Индекс ISBN", "", false}},
                         widths, parent);
    g->setReadOnly(true);
    g->setAccessibleName("История выдаваемых книг");
    return g;
}

ui::DBGrid *orderedBooksGrid(const QString &name, data::DataSource *source, const ColumnWidths &widths,
                             QWidget *parent) {
    ui::DBGrid *g = grid(name, source,
                         {{"Номер_переплета", "№ перепл.", false},
                          {"Автор_ФИО", "Автор", false},
                          {"Заглавие", "", false},
                          {"Библиотечн_шифр", "ББК", false},
                          {"Выдать_ли", "", true},
                          {"На_количество_дней", "Кол_дней", true},
                          {"Предметная_рубрика", "", false},
                          {"Название_вида", "Вид", false},
                          {"Номер_тома", "№ тома", false},
                          {"Повторность", "", false},
                          {"Характер_переиздания", "", false},
                          {"Индекс ISBN", "", false}},
                         widths, parent);
    g->setAccessibleName("Заказанные книги");
    return g;
}

// The order of these panels is a contract with showUser, which addresses them by number from 0.
ui::StatusBar *userStatusBar(const QString &name, QWidget *parent) {
    auto *bar = ui::make<ui::StatusBar>(name, parent);
    bar->addPanel(120, "Роль пользователя");
    bar->addPanel(120);
    bar->addPanel(140, "ФИО");
    bar->addPanel(300);
    bar->addPanel(60, "Сегодня");
    bar->addPanel(70);
    return bar;
}

// Panels 0 and 4 keep their captions; 1, 2, 3 and 5 are overwritten. A panel inserted in
// userStatusBar shifts these numbers.
void showUser(ui::StatusBar *bar, const QString &userCaption) {
    const TUserSession &session = app::session();
    bar->setPanelText(1, session.RoleName);
    bar->setPanelText(2, userCaption);
    bar->setPanelText(3, session.UserName);
    bar->setPanelText(5, ui::Clock::instance().todayText());
}

} // namespace browse
