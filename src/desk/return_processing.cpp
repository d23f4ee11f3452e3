// Return processing ("Обработать Выдачи книг"): every loan the librarian has marked
// returned is completed once. `Возврат_обработан` tells a completed return from a mere
// mark, since a due date still in `Дата_возврата` may equal the day of processing.

#include "desk/Unit4.h"

#include "ui/clock.h"
#include "ui/dialogs.h"

#include <utility>
#include <vector>

void TForm4::Button2Click() {
    const QString key = readerKey();
    // The marks as stored now, in ascending Код_выдачи; the history is reloaded at the end.
    data::ReopenQuery(*ADOQuery4,
                      "select * from  Запрос1_Выданные_книги where Код_читателя=" + key + "  order by Код_выдачи;");
    const int loanColumn = ADOQuery4->fieldIndex("Код_выдачи");
    const int numberColumn = ADOQuery4->fieldIndex("Номер_переплета");
    const int markColumn = ADOQuery4->fieldIndex("Вернули");
    std::vector<std::pair<int, QVariant>> marked;
    for (int row = 0; row < ADOQuery4->recordCount(); ++row)
        if (ADOQuery4->cellValue(row, markColumn).toBool())
            marked.emplace_back(ADOQuery4->cellValue(row, loanColumn).toInt(), ADOQuery4->cellValue(row, numberColumn));

    for (const auto &[loan, number] : marked)
        completeReturn(loan, number);
    ui::Dialogs::instance().information("Выдачи успешно обработаны!");
    reloadDesk(key);
}

void TForm4::completeReturn(int loan, const QVariant &bindingNumber) {
    connection_.transaction([&] {
        data::ReopenQuery(*ADOQuery11, "select * from  Выдача  where Код_выдачи=" + QString::number(loan));
        if (ADOQuery11->isEmpty() || !ADOQuery11->fieldByName("Вернули").asBoolean() ||
            ADOQuery11->fieldByName("Возврат_обработан").asBoolean())
            return; // not marked, or already completed
        ADOQuery11->edit();
        ADOQuery11->fieldByName("Дата_возврата").setAsString(ui::Clock::instance().todayText());
        ADOQuery11->fieldByName("Возврат_обработан").setValue(true);
        ADOQuery11->post();

        ADOQuery10->paramByName("Номер_переплета").setValue(bindingNumber);
        data::ReopenQuery(*ADOQuery10, "select * from  Переплеты  where Номер_переплета=:Номер_переплета"
                                       "  order by Код_номера_переплета;");
        if (ADOQuery10->isEmpty())
            return; // no binding of that number: nothing to put back
        ADOQuery10->edit();
        ADOQuery10->fieldByName("Наличие").setValue(true);
        ADOQuery10->post();

        const QVariant publication = ADOQuery10->fieldByName("Код_издания").value();
        if (!publication.isValid())
            return;
        data::ReopenQuery(*ADOQuery12,
                          "select * from  Издание  where Код_издания=" + QString::number(publication.toInt()));
        if (ADOQuery12->isEmpty())
            return;
        ADOQuery12->edit();
        data::Field count = ADOQuery12->fieldByName("Количество_наличия");
        count.setValue(count.asInteger() + 1);
        ADOQuery12->post();
    });
}
