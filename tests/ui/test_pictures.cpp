// Picture column bytes and files, and the picture box's reading, marking and writing rules.

#include "data/pictures.h"
#include "support/registry.h"
#include "ui/application.h"
#include "ui/db_controls.h"
#include "ui/guard.h"
#include "ui/picture_menu.h"
#include "ui_support.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QtEndian>

using ui_tests::Bench;
namespace pictures = data::pictures;

namespace {

// The tests tell pictures apart by size because JPEG is lossy: a colour filled in here need not
// come back exactly after encoding, but width and height do.
QImage solid(int w, int h, QColor c) {
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(c);
    return img;
}

// The buffer writes straight into b, so the result is a complete image file held in memory. The
// format is a Qt writer name such as "BMP", "JPEG" or "PNG".
QByteArray encoded(const QImage &img, const char *format) {
    QByteArray b;
    QBuffer buf(&b);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, format);
    return b;
}

// The 8-byte header older programs put in front of the bitmap.
QByteArray withHeader(const QByteArray &bmp, quint32 length) {
    // Fields are little-endian whatever the host. For a length of 300 (0x012C) the header reads 01
    // 00 00 01 2C 01 00 00. The length is a parameter rather than bmp.size() so that a case can
    // pass one that disagrees with the bytes that follow.
    QByteArray h(8, '\0');
    qToLittleEndian<quint16>(1, h.data());
    qToLittleEndian<quint16>(0x0100, h.data() + 2);
    qToLittleEndian<quint32>(length, h.data() + 4);
    return h + bmp;
}

// Opening with WriteOnly empties an existing file first, and the data reaches the disk when f
// closes at the end of the function. A failed QVERIFY marks the test as failed but returns from
// this helper alone; the calling test goes on.
void writeBytes(const QString &path, const QByteArray &b) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(b);
}

// A file that can't be opened gives the same empty array as an empty file, so comparing the result
// with non-empty bytes also proves that the file exists.
QByteArray readBytes(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The pictures of the cases, told apart by their size.
const QImage kA = solid(4, 3, Qt::red);    // stored in row 0, with the header
const QImage kB = solid(5, 2, Qt::green);  // B.bmp
const QImage kC = solid(6, 6, Qt::blue);   // C.jpg
const QImage kD = solid(7, 1, Qt::yellow); // D.png

// Turns a size back into the letter used in the data tables. The sizes above must stay different,
// since the first match wins: a new picture of 5 by 2 would be reported as B. An unknown size
// comes out as text, for example "0x0" for a null image, so a failed comparison shows what was
// really decoded.
QString nameOf(const QSize &s) {
    if (s == kA.size())
        return "A";
    if (s == kB.size())
        return "B";
    if (s == kC.size())
        return "C";
    if (s == kD.size())
        return "D";
    return QString("%1x%2").arg(s.width()).arg(s.height());
}

} // namespace

// Qt Test runs each private slot as a test, and a slot with a _data partner once per row of that
// table. The database cases build their own Bench, so rows written by one case are not there for
// the next.
class TestPictures : public QObject {
    Q_OBJECT

private slots:
    // Qt by default asks the application to quit when its last visible window closes. One case
    // here shows a window, and later cases or waits still need a running event loop.
    void initTestCase() { qApp->setQuitOnLastWindowClosed(false); }

