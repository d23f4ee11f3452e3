#include "desk/placement_sheet.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QUrl>

#include <xlsxwriter.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace desk {

namespace {

const QString kTitle = QStringLiteral("Бланк Размещения выдаваемых переплетов");
const QStringList kHeader = {"Номер_переплета", "Автор", "Заглавие", "Номер_комнаты", "Номер_стеллажа", "Номер_ полки"};
// The placement's columns under those header texts, in the same order.
const QStringList kColumns = {"Номер_переплета", "Автор_ФИО",      "Заглавие",
                              "Номер_комнаты",   "Номер_стеллажа", "Номер_ полки"};
const QList<double> kWidths = {17, 30, 70, 20, 20, 15};

QString columnLetters(int column) {
    QString letters;
    for (; column > 0; column = (column - 1) / 26)
        letters.prepend(QChar('A' + (column - 1) % 26));
    return letters;
}

QString native(const QString &path) { return QDir::toNativeSeparators(path); }

const QString kPlacementSheet = QStringLiteral("бланк размещения переплетов");

data::Error writeFailed(const QString &what, const QString &path, lxw_error error) {
    return data::Error("Не удалось записать " + what + " в файл «" + native(path) +
                       "». Причина: " + QString::fromUtf8(lxw_strerror(error)) + ".");
}

// Writes `sheet` into the file at `path` (which is replaced); `what` names it in a failure.
void writeXlsx(const SheetModel &sheet, const QString &path, const QString &what = kPlacementSheet) {
    lxw_workbook *book = workbook_new(QFile::encodeName(path).constData());
    if (!book)
        throw data::Error("Не удалось начать " + what + " в файле «" + native(path) + "».");
    lxw_worksheet *ws = workbook_add_worksheet(book, nullptr);
    if (!ws) {
        lxw_workbook_free(book);
        throw writeFailed(what, path, LXW_ERROR_MEMORY_MALLOC_FAILED);
    }
    // Formats by (bold centred, bordered); index 0 is "no format".
    lxw_format *formats[4] = {nullptr, nullptr, nullptr, nullptr};
    for (int i = 1; i < 4; ++i) {
        formats[i] = workbook_add_format(book);
        if (i & 1) {
            format_set_bold(formats[i]);
            format_set_align(formats[i], LXW_ALIGN_CENTER);
        }
        if (i & 2)
            format_set_border(formats[i], LXW_BORDER_MEDIUM);
    }
    auto format = [&](int row, int column) {
        return formats[(sheet.boldCentred.contains(row, column) ? 1 : 0) |
                       (sheet.bordered.contains(row, column) ? 2 : 0)];
    };
    auto check = [&](lxw_error error) {
        if (error != LXW_NO_ERROR) {
            lxw_workbook_free(book);
            throw writeFailed(what, path, error);
        }
    };

    for (int c = 0; c < sheet.columnWidths.size(); ++c)
        check(worksheet_set_column(ws, lxw_col_t(c), lxw_col_t(c), sheet.columnWidths[c], nullptr));
    // Every cell of the formatted ranges is written, so that empty ones carry their
    // borders too; texts outside them are written plain.
    QMap<std::pair<int, int>, QString> cells = sheet.cells;
    for (const CellRange &range : {sheet.boldCentred, sheet.bordered})
        if (!range.isEmpty())
            for (int r = range.firstRow; r <= range.lastRow; ++r)
                for (int c = range.firstColumn; c <= range.lastColumn; ++c)
                    cells.insert({r, c}, sheet.text(r, c));
    for (auto it = cells.cbegin(); it != cells.cend(); ++it) {
        const auto [row, column] = it.key();
        const lxw_row_t r = lxw_row_t(row - 1);
        const lxw_col_t c = lxw_col_t(column - 1);
        lxw_format *f = format(row, column);
        if (it.value().isEmpty()) {
            if (f)
                check(worksheet_write_blank(ws, r, c, f));
        } else {
            check(worksheet_write_string(ws, r, c, it.value().toUtf8().constData(), f));
        }
    }
    worksheet_gridlines(ws, sheet.gridlinesHidden ? LXW_HIDE_ALL_GRIDLINES : LXW_SHOW_SCREEN_GRIDLINES);
    if (sheet.a4)
        worksheet_set_paper(ws, 9); // the spreadsheet's paper number for A4
    if (sheet.landscape)
        worksheet_set_landscape(ws);
    if (sheet.onePageWide)
        worksheet_fit_to_pages(ws, 1, 0);
    if (sheet.repeatedRow > 0)
        check(worksheet_repeat_rows(ws, lxw_row_t(sheet.repeatedRow - 1), lxw_row_t(sheet.repeatedRow - 1)));

    const lxw_error closed = workbook_close(book); // writes the file and frees the workbook
    if (closed != LXW_NO_ERROR)
        throw writeFailed(what, path, closed);
}

SheetWriter *installed = nullptr;

} // namespace

