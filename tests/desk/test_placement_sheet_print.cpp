// The placement sheet on paper: the written file converted by LibreOffice to PDF prints
// on A4 landscape, every page one page wide with the whole header row, for a list long enough
// to take several pages. Skipped where LibreOffice or poppler's tools are not installed.

#include "desk/placement_sheet.h"
#include "support/desk_fixture.h"
#include "support/registry.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>

using desk_tests::Desk;

namespace {

const QStringList kHeader = {"Номер_переплета", "Автор", "Заглавие", "Номер_комнаты", "Номер_стеллажа", "Номер_ полки"};

// Output of a program that must succeed within a minute.
QString output(const QString &program, const QStringList &args) {
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        qWarning().noquote() << program << args.join(' ') << p.readAllStandardError();
        return {};
    }
    return QString::fromUtf8(p.readAllStandardOutput());
}

} // namespace

class TestPlacementSheetPrint : public QObject {
    Q_OBJECT
private slots:
    void printsOnePageWideWithTheHeaderOnEveryPage() {
        const QString office = QStandardPaths::findExecutable("soffice");
        if (office.isEmpty() || QStandardPaths::findExecutable("pdfinfo").isEmpty() ||
            QStandardPaths::findExecutable("pdftotext").isEmpty())
            QSKIP("LibreOffice (soffice) or poppler-utils (pdfinfo, pdftotext) is not installed");

        // A reader with 150 ordered books, each placed, with long titles and authors.
        Desk d;
        const int reader = d.reader("12", "Кузнецова");
        const int place = int(
            d.db.insert("insert into Места (Номер_комнаты, Номер_стеллажа, \"Номер_ полки\") values (101, 202, 303)"));
        for (int i = 1; i <= 150; ++i) {
            const int p = d.publication(QString("Заглавие очень длинной книги номер %1 с подзаголовком").arg(i));
            d.db.exec("update Издание set Код_автора=? where Код_издания=?",
                      {d.db.insert("insert into Авторы (Автор_ФИО) values (?)",
                                   {QString("Автор-Длиннофамильный %1 И. О.").arg(i)}),
                       p});
            const int b = d.binding(p, QString("П-%1").arg(i));
            d.db.insert("insert into Размещение (Код_места, Код_номера_переплета, Дата_размещения) values (?, ?, "
                        "'2024-01-01')",
                        {place, b});
            d.order(reader, b);
        }
        d.activate();
        d.pick("12");

        QTemporaryDir out;
        QStringList written;
        desk::XlsxSheetWriter writer([&](const QString &path) {
            written << path;
            return true;
        });
        desk::SheetWriter *previous = desk::SheetWriter::install(&writer);
        d.form->Button3->click();
        desk::SheetWriter::install(previous);
        QVERIFY(d.dialogs.done());
        QCOMPARE(written.size(), 1);

        // A profile of its own, so that no running LibreOffice of the user's is touched.
        QVERIFY(!output(office, {"-env:UserInstallation=" + QUrl::fromLocalFile(out.filePath("profile")).toString(),
                                 "--headless", "--convert-to", "pdf", "--outdir", out.path(), written[0]})
                     .isNull());
        QFile::remove(written[0]);
        const QString pdf = out.filePath(QFileInfo(written[0]).completeBaseName() + ".pdf");
        QVERIFY2(QFile::exists(pdf), qPrintable(pdf));

        const QString info = output("pdfinfo", {pdf});
        const int pages = QRegularExpression("Pages:\\s+(\\d+)").match(info).captured(1).toInt();
        const auto size = QRegularExpression("Page size:\\s+([\\d.]+) x ([\\d.]+)").match(info);
        QVERIFY2(pages >= 2, qPrintable(info)); // the list is long enough for more than one page
        // A4 across: 842 x 595 points.
        QVERIFY2(qAbs(size.captured(1).toDouble() - 842) < 2 && qAbs(size.captured(2).toDouble() - 595) < 2,
                 qPrintable(info));

        // Every page holds the whole header row: nothing was cut off to the right, and the
        // header is repeated; every binding is printed once.
        QString all;
        for (int page = 1; page <= pages; ++page) {
            const QString text =
                output("pdftotext", {"-f", QString::number(page), "-l", QString::number(page), pdf, "-"});
            for (const QString &title : kHeader)
                QVERIFY2(text.contains(title), qPrintable(QString("page %1 lacks %2:\n%3").arg(page).arg(title, text)));
            all += text;
        }
        for (int i = 1; i <= 150; ++i)
            QCOMPARE(all.count(QRegularExpression(QString("П-%1(?!\\d)").arg(i))), 1);
    }
};

LIBRARY_TEST(TestPlacementSheetPrint)
#include "test_placement_sheet_print.moc"
