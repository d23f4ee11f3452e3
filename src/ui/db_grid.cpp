#include "ui/db_grid.h"

#include "ui/application.h"
#include "ui/guard.h"

#include <QAbstractTableModel>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>

#include <exception>
#include <utility>

namespace ui {

namespace {
// While it lives: a menu opens with `current` highlighted, and Tab or Backtab close it.
class KeyboardMenu : public QObject {
public:
    KeyboardMenu(QMenu *menu, QAction *current) : menu_(menu), current_(current) { menu->installEventFilter(this); }
    ~KeyboardMenu() override { menu_->removeEventFilter(this); }
    bool eventFilter(QObject *, QEvent *event) override {
        if (event->type() == QEvent::Show && current_) {
            menu_->setActiveAction(current_);
            return false;
        }
        if (event->type() != QEvent::KeyPress)
            return false;
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key != Qt::Key_Tab && key != Qt::Key_Backtab)
            return false;
        menu_->close();
        return true;
    }

private:
    QMenu *menu_;
    QAction *current_;
};
} // namespace

// The dataset as a table: rows of the snapshot (the current row with its edit buffer),
// columns of the grid.
class DatasetModel : public QAbstractTableModel {
public:
    explicit DatasetModel(DBGrid *grid) : QAbstractTableModel(grid), grid_(grid) {}

    data::Dataset *ds() const { return grid_->dataSet(); }
    bool open() const { return ds() && ds()->active(); }

    // Columns shown: the grid's, or every field of the dataset.
    void rebuild() {
        beginResetModel();
        recompute();
        endResetModel();
    }
    void recompute() {
        fields_.clear();
        names_.clear();
        rows_ = open() ? ds()->recordCount() : 0;
        if (!grid_->columns_.empty()) {
            for (const GridColumn &c : grid_->columns_) {
                names_ << c.field;
                fields_.push_back(open() ? ds()->fieldIndex(c.field) : -1);
            }
        } else if (open()) {
            for (int i = 0; i < ds()->fieldCount(); ++i) {
                names_ << ds()->fieldNames().at(i);
                fields_.push_back(i);
            }
        }
    }
    int cachedRows() const { return rows_; }
    void resizeRows(int rows) {
        if (rows > rows_) {
            beginInsertRows({}, rows_, rows - 1);
            rows_ = rows;
            endInsertRows();
        } else if (rows < rows_) {
            beginRemoveRows({}, rows, rows_ - 1);
            rows_ = rows;
            endRemoveRows();
        }
    }
    int fieldOf(int column) const { return column >= 0 && column < int(fields_.size()) ? fields_[size_t(column)] : -1; }
    schema::Type typeOf(int column) const {
        const int f = fieldOf(column);
        return f >= 0 ? ds()->field(f).type() : schema::Type::Memo;
    }
    const GridColumn *gridColumn(int column) const {
        return column >= 0 && column < int(grid_->columns_.size()) ? &grid_->columns_[size_t(column)] : nullptr;
    }

