/*
 * Supplies the program's widgets on top of Qt's: an editable box with a drop-down for very long
 * lists, radio buttons, tabs, a status bar that wraps its panels, menus, a timer and banner
 * labels. The box's ItemList model holds its texts or reads them on demand, DropDownRows asks it
 * only for the rows it paints, and DropDownList with DropDownEntry present the same rows to screen
 * readers. In the box and the tabs a quiet_ flag is raised around changes made by code, so that
 * Click and Change report the user's actions. The status bar leaves the placing of its panels to
 * PanelLines and signals when the number of lines changes.
 */
#include "ui/controls.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QAction>
#include <QCursor>
#include <QEvent>
#include <QHBoxLayout>
#include <QHash>
#include <QHelpEvent>
#include <QLayout>
#include <QLineEdit>
#include <QMenuBar>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QStringListModel>
#include <QStyleOptionViewItem>
#include <QTabBar>
#include <QToolTip>

#include <algorithm>

namespace ui {

const QString kBannerText1 = QStringLiteral("Пример дипломной работы");
const QString kBannerText2 = QStringLiteral("с сайта  example.org");

// Sets three colour roles because widgets draw their text with different ones: entries with Text,
// labels with WindowText, buttons with ButtonText. The rest of the widget's font and palette is
// kept, and `bold` affects the weight alone.
void setBoldMaroon(QWidget *w, bool bold) {
    QFont f = w->font();
    f.setBold(bold);
    w->setFont(f);
    QPalette pal = w->palette();
    const QColor maroon(0x80, 0x00, 0x00);
    pal.setColor(QPalette::Text, maroon);
    pal.setColor(QPalette::WindowText, maroon);
    pal.setColor(QPalette::ButtonText, maroon);
    w->setPalette(pal);
}

// The style sheet only picks the masking character; the echo mode does the masking. A style sheet
// set on this entry before is replaced.
void setMasked(QLineEdit *edit) {
    edit->setEchoMode(QLineEdit::Password);
    edit->setStyleSheet(QStringLiteral("lineedit-password-character: 42;")); // "*"
}

int widthShowing(const QLineEdit *edit, const QString &sample) {
    // Qt sizes an entry for 17 "x"; the rest of its size hint is frame and margins.
    const QFontMetrics fm = edit->fontMetrics();
    // With an "x" of 7 pixels and a size hint of 125, the frame and margins take 125 - 119 = 6; a
    // sample 200 pixels wide then needs 200 + 6 + 1 = 207.
    const int chrome = edit->sizeHint().width() - fm.horizontalAdvance(QLatin1Char('x')) * 17;
    return fm.horizontalAdvance(sample) + chrome + 1; // and the cursor after the last character
}

bool showWholeText(QLineEdit *edit, QHelpEvent *event, const QString &text) {
    // A masked entry never gets the tooltip, which would show its text in the clear. When the text
    // fits or is empty, a tooltip still showing is taken down.
    if (!text.isEmpty() && edit->echoMode() == QLineEdit::Normal && edit->width() < widthShowing(edit, text))
        QToolTip::showText(event->globalPos(), text, edit);
    else
        QToolTip::hideText();
    // True in both cases: the tooltip event counts as handled and goes no further.
    return true;
}

// ---------------------------------------------------------------- ComboBox

// A list of texts, held whole or read entry by entry from a source until the whole list
// is wanted; either way the same rows, so taking the whole list changes nothing shown.
class ItemList : public QAbstractListModel {
public:
    // The list is in one of two states, told apart by all_. When all_ is set, the rows are count_
    // entries read through the functions; when it is empty, the rows are items_. whole() moves the
    // list from the first state to the second, and setSource() back.
    explicit ItemList(QObject *parent) : QAbstractListModel(parent) {}

    void setItems(const QStringList &items) {
        beginResetModel();
        items_ = items;
        text_ = {};
        all_ = {};
        find_ = {};
        endResetModel();
    }
    void setSource(int count, std::function<QString(int)> text, std::function<QStringList()> all,
                   std::function<int(const QString &)> find) {
        beginResetModel();
        items_.clear();
        count_ = std::max(count, 0);
        text_ = std::move(text);
        all_ = std::move(all);
        find_ = std::move(find);
        // A row found in the previous source must not lend its text to the same row of the new
        // one. setItems() needs no such reset, since found_ is read only while a source is set.
        found_ = {-1, {}};
        endResetModel();
    }

