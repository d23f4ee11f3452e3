/*
 * Lists the loans still out past their due day and saves that list as a spreadsheet. reload()
 * opens a query of overdue loans through the base window, whose model then calls readLoans for the
 * texts of one slice of keys at a time. sheet() makes the model load whatever is not yet read and
 * copies the texts into a SheetModel, which SaveButtonClick hands to saveSheet. The titles, the
 * Column enum, the sheet widths and the texts readLoans returns share one column order, so a
 * change to one must be made in all.
 */
#include "desk/overdue_loans.h"

#include "data/statement.h"
#include "ui/clock.h"
#include "ui/dialogs.h"
#include "ui/guard.h"

#include <QDir>

namespace desk {

namespace {

const QStringList kTitles = {"Читатель",  "Билет",  "Телефон",    "Заглавие",
                             "№ перепл.", "Выдана", "Вернуть до", "Дней просрочки"};
enum Column { Reader, Card, Phone, Title, Binding, Issued, Due, DaysLate };
const QList<double> kSheetWidths = {35, 12, 28, 60, 12, 12, 12, 16};

QString iso(const QDate &d) { return d.toString("yyyy-MM-dd"); }

// Mobile first, then the home number marked "дом. "; one that is absent adds no stray comma, and
// with neither the text is empty.
QString phones(const QVariant &mobile, const QVariant &home) {
    QStringList p;
    if (!mobile.toString().trimmed().isEmpty())
        p << mobile.toString().trimmed();
    if (!home.isNull() && !home.toString().isEmpty())
        p << "дом. " + home.toString();
    return p.join(", ");
}

// Keyed by loan because the statement has no order of its own: the model puts the rows back in the
// order of its keys. The left joins keep a loan whose reader or binding record is missing, with
// those texts blank. The keys must not be empty, which readUpTo ensures.
QHash<qint64, QStringList> readLoans(data::Connection &connection, const QStringList &keys) {
    const QDate today = ui::Clock::instance().today();
    const auto q = connection.prepare(
        "select Д.Код_выдачи, Ч.Фамилия, Ч.Имя, Ч.Отчество, Ч.Номер_билета, Ч.Телефон_моб, Ч.Телефон_дом,"
        " З.Заглавие, Пп.Номер_переплета, Д.Дата_выдачи, Д.Дата_возврата"
        " from Выдача Д left join Читатели Ч on Ч.Код_читателя = Д.Код_читателя"
        " left join Переплеты Пп on Пп.Код_номера_переплета = Д.Код_номера_переплета"
        " left join Издание И on И.Код_издания = Пп.Код_издания"
        " left join Заглавия З on З.Код_заглавия = И.Код_заглавия"
        " where Д.Код_выдачи in (" +
        keys.join(", ") + ")");
    QHash<qint64, QStringList> rows;
    while (q->next()) {
        // Only the date part of the stored value counts: due 2024-03-05 with today 2024-03-08
        // gives 3 days late, and an unreadable date gives an empty text.
        const QDate due = QDate::fromString(q->value(10).toString().left(10), Qt::ISODate);
        rows.insert(q->value(0).toLongLong(),
                    {fullName(q->value(1).toString(), q->value(2).toString(), q->value(3).toString()),
                     q->value(4).toString(), phones(q->value(5), q->value(6)), q->value(7).toString(),
                     q->value(8).toString(), shownDay(q->value(9)), shownDay(q->value(10)),
                     due.isValid() ? QString::number(due.daysTo(today)) : QString()});
    }
    return rows;
}

// The zero widths are placeholders: those columns are either fitted to a sample below or, for
// Title, given the room left over.
const ReaderRowsShape kShape = {
    .objectName = "OverdueLoans",
    .caption = "Просроченные выдачи",
    .queryName = "Loans",
    .titles = kTitles,
    .read = readLoans,
    .widths = {160, 0, 120, 0, 0, 0, 0, 0},
    .fitted =
        {{Card, "0000000000"}, {Binding, "ЖЖ-00000"}, {Issued, "00.00.0000"}, {Due, "00.00.0000"}, {DaysLate, "0000"}},
    .titleColumn = Title,
    .numeric = {DaysLate},
    .buttons = {{"SaveButton", "&Сохранить в таблицу..."}},
};

} // namespace

// Uses the same conditions as reload(), so the two must change together. The comparison is strict:
// a loan due on `today` itself is not counted.
int overdueCount(data::Connection &connection, const QDate &today) {
    const auto q =
        connection.prepare("select count(*) as Просрочено from Выдача where Вернули=false and Возврат_обработан=false"
                           " and Дата_возврата < :today");
    q->bind(0, iso(today), schema::Type::DateTime);
    return q->next() ? int(q->value(0).toLongLong()) : 0;
}

// The base constructor has already made the button from kShape, so the name looked up here must
// match the one there.
OverdueLoansWindow::OverdueLoansWindow(data::Connection &connection, QWidget *parent)
    : ReaderRowsWindow(connection, kShape, parent), Loans(Rows), SaveButton(button("SaveButton")) {
    ui::connectGuarded(SaveButton, &QPushButton::clicked, this, &OverdueLoansWindow::SaveButtonClick);
}

void OverdueLoansWindow::reload() {
    const QDate today = ui::Clock::instance().today();
    // In the due day's order and then the loan's, so that the most late come first and
    // the order is the same on either home.
    Loans->setParam("today", iso(today));
    // The model takes the first column of this result as the key, and readLoans matches it against
    // Код_выдачи.
    reloadRows("select * from Выдача where Вернули=false and Возврат_обработан=false and Дата_возврата < :today"
               " order by Дата_возврата, Код_выдачи");
    // total() counts every key found, not just the rows loaded so far. The & gives the label a
    // shortcut that moves to the grid, its buddy.
    CountLabel->setText("Просроченные &выдачи на " + ui::Clock::shortDate(today) + ": " +
                        QString::number(Model->total()));
}

SheetModel OverdueLoansWindow::sheet() {
    // The grid loads rows only as it is scrolled, so without this the sheet would stop at the last
    // loaded row.
    Model->readAll();
    SheetModel s;
    s.columnWidths = kSheetWidths;
    s.setText(1, 1, "Просроченные выдачи на " + ui::Clock::instance().todayText());
    for (int c = 0; c < kTitles.size(); ++c)
        s.setText(2, c + 1, kTitles[c]);
    s.boldCentred = {2, 1, 2, int(kTitles.size())};
    // Row 1 holds the caption and row 2 the titles, so model row 0 lands in sheet row 3.
    for (int r = 0; r < Model->rowCount(); ++r) {
        const QStringList texts = Model->rowTexts(r);
        for (int c = 0; c < kTitles.size(); ++c)
            s.setText(r + 3, c + 1, texts.value(c));
    }
    // Five loans give rows 2 to 7; an empty list still gets its title row bordered.
    s.bordered = {2, 1, Model->rowCount() + 2, int(kTitles.size())};
    s.gridlinesHidden = true;
    s.a4 = true;
    s.landscape = true;
    s.onePageWide = true;
    s.repeatedRow = 2;
    return s;
}

void OverdueLoansWindow::SaveButtonClick() {
    const std::optional<QString> path = ui::Dialogs::instance().saveSpreadsheet(
        "Просроченные_выдачи_" + ui::Clock::instance().now().toString("yyyy-MM-dd") + ".xlsx");
    // No path means the dialog was cancelled, and nothing is read or written.
    if (!path)
        return;
    saveSheet(sheet(), *path, "список просроченных выдач");
    // Reached only once the file is in place, since saveSheet throws on failure; having no program
    // to open it is therefore just a notice.
    if (!openWithDesktop(*path))
        ui::Dialogs::instance().information("Список просроченных выдач сохранен в файле «" +
                                            QDir::toNativeSeparators(*path) +
                                            "». Программа для работы с электронными таблицами не найдена: "
                                            "откройте этот файл в ней сами.");
}

} // namespace desk