    void rowChanged(int row) {
        if (row >= 0 && row < rows_ && !names_.isEmpty())
            emit dataChanged(index(row, 0), index(row, int(names_.size()) - 1));
    }
    void allChanged() {
        if (rows_ > 0 && !names_.isEmpty())
            emit dataChanged(index(0, 0), index(rows_ - 1, int(names_.size()) - 1));
    }

    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : rows_; }
    int columnCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : int(names_.size()); }

    QVariant data(const QModelIndex &index, int role) const override {
        const int f = fieldOf(index.column());
        if (!open() || f < 0 || index.row() >= rows_)
            return {};
        const schema::Type type = ds()->field(f).type();
        switch (role) {
        case Qt::DisplayRole:
        case Qt::EditRole:
            if (type == schema::Type::YesNo)
                return {};
            return ds()->cellText(index.row(), f);
        case Qt::CheckStateRole:
            if (type != schema::Type::YesNo)
                return {};
            return ds()->cellValue(index.row(), f).toBool() ? Qt::Checked : Qt::Unchecked;
        case Qt::TextAlignmentRole:
            if (type == schema::Type::Integer || type == schema::Type::Counter || type == schema::Type::Currency)
                return int(Qt::AlignRight | Qt::AlignVCenter);
            if (type == schema::Type::YesNo)
                return int(Qt::AlignCenter);
            return int(Qt::AlignLeft | Qt::AlignVCenter);
        case Qt::FontRole:
            if (grid_->boldMaroon_) {
                QFont font = grid_->font();
                font.setBold(true);
                return font;
            }
            return {};
        case Qt::ForegroundRole:
            if (grid_->boldMaroon_)
                return QColor(0x80, 0x00, 0x00);
            return {};
        default:
            return {};
        }
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (orientation != Qt::Horizontal || section < 0 || section >= int(names_.size()))
            return {};
        const GridColumn *c = gridColumn(section);
        switch (role) {
        case Qt::DisplayRole:
            return c && !c->title.isEmpty() ? c->title : names_.at(section);
        case Qt::ForegroundRole:
            if (c && c->titleColor.isValid())
                return c->titleColor;
            return {};
        case Qt::FontRole:
            if (grid_->titlesBold_) {
                QFont font = grid_->horizontalHeader()->font();
                font.setBold(true);
                return font;
            }
            return {};
        default:
            return {};
        }
    }

    bool editable(int column) const {
        if (grid_->readOnly_ || !open() || fieldOf(column) < 0)
            return false;
        const GridColumn *c = gridColumn(column);
        return !(c && c->readOnly);
    }

    Qt::ItemFlags flags(const QModelIndex &index) const override {
        Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
        if (!index.isValid() || !editable(index.column()))
            return f;
        if (typeOf(index.column()) == schema::Type::YesNo)
            return f | Qt::ItemIsUserCheckable;
        if (typeOf(index.column()) == schema::Type::Picture)
            return f;
        return f | Qt::ItemIsEditable;
    }

    bool setData(const QModelIndex &index, const QVariant &value, int role) override {
        if (!index.isValid() || !editable(index.column()))
            return false;
        if (role != Qt::EditRole && role != Qt::CheckStateRole)
            return false;
        const int f = fieldOf(index.column());
        const auto write = [&] {
            data::Dataset *d = ds();
            // The row shown there; below an untouched new row it moves up once that is dropped.
            if (d->currentIndex() != index.row() && !d->moveTo(index.row()))
                return;
            if (d->state() == data::State::Browse)
                d->edit();
            data::Field field = d->field(f);
            if (role == Qt::CheckStateRole)
                field.setValue(Qt::CheckState(value.toInt()) == Qt::Checked);
            else if (value.toString() != d->cellText(d->currentIndex(), f))
                field.setAsString(value.toString()); // refused with the data layer's message
        };
        if (!holdRefusal_)
            return guarded(write);
        try {
            write();
            return true;
        } catch (...) {
            refusal_ = std::current_exception();
            return false;
        }
    }

    // While set, a refused value is kept for the caller instead of being shown.
    bool holdRefusal_ = false;
    std::exception_ptr refusal_;

private:
    DBGrid *grid_;
    std::vector<int> fields_;
    QStringList names_;
    int rows_ = 0;
};

DBGrid::DBGrid(const QString &objectName, QWidget *parent) : QTableView(parent), model_(new DatasetModel(this)) {
    setObjectName(objectName);
    setModel(model_);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                    QAbstractItemView::AnyKeyPressed | QAbstractItemView::SelectedClicked);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    verticalHeader()->setFixedWidth(14); // the row indicator column
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setWordWrap(false);
    // Tab and Shift+Tab leave the grid for the next and previous control (the arrow keys
    // move between cells); Tab in an open cell editor still goes on to the next cell.
    setTabKeyNavigation(false);
}

DBGrid::~DBGrid() = default;

data::Dataset *DBGrid::dataSet() const { return source_ ? source_->dataSet() : nullptr; }

