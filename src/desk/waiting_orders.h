#pragma once
// The orders waiting: every new order across readers, the oldest first, with where its
// binding stands, so that the copies can be fetched from the shelves; Enter or a double
// click on one opens that reader at the desk. An order whose binding has meanwhile gone out
// (another order took it) is marked so.

#include "data/connection.h"
#include "data/dataset.h"
#include "desk/reader_rows.h"

namespace desk {

struct WaitingCounts {
    int orders = 0;
    int readers = 0;
};
// The new orders and the readers they are from, as stored now.
WaitingCounts waitingCounts(data::Connection &connection);

class WaitingOrdersWindow : public ReaderRowsWindow {
    Q_OBJECT
public:
    explicit WaitingOrdersWindow(data::Connection &connection, QWidget *parent = nullptr);

    data::Query *Orders; // Rows: the new rows of Заказы_книг, oldest first
    QPushButton *OpenButton;

    // The card of the reader chosen with Enter, a double click or OpenButton; empty when the
    // window was closed without a choice.
    QString ChosenCard;

    void reload();
    void choose(int row);
    void FormActivate() override;
};

} // namespace desk