    int rowCount(const QModelIndex &parent = {}) const override {
        // The list is flat: an entry has no children, so a valid parent gives 0.
        return parent.isValid() ? 0 : all_ ? count_ : int(items_.size());
    }
    QVariant data(const QModelIndex &index, int role) const override {
        if (!index.isValid() || index.row() >= rowCount())
            return {};
        if (role != Qt::DisplayRole && role != Qt::EditRole)
            return {};
        if (!all_)
            return items_.at(index.row());
        // The entry last found by match() is answered from found_, without another call to the
        // source.
        return index.row() == found_.first ? found_.second : text_(index.row());
    }
    bool setData(const QModelIndex &index, const QVariant &value, int role) override {
        if (!index.isValid() || index.row() >= rowCount() || (role != Qt::DisplayRole && role != Qt::EditRole))
            return false;
        // A source can't be written to, so the list is taken over first and the change made in
        // items_.
        whole();
        items_[index.row()] = value.toString();
        emit dataChanged(index, index, {Qt::DisplayRole, Qt::EditRole});
        return true;
    }
    bool insertRows(int row, int count, const QModelIndex &parent) override {
        // A row equal to rowCount() is allowed and appends, which is how QComboBox adds an entry
        // at the end.
        if (parent.isValid() || count < 1 || row < 0 || row > rowCount())
            return false;
        // Done before beginInsertRows(): if the source throws here, the views have not been told
        // of an insertion that never comes.
        whole();
        beginInsertRows({}, row, row + count - 1);
        items_.insert(row, count, QString());
        endInsertRows();
        return true;
    }
    bool removeRows(int row, int count, const QModelIndex &parent) override {
        if (parent.isValid() || count < 1 || row < 0 || row + count > rowCount())
            return false;
        if (row > 0 || count < rowCount())
            whole(); // all of them go without being read
        beginRemoveRows({}, row, row + count - 1);
        // all_ can still be set here only when every row goes. Dropping the functions is then
        // enough: setSource() left items_ empty, so rowCount() becomes 0.
        if (all_) {
            text_ = {};
            all_ = {};
            find_ = {};
        } else {
            items_.remove(row, count);
        }
        endRemoveRows();
        return true;
    }
    QModelIndexList match(const QModelIndex &start, int role, const QVariant &value, int hits,
                          Qt::MatchFlags flags) const override {
        // A text typed is looked up as it stands: a source that can find it is not read
        // whole, and the entry found shows the text it was found by, which is its own.
        const bool exact = (flags & ~Qt::MatchWrap) == (Qt::MatchFixedString | Qt::MatchCaseSensitive);
        // The short way is taken only for one hit, searched from the first row, by the whole text
        // with case respected; any other search takes the whole list.
        if (all_ && find_ && exact && (role == Qt::DisplayRole || role == Qt::EditRole) && start.row() == 0 &&
            hits == 1 && value.typeId() == QMetaType::QString) {
            const int row = find_(value.toString());
            // A negative row means the source has no such text, and a row past the end is treated
            // the same way. If "Толстой" is found at 41 of 100, found_ becomes {41, "Толстой"} and
            // index 41 is the single hit.
            if (row < 0 || row >= count_)
                return {};
            found_ = {row, value.toString()};
            return {index(row)};
        }
        whole(); // asking the source entry by entry would cost more at every search
        return QAbstractListModel::match(start, role, value, hits, flags);
    }

private:
    // Takes the whole list from the source, once. The views are not told, because nothing they
    // show changes: this relies on all_() giving count_ texts in the same order as text_(). It is
    // const, with mutable fields, since match() is const and may need the whole list.
    void whole() const {
        if (!all_)
            return;
        items_ = all_(); // on a failure the source stays, to be asked again
        text_ = {};
        all_ = {};
        find_ = {};
    }

    mutable QStringList items_;
    int count_ = 0;
    mutable std::function<QString(int)> text_;
    mutable std::function<QStringList()> all_;
    mutable std::function<int(const QString &)> find_;
    // Row -1 stands for nothing found yet and can't equal the row of a valid index.
    mutable std::pair<int, QString> found_{-1, {}};
};

// The drop-down's rows: a list of rows of one height, drawn from the top row the scroll bar
// gives, that keeps nothing per row (a table keeps a header entry per row, a list view lays
// out every row before it first shows): a list of millions of entries costs what it shows.
// Home and End go to the first and the last entry; a screen reader is told of the entry that
// becomes current or chosen by its place in the list.
class DropDownRows : public QAbstractItemView {
    Q_OBJECT
public:
    explicit DropDownRows(QWidget *parent) : QAbstractItemView(parent) {
        setSelectionBehavior(SelectRows);
        setSelectionMode(SingleSelection);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    }

    void setRowHeight(int height) {
        // At least 1, because the height is a divisor in indexAt(), visibleRows() and the
        // painting.
        rowHeight_ = std::max(1, height);
        updateGeometries();
        viewport()->update();
    }
    int rowHeight() const { return rowHeight_; }

