/*
 * Turns a chosen publication into a new order row: one query looks for a binding in stock, and
 * only when it finds one does the other query insert and post the row.
 */
#include "reader/orders.h"

namespace reader {

Orders::Orders(data::Query &inStock, data::Query &newOrders) : inStock_(inStock), newOrders_(newOrders) {}

QString Orders::newOrdersText(qint32 reader) {
    return "select * from  Заказы_книг  where Код_читателя=" + QString::number(reader) +
           "  and  Новый_заказ=true  order by Код_заказа;";
}

bool Orders::add(qint32 reader, qint32 publication) {
    data::ReopenQuery(inStock_, "select * from Переплеты  where Код_издания=" + QString::number(publication) +
                                    "  and Наличие=true");
    if (inStock_.isEmpty())
        return false;
    inStock_.first();
    // An open list is used as it stands; the new row's reader comes from the argument, not from
    // the list's filter.
    if (!newOrders_.active())
        data::ReopenQuery(newOrders_, newOrdersText(reader));
    newOrders_.insert();
    // The field writes are inside the try as well, since the new row is pending from insert() on.
    try {
        newOrders_.fieldByName("Код_читателя").setValue(reader);
        newOrders_.fieldByName("Новый_заказ").setValue(true);
        newOrders_.fieldByName("Выдать_ли").setValue(false);
        newOrders_.fieldByName("На_количество_дней").setValue(0);
        newOrders_.fieldByName("Код_номера_переплета").setValue(inStock_.fieldByName("Код_номера_переплета").value());
        newOrders_.post();
    } catch (...) {
        newOrders_.cancel(); // a half-made order must not be posted by the next write
        throw;
    }
    return true;
}

} // namespace reader
