// The placement sheet: what the desk puts into it from the ordered books and their
// placements, the .xlsx file the writer makes (read back with openpyxl), the file's name
// and its failures, and when the button may be pressed.

#include "desk/placement_sheet.h"
#include "support/desk_fixture.h"
#include "support/registry.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <optional>

using desk_tests::Desk;

namespace {

// Runs the desk form against a seeded database, presses Button3 and checks the sheet that results
// at two depths. The first test class installs a recording writer in place of the real one and
// compares the cell model and the file name in memory. The second lets the real writer make an
// .xlsx in a private temporary folder, reads it back through a Python script and provokes
// failures. The writer is a shared global: install() swaps it and returns the one before, so the
// helpers put the old one back on destruction and have to be in place before the button is
// clicked.
const QString kTitle = QStringLiteral("Бланк Размещения выдаваемых переплетов");
const QStringList kHeader = {"Номер_переплета", "Автор", "Заглавие", "Номер_комнаты", "Номер_стеллажа", "Номер_ полки"};
const QList<double> kWidths = {17, 30, 70, 20, 20, 15};
// Holds card 12 and the moment 2026-04-10 15:42:07, so comparisons with it pass only while the
// desk's clock stands at that second.
const QString kSheetName = QStringLiteral("Бланк_размещения_билет_12_2026-04-10_15-42-07");

// Hands the sheets over to the test instead of writing them.
struct RecordingWriter : desk::SheetWriter {
    // The default nullptr is set before this body runs, so it doesn't overwrite what install()
    // returns. Nested writers must be destroyed in reverse order of creation, which scoped locals
    // guarantee.
    RecordingWriter() { previous = install(this); }
    ~RecordingWriter() override { install(previous); }
    void show(const desk::SheetModel &sheet, const QString &name) override {
        sheets << sheet;
        names << name;
    }
    QList<desk::SheetModel> sheets;
    QStringList names;
    SheetWriter *previous = nullptr;
};

// The real writer with a stand-in for the desktop's opener.
struct OpeningWriter {
    // Member order matters: writer has to be built before the initialiser of previous installs it.
    // The lambda holds this, so an object of this type must stay where it was made.
    QStringList opened;
    bool opens = true;
    desk::XlsxSheetWriter writer{[this](const QString &path) {
        // The path is recorded even when opens is false, so a test can tell a failed opening from
        // one that was not tried.
        opened << path;
        return opens;
    }};
    desk::SheetWriter *previous = desk::SheetWriter::install(&writer);
    ~OpeningWriter() { desk::SheetWriter::install(previous); }
};

// The user's temporary folder is a folder of the test's own while this lives.
struct OwnTempFolder {
    QTemporaryDir dir;
    // Kept apart from previous because qgetenv gives an empty array both for an unset variable and
    // for an empty one. Both members are initialised before the constructor body changes TMPDIR.
    const bool had = qEnvironmentVariableIsSet("TMPDIR");
    const QByteArray previous = qgetenv("TMPDIR");
    // With a sub-name, TMPDIR points at a subfolder that is not created, while files() goes on
    // listing the parent, where a stray file would show.
    explicit OwnTempFolder(const QString &sub = {}) {
        qputenv("TMPDIR", QFile::encodeName(sub.isEmpty() ? dir.path() : dir.filePath(sub)));
    }
    ~OwnTempFolder() { had ? qputenv("TMPDIR", previous) : qunsetenv("TMPDIR"); }
    // Hidden and system entries are included so that a leftover working file can't escape the
    // checks.
    QStringList files() const { return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System); }
    QString path(const QString &file) const { return QDir(dir.path()).filePath(file); }
};

// A reader "12" with three new orders in this order: И-7 (placed twice), А-3 (never
// placed) and В-101 (placed once, by an unnamed author); plus an order already processed
// and another reader's order, which the sheet must not show.
struct Orders : Desk {
    int reader12 = 0;
    QStringList ordered; // the bindings of the three orders, in list order

