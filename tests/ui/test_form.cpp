// Forms: activation rules (shown, moved to from another modeless window, not after a modal
// window or message box closes), closing, modal display, fixed size and centring.
// The same cases run offscreen (CTest) and under a real window manager (QT_QPA_PLATFORM=xcb
// under Xvfb with a window manager; see tools/gallery/CMakeLists.txt).

#include "data/errors.h"
#include "support/registry.h"
#include "ui/dialogs.h"
#include "ui/form.h"
#include "ui/scripted_dialogs.h"

#include <QMenuBar>

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>

namespace {

class CountingForm : public ui::Form {
public:
    explicit CountingForm(const QString &name) : ui::Form(name) {
        setCaption(name);
        setClientSize(240, 120);
        auto *b = new QPushButton("Кнопка", client());
        b->setObjectName("Button1");
        b->move(10, 10);
    }
    int activations = 0;
    int closes = 0;
    std::function<void()> onActivate;
    void FormActivate() override {
        ++activations;
        if (onActivate)
            onActivate();
    }
    void FormClose() override { ++closes; }
};

// The user moves to `w`: it becomes the active window as the window system sees it.
bool userMovesTo(QWidget *w) {
    if (QGuiApplication::platformName() != QLatin1String("offscreen"))
        w->raise();
    w->activateWindow();
    if (!QTest::qWaitForWindowActive(w, 60000))
        return false;
    QTest::qWait(50); // let the activation events settle
    return true;
}

// Input to `w` is blocked by a modal window.
bool QGuiApplicationPrivateBlocked(QWindow *w) {
    QWindow *modal = QGuiApplication::modalWindow();
    return modal && modal != w && modal->modality() == Qt::ApplicationModal;
}

bool settle(QWidget *shown) {
    const bool ok = QTest::qWaitForWindowActive(shown, 60000);
    QTest::qWait(50);
    return ok;
}

// The window system reports `w` as the active window (the event it sends, as it sends it).
void report(QWidget *w) {
    QEvent activate(QEvent::WindowActivate);
    QApplication::sendEvent(w, &activate);
}

// Runs `f` once the next modal window is showing.
void whenModal(std::function<void(QWidget *)> f) {
    QTimer::singleShot(0, qApp, [f] {
        auto *t = new QTimer(qApp);
        t->setInterval(10);
        QObject::connect(t, &QTimer::timeout, qApp, [t, f] {
            if (QWidget *m = QApplication::activeModalWidget(); m && m->isVisible()) {
                t->stop();
                t->deleteLater();
                f(m);
            }
        });
        t->start();
    });
}

} // namespace

