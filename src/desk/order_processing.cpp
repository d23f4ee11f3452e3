// Order processing ("Обработать заказы"): the selected reader's new orders become loans.
// Each order is issued or declined as one unit of work; no unit is open while a box waits.

#include "desk/Unit4.h"

#include "ui/clock.h"
#include "ui/dialogs.h"

#include <algorithm>

namespace {
const QString kNoDays =
    QStringLiteral("Вы не ввели количество дней, на которые выдать переплет.\\n Ввести количество дней?");
const QString kDone = QStringLiteral("Заказ успешно обработан!");

QString orderText(int order) { return "select * from Заказы_книг  where  Код_заказа=" + QString::number(order); }
} // namespace

void TForm4::Button1Click() {
    data::ReopenQuery(*ADOQuery11, "select * from  Выдача  order by Код_выдачи;");
    Button3->setEnabled(true);
    // With no reader picked there is no list to go through: stop here, nothing stored.
    const QString key = readerKey();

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
        const int days = ADOQuery5->fieldByName("На_количество_дней").asInteger(); // empty: 0
        if (days != 0)
            issueOrder(days);
        else if (!askAboutOrder())
            return; // the librarian will enter the days: no message, no reload
        ADOQuery5->next();
    }
    ui::Dialogs::instance().information(kDone);
    reloadDesk(key);
}

// The list may be stale (a run ended on Yes); only what storage still holds as new counts.
bool TForm4::orderStillNew(int order) {
    data::ReopenQuery(*ADOQuery9, orderText(order));
    return !ADOQuery9->isEmpty() && ADOQuery9->fieldByName("Новый_заказ").asBoolean();
}

void TForm4::issueOrder(int days) {
    const int order = ADOQuery5->fieldByName("Код_заказа").asInteger();
    const QVariant binding = ADOQuery5->fieldByName("Код_номера_переплета").value();
    const QString number = ADOQuery5->fieldByName("Номер_переплета").asString();
    const QString key = readerKey();
    bool outOfStock = false;
    connection_.transaction([&] {
        if (!orderStillNew(order))
            return;
        data::ReopenQuery(*ADOQuery10,
                          "select * from  Переплеты  where Код_номера_переплета=" + QString::number(binding.toInt()));
        if (!binding.isValid() || ADOQuery10->isEmpty())
            throw data::Error("Переплет заказа № " + QString::number(order) + " не найден. Заказ не выдан.");
        if (!ADOQuery10->fieldByName("Наличие").asBoolean()) {
            outOfStock = true; // two orders of one binding: the first one took it
            return;
        }

        ADOQuery11->insert();
        ADOQuery11->fieldByName("Код_читателя").setValue(key.toInt());
        ADOQuery11->fieldByName("Код_номера_переплета").setValue(binding);
        ADOQuery11->fieldByName("Дата_выдачи").setAsString(ui::Clock::instance().todayText());
        ADOQuery11->fieldByName("Срок").setValue(days);
        ADOQuery11->fieldByName("Дата_возврата")
            .setValue(ADOQuery11->fieldByName("Дата_выдачи").asDateTime().addDays(days));
        ADOQuery11->fieldByName("Вернули").setValue(false);
        ADOQuery11->post();

        ADOQuery10->edit();
        ADOQuery10->fieldByName("Наличие").setValue(false);
        ADOQuery10->post();

        const QVariant publication = ADOQuery10->fieldByName("Код_издания").value();
        if (publication.isValid()) {
            data::ReopenQuery(*ADOQuery12,
                              "select * from  Издание  where Код_издания=" + QString::number(publication.toInt()));
            if (!ADOQuery12->isEmpty()) {
                ADOQuery12->edit();
                data::Field count = ADOQuery12->fieldByName("Количество_наличия");
                count.setValue(std::max(0, count.asInteger() - 1));
                ADOQuery12->post();
            }
        }

        ADOQuery9->edit();
        ADOQuery9->fieldByName("Новый_заказ").setValue(false);
        ADOQuery9->fieldByName("Выдать_ли").setValue(true);
        ADOQuery9->fieldByName("На_количество_дней").setValue(days);
        ADOQuery9->post();
    });
    if (outOfStock)
        ui::Dialogs::instance().information(
            "Переплет № " + number + " сейчас не в наличии: он уже выдан. Этот заказ не выдан и остается новым.");
}

bool TForm4::askAboutOrder() {
    const int order = ADOQuery5->fieldByName("Код_заказа").asInteger();
    if (!orderStillNew(order))
        return true; // already processed: nothing to ask
    if (ui::Dialogs::instance().question(kNoDays))
        return false;
    connection_.transaction([&] {
        if (!orderStillNew(order))
            return;
        ADOQuery9->edit();
        ADOQuery9->fieldByName("Новый_заказ").setValue(false);
        ADOQuery9->fieldByName("Выдать_ли").setValue(false);
        ADOQuery9->fieldByName("На_количество_дней").setValue(0);
        ADOQuery9->post();
    });
    return true;
}