    // Returns the new key for use in placement(). The shelf column has a space inside its name,
    // hence the quotes.
    int place(int room, int rack, int shelf) {
        return int(db.insert("insert into Места (Номер_комнаты, Номер_стеллажа, \"Номер_ полки\") values (?, ?, ?)",
                             {room, rack, shelf}));
    }
    // Without taken, an invalid QVariant is bound, which stands for a placement that has not
    // ended.
    void placement(int place, int binding, const QString &placed, const QVariant &taken = {}) {
        db.insert("insert into Размещение (Код_места, Код_номера_переплета, Дата_размещения, Дата_изъятия)"
                  " values (?, ?, ?, ?)",
                  {place, binding, placed, taken});
    }
    // An empty author skips both the insert and the update, which gives the sheet a book with a
    // blank author cell.
    int book(const QString &title, const QString &author) {
        const int p = publication(title);
        if (!author.isEmpty())
            db.exec("update Издание set Код_автора=? where Код_издания=?",
                    {db.insert("insert into Авторы (Автор_ФИО) values (?)", {author}), p});
        return p;
    }

    explicit Orders(bool withOrders = true) {
        reader12 = reader("12", "Кузнецова");
        const int other = reader("7", "Орлов");
        const int idiot = binding(book("Идиот", "Достоевский Ф. М."), "И-7");
        const int abc = binding(book("Азбука", "Толстой Л. Н."), "А-3");
        const int bindingLast = binding(book("Война и мир", ""), "В-101");
        const int elsewhere = binding(book("Мцыри", "Лермонтов М. Ю."), "М-2");
        const int hall = place(5, 1, 12), store = place(1, 2, 9), reading = place(2, 14, 3);
        // The earlier placement by key was made later and has ended: the key decides.
        placement(hall, idiot, "2025-01-10", "2025-03-01");
        placement(store, idiot, "2024-05-01");
        placement(reading, bindingLast, "2023-09-01");
        placement(store, elsewhere, "2022-02-02");
        const int processed = order(reader12, elsewhere, 7, true);
        db.exec("update Заказы_книг set Новый_заказ=false where Код_заказа=?", {processed});
        order(other, elsewhere, 3);
        if (withOrders) {
            order(reader12, idiot);
            order(reader12, abc, 14);
            order(reader12, bindingLast);
            ordered = {QString::number(idiot), QString::number(abc), QString::number(bindingLast)};
        }
        activate();
        pick("12");
    }
};

// Turns the sparse map of 1-based (row, column) keys into a full grid at least six columns wide. A
// cell written beyond column 6 makes the rows longer and so fails the comparison. A missing cell
// and an empty one look alike here, which is why hasCell is checked separately.
QList<QStringList> rowsOf(const desk::SheetModel &sheet) {
    int rows = 0, columns = 0;
    for (auto it = sheet.cells.cbegin(); it != sheet.cells.cend(); ++it) {
        rows = std::max(rows, it.key().first);
        columns = std::max(columns, it.key().second);
    }
    QList<QStringList> out;
    for (int r = 1; r <= rows; ++r) {
        QStringList row;
        for (int c = 1; c <= std::max(columns, 6); ++c)
            row << sheet.text(r, c);
        out << row;
    }
    return out;
}

QList<QStringList> titleAndHeader() { return {{"", "", kTitle, "", "", ""}, kHeader}; }

// The never-placed А-3 leaves its whole row blank, binding number included, yet still takes up row
// 4 and pushes В-101 to row 5.
const QList<QStringList> kThreeOrderRows = {
    {"И-7", "Достоевский Ф. М.", "Идиот", "5", "1", "12"},
    {"", "", "", "", "", ""},
    {"В-101", "", "Война и мир", "2", "14", "3"},
};