QString CellRange::name() const {
    return columnLetters(firstColumn) + QString::number(firstRow) + ':' + columnLetters(lastColumn) +
           QString::number(lastRow);
}

// In binding order first: a server reading the list a slice at a time then takes the
// bindings' index instead of walking every placement by its key.
QString placementsText(const QStringList &bindings) {
    return "select * from  Запрос9_Размещения_переплетов where Код_номера_переплета in (" + bindings.join(", ") +
           ")  order by Код_номера_переплета, Код_размещения;";
}

SheetModel placementSheet(data::Query &orders, data::Query &placements) {
    if (!orders.active())
        throw data::Error("Список заказанных книг не открыт: сначала выберите читателя.");
    if (orders.fieldIndex("Код_номера_переплета") < 0)
        throw data::Error("В списке заказанных книг нет столбца «Код_номера_переплета».");

    SheetModel sheet;
    sheet.columnWidths = kWidths;
    sheet.setText(1, 3, kTitle);
    for (int c = 0; c < kHeader.size(); ++c)
        sheet.setText(2, c + 1, kHeader[c]);
    sheet.boldCentred = {2, 1, 2, 6};

    // Going to the first row stores an edit still open in the list, so the sheet shows
    // what the list shows; the list is left on its last row, as a walk through it would.
    orders.first();
    const QStringList ordered = orders.columnTexts("Код_номера_переплета");
    if (!ordered.isEmpty())
        orders.last();

    // The placements of every ordered binding in one read; each binding's earliest by key.
    QStringList bindings;
    QSet<QString> listed;
    for (const QString &binding : ordered)
        if (!binding.isEmpty() && !listed.contains(binding)) {
            listed.insert(binding);
            bindings << binding;
        }
    QHash<QString, QStringList> earliest;
    if (!bindings.isEmpty()) {
        data::ReopenQuery(placements, placementsText(bindings));
        const QStringList placed = placements.columnTexts("Код_номера_переплета");
        QList<QStringList> columns;
        for (const QString &column : kColumns)
            columns << placements.columnTexts(column);
        for (int row = 0; row < placed.size(); ++row) {
            if (earliest.contains(placed[row]))
                continue;
            QStringList &texts = earliest[placed[row]];
            for (const QStringList &column : columns)
                texts << column.value(row);
        }
    }

    for (int i = 0; i < ordered.size(); ++i) {
        const QStringList texts = earliest.value(ordered[i]);
        for (int c = 0; c < kColumns.size(); ++c)
            sheet.setText(i + 3, c + 1, texts.value(c));
    }
    const int n = int(ordered.size());
    sheet.bordered = {2, 1, n + 2, 6};
    sheet.gridlinesHidden = true;
    // On paper: the six columns side by side on one page width, the header atop every page.
    sheet.a4 = true;
    sheet.landscape = true;
    sheet.onePageWide = true;
    sheet.repeatedRow = 2;
    return sheet;
}

QString placementSheetName(const QString &cardNumber, const QDateTime &at) {
    QString card;
    for (const QChar ch : cardNumber)
        if (ch.isLetterOrNumber() && card.size() < 30)
            card += ch;
    QString name = "Бланк_размещения";
    if (!card.isEmpty())
        name += "_билет_" + card;
    return name + '_' + at.toString("yyyy-MM-dd_HH-mm-ss");
}

