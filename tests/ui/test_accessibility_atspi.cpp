// The same question as TestAccessibility, asked the way a screen reader asks it: over the
// AT-SPI bus, from another process (tests/ui/atspi_tree.py, python3-gi). Runs only where
// the CTest entry "ui_atspi" starts it (tests/ui/run_atspi.sh: a display and a D-Bus
// session of its own, QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 and LIBRARY_ATSPI=1).
//
// Every window is shown, once for each tab position of its page controls, and every object
// that is on screen must be named: entries, lists, check boxes, option buttons, buttons,
// grids, pictures (a picture box shows as an image, or as a label while it is empty).

#include "support/database.h"
#include "support/registry.h"

#include "app/forms.h"
#include "app/session.h"
#include "data/dataset.h"
#include "shell/startup.h"
#include "ui/controls.h"
#include "ui/db_grid.h"
#include "ui/scripted_dialogs.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QApplication>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>
#include <QTimer>

namespace {

const QStringList kControlRoles = {"text",  "entry",     "password text", "combo box",
                                   "list",  "check box", "radio button",  "push button",
                                   "table", "image",     "toggle button"};

// Objects on screen under `node` that a user acts on or reads and have no name.
void nameless(const QJsonObject &node, const QString &path, QStringList &found, bool inStatusBar = false) {
    const QString role = node["role"].toString();
    const bool showing = node["showing"].toBool();
    QString name = node["name"].toString().trimmed();
    // A combo box is named by the text it shows; what names it is its caption label.
    if (role == "combo box")
        name.clear();
    for (const QJsonValue &l : node["labelledBy"].toArray())
        if (name.isEmpty())
            name = l.toString().trimmed();
    // An empty label is how an empty picture box shows; a status bar's panels are texts that
    // may be empty (the administrator has no user name).
    const bool control = kControlRoles.contains(role) || (role == "label" && !inStatusBar);
    if (showing && control && name.isEmpty())
        found << path + "/" + role + "[" + node["id"].toString() + "]";
    if (role == "combo box") // its text and drop-down belong to it
        return;
    const QJsonArray children = node["children"].toArray();
    for (int i = 0; i < children.size(); ++i)
        nameless(children[i].toObject(), path + "/" + role + QString::number(i), found,
                 inStatusBar || role == "status bar");
}

// What each drop-down under `node` reads as, one line a drop-down: the role and name of each
// of its children but its own text, then of each child under those, "list: |list item: A|...".
void dropDowns(const QJsonObject &node, QStringList &read) {
    const QJsonArray children = node["children"].toArray();
    if (node["role"].toString() != "combo box") {
        for (const QJsonValue &c : children)
            dropDowns(c.toObject(), read);
        return;
    }
    QStringList parts;
    for (const QJsonValue &c : children) {
        const QJsonObject child = c.toObject();
        if (child["role"].toString() == "text" || child["role"].toString() == "entry")
            continue;
        parts << child["role"].toString() + ": " + child["name"].toString();
        for (const QJsonValue &e : child["children"].toArray())
            parts << e["role"].toString() + ": " + e["name"].toString();
    }
    read << parts.join("|");
}

// What the program tells the screen reader while it is recorded: the entry that became
// current ("focus ...") or chosen ("chosen ...") in a list.
QStringList *told = nullptr;
void record(QAccessibleEvent *event) {
    if (!told || event->child() < 0)
        return;
    const char *what = event->type() == QAccessible::Focus          ? "focus "
                       : event->type() == QAccessible::SelectionAdd ? "chosen "
                                                                    : nullptr;
    if (what) {
        QAccessibleInterface *entry = event->accessibleInterface();
        *told << what + (entry ? entry->text(QAccessible::Name) : QString("(none)"));
    }
}

} // namespace

class TestAccessibilityOverAtspi : public QObject {
    Q_OBJECT

    // The tree as a screen reader gets it, one entry per window of the program. A reader that
    // could not reach the bus (a busy machine) is started again, twice at most.
    QJsonArray readTree(int windows) {
        QJsonArray tree;
        for (int attempt = 0; attempt < 3 && tree.isEmpty(); ++attempt)
            tree = readTreeOnce(windows);
        return tree;
    }