    // In viewport coordinates, from the row number alone: with row 12, top row 10 and height 20
    // the rectangle starts at y = 40. Rows above the top one get a negative y.
    QRect visualRect(const QModelIndex &index) const override {
        if (!index.isValid() || index.parent() != rootIndex())
            return {};
        return {0, (index.row() - top()) * rowHeight_, viewport()->width(), rowHeight_};
    }
    void scrollTo(const QModelIndex &index, ScrollHint hint = EnsureVisible) override {
        if (!index.isValid())
            return;
        // topShowing() may give a value outside the list; the scroll bar limits it to its range.
        verticalScrollBar()->setValue(topShowing(index.row(), top(), visibleRows(), hint));
    }
    QModelIndex indexAt(const QPoint &point) const override {
        if (!model() || !viewport()->rect().contains(point))
            return {};
        // The reverse of visualRect(): y = 45 with top row 10 and height 20 is row 12. A point
        // below the last row gives no index.
        const int row = top() + point.y() / rowHeight_;
        return row < rows() ? model()->index(row, 0, rootIndex()) : QModelIndex();
    }

protected:
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers) override {
        const int n = rows();
        if (n == 0)
            return {};
        // With no current entry the row is -1: Down then goes to 0, Up is limited to 0, and Page
        // Down counts from row 0. Left and Right leave the target at -1, which gives no index.
        const int row = currentIndex().isValid() ? currentIndex().row() : -1;
        int target = row;
        switch (action) {
        case MoveUp:
        case MovePrevious:
            target = std::max(0, row - 1);
            break;
        case MoveDown:
        case MoveNext:
            target = std::min(n - 1, row + 1);
            break;
        case MovePageUp:
            target = std::max(0, row - visibleRows());
            break;
        case MovePageDown:
            target = std::min(n - 1, std::max(0, row) + visibleRows());
            break;
        case MoveHome:
            target = 0;
            break;
        case MoveEnd:
            target = n - 1;
            break;
        default:
            break;
        }
        return target < 0 ? QModelIndex() : model()->index(target, 0, rootIndex());
    }
    int horizontalOffset() const override { return 0; }
    int verticalOffset() const override { return top() * rowHeight_; }
    bool isIndexHidden(const QModelIndex &) const override { return false; }
    void setSelection(const QRect &rect, QItemSelectionModel::SelectionFlags command) override {
        // The rectangle is normalized because dragging upwards gives one with its corners swapped.
        // Parts above the viewport are cut to the top row and parts below the list to the last
        // one.
        const QRect r = rect.normalized();
        const int from = top() + std::max(0, r.top()) / rowHeight_;
        const int to = std::min(rows() - 1, top() + std::max(0, r.bottom()) / rowHeight_);
        // Happens when the rectangle lies below the last row or the list is empty. The empty
        // selection still goes through with its command, so one that clears does clear.
        if (from > to) {
            selectionModel()->select(QItemSelection(), command);
            return;
        }
        selectionModel()->select(
            QItemSelection(model()->index(from, 0, rootIndex()), model()->index(to, 0, rootIndex())), command);
    }
    QRegion visualRegionForSelection(const QItemSelection &selection) const override {
        QRegion region;
        // `last` is one past the rows that fit whole, to take in a row cut by the lower edge: with
        // 5 whole rows and top row 10, rows 10 to 15 count. Ranges are cut to these before their
        // area is worked out, so a selection reaching far out of sight costs no more.
        const int first = top(), last = top() + visibleRows();
        for (const QItemSelectionRange &range : selection) {
            if (range.parent() != rootIndex())
                continue;
            const int a = std::max(range.top(), first), b = std::min(range.bottom(), last);
            if (a <= b)
                region += QRect(0, (a - first) * rowHeight_, viewport()->width(), (b - a + 1) * rowHeight_);
        }
        return region;
    }
    void paintEvent(QPaintEvent *event) override {
        if (!model())
            return;
        QPainter painter(viewport());
        QStyleOptionViewItem option;
        initViewItemOption(&option);
        const QModelIndex hovered =
            viewport()->underMouse() ? indexAt(viewport()->mapFromGlobal(QCursor::pos())) : QModelIndex();
        // The extra 1 takes in the row cut by the lower edge. The model is asked only for rows
        // between these two that also touch the area to repaint, so a list read from a source is
        // not read beyond what is shown.
        const int first = top(), last = std::min(rows() - 1, first + viewport()->height() / rowHeight_ + 1);
        for (int row = first; row <= last; ++row) {
            const QModelIndex index = model()->index(row, 0, rootIndex());
            // Each row starts from a fresh copy of the option, so that the state of one row
            // doesn't pass to the next.
            QStyleOptionViewItem o = option;
            o.rect = visualRect(index);
            if (!event->rect().intersects(o.rect))
                continue;
            if (selectionModel() && selectionModel()->isSelected(index))
                o.state |= QStyle::State_Selected;
            if (index == currentIndex() && hasFocus())
                o.state |= QStyle::State_HasFocus;
            if (index == hovered)
                o.state |= QStyle::State_MouseOver;
            if (!(model()->flags(index) & Qt::ItemIsEnabled))
                o.state &= ~QStyle::State_Enabled;
            itemDelegateForIndex(index)->paint(&painter, o, index);
        }
    }
    void updateGeometries() override {
        const int visible = visibleRows();
        // The bar counts rows, not pixels: 100 rows with 16 visible give the range 0 to 84, and at
        // 84 the last row, 99, is at the bottom. top() takes its value as the first row shown.
        verticalScrollBar()->setRange(0, std::max(0, rows() - visible));
        verticalScrollBar()->setPageStep(visible);
        verticalScrollBar()->setSingleStep(1);
        QAbstractItemView::updateGeometries();
    }
    // Everything is drawn from the bar's value, so scrolling only needs a repaint and the distance
    // given is not used.
    void scrollContentsBy(int, int) override { viewport()->update(); }
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override {
        if (current.isValid() && hasFocus())
            tell(QAccessible::Focus, current);
        QAbstractItemView::currentChanged(current, previous);
    }
    void selectionChanged(const QItemSelection &selected, const QItemSelection &deselected) override {
        // Single selection means one row at most on either side. An empty list gives an invalid
        // index from value(0), which tell() ignores.
        tell(QAccessible::SelectionAdd, selected.indexes().value(0));
        tell(QAccessible::SelectionRemove, deselected.indexes().value(0));
        QAbstractItemView::selectionChanged(selected, deselected);
    }

private:
    int rows() const { return model() ? model()->rowCount(rootIndex()) : 0; }
    int top() const { return verticalScrollBar()->value(); }
    // At least 1 even in a viewport lower than one row, so that Page Up and Page Down still move.
    int visibleRows() const { return std::max(1, viewport()->height() / rowHeight_); }
    void tell(QAccessible::Event type, const QModelIndex &entry) {
        if (!entry.isValid() || !QAccessible::isActive())
            return;
        QAccessibleEvent event(this, type);
        // The child number is the row, which is also how DropDownList::child() numbers its
        // entries; the two have to stay the same.
        event.setChild(entry.row());
        QAccessible::updateAccessibility(&event);
    }