class TestForm : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { qApp->setQuitOnLastWindowClosed(false); }

    void showAndSwitchBetweenModelessWindows() {
        ui::ScriptedDialogs dialogs;
        CountingForm a("FormA"), b("FormB");
        a.Show();
        QCOMPARE(a.activations, 1); // inside Show
        QVERIFY(settle(&a));
        QCOMPARE(a.activations, 1); // the window system's own report adds nothing
        a.Show();                   // already the active window
        QCOMPARE(a.activations, 1);

        b.Show();
        QCOMPARE(b.activations, 1);
        QVERIFY(settle(&b));
        QCOMPARE(a.activations, 1);
        QCOMPARE(b.activations, 1);

        QVERIFY(userMovesTo(&a));
        QCOMPARE(a.activations, 2);
        QVERIFY(userMovesTo(&b));
        QCOMPARE(b.activations, 2);
        QCOMPARE(a.activations, 2);
        a.Hide();
        b.Hide();
        QCOMPARE(a.closes + b.closes, 0); // Hide runs no FormClose
    }

    void modalWindowAndMessageBoxClosingDoNotActivate() {
        ui::WidgetDialogs boxes; // real message boxes
        ui::Dialogs *previous = ui::Dialogs::install(&boxes);
        CountingForm opener("FormOpener"), other("FormOther"), modal("FormModal");
        other.Show();
        QVERIFY(settle(&other));
        opener.Show();
        QVERIFY(settle(&opener));
        QCOMPARE(opener.activations, 1);

        bool otherBlocked = false;
        int modalActivationsInside = -1;
        modal.onActivate = [&] {
            if (modal.activations != 1)
                return;
            whenModal([&](QWidget *m) {
                QCOMPARE(m, static_cast<QWidget *>(&modal));
                otherBlocked = QApplication::modalWindow() == modal.windowHandle() && other.windowHandle() &&
                               QGuiApplicationPrivateBlocked(other.windowHandle());
                // A message box from the modal window, closed: no new activation of it.
                whenModal([&](QWidget *box) {
                    auto *mb = qobject_cast<QMessageBox *>(box);
                    QVERIFY(mb);
                    QCOMPARE(mb->text(), QString("Сообщение из модального окна"));
                    mb->button(QMessageBox::Ok)->click();
                });
                ui::Dialogs::instance().information("Сообщение из модального окна");
                QTest::qWait(100);
                modalActivationsInside = modal.activations;
                modal.Close();
            });
        };
        modal.ShowModal(); // returns when closed
        QVERIFY(otherBlocked);
        QCOMPARE(modal.activations, 1);
        QCOMPARE(modalActivationsInside, 1);
        QCOMPARE(modal.closes, 1);
        QVERIFY(!modal.isVisible());
        QTest::qWait(150);
        QCOMPARE(opener.activations, 1); // back from the modal window: no activation

        // A message box opened from the opener, answered: no activation either.
        whenModal([](QWidget *box) {
            auto *mb = qobject_cast<QMessageBox *>(box);
            QVERIFY(mb);
            mb->button(QMessageBox::Yes)->click();
        });
        QVERIFY(ui::Dialogs::instance().question("Продолжить?"));
        QTest::qWait(150);
        QCOMPARE(opener.activations, 1);

        // The tracker is not stuck: moving to the other window and back activates both.
        QVERIFY(userMovesTo(&other));
        QCOMPARE(other.activations, 2);
        QVERIFY(userMovesTo(&opener));
        QCOMPARE(opener.activations, 2);
        ui::Dialogs::install(previous);
        opener.Hide();
        other.Hide();
    }

    // Without a window manager the window system's reports come late and out of order: the
    // activation of a dialog arrives after it was hidden, the window under the mouse is
    // reported active while a modal window still blocks it. None of that is a move of the user.
    void lateReportsAfterABoxClosesDoNotActivate() {
        ui::WidgetDialogs boxes;
        ui::Dialogs *previous = ui::Dialogs::install(&boxes);
        CountingForm reader("FormReader"), search("FormSearch");
        reader.Show();
        QVERIFY(settle(&reader));
        search.onActivate = [&] {
            if (search.activations != 1)
                return;
            whenModal([&](QWidget *) {
                whenModal([&](QWidget *box) {
                    // Blocked by the box, the reader is reported active under the mouse.
                    report(&reader);
                    report(&search);
                    qobject_cast<QMessageBox *>(box)->button(QMessageBox::Ok)->click();
                });
                ui::Dialogs::instance().information("Найдено");
                search.Close();
                // Reports about the box and the dialog, both hidden now, then the reader.
                report(&search);
                report(&reader);
            });
        };
        search.ShowModal();
        QTest::qWait(150);
        QCOMPARE(search.activations, 1);
        QCOMPARE(reader.activations, 1);
        QCOMPARE(ui::Form::programActiveWindow(), static_cast<QWidget *>(&reader));
        ui::Dialogs::install(previous);
        reader.Hide();
    }

    void modalBlocksOtherWindowsAndShowModalReturnsOnClose() {
        ui::ScriptedDialogs dialogs;
        CountingForm main("FormMain"), modal("FormDialog");
        main.Show();
        QVERIFY(settle(&main));
        bool blocked = false;
        whenModal([&](QWidget *) {
            blocked = QApplication::activeModalWidget() == &modal && modal.isModalShowing() &&
                      QApplication::modalWindow() == modal.windowHandle();
            modal.findChild<QPushButton *>("Button1")->click();     // nothing connected: stays open
            QTimer::singleShot(20, &modal, [&] { modal.close(); }); // the frame's close control
        });
        modal.ShowModal();
        QVERIFY(blocked);
        QCOMPARE(modal.closes, 1);
        QVERIFY(!modal.isModalShowing());
        QCOMPARE(modal.windowModality(), Qt::NonModal); // shown modeless later, it blocks nothing
        modal.Show();
        QCOMPARE(modal.activations, 2);
        QVERIFY(settle(&modal));
        QVERIFY(userMovesTo(&main));
        QCOMPARE(main.activations, 2);
        modal.Hide();
        main.Hide();
    }

    void closeRunsFormCloseAndHides() {
        ui::ScriptedDialogs dialogs;
        CountingForm f("FormClosing");
        f.Show();
        QVERIFY(f.isVisible());
        f.Close();
        QCOMPARE(f.closes, 1);
        QVERIFY(!f.isVisible());
        f.Show(); // kept, shown again
        QVERIFY(f.isVisible());
        QCOMPARE(f.activations, 2);
        f.Hide();
        QCOMPARE(f.closes, 1);
    }

    void fixedSizeCentredNamed() {
        ui::ScriptedDialogs dialogs;
        CountingForm f("Form7");
        f.setClientSize(565, 344);
        f.mainMenu()->addAction("Выйти");
        f.Show();
        QCOMPARE(f.objectName(), QString("Form7"));
        QCOMPARE(f.clientSize(), QSize(565, 344));
        QCOMPARE(f.minimumSize(), f.maximumSize()); // the user cannot resize it
        QVERIFY(f.height() > 344);                  // the menu is above the client area
        const QRect area = f.screen()->availableGeometry();
        const QPoint centre = f.geometry().center();
        QVERIFY2(qAbs(centre.x() - area.center().x()) <= 40 && qAbs(centre.y() - area.center().y()) <= 40,
                 qPrintable(QString("centre %1,%2").arg(centre.x()).arg(centre.y())));
        f.Hide();
    }

    void failingActivationIsShownAndTheWindowStillOpens() {
        ui::ScriptedDialogs dialogs;
        dialogs.planError("Таблица не найдена");
        CountingForm f("FormFailing");
        f.onActivate = [] { throw data::Error("Таблица не найдена"); };
        f.Show();
        QVERIFY(f.isVisible());
        QVERIFY(dialogs.done());
        f.Hide();
    }
};

LIBRARY_TEST(TestForm)
#include "test_form.moc"
