#pragma once
// DBGrid: the data-aware grid, a QTableView over a DataSource.
//
//   DBGrid1 = new ui::DBGrid("DBGrid1", parent);
//   DBGrid1->setDataSource(DataSource5);
//   DBGrid1->addColumn("Номер_переплета", "№ перепл.");
//   DBGrid1->addColumn("Заглавие", {}, 200);
//   auto &c = DBGrid1->addColumn("Выдать_ли"); c.titleColor = Qt::red; c.readOnly = false;
//   DBGrid1->setReadOnly(true);                 // whole grid, or per column
//   DBGrid3->setColumnPopup("Вернули", PopupMenu2);
//
// * With no columns added, every field of the dataset is shown under its name.
// * The grid's current row and the dataset's current row are always the same: a move of
//   either moves the other. A mouse press with either button makes the pressed row
//   current first (so a context menu acts on the pressed row).
// * Editing in place (when neither the grid nor the column is read-only): typing puts a
//   browsing dataset into edit state; the cell's value goes into the field when the cell
//   editor closes; the row is posted by the dataset when the current row changes (or by
//   the navigator). A value that does not convert is refused with the data layer's message
//   and nothing is stored; a post asked for while it is in the open cell editor fails with
//   that message and the editor stays open.
// * Yes/no fields are shown as check boxes (clicking an editable one toggles the value).
// * Each column may carry its own context menu, opened with the right mouse button.
// * A long list costs what is shown, not its length: past kWholeRows rows, the view holds a
//   window of kWindowRows rows of the dataset at a time (its model() rows are those), the
//   scroll bar, the keys and what a screen reader is told (the table's rows, its current
//   cell, a focus event per move) go by the dataset's rows. cellIndex() gives the view's
//   index of a dataset row, moving the window there first.
// * A cell whose text is wider than its column shows it whole in a tooltip; a screen reader
//   reads every cell and title whole.

#include "data/dataset.h"

#include <QAccessible>
#include <QColor>
#include <QPointer>
#include <QTableView>

#include <vector>

class QMenu;

namespace ui {

class DatasetModel;

struct GridColumn {
    QString field;
    QString title;         // empty: the field name
    int width = -1;        // pixels; -1: a default width
    QColor titleColor;     // invalid: the normal colour
    bool readOnly = false; // refuses input even when the grid is editable
    QPointer<QMenu> popup; // context menu of this column
};

class DBGrid : public QTableView {
    Q_OBJECT
public:
    explicit DBGrid(const QString &objectName, QWidget *parent = nullptr);
    ~DBGrid() override;

    void setDataSource(data::DataSource *source);
    data::DataSource *dataSource() const { return source_; }
    data::Dataset *dataSet() const;

    // Columns, in order. The reference stays valid until the next add/clear. Title, colour,
    // read-only and popup changes made through it take effect at once; a width when the grid
    // is next shown or refreshColumns() is called.
    GridColumn &addColumn(const QString &field, const QString &title = {}, int width = -1);
    void clearColumns();
    int columnCount() const { return int(columns_.size()); }
    GridColumn &column(int index) { return columns_[index]; }
    const GridColumn &column(int index) const { return columns_[index]; }
    int columnOf(const QString &field) const; // -1 when the grid has no such column
    void refreshColumns();

    void setReadOnly(bool on);
    bool isReadOnly() const { return readOnly_; }
    void setColumnReadOnly(const QString &field, bool on);
    void setColumnPopup(const QString &field, QMenu *menu);
    // While the dataset edits or inserts a row, the grid stays on that row (moves by mouse
    // or keys are refused): for a window that finishes the row with its own button.
    void setKeepEditedRow(bool on) { keepEditedRow_ = on; }

    // Grid text bold maroon (the reference lists); titles bold.
    void setBoldMaroon(bool on);
    bool boldMaroon() const { return boldMaroon_; }
    void setTitlesBold(bool on);
    bool titlesBold() const { return titlesBold_; }

    // The field of the grid column that holds the current cell (empty when none).
    QString selectedField() const;
    // The text shown in a cell (rows of the dataset, columns of the grid).
    QString cellText(int row, int column) const;
    // The view's index of a cell (a row of the dataset, a column of the grid); the window of
    // rows a long list holds is moved to that row first. Invalid for no such cell.
    QModelIndex cellIndex(int row, int column);
    // The dataset row an index of the view shows; -1 for an invalid index.
    int rowOf(const QModelIndex &index) const;

    // Past this many rows a list is held as a window of kWindowRows rows.
    static constexpr int kWholeRows = 4096;
    static constexpr int kWindowRows = 1024;

    using QTableView::edit;                                                       // edit(index): opens the cell editor
    bool isEditing() const { return state() == QAbstractItemView::EditingState; } // a cell editor is open

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;
    bool edit(const QModelIndex &index, EditTrigger trigger, QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    // A window of rows: the view's own versions, with the scroll bar in the dataset's rows.
    void updateGeometries() override;
    void scrollContentsBy(int dx, int dy) override;
    void scrollTo(const QModelIndex &index, ScrollHint hint = EnsureVisible) override;
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    void selectionChanged(const QItemSelection &selected, const QItemSelection &deselected) override;

private:
    friend class DatasetModel;
    friend class GridAccessible;
    friend class GridCell;
    void showTop(int top);      // the dataset row shown at the top (a window of rows)
    int visibleRows() const;    // rows the viewport shows whole, at least 1
    void holdRow(int row);      // the window holds `row`
    int rowsToShow(int wanted); // rows known once keys are read as far as `wanted` rows, or all there are
    void growTo(int wanted);    // the model shows the rows rowsToShow(wanted) gives
    void tell(QAccessible::Event type, const QModelIndex &index);
    void followDataset(); // grid row := dataset row
    void applyColumnLayout();
    void commitOpenEditor();
    bool refusesMoveTo(int row) const; // setKeepEditedRow keeps the grid off `row`

    QPointer<data::DataSource> source_;
    DatasetModel *model_ = nullptr;
    std::vector<GridColumn> columns_;
    bool readOnly_ = false;
    bool boldMaroon_ = false;
    bool titlesBold_ = false;
    bool keepEditedRow_ = false;
    bool syncing_ = false;
    int lastFieldCount_ = 0;
    bool layoutDirty_ = false;
    int top_ = 0;             // of a window of rows: the dataset row at the top
    int column_ = 0;          // the current cell's column, also while its row is scrolled out of the window
    bool ownScroll_ = false;  // the scroll bar is being set by the grid, or in the view's rows
    bool keepScroll_ = false; // the current cell is put back without scrolling to it
    bool growing_ = false;    // more rows are being read
};

} // namespace ui
