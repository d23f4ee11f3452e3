// Photographs in the administration window: the popup menus of both photos, loading a file
// (stored only by "Принять", dropped by a move while browsing), saving to exactly the name
// given, JPEG converted to a bitmap, and the failures that leave control and database alone.

#include "admin_fixture.h"

#include "support/registry.h"
#include "ui/application.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDir>
#include <QMenu>
#include <QTimer>
#include <QtEndian>

using admin_tests::AdminBench;
using admin_tests::bmp;
using admin_tests::kPhotoA;
using admin_tests::kPhotoB;
using admin_tests::kPhotoC;
using admin_tests::readFile;
using admin_tests::Tab;
using admin_tests::writeFile;
using ui::NavigateButton;

namespace {

void tabs() {
    QTest::addColumn<int>("tab");
    QTest::newRow("librarians") << 0;
    QTest::newRow("readers") << 1;
}

// The size of the picture a photo control shows; invalid for none.
QSize shown(const Tab &t) { return t.photo->hasPicture() ? t.photo->picture().image.size() : QSize(); }

QByteArray storedPhoto(AdminBench &b, const Tab &t, int person) {
    return b.db.scalar("select Фотография from " + t.table + " where " + t.key + "=?", {person}).toByteArray();
}

int firstPerson(AdminBench &b, const Tab &t) { return t.index == 0 ? b.petrova : b.ivanov; }
QSize firstPhoto(const Tab &t) { return t.index == 0 ? kPhotoA.size() : kPhotoB.size(); }

// Opens the photo's popup menu as a right click does and chooses `item` in it with Enter.
void pickFromPopup(const Tab &t, QAction *item) {
    bool opened = false;
    const auto link = QObject::connect(t.menu, &QMenu::aboutToShow, [&] {
        opened = true;
        QTimer::singleShot(0, t.menu, [menu = t.menu, item] {
            menu->setActiveAction(item);
            QTest::keyClick(menu, Qt::Key_Return);
        });
    });
    const QPoint at = t.photo->rect().center();
    QContextMenuEvent click(QContextMenuEvent::Mouse, at, t.photo->mapToGlobal(at));
    QApplication::sendEvent(t.photo, &click);
    QObject::disconnect(link);
    QVERIFY(opened);
    QVERIFY(!t.menu->isVisible());
}

} // namespace

class TestAdminPhotos : public QObject {
    Q_OBJECT
private slots:
    void popupMenusCarryTheTwoItems_data() { tabs(); }
    void popupMenusCarryTheTwoItems() {
        QFETCH(int, tab);
        AdminBench b;
        const Tab t = b.tab(tab);
        QCOMPARE(t.menu->actions(), (QList<QAction *>{t.saveItem, t.loadItem}));
        QCOMPARE(ui::withoutMnemonic(t.saveItem->text()), QString("Сохранить в файл изображение"));
        QCOMPARE(ui::withoutMnemonic(t.loadItem->text()), QString("Считать из файла изображение"));
        QCOMPARE(t.saveItem->objectName(), QString(tab == 0 ? "N1" : "MenuItem1"));
        QCOMPARE(t.loadItem->objectName(), QString(tab == 0 ? "N2" : "MenuItem2"));
        QVERIFY(t.photo->hasScaledContents());
    }

