#include "shell/startup.h"

#include "admin/Unit3.h"
#include "app/Unit1.h"
#include "app/Unit2.h"
#include "app/forms.h"
#include "catalogue/Unit10.h"
#include "catalogue/Unit11.h"
#include "catalogue/Unit12.h"
#include "catalogue/Unit13.h"
#include "catalogue/Unit14.h"
#include "catalogue/Unit15.h"
#include "catalogue/Unit16.h"
#include "catalogue/Unit17.h"
#include "catalogue/Unit18.h"
#include "catalogue/Unit19.h"
#include "catalogue/Unit20.h"
#include "catalogue/Unit21.h"
#include "catalogue/Unit6.h"
#include "catalogue/Unit7.h"
#include "catalogue/Unit8.h"
#include "catalogue/Unit9.h"
#include "data/database_location.h"
#include "desk/Unit4.h"
#include "reader/Unit22.h"
#include "reader/Unit5.h"
#include "shell/first_run.h"
#include "ui/controls.h"
#include "ui/dialogs.h"
#include "ui/guard.h"
#include "ui/live_lists.h"

#include <QApplication>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QThread>
#include <QWindow>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <unistd.h>

namespace shell {

namespace {

// The frame's close control of the login window and of the workspaces asks the exit
// request instead of only hiding the window, so the program never runs on with no
// window to be seen. Closing from code (Close()) is not affected.
class ExitOnFrameClose : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() != QEvent::Close || !event->spontaneous())
            return QObject::eventFilter(watched, event);
        event->ignore(); // the window stays as it is unless the program ends
        ui::guarded([] { app::forms().Form2->Button2Click(); });
        return true;
    }
};

// Shows the splash and has it drawn before returning: the windows made next hold the
// event loop for a while. Its four seconds count from here.
void showSplash() {
    TForm1 *splash = app::forms().Form1;
    splash->Show();
    QElapsedTimer waited;
    waited.start();
    while (!(splash->windowHandle() && splash->windowHandle()->isExposed()) && waited.elapsed() < 1000) {
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        QThread::msleep(2);
    }
    splash->repaint();
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    splash->Timer1->start();
}

// Milliseconds since this process started (to the kernel's clock tick, 10 ms).
long long sinceProcessStart() {
    QFile stat("/proc/self/stat");
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray line = stat.readAll();
    // The fields after the command name, which is in parentheses: the start time is the 20th.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    const double started = fields.value(19).toDouble() / double(sysconf(_SC_CLK_TCK));
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    return static_cast<long long>((double(now.tv_sec) + double(now.tv_nsec) / 1e9 - started) * 1000.0);
}

// With LIBRARY_STARTUP_TIMES set in the environment, start-up tells where its time goes.
bool timed() {
    static const bool on = qEnvironmentVariableIsSet("LIBRARY_STARTUP_TIMES");
    return on;
}
QElapsedTimer sinceLastWindow; // a window is made between two add() calls

template <typename Window>
Window *add(int number, Window *form) {
    app::forms().setForm(number, form);
    form->FormCreate();
    if (timed())
        std::fprintf(stderr, "Form%d: %lld мс\n", number, sinceLastWindow.restart());
    return form;
}

} // namespace

void createWindows(const std::function<void()> &connected) {
    app::Forms &f = app::forms();
    sinceLastWindow.start();
    try {
        f.Form1 = add(1, new TForm1);
        if (connected)               // the splash's four seconds wait for its showing there, even past a box
            f.Form1->Timer1->stop(); // the login window's creation may show
        f.Form2 = add(2, new TForm2);
        if (connected)
            connected();
        sinceLastWindow.restart();
        data::Connection &c = f.Form2->ADOConnection1;
        f.Form3 = add(3, new TForm3(c));
        f.Form4 = add(4, new TForm4(c));
        f.Form5 = add(5, new TForm5(c));
        f.Form6 = add(6, new TForm6(c));
        f.Form7 = add(7, new TForm7(c));
        f.Form8 = add(8, new TForm8(c));
        f.Form9 = add(9, new TForm9(c));
        f.Form10 = add(10, new TForm10(c));
        f.Form11 = add(11, new TForm11(c));
        f.Form12 = add(12, new TForm12(c));
        f.Form13 = add(13, new TForm13(c));
        f.Form14 = add(14, new TForm14(c));
        f.Form15 = add(15, new TForm15(c));
        f.Form16 = add(16, new TForm16(c));
        f.Form17 = add(17, new TForm17(c));
        f.Form18 = add(18, new TForm18(c));
        f.Form19 = add(19, new TForm19(c));
        f.Form20 = add(20, new TForm20(c));
        f.Form21 = add(21, new TForm21(c));
        f.Form22 = add(22, new TForm22(c));
    } catch (...) {
        destroyWindows();
        throw;
    }
    // Every window's lists follow other computers' commits; the watch goes with the connection's window.
    auto *live = new ui::LiveLists(f.Form2->ADOConnection1, f.Form2);
    live->start();
    // The desk's counts and lists across readers follow them too.
    f.Form4->follow(live->watch());
    auto *exitOnClose = new ExitOnFrameClose(f.Form2);
    for (int n = 2; n <= 5; ++n)
        f.form(n)->installEventFilter(exitOnClose);
}

void destroyWindows() {
    app::Forms &f = app::forms();
    for (int n = 22; n >= 1; --n)
        delete f.form(n);
    f.clear();
}

bool hasDisplay() {
    const QString platform = QGuiApplication::platformName();
    return !platform.isEmpty() && platform != "offscreen" && !platform.startsWith("minimal");
}

int run(bool offerFirstRun) {
    if (offerFirstRun && !data::locateDatabase().found() && !chooseDatabase())
        return EXIT_FAILURE; // the user left the window: nothing to say
    try {
        createWindows([] {
            showSplash();
            if (timed())
                std::fprintf(stderr, "заставка на экране: %lld мс\n", sinceProcessStart());
        });
    } catch (...) {
        const QString text = ui::errorText(std::current_exception());
        std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
        ui::Dialogs::instance().error(text);
        return EXIT_FAILURE;
    }
    if (timed()) {
        std::fprintf(stderr, "окна созданы: %lld мс\n", sinceProcessStart());
        QObject::connect(app::forms().Form1->Timer1, &QTimer::timeout,
                         [] { std::fprintf(stderr, "окно входа: %lld мс\n", sinceProcessStart()); });
    }
    const int status = QApplication::exec();
    destroyWindows();
    return status;
}

} // namespace shell
