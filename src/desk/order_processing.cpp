// Order processing ("Обработать заказы"): the selected reader's new orders become loans.
// Each order is issued or declined as one unit of work; no unit is open while a box waits.

#include "desk/Unit4.h"

#include "ui/dialogs.h"

namespace {
const QString kNoDays =
    QStringLiteral("Вы не ввели количество дней, на которые выдать переплет.\\n Ввести количество дней?");
const QString kDone = QStringLiteral("Заказ успешно обработан!");
} // namespace

void TForm4::Button1Click() {
    circulation_->startIssuing();
    Button3->setEnabled(true);
    // With no reader picked there is no list to go through: stop here, nothing stored.
    const qint32 key = readerKey();

    // Days are read as the list shows them: going to the first row puts an edit still
    // open in the grid into its row and stores it.
    const int n = ADOQuery5->recordCount();
    ADOQuery5->first();
    // A negative term is a typing slip: refuse the run before anything is stored.
    const int daysColumn = ADOQuery5->fieldIndex("На_количество_дней");
    const int numberColumn = ADOQuery5->fieldIndex("Номер_переплета");
    for (int row = 0; row < n; ++row)
        if (ADOQuery5->cellValue(row, daysColumn).toInt() < 0)
            throw data::ValueError("Количество дней для переплета № " + ADOQuery5->cellText(row, numberColumn) +
                                   " не может быть отрицательным. Заказы не обработаны.");

    for (int i = 0; i < n; ++i) {
        const qint32 order = ADOQuery5->fieldByName("Код_заказа").asInteger();
        const int days = ADOQuery5->fieldByName("На_количество_дней").asInteger(); // empty: 0
        if (days != 0) {
            if (circulation_->issueOrder(order, days) == desk::Circulation::Issue::OutOfStock)
                ui::Dialogs::instance().information("Переплет № " +
                                                    ADOQuery5->fieldByName("Номер_переплета").asString() +
                                                    " сейчас не в наличии: он уже выдан. Этот заказ не выдан и "
                                                    "остается новым.");
        } else if (!askAboutOrder(order)) {
            return; // the librarian will enter the days: no message, no reload
        }
        ADOQuery5->next();
    }
    ui::Dialogs::instance().information(kDone);
    reloadDesk(key);
}

// An order already issued or declined (the list may be stale after a run ended on Yes)
// raises no question.
bool TForm4::askAboutOrder(qint32 order) {
    if (!circulation_->orderIsNew(order))
        return true;
    if (ui::Dialogs::instance().question(kNoDays))
        return false;
    circulation_->declineOrder(order);
    return true;
}