    // Loaded while adding or changing an account, the photo is stored by "Принять".
    void aPhotoLoadedWhileWritingAnAccountIsStored_data() {
        QTest::addColumn<int>("tab");
        QTest::addColumn<bool>("adding");
        QTest::newRow("new librarian") << 0 << true;
        QTest::newRow("changed librarian") << 0 << false;
        QTest::newRow("new reader") << 1 << true;
        QTest::newRow("changed reader") << 1 << false;
    }
    void aPhotoLoadedWhileWritingAnAccountIsStored() {
        QFETCH(int, tab);
        QFETCH(bool, adding);
        AdminBench b;
        const Tab t = b.tab(tab);
        const QString file = QDir(b.db.dir()).filePath("С.bmp");
        writeFile(file, bmp(kPhotoC));
        b.select(t);
        b.press(t, adding ? NavigateButton::Insert : NavigateButton::Edit);
        QCOMPARE(shown(t), adding ? QSize() : firstPhoto(t));
        b.type(t, t.firstColumn, "Фото");
        b.dialogs.planOpenPicture(file);
        pickFromPopup(t, t.loadItem);
        QCOMPARE(shown(t), kPhotoC.size());
        QVERIFY(t.photo->changed());
        b.accept(t);
        QVERIFY(b.dialogs.done());

        const int person =
            b.db.scalar("select " + t.key + " from " + t.table + " where " + t.firstColumn + "='Фото'").toInt();
        QCOMPARE(storedPhoto(b, t, person), readFile(file));
        if (adding) // the account shown before is untouched
            QCOMPARE(data::pictures::decode(storedPhoto(b, t, firstPerson(b, t))).size(), firstPhoto(t));
        t.grid->dataSet()->locate(t.key, person);
        QCOMPARE(shown(t), kPhotoC.size());
    }

    // Loaded while browsing, the photo is only shown: a move, edit or insert shows the
    // stored one again, and nothing is written.
    void aPhotoLoadedWhileBrowsingIsOnlyShown_data() {
        QTest::addColumn<int>("tab");
        QTest::addColumn<int>("then");
        for (int tab : {0, 1}) {
            const QString name = tab == 0 ? "librarians, " : "readers, ";
            QTest::newRow(qPrintable(name + "next")) << tab << int(NavigateButton::Next);
            QTest::newRow(qPrintable(name + "edit")) << tab << int(NavigateButton::Edit);
            QTest::newRow(qPrintable(name + "insert")) << tab << int(NavigateButton::Insert);
        }
    }
    void aPhotoLoadedWhileBrowsingIsOnlyShown() {
        QFETCH(int, tab);
        QFETCH(int, then);
        AdminBench b;
        const Tab t = b.tab(tab);
        const auto before = b.everything();
        const QString file = QDir(b.db.dir()).filePath("c.bmp");
        writeFile(file, bmp(kPhotoC));
        b.select(t);
        b.dialogs.planOpenPicture(file);
        t.loadItem->trigger();
        QCOMPARE(shown(t), kPhotoC.size());

        b.press(t, NavigateButton(then));
        if (then == int(NavigateButton::Next)) {
            QCOMPARE(shown(t), QSize()); // the second account has no photo
            b.press(t, NavigateButton::Prior);
            QCOMPARE(shown(t), firstPhoto(t));
        } else if (then == int(NavigateButton::Edit)) {
            QCOMPARE(shown(t), firstPhoto(t));
            b.accept(t);
        } else {
            QCOMPARE(shown(t), QSize());
            b.press(t, NavigateButton::Cancel);
        }
        QVERIFY(b.dialogs.done());
        QCOMPARE(b.everything(), before);
    }

    // "Принять" stores what the visible photo shows: nothing for an account without a photo,
    // and stored bytes that are no bitmap are kept rather than lost.
    void acceptStoresWhatThePhotoShows_data() {
        QTest::addColumn<int>("tab");
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<QByteArray>("expected");
        const QByteArray a = bmp(kPhotoA);
        QByteArray header(8, '\0'); // count 1, type 0x0100, length of the rest
        qToLittleEndian<quint16>(1, header.data());
        qToLittleEndian<quint16>(0x0100, header.data() + 2);
        qToLittleEndian<quint32>(quint32(a.size()), header.data() + 4);
        QTest::newRow("librarian without photo") << 0 << QByteArray() << QByteArray();
        QTest::newRow("reader without photo") << 1 << QByteArray() << QByteArray();
        QTest::newRow("bitmap with the old header, stored plain") << 0 << header + a << a;
        QTest::newRow("bytes that are no bitmap, kept")
            << 1 << QByteArray("not a picture") << QByteArray("not a picture");
    }
    void acceptStoresWhatThePhotoShows() {
        QFETCH(int, tab);
        QFETCH(QByteArray, stored);
        QFETCH(QByteArray, expected);
        AdminBench b;
        const Tab t = b.tab(tab);
        const int person = firstPerson(b, t);
        b.db.exec("update " + t.table + " set Фотография=? where " + t.key + "=?",
                  {stored.isEmpty() ? QVariant(QMetaType(QMetaType::QByteArray)) : QVariant(stored), person});
        b.form->Hide();
        b.form->Show(); // the window shows what is stored now
        b.select(t);
        b.press(t, NavigateButton::Edit);
        b.type(t, "Имя", "Другое");
        b.accept(t);
        QVERIFY(b.dialogs.done());
        const QVariant now = b.db.scalar("select Фотография from " + t.table + " where " + t.key + "=?", {person});
        QCOMPARE(now.isNull(), expected.isEmpty());
        QCOMPARE(now.toByteArray(), expected);
    }