void DBGrid::setDataSource(data::DataSource *source) {
    if (source_)
        disconnect(source_, nullptr, this, nullptr);
    source_ = source;
    if (source) {
        connect(source, &data::DataSource::dataSetChanged, this, &DBGrid::refreshColumns);
        connect(source, &data::DataSource::rowsChanged, this, [this] {
            data::Dataset *ds = dataSet();
            const int rows = ds && ds->active() ? ds->recordCount() : 0;
            const int fields = ds && ds->active() ? ds->fieldCount() : 0;
            // Same shape: repaint; otherwise the rows (or columns) were re-read.
            if (fields == lastFieldCount_) {
                syncing_ = true;
                model_->resizeRows(rows); // keeps the columns as the user left them
                syncing_ = false;
                model_->allChanged();
            } else {
                lastFieldCount_ = fields;
                syncing_ = true;
                model_->rebuild();
                applyColumnLayout();
                syncing_ = false;
            }
        });
        connect(source, &data::DataSource::rowChanged, this, [this] {
            model_->allChanged();
            followDataset();
        });
        connect(source, &data::DataSource::stateChanged, this, [this] {
            data::Dataset *ds = dataSet();
            if (ds)
                model_->rowChanged(ds->currentIndex());
            if (ds && ds->state() == data::State::Browse && state() == QAbstractItemView::EditingState)
                if (QWidget *editor = indexWidget(currentIndex()))
                    closeEditor(editor, QAbstractItemDelegate::RevertModelCache);
        });
        connect(source, &data::DataSource::fieldChanged, this, [this](int) {
            if (data::Dataset *ds = dataSet())
                model_->rowChanged(ds->currentIndex());
        });
        connect(source, &data::DataSource::updateRecordRequested, this, &DBGrid::commitOpenEditor);
    }
    refreshColumns();
}

GridColumn &DBGrid::addColumn(const QString &field, const QString &title, int width) {
    GridColumn c;
    c.field = field;
    c.title = title;
    c.width = width;
    columns_.push_back(c);
    refreshColumns();
    layoutDirty_ = true; // a width set through the reference applies when the grid is shown
    return columns_.back();
}

void DBGrid::clearColumns() {
    columns_.clear();
    refreshColumns();
}

int DBGrid::columnOf(const QString &field) const {
    for (size_t i = 0; i < columns_.size(); ++i)
        if (columns_[i].field.compare(field, Qt::CaseInsensitive) == 0)
            return int(i);
    return -1;
}

void DBGrid::refreshColumns() {
    data::Dataset *ds = dataSet();
    lastFieldCount_ = ds && ds->active() ? ds->fieldCount() : 0;
    syncing_ = true;
    model_->rebuild();
    applyColumnLayout();
    syncing_ = false;
    followDataset();
}

void DBGrid::showEvent(QShowEvent *event) {
    if (layoutDirty_)
        applyColumnLayout();
    QTableView::showEvent(event);
}

void DBGrid::applyColumnLayout() {
    layoutDirty_ = false;
    const int n = model_->columnCount();
    for (int i = 0; i < n; ++i) {
        const GridColumn *c = i < int(columns_.size()) ? &columns_[size_t(i)] : nullptr;
        if (c && c->width > 0) {
            setColumnWidth(i, c->width);
        } else {
            // As wide as the title in the font it is drawn in (bold titles are wider).
            const QString title = model_->headerData(i, Qt::Horizontal, Qt::DisplayRole).toString();
            const QVariant font = model_->headerData(i, Qt::Horizontal, Qt::FontRole);
            const QFontMetrics metrics(font.isValid() ? font.value<QFont>() : horizontalHeader()->font());
            setColumnWidth(i, std::max(64, metrics.horizontalAdvance(title) + 16));
        }
    }
}

void DBGrid::setReadOnly(bool on) {
    readOnly_ = on;
    model_->allChanged();
}

void DBGrid::setColumnReadOnly(const QString &field, bool on) {
    const int i = columnOf(field);
    if (i >= 0)
        columns_[size_t(i)].readOnly = on;
}

void DBGrid::setColumnPopup(const QString &field, QMenu *menu) {
    const int i = columnOf(field);
    if (i >= 0)
        columns_[size_t(i)].popup = menu;
}

