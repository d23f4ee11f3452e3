#pragma once
// What the thirteen reference lists (TForm6 .. TForm18) share: a fixed window over one
// query ADOQuery5 with its grid DBGrid1, the navigator DBNavigator2 with all ten buttons,
// the pick button "Выбрать" (hidden and disabled until the publication editor opens the
// list to pick from it) and the banner labels. Each list differs only by its ListDescription.

#include "data/dataset.h"
#include "ui/db_grid.h"
#include "ui/db_navigator.h"
#include "ui/form.h"

#include <QList>
#include <QPushButton>
#include <QString>

class QHBoxLayout;
class QVBoxLayout;

namespace catalogue {

// Where a picked value goes in the publication editor (TForm19): its dataset over
// Запрос4_Издания, over Запрос5_Создатели, or over Издание.
enum class PickTarget { PublicationView, CreatorsView, PublicationTable };

// One value a pick copies: the column of the list's current row, into the column of the
// same name of the target's current row.
struct PickStep {
    QString column;
    PickTarget target;
};

struct ListColumn {
    ListColumn(const QString &field, const QString &title = {}, int width = -1)
        : field(field), title(title), width(width) {}
    QString field;
    QString title; // empty: the field name
    int width;     // -1: a default width
};

struct ListDescription {
    QString name; // "Form6"
    QString caption;
    int width = 0;
    int height = 0;
    QString sql;               // the text of ADOQuery5
    QList<ListColumn> columns; // of DBGrid1; none: the list has no grid
    QString pickButton;        // "Button1" or "Button2"; empty: no pick button
    QList<PickStep> pick;      // the values a pick copies, in this order
};

class ReferenceList : public ui::Form {
    Q_OBJECT
public:
    ReferenceList(data::Connection &connection, const ListDescription &description, QWidget *parent);

    const ListDescription &description() const { return description_; }

    // Opens ADOQuery5; the window shows its rows from then on.
    void FormCreate() override;
    // Closing, with a pick or with the close box, ends pick mode.
    void FormClose() override;

    // The pick button, or nullptr for a list that has none.
    QPushButton *pickButtonWidget() const { return pickButton_; }
    // A list is in pick mode exactly while its pick button is enabled and shown.
    bool inPickMode() const;
    // Enables the pick button, shows it, then shows the list modally (returns when closed).
    void openForPick();

protected:
    data::Query *query() const { return query_; }
    data::DataSource *source() const { return source_; }
    ui::DBGrid *grid() const { return grid_; }
    ui::DBNavigator *navigator() const { return navigator_; }
    // Above the navigator, where the grid stands (a list without a grid puts its own boxes).
    QVBoxLayout *body() const { return body_; }
    // Right of the grid, navigator and pick button, for a list's own panel.
    QHBoxLayout *row() const { return row_; }

    // The pick: copies the values of the current row into the publication editor's rows,
    // ends pick mode and closes the list. Posts nothing.
    void pick();

private:
    const ListDescription &description_;
    data::Query *query_;
    data::DataSource *source_;
    ui::DBGrid *grid_ = nullptr;
    ui::DBNavigator *navigator_;
    QPushButton *pickButton_ = nullptr;
    QVBoxLayout *body_;
    QHBoxLayout *row_;
};

// The two red banner labels, one above the other (the lists are too narrow for one line).
QWidget *makeStackedBanner(QWidget *parent);

} // namespace catalogue
