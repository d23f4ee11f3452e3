#include "catalogue/reference_list.h"

#include "app/forms.h"
#include "catalogue/Unit19.h"
#include "ui/controls.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QVBoxLayout>

#include <algorithm>
#include <vector>

namespace catalogue {

namespace {

// Shares a list's grid between its columns whenever it shows, its rows are read or it is
// resized, so that the values are whole where the grid has room for them. The columns start
// as the grid makes them (the width given, the key as wide as its bold title). A value column
// too narrow for its title or the values it shows widens to them; the last one need only show
// them inside the grid. Where that leaves the key less room than its title, the key gives the
// title up, down to its numbers, but only where that makes the values whole: a value too long
// for the grid anyway takes nothing from it.
class ColumnFit : public QObject {
public:
    ColumnFit(ui::DBGrid *grid, data::DataSource *source, QWidget *window) : QObject(window), grid_(grid) {
        window->installEventFilter(this);
        grid->viewport()->installEventFilter(this);
        connect(source, &data::DataSource::rowsChanged, this, &ColumnFit::fit);
    }

    bool eventFilter(QObject *, QEvent *event) override {
        if (event->type() == QEvent::Show || event->type() == QEvent::Resize)
            fit();
        return false;
    }

private:
    void fit() {
        const int n = grid_->columnCount();
        if (!grid_->isVisible() || n < 2)
            return;
        if (int(start_.size()) != n) {
            start_.clear();
            for (int c = 0; c < n; ++c)
                start_.push_back(grid_->columnWidth(c));
        }
        QHeaderView *titles = grid_->horizontalHeader();
        auto *view = static_cast<QAbstractItemView *>(grid_);
        std::vector<int> width = start_;
        int room = grid_->viewport()->width();
        for (int c = 1; c < n; ++c) {
            const int need = std::max(titles->sectionSizeHint(c), view->sizeHintForColumn(c));
            width[size_t(c)] = std::max(width[size_t(c)], need);
            room -= c < n - 1 ? width[size_t(c)] : need;
        }
        if (room < width[0] && room >= view->sizeHintForColumn(0))
            width[0] = room;
        for (int c = 0; c < n; ++c)
            if (grid_->columnWidth(c) != width[size_t(c)])
                grid_->setColumnWidth(c, width[size_t(c)]);
    }

    ui::DBGrid *grid_;
    std::vector<int> start_; // as the grid made them
};

} // namespace

QWidget *makeStackedBanner(QWidget *parent) {
    auto *strip = new QWidget(parent);
    strip->setObjectName("Banner");
    auto *lines = new QVBoxLayout(strip);
    lines->setContentsMargins(4, 2, 4, 2);
    lines->setSpacing(0);
    lines->addWidget(ui::makeBannerLabel("Banner_1", ui::kBannerText1, strip));
    lines->addWidget(ui::makeBannerLabel("Banner_2", ui::kBannerText2, strip));
    return strip;
}

ReferenceList::ReferenceList(data::Connection &connection, const ListDescription &description, QWidget *parent)
    : ui::Form(description.name, parent), description_(description) {
    setCaption(description.caption);
    setClientSize(description.width, description.height);

    query_ = new data::Query(connection, "ADOQuery5", this);
    query_->setSql(description.sql);
    source_ = new data::DataSource("DataSource5", query_, this);

    auto *outer = new QVBoxLayout(client());
    outer->setContentsMargins(4, 4, 4, 4);
    outer->setSpacing(4);
    row_ = new QHBoxLayout;
    outer->addLayout(row_, 1);
    auto *column = new QVBoxLayout;
    column->setSpacing(2);
    row_->addLayout(column, 1);
    body_ = new QVBoxLayout;
    column->addLayout(body_, 1);

    if (!description.columns.isEmpty()) {
        grid_ = new ui::DBGrid("DBGrid1", client());
        grid_->setDataSource(source_);
        for (const ListColumn &c : description.columns)
            grid_->addColumn(c.field, c.title, c.width);
        // The key is the database's counter: typing over it could never be stored.
        grid_->setColumnReadOnly(description.columns.first().field, true);
        grid_->setBoldMaroon(true);
        grid_->setTitlesBold(true);
        grid_->setAccessibleName(description.caption.trimmed());
        body_->addWidget(grid_);
        new ColumnFit(grid_, source_, this);
    }

    navigator_ = new ui::DBNavigator("DBNavigator2", client());
    navigator_->setDataSource(source_);
    navigator_->setVisibleButtons(ui::DBNavigator::AllButtons);
    column->addWidget(navigator_);

    if (!description.pickButton.isEmpty()) {
        pickButton_ = ui::make<QPushButton>(description.pickButton, client(), "&Выбрать");
        QFont f = pickButton_->font();
        f.setBold(true);
        pickButton_->setFont(f);
        pickButton_->setEnabled(false);
        pickButton_->setVisible(false);
        column->addWidget(pickButton_);
        setDefaultButton(pickButton_); // Enter picks, once the list is opened to pick from
    }

    outer->addWidget(makeStackedBanner(client()));
}

void ReferenceList::FormCreate() { query_->open(); }

void ReferenceList::FormClose() {
    if (pickButton_) {
        pickButton_->setEnabled(false);
        pickButton_->setVisible(false);
    }
}

// isHidden() tells whether the button itself was hidden, so the answer does not depend on the
// window being on screen yet.
bool ReferenceList::inPickMode() const { return pickButton_ && pickButton_->isEnabled() && !pickButton_->isHidden(); }

void ReferenceList::openForPick() {
    if (!pickButton_)
        throw data::Error("Из списка «" + description_.caption.trimmed() + "» нельзя выбирать.");
    // Has to come before ShowModal(), which returns only after the list is closed.
    pickButton_->setEnabled(true);
    pickButton_->setVisible(true);
    ShowModal();
}

void ReferenceList::pick() {
    TForm19 *editor = app::forms().Form19;
    if (!editor)
        throw data::Error("Окно «Изменение списка Изданий» не создано: выбранное некуда записать.");
    // Checked before the first copy, so an empty list leaves the editor's rows untouched.
    if (query_->currentIndex() < 0)
        throw data::Error("В списке «" + description_.caption.trimmed() + "» нет записи, которую можно выбрать.");
    if (query_->state() != data::State::Browse)
        query_->updateRecord(); // what is typed but not yet in the row counts as shown
    for (const PickStep &step : description_.pick) {
        data::Query *target = step.target == PickTarget::PublicationView ? editor->ADOQuery5
                              : step.target == PickTarget::CreatorsView  ? editor->ADOQuery1
                                                                         : editor->ADOQuery2;
        target->fieldByName(step.column).setValue(query_->fieldByName(step.column).value());
    }
    // Reached only when each step went through: an error thrown above leaves the list open and
    // still in pick mode.
    pickButton_->setEnabled(false);
    pickButton_->setVisible(false);
    Close();
}

} // namespace catalogue
