#include "catalogue/holdings_editor.h"

#include "ui/controls.h"

#include <QHBoxLayout>
#include <QStackedLayout>

namespace catalogue {

namespace {

ui::DBGrid *makeGrid(const QString &name, data::DataSource *source, const QList<ListColumn> &columns, QWidget *parent) {
    auto *grid = new ui::DBGrid(name, parent);
    grid->setDataSource(source);
    for (const ListColumn &c : columns)
        grid->addColumn(c.field, c.title, c.width);
    grid->setReadOnly(true);
    return grid;
}

} // namespace

GridArea makeGridArea(const QString &detailName, data::DataSource *detail, const QString &listName,
                      data::DataSource *list, const QList<ListColumn> &columns, QWidget *parent) {
    auto *area = new QWidget(parent);
    // Stacked, so that the area keeps its height whichever grid it shows.
    auto *layout = new QStackedLayout(area);
    GridArea a{area, makeGrid(detailName, detail, columns, area), makeGrid(listName, list, columns, area)};
    layout->addWidget(a.detail);
    layout->addWidget(a.list);
    return a;
}

QPushButton *makeChoiceButton(const QString &name, QWidget *parent, const QString &caption) {
    auto *b = ui::make<QPushButton>(name, parent, caption);
    b->setEnabled(false);
    return b;
}

QHBoxLayout *makeAcceptStrip(const QString &navigatorName, data::DataSource *source, ui::DBNavigator *&navigator,
                             QPushButton *&accept, QWidget *parent) {
    auto *strip = new QHBoxLayout;
    navigator = new ui::DBNavigator(navigatorName, parent);
    navigator->setDataSource(source);
    navigator->setVisibleButtons(ui::DBNavigator::AllButPost);
    navigator->setFixedWidth(300);
    strip->addWidget(navigator);
    accept = ui::make<QPushButton>("Button13", parent, "&Принять");
    accept->setEnabled(false);
    strip->addWidget(accept, 1);
    return strip;
}

void EditorLayouts::set(bool edit) const {
    for (const GridArea &a : areas)
        static_cast<QStackedLayout *>(a.widget->layout())->setCurrentWidget(edit ? a.list : a.detail);
    for (QWidget *w : editControls)
        w->setEnabled(edit);
    // Typing or clicking while only browsing would start an edit that no button of the
    // browse layout can finish.
    for (ui::DBEdit *e : entries)
        e->setReadOnly(!edit);
    for (ui::DBCheckBox *c : checkBoxes)
        c->setReadOnly(!edit);
    if (edit && firstInEdit)
        firstInEdit->setFocus();
}

bool isEditing(const data::Dataset &ds) { return ds.state() == data::State::Edit || ds.state() == data::State::Insert; }

void assignPickedKey(data::Dataset &list, data::Dataset &row, const QString &field) {
    if (!list.active() || list.currentIndex() < 0)
        throw data::Error("Список пуст: выбрать нечего.");
    const QVariant key = list.fieldByName(field).value();
    if (!key.isValid())
        throw data::Error("Выбранная запись ещё не сохранена: сохраните её, затем выберите.");
    // The edit layout stays when the navigator moves on, but the row it landed on is not
    // being edited: the dataset refuses the assignment rather than the key going into a
    // row the user did not choose to change.
    row.fieldByName(field).setValue(key);
}

} // namespace catalogue
