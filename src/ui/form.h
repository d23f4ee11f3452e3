#pragma once
// Base of every window TFormN: a top-level window with a fixed single border, centred
// on the screen, created once and kept for the whole run. On a screen too small for it
// (or at a large scale factor) the window is made to fit the available area and its
// client area scrolls; the title bar, the main menu and every control stay reachable, and
// what is pinned to the foot (a status bar) stays at the bottom of the window, outside the
// scrolling part, as the main menu stays at its top.
//
//   class TForm5 : public ui::Form {
//   public:
//       TForm5() : ui::Form("Form5") {
//           setCaption("Читатель");
//           setClientSize(888, 790);
//           auto *menu = mainMenu();              // optional main menu above the client area
//           ... build controls as children of client() ...
//       }
//       void FormActivate() override { ... }
//   };
//
// Activation (FormActivate) runs, guarded:
//  * when the window is shown by Show or ShowModal (at once, inside the call) unless it
//    already is the program's active window;
//  * when the user moves to it from another window of the program that is not modal;
//  * never when a modal window or message box opened from it closes, nor when the user
//    comes back to the program from another application.
// This holds under the offscreen platform and under a real window manager alike.
//
// FormCreate is not called by the base: the code that creates the windows calls it once
// after construction (its exceptions reach that caller, so a failed start-up can stop).
// FormClose runs, guarded, on Close() and when the user closes the window with its frame's
// close control; the window is then hidden (never destroyed).
//
// Keys, as in the desktop's dialogs:
//  * Enter on a push button with the focus presses it; in a drop-down list it chooses the
//    entry typed and goes no further; elsewhere it presses the default button, if the
//    window has one shown and enabled.
//  * Esc presses the cancel button, if the window has one; without one it closes a modal
//    window as its frame's close control does. Controls that take Esc themselves (an open
//    cell editor, a row being edited in a grid, an entry with changes) keep it.

#include <QPointer>
#include <QPushButton>
#include <QWidget>

class QKeyEvent;
class QMenuBar;
class QScrollArea;
class QVBoxLayout;
class QEventLoop;

namespace ui {

class Form : public QWidget {
    Q_OBJECT
public:
    explicit Form(const QString &objectName, QWidget *parent = nullptr);
    ~Form() override;

    // The window's own handlers; public because some windows call another's
    // (the editors run the librarian window's FormActivate).
    virtual void FormCreate() {}
    virtual void FormActivate() {}
    virtual void FormClose() {}

    void Show();      // modeless; brings an already visible window to the front
    void ShowModal(); // returns when the window is closed or hidden; other windows blocked
    void Close();     // FormClose, then hides; ends a modal display
    void Hide();      // hides without FormClose

    bool isModalShowing() const { return loop_ != nullptr; }

    // The button Enter presses (drawn as the default one), and the one Esc presses.
    void setDefaultButton(QPushButton *button);
    QPushButton *defaultButton() const { return default_; }
    void setCancelButton(QPushButton *button) { cancel_ = button; }
    QPushButton *cancelButton() const { return cancel_; }

    void setCaption(const QString &text) { setWindowTitle(text); }
    QString caption() const { return windowTitle(); }

    // Size of the client area (below the main menu), its pinned foot included. The window is
    // fixed to it.
    void setClientSize(int width, int height);
    QSize clientSize() const { return clientSize_; }
    // `w`, in the client area's own layout at its bottom (w and what follows it in that
    // layout), stays in view when the client area scrolls: it is then put under the scrolling
    // part. Call in order, top first, before the window is first shown.
    void pinToFoot(QWidget *w);

    // No frame at all (the splash window); default: fixed single border.
    void setBorderless(bool on);

    // The area controls are put on. Give it a layout or place children absolutely.
    QWidget *client() const { return client_; }
    // The scrolling view the client area was put in because the screen is too small for
    // the window; nullptr while the window fits.
    QScrollArea *clientScroller() const { return scroll_; }
    // The main menu, created on first use above the client area.
    QMenuBar *mainMenu();
    bool hasMainMenu() const { return menu_ != nullptr; }

    // The window the activation rules consider the program's active one (a Form, a
    // message box or a dialog), or nullptr before any was shown.
    static QWidget *programActiveWindow();

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    friend class ActivationTracker;
    void activate(); // runs FormActivate guarded
    void centre();
    void fitInto(const QSize &room);
    void applyFlags();
    void watchKeys(); // Enter on the window's push buttons and drop-down lists
    void refitFoot(); // a pinned status bar took more or fewer lines

    QVBoxLayout *layout_ = nullptr;
    QWidget *client_ = nullptr;
    QMenuBar *menu_ = nullptr;
    QScrollArea *scroll_ = nullptr;
    QWidget *foot_ = nullptr; // the pinned widgets while the client area scrolls
    QList<QPointer<QWidget>> pinned_;
    QSize clientSize_;
    QEventLoop *loop_ = nullptr;
    QPointer<QPushButton> default_;
    QPointer<QPushButton> cancel_;
    bool keysWatched_ = false;
    bool borderless_ = false;
    bool centred_ = false;
    int activations_ = 0;
};

} // namespace ui
