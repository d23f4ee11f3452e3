// The windows from the keyboard: in a grid the arrows move between cells and Tab leaves it;
// Tab and Shift+Tab go round every enabled control of each of the 22 windows (each tab page
// in turn) and come back to where they started.

#include "support/catalogue_fixture.h"
#include "support/database.h"
#include "support/registry.h"
#include "ui_support.h"

#include "app/Unit1.h"
#include "app/Unit2.h"
#include "app/forms.h"
#include "app/passwords.h"
#include "app/session.h"
#include "catalogue/Unit16.h"
#include "reader/Unit22.h"
#include "reader/Unit5.h"
#include "shell/startup.h"
#include "ui/application.h"
#include "ui/controls.h"
#include "ui/db_grid.h"
#include "ui/scripted_dialogs.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTabBar>
#include <QTimer>
#include <QVBoxLayout>

#include <QRadioButton>
#include <QTest>
#include <algorithm>
#include <functional>

#include <memory>

namespace {

// An option of a group whose chosen option is another: the group is one stop, at its chosen
// option, and the arrow keys move within it.
bool otherOptionChosen(const QWidget *w) {
    const auto *option = qobject_cast<const QRadioButton *>(w);
    if (!option || option->isChecked() || !option->autoExclusive())
        return false;
    for (const QRadioButton *o : option->parentWidget()->findChildren<QRadioButton *>(Qt::FindDirectChildrenOnly))
        if (o->isChecked() && o->autoExclusive())
            return true;
    return false;
}

// What Tab must reach in `window` as it stands: every control shown and enabled that takes
// the focus by Tab (a control whose focus goes to another, its proxy, is reached as that one).
QSet<QWidget *> tabStops(QWidget *window) {
    QSet<QWidget *> stops;
    for (QWidget *w : window->findChildren<QWidget *>())
        if (w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus) && !w->focusProxy() &&
            w->window() == window && !otherOptionChosen(w))
            stops.insert(w);
    return stops;
}

QString describe(const QList<QWidget *> &widgets) {
    QStringList names;
    for (const QWidget *w : widgets)
        names << (w ? w->objectName() + "(" + w->metaObject()->className() + ")" : QString("none"));
    return names.join(" → ");
}

// Presses `key` (Tab or Shift+Tab) until the focus is back on `first`, at most `limit` times;
// the controls the focus passed, `first` at both ends when it came back.
QList<QWidget *> walk(QWidget *first, Qt::KeyboardModifiers modifiers, int limit) {
    QList<QWidget *> passed{first};
    for (int i = 0; i < limit; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, modifiers);
        passed << QApplication::focusWidget();
        if (passed.last() == first)
            break;
    }
    return passed;
}

// Shows `form` modally, runs `inside` once it shows, and tells whether that closed it (the
// window is closed afterwards either way).
bool closedBy(ui::Form *form, const std::function<void()> &inside) {
    bool ran = false, closed = false;
    QTimer::singleShot(0, form, [&] {
        ran = true;
        inside();
        QCoreApplication::processEvents();
        closed = !form->isVisible();
        if (!closed)
            form->Close();
    });
    form->ShowModal();
    if (!ran)
        QTest::qFail(qPrintable(form->objectName() + " was not shown modally"), __FILE__, __LINE__);
    return closed;
}

void choose(ui::ComboBox *list, const QString &text) {
    const int index = list->findText(text);
    QVERIFY2(index >= 0, qPrintable(text));
    list->setCurrentIndex(index);
    emit list->activated(index);
}

// Types `text` key by key (Cyrillic too) into `w`.
void type(QWidget *w, const QString &text) {
    for (const QChar ch : text)
        QTest::sendKeyEvent(QTest::Click, w, Qt::Key_unknown, QString(ch), Qt::NoModifier);
}

// A caption of a button, tab or menu item, with where it stands and what a screen reader
// is told of it.
struct Caption {
    QString text;   // with its mnemonic mark
    QString where;  // for messages
    QString spoken; // its accessible name; empty when the control is named on purpose otherwise
};

QString spokenName(QAccessibleInterface *iface) { return iface ? iface->text(QAccessible::Name) : QString("?"); }