// What openpyxl reads from the file in its top-left rows x columns.
void readBack(const QString &path, int rows, int columns, QJsonObject &out) {
    // The result goes out through a parameter because the QVERIFY2 macros return without a value.
    // They leave only this function, so callers must test currentTestFailed() before using out.
    QProcess python;
    python.start("/usr/bin/python3", {QStringLiteral(LIBRARY_SOURCE_DIR "/tests/desk/read_sheet.py"), path,
                                      QString::number(rows), QString::number(columns)});
    // waitForFinished also returns false when the program could not be started, so a missing
    // python3 ends with this same message.
    QVERIFY2(python.waitForFinished(60000), "openpyxl did not finish");
    const QByteArray errors = python.readAllStandardError();
    // The exit code means something only after a normal exit, so both are tested; the script's
    // error output becomes the failure text.
    QVERIFY2(python.exitStatus() == QProcess::NormalExit && python.exitCode() == 0, errors.constData());
    QJsonParseError parse;
    const QJsonDocument doc = QJsonDocument::fromJson(python.readAllStandardOutput(), &parse);
    QVERIFY2(parse.error == QJsonParseError::NoError, qPrintable(parse.errorString()));
    out = doc.object();
}

// What the desk says when the sheet written at `path` cannot be shown.
QString notOpened(const QString &path) {
    return "Бланк размещения переплетов сохранен в файле «" + QDir::toNativeSeparators(path) +
           "», но открыть его не удалось: не найдена программа для работы с электронными таблицами. "
           "Установите такую программу (например, LibreOffice Calc) и откройте этот файл в ней.";
}

// Environment variables set for as long as this lives (an empty value unsets).
struct Environment {
    QList<std::pair<QByteArray, std::optional<QByteArray>>> saved;
    void set(const char *name, const QByteArray &value) {
        saved.append({name, qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt});
        value.isEmpty() ? qunsetenv(name) : qputenv(name, value);
    }
    ~Environment() {
        for (auto it = saved.crbegin(); it != saved.crend(); ++it)
            it->second ? qputenv(it->first.constData(), *it->second) : qunsetenv(it->first.constData());
    }
};

// Row 2, column 3 gives "C2". Only columns 1 to 26 work, since there is no carry to two letters.
QString cellName(int row, int column) { return QString(QChar('A' + column - 1)) + QString::number(row); }

} // namespace

class TestPlacementSheet : public QObject {
    Q_OBJECT
private slots:
    void emptyListGivesTitleAndHeaderOnly() {
        Orders d(false);
        RecordingWriter sheets;
        d.form->Button3->click();
        QVERIFY(d.dialogs.done());
        QCOMPARE(sheets.sheets.size(), 1);
        const desk::SheetModel &s = sheets.sheets[0];
        QCOMPARE(rowsOf(s), titleAndHeader());
        QCOMPARE(s.boldCentred.name(), QString("A2:F2"));
        // With no orders the border covers the header alone; three orders extend it to row 2 + 3 =
        // 5.
        QCOMPARE(s.bordered.name(), QString("A2:F2"));
        QCOMPARE(s.columnWidths, kWidths);
        QVERIFY(s.gridlinesHidden);
    }

    // Whatever order is current, each is written once, in list order, from row 3.
    void threeOrdersInListOrder_data() {
        QTest::addColumn<int>("current");
        QTest::newRow("first current") << 0;
        QTest::newRow("second current") << 1;
        QTest::newRow("last current") << 2;
    }
    void threeOrdersInListOrder() {
        QFETCH(int, current);
        Orders d;
        RecordingWriter sheets;
        TForm4 &w = *d.form;
        QVERIFY(w.ADOQuery5->moveTo(current));
        w.Button3->click();
        QVERIFY(d.dialogs.done());
        QCOMPARE(sheets.sheets.size(), 1);
        const desk::SheetModel &s = sheets.sheets[0];
        QCOMPARE(rowsOf(s), titleAndHeader() + kThreeOrderRows);
        QCOMPARE(s.boldCentred.name(), QString("A2:F2"));
        QCOMPARE(s.bordered.name(), QString("A2:F5"));
        QCOMPARE(s.columnWidths, kWidths);
        QVERIFY(s.gridlinesHidden);
        // Every cell of the never-placed row is written, as an empty text.
        for (int c = 1; c <= 6; ++c)
            QVERIFY(s.hasCell(4, c));
        QCOMPARE(w.ADOQuery5->currentIndex(), 2); // left on the last row, as a walk through it leaves it
        // The placements of all three bindings are read at once.
        QCOMPARE(w.ADOQuery13->text(), "select * from  Запрос9_Размещения_переплетов where Код_номера_переплета in (" +
                                           d.ordered.join(", ") + ")  order by Код_номера_переплета, Код_размещения;");
        QCOMPARE(sheets.names, QStringList{kSheetName});
    }

