#include "desk/circulation.h"

#include "data/library_queries.h"
#include "data/statement.h"

#include <algorithm>

namespace desk {

namespace {

// The counts read storage with statements of their own, never through a window's dataset.
std::unique_ptr<data::Statement> loansStatement(data::Connection &connection, const QString &sql, qint32 reader) {
    std::unique_ptr<data::Statement> q = connection.prepare(sql);
    q->bind(0, qlonglong(reader), schema::Type::Integer);
    return q;
}
QString orderText(qint32 order) { return "select * from Заказы_книг  where  Код_заказа=" + QString::number(order); }
QString bindingText(qint32 binding) {
    return "select * from  Переплеты  where Код_номера_переплета=" + QString::number(binding);
}
QString loanText(qint32 loan) { return "select * from  Выдача  where Код_выдачи=" + QString::number(loan); }

// Moves the count in stock of `publication` (read into `row`) by `by`; a count going down
// stops at 0, since two orders of one binding must not take a copy twice. The row is held
// first, so that another desk's change of the same count waits instead of being lost.
void changeStock(data::Connection &connection, data::Query &row, const QVariant &publication, int by) {
    if (!publication.isValid())
        return;
    connection.lockRow("Издание", "Код_издания", publication);
    data::ReopenQuery(row, data::queries::publicationRow(publication.toInt()));
    if (row.isEmpty())
        return;
    row.edit();
    data::Field count = row.fieldByName("Количество_наличия");
    const int now = count.asInteger() + by;
    count.setValue(by < 0 ? std::max(0, now) : now);
    row.post();
}

} // namespace

Circulation::Circulation(data::Connection &connection, const ui::Clock &clock, const Queries &queries)
    : connection_(connection), clock_(clock), q_(queries) {}

Circulation::Circulation(data::Connection &connection, const ui::Clock &clock, QObject *owner)
    : Circulation(connection, clock,
                  Queries{new data::Query(connection, "history", owner), new data::Query(connection, "order", owner),
                          new data::Query(connection, "binding", owner), new data::Query(connection, "loans", owner),
                          new data::Query(connection, "publication", owner)}) {}

int Circulation::countOnHand(qint32 reader) {
    const auto q = loansStatement(
        connection_, "select count(*) as Выдано from Выдача where Код_читателя=:reader and Вернули=false", reader);
    return q->next() ? int(q->integer(0)) : 0;
}

int Circulation::countLate(qint32 reader) {
    const auto q = loansStatement(
        connection_, "select Дата_выдачи, Срок, Дата_возврата from Выдача where Код_читателя=:reader", reader);
    int late = 0;
    while (q->next()) {
        if (q->kind(0) == data::Statement::Null || q->kind(1) == data::Statement::Null ||
            q->kind(2) == data::Statement::Null)
            continue; // cannot be judged
        const QDateTime due = data::values::parseIso(q->value(0).toString()).addDays(q->integer(1));
        if (due < data::values::parseIso(q->value(2).toString()))
            ++late;
    }
    return late;
}

void Circulation::startIssuing() { data::ReopenQuery(*q_.loans, "select * from  Выдача  order by Код_выдачи;"); }

bool Circulation::orderIsNew(qint32 order) {
    data::ReopenQuery(*q_.order, orderText(order));
    return !q_.order->isEmpty() && q_.order->fieldByName("Новый_заказ").asBoolean();
}

// Each unit gives its outcome from the run that was stored: a unit run again after a
// collision with another desk reports what its second run found.
Circulation::Issue Circulation::issueOrder(qint32 order, int days) {
    return connection_.transaction([&] {
        // The order and then its binding are held for the unit: a second desk issuing the
        // same order, or another order of the same binding, waits and then sees this one's outcome.
        connection_.lockRow("Заказы_книг", "Код_заказа", order);
        if (!orderIsNew(order))
            return Issue::NotNew;
        const QVariant binding = q_.order->fieldByName("Код_номера_переплета").value();
        if (binding.isValid()) {
            connection_.lockRow("Переплеты", "Код_номера_переплета", binding);
            data::ReopenQuery(*q_.binding, bindingText(binding.toInt()));
        }
        if (!binding.isValid() || q_.binding->isEmpty())
            throw data::Error("Переплет заказа № " + QString::number(order) + " не найден. Заказ не выдан.");
        if (!q_.binding->fieldByName("Наличие").asBoolean())
            return Issue::OutOfStock;
        if (!q_.loans->active())
            startIssuing();
        // A unit that failed (a lost connection, say) may have left its loan unposted: that
        // row is not this unit's, and inserting would post it first.
        if (q_.loans->state() == data::State::Insert)
            q_.loans->cancel();

        q_.loans->insert();
        q_.loans->fieldByName("Код_читателя").setValue(q_.order->fieldByName("Код_читателя").value());
        q_.loans->fieldByName("Код_номера_переплета").setValue(binding);
        q_.loans->fieldByName("Дата_выдачи").setAsString(ui::Clock::shortDate(clock_.today()));
        q_.loans->fieldByName("Срок").setValue(days);
        q_.loans->fieldByName("Дата_возврата")
            .setValue(q_.loans->fieldByName("Дата_выдачи").asDateTime().addDays(days));
        q_.loans->fieldByName("Вернули").setValue(false);
        q_.loans->post();

        q_.binding->edit();
        q_.binding->fieldByName("Наличие").setValue(false);
        q_.binding->post();

        changeStock(connection_, *q_.publication, q_.binding->fieldByName("Код_издания").value(), -1);

        q_.order->edit();
        q_.order->fieldByName("Новый_заказ").setValue(false);
        q_.order->fieldByName("Выдать_ли").setValue(true);
        q_.order->fieldByName("На_количество_дней").setValue(days);
        q_.order->post();
        return Issue::Issued;
    });
}

bool Circulation::declineOrder(qint32 order) {
    return connection_.transaction([&] {
        connection_.lockRow("Заказы_книг", "Код_заказа", order);
        if (!orderIsNew(order))
            return false;
        q_.order->edit();
        q_.order->fieldByName("Новый_заказ").setValue(false);
        q_.order->fieldByName("Выдать_ли").setValue(false);
        q_.order->fieldByName("На_количество_дней").setValue(0);
        q_.order->post();
        return true;
    });
}

QList<Circulation::MarkedLoan> Circulation::markedLoans(qint32 reader) {
    data::ReopenQuery(*q_.history, data::queries::loansOf(reader));
    const int loanColumn = q_.history->fieldIndex("Код_выдачи");
    const int numberColumn = q_.history->fieldIndex("Номер_переплета");
    const int markColumn = q_.history->fieldIndex("Вернули");
    QList<MarkedLoan> marked;
    for (int row = 0; row < q_.history->recordCount(); ++row)
        if (q_.history->cellValue(row, markColumn).toBool())
            marked.append({q_.history->cellValue(row, loanColumn).toInt(), q_.history->cellValue(row, numberColumn)});
    return marked;
}

bool Circulation::returnCompleted(qint32 loan) {
    data::ReopenQuery(*q_.loans, loanText(loan));
    return !q_.loans->isEmpty() && q_.loans->fieldByName("Возврат_обработан").asBoolean();
}

bool Circulation::completeReturn(qint32 loan, const QVariant &bindingNumber) {
    return connection_.transaction([&] {
        connection_.lockRow("Выдача", "Код_выдачи", loan);
        data::ReopenQuery(*q_.loans, loanText(loan));
        if (q_.loans->isEmpty() || !q_.loans->fieldByName("Вернули").asBoolean() ||
            q_.loans->fieldByName("Возврат_обработан").asBoolean())
            return false; // not marked, or already completed
        q_.loans->edit();
        q_.loans->fieldByName("Дата_возврата").setAsString(ui::Clock::shortDate(clock_.today()));
        q_.loans->fieldByName("Возврат_обработан").setValue(true);
        q_.loans->post();

        q_.binding->paramByName("Номер_переплета").setValue(bindingNumber);
        data::ReopenQuery(*q_.binding, "select * from  Переплеты  where Номер_переплета=:Номер_переплета"
                                       "  order by Код_номера_переплета;");
        if (q_.binding->isEmpty())
            return true; // no binding of that number: nothing to put back
        q_.binding->edit();
        q_.binding->fieldByName("Наличие").setValue(true);
        q_.binding->post();
        changeStock(connection_, *q_.publication, q_.binding->fieldByName("Код_издания").value(), +1);
        return true;
    });
}

} // namespace desk