    QJsonArray readTreeOnce(int windows) {
        QProcess reader;
        reader.setProgram("/usr/bin/python3");
        reader.setArguments({QString(LIBRARY_SOURCE_DIR) + "/tests/ui/atspi_tree.py",
                             QString::number(QCoreApplication::applicationPid()), QString::number(windows), "60"});
        QEventLoop loop; // the program must answer the bus while the reader asks
        connect(&reader, &QProcess::finished, &loop, &QEventLoop::quit);
        QTimer::singleShot(180000, &loop, &QEventLoop::quit);
        reader.start();
        loop.exec();
        if (reader.state() != QProcess::NotRunning) {
            reader.kill();
            reader.waitForFinished();
            qWarning("the AT-SPI reader did not finish");
            return {};
        }
        if (reader.exitCode() != 0)
            qWarning("%s", reader.readAllStandardError().constData());
        return QJsonDocument::fromJson(reader.readAllStandardOutput()).array();
    }

    // A small library and the 22 windows over it, as a reader's session sees them.
    struct Library {
        testing_support::TempDatabase db;
        ui::ScriptedDialogs dialogs;
        Library() {
            dialogs.setLenient(true);
            const int reader =
                int(db.insert("insert into Читатели (Номер_билета, Фамилия, Имя) values ('7', 'Петров', 'Иван')"));
            db.insert("insert into Библиотекари (Фамилия, Имя) values ('Смирнова', 'Ольга')");
            // One publication, so that the catalogue's stock label has its text.
            const qint64 title = db.insert("insert into Заглавия (Заглавие) values ('Азбука')");
            db.insert("insert into Издание (Код_заглавия, Количество_общее, Количество_наличия) values (?, 1, 1)",
                      {title});
            app::session() = TUserSession{"Читатель", reader, "7"};
            shell::createWindows();
        }
        ~Library() {
            shell::destroyWindows();
            app::session() = TUserSession{};
        }
    };

private slots:
    void everyShownControlHasAName() {
        if (qgetenv("LIBRARY_ATSPI") != "1" || QGuiApplication::platformName() != "xcb")
            QSKIP("needs the AT-SPI bus (run by the CTest entry ui_atspi)");
        const Library library;
        int tabs = 1;
        for (int n = 1; n <= 22; ++n)
            for (auto *pages : app::forms().form(n)->findChildren<ui::PageControl *>())
                tabs = std::max(tabs, pages->count());
        for (int n = 1; n <= 22; ++n)
            app::forms().form(n)->Show();

        QStringList found;
        for (int tab = 0; tab < tabs; ++tab) {
            for (int n = 1; n <= 22; ++n)
                for (auto *pages : app::forms().form(n)->findChildren<ui::PageControl *>())
                    pages->setTabIndex(std::min(tab, pages->count() - 1));
            QApplication::processEvents();
            const QJsonArray tree = readTree(22);
            QCOMPARE(tree.size(), 22);
            for (const QJsonValue &window : tree) {
                QStringList here;
                nameless(window.toObject(), window.toObject()["name"].toString(), here);
                for (const QString &f : here)
                    if (!found.contains(f))
                        found << f;
            }
        }
        for (const QString &f : found)
            qWarning("no name over AT-SPI: %s", qPrintable(f));
        QVERIFY2(found.isEmpty(), "controls without a name over AT-SPI (listed above)");
    }

    // The drop-down of every list reads as a list whose children are its entries, in order,
    // and nothing else; the login's role list as its three roles.
    void everyDropDownReadsAsAListOfItsEntries() {
        if (qgetenv("LIBRARY_ATSPI") != "1" || QGuiApplication::platformName() != "xcb")
            QSKIP("needs the AT-SPI bus (run by the CTest entry ui_atspi)");
        const Library library;
        // The tree names no designer names: the drop-downs are matched by window title.
        QMap<QString, QStringList> expected;
        for (int n = 1; n <= 22; ++n) {
            auto *form = app::forms().form(n);
            form->Show();
            QStringList &lists = expected[form->windowTitle()];
            for (auto *box : form->findChildren<ui::ComboBox *>()) {
                QStringList parts{"list: "};
                for (int i = 0; i < box->itemCount(); ++i)
                    parts << "list item: " + box->item(i);
                lists << parts.join("|");
            }
        }
        const QString login = app::forms().form(2)->windowTitle();
        QVERIFY(
            expected[login].contains("list: |list item: Читатель|list item: Библиотекарь|list item: Администратор"));
        QApplication::processEvents();
        const QJsonArray tree = readTree(22);
        QCOMPARE(tree.size(), 22);
        QMap<QString, QStringList> read;
        for (const QJsonValue &window : tree)
            dropDowns(window.toObject(), read[window.toObject()["name"].toString()]);
        for (auto *byWindow : {&expected, &read})
            for (QStringList &lists : *byWindow)
                lists.sort();
        QCOMPARE(read, expected);
    }