    // A list longer than a page, with bindings ordered twice, placed never, once or twice:
    // each row is its binding's earliest placement, as plain SQL finds it order by order.
    void longListMatchesEachOrdersEarliestPlacement() {
        Desk d;
        const int reader = d.reader("12");
        const int p = d.publication("Отцы и дети");
        d.db.exec("update Издание set Код_автора=? where Код_издания=?",
                  {d.db.insert("insert into Авторы (Автор_ФИО) values ('Тургенев И. С.')"), p});
        const QString count = "with recursive n(i) as (select 1 union all select i + 1 from n where i < %1) ";
        d.db.exec(count.arg(7) + "insert into Места (Номер_комнаты, Номер_стеллажа, \"Номер_ полки\")"
                                 " select i, 10 + i, 20 + i from n");
        const int firstPlace = d.count("select min(Код_места) from Места");
        d.db.exec(count.arg(1100) + "insert into Переплеты (Номер_переплета, Код_издания, Наличие)"
                                    " select 'Б-' || i, ?, true from n",
                  {p});
        // Every binding but each fourth is placed; each third once more, later, elsewhere.
        const QString placed = "insert into Размещение (Код_места, Код_номера_переплета, Дата_размещения)"
                               " select ? + %1, Код_номера_переплета, '2024-01-01' from Переплеты where %2";
        d.db.exec(placed.arg("Код_номера_переплета % 7", "Код_номера_переплета % 4 <> 0"), {firstPlace});
        d.db.exec(placed.arg("(Код_номера_переплета + 3) % 7", "Код_номера_переплета % 3 = 0"), {firstPlace});
        // 1,200 orders in an order of their own: 100 bindings are ordered twice.
        d.db.exec(count.arg(1200) + "insert into Заказы_книг (Код_читателя, Код_номера_переплета, Выдать_ли,"
                                    " На_количество_дней, Новый_заказ)"
                                    " select ?, Пп.Код_номера_переплета, false, 0, true from n join Переплеты Пп"
                                    " on Пп.Номер_переплета = 'Б-' || ((n.i * 37) % 1100 + 1) order by n.i",
                  {reader});
        QVERIFY(d.count("select count(*) from Размещение") > 1024); // more than one page

        QList<QStringList> expected = titleAndHeader();
        const auto rows = d.db.rows(
            "select Р.Номер_переплета, Р.Автор_ФИО, Р.Заглавие, Р.Номер_комнаты, Р.Номер_стеллажа, Р.\"Номер_ полки\""
            " from Заказы_книг З left join Запрос9_Размещения_переплетов Р on Р.Код_размещения ="
            " (select min(Код_размещения) from Размещение where Код_номера_переплета = З.Код_номера_переплета)"
            " where З.Код_читателя = ? and З.Новый_заказ = true order by З.Код_заказа",
            {reader});
        for (const QVariantList &row : rows) {
            QStringList texts;
            for (const QVariant &v : row)
                texts << v.toString();
            expected << texts;
        }
        QCOMPARE(rows.size(), 1200);

        d.activate();
        d.pick("12");
        RecordingWriter sheets;
        d.form->Button3->click();
        QVERIFY(d.dialogs.done());
        QCOMPARE(sheets.sheets.size(), 1);
        const QList<QStringList> got = rowsOf(sheets.sheets[0]);
        QCOMPARE(got.size(), expected.size());
        for (int r = 0; r < got.size(); ++r)
            QVERIFY2(got[r] == expected[r], qPrintable("row " + QString::number(r + 1) + ": " + got[r].join('|') +
                                                       " instead of " + expected[r].join('|')));
        QCOMPARE(sheets.sheets[0].bordered.name(), QString("A2:F1202"));
        QCOMPARE(d.form->ADOQuery5->currentIndex(), 1199);
    }