// The captions of `window` grouped by where a mnemonic must be unique: the window's own
// (buttons, options, check boxes, tabs, the main menu's items) and each menu's items.
QList<QList<Caption>> captionScopes(ui::Form *window) {
    QList<Caption> own;
    for (QAbstractButton *b : window->findChildren<QAbstractButton *>())
        if (b->window() == window)
            own << Caption{b->text(), b->objectName(),
                           b->accessibleName().isEmpty() ? spokenName(QAccessible::queryAccessibleInterface(b))
                                                         : QString()}; // the navigator's glyphs
    for (QTabBar *bar : window->findChildren<QTabBar *>()) {
        QAccessibleInterface *tabs = QAccessible::queryAccessibleInterface(bar);
        for (int i = 0; i < bar->count(); ++i)
            own << Caption{bar->tabText(i), "tab " + QString::number(i + 1), spokenName(tabs->child(i))};
    }
    QList<QList<Caption>> scopes;
    auto items = [](QWidget *menu, QList<Caption> &into) {
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(menu);
        const QList<QAction *> actions = menu->actions();
        for (int i = 0; i < actions.size(); ++i)
            into << Caption{actions[i]->text(), actions[i]->objectName(), spokenName(iface->child(i))};
    };
    if (window->hasMainMenu())
        items(window->mainMenu(), own);
    scopes << own;
    for (QMenu *menu : window->findChildren<QMenu *>()) {
        QList<Caption> inMenu;
        items(menu, inMenu);
        scopes << inMenu;
    }
    return scopes;
}

// Shows `form` as the active window, where shortcuts act. (The offscreen platform does not
// activate a window shown again after it was hidden: it is made active here then.)
void showActive(ui::Form *form) {
    form->Show();
    if (!QTest::qWaitForWindowActive(form, 1000))
        QApplication::setActiveWindow(form);
    QVERIFY(form->isActiveWindow());
}

// Alt and the letter that `caption` underlines, pressed in `w` (QTest's own knows Latin keys only).
void pressMnemonic(QWidget *w, const QString &caption) {
    const QKeyCombination key = QKeySequence::mnemonic(caption)[0];
    QVERIFY2(key.key() != Qt::Key_unknown, qPrintable(caption));
    QTest::sendKeyEvent(QTest::Click, w, key.key(), QString(QChar(key.key())).toLower(), key.keyboardModifiers());
}

bool hasLetter(const QString &text) {
    return std::any_of(text.begin(), text.end(), [](QChar c) { return c.isLetter(); });
}

} // namespace

class TestGridKeys : public QObject {
    Q_OBJECT

private slots:
    // In a grid the arrow keys move between cells; Tab and Shift+Tab from a cell leave the
    // grid; Tab in an open cell editor takes the value and goes on to the next cell.
    void tabLeavesAGridTheArrowsMoveWithinIt_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("shift");
        QTest::addColumn<bool>("editing");
        QTest::addColumn<QString>("focus"); // "before", "grid" or "after"
        QTest::addColumn<QPoint>("cell");   // (column, row) current afterwards
        QTest::newRow("Tab") << int(Qt::Key_Tab) << false << false << "after" << QPoint(0, 1);
        QTest::newRow("Shift+Tab") << int(Qt::Key_Tab) << true << false << "before" << QPoint(0, 1);
        QTest::newRow("right") << int(Qt::Key_Right) << false << false << "grid" << QPoint(1, 1);
        QTest::newRow("down") << int(Qt::Key_Down) << false << false << "grid" << QPoint(0, 2);
        QTest::newRow("Tab in the cell editor") << int(Qt::Key_Tab) << false << true << "grid" << QPoint(1, 1);
    }
    void tabLeavesAGridTheArrowsMoveWithinIt() {
        QFETCH(int, key);
        QFETCH(bool, shift);
        QFETCH(bool, editing);
        QFETCH(QString, focus);
        QFETCH(QPoint, cell);
        ui_tests::Bench b;
        ui_tests::addCities(b.db, 3);
        auto &q = b.query("select * from  Города  order by Код_города;");
        QWidget window;
        auto *column = new QVBoxLayout(&window);
        auto *before = new QLineEdit(&window);
        auto *grid = new ui::DBGrid("DBGrid1", &window);
        grid->setDataSource(&b.source(q));
        grid->addColumn("Город", {}, 200);
        grid->addColumn("Код_города").readOnly = true;
        auto *after = new QPushButton("OK", &window);
        for (QWidget *w : {static_cast<QWidget *>(before), static_cast<QWidget *>(grid), static_cast<QWidget *>(after)})
            column->addWidget(w);
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        grid->setFocus();
        q.moveTo(1);
        QCOMPARE(grid->currentIndex(), grid->model()->index(1, 0));
        QWidget *target = grid;
        if (editing) {
            grid->edit(grid->currentIndex());
            auto *editor = qobject_cast<QLineEdit *>(QApplication::focusWidget());
            QVERIFY(editor && grid->isAncestorOf(editor));
            editor->setText("Тверь");
            target = editor;
        }
        QTest::keyClick(target, Qt::Key(key), shift ? Qt::ShiftModifier : Qt::NoModifier);
        QCoreApplication::processEvents();
        QWidget *now = QApplication::focusWidget();
        const QString at = now == before                            ? "before"
                           : now == after                           ? "after"
                           : grid->isAncestorOf(now) || now == grid ? "grid"
                                                                    : "elsewhere";
        QCOMPARE(at, focus);
        QCOMPARE(grid->currentIndex(), grid->model()->index(cell.y(), cell.x()));
        QCOMPARE(q.currentIndex(), cell.y());
        QCOMPARE(q.fieldByName("Город").asString(), editing ? QString("Тверь") : QString("Город%1").arg(cell.y() + 1));
    }
};