    int rowHeight_ = 20;
};

// An entry of the drop-down as a screen reader meets it: a list item named by its text.
class DropDownEntry : public QAccessibleInterface, public QAccessibleTableCellInterface {
public:
    DropDownEntry(QAbstractItemView *view, const QModelIndex &index) : view_(view), index_(index) {}

    // -1 once the row or the view is gone. DropDownList::child() compares this with the row asked
    // for to detect an entry that no longer fits.
    int row() const { return isValid() ? index_.row() : -1; }
    const QAbstractItemView *view() const { return view_; }

    bool isValid() const override { return view_ && index_.isValid(); }
    // Rows are not QObjects, so there is none to name; the identity of an entry is its view and
    // its index.
    QObject *object() const override { return nullptr; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    QAccessibleInterface *parent() const override { return QAccessible::queryAccessibleInterface(view_.data()); }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QString text(QAccessible::Text t) const override {
        return t == QAccessible::Name && isValid() ? index_.data(Qt::DisplayRole).toString() : QString();
    }
    void setText(QAccessible::Text, const QString &) override {}
    // In screen coordinates, as accessibility clients expect, hence the shift by the viewport's
    // position on the screen.
    QRect rect() const override {
        if (!isValid())
            return {};
        return view_->visualRect(index_).translated(view_->viewport()->mapToGlobal(QPoint(0, 0)));
    }
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    QAccessible::State state() const override {
        QAccessible::State state;
        if (!isValid())
            return state;
        const QRect shown(view_->viewport()->mapToGlobal(QPoint(0, 0)), view_->viewport()->size());
        // A row scrolled out of the viewport counts as invisible and offscreen although the list
        // itself is shown; a row partly in view counts as visible.
        state.invisible = !view_->isVisible() || !shown.intersects(rect());
        state.offscreen = state.invisible;
        state.selectable = state.focusable = (index_.flags() & Qt::ItemIsSelectable) != 0;
        state.selected = view_->selectionModel()->isSelected(index_);
        state.focused = view_->selectionModel()->currentIndex() == index_;
        return state;
    }
    void *interface_cast(QAccessible::InterfaceType type) override {
        // The cast is needed: the class has two bases, and the caller reads the untyped pointer as
        // the table cell one, whose address within the object may differ.
        return type == QAccessible::TableCellInterface ? static_cast<QAccessibleTableCellInterface *>(this) : nullptr;
    }

    bool isSelected() const override { return isValid() && view_->selectionModel()->isSelected(index_); }
    QList<QAccessibleInterface *> columnHeaderCells() const override { return {}; }
    QList<QAccessibleInterface *> rowHeaderCells() const override { return {}; }
    int columnIndex() const override { return 0; }
    int rowIndex() const override { return row(); }
    int columnExtent() const override { return 1; }
    int rowExtent() const override { return 1; }
    QAccessibleInterface *table() const override { return parent(); }

private:
    // A screen reader can hold an entry longer than its row or view exists. The guarded pointer
    // turns null with the view, and the persistent index follows its row when rows move and turns
    // invalid when it is removed; isValid() tests both.
    QPointer<QAbstractItemView> view_;
    QPersistentModelIndex index_;
};

// The drop-down as a screen reader meets it: a list whose children are its entries, in
// order, and nothing else (no header cells, scroll bars or viewport), belonging to its box.
// Entries are made as they are asked for, so a long list costs what is read of it.
class DropDownList : public QAccessibleWidget, public QAccessibleTableInterface {
public:
    explicit DropDownList(DropDownRows *view) : QAccessibleWidget(view, QAccessible::List) {}
    ~DropDownList() override { forget(); }

    QAbstractItemView *view() const { return static_cast<QAbstractItemView *>(widget()); }

