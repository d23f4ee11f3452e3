/*
 * Builds ten push buttons and turns a press into one call on the dataset behind the current data
 * source. The numeric value of NavigateButton ties the parts together: it indexes the table of
 * looks, the button array and the list of enabled states, and gives the bit in the visibility
 * flags. Signals of the source lead to updateButtons, which works out the enabled states afresh
 * from the dataset. A click goes through press, which runs act under the guard and emits clicked
 * only after it succeeded.
 */
#include "ui/db_navigator.h"

#include "ui/dialogs.h"
#include "ui/guard.h"

#include <QHBoxLayout>
#include <QPushButton>

namespace ui {

const QString DBNavigator::kDeleteConfirmation = QStringLiteral("Удалить запись?");

namespace {
struct ButtonLook {
    const char *name;
    const char *glyph;
    const char *hint;
};
// Entries stand in the order of NavigateButton, since they are looked up by its value: Delete is
// 5, so kLooks[5] must be "delete", as its flag is 1 << 5.
const ButtonLook kLooks[10] = {
    {"first", "|◀", "Первая запись"},    {"prior", "◀", "Предыдущая запись"},  {"next", "▶", "Следующая запись"},
    {"last", "▶|", "Последняя запись"},  {"insert", "+", "Вставить запись"},   {"delete", "−", "Удалить запись"},
    {"edit", "▲", "Изменить запись"},    {"post", "✓", "Сохранить изменения"}, {"cancel", "✗", "Отменить изменения"},
    {"refresh", "↻", "Обновить данные"},
};
} // namespace

QString navigateButtonName(NavigateButton b) { return QString::fromLatin1(kLooks[int(b)].name); }

DBNavigator::DBNavigator(const QString &objectName, QWidget *parent) : QWidget(parent) {
    setObjectName(objectName);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    for (int i = 0; i < 10; ++i) {
        auto *b = new QPushButton(QString::fromUtf8(kLooks[i].glyph), this);
        b->setObjectName(objectName + "_" + QString::fromLatin1(kLooks[i].name));
        b->setToolTip(QString::fromUtf8(kLooks[i].hint));
        // The button's text is only a glyph, so a screen reader is given the hint to read instead.
        b->setAccessibleName(QString::fromUtf8(kLooks[i].hint));
        // A click leaves the focus (and pending input) where it is; Tab still reaches the
        // buttons, so the navigator works from the keyboard (Space presses).
        b->setFocusPolicy(Qt::TabFocus);
        b->setMinimumWidth(28);
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        row->addWidget(b);
        buttons_[size_t(i)] = b;
        // Captured by value: the lambda runs long after the loop variable is gone.
        const auto which = NavigateButton(i);
        connect(b, &QPushButton::clicked, this, [this, which] { press(which); });
    }
    updateButtons();
}

void DBNavigator::setDataSource(data::DataSource *source) {
    // Without this a former source would go on triggering updates, and setting the same source
    // twice would connect it twice.
    for (const auto &l : links_)
        disconnect(l);
    links_.clear();
    source_ = source;
    if (source) {
        links_ << connect(source, &data::DataSource::rowChanged, this, &DBNavigator::updateButtons);
        links_ << connect(source, &data::DataSource::rowsChanged, this, &DBNavigator::updateButtons);
        links_ << connect(source, &data::DataSource::stateChanged, this, &DBNavigator::updateButtons);
        links_ << connect(source, &data::DataSource::dataSetChanged, this, &DBNavigator::updateButtons);
    }
    // Needed for a null source too: it disables the whole row.
    updateButtons();
}

void DBNavigator::setVisibleButtons(Buttons buttons) {
    visible_ = buttons;
    // MoveButtons is 1 + 2 + 4 + 8 = 15, so i = 4 tests bit 16, finds it clear and hides the
    // insert button.
    for (int i = 0; i < 10; ++i)
        buttons_[size_t(i)]->setVisible(visible_.testFlag(ButtonFlag(1 << i)));
}

void DBNavigator::setKeepEditedRow(bool on) {
    keepEditedRow_ = on;
    updateButtons();
}

bool DBNavigator::isButtonEnabled(NavigateButton b) const { return buttons_[size_t(b)]->isEnabled(); }

void DBNavigator::updateButtons() {
    data::Dataset *ds = source_ ? source_->dataSet() : nullptr;
    const bool open = ds && ds->active();
    const int cur = open ? ds->currentIndex() : -1;
    const bool editing = open && (ds->state() == data::State::Edit || ds->state() == data::State::Insert);
    const bool hasRow = open && cur >= 0;
    const bool up = hasRow && cur > 0;
    // Whether there is a next row, not how many: a long list is not counted for it.
    bool down = false;
    // Looking for the next row may fail; down then stays false, and next and last are disabled.
    if (hasRow)
        guarded([&] { down = ds->hasRowAt(cur + 1); });
    const bool free = !(keepEditedRow_ && editing); // may leave or act beside the edited row
    // Same order as NavigateButton. Browsing row 0 of several gives up = false and down = true:
    // first, prior, post and cancel are off, the rest on. Editing with keepEditedRow_ set makes
    // free false, which leaves post and cancel.
    const bool on[10] = {free && up,     free && up,         free && down, free && down, free && open,
                         free && hasRow, hasRow && !editing, editing,      editing,      free && open};
    for (int i = 0; i < 10; ++i)
        buttons_[size_t(i)]->setEnabled(on[i]);
}

void DBNavigator::act(NavigateButton b) {
    data::Dataset *ds = source_ ? source_->dataSet() : nullptr;
    if (!ds)
        throw data::Error("Навигатор " + objectName() + " не связан с набором данных.");
    switch (b) {
    case NavigateButton::First:
        ds->first();
        break;
    case NavigateButton::Prior:
        ds->prior();
        break;
    case NavigateButton::Next:
        ds->next();
        break;
    case NavigateButton::Last:
        ds->last();
        break;
    case NavigateButton::Insert:
        ds->insert();
        break;
    case NavigateButton::Delete:
        // With confirmation switched off the question is never asked. A "No" just leaves the
        // switch, so press takes it as success.
        if (!confirmDelete_ || Dialogs::instance().question(kDeleteConfirmation))
            ds->remove();
        break;
    case NavigateButton::Edit:
        ds->edit();
        break;
    case NavigateButton::Post:
        ds->post();
        break;
    case NavigateButton::Cancel:
        ds->cancel();
        break;
    case NavigateButton::Refresh:
        ds->refresh();
        break;
    }
}

void DBNavigator::press(NavigateButton b) {
    QPushButton *button = buttons_[size_t(b)];
    // isHidden, unlike !isVisible, is false for a button whose window is not shown yet, so code
    // can still press it.
    if (button->isHidden() || !button->isEnabled())
        return;
    if (!guarded([&] { act(b); }))
        return; // the action failed: its error was shown, no click event
    // Guarded apart from the action: a failure in a connected slot is reported on its own, and the
    // dataset action already done stands.
    guarded([&] { emit clicked(b); });
}

} // namespace ui