    // Rows with bitmap set to false leave "shows" empty, because decoding must throw for them and
    // there is no size to compare.
    void columnBytes_data() {
        QTest::addColumn<QByteArray>("column");
        QTest::addColumn<bool>("bitmap");
        QTest::addColumn<QString>("shows");
        const QByteArray bmp = encoded(kB, "BMP");
        QTest::newRow("bitmap file bytes") << bmp << true << "B";
        QTest::newRow("with the 8-byte header") << withHeader(bmp, quint32(bmp.size())) << true << "B";
        // The header claims one byte more than follows it. The bytes behind it are a valid bitmap,
        // so the wrong length alone is what gets the column refused.
        QTest::newRow("header with a wrong length") << withHeader(bmp, quint32(bmp.size() + 1)) << false << "";
        QTest::newRow("JPEG bytes") << encoded(kC, "JPEG") << false << "";
        QTest::newRow("text") << QByteArray("это не рисунок") << false << "";
        // The explicit length is 2 + 3 + 7 = 12 bytes, leaving out the terminating zero. The
        // signature is right here, so this row proves that starting with BM is not enough.
        QTest::newRow("BM and garbage") << QByteArray("BM\x01\x02\x03garbage", 12) << false << "";
        // A BMP file starts with a 14-byte file header and an information header of at least 40
        // bytes, so a cut at 40 falls inside the headers, before any pixel.
        QTest::newRow("truncated bitmap") << bmp.left(40) << false << "";
    }
    void columnBytes() {
        QFETCH(QByteArray, column);
        QFETCH(bool, bitmap);
        QFETCH(QString, shows);
        QCOMPARE(pictures::isBitmap(column), bitmap);
        if (bitmap) {
            // Holds for both accepted forms: with the 8-byte header in front, bitmapBytes has to
            // return what comes after it.
            QVERIFY(pictures::bitmapBytes(column).startsWith("BM"));
            QCOMPARE(nameOf(pictures::decode(column).size()), shows);
        } else {
            QVERIFY_THROWS_EXCEPTION(data::Error, pictures::decode(column));
        }
        // Same input, different contract: decode throws on bytes that are no bitmap, while this
        // call returns a Picture whose problem text says why nothing can be shown.
        const ui::Picture p = ui::pictureFromColumn(column); // the box never throws
        QCOMPARE(p.hasBitmap(), bitmap);
        QCOMPARE(p.problem.isEmpty(), bitmap);
        // What would be written back to a column: a bitmap loses its 8-byte header, while
        // unreadable bytes come back exactly as they were, so copying such a picture does not
        // destroy the data.
        QCOMPARE(p.columnValue().toByteArray(), bitmap ? pictures::bitmapBytes(column) : column);
        // An empty column counts as no picture, not as a bad one: the result is a null image and
        // nothing is thrown. The check does not depend on the current row.
        QVERIFY(pictures::decode(QByteArray()).isNull());
    }

