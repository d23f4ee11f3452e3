#pragma once
// What the reader's and the librarian's windows show alike of a reader's circulation: the
// loan history and the ordered books, as grids, and the status bar naming the user. The
// column widths a window wants are given by field; every other column keeps the default.

#include "data/dataset.h"
#include "ui/controls.h"
#include "ui/db_grid.h"

#include <QMap>

namespace browse {

using ColumnWidths = QMap<QString, int>; // field -> width

// The read-only grid of a reader's loans (view Запрос1_Выданные_книги); "Вернули" titled in red.
ui::DBGrid *loanHistoryGrid(const QString &name, data::DataSource *source, const ColumnWidths &widths, QWidget *parent);
// The grid of a reader's new orders (view Запрос2_Заказанные_книги); the librarian's two
// inputs, "Выдать_ли" and "Кол_дней", titled in red. Whether it takes input is the window's.
ui::DBGrid *orderedBooksGrid(const QString &name, data::DataSource *source, const ColumnWidths &widths,
                             QWidget *parent);

// The six panels: "Роль пользователя", the role, "ФИО", the user, "Сегодня", the day.
ui::StatusBar *userStatusBar(const QString &name, QWidget *parent);
// Fills the panels from the session and today's date; `userCaption` replaces "ФИО".
void showUser(ui::StatusBar *bar, const QString &userCaption);

} // namespace browse