    // A new account shows an empty photo whatever the account browsed before showed, and
    // is stored without one.
    void aNewAccountStartsWithoutAPhoto_data() { tabs(); }
    void aNewAccountStartsWithoutAPhoto() {
        QFETCH(int, tab);
        AdminBench b;
        const Tab t = b.tab(tab);
        b.select(t);
        QCOMPARE(shown(t), firstPhoto(t));
        b.press(t, NavigateButton::Insert);
        QCOMPARE(shown(t), QSize());
        b.type(t, t.firstColumn, "Нов");
        b.accept(t);
        QVERIFY(b.dialogs.done());
        QVERIFY(b.db.scalar("select Фотография from " + t.table + " where " + t.firstColumn + "='Нов'").isNull());
    }

    // A JPEG loaded by typing its name is shown and stored as a bitmap of the same picture.
    void aJpegIsShownAndStoredAsABitmap() {
        AdminBench b;
        const Tab t = b.tab(1);
        const QString file = QDir(b.db.dir()).filePath("photo.jpg");
        QVERIFY(kPhotoC.save(file, "JPEG", 100));
        b.select(t);
        b.press(t, NavigateButton::Edit);
        b.dialogs.planOpenPicture(file);
        t.loadItem->trigger();
        QCOMPARE(shown(t), kPhotoC.size());
        b.accept(t);
        QVERIFY(b.dialogs.done());
        const QByteArray stored = storedPhoto(b, t, b.ivanov);
        QVERIFY(stored.startsWith("BM"));
        QImage back;
        QVERIFY(back.loadFromData(stored, "BMP"));
        QCOMPARE(back.size(), kPhotoC.size());
        for (int y = 0; y < back.height(); ++y)
            for (int x = 0; x < back.width(); ++x) {
                const QColor c = back.pixelColor(x, y);
                QVERIFY2(c.red() < 16 && c.green() < 16 && c.blue() > 239, qPrintable(c.name()));
            }
    }

    // The file gets exactly the name typed, no extension added, an existing file replaced;
    // a picture loaded and not yet stored is saved as loaded.
    void saveWritesExactlyTheNameGiven_data() {
        QTest::addColumn<int>("tab");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("loadFirst");
        QTest::newRow("librarian, no extension") << 0 << "фото" << false;
        QTest::newRow("reader, .bmp") << 1 << "фото.bmp" << false;
        QTest::newRow("librarian, other extension") << 0 << "фото.jpg" << false;
        QTest::newRow("reader, loaded picture") << 1 << "снимок" << true;
    }
    void saveWritesExactlyTheNameGiven() {
        QFETCH(int, tab);
        QFETCH(QString, name);
        QFETCH(bool, loadFirst);
        AdminBench b;
        const Tab t = b.tab(tab);
        const QDir dir(b.db.dir());
        writeFile(dir.filePath(name), "old contents");
        QByteArray expected = bmp(tab == 0 ? kPhotoA : kPhotoB);
        b.select(t);
        if (loadFirst) {
            expected = bmp(kPhotoC);
            writeFile(dir.filePath("in.bmp"), expected);
            b.dialogs.planOpenPicture(dir.filePath("in.bmp"));
            t.loadItem->trigger();
        }
        const QStringList filesBefore = dir.entryList(QDir::Files);
        b.dialogs.planSavePicture(dir.filePath(name));
        pickFromPopup(t, t.saveItem);
        QVERIFY(b.dialogs.done());
        QCOMPARE(readFile(dir.filePath(name)), expected);
        QCOMPARE(dir.entryList(QDir::Files), filesBefore);
    }

