#include "ui/db_grid.h"

#include "ui/application.h"
#include "ui/controls.h"
#include "ui/guard.h"

#include <QAbstractTableModel>
#include <QAccessibleWidget>
#include <QContextMenuEvent>
#include <QHash>
#include <QHeaderView>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollBar>
#include <QToolTip>

#include <exception>
#include <limits>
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
// columns of the grid. A long list is a window of its rows: model row r is dataset row
// first_ + r, so that the view keeps no entry per row of the list.
class DatasetModel : public QAbstractTableModel {
public:
    // The grid is both parent (it deletes the model) and the place where the settings live:
    // columns, read-only and font flags are read from it at each call, so its setters need only a
    // repaint or a rebuild.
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
        rows_ = grid_->rowsToShow(DBGrid::kWholeRows + 1);
        first_ = 0;
        grid_->top_ = 0; // rows read anew show from their first
        shown_ = shownFor(rows_);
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
    static int shownFor(int rows) { return rows > DBGrid::kWholeRows ? DBGrid::kWindowRows : rows; }
    bool windowed() const { return rows_ > DBGrid::kWholeRows; }
    int total() const { return rows_; }
    int first() const { return first_; }
    int rowOf(int modelRow) const { return modelRow < 0 ? -1 : first_ + modelRow; }
    int modelRowOf(int row) const {
        const int m = row - first_;
        return row >= 0 && m >= 0 && m < shown_ ? m : -1;
    }
    void resizeRows(int rows) {
        const int shown = shownFor(rows);
        rows_ = rows;
        if (shown > shown_) {
            beginInsertRows({}, shown_, shown - 1);
            shown_ = shown;
            endInsertRows();
        } else if (shown < shown_) {
            beginRemoveRows({}, shown, shown_ - 1);
            shown_ = shown;
            endRemoveRows();
        }
        moveWindow(first_); // within the rows there are now
    }
    // The window starts at dataset row `first` (kept within the list); the view's indexes
    // of rows it still holds follow their rows, those of rows it gives up become invalid.
    void moveWindow(int first) {
        first = std::clamp(first, 0, std::max(0, rows_ - shown_));
        if (first == first_)
            return;
        emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
        const QModelIndexList from = persistentIndexList();
        QModelIndexList to;
        for (const QModelIndex &i : from) {
            const int m = first_ + i.row() - first;
            to << (m >= 0 && m < shown_ ? index(m, i.column()) : QModelIndex());
        }
        first_ = first;
        changePersistentIndexList(from, to);
        emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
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
        const int m = modelRowOf(row);
        if (m >= 0 && !names_.isEmpty())
            emit dataChanged(index(m, 0), index(m, int(names_.size()) - 1));
    }
    void allChanged() {
        if (shown_ > 0 && !names_.isEmpty())
            emit dataChanged(index(0, 0), index(shown_ - 1, int(names_.size()) - 1));
    }

    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : shown_; }
    int columnCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : int(names_.size()); }

    QVariant data(const QModelIndex &index, int role) const override {
        const int f = fieldOf(index.column());
        if (!open() || f < 0 || index.row() >= shown_)
            return {};
        const int row = rowOf(index.row());
        const schema::Type type = ds()->field(f).type();
        switch (role) {
        case Qt::DisplayRole:
        case Qt::EditRole:
            if (type == schema::Type::YesNo)
                return {};
            return ds()->cellText(row, f);
        case Qt::CheckStateRole:
            if (type != schema::Type::YesNo)
                return {};
            return ds()->cellValue(row, f).toBool() ? Qt::Checked : Qt::Unchecked;
        case Qt::TextAlignmentRole:
            if (type == schema::Type::Integer || type == schema::Type::Counter || type == schema::Type::Currency)
                return int(Qt::AlignRight | Qt::AlignVCenter);
            if (type == schema::Type::YesNo)
                return int(Qt::AlignCenter);
            return int(Qt::AlignLeft | Qt::AlignVCenter);
        case Qt::FontRole:
            if (grid_->boldMaroon_)
                return cellFont();
            return {};
        case Qt::ForegroundRole:
            if (grid_->boldMaroon_)
                return QColor(0x80, 0x00, 0x00);
            return {};
        case Qt::ToolTipRole: {
            // A value its column cuts shows whole when pointed at.
            if (type == schema::Type::YesNo || type == schema::Type::Picture)
                return {};
            const QString text = ds()->cellText(row, f);
            const int margin = grid_->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, grid_) + 1;
            if (cuts(text, QFontMetrics(cellFont()), grid_->columnWidth(index.column()) - 2 * margin))
                return text;
            return {};
        }
        default:
            return {};
        }
    }

    QFont cellFont() const {
        QFont font = grid_->font();
        if (grid_->boldMaroon_)
            font.setBold(true);
        return font;
    }
    static bool cuts(const QString &text, const QFontMetrics &metrics, int room) {
        return !text.isEmpty() && (text.contains(QLatin1Char('\n')) || metrics.horizontalAdvance(text) > room);
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (orientation != Qt::Horizontal || section < 0 || section >= int(names_.size()))
            return {};
        const GridColumn *c = gridColumn(section);
        switch (role) {
        case Qt::DisplayRole:
            return c && !c->title.isEmpty() ? c->title : names_.at(section);
        case Qt::ToolTipRole: {
            const QString title = headerData(section, orientation, Qt::DisplayRole).toString();
            const QVariant font = headerData(section, orientation, Qt::FontRole);
            const QHeaderView *header = grid_->horizontalHeader();
            const int margin = header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
            const QFontMetrics metrics(font.isValid() ? font.value<QFont>() : header->font());
            return cuts(title, metrics, header->sectionSize(section) - 2 * margin) ? QVariant(title) : QVariant();
        }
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

    // Four things bar a cell: the read-only grid, a closed dataset, a column without a field, and
    // the column's own readOnly. When the grid lists all fields there is no GridColumn to ask, and
    // the first three decide.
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
        // Checkable but not editable: no text editor opens for yes/no cells, and DBGrid::edit
        // toggles them instead. Picture cells can be selected only.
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
            const int row = rowOf(index.row());
            if (d->currentIndex() != row && !d->moveTo(row))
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
    // Filled only while holdRefusal_ is set; commitOpenEditor takes it out and empties it.
    std::exception_ptr refusal_;

private:
    DBGrid *grid_;
    std::vector<int> fields_;
    QStringList names_;
    int rows_ = 0;  // of the dataset
    int first_ = 0; // the dataset row of model row 0
    int shown_ = 0; // model rows
};

// ---- What a screen reader meets: a table of the dataset's rows ----------------------------
// The view's own interface would count the rows it holds; this one tells the dataset's
// rows, a header row of column titles first, every cell read whole.

class GridCell : public QAccessibleInterface, public QAccessibleTableCellInterface {
public:
    // `row` -1: the title of `column`.
    GridCell(DBGrid *grid, int row, int column) : grid_(grid), row_(row), column_(column) {}

    int row() const { return row_; }
    int column() const { return column_; }
    const DBGrid *grid() const { return grid_; }
    bool isTitle() const { return row_ < 0; }

    bool isValid() const override {
        return grid_ && column_ >= 0 && column_ < grid_->model_->columnCount() && row_ < grid_->model_->total();
    }
    QObject *object() const override { return nullptr; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    QAccessibleInterface *parent() const override { return QAccessible::queryAccessibleInterface(grid_.data()); }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QString text(QAccessible::Text t) const override {
        if (t != QAccessible::Name || !isValid())
            return {};
        if (isTitle())
            return grid_->model_->headerData(column_, Qt::Horizontal, Qt::DisplayRole).toString();
        if (grid_->model_->typeOf(column_) == schema::Type::YesNo)
            return {}; // a check box: its state says it
        return grid_->cellText(row_, column_);
    }
    void setText(QAccessible::Text, const QString &) override {}
    QRect rect() const override {
        if (!isValid())
            return {};
        if (isTitle()) {
            const QHeaderView *h = grid_->horizontalHeader();
            const QRect r(h->sectionViewportPosition(column_), 0, h->sectionSize(column_), h->height());
            return r.translated(h->viewport()->mapToGlobal(QPoint(0, 0)));
        }
        const int m = grid_->model_->modelRowOf(row_);
        if (m < 0)
            return {};
        return grid_->visualRect(grid_->model_->index(m, column_))
            .translated(grid_->viewport()->mapToGlobal(QPoint(0, 0)));
    }
    QAccessible::Role role() const override { return isTitle() ? QAccessible::ColumnHeader : QAccessible::Cell; }
    QAccessible::State state() const override {
        QAccessible::State state;
        if (!isValid())
            return state;
        const QRect shown = rect();
        const QRect viewport(grid_->viewport()->mapToGlobal(QPoint(0, 0)), grid_->viewport()->size());
        state.invisible = !grid_->isVisible() || (!isTitle() && !viewport.intersects(shown));
        state.offscreen = state.invisible;
        if (isTitle())
            return state;
        const QModelIndex index = grid_->model_->index(std::max(0, grid_->model_->modelRowOf(row_)), column_);
        const Qt::ItemFlags flags = grid_->model_->flags(index);
        state.selectable = state.focusable = true;
        const QModelIndex current = grid_->currentIndex();
        const bool isCurrent = current.isValid() && grid_->rowOf(current) == row_ && current.column() == column_;
        state.focused = isCurrent;
        state.selected = isCurrent && grid_->selectionModel()->isSelected(current);
        state.editable = (flags & Qt::ItemIsEditable) != 0;
        state.readOnly = !state.editable && !(flags & Qt::ItemIsUserCheckable);
        if (grid_->model_->typeOf(column_) == schema::Type::YesNo) {
            state.checkable = true;
            const int f = grid_->model_->fieldOf(column_);
            data::Dataset *ds = grid_->dataSet();
            state.checked = ds && ds->active() && f >= 0 && ds->cellValue(row_, f).toBool();
        }
        return state;
    }
    void *interface_cast(QAccessible::InterfaceType type) override {
        return type == QAccessible::TableCellInterface ? static_cast<QAccessibleTableCellInterface *>(this) : nullptr;
    }

    bool isSelected() const override { return state().selected; }
    QList<QAccessibleInterface *> columnHeaderCells() const override;
    QList<QAccessibleInterface *> rowHeaderCells() const override { return {}; }
    int columnIndex() const override { return column_; }
    int rowIndex() const override { return row_; }
    int columnExtent() const override { return 1; }
    int rowExtent() const override { return 1; }
    QAccessibleInterface *table() const override { return parent(); }

private:
    QPointer<DBGrid> grid_;
    int row_, column_;
};

class GridAccessible : public QAccessibleWidget, public QAccessibleTableInterface {
public:
    explicit GridAccessible(DBGrid *grid) : QAccessibleWidget(grid, QAccessible::Table) {}
    ~GridAccessible() override { forget(); }

    DBGrid *grid() const { return static_cast<DBGrid *>(widget()); }
    int columns() const { return grid()->model_->columnCount(); }
    int rows() const { return grid()->model_->total(); }

    // Child i: the titles first, then the cells row by row.
    static int childIndex(int row, int column, int columns) { return (row + 1) * columns + column; }
    QAccessibleInterface *cell(int row, int column) const {
        if (column < 0 || column >= columns() || row < -1 || row >= rows())
            return nullptr;
        const qint64 key = (qint64(row) + 1) * 4096 + column;
        if (const auto id = cells_.constFind(key); id != cells_.constEnd()) {
            if (QAccessibleInterface *known = QAccessible::accessibleInterface(*id))
                return known;
            cells_.remove(key);
        }
        auto *made = new GridCell(grid(), row, column);
        cells_.insert(key, QAccessible::registerAccessibleInterface(made));
        return made;
    }

    int childCount() const override { return columns() > 0 ? (rows() + 1) * columns() : 0; }
    QAccessibleInterface *child(int index) const override {
        const int n = columns();
        return n > 0 && index >= 0 ? cell(index / n - 1, index % n) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface *child) const override {
        const auto *c = dynamic_cast<const GridCell *>(child);
        return c && c->grid() == grid() ? childIndex(c->row(), c->column(), columns()) : -1;
    }
    QAccessibleInterface *childAt(int x, int y) const override {
        const QPoint global(x, y);
        const QHeaderView *h = grid()->horizontalHeader();
        const QPoint onTitles = h->viewport()->mapFromGlobal(global);
        if (h->viewport()->rect().contains(onTitles))
            return cell(-1, h->logicalIndexAt(onTitles));
        const QModelIndex at = grid()->indexAt(grid()->viewport()->mapFromGlobal(global));
        return at.isValid() ? cell(grid()->rowOf(at), at.column()) : nullptr;
    }
    QAccessibleInterface *focusChild() const override {
        const QModelIndex current = grid()->currentIndex();
        return current.isValid() ? cell(grid()->rowOf(current), current.column()) : nullptr;
    }
    void *interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::TableInterface)
            return static_cast<QAccessibleTableInterface *>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QAccessibleInterface *caption() const override { return nullptr; }
    QAccessibleInterface *summary() const override { return nullptr; }
    QAccessibleInterface *cellAt(int row, int column) const override { return row >= 0 ? cell(row, column) : nullptr; }
    int selectedCellCount() const override { return int(selectedCells().size()); }
    QList<QAccessibleInterface *> selectedCells() const override {
        QList<QAccessibleInterface *> list;
        for (const QModelIndex &i : grid()->selectionModel()->selectedIndexes())
            if (QAccessibleInterface *c = cell(grid()->rowOf(i), i.column()))
                list << c;
        return list;
    }
    QString columnDescription(int column) const override {
        return grid()->model_->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
    }
    QString rowDescription(int) const override { return {}; }
    int selectedColumnCount() const override { return 0; }
    int selectedRowCount() const override { return 0; }
    int columnCount() const override { return columns(); }
    int rowCount() const override { return rows(); }
    QList<int> selectedColumns() const override { return {}; }
    QList<int> selectedRows() const override { return {}; }
    bool isColumnSelected(int) const override { return false; }
    bool isRowSelected(int) const override { return false; }
    bool selectRow(int) override { return false; }
    bool selectColumn(int) override { return false; }
    bool unselectRow(int) override { return false; }
    bool unselectColumn(int) override { return false; }
    // Cells are told by their row and column: after a change each is made again when asked for.
    void modelChange(QAccessibleTableModelChangeEvent *event) override {
        if (event->modelChangeType() != QAccessibleTableModelChangeEvent::DataChanged)
            forget();
    }

private:
    void forget() {
        for (QAccessible::Id id : std::as_const(cells_))
            QAccessible::deleteAccessibleInterface(id);
        cells_.clear();
    }

    mutable QHash<qint64, QAccessible::Id> cells_;
};

QList<QAccessibleInterface *> GridCell::columnHeaderCells() const {
    auto *table = static_cast<GridAccessible *>(parent());
    QAccessibleInterface *title = table && !isTitle() ? table->cell(-1, column_) : nullptr;
    return title ? QList<QAccessibleInterface *>{title} : QList<QAccessibleInterface *>{};
}

static QAccessibleInterface *gridAccessible(const QString &, QObject *object) {
    auto *grid = qobject_cast<DBGrid *>(object);
    return grid ? new GridAccessible(grid) : nullptr;
}

DBGrid::DBGrid(const QString &objectName, QWidget *parent) : QTableView(parent), model_(new DatasetModel(this)) {
    setObjectName(objectName);
    static const bool told = (QAccessible::installFactory(gridAccessible), true);
    Q_UNUSED(told);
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

// Null without a source or when the source has no dataset, so callers test it before use.
data::Dataset *DBGrid::dataSet() const { return source_ ? source_->dataSet() : nullptr; }

void DBGrid::setDataSource(data::DataSource *source) {
    if (source_)
        disconnect(source_, nullptr, this, nullptr);
    source_ = source;
    if (source) {
        connect(source, &data::DataSource::dataSetChanged, this, &DBGrid::refreshColumns);
        connect(source, &data::DataSource::rowsChanged, this, [this] {
            data::Dataset *ds = dataSet();
            const int rows = rowsToShow(std::max(model_->total(), kWholeRows + 1));
            const int fields = ds && ds->active() ? ds->fieldCount() : 0;
            // Same shape: repaint; otherwise the rows (or columns) were re-read.
            if (fields == lastFieldCount_) {
                syncing_ = true;
                model_->resizeRows(rows); // keeps the columns as the user left them
                syncing_ = false;
                updateGeometries(); // a window of rows: the scroll bar's range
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

// The first column added switches the grid from showing all fields to showing only the listed
// ones. The returned reference points into columns_ and is dead after clearColumns.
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

// With no columns left the grid shows every field of the dataset again.
void DBGrid::clearColumns() {
    columns_.clear();
    refreshColumns();
}

// Finds the first column of that field, ignoring case. It is -1 when the grid merely lists all
// fields, so setColumnReadOnly and setColumnPopup do nothing then.
int DBGrid::columnOf(const QString &field) const {
    for (size_t i = 0; i < columns_.size(); ++i)
        if (columns_[i].field.compare(field, Qt::CaseInsensitive) == 0)
            return int(i);
    return -1;
}

// Rebuilds columns, rows and widths. followDataset comes last because the reset lost the current
// cell, and after syncing_ is cleared because it sets and clears that flag itself.
void DBGrid::refreshColumns() {
    data::Dataset *ds = dataSet();
    lastFieldCount_ = ds && ds->active() ? ds->fieldCount() : 0;
    syncing_ = true;
    model_->rebuild();
    applyColumnLayout();
    syncing_ = false;
    followDataset();
}

// Widths are applied before the first showing. The flag is then down, so hiding and showing the
// grid again keeps widths the user has dragged.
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
            // Title width plus 16, but at least 64: a title of 100 pixels gives 116, one of 30
            // gives 64 rather than 46.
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
    // The header is a view of its own that the model's dataChanged does not repaint. Widths stay
    // as they are until the next applyColumnLayout.
    horizontalHeader()->viewport()->update();
}

// The column number serves for both lists because recompute fills the columns in the order of
// columns_ or, without any, of the dataset's fields. Empty when no cell is current.
QString DBGrid::selectedField() const {
    const int c = currentIndex().column();
    if (c < 0)
        return {};
    if (c < int(columns_.size()))
        return columns_[size_t(c)].field;
    data::Dataset *ds = dataSet();
    return ds && ds->active() && c < ds->fieldCount() ? ds->fieldNames().at(c) : QString();
}

// `column` counts grid columns and is translated to a field; a closed dataset or a column without
// a field gives an empty text.
QString DBGrid::cellText(int row, int column) const {
    data::Dataset *ds = dataSet();
    const int f = model_->fieldOf(column);
    if (!ds || !ds->active() || f < 0)
        return {};
    return ds->cellText(row, f);
}

QModelIndex DBGrid::cellIndex(int row, int column) {
    if (row < 0 || row >= model_->total() || column < 0 || column >= model_->columnCount())
        return {};
    holdRow(row);
    return model_->index(model_->modelRowOf(row), column);
}

int DBGrid::rowOf(const QModelIndex &index) const { return index.isValid() ? model_->rowOf(index.row()) : -1; }

int DBGrid::rowsToShow(int wanted) {
    data::Dataset *ds = dataSet();
    if (!ds || !ds->active())
        return 0;
    // Keys are read as far as wanted, and no count is asked for: a list whose end has not
    // been read yet shows the rows read so far, and grows as more are read.
    if (!ds->rowCountKnown() && wanted > 0)
        guarded([&] { ds->hasRowAt(wanted - 1); });
    return ds->rowCountKnown() ? ds->recordCount() : ds->rowsKnown();
}

void DBGrid::growTo(int wanted) {
    if (growing_ || model_->total() >= wanted)
        return;
    growing_ = true;
    const int rows = rowsToShow(wanted);
    if (rows != model_->total()) {
        model_->resizeRows(rows);
        updateGeometries();
    }
    growing_ = false;
}

void DBGrid::holdRow(int row) {
    if (!model_->windowed() || row < 0 || row >= model_->total())
        return;
    // Scrolled so that the row shows, as the view scrolls to a current cell: the window then
    // holds both what is shown and the row.
    const int visible = visibleRows();
    int wanted = top_;
    if (row < top_)
        wanted = row;
    else if (row >= top_ + visible)
        wanted = row - visible + 1;
    if (wanted != top_ || model_->modelRowOf(row) < 0)
        showTop(wanted);
}

void DBGrid::followDataset() {
    data::Dataset *ds = dataSet();
    const int row = ds && ds->active() ? ds->currentIndex() : -1;
    if (row >= model_->total())
        growTo(row + 1 + kWindowRows / 2); // moved past the rows read so far (a search, the last row)
    syncing_ = true;
    if (row < 0 || row >= model_->total()) {
        selectionModel()->clearCurrentIndex();
        selectionModel()->clearSelection();
    } else if (rowOf(currentIndex()) != row) {
        const int col = std::max(0, currentIndex().column());
        const QModelIndex target = cellIndex(row, std::min(col, std::max(0, model_->columnCount() - 1)));
        selectionModel()->setCurrentIndex(target, QItemSelectionModel::ClearAndSelect);
        scrollTo(target);
    }
    syncing_ = false;
}

void DBGrid::currentChanged(const QModelIndex &current, const QModelIndex &previous) {
    // The table's own version only adds a focus event that numbers the cells the view
    // holds; the grid tells the cell among the dataset's rows.
    // The row first: scrolling to the cell may move the window, and `current` with it.
    const int row = rowOf(current);
    QAbstractItemView::currentChanged(current, previous); // commits an open cell editor first
    if (row >= 0)
        column_ = current.column();
    if (row >= 0 && hasFocus() && !keepScroll_)
        tell(QAccessible::Focus, cellIndex(row, column_));
    if (syncing_ || row < 0)
        return;
    data::Dataset *ds = dataSet();
    if (!ds || !ds->active() || row == ds->currentIndex())
        return;
    if (refusesMoveTo(row)) {
        followDataset();
        return;
    }
    guarded([&] { ds->moveTo(row); }); // leaving an edited row posts it
    if (ds->currentIndex() != row)
        followDataset(); // the move failed: the grid stays with the dataset
}

void DBGrid::selectionChanged(const QItemSelection &selected, const QItemSelection &deselected) {
    if (!keepScroll_) {
        tell(QAccessible::SelectionAdd, selected.indexes().value(0));
        tell(QAccessible::SelectionRemove, deselected.indexes().value(0));
    }
    QAbstractItemView::selectionChanged(selected, deselected);
}

void DBGrid::tell(QAccessible::Event type, const QModelIndex &index) {
    if (!index.isValid() || !QAccessible::isActive())
        return;
    QAccessibleEvent event(this, type);
    event.setChild(GridAccessible::childIndex(rowOf(index), index.column(), model_->columnCount()));
    QAccessible::updateAccessibility(&event);
}

int DBGrid::visibleRows() const {
    return std::max(1, viewport()->height() / std::max(1, verticalHeader()->defaultSectionSize()));
}

void DBGrid::showTop(int top) {
    // The scroll bar counts the dataset's rows, not those the view holds; near the end of
    // the rows read so far, more are read first.
    const int visible = visibleRows();
    growTo(top + visible + kWindowRows / 2);
    const int most = std::max(0, model_->total() - visible);
    QScrollBar *bar = verticalScrollBar();
    top = std::clamp(top, 0, most);
    top_ = top;
    const int last = std::min(model_->total(), top + visible + 1) - 1;
    if (model_->modelRowOf(top) < 0 || model_->modelRowOf(last) < 0)
        model_->moveWindow(top - (kWindowRows - visible) / 2);
    ownScroll_ = true;
    bar->setRange(0, most);
    bar->setPageStep(visible);
    bar->setSingleStep(1);
    bar->setValue(top);
    ownScroll_ = false;
    if (top >= most && model_->first() + model_->rowCount() == model_->total())
        verticalHeader()->setOffsetToLastSection();
    else
        verticalHeader()->setOffsetToSectionPosition(model_->modelRowOf(top));
    // The current cell, given up by the window while it was scrolled away, is held again.
    data::Dataset *ds = dataSet();
    const int current = ds && ds->active() ? ds->currentIndex() : -1;
    if (current >= 0 && !currentIndex().isValid() && model_->modelRowOf(current) >= 0) {
        const bool wasSyncing = syncing_;
        syncing_ = keepScroll_ = true;
        selectionModel()->setCurrentIndex(model_->index(model_->modelRowOf(current), std::max(0, column_)),
                                          QItemSelectionModel::ClearAndSelect);
        syncing_ = wasSyncing;
        keepScroll_ = false;
    }
    viewport()->update();
    updateEditorGeometries();
}

void DBGrid::updateGeometries() {
    const int top = top_;
    ownScroll_ = true;
    QTableView::updateGeometries();
    ownScroll_ = false;
    if (!model_->windowed())
        top_ = verticalScrollBar()->value();
    else
        showTop(top);
}

void DBGrid::scrollContentsBy(int dx, int dy) {
    if (!model_->windowed()) {
        QTableView::scrollContentsBy(dx, dy);
        return;
    }
    if (dx)
        QTableView::scrollContentsBy(dx, 0);
    if (!ownScroll_ && verticalScrollBar()->value() != top_)
        showTop(verticalScrollBar()->value());
}

void DBGrid::scrollTo(const QModelIndex &index, ScrollHint hint) {
    if (keepScroll_)
        return;
    if (!model_->windowed() || !index.isValid()) {
        QTableView::scrollTo(index, hint);
        return;
    }
    // Across, the view's own way; down, in the dataset's rows.
    const int top = top_;
    ownScroll_ = true;
    QTableView::scrollTo(index, hint);
    ownScroll_ = false;
    showTop(topShowing(rowOf(index), top, visibleRows(), hint));
}

QModelIndex DBGrid::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) {
    if (!model_->windowed())
        return QTableView::moveCursor(action, modifiers);
    // From the dataset's row, which the window may have given up while scrolled away.
    data::Dataset *ds = dataSet();
    const bool control = modifiers & Qt::ControlModifier;
    if (ds && ds->active()) {
        // The rows a move down may reach are read first; the last row needs them all.
        if (action == MoveEnd && control)
            growTo(std::numeric_limits<int>::max());
        else if (action == MoveDown || action == MovePageDown)
            growTo(std::max(ds->currentIndex(), 0) + visibleRows() + 2);
    }
    const int total = model_->total();
    const int row = ds && ds->active() && ds->currentIndex() < total ? ds->currentIndex() : -1;
    const int columns = model_->columnCount();
    if (total == 0 || columns == 0)
        return {};
    int column = std::clamp(currentIndex().isValid() ? currentIndex().column() : column_, 0, columns - 1);
    int target = -1;
    switch (action) {
    case MoveUp:
        target = std::max(0, row - 1);
        break;
    case MoveDown:
        target = std::min(total - 1, row + 1);
        break;
    case MovePageUp:
        target = std::max(0, row - visibleRows());
        break;
    case MovePageDown:
        target = std::min(total - 1, std::max(0, row) + visibleRows());
        break;
    case MoveHome:
    case MoveEnd:
        if (control) {
            target = action == MoveHome ? 0 : total - 1;
            column = action == MoveHome ? 0 : columns - 1;
        }
        break;
    default:
        break;
    }
    if (target < 0) { // along the row: the view's own way, on the dataset's row
        if (row >= 0 && !currentIndex().isValid())
            followDataset();
        return QTableView::moveCursor(action, modifiers);
    }
    return cellIndex(target, column);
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
        const int row = rowOf(index);
        if (refusesMoveTo(row))
            return false;
        if (ds && ds->currentIndex() != row && !guarded([&] { ds->moveTo(row); }))
            return false;
        if (ds && ds->currentIndex() != row) // an untouched new row above it was dropped
            return QTableView::edit(cellIndex(ds->currentIndex(), index.column()), AllEditTriggers, nullptr);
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

// True only when the grid is set to keep an edited row, the dataset is in edit or insert state,
// and the target is another row. Without keepEditedRow_ the move goes ahead and posts the row.
bool DBGrid::refusesMoveTo(int row) const {
    data::Dataset *ds = dataSet();
    return keepEditedRow_ && ds && row != ds->currentIndex() &&
           (ds->state() == data::State::Edit || ds->state() == data::State::Insert);
}

void DBGrid::commitOpenEditor() {
    if (state() != QAbstractItemView::EditingState)
        return;
    // Qt returns the open editor of a cell as its index widget.
    if (QWidget *editor = indexWidget(currentIndex())) {
        // A value that does not convert stops the post that asked for it (shown once, by the
        // handler that posted); the editor stays open with what the user typed.
        model_->holdRefusal_ = true;
        // Emptied first, so that only a refusal from this commit can be thrown below.
        model_->refusal_ = nullptr;
        commitData(editor);
        // Must be off before the throw below; left on, later refusals of typed values would be
        // kept silently instead of shown.
        model_->holdRefusal_ = false;
        if (const std::exception_ptr refusal = std::exchange(model_->refusal_, nullptr))
            std::rethrow_exception(refusal);
        // Reached only when the value was accepted.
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
        if (ds && ds->active() && ds->currentIndex() != rowOf(index)) {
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