void DBGrid::setBoldMaroon(bool on) {
    boldMaroon_ = on;
    model_->allChanged();
}

void DBGrid::setTitlesBold(bool on) {
    titlesBold_ = on;
    horizontalHeader()->viewport()->update();
}

QString DBGrid::selectedField() const {
    const int c = currentIndex().column();
    if (c < 0)
        return {};
    if (c < int(columns_.size()))
        return columns_[size_t(c)].field;
    data::Dataset *ds = dataSet();
    return ds && ds->active() && c < ds->fieldCount() ? ds->fieldNames().at(c) : QString();
}

QString DBGrid::cellText(int row, int column) const {
    data::Dataset *ds = dataSet();
    const int f = model_->fieldOf(column);
    if (!ds || !ds->active() || f < 0)
        return {};
    return ds->cellText(row, f);
}

void DBGrid::followDataset() {
    data::Dataset *ds = dataSet();
    const int row = ds && ds->active() ? ds->currentIndex() : -1;
    syncing_ = true;
    if (row < 0 || row >= model_->rowCount()) {
        selectionModel()->clearCurrentIndex();
        selectionModel()->clearSelection();
    } else if (currentIndex().row() != row) {
        const int col = std::max(0, currentIndex().column());
        const QModelIndex target = model_->index(row, std::min(col, std::max(0, model_->columnCount() - 1)));
        selectionModel()->setCurrentIndex(target, QItemSelectionModel::ClearAndSelect);
        scrollTo(target);
    }
    syncing_ = false;
}

void DBGrid::currentChanged(const QModelIndex &current, const QModelIndex &previous) {
    QTableView::currentChanged(current, previous); // commits an open cell editor first
    if (syncing_ || !current.isValid())
        return;
    data::Dataset *ds = dataSet();
    if (!ds || !ds->active() || current.row() == ds->currentIndex())
        return;
    if (refusesMoveTo(current.row())) {
        followDataset();
        return;
    }
    guarded([&] { ds->moveTo(current.row()); }); // leaving an edited row posts it
    if (ds->currentIndex() != current.row())
        followDataset(); // the move failed: the grid stays with the dataset
}

