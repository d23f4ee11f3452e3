/*
 * Shows a long list by opening a query of keys first and reading the displayed texts in slices.
 * ReaderRowsModel counts the keys, then readUpTo passes the next of them to the supplied read
 * function and appends the results. The view triggers this through fetchMore as it scrolls, while
 * readAll loads the rest at once. ReaderRowsWindow builds the query, model, grid and buttons from
 * a shape, and reloadRows opens a new list in them.
 */
#include "desk/reader_rows.h"

#include "ui/clock.h"
#include "ui/controls.h"
#include "ui/guard.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>

namespace desk {

namespace {
constexpr int kSlice = 100;      // rows read by one statement as the view scrolls
constexpr int kWholeSlice = 500; // rows read by one statement for a whole sheet
} // namespace

// The titles fix the number of columns, so `read` must return each row's texts in their order.
// Nothing is read until reload().
ReaderRowsModel::ReaderRowsModel(data::Query &keys, const QStringList &titles, ReadRows read, QObject *parent)
    : QAbstractTableModel(parent), keys_(keys), titles_(titles), read_(std::move(read)) {}

// The reset is finished while the model is empty, before the query is opened, so a failure there
// leaves a consistent empty list. The rows then arrive as ordinary insertions.
void ReaderRowsModel::reload(const QString &sql) {
    beginResetModel();
    rows_.clear();
    total_ = 0;
    endResetModel();
    data::ReopenQuery(keys_, sql);
    // Must be set before readUpTo, which reads no further than this total.
    total_ = keys_.recordCount();
    readUpTo(kSlice);
}

// With 1200 keys and 100 rows loaded, the passes end at 600, 1100 and 1200.
void ReaderRowsModel::readAll() {
    while (int(rows_.size()) < total_) {
        const size_t before = rows_.size();
        readUpTo(int(rows_.size()) + kWholeSlice);
        // A pass that adds nothing ends the loop instead of repeating forever.
        if (rows_.size() == before)
            break;
    }
}

// `rows` is the number of rows wanted in all, not how many to add. With 200 loaded out of 250, a
// request for 300 reads rows 200 to 249; a request already met does nothing.
void ReaderRowsModel::readUpTo(int rows) {
    const int first = int(rows_.size()), last = std::min(rows, total_);
    if (last <= first)
        return;
    QStringList keys;
    for (int row = first; row < last; ++row)
        keys << keys_.cellText(row, 0);
    // Read before the insertion is announced, so that an exception here cannot leave the model
    // halfway through beginInsertRows.
    const QHash<qint64, QStringList> texts = read_(keys);
    beginInsertRows({}, first, last - 1);
    // Walking the keys, not the hash, keeps the query's order. Each key yields exactly one row,
    // even if its record is gone, so row numbers stay in step with the keys.
    for (const QString &key : keys) {
        QStringList row = texts.value(key.toLongLong());
        if (row.isEmpty()) // gone since the list was opened
            row << "(удалено)";
        while (row.size() < titles_.size())
            row << QString();
        rows_.push_back(row);
    }
    endInsertRows();
}

// Counts the loaded rows only, which is what the view may ask about; a table's cells have no
// children, hence 0 under a valid parent.
int ReaderRowsModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(rows_.size()); }

int ReaderRowsModel::columnCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(titles_.size()); }

// The row as one sentence for a screen reader, empty cells left out, such as "Билет: 17; Дней
// просрочки: 3". The row must be loaded already.
QString ReaderRowsModel::spoken(int row) const {
    QStringList parts;
    const QStringList &texts = rows_.at(size_t(row));
    for (int c = 0; c < titles_.size(); ++c)
        if (!texts.value(c).isEmpty())
            parts << titles_[c] + ": " + texts.value(c);
    return parts.join("; ");
}

QVariant ReaderRowsModel::data(const QModelIndex &index, int role) const {
    if (!index.isValid() || index.row() >= int(rows_.size()) || index.column() >= titles_.size())
        return {};
    const QString text = rows_[size_t(index.row())].value(index.column());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole: // the whole value where the column is too narrow for it
        return text;
    case Qt::AccessibleTextRole:
        // Whichever cell is current, the whole row is spoken, since selection goes by rows.
        return spoken(index.row());
    case Qt::TextAlignmentRole:
        return int((numeric_.contains(index.column()) ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
    default:
        return {};
    }
}

QVariant ReaderRowsModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < titles_.size())
        return titles_[section];
    return QAbstractTableModel::headerData(section, orientation, role);
}

// Qt's view asks this when scrolling reaches the end, and calls fetchMore while keys remain
// unread.
bool ReaderRowsModel::canFetchMore(const QModelIndex &parent) const {
    return !parent.isValid() && int(rows_.size()) < total_;
}

void ReaderRowsModel::fetchMore(const QModelIndex &parent) {
    if (!parent.isValid())
        readUpTo(int(rows_.size()) + kSlice);
}