    void files_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("shows"); // empty: refused
        // Text that the error message must contain. Refused rows need a non-empty value, because
        // every string contains the empty one and the check would then pass without an error.
        QTest::addColumn<QString>("messageNames");
        QTest::newRow("bmp") << "B.bmp" << encoded(kB, "BMP") << "B"
                             << "";
        QTest::newRow("upper-case BMP") << "B2.BMP" << encoded(kB, "BMP") << "B"
                                        << "";
        QTest::newRow("jpeg, converted") << "C.jpg" << encoded(kC, "JPEG") << "C"
                                         << "";
        QTest::newRow("png, converted") << "D.png" << encoded(kD, "PNG") << "D"
                                        << "";
        QTest::newRow("unknown extension") << "notes.txt" << QByteArray("text") << ""
                                           << ".txt";
        // The content is a valid bitmap and is still refused: a name without an extension is not
        // rescued by looking at the bytes.
        QTest::newRow("no extension") << "picture" << encoded(kB, "BMP") << ""
                                      << "picture";
        // The reverse case: the extension is accepted, but the content does not match it. A JPEG
        // named .bmp is refused rather than converted, unlike the same bytes under .jpg.
        QTest::newRow("bmp that is a jpeg") << "fake.bmp" << encoded(kC, "JPEG") << ""
                                            << "fake.bmp";
        QTest::newRow("jpg that is text") << "fake.jpg" << QByteArray("no") << ""
                                          << "fake.jpg";
    }
    void files() {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(QString, shows);
        QFETCH(QString, messageNames);
        QTemporaryDir dir;
        const QString path = dir.filePath(name);
        writeBytes(path, content);
        if (shows.isEmpty()) {
            // Stays empty if readFile does not throw, so a file that is wrongly accepted fails the
            // contains check below as well.
            QString message;
            try {
                pictures::readFile(path);
            } catch (const data::Error &e) {
                message = e.message();
            }
            QVERIFY2(message.contains(messageNames), qPrintable(message));
            return;
        }
        const QByteArray bmp = pictures::readFile(path);
        // JPEG and PNG files must already be converted when readFile returns, so callers can store
        // its result in the column without looking at the source format.
        QVERIFY(bmp.startsWith("BM"));
        QCOMPARE(nameOf(pictures::decode(bmp).size()), shows);
        // The comparison ignores case so that B2.BMP is covered too. Converted files are left out
        // because their bytes necessarily differ from the source.
        if (name.endsWith(".bmp", Qt::CaseInsensitive))
            QCOMPARE(bmp, content); // a bitmap file is taken as it is
    }

    void missingAndUnwritableFiles() {
        QVERIFY_THROWS_EXCEPTION(data::Error, pictures::readFile("/nonexistent/x.bmp"));
        // The missing parent directory is not created; writing into it is an error.
        QVERIFY_THROWS_EXCEPTION(data::Error, pictures::writeFile("/nonexistent/dir/x.bmp", encoded(kB, "BMP")));
        QTemporaryDir dir;
        const QString noExt = dir.filePath("снимок");
        const QByteArray bmp = encoded(kB, "BMP");
        pictures::writeFile(noExt, withHeader(bmp, quint32(bmp.size())));
        QCOMPARE(readBytes(noExt), bmp); // exactly that name, header removed
        writeBytes(noExt, "older and longer content than a bitmap of five by two pixels ...........");
        pictures::writeFile(noExt, bmp); // replaced without a question
        QCOMPARE(readBytes(noExt), bmp);
    }

    // The picture box over the readers' photos. Row 0 holds A (with the header), row 1 nothing.
    void pictureBoxRules_data() {
        // Words separated by spaces, carried out from left to right by pictureBoxRules on a query
        // that starts at row 0. A word it does not know fails the test.
        QTest::addColumn<QString>("steps");
        QTest::addColumn<QString>("shown"); // after the steps: A, B, C, D or none
        QTest::addColumn<bool>("changed");
        // "A" and "null" are special values for pictureBoxRules; any other letter is compared
        // through nameOf with the decoded column, which is how D works as well.
        QTest::addColumn<QString>("stored"); // row 0's column: A (unchanged bytes), B, C, null
        QTest::newRow("shows the stored picture") << ""
                                                  << "A" << false << "A";
        QTest::newRow("empty field shows nothing") << "next"
                                                   << "none" << false << "A";
        // Loading does not put the query into edit mode. The box shows B and counts as changed,
        // yet there is no pending edit that could carry it to the table.
        QTest::newRow("load while browsing: shown, marked") << "load:B.bmp"
                                                            << "B" << true << "A";
        QTest::newRow("load while browsing, row change drops it") << "load:B.bmp next prior"
                                                                  << "A" << false << "A";
        // Order matters: a picture loaded before edit is lost when editing starts, whereas the
        // rows below that call edit first keep it. Code that wants to store a picture must start
        // the edit before it loads or assigns.
        QTest::newRow("load while browsing, edit drops it") << "load:B.bmp edit"
                                                            << "A" << false << "A";
        // The new row has no photo, so the box goes empty. It is never posted, and row 0 keeps its
        // bytes.
        QTest::newRow("load while browsing, insert drops it") << "load:B.bmp insert"
                                                              << "none" << false << "A";
        QTest::newRow("load while browsing, reopen drops it") << "load:B.bmp reopen"
                                                              << "A" << false << "A";
        QTest::newRow("load while editing, post writes it") << "edit load:B.bmp post"
                                                            << "B" << false << "B";
        QTest::newRow("jpeg loaded while editing is stored as a bitmap") << "edit load:C.jpg post"
                                                                         << "C" << false << "C";
        QTest::newRow("png loaded while editing is stored as a bitmap") << "edit load:D.png post"
                                                                        << "D" << false << "D";
        QTest::newRow("load while editing, cancel drops it") << "edit load:B.bmp cancel"
                                                             << "A" << false << "A";
        // Leaving an edited row posts it, so no post step is needed. Coming back with prior then
        // reads B from the column, which is why the box is no longer marked as changed.
        QTest::newRow("load while editing, move posts it") << "edit load:B.bmp next prior"
                                                           << "B" << false << "B";
        // Another field is changed so that post has something to write. The box must keep out of
        // it: writing its picture back would strip the 8-byte header from the stored bytes.
        QTest::newRow("not marked: post leaves the column") << "edit surname post"
                                                            << "A" << false << "A";
        // Clearing during an edit counts as a change like a load does, and the post writes null
        // rather than leaving the old photo.
        QTest::newRow("cleared box empties the column") << "edit clear post"
                                                        << "none" << false << "null";
        // The failed load must neither empty the box nor mark it, otherwise the post that follows
        // would overwrite the column.
        QTest::newRow("failed load keeps the picture") << "edit load:notes.txt post"
                                                       << "A" << false << "A";
    }
    void pictureBoxRules() {
        QFETCH(QString, steps);
        QFETCH(QString, shown);
        QFETCH(bool, changed);
        QFETCH(QString, stored);
        Bench b;
        const QByteArray a = encoded(kA, "BMP");
        // Stored with the header so that an untouched column can be told from one that was
        // rewritten with the same picture, which would begin with BM.
        const QByteArray aStored = withHeader(a, quint32(a.size()));
        b.db.exec("insert into Читатели (Номер_билета, Фамилия, Фотография) values ('1', 'Петров', ?)", {aStored});
        // The second row gives "next" a place to go, and its photo is null.
        b.db.exec("insert into Читатели (Номер_билета, Фамилия) values ('2', 'Сидоров')");
        writeBytes(b.db.dir() + "/B.bmp", encoded(kB, "BMP"));
        writeBytes(b.db.dir() + "/C.jpg", encoded(kC, "JPEG"));
        writeBytes(b.db.dir() + "/D.png", encoded(kD, "PNG"));
        writeBytes(b.db.dir() + "/notes.txt", "текст");
        // The order makes row 0 the first insert. The text is kept in a variable because the
        // reopen step runs the same query again.
        const QString sql = "select * from Читатели order by Код_читателя";
        auto &q = b.query(sql, "ADOQuery4");
        ui::DBImage box("DBImage4");
        box.resize(120, 160);
        box.setDataSource(&b.source(q, "DataSource4"), "Фотография");

        // Skipping empty parts matters for the row without steps: splitting an empty string would
        // otherwise give one empty word and end in the "unknown step" failure.
        for (const QString &step : steps.split(' ', Qt::SkipEmptyParts)) {
            if (step.startsWith("load:")) {
                // "load:" is five characters long, so "load:B.bmp" gives "B.bmp", looked up in the
                // directory the files were written to above.
                const QString file = b.db.dir() + "/" + step.mid(5);
                try {
                    box.loadFromFile(file);
                } catch (const data::Error &e) {
                    // Only notes.txt is expected to fail. An error for one of the image files
                    // would not name .txt and so fails here instead of being swallowed.
                    QVERIFY(e.message().contains(".txt"));
                }
            } else if (step == "next")
                q.next();
            else if (step == "prior")
                q.prior();
            else if (step == "edit")
                q.edit();
            else if (step == "insert")
                q.insert();
            else if (step == "post")
                q.post();
            else if (step == "cancel")
                q.cancel();
            else if (step == "reopen")
                data::ReopenQuery(q, sql);
            else if (step == "clear")
                box.clearPicture();
            else if (step == "surname")
                q.fieldByName("Фамилия").setValue("Петрова");
            else
                QFAIL(qPrintable("unknown step " + step));
        }

        QCOMPARE(box.hasPicture() ? nameOf(box.picture().image.size()) : QString("none"), shown);
        QCOMPARE(box.pixmap().isNull(), shown == "none");
        QCOMPARE(box.changed(), changed);
        // Read from the table itself, not through q, so that a change still pending in the query
        // or the box is not mistaken for a stored one.
        const QVariant col = b.db.scalar("select Фотография from Читатели where Номер_билета='1'");
        if (stored == "null")
            QVERIFY(col.isNull());
        else if (stored == "A")
            QCOMPARE(col.toByteArray(), aStored); // untouched, header and all
        else {
            QVERIFY(col.toByteArray().startsWith("BM"));
            QCOMPARE(nameOf(pictures::decode(col.toByteArray()).size()), stored);
        }
        QVERIFY(b.dialogs.done());
    }

    // The accept step: the visible box (over a view-like query) gives its picture to the
    // hidden box of the row that is written.
    void assignCarriesWhatTheVisibleBoxShows() {
        // The two boxes sit on separate queries, so the picture can travel only through assign.
        // Nothing is written until the hidden box's own query posts.
        Bench b;
        const QByteArray a = encoded(kA, "BMP");
        b.db.exec("insert into Читатели (Номер_билета, Фотография) values ('1', ?)", {a});
        b.db.exec("insert into Читатели (Номер_билета) values ('2')");
        auto &shownRows = b.query("select * from Читатели order by Код_читателя", "ADOQuery10");
        // Holds just the second reader; this counts on the second insert receiving key 2.
        auto &written = b.query("select * from Читатели where Код_читателя=2", "ADOQuery4");
        ui::DBImage visible("DBImage3"), hidden("DBImage4");
        visible.setDataSource(&b.source(shownRows, "DataSource3"), "Фотография");
        hidden.setDataSource(&b.source(written, "DataSource4"), "Фотография");
        QVERIFY(visible.hasPicture());
        QVERIFY(!hidden.hasPicture());

        // The edit has to come before assign, since starting an edit drops a picture that was put
        // into the box while browsing.
        written.edit();
        hidden.assign(visible); // the stored picture of another row
        QVERIFY(hidden.changed());
        written.post();
        QCOMPARE(b.db.scalar("select Фотография from Читатели where Номер_билета='2'").toByteArray(), a);

        // A picture loaded into the visible box while "adding" goes the same way.
        QTemporaryDir dir;
        writeBytes(dir.filePath("B.bmp"), encoded(kB, "BMP"));
        // shownRows is not being edited, so this picture exists only in the visible box. The
        // assign below must take what the box shows, not what its column holds.
        visible.loadFromFile(dir.filePath("B.bmp"));
        written.edit();
        hidden.assign(visible);
        written.post();
        QCOMPARE(b.db.scalar("select Фотография from Читатели where Номер_билета='2'").toByteArray(),
                 encoded(kB, "BMP"));

        // An empty visible box empties the column.
        shownRows.last();
        QVERIFY(!visible.hasPicture());
        written.edit();
        // Assigning from an empty box counts as a change. If it were ignored, the photo posted in
        // the previous step would remain.
        hidden.assign(visible);
        written.post();
        QVERIFY(b.db.scalar("select Фотография from Читатели where Номер_билета='2'").isNull());
    }

    // Qt could decode this JPEG, but conversion belongs to files: in a column, bytes that are not
    // a bitmap are a problem to show, not a picture.
    void bytesThatAreNoBitmap() {
        Bench b;
        const QByteArray jpeg = encoded(kC, "JPEG");
        b.db.exec("insert into Читатели (Номер_билета, Фотография) values ('1', ?)", {jpeg});
        b.db.exec("insert into Читатели (Номер_билета) values ('2')");
        auto &q = b.query("select * from Читатели order by Код_читателя");
        auto &other = b.query("select * from Читатели where Код_читателя=2", "ADOQuery2");
        ui::DBImage box("DBImage1"), copy("DBImage2");
        box.setDataSource(&b.source(q), "Фотография");
        copy.setDataSource(&b.source(other, "DataSource2"), "Фотография");
        QVERIFY(!box.hasPicture()); // shown as nothing, with the reason, no box and no crash
        QVERIFY(!box.problem().isEmpty());
        QVERIFY(box.toolTip() == box.problem());
        // Carried on unchanged rather than lost.
        other.edit();
        // The source box has no picture, yet this must not act like the empty box in the previous
        // test: the raw bytes travel along and are posted, where an empty box would write null.
        copy.assign(box);
        other.post();
        QCOMPARE(b.db.scalar("select Фотография from Читатели where Номер_билета='2'").toByteArray(), jpeg);
        QVERIFY(b.dialogs.done());
    }

    // On screen, such bytes are reported by the error display once the handler that moved
    // to the row has finished, once for the rows it passed over.
    void bytesThatAreNoBitmapAreReported() {
        Bench b;
        const QByteArray jpeg = encoded(kC, "JPEG");
        // Two rows with unreadable bytes let the moves below go from one bad row to another; the
        // third, with null, must stay silent.
        b.db.exec("insert into Читатели (Номер_билета, Фотография) values ('1', ?), ('2', ?), ('3', null)",
                  {jpeg, jpeg});
        auto &q = b.query("select * from Читатели order by Код_читателя");
        QWidget window;
        // The box is a child of window but lives on the stack. Declared after its parent, it is
        // destroyed first and detaches itself; in the opposite order the window would delete it
        // too.
        ui::DBImage box("DBImage1", &window);
        box.setDataSource(&b.source(q), "Фотография");
        window.resize(100, 100);
        // Planned before the window is shown, because the report arrives while the waits below run
        // the event loop.
        b.dialogs.planError(box.problem());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTest::qWait(20);
        QCOMPARE(b.dialogs.errors().size(), 1);
        // The moves go to rows 1, 0 and 1, and all of them land on JPEG bytes. No events are
        // processed in between, so this stands for one handler that moves several times.
        q.next();
        q.first();
        q.next();
        QCOMPARE(b.dialogs.errors().size(), 1); // not while the handler runs
        b.dialogs.planError();
        // Lets the postponed report run. The count rises from 1 to 2, not to 4, although three
        // moves met bad bytes.
        QTest::qWait(20);
        QCOMPARE(b.dialogs.errors().size(), 2); // once for the three moves
        q.last();                               // no picture: nothing to tell
        QTest::qWait(20);
        QCOMPARE(b.dialogs.errors().size(), 2);
        QVERIFY(b.dialogs.done());
    }

    // The popup menu's two items through the picture dialogs: cancel changes nothing.
    void pictureMenuItems() {
        Bench b;
        const QByteArray a = encoded(kA, "BMP");
        b.db.exec("insert into Читатели (Номер_билета, Фотография) values ('1', ?)", {a});
        auto &q = b.query("select * from Читатели");
        ui::DBImage box("DBImage1");
        box.setDataSource(&b.source(q), "Фотография");
        ui::PopupMenu *menu = ui::makePictureMenu("PopupMenu1", "N1", "N2", &box);
        // The mnemonic marker is removed first, so the comparison covers the visible wording and
        // not the shortcut letter.
        QCOMPARE(ui::withoutMnemonic(menu->item("N1")->text()), QString("Сохранить в файл изображение"));
        QCOMPARE(ui::withoutMnemonic(menu->item("N2")->text()), QString("Считать из файла изображение"));
        // With this policy a right click makes the widget emit a signal instead of opening a
        // default menu.
        QCOMPARE(box.contextMenuPolicy(), Qt::CustomContextMenu);
        ui::PictureDialog open(ui::PictureDialog::Kind::Open, "OpenPictureDialog1");
        ui::PictureDialog save(ui::PictureDialog::Kind::Save, "SavePictureDialog1");
        writeBytes(b.db.dir() + "/B.bmp", encoded(kB, "BMP"));
        writeBytes(b.db.dir() + "/notes.txt", "текст");

        // Taken after the test files are written, so any extra name in the later listing must come
        // from the cancelled save.
        const QStringList files = QDir(b.db.dir()).entryList(QDir::Files);
        // An empty optional stands for a dialog closed without a choice.
        b.dialogs.planOpenPicture(std::nullopt);
        b.dialogs.planSavePicture(std::nullopt);
        ui::loadPicture(open, box);
        ui::savePicture(save, box);
        QCOMPARE(nameOf(box.picture().image.size()), QString("A"));
        QVERIFY(!box.changed());
        QCOMPARE(QDir(b.db.dir()).entryList(QDir::Files), files); // no file written

        b.dialogs.planOpenPicture(b.db.dir() + "/notes.txt");
        b.dialogs.planError(); // names the extension
        // The load throws, and guarded turns that into a false result and an error display, which
        // takes the error planned above.
        QVERIFY(!ui::guarded([&] { ui::loadPicture(open, box); }));
        QVERIFY(b.dialogs.errors().at(0).contains(".txt"));
        QCOMPARE(nameOf(box.picture().image.size()), QString("A"));

        b.dialogs.planOpenPicture(b.db.dir() + "/B.bmp");
        // Chosen without an extension; the file is then looked for under exactly this name.
        b.dialogs.planSavePicture(b.db.dir() + "/copy");
        ui::loadPicture(open, box);
        ui::savePicture(save, box);
        QVERIFY(box.changed());
        QCOMPARE(readBytes(b.db.dir() + "/copy"), encoded(kB, "BMP"));
        // The query was never put into edit mode, so the loaded picture reached the box and the
        // saved file but not the table.
        QCOMPARE(b.db.scalar("select Фотография from Читатели").toByteArray(), a); // nothing stored
        QVERIFY(b.dialogs.done());
    }

    void saveToFile() {
        Bench b;
        const QByteArray a = encoded(kA, "BMP");
        // The header is present in the column but not in the expected file: other programs must be
        // able to open what is saved.
        b.db.exec("insert into Читатели (Номер_билета, Фотография) values ('1', ?)",
                  {withHeader(a, quint32(a.size()))});
        b.db.exec("insert into Читатели (Номер_билета) values ('2')");
        auto &q = b.query("select * from Читатели order by Код_читателя");
        ui::DBImage box("DBImage1");
        box.setDataSource(&b.source(q), "Фотография");
        const QString target = b.db.dir() + "/photo"; // no extension typed
        box.saveToFile(target);
        QCOMPARE(readBytes(target), a);
        QVERIFY(!QFile::exists(target + ".bmp"));

        // Loaded and saved before any accept: the file holds what was loaded.
        writeBytes(b.db.dir() + "/C.jpg", encoded(kC, "JPEG"));
        // From here the box and its column differ. Saving must use the box, so target, which held
        // A, is replaced by C converted to a bitmap.
        box.loadFromFile(b.db.dir() + "/C.jpg");
        box.saveToFile(target);
        QCOMPARE(nameOf(pictures::decode(readBytes(target)).size()), QString("C"));
        QVERIFY(readBytes(target).startsWith("BM"));

        // No picture: no file.
        q.next();
        // An empty box is not an error: the call returns without throwing and leaves no empty file
        // behind.
        box.saveToFile(b.db.dir() + "/nothing.bmp");
        QVERIFY(!QFile::exists(b.db.dir() + "/nothing.bmp"));
    }
};

// The .moc include that follows is needed because a Q_OBJECT class is defined in a .cpp file. It
// must come after the class, since the generated code uses the full definition.
LIBRARY_TEST(TestPictures)
#include "test_pictures.moc"
