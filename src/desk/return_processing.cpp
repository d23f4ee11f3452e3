// Return processing ("Обработать Выдачи книг"): every loan the librarian has marked
// returned is completed once. `Возврат_обработан` tells a completed return from a mere
// mark, since a due date still in `Дата_возврата` may equal the day of processing.

#include "desk/Unit4.h"

#include "ui/dialogs.h"

void TForm4::Button2Click() {
    const qint32 key = readerKey();
    // The marks as stored now, in ascending Код_выдачи; the history is reloaded at the end.
    for (const desk::Circulation::MarkedLoan &m : circulation_->markedLoans(key))
        circulation_->completeReturn(m.loan, m.bindingNumber);
    ui::Dialogs::instance().information("Выдачи успешно обработаны!");
    reloadDesk(key);
}