    QAccessibleInterface *parent() const override {
        // Between the list and its box stands the popup's frame, which is Qt's own.
        for (QObject *o = view()->parent(); o; o = o->parent())
            if (auto *box = qobject_cast<QComboBox *>(o))
                return QAccessible::queryAccessibleInterface(box);
        return QAccessibleWidget::parent();
    }
    int childCount() const override { return rowCount(); }
    QAccessibleInterface *child(int index) const override {
        if (index < 0 || index >= rowCount())
            return nullptr;
        // A kept entry is reused only while it still stands at this row. If a row was inserted
        // above entry 3, its index now says 4, so it is deleted and a new one is made for row 3.
        if (const auto id = entries_.constFind(index); id != entries_.constEnd()) {
            auto *entry = static_cast<DropDownEntry *>(QAccessible::accessibleInterface(*id));
            if (entry && entry->row() == index)
                return entry;
            QAccessible::deleteAccessibleInterface(*id); // its row moved or went
            entries_.remove(index);
        }
        auto *entry = new DropDownEntry(view(), view()->model()->index(index, 0, view()->rootIndex()));
        // Registering hands the entry to Qt's accessibility cache, which owns it from then on;
        // that is why entries are removed through deleteAccessibleInterface() and not with delete.
        entries_.insert(index, QAccessible::registerAccessibleInterface(entry));
        return entry;
    }
    int indexOfChild(const QAccessibleInterface *child) const override {
        // An interface of another class, or an entry of another box's list, is no child of this
        // one and gives -1.
        const auto *entry = dynamic_cast<const DropDownEntry *>(child);
        return entry && entry->view() == view() ? entry->row() : -1;
    }
    QAccessibleInterface *childAt(int x, int y) const override {
        // Comes in as a screen position, while indexAt() works in viewport coordinates.
        const QModelIndex at = view()->indexAt(view()->viewport()->mapFromGlobal(QPoint(x, y)));
        return at.isValid() ? child(at.row()) : nullptr;
    }
    QAccessibleInterface *focusChild() const override {
        const QModelIndex current = view()->currentIndex();
        return current.isValid() ? child(current.row()) : nullptr;
    }
    void *interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::TableInterface)
            return static_cast<QAccessibleTableInterface *>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    // A list is a table of one column without headers to the interface screen readers ask.
    QAccessibleInterface *caption() const override { return nullptr; }
    QAccessibleInterface *summary() const override { return nullptr; }
    QAccessibleInterface *cellAt(int row, int column) const override { return column == 0 ? child(row) : nullptr; }
    int selectedCellCount() const override { return int(selectedRows().size()); }
    QList<QAccessibleInterface *> selectedCells() const override {
        QList<QAccessibleInterface *> cells;
        for (int row : selectedRows())
            cells << child(row);
        return cells;
    }
    QString columnDescription(int) const override { return {}; }
    QString rowDescription(int) const override { return {}; }
    int selectedColumnCount() const override { return 0; }
    int selectedRowCount() const override { return int(selectedRows().size()); }
    int columnCount() const override { return view()->model() ? 1 : 0; }
    int rowCount() const override { return view()->model() ? view()->model()->rowCount(view()->rootIndex()) : 0; }
    QList<int> selectedColumns() const override { return {}; }
    QList<int> selectedRows() const override {
        QList<int> rows;
        if (view()->selectionModel())
            for (const QModelIndex &i : view()->selectionModel()->selectedRows())
                rows << i.row();
        // The selection model gives rows in the order of its ranges, so they are sorted to be
        // reported from top to bottom.
        std::sort(rows.begin(), rows.end());
        return rows;
    }
    bool isColumnSelected(int) const override { return false; }
    bool isRowSelected(int row) const override {
        return view()->selectionModel() && view()->selectionModel()->isRowSelected(row, view()->rootIndex());
    }
    bool selectRow(int row) override {
        if (row < 0 || row >= rowCount() || !view()->selectionModel())
            return false;
        // Moves the current entry along with the selection, and clears any earlier selection.
        // unselectRow() below leaves the current entry where it is.
        view()->selectionModel()->setCurrentIndex(view()->model()->index(row, 0, view()->rootIndex()),
                                                  QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        return true;
    }
    bool selectColumn(int) override { return false; }
    bool unselectRow(int row) override {
        if (!isRowSelected(row))
            return false;
        view()->selectionModel()->select(view()->model()->index(row, 0, view()->rootIndex()),
                                         QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
        return true;
    }
    bool unselectColumn(int) override { return false; }
    void modelChange(QAccessibleTableModelChangeEvent *) override { forget(); }

private:
    // Entries are told by their row: after rows come or go, each is made again when asked for.
    void forget() {
        for (QAccessible::Id id : std::as_const(entries_))
            QAccessible::deleteAccessibleInterface(id);
        entries_.clear();
    }

    // From a row to the id of its entry in the accessibility cache. Mutable because child(), which
    // is const, fills it as entries are asked for.
    mutable QHash<int, QAccessible::Id> entries_;
};

// Returning null for any other object lets Qt go on to its other factories, so the rest of the
// program's widgets keep their usual interfaces.
static QAccessibleInterface *dropDownAccessible(const QString &, QObject *object) {
    auto *rows = qobject_cast<DropDownRows *>(object);
    return rows ? new DropDownList(rows) : nullptr;
}

ComboBox::ComboBox(const QString &objectName, QWidget *parent) : QComboBox(parent), items_(new ItemList(this)) {
    setObjectName(objectName);
    // The drop-down is a list of its own whose rows all have one height (see DropDownRows).
    static const bool told = (QAccessible::installFactory(dropDownAccessible), true);
    // The static is initialized once in the process, so the factory is installed a single time
    // however many boxes are made.
    Q_UNUSED(told);
    // Has to come before fitRows(), which casts the box's view to DropDownRows.
    setView(new DropDownRows(this));
    setModel(items_);
    fitRows();
    // The width follows the 12 characters set below and not the entries: measuring them all would
    // read the whole list.
    setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    setMinimumContentsLength(12);
    setEditable(true);
    // Text typed and confirmed with Enter is not added to the list, and without a completer it
    // stays as typed.
    setInsertPolicy(QComboBox::NoInsert);
    setCompleter(nullptr);
    setMaxVisibleItems(16);
    // `activated` comes when the user picks an entry, also when it is the one already current.
    // Click goes out before Change, and slots may depend on that order.
    connect(this, &QComboBox::activated, this, [this](int) {
        if (quiet_)
            return;
        emit Click();
        emit Change();
    });
    // textEdited reports typing only; text set by code does not raise it.
    connect(lineEdit(), &QLineEdit::textEdited, this, [this] {
        if (!quiet_)
            emit Change();
    });
}

// Measures a sample row of its own, with a tall letter and one that goes below the line, so that
// no entry of the real list is read and an empty list gets a height too.
void ComboBox::fitRows() {
    // As high as a list lays out a row in the box's font.
    QStyleOptionViewItem option;
    option.initFrom(view());
    option.font = font();
    const QStringListModel sample(QStringList{QStringLiteral("Xg")});
    const int height = view()->itemDelegate()->sizeHint(option, sample.index(0)).height();
    if (height > 0)
        static_cast<DropDownRows *>(view())->setRowHeight(height);
}

// A box given a tooltip of its own keeps it; only without one is the cut text shown.
bool ComboBox::event(QEvent *event) {
    // The text shown, when the box cuts it, whole in a tooltip.
    if (event->type() == QEvent::ToolTip && toolTip().isEmpty() && lineEdit())
        return showWholeText(lineEdit(), static_cast<QHelpEvent *>(event), currentText());
    return QComboBox::event(event);
}

void ComboBox::changeEvent(QEvent *event) {
    // The base class takes in the change first; the row height is then measured again, as it
    // depends on both the font and the style.
    QComboBox::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        fitRows();
}

void ComboBox::addItem(const QString &text) {
    // Qt makes the first entry added to an empty list the current one; our lists keep
    // "nothing chosen" and the text shown until the user or the code chooses.
    const int index = currentIndex();
    const QString shown = currentText();
    quiet_ = true;
    // Goes through the model's insertRows() and setData(), so on a box filled by setItemSource()
    // it reads the whole list first.
    QComboBox::addItem(text);
    if (index < 0 && currentIndex() >= 0) {
        // Taking the choice back empties the text, so the text is put back after it: a box showing
        // "Пушкин" with nothing chosen still does so once its first entry is added.
        setCurrentIndex(-1);
        setEditText(shown);
    }
    quiet_ = false;
}

void ComboBox::setItems(const QStringList &items) {
    // Qt chooses the first entry of a reset list; ours keep "nothing chosen".
    const QString shown = currentText();
    quiet_ = true;
    items_->setItems(items);
    // The choice is cleared before the text is restored, since clearing it empties the text.
    // Whatever was chosen in the old list, its text stays but its index does not.
    setCurrentIndex(-1);
    setEditText(shown);
    quiet_ = false;
}

// `text` is called with rows from 0 to count - 1, and `all` has to give the same texts in the same
// order. `all` must be set, because its presence is what marks the list as read from a source.
// `find` returns a row, or a negative number when there is none; it may be empty, and searches
// then take the whole list.
void ComboBox::setItemSource(int count, std::function<QString(int)> text, std::function<QStringList()> all,
                             std::function<int(const QString &)> find) {
    const QString shown = currentText();
    quiet_ = true;
    items_->setSource(count, std::move(text), std::move(all), std::move(find));
    setCurrentIndex(-1);
    setEditText(shown);
    quiet_ = false;
}

void ComboBox::clearItems() {
    const QString shown = currentText();
    quiet_ = true;
    // Removes all rows at once, which ItemList does without reading a source. The text, emptied
    // along with them, is restored next.
    clear();
    setEditText(shown);
    quiet_ = false;
}

void ComboBox::setItemIndex(int index) {
    quiet_ = true;
    // An index out of range means "nothing chosen": with 5 entries, 7 becomes -1 just as any
    // negative number does.
    setCurrentIndex(index < 0 || index >= count() ? -1 : index);
    if (currentIndex() < 0)
        setEditText(QString());
    quiet_ = false;
}

void ComboBox::setText(const QString &text) {
    quiet_ = true;
    // Only the text shown changes: the list is not searched for it and the current index stays as
    // it was.
    setEditText(text);
    quiet_ = false;
}

// ---------------------------------------------------------------- RadioButton

RadioButton::RadioButton(const QString &objectName, const QString &caption, QWidget *parent)
    : QRadioButton(caption, parent) {
    setObjectName(objectName);
    // `toggled` comes for both buttons when a choice moves within a group; only the one turned on
    // reports a Click. There is no quiet_ flag here, so checking the button from code reports it
    // as well.
    connect(this, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            emit Click();
    });
}

// ---------------------------------------------------------------- PageControl

PageControl::PageControl(const QString &objectName, QWidget *parent) : QTabWidget(parent) {
    setObjectName(objectName);
    connect(this, &QTabWidget::currentChanged, this, [this](int) {
        if (!quiet_)
            emit Change();
    });
}

QWidget *PageControl::addPage(const QString &pageName, const QString &caption) {
    auto *page = new QWidget(this);
    page->setObjectName(pageName);
    // The first page added becomes the current one, and Qt signals that. The flag keeps it from
    // reaching Change while the pages are still being built.
    quiet_ = true;
    addTab(page, caption);
    quiet_ = false;
    return page;
}

// For changes made by code: the page is switched without Change, so the caller has to do itself
// whatever it needs from the slots.
void PageControl::setTabIndex(int index) {
    quiet_ = true;
    QTabWidget::setCurrentIndex(index);
    quiet_ = false;
}

// ---------------------------------------------------------------- StatusBar

namespace {

// Lays out status panels left to right in lines, a new line beginning at a caption when
// the next caption and the values after it do not fit.
class PanelLines : public QLayout {
public:
    explicit PanelLines(QWidget *parent) : QLayout(parent) {
        setContentsMargins(0, 0, 0, 0);
        setSpacing(2);
    }
    ~PanelLines() override {
        // A layout owns its items, not their widgets: the labels belong to the strip and are
        // destroyed with it.
        while (QLayoutItem *item = takeAt(0))
            delete item;
    }
    void addPanel(QLabel *panel, bool caption) {
        // captions_ runs parallel to items_: addWidget() comes back through addItem(), which
        // appends the item at the same position. takeAt() removes from both for the same reason.
        captions_ << caption;
        addWidget(panel);
    }
    void addItem(QLayoutItem *item) override { items_ << item; }
    int count() const override { return int(items_.size()); }
    QLayoutItem *itemAt(int index) const override { return items_.value(index); }
    QLayoutItem *takeAt(int index) override {
        if (index < 0 || index >= items_.size())
            return nullptr;
        if (index < captions_.size())
            captions_.removeAt(index);
        return items_.takeAt(index);
    }
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    // Runs the same placement as setGeometry() without moving anything, so the height promised and
    // the height used agree.
    int heightForWidth(int width) const override { return place(QRect(0, 0, width, 0), false); }
    QSize sizeHint() const override {
        int width = 0;
        for (int i = 0; i < items_.size(); ++i)
            width += panelWidth(i) + (i ? spacing() : 0);
        return {width, lineHeight()};
    }
    QSize minimumSize() const override {
        int widest = 0; // of the groups a caption begins
        for (int i = 0; i < items_.size(); i = groupEnd(i))
            widest = std::max(widest, groupWidth(i));
        return {widest, lineHeight()};
    }
    void setGeometry(const QRect &r) override {
        QLayout::setGeometry(r);
        place(r, true);
    }
    int lines(int width) const {
        // n lines take n heights and n - 1 spacings, so adding one spacing makes the division
        // exact: with height 18 and spacing 2, two lines take 38, and 40 / 20 = 2. An empty bar
        // counts as one line.
        return (place(QRect(0, 0, width, 0), false) + spacing()) / (lineHeight() + spacing());
    }

private:
    int panelWidth(int i) const {
        const QWidget *w = items_[i]->widget();
        // std::clamp needs the minimum not to exceed the maximum; StatusBar::fit() raises the
        // maximum along with the minimum to keep it so.
        return std::clamp(w->sizeHint().width(), w->minimumWidth(), w->maximumWidth());
    }
    int lineHeight() const {
        int h = 0;
        for (QLayoutItem *item : items_)
            h = std::max(h, item->sizeHint().height());
        return h;
    }
    // A group is the panel at `first`, caption or not, and the values up to the next caption.
    // Captions at 0 and 2 among five panels give the groups 0 to 1 and 2 to 4.
    int groupEnd(int first) const {
        int i = first + 1;
        while (i < items_.size() && !captions_.value(i))
            ++i;
        return i;
    }
    int groupWidth(int first) const {
        int width = 0;
        for (int i = first; i < groupEnd(first); ++i)
            width += panelWidth(i) + (i > first ? spacing() : 0);
        return width;
    }
    // Places the panels in `r` (when `apply`); returns the height they take.
    int place(const QRect &r, bool apply) const {
        const int h = lineHeight();
        int x = r.x(), y = r.y();
        for (int first = 0; first < items_.size(); first = groupEnd(first)) {
            // A group wider than the line stays where it is when it is the first there, or an
            // empty line would come before it. right() is the last pixel inside, hence the + 1. In
            // 150 pixels, a group of 100 and one of 80 with spacing 2 end at 182, so the second
            // starts a new line.
            if (x > r.x() && x + groupWidth(first) > r.right() + 1) {
                x = r.x();
                y += h + spacing();
            }
            for (int i = first; i < groupEnd(first); ++i) {
                if (apply)
                    items_[i]->setGeometry(QRect(x, y, panelWidth(i), h));
                x += panelWidth(i) + spacing();
            }
        }
        return y + h - r.y();
    }

