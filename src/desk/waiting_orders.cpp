/*
 * Fills the shared reader-rows window with the orders still marked new. kShape gives that window
 * its titles, widths and the readOrders function; reload supplies the select whose keys set the
 * rows and their order, and readOrders turns a slice of those keys into texts. Choosing a row
 * leaves a card number in ChosenCard and closes the window. FormActivate clears the card before it
 * reloads, so an earlier choice cannot be taken for a new one.
 */
#include "desk/waiting_orders.h"

#include "data/statement.h"
#include "ui/guard.h"

namespace desk {

namespace {

const QStringList kTitles = {"№ заказа", "Читатель", "Билет", "Заглавие", "№ перепл.", "Место", "Отметка"};
// The values index kTitles, the widths in kShape and the texts built in readOrders, so a column
// added or moved has to change in all of them together.
enum Column { Order, Reader, Card, Title, Binding, Place, Mark };

// The left joins keep an order whose reader, binding or title is not found, with empty texts in
// its place. Rows arrive in no set order, hence the hash by order key.
QHash<qint64, QStringList> readOrders(data::Connection &connection, const QStringList &keys) {
    // A binding placed more than once is shown at its first placement by key, the one the
    // placement sheet gives too; how many it has is said beside it.
    const auto q = connection.prepare(
        "select Зк.Код_заказа, Ч.Фамилия, Ч.Имя, Ч.Отчество, Ч.Номер_билета, З.Заглавие, Пп.Номер_переплета,"
        " Пп.Наличие, М.Номер_комнаты, М.Номер_стеллажа, М.\"Номер_ полки\","
        " (select count(*) from Размещение Р2 where Р2.Код_номера_переплета = Зк.Код_номера_переплета) as Размещений"
        " from Заказы_книг Зк left join Читатели Ч on Ч.Код_читателя = Зк.Код_читателя"
        " left join Переплеты Пп on Пп.Код_номера_переплета = Зк.Код_номера_переплета"
        " left join Издание И on И.Код_издания = Пп.Код_издания"
        " left join Заглавия З on З.Код_заглавия = И.Код_заглавия"
        " left join Размещение Р on Р.Код_размещения = (select min(Р1.Код_размещения) from Размещение Р1"
        " where Р1.Код_номера_переплета = Зк.Код_номера_переплета)"
        " left join Места М on М.Код_места = Р.Код_места"
        " where Зк.Код_заказа in (" +
        keys.join(", ") + ")");
    QHash<qint64, QStringList> rows;
    while (q->next()) {
        QString place;
        // With no placement the place stays empty; with 3 the text ends in "(первое из 3)".
        const qint64 placements = q->value(11).toLongLong();
        if (placements > 0) {
            place = "комн. " + q->value(8).toString() + ", стел. " + q->value(9).toString() + ", полка " +
                    q->value(10).toString();
            if (placements > 1)
                place += " (первое из " + QString::number(placements) + ")";
        }
        // A null, as when the join finds no binding, would also convert to 0, so it is tested
        // first and such an order is not marked as gone out.
        const bool gone = !q->value(7).isNull() && q->value(7).toLongLong() == 0;
        rows.insert(q->value(0).toLongLong(),
                    {q->value(0).toString(),
                     fullName(q->value(1).toString(), q->value(2).toString(), q->value(3).toString()),
                     q->value(4).toString(), q->value(5).toString(), q->value(6).toString(), place,
                     gone ? "уже выдан" : QString()});
    }
    return rows;
}

const ReaderRowsShape kShape = {
    .objectName = "WaitingOrders",
    .caption = "Ждущие заказы",
    .queryName = "Orders",
    .titles = kTitles,
    .read = readOrders,
    .widths = {0, 170, 0, 0, 0, 190, 0},
    .fitted = {{Order, "0000000"}, {Card, "0000000000"}, {Binding, "ЖЖ-00000"}, {Mark, "уже выдан"}},
    .titleColumn = Title,
    .numeric = {Order},
    .buttons = {{"OpenButton", "&Открыть читателя"}},
};

} // namespace

WaitingCounts waitingCounts(data::Connection &connection) {
    // count(distinct) skips nulls: an order without a reader adds to the orders but not to the
    // readers. Three orders from two readers give 3 and 2.
    const auto q = connection.prepare("select count(*) as Заказов, count(distinct Код_читателя) as Читателей from "
                                      "Заказы_книг where Новый_заказ=true");
    WaitingCounts c;
    if (q->next()) {
        c.orders = int(q->value(0).toLongLong());
        c.readers = int(q->value(1).toLongLong());
    }
    return c;
}

WaitingOrdersWindow::WaitingOrdersWindow(data::Connection &connection, QWidget *parent)
    : ReaderRowsWindow(connection, kShape, parent), Orders(Rows), OpenButton(button("OpenButton")) {
    ui::connectGuarded(Grid, &ReaderRowsView::chosen, this, &WaitingOrdersWindow::choose);
    ui::connectGuarded(OpenButton, &QPushButton::clicked, this, [this] {
        if (Grid->currentIndex().isValid())
            choose(Grid->currentIndex().row());
    });
}

void WaitingOrdersWindow::FormActivate() {
    ChosenCard.clear();
    reload();
}

void WaitingOrdersWindow::reload() {
    // By the order's key: orders are numbered as they come, so the oldest is first.
    reloadRows("select * from Заказы_книг where Новый_заказ=true order by Код_заказа");
    // Only the number of readers is used from here; the number of orders is the list's own total.
    const WaitingCounts c = waitingCounts(connection_);
    CountLabel->setText("Ждущие &заказы: " + QString::number(Model->total()) + " от " + QString::number(c.readers) +
                        " читателей (сначала самые давние)");
    OpenButton->setEnabled(Model->rowCount() > 0);
}

void WaitingOrdersWindow::choose(int row) {
    if (row < 0 || row >= Model->rowCount())
        return;
    // Set before the test: on the error the card is empty and Close is not reached, so the window
    // stays open for another choice.
    ChosenCard = Model->rowTexts(row).value(Card);
    if (ChosenCard.isEmpty())
        throw data::Error("У читателя этого заказа нет абонементского номера: открыть его нельзя.");
    Close();
}

} // namespace desk