class TestKeyboard : public QObject {
    Q_OBJECT

    std::unique_ptr<testing_support::TempDatabase> db;
    std::unique_ptr<ui::ScriptedDialogs> dialogs;

private slots:
    void initTestCase() {
        db = std::make_unique<testing_support::TempDatabase>();
        // Rows in every list and in the catalogue, so that grids and navigators have some to act on.
        catalogue_tests::seedCatalogue(*db);
        db->exec("insert into Читатели (Номер_билета, Фамилия) values ('0001', 'Иванов')");
        dialogs = std::make_unique<ui::ScriptedDialogs>();
        shell::createWindows();
    }
    void cleanup() { dialogs->reset(); }
    void cleanupTestCase() {
        shell::destroyWindows();
        dialogs.reset();
        db.reset();
    }

    void tabGoesRoundEveryControl_data() {
        QTest::addColumn<int>("window");
        for (int n = 1; n <= 22; ++n)
            QTest::addRow("Form%d", n) << n;
    }
    void tabGoesRoundEveryControl() {
        QFETCH(int, window);
        ui::Form *form = app::forms().form(window);
        form->Show();
        QVERIFY(QTest::qWaitForWindowActive(form));
        auto *pages = form->findChild<ui::PageControl *>();
        for (int page = 0; page < (pages ? pages->count() : 1); ++page) {
            if (pages)
                pages->setTabIndex(page);
            const QString where = pages ? QString("tab %1: ").arg(page + 1) : QString();
            const QSet<QWidget *> stops = tabStops(form);
            if (stops.isEmpty())
                continue; // the splash: nothing to type into
            // The first control of the window's chain.
            QWidget *first = form->nextInFocusChain();
            while (!stops.contains(first))
                first = first->nextInFocusChain();
            first->setFocus(Qt::OtherFocusReason);
            QCOMPARE(QApplication::focusWidget(), first);

            const QList<QWidget *> forward = walk(first, Qt::NoModifier, int(stops.size()) + 3);
            QVERIFY2(forward.last() == first, qPrintable(where + "Tab did not come back: " + describe(forward)));
            const QSet<QWidget *> passed(forward.begin(), forward.end());
            QVERIFY2(forward.size() == stops.size() + 1 && passed == stops,
                     qPrintable(where + QString("%1 stops, passed: ").arg(stops.size()) + describe(forward)));

            QList<QWidget *> backward = walk(first, Qt::ShiftModifier, int(stops.size()) + 3);
            std::reverse(backward.begin(), backward.end());
            QVERIFY2(backward == forward, qPrintable(where + "Shift+Tab: " + describe(backward)));
        }
        form->Hide();
        if (window == 1)
            app::forms().Form1->Timer1->setEnabled(false); // the splash's tick would show the login
    }

