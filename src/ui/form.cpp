#include "ui/form.h"

#include "ui/controls.h"

#include "ui/guard.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHash>
#include <QKeyEvent>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QVBoxLayout>
#include <QWindow>

namespace ui {

// Follows which window of the program is active, as the activation rules see it.
// * A modal window (a modal Form, a message box, a file dialog) remembers, when it is
//   shown, the window that was active; when it is hidden that window is the active one
//   again, so its coming back to the front is no activation.
// * A Form that becomes active while another window is the active one is activated.
// * Leaving the program keeps the active window, so coming back is no activation either.
// * A report about a hidden window or one blocked by a modal window is stale and ignored.
class ActivationTracker : public QObject {
public:
    static ActivationTracker &get() {
        static ActivationTracker *tracker = [] {
            auto *t = new ActivationTracker;
            t->setParent(qApp);
            qApp->installEventFilter(t);
            return t;
        }();
        return *tracker;
    }

    QWidget *active() const { return active_; }
    void setActive(QWidget *w) { active_ = w; }

    // `w` was just shown and asked to be activated: until the window system reports that
    // (or a short while has passed) late reports of other windows' activation, which belong
    // to what happened before, are no move of the user.
    void expect(QWidget *w) {
        expected_ = w;
        expectedSince_.start();
    }

    bool eventFilter(QObject *object, QEvent *event) override {
        const QEvent::Type type = event->type();
        if (type != QEvent::Show && type != QEvent::Hide && type != QEvent::WindowActivate)
            return false;
        if (!object->isWidgetType())
            return false;
        auto *w = static_cast<QWidget *>(object);
        if (!w->isWindow())
            return false;
        const Qt::WindowType kind = w->windowType();
        if (kind == Qt::Popup || kind == Qt::ToolTip || kind == Qt::SplashScreen || kind == Qt::Desktop)
            return false;
        switch (type) {
        case QEvent::Show:
            if (!event->spontaneous() && w->windowModality() != Qt::NonModal && !openers_.contains(w)) {
                openers_.insert(w, active_);
                active_ = w;
                connect(w, &QObject::destroyed, this, [this, w] { modalGone(w); });
            }
            break;
        case QEvent::Hide:
            if (event->spontaneous())
                break; // minimised
            if (w == expected_)
                expected_ = nullptr; // hidden before its activation was reported: nothing to wait for
            if (openers_.contains(w))
                modalGone(w);
            else if (w == active_)
                active_ = nullptr; // a hidden window is no longer the active one
            break;
        case QEvent::WindowActivate:
            activated(w);
            break;
        default:
            break;
        }
        return false;
    }

private:
    void modalGone(QWidget *w) {
        auto it = openers_.find(w);
        if (it == openers_.end())
            return;
        const QPointer<QWidget> opener = it.value();
        openers_.erase(it);
        disconnect(w, &QObject::destroyed, this, nullptr);
        if (active_ == w || !active_)
            active_ = opener && opener->isVisible() ? opener.data() : nullptr;
    }

    void activated(QWidget *w) {
        // Without a window manager reports come late and out of order: a window already
        // hidden again, or one a modal window blocks (reported because it is under the
        // mouse), cannot be where the user moved to.
        if (!w->isVisible() || blockedByModal(w))
            return;
        if (expected_) {
            if (w == expected_.data() || expectedSince_.hasExpired(kExpectMs))
                expected_ = nullptr;
            else
                return; // a stale report
        }
        if (w == active_)
            return;
        active_ = w;
        if (auto *form = qobject_cast<Form *>(w))
            form->activate();
    }

    static bool blockedByModal(QWidget *w) {
        QWidget *modal = QApplication::activeModalWidget();
        return modal && modal != w && !modal->isAncestorOf(w);
    }