bool desktopHasSpreadsheetProgram() {
    const QString tool = QStandardPaths::findExecutable("xdg-mime");
    if (tool.isEmpty())
        return true; // nothing to ask: the opener's own answer stands
    QProcess query;
    query.start(tool, {"query", "default", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"});
    if (!query.waitForFinished(10000) || query.exitStatus() != QProcess::NormalExit || query.exitCode() != 0) {
        query.kill();
        query.waitForFinished(1000);
        return true;
    }
    return !query.readAllStandardOutput().trimmed().isEmpty();
}

// The desktop's opener is started and left to run, so it reports success even when it
// then finds nothing to open the file with: the desktop is asked first.
bool openWithDesktop(const QString &path) {
    return desktopHasSpreadsheetProgram() && QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

SheetWriter &SheetWriter::instance() {
    static XlsxSheetWriter desktop;
    return installed ? *installed : desktop;
}

SheetWriter *SheetWriter::install(SheetWriter *writer) {
    SheetWriter *previous = installed;
    installed = writer;
    return previous;
}

QString XlsxSheetWriter::write(const SheetModel &sheet, const QString &name) const {
    if (name.isEmpty() || !std::all_of(name.begin(), name.end(),
                                       [](QChar ch) { return ch.isLetterOrNumber() || ch == '_' || ch == '-'; }))
        throw data::Error("Недопустимое имя файла бланка размещения переплетов: «" + name + "».");
    // A temporary folder that does not exist comes back empty, which would mean the
    // current folder: never write there.
    const QString folder = QDir::tempPath();
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        throw data::Error("Не удалось создать файл бланка размещения переплетов: временная папка пользователя "
                          "не найдена.");
    const QDir dir(folder);

    // Written under a name of its own first; the part is removed when this returns,
    // so a failure leaves nothing behind, and the final name only ever holds a whole file.
    QTemporaryFile part(dir.filePath(name + "_XXXXXX.part"));
    if (!part.open())
        throw data::Error("Не удалось создать файл бланка размещения переплетов во временной папке «" +
                          native(dir.path()) + "»: " + part.errorString());
    part.close();
    writeXlsx(sheet, part.fileName());

    // A hard link never replaces an existing file: a sheet made in the same second as
    // another (or a name taken by anyone else) gets the next free number.
    const QByteArray from = QFile::encodeName(part.fileName());
    for (int n = 1; n <= 100; ++n) {
        const QString path = dir.filePath(n == 1 ? name + ".xlsx" : QString("%1_%2.xlsx").arg(name).arg(n));
        if (::link(from.constData(), QFile::encodeName(path).constData()) == 0)
            return path;
        if (errno != EEXIST)
            throw data::Error("Не удалось сохранить бланк размещения переплетов в файле «" + native(path) +
                              "»: " + QString::fromLocal8Bit(strerror(errno)) + ".");
    }
    throw data::Error("Не удалось подобрать свободное имя для бланка размещения переплетов во временной папке «" +
                      native(dir.path()) + "».");
}

void saveSheet(const SheetModel &sheet, const QString &path, const QString &what) {
    const QFileInfo target(path);
    if (path.isEmpty() || !target.dir().exists())
        throw data::Error("Не удалось сохранить " + what + ": папка «" + native(target.path()) + "» не найдена.");
    // Written beside the target under a name of its own and put in its place once whole, so
    // that a failure leaves an earlier file of that name as it was.
    QTemporaryFile part(target.dir().filePath(target.completeBaseName() + "_XXXXXX.part"));
    if (!part.open())
        throw data::Error("Не удалось создать файл в папке «" + native(target.path()) + "»: " + part.errorString());
    part.close();
    writeXlsx(sheet, part.fileName(), what);
    if (::rename(QFile::encodeName(part.fileName()).constData(), QFile::encodeName(path).constData()) != 0)
        throw data::Error("Не удалось сохранить " + what + " в файле «" + native(path) +
                          "»: " + QString::fromLocal8Bit(strerror(errno)) + ".");
    part.setAutoRemove(false); // renamed: nothing left to remove
}

void XlsxSheetWriter::show(const SheetModel &sheet, const QString &name) {
    const QString path = write(sheet, name);
    if (!opener_ || !opener_(path))
        throw data::Error("Бланк размещения переплетов сохранен в файле «" + native(path) +
                          "», но открыть его не удалось: не найдена программа для работы с электронными таблицами. "
                          "Установите такую программу (например, LibreOffice Calc) и откройте этот файл в ней.");
}

} // namespace desk