    void saveWithNoPictureWritesNoFile_data() { tabs(); }
    void saveWithNoPictureWritesNoFile() {
        QFETCH(int, tab);
        AdminBench b;
        const Tab t = b.tab(tab);
        b.select(t);
        b.press(t, NavigateButton::Next); // the second account has no photo
        QCOMPARE(shown(t), QSize());
        b.dialogs.planSavePicture(QDir(b.db.dir()).filePath("пусто.bmp"));
        t.saveItem->trigger();
        QVERIFY(b.dialogs.done());
        QVERIFY(!QFile::exists(QDir(b.db.dir()).filePath("пусто.bmp")));
    }

    void cancelledDialogsChangeNothing_data() { tabs(); }
    void cancelledDialogsChangeNothing() {
        QFETCH(int, tab);
        AdminBench b;
        const Tab t = b.tab(tab);
        b.select(t);
        b.press(t, NavigateButton::Edit);
        const QStringList files = QDir(b.db.dir()).entryList(QDir::Files);
        b.dialogs.planOpenPicture(std::nullopt);
        t.loadItem->trigger();
        b.dialogs.planSavePicture(std::nullopt);
        t.saveItem->trigger();
        QCOMPARE(shown(t), firstPhoto(t));
        QVERIFY(!t.photo->changed());
        QCOMPARE(QDir(b.db.dir()).entryList(QDir::Files), files);
        QVERIFY(b.dialogs.done());
    }

    // Unknown extension, unreadable file, unwritable file: the error display says so, the
    // photo and the database stay as they were.
    void failuresLeaveThePhotoAndTheDatabase_data() {
        QTest::addColumn<bool>("saving");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("contents"); // written first when not empty
        QTest::addColumn<QString>("message");     // a part of the error text
        QTest::newRow("unknown extension") << false << "photo.txt" << QByteArray("text") << ".txt";
        QTest::newRow("no bitmap inside") << false << "broken.bmp" << QByteArray("BM garbage") << "broken.bmp";
        QTest::newRow("missing file") << false << "absent.bmp" << QByteArray() << "absent.bmp";
        QTest::newRow("unwritable file") << true << "нет/photo.bmp" << QByteArray() << "photo.bmp";
    }
    void failuresLeaveThePhotoAndTheDatabase() {
        QFETCH(bool, saving);
        QFETCH(QString, name);
        QFETCH(QByteArray, contents);
        QFETCH(QString, message);
        AdminBench b;
        const Tab t = b.tab(0);
        const QString path = QDir(b.db.dir()).filePath(name);
        if (!contents.isEmpty())
            writeFile(path, contents);
        const auto before = b.everything();
        b.press(t, NavigateButton::Edit);
        if (saving)
            b.dialogs.planSavePicture(path);
        else
            b.dialogs.planOpenPicture(path);
        b.dialogs.planError();
        (saving ? t.saveItem : t.loadItem)->trigger();
        QVERIFY(b.dialogs.done());
        QVERIFY2(b.dialogs.errors().first().contains(message), qPrintable(b.dialogs.errors().first()));
        QCOMPARE(shown(t), kPhotoA.size());
        QVERIFY(!t.photo->changed());
        QVERIFY(!QFile::exists(path) || readFile(path) == contents);
        b.accept(t);
        QVERIFY(b.dialogs.done());
        QCOMPARE(b.everything(), before);
    }
};

LIBRARY_TEST(TestAdminPhotos)
#include "test_photos.moc"
