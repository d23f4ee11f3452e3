// The catalogue tabs of the reader window and of the librarian window over one database:
// after the same moves both show the same publication, with its details, creators and
// stock, and the details are named by their captions for the keyboard and screen readers.

#include "reader_fixture.h"

#include "data/library_queries.h"
#include "desk/Unit4.h"
#include "support/registry.h"

#include <QAccessible>
#include <QLabel>

using reader_tests::ReaderBench;

namespace {

struct Tab {
    QString window;
    data::Query *catalogue;
    browse::CatalogueBrowser *browser;
};

QStringList details(const Tab &t) {
    QStringList texts;
    for (ui::DBEdit *e : t.browser->Details)
        texts << e->text();
    return texts;
}

enum class Move { Navigator, Key, Click, ReadCatalogueAgain };
struct Step {
    const char *name;
    Move move;
    int how;         // the navigator button, the key, or the grid row clicked
    int publication; // 1..4 as filled in; 5 is the one added during the test
    QString editor;  // what the creators show
    QString stock;
};

} // namespace

class TestCatalogueTabs : public QObject {
    Q_OBJECT
private slots:
    void bothWindowsFollowTheSameMoves() {
        ReaderBench b;
        TForm4 desk(b.db.connection);
        app::forms().Form4 = &desk;
        app::forms().setForm(4, &desk);
        b.form5->Show();
        desk.Show();
        b.form5->PageControl1->setTabIndex(2);
        desk.PageControl1->setTabIndex(2);
        QVERIFY(QTest::qWaitForWindowExposed(b.form5.get()));
        QVERIFY(QTest::qWaitForWindowExposed(&desk));
        const QList<Tab> tabs = {{"reader", b.form5->ADOQuery6, b.form5->Browser},
                                 {"desk", desk.ADOQuery6, desk.Browser}};

        using B = ui::NavigateButton;
        const QList<Step> steps = {
            {"first shown", Move::Navigator, int(B::First), 1, "Редактор 1", "3"},
            {"navigator last", Move::Navigator, int(B::Last), 4, "Редактор 4", "-1"},
            {"navigator prior", Move::Navigator, int(B::Prior), 3, "Редактор 3", "0"},
            {"key up", Move::Key, Qt::Key_Up, 2, "Редактор 2", "1"},
            {"click on the first row", Move::Click, 0, 1, "Редактор 1", "3"},
            {"key down", Move::Key, Qt::Key_Down, 2, "Редактор 2", "1"},
            {"click on the last row", Move::Click, 3, 4, "Редактор 4", "-1"},
            {"navigator next at the end", Move::Navigator, int(B::Next), 4, "Редактор 4", "-1"},
            // A publication stored since the creators were read: no creators row matches,
            // so its creators are empty rather than the previous publication's.
            {"catalogue read again, last", Move::ReadCatalogueAgain, int(B::Last), 5, "", ""},
            {"back to a known one", Move::Navigator, int(B::First), 1, "Редактор 1", "3"},
        };
        int added = 0;
        for (const Step &s : steps) {
            if (s.move == Move::ReadCatalogueAgain && !added) {
                const int title = b.id("insert into Заглавия (Заглавие) values ('Новая книга')");
                added = b.id("insert into Издание (Код_заглавия, Количество_наличия) values (?, 2)", {title});
            }
            QList<QStringList> shown;
            for (const Tab &t : tabs) {
                ui::DBGrid *grid = t.browser->DBGrid6;
                switch (s.move) {
                case Move::ReadCatalogueAgain:
                    data::ReopenQuery(*t.catalogue, data::queries::publications());
                    [[fallthrough]];
                case Move::Navigator:
                    t.browser->DBNavigator1->press(B(s.how));
                    break;
                case Move::Key:
                    grid->setFocus();
                    QTest::keyClick(grid, Qt::Key(s.how));
                    break;
                case Move::Click:
                    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                                      grid->visualRect(grid->model()->index(s.how, 4)).center());
                    break;
                }
                const QString where = QString(s.name) + " / " + t.window;
                const int expected = s.publication == 5 ? added : b.publications[s.publication - 1];
                QVERIFY2(t.catalogue->fieldByName("Код_издания").asInteger() == expected, qPrintable(where));
                const QStringList d = details(t);
                QVERIFY2(d[11] == s.editor, qPrintable(where + ": " + d[11]));
                QVERIFY2(d[17] == s.stock, qPrintable(where + ": " + d[17]));
                shown << d;
            }
            QCOMPARE(shown[0], shown[1]);
        }
        QVERIFY(b.dialogs.done());
        app::forms().Form4 = nullptr;
        app::forms().setForm(4, nullptr);
    }

    // Each detail entry takes its caption as its accessible name, in both windows.
    void detailsAreNamedByTheirCaptions() {
        ReaderBench b;
        TForm4 desk(b.db.connection);
        for (browse::CatalogueBrowser *browser : {b.form5->Browser, desk.Browser}) {
            QCOMPARE(browser->Details.size(), 18);
            for (ui::DBEdit *e : browser->Details) {
                QAccessibleInterface *a = QAccessible::queryAccessibleInterface(e);
                QVERIFY(a);
                const QLabel *caption = nullptr;
                for (const QLabel *l : e->parentWidget()->findChildren<QLabel *>())
                    if (l->buddy() == e)
                        caption = l;
                QVERIFY2(caption, qPrintable(e->objectName()));
                QCOMPARE(a->text(QAccessible::Name), caption->text());
            }
        }
        QCOMPARE(b.form5->Browser->Details[0]->objectName(), QString("DBEdit8"));
        QCOMPARE(desk.Browser->Details[0]->objectName(), QString("DBEdit13"));
    }
};

LIBRARY_TEST(TestCatalogueTabs)
#include "test_catalogue_tabs.moc"
