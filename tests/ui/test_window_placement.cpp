// Windows on any screen: centred within the available area; a window larger than that
// area fits it with its client area scrolling, the frame and every control reachable; on a
// screen with room, nothing changes. CTest runs this once more on small and high-DPI
// screens of the offscreen platform (see tests/CMakeLists.txt).

#include "support/database.h"
#include "support/registry.h"

#include "app/forms.h"
#include "shell/startup.h"
#include "ui/controls.h"
#include "ui/form.h"
#include "ui/scripted_dialogs.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QStatusBar>
#include <QTest>
#include <QVBoxLayout>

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

// A window whose content (`area`, a control at its top and one at its bottom) stands over a
// banner and a status bar pinned to its foot, as the librarian window's.
class FootForm : public ui::Form {
public:
    explicit FootForm(const QSize &area) : ui::Form("FormFoot") {
        setCaption("Окно");
        mainMenu()->addAction("Выйти");
        auto *column = new QVBoxLayout(client());
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        auto *content = new QWidget(client());
        content->setFixedSize(area);
        top = new QLineEdit(content);
        top->setGeometry(0, 0, 90, 25);
        bottom = new QLineEdit(content);
        bottom->setGeometry(0, area.height() - 25, 90, 25);
        column->addWidget(content);
        banner = new QLabel("Пример дипломной работы", client());
        column->addWidget(banner);
        status = new QStatusBar(client());
        status->addWidget(new QLabel("Роль пользователя"));
        column->addWidget(status);
        setClientSize(area.width(), area.height() + banner->sizeHint().height() + status->sizeHint().height());
        pinToFoot(banner);
        pinToFoot(status);
    }
    QLineEdit *top, *bottom;
    QLabel *banner;
    QStatusBar *status;
};

QRect onScreen(const QWidget *w) { return QRect(w->mapToGlobal(QPoint(0, 0)), w->size()); }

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

    // The status bar and the banner above it stay at the foot of a window whose content
    // scrolls, wherever the content is scrolled to; a window that fits keeps them in its
    // client area as laid out.
    void footStaysInView_data() { placedWithinTheAvailableArea_data(); }
    void footStaysInView() {
        QFETCH(QSize, client);
        FootForm f(client);
        const QSize given = f.clientSize();
        f.Show();
        QVERIFY(QTest::qWaitForWindowActive(&f));
        QCOMPARE(f.clientSize(), given);
        const QRect area = f.screen()->availableGeometry();
        const QRect inside = onScreen(&f);
        for (QWidget *control : {static_cast<QWidget *>(f.bottom), static_cast<QWidget *>(f.top)}) {
            control->setFocus(); // scrolls the content to it
            QCOMPARE(QApplication::focusWidget(), control);
            const QRect status = onScreen(f.status), banner = onScreen(f.banner);
            const QString where = "status " + show(status) + ", window " + show(inside);
            QVERIFY2(inside.contains(status) && area.contains(status), qPrintable(where));
            QVERIFY2(inside.contains(banner) && banner.bottom() < status.top(), qPrintable(where));
            QVERIFY2(inside.bottom() - status.bottom() <= 2, qPrintable(where)); // at the very foot
            if (QScrollArea *s = f.clientScroller())
                QVERIFY2(onScreen(s).bottom() < banner.top(), qPrintable(where)); // under the scrolling part
            else
                QVERIFY(f.client()->isAncestorOf(f.status));
            const QRect menu = onScreen(f.mainMenu());
            const QWidget *below = f.clientScroller() ? static_cast<QWidget *>(f.clientScroller()) : f.client();
            QVERIFY2(area.contains(menu) && menu.bottom() < onScreen(below).top(), qPrintable(where));
        }
        f.Hide();
    }

    // The librarian's and the reader's windows: their banner and status bar at the foot, in
    // view on every screen.
    void workspacesKeepTheirFootInView() {
        testing_support::TempDatabase db;
        ui::ScriptedDialogs dialogs;
        shell::createWindows();
        for (int n : {4, 5}) {
            ui::Form *form = app::forms().form(n);
            form->Show();
            QVERIFY(QTest::qWaitForWindowActive(form));
            const QRect area = form->screen()->availableGeometry(), inside = onScreen(form);
            const QRect status = onScreen(form->findChild<QStatusBar *>("StatusBar1"));
            const QRect banner = onScreen(form->findChild<QWidget *>("Banner"));
            const QString where = form->objectName() + ": status " + show(status) + ", banner " + show(banner) +
                                  ", window " + show(inside);
            QVERIFY2(inside.contains(status) && area.contains(status) && inside.contains(banner), qPrintable(where));
            QVERIFY2(inside.bottom() - status.bottom() <= 2 && banner.bottom() < status.top(), qPrintable(where));
            if (QScrollArea *s = form->clientScroller())
                QVERIFY2(onScreen(s).bottom() < banner.top(), qPrintable(where));
            // Every panel whole inside the status bar, none over another (the user's name with
            // a long text in it).
            auto *bar = form->findChild<ui::StatusBar *>("StatusBar1");
            bar->setPanelText(3, "Константинопольская-Щербатова Аграфена Вениаминовна");
            QApplication::processEvents();
            QList<QRect> panels;
            for (int i = 0; i < bar->panelCount(); ++i) {
                const QRect panel = onScreen(bar->panel(i));
                const QString which = where + ", panel " + QString::number(i) + " " + show(panel);
                QVERIFY2(onScreen(bar).contains(panel) && inside.contains(panel), qPrintable(which));
                for (const QRect &other : panels)
                    QVERIFY2(!other.intersects(panel), qPrintable(which + " over " + show(other)));
                panels << panel;
            }
            form->Hide();
        }
        shell::destroyWindows();
    }

    // The frame the window system puts around a window is known once one has been shown: a
    // window that fits with that frame gets no scroll bar, even within a few pixels of the
    // screen's edge (a title bar guessed from the style would have made it scroll).
    void aWindowThatJustFitsDoesNotScroll() {
        CornerForm probe(QSize(200, 100), true);
        probe.Show();
        QVERIFY(QTest::qWaitForWindowActive(&probe));
        const QRect frame = probe.frameGeometry(), inner = probe.geometry();
        const QMargins margins(inner.left() - frame.left(), inner.top() - frame.top(), frame.right() - inner.right(),
                               frame.bottom() - inner.bottom());
        const int menuHeight = probe.mainMenu()->sizeHint().height();
        probe.Hide();
        const QRect area = probe.screen()->availableGeometry();
        const QSize client = area.size().shrunkBy(margins) - QSize(3, menuHeight + 3);
        CornerForm f(client, true);
        f.Show();
        QVERIFY(QTest::qWaitForWindowActive(&f));
        QVERIFY2(!f.clientScroller(), qPrintable("frame " + show(f.frameGeometry()) + ", area " + show(area)));
        QVERIFY2(area.contains(f.frameGeometry()), qPrintable("frame " + show(f.frameGeometry())));
        f.Hide();
    }
};

LIBRARY_TEST(TestWindowPlacement)
#include "test_window_placement.moc"