    void nameKeepsOnlyTheCardsLettersAndDigits_data() {
        QTest::addColumn<QString>("card");
        QTest::addColumn<QString>("name");
        QTest::newRow("digits") << "12" << kSheetName;
        // The slashes, dots and space drop out, leaving Аб7x. In the next case nothing is left,
        // and the "билет_" part goes as well.
        QTest::newRow("letters and signs") << "Аб/../7 x"
                                           << "Бланк_размещения_билет_Аб7x_2026-04-10_15-42-07";
        QTest::newRow("nothing usable") << "/.."
                                        << "Бланк_размещения_2026-04-10_15-42-07";
    }
    void nameKeepsOnlyTheCardsLettersAndDigits() {
        QFETCH(QString, card);
        QFETCH(QString, name);
        QCOMPARE(desk::placementSheetName(card, QDateTime(desk_tests::today(), QTime(15, 42, 7))), name);
    }

    // Disabled by activation and after a sheet; enabled by a pick and when order processing starts.
    void buttonFollowsTheDesk() {
        Orders d(false);
        RecordingWriter sheets;
        TForm4 &w = *d.form;
        QVERIFY(w.Button3->isEnabled()); // picked
        w.Button3->click();
        QCOMPARE(sheets.sheets.size(), 1);
        QVERIFY(!w.Button3->isEnabled());
        w.Button3->click(); // a disabled button makes no second sheet
        QCOMPARE(sheets.sheets.size(), 1);
        d.pick("12");
        QVERIFY(w.Button3->isEnabled());
        d.activate();
        QVERIFY(!w.Button3->isEnabled());
        // The message has to be announced before the click that brings it up.
        d.dialogs.planInformation("Заказ успешно обработан!");
        w.Button1->click();
        QVERIFY(d.dialogs.done());
        QVERIFY(w.Button3->isEnabled());
    }
};
LIBRARY_TEST(TestPlacementSheet)

class TestPlacementSheetFile : public QObject {
    Q_OBJECT
private slots:
    void writtenFileReadsBack() {
        Orders d;
        // TMPDIR must be redirected before the click, or the file would land in the real temporary
        // folder.
        OwnTempFolder temp;
        OpeningWriter open;
        d.form->Button3->click();
        QVERIFY(d.dialogs.done());
        QVERIFY(!d.form->Button3->isEnabled());
        QCOMPARE(open.opened, QStringList{temp.path(kSheetName + ".xlsx")});
        QCOMPARE(temp.files(), QStringList{kSheetName + ".xlsx"}); // nothing else left behind

        // One row and one column beyond the table, to see that nothing lies outside it.
        const int rows = 6, columns = 7;
        QJsonObject file;
        readBack(open.opened[0], rows, columns, file);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(file["sheets"].toInt(), 1);
        QVERIFY(!file["gridlines"].toBool());
        // Widths are stored with the cell padding of 5 pixels at 7 pixels a character.
        const QJsonObject widths = file["widths"].toObject();
        QCOMPARE(widths.keys(), QStringList({"A", "B", "C", "D", "E", "F"}));
        for (int c = 0; c < 6; ++c) {
            const double stored = widths[QString(QChar('A' + c))].toDouble();
            // A width of 17 characters is stored as 17 + 5/7, about 17.71, so the padding is taken
            // off before comparing.
            QVERIFY2(qAbs(stored - 5.0 / 7 - kWidths[c]) < 0.01, qPrintable(QString::number(stored)));
        }

        const QList<QStringList> expected = titleAndHeader() + kThreeOrderRows;
        const QJsonObject cells = file["cells"].toObject();
        for (int r = 1; r <= rows; ++r)
            for (int c = 1; c <= columns; ++c) {
                const QString name = cellName(r, c);
                const QJsonObject cell = cells[name].toObject();
                // The bounds are checked before indexing: row 6 and column 7 lie outside the
                // expected rows and count as empty.
                const QString text = r <= expected.size() && c <= 6 ? expected[r - 1][c - 1] : QString();
                if (text.isEmpty()) {
                    QVERIFY2(cell["value"].isNull(), qPrintable(name));
                } else {
                    QCOMPARE(cell["value"].toString(), text);
                    QCOMPARE(cell["type"].toString(), QString("s")); // numbers too are texts
                }
                const bool header = r == 2 && c <= 6;
                QCOMPARE(cell["bold"].toBool(), header);
                QCOMPARE(cell["align"].toString(), header ? QString("center") : QString());
                // Borders span rows 2 to 5, including the blank row 4, while the title in row 1
                // has none.
                const bool table = r >= 2 && r <= 5 && c <= 6;
                const QJsonArray edges = cell["borders"].toArray();
                for (int e = 0; e < 4; ++e)
                    QVERIFY2(edges[e].toString() == (table ? "medium" : ""),
                             qPrintable(name + " edge " + QString::number(e) + ": " + edges[e].toString()));
            }
    }