    // Every caption of a button, tab and menu item has a mnemonic (Alt and its underlined
    // letter) but where another caption beside it reads the same; no two captions that read
    // differently share one; a screen reader is told the caption as shown, without the mark.
    void everyCaptionHasItsOwnMnemonic_data() { tabGoesRoundEveryControl_data(); }
    void everyCaptionHasItsOwnMnemonic() {
        QFETCH(int, window);
        QStringList faults;
        for (const QList<Caption> &scope : captionScopes(app::forms().form(window))) {
            QHash<QKeySequence, QString> taken; // mnemonic -> caption as shown
            for (const Caption &c : scope) {
                const QString shown = ui::withoutMnemonic(c.text);
                if (!c.spoken.isNull() && c.spoken != shown)
                    faults << c.where + ": read as «" + c.spoken + "», shown as «" + shown + "»";
                const QKeySequence key = QKeySequence::mnemonic(c.text);
                if (key.isEmpty()) {
                    const bool twin = std::count_if(scope.begin(), scope.end(), [&](const Caption &o) {
                                          return ui::withoutMnemonic(o.text) == shown;
                                      }) > 1;
                    if (hasLetter(shown) && !twin)
                        faults << c.where + ": «" + shown + "» has no mnemonic";
                } else if (taken.contains(key) && taken.value(key) != shown) {
                    faults << c.where + ": «" + c.text + "» shares its mnemonic with «" + taken.value(key) + "»";
                } else {
                    taken.insert(key, shown);
                }
            }
        }
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join("\n")));
    }

    // Alt and the underlined letter act as a click on the caption: a button is pressed, a
    // tab is chosen.
    void altAndTheLetterActs() {
        TForm2 *login = app::forms().Form2;
        showActive(login);
        dialogs->planQuestion(false, "Вы уверены что хотите выйти из программы? ");
        pressMnemonic(login->Edit1, login->Button2->text());
        QTRY_VERIFY(dialogs->done()); // the button is drawn pressed a moment first
        login->Hide();

        TForm5 *reader = app::forms().Form5;
        showActive(reader);
        QCOMPARE(reader->PageControl1->tabIndex(), 0);
        pressMnemonic(reader->PageControl1, reader->PageControl1->tabText(1));
        QCOMPARE(reader->PageControl1->tabIndex(), 1);
        reader->Hide();
    }

    // Enter in the password box or on "Далее" logs in; Enter in a list is the list's own (a
    // list whose entry is not chosen yet does not log in); Esc asks the exit question, as
    // "Выйти из программы" does.
    void enterAndEscOnTheLogin_data() {
        QTest::addColumn<QString>("control");
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("outcome");
        QTest::newRow("Enter in the password") << "Edit1" << int(Qt::Key_Return) << "logged in";
        QTest::newRow("keypad Enter in the password") << "Edit1" << int(Qt::Key_Enter) << "logged in";
        QTest::newRow("Enter on Далее") << "Button1" << int(Qt::Key_Return) << "logged in";
        QTest::newRow("Enter in the name list") << "ComboBox2" << int(Qt::Key_Return) << "nothing";
        QTest::newRow("Esc") << "Edit1" << int(Qt::Key_Escape) << "exit question";
    }
    void enterAndEscOnTheLogin() {
        QFETCH(QString, control);
        QFETCH(int, key);
        QFETCH(QString, outcome);
        passwords::useFastHashingForTests();
        const int reader = db->scalar("select Код_читателя from Читатели where Номер_билета='0001'").toInt();
        db->exec("delete from Пароли");
        db->exec("insert into Пароли (Тип_пользователя, Код_читателя, Пароль) values (1, ?, ?)",
                 {reader, passwords::hash("секрет")});
        TForm2 *login = app::forms().Form2;
        login->Show();
        choose(login->ComboBox1, "Читатель");
        if (control != "ComboBox2")
            choose(login->ComboBox2, "0001");
        login->Edit1->setText("секрет");
        if (outcome == "exit question")
            dialogs->planQuestion(false, "Вы уверены что хотите выйти из программы? ");
        auto *target = login->findChild<QWidget *>(control);
        QTest::keyClick(target, Qt::Key(key), key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
        QCoreApplication::processEvents();
        QVERIFY2(dialogs->done(), qPrintable(dialogs->texts().join(" | ")));
        const bool loggedIn = app::forms().Form5->isVisible();
        QCOMPARE(loggedIn, outcome == "logged in");
        QCOMPARE(login->isVisible(), !loggedIn);
        if (loggedIn) {
            QCOMPARE(app::session().RoleName, QString("Читатель"));
            QCOMPARE(app::session().UserCode, reader);
            app::forms().Form5->Hide();
            app::session() = TUserSession{};
        } else {
            login->Hide();
        }
    }

    // In the search dialog Enter on its button or in a box searches, once; Esc closes it as
    // its close control does, searching nothing.
    void enterAndEscInTheSearchDialog_data() {
        QTest::addColumn<QString>("control");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("found"); // -1: no search
        QTest::newRow("Enter on the button") << "Button1" << int(Qt::Key_Return) << 3;
        QTest::newRow("Enter in a box") << "ComboBox5" << int(Qt::Key_Return) << 1;
        QTest::newRow("Esc in a box") << "ComboBox5" << int(Qt::Key_Escape) << -1;
    }
    void enterAndEscInTheSearchDialog() {
        QFETCH(QString, control);
        QFETCH(int, key);
        QFETCH(int, found);
        TForm5 *readerWindow = app::forms().Form5;
        TForm22 *dialog = app::forms().Form22;
        data::ReopenQuery(*readerWindow->ADOQuery6, "select * from  Запрос4_Издания  where Код_издания=2");
        if (found >= 0)
            dialogs->planInformation("По заданным критериям поиска найденно " + QString::number(found) + " Изданий!");
        const bool closed = closedBy(dialog, [&] {
            if (control == "ComboBox5")
                type(dialog->ComboBox5, "Толстой Л. Н.");
            QTest::keyClick(dialog->findChild<QWidget *>(control), Qt::Key(key));
        });
        QVERIFY(closed);
        QVERIFY2(dialogs->done(), qPrintable(dialogs->texts().join(" | ")));
        QCOMPARE(readerWindow->ADOQuery6->recordCount(), found >= 0 ? found : 1);
    }

    // Esc closes each list and editor shown modally, from its first control, as its frame's
    // close control does.
    void escClosesAModalWindow_data() {
        QTest::addColumn<int>("window");
        for (int n = 6; n <= 21; ++n)
            QTest::addRow("Form%d", n) << n;
    }
    void escClosesAModalWindow() {
        QFETCH(int, window);
        ui::Form *form = app::forms().form(window);
        QWidget *first = nullptr;
        QVERIFY(closedBy(form, [&] {
            first = form->nextInFocusChain();
            while (first != form &&
                   !(first->isVisible() && first->isEnabled() && (first->focusPolicy() & Qt::TabFocus)))
                first = first->nextInFocusChain();
            QTest::keyClick(first, Qt::Key_Escape);
        }));
        QVERIFY(first != form);
        QVERIFY2(dialogs->done(), qPrintable(dialogs->texts().join(" | ")));
    }

    // A list opened to pick from: Enter in its grid picks the current row ("Выбрать" is the
    // default button); Esc leaves it with nothing picked.
    void enterPicksEscLeavesAPickList_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("author"); // in the editor afterwards
        QTest::newRow("Enter") << int(Qt::Key_Return) << "Чехов А. П.";
        QTest::newRow("Esc") << int(Qt::Key_Escape) << "Толстой Л. Н.";
    }
    void enterPicksEscLeavesAPickList() {
        QFETCH(int, key);
        QFETCH(QString, author);
        TForm19 *editor = app::forms().Form19;
        TForm16 *authors = app::forms().Form16;
        editor->Show();
        editor->DBNavigator2->press(ui::NavigateButton::Edit);
        QCOMPARE(editor->DBEdit4->text(), QString("Толстой Л. Н."));
        bool ran = false;
        QTimer::singleShot(0, authors, [&] {
            ran = authors->inPickMode();
            QTest::keyClick(authors->DBGrid1, Qt::Key_Down);
            QTest::keyClick(authors->DBGrid1, key == Qt::Key_Return ? Qt::Key_Return : Qt::Key_Escape);
            if (authors->isVisible())
                authors->Hide();
        });
        editor->Button3->click();
        QVERIFY(ran);
        QVERIFY(!authors->inPickMode());
        QCOMPARE(editor->DBEdit4->text(), author);
        editor->DBNavigator2->press(ui::NavigateButton::Cancel);
        editor->Hide();
        QVERIFY2(dialogs->done(), qPrintable(dialogs->texts().join(" | ")));
    }

    // In the publication editor Enter in a box being typed into presses "Принять": the row
    // is stored.
    void enterAcceptsInTheEditor() {
        TForm19 *editor = app::forms().Form19;
        bool browsing = false;
        QVERIFY(!closedBy(editor, [&] {
            editor->DBNavigator2->press(ui::NavigateButton::Edit);
            editor->DBEdit17->selectAll();
            type(editor->DBEdit17, "99(1)");
            QTest::keyClick(editor->DBEdit17, Qt::Key_Return);
            browsing = !editor->Button13->isEnabled(); // accepted: back to browsing
        }));
        QVERIFY(browsing);
        QCOMPARE(db->scalar("select Библиотечн_шифр from Издание where Код_издания=1").toString(), QString("99(1)"));
        QVERIFY2(dialogs->done(), qPrintable(dialogs->texts().join(" | ")));
    }
};

LIBRARY_TEST(TestGridKeys)
LIBRARY_TEST(TestKeyboard)
#include "test_keyboard.moc"