    // Moving in an open drop-down, the screen reader is told of the entry moved to.
    void movingInADropDownTellsTheEntryMovedTo() {
        if (qgetenv("LIBRARY_ATSPI") != "1" || QGuiApplication::platformName() != "xcb")
            QSKIP("needs the AT-SPI bus (run by the CTest entry ui_atspi)");
        QVERIFY(QAccessible::isActive());
        QWidget window;
        auto *combo = new ui::ComboBox("ComboBox1", &window);
        combo->setItems({"Читатель", "Библиотекарь", "Администратор"});
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window, 60000));
        combo->setFocus();
        combo->showPopup();
        QTRY_VERIFY_WITH_TIMEOUT(combo->view()->isVisible() && combo->view()->hasFocus(), 60000);
        QStringList heard;
        told = &heard;
        const QAccessible::UpdateHandler bridge = QAccessible::installUpdateHandler(record);
        QTest::keyClick(combo->view(), Qt::Key_End);
        QTest::keyClick(combo->view(), Qt::Key_Home);
        QTest::keyClick(combo->view(), Qt::Key_Down);
        QAccessible::installUpdateHandler(bridge);
        told = nullptr;
        combo->hidePopup();
        QCOMPARE(heard, (QStringList{"chosen Администратор", "focus Администратор", "chosen Читатель", "focus Читатель",
                                     "chosen Библиотекарь", "focus Библиотекарь"}));
    }

    // Moving in a grid of a long list, across the end of the rows its view holds and to its
    // last row, the screen reader is told of each cell moved to, among all the list's rows.
    void movingInALongGridTellsTheCellMovedTo() {
        if (qgetenv("LIBRARY_ATSPI") != "1" || QGuiApplication::platformName() != "xcb")
            QSKIP("needs the AT-SPI bus (run by the CTest entry ui_atspi)");
        QVERIFY(QAccessible::isActive());
        testing_support::TempDatabase db;
        db.exec("with recursive n(i) as (select 1 union all select i + 1 from n where i < 10000)"
                " insert into Города (Город) select 'Город' || i from n");
        data::Query cities(db.connection, "ADOQuery1");
        cities.setSql("select * from Города order by Код_города");
        cities.open();
        data::DataSource source("DataSource1", &cities, nullptr);
        QWidget window;
        window.resize(400, 300);
        auto *grid = new ui::DBGrid("DBGrid1", &window);
        grid->resize(400, 300);
        grid->setDataSource(&source);
        grid->addColumn("Город");
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window, 60000));
        grid->setFocus();
        QTRY_VERIFY_WITH_TIMEOUT(grid->hasFocus(), 60000);
        const int last = ui::DBGrid::kWindowRows - 1;
        cities.moveTo(last - 1);
        QAccessibleInterface *table = QAccessible::queryAccessibleInterface(grid);
        QStringList heard;
        told = &heard;
        const QAccessible::UpdateHandler bridge = QAccessible::installUpdateHandler(record);
        QTest::keyClick(grid, Qt::Key_Down);
        QTest::keyClick(grid, Qt::Key_Down);
        QTest::keyClick(grid, Qt::Key_End, Qt::ControlModifier);
        QAccessible::installUpdateHandler(bridge);
        told = nullptr;
        const auto city = [](int row) { return QString("Город%1").arg(row + 1); };
        QCOMPARE(heard, (QStringList{"chosen " + city(last), "focus " + city(last), "chosen " + city(last + 1),
                                     "focus " + city(last + 1), "chosen " + city(9999), "focus " + city(9999)}));
        QCOMPARE(table->tableInterface()->rowCount(), 10000);
        QCOMPARE(table->focusChild()->tableCellInterface()->rowIndex(), 9999);
    }
};

LIBRARY_TEST(TestAccessibilityOverAtspi)
#include "test_accessibility_atspi.moc"
