#include "reader/orders.h"

#include "data/connection.h"

namespace reader {

namespace {

// The host that takes writes could not be reached, or its link broke before the order was
// sent; an order whose commit went out and whose answer was lost is another matter.
bool primaryAway(const data::DatabaseError &e) {
    return e.state() != "08007" && (e.state().startsWith("08") || e.state().startsWith("57P"));
}

} // namespace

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
    if (!newOrders_.active())
        data::ReopenQuery(newOrders_, newOrdersText(reader));
    data::Connection &connection = newOrders_.connection();
    newOrders_.insert();
    try {
        newOrders_.fieldByName("Код_читателя").setValue(reader);
        newOrders_.fieldByName("Новый_заказ").setValue(true);
        newOrders_.fieldByName("Выдать_ли").setValue(false);
        newOrders_.fieldByName("На_количество_дней").setValue(0);
        newOrders_.fieldByName("Код_номера_переплета").setValue(inStock_.fieldByName("Код_номера_переплета").value());
        if (connection.isServer()) {
            // The commit is answered once a synchronous standby has applied it, so that lists
            // read there show the new order at once.
            connection.transaction([&] {
                connection.exec("SET LOCAL synchronous_commit = remote_apply");
                newOrders_.post();
            });
        } else {
            newOrders_.post();
        }
    } catch (const data::DatabaseError &e) {
        newOrders_.cancel();      // a half-made order must not be posted by the next write
        if (e.state() == "LB002") // the binding went out since it was found: none in stock, as on the file
            return false;
        if (!connection.isServer() || !primaryAway(e))
            throw;
        throw data::DatabaseError("Заказ сейчас невозможен: сервер библиотеки, который принимает заказы, недоступен." +
                                      QString(connection.readsOnStandby()
                                                  ? " Каталог и свои заказы можно смотреть и сейчас; закажите "
                                                    "издание немного позже."
                                                  : " Закажите издание немного позже."),
                                  e.code(), e.detail(), e.state());
    } catch (...) {
        newOrders_.cancel();
        throw;
    }
    return true;
}

} // namespace reader