    QList<QLayoutItem *> items_;
    QList<bool> captions_;
};

} // namespace

StatusBar::StatusBar(const QString &objectName, QWidget *parent) : QStatusBar(parent) {
    setObjectName(objectName);
    setSizeGripEnabled(false);
    strip_ = new QWidget(this);
    strip_->setObjectName(objectName + "_panels");
    // Being made with the strip as parent installs it as the strip's layout; lineCount(),
    // addPanel() and fit() cast it back and rely on it not being replaced.
    new PanelLines(strip_);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Without this flag the layouts around the strip would not ask for its height at a given
    // width, and wrapped lines would get no room.
    policy.setHeightForWidth(true);
    strip_->setSizePolicy(policy);
    addWidget(strip_, 1);
}

int StatusBar::lineCount(int width) const { return static_cast<PanelLines *>(strip_->layout())->lines(width); }

// `width` is the least width of the panel, which a longer text widens. A panel made with a text
// counts as a caption and may begin a line; one made empty is a value kept beside it, even after
// setPanelText() fills it.
QLabel *StatusBar::addPanel(int width, const QString &text) {
    auto *label = new QLabel(text, strip_);
    label->setObjectName(objectName() + "_panel" + QString::number(panels_.size()));
    label->setFixedWidth(width);
    QFont small = label->font();
    small.setPixelSize(11); // the panel widths are those of 8-point type
    label->setFont(small);
    label->setFrameShape(QFrame::Panel);
    label->setFrameShadow(QFrame::Sunken);
    label->setTextFormat(Qt::PlainText);
    static_cast<PanelLines *>(strip_->layout())->addPanel(label, !text.isEmpty());
    panels_ << label;
    widths_ << width;
    // After the label is in both lists, since fit() looks it up by its index.
    fit(int(panels_.size()) - 1);
    return label;
}

void StatusBar::setPanelText(int index, const QString &text) {
    panels_.at(index)->setText(text);
    fit(index);
}

void StatusBar::fit(int index) {
    QLabel *label = panels_.at(index);
    // A panel of width 50 whose text needs 80 gets a minimum and maximum of 80. With a text of 30
    // later the minimum goes back to 50 and the maximum stays at 80, so the layout makes it 50
    // wide again.
    const int width = std::max(widths_.at(index), label->sizeHint().width());
    label->setMinimumWidth(width);
    if (label->maximumWidth() < width)
        label->setMaximumWidth(width);
    // The bar's height follows its lines: the layouts up to the window learn of the change.
    strip_->layout()->invalidate();
    strip_->updateGeometry();
    updateGeometry();
    countLines();
}

void StatusBar::resizeEvent(QResizeEvent *event) {
    QStatusBar::resizeEvent(event);
    countLines();
}

void StatusBar::countLines() {
    const int lines = lineCount(width());
    if (lines != lines_) {
        // Stored before the signal goes out: a slot that resizes the bar leads back here and then
        // finds the count already up to date, so the signal is not repeated for the same change.
        lines_ = lines;
        emit linesChanged();
    }
}

// ---------------------------------------------------------------- menus

PopupMenu::PopupMenu(const QString &objectName, QWidget *parent) : QMenu(parent) { setObjectName(objectName); }

QAction *PopupMenu::addItem(const QString &objectName, const QString &caption) {
    return addMenuItem(this, objectName, caption);
}

void PopupMenu::attachTo(QWidget *widget) {
    widget->setContextMenuPolicy(Qt::CustomContextMenu);
    // The menu is the context of the connection, which therefore ends when either the menu or the
    // widget is destroyed. The position comes in the widget's coordinates, while exec() wants
    // those of the screen.
    connect(widget, &QWidget::customContextMenuRequested, this,
            [this, widget](const QPoint &pos) { exec(widget->mapToGlobal(pos)); });
}

// Looks only at this menu's own entries, not inside its submenus; null when none has the name.
// With a name used twice, the first is returned.
QAction *PopupMenu::item(const QString &objectName) const {
    for (QAction *a : actions())
        if (a->objectName() == objectName)
            return a;
    return nullptr;
}

QAction *addMenuItem(QMenuBar *menu, const QString &objectName, const QString &caption) {
    QAction *a = menu->addAction(caption);
    a->setObjectName(objectName);
    return a;
}

QAction *addMenuItem(QMenu *menu, const QString &objectName, const QString &caption) {
    QAction *a = menu->addAction(caption);
    a->setObjectName(objectName);
    return a;
}

QMenu *addSubMenu(QMenuBar *menu, const QString &objectName, const QString &caption) {
    QMenu *m = menu->addMenu(caption);
    m->setObjectName(objectName);
    // The entry that opens a submenu is an action separate from the menu, so both get the name.
    m->menuAction()->setObjectName(objectName);
    return m;
}

QMenu *addSubMenu(QMenu *menu, const QString &objectName, const QString &caption) {
    QMenu *m = menu->addMenu(caption);
    m->setObjectName(objectName);
    // PopupMenu::item() compares the names of actions, so a submenu's entry is found there only
    // because its action is named too.
    m->menuAction()->setObjectName(objectName);
    return m;
}

// ---------------------------------------------------------------- Timer

Timer::Timer(const QString &objectName, int intervalMs, bool enabled, QObject *parent) : QTimer(parent) {
    setObjectName(objectName);
    setInterval(intervalMs);
    if (enabled)
        start();
}

// Enabling a timer that already runs leaves it alone, since start() would begin its interval again
// and put off the next timeout.
void Timer::setEnabled(bool on) {
    if (on && !isActive())
        start();
    else if (!on)
        stop();
}

// ---------------------------------------------------------------- banner

QLabel *makeBannerLabel(const QString &objectName, const QString &text, QWidget *parent, int pixelSize) {
    auto *label = new QLabel(text, parent);
    label->setObjectName(objectName);
    label->setTextFormat(Qt::PlainText);
    QFont f = label->font();
    f.setBold(true);
    f.setPixelSize(pixelSize);
    label->setFont(f);
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, Qt::red);
    label->setPalette(pal);
    return label;
}

