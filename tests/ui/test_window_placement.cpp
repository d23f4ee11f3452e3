// Windows on any screen: centred within the available area; a window larger than that
// area fits it with its client area scrolling, the frame and every control reachable; on a
// screen with room, nothing changes. CTest runs this once more on small and high-DPI
// screens of the offscreen platform (see tests/CMakeLists.txt).

#include "support/registry.h"
#include "ui/form.h"

#include <QApplication>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QTest>

namespace {

// A window of the given client size with a main menu and a control in each corner and
// the middle, the way the windows place theirs.
class CornerForm : public ui::Form {
public:
    CornerForm(const QSize &area, bool menu) : ui::Form("FormCorners") {
        setCaption("Окно");
        setClientSize(area.width(), area.height());
        if (menu)
            mainMenu()->addAction("Выйти");
        const QSize b(90, 25);
        const QList<QPoint> at{{0, 0},
                               {area.width() - b.width(), 0},
                               {0, area.height() - b.height()},
                               {area.width() - b.width(), area.height() - b.height()},
                               {(area.width() - b.width()) / 2, (area.height() - b.height()) / 2}};
        for (const QPoint &p : at) {
            auto *e = new QLineEdit(client());
            e->setGeometry(QRect(p, b));
            controls << e;
        }
    }
    QList<QWidget *> controls;
};

QString show(const QRect &r) { return QString("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()); }

} // namespace

class TestWindowPlacement : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { qApp->setQuitOnLastWindowClosed(false); }

    void placedWithinTheAvailableArea_data() {
        QTest::addColumn<QSize>("client");
        QTest::addColumn<bool>("menu");
        QTest::newRow("small") << QSize(240, 120) << false;
        QTest::newRow("librarian window") << QSize(888, 790) << true;
        QTest::newRow("larger than any screen here") << QSize(2000, 1700) << true;
        QTest::newRow("wide and low") << QSize(1900, 150) << false;
        QTest::newRow("narrow and tall") << QSize(200, 1500) << true;
    }
    void placedWithinTheAvailableArea() {
        QFETCH(QSize, client);
        QFETCH(bool, menu);
        CornerForm f(client, menu);
        const int menuHeight = menu ? f.mainMenu()->sizeHint().height() : 0;
        f.Show();
        const QRect area = f.screen()->availableGeometry();
        const QRect frame = f.frameGeometry();
        const QMargins margins(f.geometry().left() - frame.left(), f.geometry().top() - frame.top(),
                               frame.right() - f.geometry().right(), frame.bottom() - f.geometry().bottom());
        const QString where = "area " + show(area) + ", frame " + show(frame);
        QVERIFY2(area.contains(frame), qPrintable(where));

        const QSize natural = QSize(client.width(), client.height() + menuHeight).grownBy(margins);
        const bool fits = natural.width() <= area.width() && natural.height() <= area.height();
        QCOMPARE(f.clientScroller() != nullptr, !fits);
        QCOMPARE(f.clientSize(), client); // the controls keep their places either way
        if (fits)
            QCOMPARE(frame.size(), natural);
        // Centred. Before the first show the frame's size is not known yet: the frame assumed
        // meanwhile may be off by a title bar.
        const int slack = 40;
        QVERIFY2(qAbs(frame.center().x() - area.center().x()) <= slack, qPrintable(where));
        QVERIFY2(qAbs(frame.center().y() - area.center().y()) <= slack, qPrintable(where));
        if (menu) {
            const QRect menuRect(f.mainMenu()->mapToGlobal(QPoint(0, 0)), f.mainMenu()->size());
            QVERIFY2(area.contains(menuRect), qPrintable("menu " + show(menuRect) + ", " + where));
        }

        // Every control given the focus is brought into view, and is then on the screen.
        QVERIFY(QTest::qWaitForWindowActive(&f));
        const QRect inside(f.mapToGlobal(QPoint(0, 0)), f.size());
        for (QWidget *c : f.controls) {
            c->setFocus();
            QCOMPARE(QApplication::focusWidget(), c);
            QRect r(c->mapToGlobal(QPoint(0, 0)), c->size());
            if (QScrollArea *s = f.clientScroller())
                r = r.intersected(QRect(s->viewport()->mapToGlobal(QPoint(0, 0)), s->viewport()->size()));
            QVERIFY2(r.size() == c->size() && inside.contains(r) && area.contains(r),
                     qPrintable("control " + show(r) + ", " + where));
        }
        f.Hide();
    }
};

LIBRARY_TEST(TestWindowPlacement)
#include "test_window_placement.moc"
