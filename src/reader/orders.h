#pragma once
// A reader's orders, apart from any window: ordering a publication. Ordering changes no
// stock; that happens when the librarian issues the loan.

#include "data/dataset.h"

namespace reader {

class Orders {
public:
    // The rows it works through: `inStock` reads the bindings of one publication that are
    // in stock; `newOrders` holds the reader's new orders, which a new order joins.
    Orders(data::Query &inStock, data::Query &newOrders);

    // The text `newOrders` lists one reader's new orders with (table Заказы_книг).
    static QString newOrdersText(qint32 reader);

    // Stores a new order of `reader` for the first binding of `publication` that is in
    // stock. False when none is: nothing is stored. A refused write stores nothing and
    // leaves no half-made row behind. On a server the order waits until a synchronous
    // standby has applied it (lists read there show it at once); while the server that takes
    // writes cannot be reached the failure says that ordering is unavailable for now.
    bool add(qint32 reader, qint32 publication);

private:
    data::Query &inStock_;
    data::Query &newOrders_;
};

} // namespace reader
