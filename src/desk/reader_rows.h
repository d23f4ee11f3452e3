#pragma once
// A list across readers at the desk (the orders waiting, the loans overdue): its rows in
// the order of a dataset's keys, the dataset a plain select over one table, so that it is
// read in pages by itself and costs what is shown, not the size of the library. What a row
// shows (the reader's name and card, the title...) comes from several relations: it is read
// by key, one statement for a slice of rows, as the view scrolls down to them.

#include "data/connection.h"
#include "data/dataset.h"
#include "ui/form.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QLabel>
#include <QPushButton>
#include <QStringList>
#include <QTableView>

#include <functional>
#include <utility>
#include <vector>

namespace desk {

class ReaderRowsModel : public QAbstractTableModel {
public:
    // The texts of the rows keyed `keys` (decimal keys), one list of `titles.size()` texts
    // per key found.
    using ReadRows = std::function<QHash<qint64, QStringList>(const QStringList &keys)>;

    ReaderRowsModel(data::Query &keys, const QStringList &titles, ReadRows read, QObject *parent = nullptr);

    // Runs `sql` (a plain select over one table whose key is the first column of the
    // model's reads) and shows its first slice of rows.
    void reload(const QString &sql);
    // How many rows the list has (all of them, not only those read).
    int total() const { return total_; }
    // Reads every row not read yet (for a sheet of the whole list).
    void readAll();
    QStringList rowTexts(int row) const { return rows_.at(size_t(row)); }
    const QStringList &titles() const { return titles_; }
    // Columns shown right-aligned (numbers).
    void setNumeric(const QList<int> &columns) { numeric_ = columns; }

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    bool canFetchMore(const QModelIndex &parent) const override;
    void fetchMore(const QModelIndex &parent) override;

    // A row as a screen reader reads it: each text after its column's title.
    QString spoken(int row) const;

private:
    void readUpTo(int rows);

    data::Query &keys_;
    QStringList titles_;
    ReadRows read_;
    QList<int> numeric_;
    std::vector<QStringList> rows_;
    int total_ = 0;
};

// The grid of such a list: whole rows, read-only, a row at a time; Tab leaves it. A screen
// reader hears the whole current row on each move.
class ReaderRowsView : public QTableView {
    Q_OBJECT
public:
    ReaderRowsView(const QString &objectName, ReaderRowsModel *model, QWidget *parent = nullptr);

    // Makes `column` wide enough for its title and for `sample` (a value as wide as any it shows).
    void fitColumn(int column, const QString &sample);

signals:
    void chosen(int row); // Enter, or a double click on a row

protected:
    void keyPressEvent(QKeyEvent *event) override;
};

// What sets one window of such a list apart from another; the rest of its shape is shared.
struct ReaderRowsShape {
    QString objectName;
    QString caption; // the window's, and the grid's accessible name
    QString queryName;
    QStringList titles;
    // The texts of the rows keyed `keys`, as ReaderRowsModel::ReadRows.
    QHash<qint64, QStringList> (*read)(data::Connection &connection, const QStringList &keys);
    QList<int> widths;                          // 0: fitted to its title and values
    QList<std::pair<int, QString>> fitted;      // a column and a value as wide as any it shows
    int titleColumn;                            // takes what the other columns leave
    QList<int> numeric;                         // right-aligned
    QList<std::pair<QString, QString>> buttons; // objectName and text, left of «Закрыть»
};

// A window of such a list: the count above the grid, the buttons below it, Esc or
// «Закрыть» closes it.
class ReaderRowsWindow : public ui::Form {
    Q_OBJECT
public:
    ReaderRowsWindow(data::Connection &connection, const ReaderRowsShape &shape, QWidget *parent = nullptr);

    data::Query *Rows; // the list's keys, in its order (read in pages)
    ReaderRowsModel *Model;
    ReaderRowsView *Grid;
    QLabel *CountLabel;
    QPushButton *CloseButton;

protected:
    // The button of the shape named `objectName`.
    QPushButton *button(const QString &objectName) const;
    // Runs `sql` as the list, the current row kept by its place, and gives the grid the focus.
    void reloadRows(const QString &sql);

    data::Connection &connection_;
};

// "Фамилия Имя Отчество" of the columns given, the empty parts left out.
QString fullName(const QString &surname, const QString &name, const QString &patronymic);
// A day as the program shows it (dd.MM.yyyy) from its stored ISO form; empty for none.
QString shownDay(const QVariant &stored);

} // namespace desk