// The row to put at the top so that `row` shows as the hint asks. With top 10 and 5 visible,
// EnsureVisible gives 8 for row 8, leaves 10 for row 12, and gives 13 for row 17, which lands at
// the bottom. The result is not limited to the list: centring row 1 gives -1, so the caller has to
// limit it.
int topShowing(int row, int top, int visible, QAbstractItemView::ScrollHint hint) {
    switch (hint) {
    case QAbstractItemView::EnsureVisible:
        return row < top ? row : row >= top + visible ? row - visible + 1 : top;
    case QAbstractItemView::PositionAtTop:
        return row;
    case QAbstractItemView::PositionAtBottom:
        return row - visible + 1;
    case QAbstractItemView::PositionAtCenter:
        return row - visible / 2;
    }
    return top;
}

QWidget *makeBanner(const QString &objectName, QWidget *parent, int pixelSize) {
    auto *strip = new QWidget(parent);
    strip->setObjectName(objectName);
    auto *row = new QHBoxLayout(strip);
    row->setContentsMargins(4, 2, 4, 2);
    row->addWidget(makeBannerLabel(objectName + "_1", kBannerText1, strip, pixelSize));
    // The gap between the two labels grows with their type size, and the stretch at the end keeps
    // both at the left.
    row->addSpacing(pixelSize);
    row->addWidget(makeBannerLabel(objectName + "_2", kBannerText2, strip, pixelSize));
    row->addStretch(1);
    return strip;
}

} // namespace ui

#include "controls.moc"
