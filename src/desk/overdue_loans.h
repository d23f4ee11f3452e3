#pragma once
// The loans overdue: every loan still out after its term, across readers (not marked
// returned, its return not processed, its Дата_возврата, the day it was due, before today by
// the program's clock), the most late first, with the reader's card and phones to chase it.
// Saved as a spreadsheet where the librarian chooses: it holds readers' phones, so it is
// never left in a temporary folder.

#include "data/connection.h"
#include "data/dataset.h"
#include "desk/placement_sheet.h"
#include "desk/reader_rows.h"

#include <QDate>

namespace desk {

// How many loans are overdue on `today`, as stored now.
int overdueCount(data::Connection &connection, const QDate &today);

class OverdueLoansWindow : public ReaderRowsWindow {
    Q_OBJECT
public:
    explicit OverdueLoansWindow(data::Connection &connection, QWidget *parent = nullptr);

    data::Query *Loans; // Rows: the overdue rows of Выдача, in the list's order
    QPushButton *SaveButton;

    // Reads the list again as of today, the current row kept by its place.
    void reload();
    // The whole list as a sheet, and saving it where the librarian chooses.
    SheetModel sheet();
    void SaveButtonClick();

    void FormActivate() override { reload(); }
};

} // namespace desk