    // Two sheets in the same second: the second gets a name of its own.
    void secondSheetNeverReplacesTheFirst() {
        Orders d;
        OwnTempFolder temp;
        OpeningWriter open;
        d.form->Button3->click();
        QCOMPARE(open.opened.size(), 1);
        QFile first(open.opened[0]);
        QVERIFY(first.open(QIODevice::ReadOnly));
        const QByteArray before = first.readAll();
        first.close();
        // Removing the 14-day order makes the second sheet differ from the first: В-101 moves up
        // from row 5 to row 4, so reading A4 shows which content the second file got.
        d.db.exec("delete from Заказы_книг where Код_читателя=? and Новый_заказ=true and На_количество_дней=14",
                  {d.reader12});
        // The first sheet left the button disabled; picking the card again enables it.
        d.pick("12");
        d.form->Button3->click();
        QVERIFY(d.dialogs.done());
        QCOMPARE(open.opened, QStringList({temp.path(kSheetName + ".xlsx"), temp.path(kSheetName + "_2.xlsx")}));
        QVERIFY(first.open(QIODevice::ReadOnly));
        // Compares whole contents, since an overwritten file would still carry the expected name.
        QCOMPARE(first.readAll(), before);
        QJsonObject second;
        readBack(open.opened[1], 5, 6, second);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(second["cells"].toObject()["A4"].toObject()["value"].toString(), QString("В-101"));
        QCOMPARE(temp.files().size(), 2);
    }

    void noSpreadsheetProgramLeavesTheButtonEnabled() {
        Orders d;
        OwnTempFolder temp;
        OpeningWriter open;
        open.opens = false;
        const QString path = temp.path(kSheetName + ".xlsx");
        d.dialogs.planError(notOpened(path));
        d.form->Button3->click();
        QVERIFY(d.dialogs.done());
        QVERIFY(d.form->Button3->isEnabled());
        QCOMPARE(open.opened, QStringList{path});
        QCOMPARE(temp.files(), QStringList{kSheetName + ".xlsx"}); // whole, for the user to open
    }

    // The program's own opener: the offscreen platform opens nothing, as a desktop
    // without a spreadsheet program does, and the user is told where the sheet is.
    void desktopThatCannotOpenTheSheetSaysWhereItIs() {
        Orders d;
        OwnTempFolder temp;
        const QString path = temp.path(kSheetName + ".xlsx");
        d.dialogs.planError(notOpened(path));
        d.form->Button3->click();
        QVERIFY(d.dialogs.done());
        QCOMPARE(temp.files(), QStringList{kSheetName + ".xlsx"});
        QJsonObject file;
        readBack(path, 3, 1, file);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(file["cells"].toObject()["A3"].toObject()["value"].toString(), QString("И-7"));
    }

