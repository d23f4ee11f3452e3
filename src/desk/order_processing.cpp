// Order processing ("Обработать заказы"): the selected reader's new orders become loans.
// Each order is issued or declined as one unit of work; no unit is open while a box waits.

#include "desk/Unit4.h"

#include "data/pg_connection.h"
#include "ui/dialogs.h"

#include <QDeadlineTimer>
#include <QThread>

#include <functional>
#include <optional>

namespace {
const QString kNoDays =
    QStringLiteral("Вы не ввели количество дней, на которые выдать переплет.\\n Ввести количество дней?");
const QString kDone = QStringLiteral("Заказ успешно обработан!");

// The orders stored before a failure stay stored: the message says how many, and that the
// rest were not processed. A lost connection's own words ("nothing of it was saved") speak
// of the one order under way, so here they give way to the run's.
data::Error stoppedAfter(bool onServer, const data::Error &failure, int processed, int listed) {
    const QString counted = "Обработано заказов: " + QString::number(processed) + " из " + QString::number(listed) +
                            ", они сохранены; остальные заказы не обработаны и остаются новыми.";
    if (onServer && failure.message().startsWith(pg::connectionLostText()))
        return data::Error("Связь с сервером базы данных потеряна во время обработки заказов. " + counted +
                           " Следующее действие снова подключится к серверу.");
    return data::Error(failure.message() + " " + counted);
}

// How long a lost answer's outcome is looked for: a server restarting or a standby being
// promoted takes a moment to take connections again.
constexpr int kOutcomeSearchMs = 3000;

// The link broke while the order's unit was being committed: the server may have stored it.
// Its row tells, once a session can be had: a stored unit leaves the order no longer new
// (issued or declined, the loan with it, as one unit). The run stops there, and the box says
// how it ended, with the count exact.
data::Error lostAnswer(data::Connection &connection, desk::Circulation &circulation,
                       const std::function<void()> &reload, qint32 order, const QString &binding, int processed,
                       int listed) {
    std::optional<bool> stored;
    QString why = "сервер пока недоступен.";
    QDeadlineTimer deadline(kOutcomeSearchMs);
    for (;;) {
        try {
            connection.transaction([&] { stored = !circulation.orderIsNew(order); });
            break;
        } catch (const data::Error &e) {
            // A server still away is looked for again; any other failure is told as it is.
            if (!e.message().startsWith(pg::connectionLostText())) {
                why = e.message();
                break;
            }
            if (deadline.hasExpired())
                break;
            QThread::msleep(200);
        }
    }
    const QString which = "заказ на переплет № " + binding;
    const QString prefix = "Связь с сервером базы данных прервалась в тот момент, когда сохранялся " + which + ". ";
    const auto counted = [&](int n) {
        return "Обработано заказов: " + QString::number(n) + " из " + QString::number(listed) +
               (n > 0 ? ", они сохранены" : "");
    };
    if (!stored)
        return data::Error(prefix + "Сохранился ли он, узнать не удалось: " + why + " " + counted(processed) + "; " +
                           which +
                           " мог сохраниться: если после нового подключения его нет среди новых заказов читателя, "
                           "он обработан. Остальные заказы не обработаны и остаются новыми. Следующее действие снова "
                           "подключится к серверу.");
    if (*stored)
        ++processed;
    QString shown;
    try {
        reload(); // the lists show what the server holds now
    } catch (const data::Error &) {
        shown = " Списки окна обновятся при следующем выборе читателя.";
    }
    return data::Error(prefix + "После нового подключения проверено: " +
                       (*stored ? QString("он сохранён. ") : QString("он не сохранён и остается новым. ")) +
                       counted(processed) + "; остальные заказы не обработаны и остаются новыми." + shown);
}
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

    int processed = 0; // orders this press stored, each in a unit of its own
    for (int i = 0; i < n; ++i) {
        qint32 order = 0;
        QString binding;
        try {
            order = ADOQuery5->fieldByName("Код_заказа").asInteger();
            binding = ADOQuery5->fieldByName("Номер_переплета").asString();
            const int days = ADOQuery5->fieldByName("На_количество_дней").asInteger(); // empty: 0
            if (days != 0) {
                const desk::Circulation::Issue issued = circulation_->issueOrder(order, days);
                if (issued == desk::Circulation::Issue::Issued)
                    ++processed;
                else if (issued == desk::Circulation::Issue::OutOfStock)
                    ui::Dialogs::instance().information("Переплет № " + binding +
                                                        " сейчас не в наличии: он уже выдан. Этот заказ не выдан и "
                                                        "остается новым.");
            } else {
                const Answer answer = askAboutOrder(order);
                if (answer == Answer::EnterDays)
                    return; // the librarian will enter the days: no message, no reload
                if (answer == Answer::Declined)
                    ++processed;
            }
            ADOQuery5->next();
        } catch (const data::OutcomeUnknown &) {
            throw lostAnswer(
                connection_, *circulation_, [&] { reloadDesk(key); }, order, binding, processed, n);
        } catch (const data::Error &e) {
            if (processed == 0)
                throw; // nothing of this press is stored: the failure says it all
            throw stoppedAfter(connection_.isServer(), e, processed, n);
        }
    }
    ui::Dialogs::instance().information(kDone);
    reloadDesk(key);
}

// An order already issued or declined (the list may be stale after a run ended on Yes)
// raises no question.
TForm4::Answer TForm4::askAboutOrder(qint32 order) {
    if (!circulation_->orderIsNew(order))
        return Answer::NotNew;
    if (ui::Dialogs::instance().question(kNoDays))
        return Answer::EnterDays;
    return circulation_->declineOrder(order) ? Answer::Declined : Answer::NotNew;
}
