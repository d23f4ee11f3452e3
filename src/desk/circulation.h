#pragma once
// The desk's circulation rules over the database, apart from any window: issuing and
// declining a reader's order, completing a return, the on-hand and late counts. Issuing
// one order, declining one and completing one return are each one unit of work: stored
// whole or not at all. Today's date comes from the clock given.
//
// The rules work through datasets: the librarian window lends its own designer-named
// ones; another client lets it make its own. The counts read with statements of their
// own and leave every dataset as it was, so what a window shows is up to the window.

#include "data/connection.h"
#include "data/dataset.h"
#include "ui/clock.h"

#include <QList>

namespace desk {

class Circulation {
public:
    struct Queries {
        data::Query *history;     // a reader's loans (view Запрос1_Выданные_книги)
        data::Query *order;       // one row of Заказы_книг
        data::Query *binding;     // one row of Переплеты
        data::Query *loans;       // rows of Выдача
        data::Query *publication; // one row of Издание
    };
    Circulation(data::Connection &connection, const ui::Clock &clock, const Queries &queries);
    // With queries of its own, children of `owner`.
    Circulation(data::Connection &connection, const ui::Clock &clock, QObject *owner);

    // ---- counts, as stored now
    // The reader's loans still out (stored Вернули false).
    int countOnHand(qint32 reader);
    // The reader's loans returned late: returned after Дата_выдачи plus Срок days
    // (strictly). A loan still out carries its due date and never counts; one missing a
    // date or its term cannot be judged.
    int countLate(qint32 reader);

    // ---- orders
    enum class Issue {
        Issued,
        NotNew,     // issued or declined already (the list shown may be stale)
        OutOfStock, // its binding is out: another order took it; the order stays new
    };
    // Opens `loans` on every loan, which the new ones join. Once per run, before issuing.
    void startIssuing();
    // Whether storage still holds the order as new.
    bool orderIsNew(qint32 order);
    // The order becomes a loan for `days` days from today: the loan is stored, its binding
    // leaves stock, its publication's count in stock goes down by one (not below 0) and
    // the order is marked issued. Throws when its binding is gone.
    Issue issueOrder(qint32 order, int days);
    // Declines a new order: no loan, no stock change. False when it was no longer new.
    bool declineOrder(qint32 order);

    // ---- returns
    struct MarkedLoan {
        qint32 loan;
        QVariant bindingNumber;
    };
    // The reader's loans whose stored Вернули is true, in Код_выдачи order (completed ones
    // too: completeReturn passes over them); all the reader's loans are left in `history`.
    QList<MarkedLoan> markedLoans(qint32 reader);
    // Completes a marked loan once: today becomes its Дата_возврата, its binding (found by
    // number) comes back into stock and its publication's count in stock goes up by one.
    // False when the loan is not marked or was completed before: nothing changes then.
    bool completeReturn(qint32 loan, const QVariant &bindingNumber);

    // Whether the loan's return has been completed (its binding is back in stock).
    bool returnCompleted(qint32 loan);

private:
    data::Connection &connection_;
    const ui::Clock &clock_;
    Queries q_;
};

} // namespace desk