    // The desktop's opener reports success while finding nothing to open a sheet with, so
    // the desktop is asked first whether it names a program for the type.
    void spreadsheetProgramAsTheDesktopNamesIt_data() {
        QTest::addColumn<QString>("types"); // of the one program installed; empty: none
        QTest::addColumn<bool>("has");
        QTest::newRow("no program") << QString() << false;
        QTest::newRow("a text editor only") << "text/plain;" << false;
        QTest::newRow("a spreadsheet program") << "application/vnd.oasis.opendocument.spreadsheet;"
                                                  "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet;"
                                               << true;
    }
    void spreadsheetProgramAsTheDesktopNamesIt() {
        QFETCH(QString, types);
        if (QStandardPaths::findExecutable("xdg-mime").isEmpty())
            QSKIP("xdg-mime (xdg-utils) is not installed");
        QTemporaryDir home;
        const QByteArray data = QFile::encodeName(home.filePath("data")),
                         config = QFile::encodeName(home.filePath("config"));
        QVERIFY(QDir().mkpath(home.filePath("data/applications")) && QDir().mkpath(home.filePath("config")));
        if (!types.isEmpty()) {
            QFile entry(home.filePath("data/applications/program.desktop"));
            QVERIFY(entry.open(QIODevice::WriteOnly));
            entry.write("[Desktop Entry]\nType=Application\nName=Program\nExec=true %f\nMimeType=" + types.toUtf8() +
                        "\n");
        }
        Environment env;
        env.set("XDG_DATA_HOME", data);
        env.set("XDG_DATA_DIRS", data);
        env.set("XDG_CONFIG_HOME", config);
        env.set("XDG_CONFIG_DIRS", config);
        env.set("XDG_CURRENT_DESKTOP", {});
        env.set("DESKTOP_SESSION", {});
        QTEST(desk::desktopHasSpreadsheetProgram(), "has");
    }

    void missingTemporaryFolderLeavesTheButtonEnabled() {
        Orders d;
        OwnTempFolder temp("missing");
        OpeningWriter open;
        d.dialogs.planError("Не удалось создать файл бланка размещения переплетов: временная папка пользователя "
                            "не найдена.");
        d.form->Button3->click();
        QVERIFY(d.dialogs.done());
        QVERIFY(d.form->Button3->isEnabled());
        // The failure comes before any file exists, so the opener must not be called.
        QVERIFY(open.opened.isEmpty());
        QVERIFY(temp.files().isEmpty());
        QCOMPARE(QDir(d.db.dir()).entryList({"*.xlsx", "*.part"}), QStringList()); // not in the current folder either
    }

    // A sheet the library refuses half way leaves no file at all.
    void failedWriteLeavesNothing() {
        OwnTempFolder temp;
        desk::SheetModel sheet;
        sheet.setText(1, 1, "А");
        // An .xlsx cell holds at most 32767 characters. The valid cell before it means the refusal
        // comes with part of the sheet already accepted.
        sheet.setText(2, 1, QString(40000, QChar('x'))); // longer than a cell may hold
        bool opened = false;
        // The assignment both records the call and yields true, so the opener would report success
        // if it were reached.
        desk::XlsxSheetWriter writer([&](const QString &) { return opened = true; });
        // The writer is called directly, without the form, so its data::Error reaches the test
        // instead of becoming a dialog.
        try {
            writer.show(sheet, "Бланк_размещения_проба");
            QFAIL("the sheet was written");
        } catch (const data::Error &e) {
            // Only the start is compared, because the message goes on with a path that changes
            // from run to run.
            QVERIFY2(e.message().startsWith("Не удалось записать бланк размещения переплетов в файл «"),
                     qPrintable(e.message()));
        }
        QVERIFY(!opened);
        QVERIFY(temp.files().isEmpty());
    }
};
LIBRARY_TEST(TestPlacementSheetFile)

#include "test_placement_sheet.moc"
