#pragma once
// What the two holdings editors, bindings (TForm20) and placements (TForm21), share: grid
// areas that show the current row's detail while browsing and the whole list to pick from
// while a row is inserted or edited; "Выбрать ..." buttons that copy the picked key into
// the edited row; the bottom strip with the navigator (no post button) and "Принять".
// Each editor describes its two layouts by an EditorLayouts table.

#include "catalogue/reference_list.h"
#include "data/dataset.h"
#include "ui/db_controls.h"
#include "ui/db_grid.h"
#include "ui/db_navigator.h"

#include <QList>
#include <QPushButton>
#include <QString>

class QHBoxLayout;

namespace catalogue {

// A grid area: two read-only grids with the same columns (given as the reference lists
// give theirs), the detail of the current row and the list to pick from, one shown at a time.
struct GridArea {
    QWidget *widget;
    ui::DBGrid *detail;
    ui::DBGrid *list;
};
GridArea makeGridArea(const QString &detailName, data::DataSource *detail, const QString &listName,
                      data::DataSource *list, const QList<ListColumn> &columns, QWidget *parent);

// "Выбрать ...", disabled until the edit layout.
QPushButton *makeChoiceButton(const QString &name, QWidget *parent, const QString &caption = "&Выбрать ...");

// The bottom strip: the navigator over `source` with every button but post, and "Принять"
// (`accept`, named Button13) filling the rest.
QHBoxLayout *makeAcceptStrip(const QString &navigatorName, data::DataSource *source, ui::DBNavigator *&navigator,
                             QPushButton *&accept, QWidget *parent);

// What differs between an editor's browse layout and its edit layout.
struct EditorLayouts {
    QList<GridArea> areas;         // detail shown while browsing, list while editing
    QList<QWidget *> editControls; // enabled only in the edit layout
    QList<ui::DBEdit *> entries;   // take input only in the edit layout
    QList<ui::DBCheckBox *> checkBoxes;
    QWidget *firstInEdit = nullptr; // takes the focus when the edit layout is set

    void setBrowseLayout() const { set(false); }
    void setEditLayout() const { set(true); }

private:
    void set(bool edit) const;
};

bool isEditing(const data::Dataset &ds);

// "Выбрать ...": the key `field` of the list's current row into the same field of the
// edited row. A row that is not yet stored has no key and cannot be picked; a row that is
// not being inserted or edited refuses the key (the dataset's error).
void assignPickedKey(data::Dataset &list, data::Dataset &row, const QString &field);

} // namespace catalogue