    static constexpr int kExpectMs = 750;
    QPointer<QWidget> active_;
    QPointer<QWidget> expected_;
    QElapsedTimer expectedSince_;
    QHash<QWidget *, QPointer<QWidget>> openers_;
};

namespace {
// Raising is the window manager's business; the offscreen platform has none.
void bringToFront(QWidget *w) {
    if (QGuiApplication::platformName() != QLatin1String("offscreen"))
        w->raise();
}
} // namespace

Form::Form(const QString &objectName, QWidget *parent) : QWidget(parent, Qt::Window) {
    setObjectName(objectName);
    ActivationTracker::get();
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
    layout_->setSizeConstraint(QLayout::SetFixedSize); // fixed single border: the user cannot resize
    client_ = new QWidget(this);
    client_->setObjectName(objectName + "_client");
    layout_->addWidget(client_);
    applyFlags();
}

Form::~Form() = default;

void Form::applyFlags() {
    Qt::WindowFlags flags = Qt::Window;
    if (borderless_)
        flags |= Qt::FramelessWindowHint;
    else
        flags |= Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint;
    const bool visible = isVisible();
    setWindowFlags(flags);
    if (visible)
        show();
}

void Form::setBorderless(bool on) {
    borderless_ = on;
    applyFlags();
}

void Form::setClientSize(int width, int height) {
    clientSize_ = QSize(width, height);
    client_->setFixedSize(width, height);
}

void Form::pinToFoot(QWidget *w) {
    pinned_ << w;
    if (auto *bar = qobject_cast<StatusBar *>(w))
        connect(bar, &StatusBar::linesChanged, this, &Form::refitFoot);
}

QMenuBar *Form::mainMenu() {
    if (!menu_) {
        menu_ = new QMenuBar(this);
        menu_->setObjectName(objectName() + "_menu");
        layout_->setMenuBar(menu_);
    }
    return menu_;
}

QWidget *Form::programActiveWindow() { return ActivationTracker::get().active(); }

void Form::activate() {
    ++activations_;
    guarded([this] { FormActivate(); });
}

namespace {

// The frame the window system puts around a window of ours, as it told of the last one shown
// (none at all without a window manager).
QMargins knownFrame;
bool frameKnown = false;

void rememberFrame(QWidget *w) {
    if (w->windowFlags() & Qt::FramelessWindowHint)
        return;
    QWindow *window = w->windowHandle();
    if (!window)
        return;
    // Once the window is on the screen, its frame is the one it has, none included.
    if (const QMargins frame = window->frameMargins(); !frame.isNull() || window->isExposed()) {
        knownFrame = frame;
        frameKnown = true;
    }
}

// The frame the window system will put around `w`: known once the window has been shown;
// before that, the frame of the windows shown so far (every window of ours has the same
// kind), and before any was, a title bar of the style's height and thin borders. A guess too
// large would give a window that fits a scroll bar for nothing. The native window is not
// created here: created before the first move, it would be placed by its client area and its
// title bar could land off the screen.
QMargins frameOf(QWidget *w) {
    if (w->windowFlags() & Qt::FramelessWindowHint)
        return {};
    if (QWindow *window = w->windowHandle(); window && !window->frameMargins().isNull())
        return window->frameMargins();
    if (frameKnown)
        return knownFrame;
    const int border = w->style()->pixelMetric(QStyle::PM_MdiSubWindowFrameWidth);
    return QMargins(border, w->style()->pixelMetric(QStyle::PM_TitleBarHeight) + border, border, border);
}

} // namespace

// Centred within the screen's available area, the frame included; a window larger than
// that area is first made to fit it.
void Form::centre() {
    adjustSize();
    const QScreen *screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    const QMargins frame = frameOf(this);
    const QSize room = area.size().shrunkBy(frame);
    if (width() > room.width() || height() > room.height())
        fitInto(room);
    const QSize outer = size().grownBy(frame);
    QPoint corner(area.x() + qMax(0, (area.width() - outer.width()) / 2),
                  area.y() + qMax(0, (area.height() - outer.height()) / 2));
    // Before its native window exists a window is placed by its frame's corner; after
    // that by its client area's, less the frame the window system has told of.
    if (testAttribute(Qt::WA_WState_Created))
        corner += QPoint(frame.left(), frame.top()) - (geometry().topLeft() - pos());
    move(corner);
}

// Puts the client area into a scrolling view no larger than `room` minus the main menu and
// the pinned foot, which goes under that view.
void Form::fitInto(const QSize &room) {
    if (!scroll_ && !pinned_.isEmpty() && client_->layout()) {
        // The foot is what the client area shows from the first pinned widget down.
        client_->layout()->activate();
        int top = client_->height();
        for (QWidget *w : pinned_)
            if (w)
                top = qMin(top, w->y());
        foot_ = new QWidget(this);
        foot_->setObjectName(objectName() + "_foot");
        auto *column = new QVBoxLayout(foot_);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        for (QWidget *w : pinned_)
            if (w) {
                client_->layout()->removeWidget(w);
                column->addWidget(w);
            }
        client_->setFixedSize(client_->width(), top);
        foot_->setFixedWidth(client_->width());
    }
    if (!scroll_) {
        scroll_ = new QScrollArea(this);
        scroll_->setObjectName(objectName() + "_scroller");
        scroll_->setFrameShape(QFrame::NoFrame);
        scroll_->setFocusPolicy(Qt::NoFocus); // not a stop of its own in the tab order
        layout_->removeWidget(client_);
        scroll_->setWidget(client_);
        layout_->addWidget(scroll_);
        if (foot_)
            layout_->addWidget(foot_);
        // A control given the focus (by Tab, a mnemonic or the program) is scrolled into view.
        // The whole control where it fits, not only its text cursor as ensureWidgetVisible does.
        connect(qApp, &QApplication::focusChanged, scroll_, [this](QWidget *, QWidget *now) {
            if (!now || !client_->isAncestorOf(now))
                return;
            const QRect r(now->mapTo(client_, QPoint(0, 0)), now->size());
            scroll_->ensureVisible(r.center().x(), r.center().y(), r.width() / 2 + 4, r.height() / 2 + 4);
        });
    }
    const QSize client = client_->size();
    const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    // A status bar may take more lines when narrower: the foot's height is that at the width
    // it gets, which is known once the bars are; one more pass when it took more lines.
    auto footHeight = [this](int width) {
        return !foot_ ? 0 : foot_->hasHeightForWidth() ? foot_->heightForWidth(width) : foot_->sizeHint().height();
    };
    const int width = room.width();
    int footWidth = qMin(client.width(), width);
    for (int pass = 0; pass < 2; ++pass) {
        const int footTall = footHeight(footWidth);
        const int height = room.height() - (menu_ ? menu_->sizeHint().height() : 0) - footTall;
        // A bar in one direction takes room from the other, which may then need a bar too.
        bool across = client.width() > width;
        const bool down = client.height() > height - (across ? bar : 0);
        across = across || (down && client.width() > width - bar);
        scroll_->setHorizontalScrollBarPolicy(across ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
        scroll_->setVerticalScrollBarPolicy(down ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
        const int barAcross = across ? bar : 0, barDown = down ? bar : 0;
        scroll_->setFixedSize(qMin(client.width(), width - barDown) + barDown,
                              qMin(client.height(), height - barAcross) + barAcross);
        footWidth = scroll_->width();
        if (foot_) {
            foot_->setFixedWidth(footWidth); // the status bar as wide as the window
            foot_->setFixedHeight(footHeight(footWidth));
        }
        if (footHeight(footWidth) <= footTall)
            break;
    }
    adjustSize();
}

// The foot under a scrolling client area is as high as its status bar's lines: when they
// change (the user's name shown at activation), the window is fitted to its room again.
void Form::refitFoot() {
    if (!scroll_ || !foot_)
        return;
    const int tall = foot_->hasHeightForWidth() ? foot_->heightForWidth(foot_->width()) : foot_->sizeHint().height();
    if (tall == foot_->height())
        return;
    const QScreen *screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    if (screen)
        fitInto(screen->availableGeometry().size().shrunkBy(frameOf(this)));
}

void Form::setDefaultButton(QPushButton *button) {
    if (default_)
        default_->setDefault(false);
    default_ = button;
    if (button)
        button->setDefault(true);
}

namespace {
bool isEnter(const QKeyEvent *e) {
    return (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) &&
           (e->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}
} // namespace

void Form::watchKeys() {
    if (keysWatched_)
        return;
    keysWatched_ = true;
    for (QPushButton *b : findChildren<QPushButton *>())
        b->installEventFilter(this);
    for (QComboBox *c : findChildren<QComboBox *>())
        c->installEventFilter(this);
}

bool Form::eventFilter(QObject *watched, QEvent *event) {
    if (event->type() != QEvent::KeyPress || !isEnter(static_cast<QKeyEvent *>(event)))
        return QWidget::eventFilter(watched, event);
    if (auto *button = qobject_cast<QPushButton *>(watched)) {
        // A push button takes Enter like Space (Qt's own buttons do so only in a dialog).
        if (button->isEnabled())
            button->click();
        return true;
    }
    if (qobject_cast<QComboBox *>(watched)) {
        // The list's own handling (the entry typed is chosen), and not the default button
        // too: Enter in the login's name list goes on to the password, it does not log in.
        static_cast<QObject *>(watched)->event(event);
        event->accept(); // or it would go on to the window
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void Form::keyPressEvent(QKeyEvent *event) {
    if (isEnter(event) && default_ && default_->isVisible()) {
        if (default_->isEnabled())
            default_->click();
        return;
    }
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        if (cancel_ && cancel_->isVisible()) {
            if (cancel_->isEnabled())
                cancel_->click();
            return;
        }
        if (isModalShowing()) {
            close(); // as the frame's close control: FormClose, then hidden
            return;
        }
    }
    QWidget::keyPressEvent(event);
}

void Form::Show() {
    watchKeys();
    ActivationTracker &tracker = ActivationTracker::get();
    const bool wasActive = tracker.active() == this;
    const int before = activations_;
    if (!centred_) {
        centre();
        centred_ = true;
    }
    show();
    rememberFrame(this);
    bringToFront(this);
    tracker.expect(this);
    activateWindow();
    if (!wasActive && activations_ == before && tracker.active() != this) {
        tracker.setActive(this);
        activate();
    }
}

void Form::ShowModal() {
    if (loop_)
        return;
    watchKeys();
    if (isVisible())
        hide();
    const int before = activations_;
    setWindowModality(Qt::ApplicationModal);
    if (!centred_) {
        centre();
        centred_ = true;
    }
    show(); // the tracker now takes this window as the active one, remembering its opener
    rememberFrame(this);
    bringToFront(this);
    ActivationTracker::get().expect(this);
    activateWindow();
    if (activations_ == before)
        activate();
    QEventLoop loop;
    if (isVisible()) {
        loop_ = &loop;
        loop.exec(QEventLoop::DialogExec);
        loop_ = nullptr;
    }
    setWindowModality(Qt::NonModal);
}

void Form::Close() { close(); }

void Form::Hide() { hide(); }

void Form::closeEvent(QCloseEvent *event) {
    guarded([this] { FormClose(); });
    event->accept(); // hides; the window is kept
}

void Form::showEvent(QShowEvent *event) { QWidget::showEvent(event); }

void Form::moveEvent(QMoveEvent *event) {
    QWidget::moveEvent(event);
    rememberFrame(this); // a window manager tells of its frame once the window is up
}

void Form::paintEvent(QPaintEvent *event) {
    QWidget::paintEvent(event);
    rememberFrame(this); // painted: on the screen, with the frame it has
}

void Form::hideEvent(QHideEvent *event) {
    QWidget::hideEvent(event);
    if (loop_ && !event->spontaneous())
        loop_->quit();
}

} // namespace ui
