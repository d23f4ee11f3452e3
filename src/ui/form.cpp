#include "ui/form.h"

#include "ui/guard.h"

#include <QApplication>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHash>
#include <QMenuBar>
#include <QScreen>
#include <QVBoxLayout>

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

void Form::setClientSize(int width, int height) { client_->setFixedSize(width, height); }

QSize Form::clientSize() const { return client_->size(); }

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

void Form::centre() {
    adjustSize();
    const QScreen *screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    move(area.center() - QPoint(width() / 2, height() / 2));
}

void Form::Show() {
    ActivationTracker &tracker = ActivationTracker::get();
    const bool wasActive = tracker.active() == this;
    const int before = activations_;
    if (!centred_) {
        centre();
        centred_ = true;
    }
    show();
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
    if (isVisible())
        hide();
    const int before = activations_;
    setWindowModality(Qt::ApplicationModal);
    if (!centred_) {
        centre();
        centred_ = true;
    }
    show(); // the tracker now takes this window as the active one, remembering its opener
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

void Form::hideEvent(QHideEvent *event) {
    QWidget::hideEvent(event);
    if (loop_ && !event->spontaneous())
        loop_->quit();
}

} // namespace ui
