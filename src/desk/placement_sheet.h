#pragma once
// The placement sheet: where each binding of the selected reader's new orders stands
// (room, rack, shelf), so that the copies can be fetched before they are issued.
// The desk fills a SheetModel; a SheetWriter turns it into a spreadsheet file and shows
// it to the user. The program never reads the file back, never deletes it and keeps no
// lock on it.

#include "data/dataset.h"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>
#include <utility>

namespace desk {

// Rows and columns count from 1, as in the spreadsheet (A is column 1).
struct CellRange {
    int firstRow = 0;
    int firstColumn = 0;
    int lastRow = 0;
    int lastColumn = 0;

    bool isEmpty() const { return firstRow <= 0 || firstColumn <= 0 || lastRow < firstRow || lastColumn < firstColumn; }
    bool contains(int row, int column) const {
        return !isEmpty() && row >= firstRow && row <= lastRow && column >= firstColumn && column <= lastColumn;
    }
    QString name() const; // "A2:F5"
};

// A one-sheet workbook: texts in cells, column widths, one bold centred range, one range
// with medium borders on every cell edge, the gridlines shown or hidden, and how it prints.
struct SheetModel {
    QMap<std::pair<int, int>, QString> cells; // (row, column) -> text; an empty text is an empty cell
    QList<double> columnWidths;               // A, B, ... in the spreadsheet's width unit
    CellRange boldCentred;
    CellRange bordered;
    bool gridlinesHidden = false;
    bool a4 = false; // else the printer's own paper
    bool landscape = false;
    bool onePageWide = false; // scaled to the paper's width; as many pages down as it takes
    int repeatedRow = 0;      // printed at the top of every page (0: none)

    void setText(int row, int column, const QString &text) { cells[{row, column}] = text; }
    QString text(int row, int column) const { return cells.value({row, column}); }
    bool hasCell(int row, int column) const { return cells.contains({row, column}); }
};

// The SQL text that reads the placements of the bindings keyed `bindings` (decimal
// keys), binding by binding, each binding's earliest first.
QString placementsText(const QStringList &bindings);

// Fills the sheet from the ordered-books list `orders` (rows of Запрос2_Заказанные_книги,
// in list order, whatever row is current; the list is left on its last row) and reads
// the placements of all their bindings at once through `placements` (reopened once, and
// not at all when no order has a binding). Throws data::Error when the list is not open.
SheetModel placementSheet(data::Query &orders, data::Query &placements);

// What a sheet for the reader with card `cardNumber`, made at `at`, is called: only the
// card's letters and digits are kept, so the name stays a plain file name.
QString placementSheetName(const QString &cardNumber, const QDateTime &at);

// Writes `sheet` into the .xlsx file at `path`, which the user chose (an existing file there
// is replaced once the new one is whole). `what` names the sheet in a failure's message.
void saveSheet(const SheetModel &sheet, const QString &path, const QString &what);

// Opens a finished file in the user's program for it; false when none could be started.
using FileOpener = std::function<bool(const QString &path)>;
bool openWithDesktop(const QString &path); // QDesktopServices::openUrl, when the desktop has a program
// Whether the desktop names a program for .xlsx files (xdg-mime's default for the type);
// true when there is no xdg-mime to ask.
bool desktopHasSpreadsheetProgram();

// Writes a sheet into a file and shows it to the user.
class SheetWriter {
public:
    virtual ~SheetWriter() = default;
    // `name` says what the sheet is, in letters, digits, '_' and '-' (it becomes part of
    // a file name). Throws data::Error with a Russian message when the sheet cannot be
    // written or shown.
    virtual void show(const SheetModel &sheet, const QString &name) = 0;

    // The writer in use: an XlsxSheetWriter opening with the desktop unless another was installed.
    static SheetWriter &instance();
    // Installs `writer` (not owned; nullptr puts the default back); returns the previous one.
    static SheetWriter *install(SheetWriter *writer);
};

// The real writer: an .xlsx file made with libxlsxwriter in a new file under the user's
// temporary folder, written under a temporary name and renamed only once complete, then
// handed to the opener.
class XlsxSheetWriter : public SheetWriter {
public:
    explicit XlsxSheetWriter(FileOpener opener = openWithDesktop) : opener_(std::move(opener)) {}
    void show(const SheetModel &sheet, const QString &name) override;

    // Writes the new file and returns its path (the file exists only when complete).
    QString write(const SheetModel &sheet, const QString &name) const;

private:
    FileOpener opener_;
};

} // namespace desk