bool DBGrid::edit(const QModelIndex &index, EditTrigger trigger, QEvent *event) {
    // Yes/no cells: a click anywhere in the cell or the space key toggles the value.
    if (index.isValid() && model_->typeOf(index.column()) == schema::Type::YesNo) {
        if (!(model_->flags(index) & Qt::ItemIsUserCheckable) || !event)
            return false;
        bool toggle = false;
        if (event->type() == QEvent::MouseButtonRelease) {
            auto *me = static_cast<QMouseEvent *>(event);
            toggle = me->button() == Qt::LeftButton && visualRect(index).contains(me->position().toPoint());
        } else if (event->type() == QEvent::KeyPress) {
            toggle = static_cast<QKeyEvent *>(event)->key() == Qt::Key_Space;
        }
        if (!toggle)
            return false;
        const bool on = model_->data(index, Qt::CheckStateRole).toInt() == Qt::Checked;
        model_->setData(index, on ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
        return true;
    }
    const bool opensEditor = index.isValid() && (model_->flags(index) & Qt::ItemIsEditable) &&
                             (trigger == AllEditTriggers || (editTriggers() & trigger)) &&
                             state() != QAbstractItemView::EditingState;
    if (opensEditor) {
        data::Dataset *ds = dataSet();
        if (refusesMoveTo(index.row()))
            return false;
        if (ds && ds->currentIndex() != index.row() && !guarded([&] { ds->moveTo(index.row()); }))
            return false;
        if (ds && ds->currentIndex() != index.row()) // an untouched new row above it was dropped
            return QTableView::edit(model_->index(ds->currentIndex(), index.column()), AllEditTriggers, nullptr);
        if (ds && ds->state() == data::State::Browse && !guarded([&] { ds->edit(); }))
            return false;
        // The view opens the editor of a click on the current cell only after the
        // double-click interval and drops every key typed meanwhile: open it at once, so
        // that keys right after the click (a fast typist, a scanner) all go into the cell.
        if (trigger == SelectedClicked)
            return QTableView::edit(index, AllEditTriggers, nullptr);
    }
    return QTableView::edit(index, trigger, event);
}

bool DBGrid::refusesMoveTo(int row) const {
    data::Dataset *ds = dataSet();
    return keepEditedRow_ && ds && row != ds->currentIndex() &&
           (ds->state() == data::State::Edit || ds->state() == data::State::Insert);
}

void DBGrid::commitOpenEditor() {
    if (state() != QAbstractItemView::EditingState)
        return;
    if (QWidget *editor = indexWidget(currentIndex())) {
        // A value that does not convert stops the post that asked for it (shown once, by the
        // handler that posted); the editor stays open with what the user typed.
        model_->holdRefusal_ = true;
        model_->refusal_ = nullptr;
        commitData(editor);
        model_->holdRefusal_ = false;
        if (const std::exception_ptr refusal = std::exchange(model_->refusal_, nullptr))
            std::rethrow_exception(refusal);
        closeEditor(editor, QAbstractItemDelegate::NoHint);
    }
}

void DBGrid::mousePressEvent(QMouseEvent *event) {
    // Either button makes the pressed row current first. When the dataset cannot leave its
    // row (the edited row is refused, or kept), the press ends here: the refusal has been
    // shown once, and the grid must not select or try the pressed row again.
    const QModelIndex index = indexAt(event->position().toPoint());
    data::Dataset *ds = dataSet();
    if (index.isValid() && index != currentIndex()) {
        // The left button selects in the view's own way below (a click on a new row must not
        // count as a click on a selected cell, which would open the cell editor).
        selectionModel()->setCurrentIndex(index, event->button() == Qt::LeftButton
                                                     ? QItemSelectionModel::NoUpdate
                                                     : QItemSelectionModel::ClearAndSelect);
        if (ds && ds->active() && ds->currentIndex() != index.row()) {
            event->accept();
            return;
        }
    }
    QTableView::mousePressEvent(event);
}

void DBGrid::contextMenuEvent(QContextMenuEvent *event) {
    const QModelIndex index = event->reason() == QContextMenuEvent::Mouse ? indexAt(event->pos()) : currentIndex();
    const int c = index.isValid() ? index.column() : columnAt(event->pos().x());
    QMenu *menu = c >= 0 && c < int(columns_.size()) ? columns_[size_t(c)].popup.data() : nullptr;
    if (!menu) {
        event->ignore();
        return;
    }
    if (event->reason() == QContextMenuEvent::Mouse) {
        menu->exec(event->globalPos());
        return;
    }
    // From the keyboard (the Menu key, Shift+F10) the menu opens on the entry of the cell's
    // value, highlighted, so that Enter takes it; Tab closes it, as Esc does.
    QAction *current = nullptr;
    const QString value = index.isValid() ? cellText(index.row(), c) : QString();
    for (QAction *a : menu->actions())
        if (a->isEnabled() && !a->isSeparator() &&
            (!current || withoutMnemonic(a->text()).compare(value, Qt::CaseInsensitive) == 0))
            current = a;
    KeyboardMenu keys(menu, current);
    menu->exec(viewport()->mapToGlobal(visualRect(index).center()), current);
}

void DBGrid::keyPressEvent(QKeyEvent *event) {
    if (event->key() == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier) { // the desktop's other menu key
        const QRect cell = visualRect(currentIndex());
        const QPoint at = cell.isValid() ? cell.center() : QPoint();
        QContextMenuEvent menu(QContextMenuEvent::Keyboard, at, viewport()->mapToGlobal(at));
        contextMenuEvent(&menu);
        return;
    }
    data::Dataset *ds = dataSet();
    if (event->key() == Qt::Key_Escape && state() != QAbstractItemView::EditingState && ds &&
        (ds->state() == data::State::Edit || ds->state() == data::State::Insert)) {
        guarded([&] { ds->cancel(); });
        return;
    }
    QTableView::keyPressEvent(event);
}

} // namespace ui