ReaderRowsView::ReaderRowsView(const QString &objectName, ReaderRowsModel *model, QWidget *parent)
    : QTableView(parent) {
    setObjectName(objectName);
    setModel(model);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setTabKeyNavigation(false); // Tab goes on to the window's buttons
    setWordWrap(false);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    verticalHeader()->hide();
    horizontalHeader()->setHighlightSections(false);
    connect(this, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex &i) {
        if (i.isValid())
            emit chosen(i.row());
    });
    // The first row current once the list is read, so the keys move from it at once.
    connect(model, &QAbstractItemModel::modelReset, this, [this] {
        if (this->model()->rowCount() > 0)
            setCurrentIndex(this->model()->index(0, 0));
    });
    // reload() resets the model while it is empty, so its first row comes through here rather than
    // through the reset. Later slices start above 0 and leave the current row alone.
    connect(model, &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex &, int first) {
        if (first == 0 && !currentIndex().isValid())
            setCurrentIndex(this->model()->index(0, 0));
    });
}

// Takes the wider of title and sample, each measured in its own font, plus a margin: 90 and 70
// pixels with a focus margin of 2 give 90 + 16 = 106. The model must be set, as the title comes
// from it.
void ReaderRowsView::fitColumn(int column, const QString &sample) {
    const QString title = model()->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
    const int margin = 2 * style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 12;
    setColumnWidth(column, std::max(horizontalHeader()->fontMetrics().horizontalAdvance(title),
                                    fontMetrics().horizontalAdvance(sample)) +
                               margin);
}

// Enter chooses the current row just as a double click does; with no current row the key goes on
// to the table.
void ReaderRowsView::keyPressEvent(QKeyEvent *event) {
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && currentIndex().isValid()) {
        emit chosen(currentIndex().row());
        return;
    }
    QTableView::keyPressEvent(event);
}

ReaderRowsWindow::ReaderRowsWindow(data::Connection &connection, const ReaderRowsShape &shape, QWidget *parent)
    : ui::Form(shape.objectName, parent), connection_(connection) {
    setCaption(shape.caption);
    setClientSize(920, 520);
    Rows = new data::Query(connection, shape.queryName, this);
    // The read function is copied into the lambda, so the model does not depend on `shape` after
    // construction.
    Model = new ReaderRowsModel(
        *Rows, shape.titles, [this, read = shape.read](const QStringList &keys) { return read(connection_, keys); },
        this);
    Model->setNumeric(shape.numeric);

    auto *column = new QVBoxLayout(client());
    CountLabel = ui::make<QLabel>("CountLabel", client());
    column->addWidget(CountLabel);
    Grid = new ReaderRowsView("Grid", Model, client());
    Grid->setAccessibleName(shape.caption);
    for (int c = 0; c < shape.widths.size(); ++c)
        Grid->setColumnWidth(c, shape.widths[c]);
    // After the plain widths, because a fitted column's width replaces the one set above.
    for (const auto &[c, sample] : shape.fitted)
        Grid->fitColumn(c, sample);
    Grid->horizontalHeader()->setStretchLastSection(false);
    // Worked out last, when the other columns have their final widths: if they take 600, the title
    // gets 280; if they take 800, it gets its minimum of 150 and the grid scrolls sideways.
    int rest = 880; // what the grid shows without scrolling sideways
    for (int c = 0; c < shape.titles.size(); ++c)
        if (c != shape.titleColumn)
            rest -= Grid->columnWidth(c);
    Grid->setColumnWidth(shape.titleColumn, std::max(150, rest));
    CountLabel->setBuddy(Grid);
    column->addWidget(Grid, 1);
    auto *buttons = new QHBoxLayout;
    for (const auto &[name, text] : shape.buttons)
        buttons->addWidget(ui::make<QPushButton>(name, client(), text));
    buttons->addStretch(1);
    CloseButton = ui::make<QPushButton>("CloseButton", client(), "&Закрыть");
    buttons->addWidget(CloseButton);
    column->addLayout(buttons);
    setCancelButton(CloseButton);
    ui::connectGuarded(CloseButton, &QPushButton::clicked, this, &ReaderRowsWindow::Close);
}

// Looks only among the direct children of client(), where the constructor puts the buttons. The
// name must be one listed in the shape, or "CloseButton".
QPushButton *ReaderRowsWindow::button(const QString &objectName) const {
    auto *b = client()->findChild<QPushButton *>(objectName, Qt::FindDirectChildrenOnly);
    Q_ASSERT(b);
    return b;
}

void ReaderRowsWindow::reloadRows(const QString &sql) {
    // Taken before the reload, which clears the current row; it is -1 when there was none.
    const int row = Grid->currentIndex().row();
    Model->reload(sql);
    // Row 0 is already current by now. Only the first slice is loaded at this point, so a place
    // beyond it, or beyond a shortened list, leaves the first row current.
    if (row > 0 && row < Model->rowCount())
        Grid->setCurrentIndex(Model->index(row, 0));
    Grid->setFocus();
}

// Blank parts are skipped, so a missing patronymic leaves no trailing space.
QString fullName(const QString &surname, const QString &name, const QString &patronymic) {
    QStringList parts;
    for (const QString &p : {surname, name, patronymic})
        if (!p.trimmed().isEmpty())
            parts << p.trimmed();
    return parts.join(' ');
}

// Reads only the first ten characters, so a stored time of day is ignored; a null or unreadable
// value gives an empty text.
QString shownDay(const QVariant &stored) {
    const QDate d = QDate::fromString(stored.toString().left(10), Qt::ISODate);
    return d.isValid() ? ui::Clock::shortDate(d) : QString();
}

} // namespace desk
