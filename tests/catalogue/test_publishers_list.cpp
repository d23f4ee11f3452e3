// The publishers list: it edits Запрос3_Издательства_города, reloads on activation and
// after post or cancel, and takes a publisher's city from the cities grid with its button.

#include "support/catalogue_fixture.h"
#include "support/registry.h"

using namespace catalogue_tests;

namespace {

// Gives each grid row as "name/city", for example "Наука/Москва". Column 0 holds the key and is
// left out, so a row with neither name nor city reads "/".
QStringList publishersShown(TForm8 *w) {
    QStringList rows;
    for (int r = 0; r < w->DBGrid1->model()->rowCount(); ++r)
        rows << w->DBGrid1->cellText(r, 1) + "/" + w->DBGrid1->cellText(r, 2);
    return rows;
}

// A closed cities table leaves the grid without rows, so the result is then an empty list.
QStringList citiesShown(TForm8 *w) {
    QStringList rows;
    for (int r = 0; r < w->DBGrid2->model()->rowCount(); ++r)
        rows << w->DBGrid2->cellText(r, 0);
    return rows;
}

// Types into the Название cell of the current publisher.
void typeName(TForm8 *w, const QString &name) {
    // The row comes from the dataset, not the grid, so the text lands in the record the navigator
    // has just inserted or put into editing.
    const QModelIndex cell = w->DBGrid1->model()->index(w->ADOQuery5->currentIndex(), 1);
    w->DBGrid1->setCurrentIndex(cell);
    w->DBGrid1->edit(cell);
    // The cell editor exists only once edit() has opened it. QVERIFY returns without a value, so
    // this helper has to stay void, and a failure leaves only the helper, not its caller.
    auto *entry = qobject_cast<QLineEdit *>(w->DBGrid1->indexWidget(cell));
    QVERIFY(entry);
    // With the old name selected, the typed text replaces it instead of being added to it.
    entry->selectAll();
    typeText(entry, name);
}

// Takes a zero-based row of the cities grid. With the seeded cities row 2 is Омск, whose key is 3.
void chooseCity(TForm8 *w, int row) {
    w->DBGrid2->setCurrentIndex(w->DBGrid2->model()->index(row, 0));
    // The button works from the cities table's current record, so the grid selection must have
    // moved that table before the click.
    QCOMPARE(w->ADOTable2->currentIndex(), row);
    w->Button1->click();
}

const QStringList kAllCities{"Москва", "Тверь", "Омск"};

} // namespace

// Each test builds its own seeded bench and drives the window from a lambda that runs while
// ShowModal blocks. Values gathered in the lambda can be compared after the window has closed.
class TestPublishersList : public QObject {
    Q_OBJECT

private slots:
    // Tests open and close windows repeatedly. Without this, closing the last visible one would
    // make Qt quit the application in the middle of the run.
    void initTestCase() { qApp->setQuitOnLastWindowClosed(false); }

    // The city button and the cities grid after each step the window reacts to.
    void cityChoiceFollowsTheNavigator_data() {
        QTest::addColumn<QString>("steps");
        QTest::addColumn<bool>("cityButton");
        QTest::addColumn<bool>("citiesFilled");
        // An empty step string yields no steps, so this row checks the state that activation alone
        // leaves.
        QTest::newRow("activation") << "" << false << false;
        QTest::newRow("insert") << "insert" << true << true;
        QTest::newRow("edit") << "edit" << true << true;
        QTest::newRow("insert, post") << "insert name post" << false << false;
        QTest::newRow("edit, post") << "edit name post" << false << false;
        QTest::newRow("insert, cancel") << "insert cancel" << false << false;
        QTest::newRow("edit, cancel") << "edit cancel" << false << false;
        // Moving off an unchanged row ends editing without a post or cancel, so no reload happens
        // and the button and cities stay available.
        QTest::newRow("a move keeps the choice") << "edit next" << true << true;
        // Typing opens the row for editing through the grid, not through the navigator's Edit
        // button, and that does not enable the city choice.
        QTest::newRow("typing in the grid alone") << "name" << false << false;
    }
    void cityChoiceFollowsTheNavigator() {
        QFETCH(QString, steps);
        QFETCH(bool, cityButton);
        QFETCH(bool, citiesFilled);
        CatalogueBench bench;
        seedCatalogue(bench.db);
        bench.createWindows();
        TForm8 *w = app::forms().Form8;
        QVERIFY(w->ADOTable2->active()); // open from creation on
        // Button and table both start out on, so the "activation" row proves that showing the
        // window turns them off.
        QVERIFY(w->Button1->isEnabled());

        // The lambda must be registered before ShowModal, which returns only after the Close() at
        // the lambda's end.
        auto ran = whenModal(w, [&] {
            for (const QString &step : steps.split(' ', Qt::SkipEmptyParts)) {
                if (step == "name")
                    typeName(w, "Прогресс");
                else if (step == "insert")
                    QVERIFY(press(w->DBNavigator2, ui::NavigateButton::Insert));
                else if (step == "edit")
                    QVERIFY(press(w->DBNavigator2, ui::NavigateButton::Edit));
                else if (step == "post")
                    QVERIFY(press(w->DBNavigator2, ui::NavigateButton::Post));
                else if (step == "cancel")
                    QVERIFY(press(w->DBNavigator2, ui::NavigateButton::Cancel));
                else if (step == "next")
                    QVERIFY(press(w->DBNavigator2, ui::NavigateButton::Next));
            }
            QCOMPARE(w->Button1->isEnabled(), cityButton);
            QCOMPARE(w->ADOTable2->active(), citiesFilled);
            QCOMPARE(citiesShown(w), citiesFilled ? kAllCities : QStringList());
            w->Close();
        });
        w->ShowModal();
        // Without this check the test would pass with none of the lambda's comparisons made, had
        // it never run.
        QVERIFY(*ran);
        QVERIFY(bench.dialogs.done());
    }

    // Insert, choose a city, city button, post: stored through the view and shown with its
    // city once reloaded. Cancel instead discards the row.
    void newPublisherWithCity_data() {
        QTest::addColumn<bool>("post");
        QTest::newRow("post") << true;
        QTest::newRow("cancel") << false;
    }
    void newPublisherWithCity() {
        QFETCH(bool, post);
        CatalogueBench bench;
        seedCatalogue(bench.db);
        bench.createWindows();
        TForm8 *w = app::forms().Form8;
        QStringList during, after;
        auto ran = whenModal(w, [&] {
            QCOMPARE(publishersShown(w), (QStringList{"Наука/Москва", "Мир/Тверь"}));
            QVERIFY(press(w->DBNavigator2, ui::NavigateButton::Insert));
            chooseCity(w, 2); // Омск
            // The button writes the city's key into the unposted row: grid row 2 is Омск, key 3.
            QCOMPARE(w->ADOQuery5->fieldByName("Код_города").asInteger(), 3);
            // Taken before the name is typed, so the inserted row shows as "/" and stands above
            // Наука, the row that was current.
            during = publishersShown(w);
            typeName(w, "Прогресс");
            QVERIFY(press(w->DBNavigator2, post ? ui::NavigateButton::Post : ui::NavigateButton::Cancel));
            // Read while the window is still open, so it shows what the reload after post or
            // cancel produced.
            after = publishersShown(w);
            QVERIFY(!w->ADOTable2->active());
            QVERIFY(!w->Button1->isEnabled());
            w->Close();
        });
        w->ShowModal();
        QVERIFY(*ran);
        QVERIFY(bench.dialogs.done());
        // Until posted and reloaded, the new row shows no city name.
        QCOMPARE(during, (QStringList{"/", "Наука/Москва", "Мир/Тверь"}));
        if (post) {
            QCOMPARE(after, (QStringList{"Наука/Москва", "Мир/Тверь", "Прогресс/Омск"}));
            // Reads the underlying table, not the view the window edits, to prove that the name
            // and the city key both reached it.
            QCOMPARE(bench.db.rows("select Название, Код_города from Издательства where Код_издательства = 3"),
                     (QList<QVariantList>{{"Прогресс", 3}}));
            QCOMPARE(w->ADOQuery5->fieldByName("Код_издательства").asInteger(), 1); // reloaded: first row
        } else {
            QCOMPARE(after, (QStringList{"Наука/Москва", "Мир/Тверь"}));
            // Only the two seeded publishers remain.
            QCOMPARE(bench.db.scalar("select count(*) from Издательства").toInt(), 2);
        }
    }

    // Changing a publisher's city: the row is not posted by the button; the grid shows the
    // new city once the navigator has posted and the list reloaded. A city added in the
    // cities list meanwhile is offered, since the cities grid is read again.
    void changeCityOfAPublisher() {
        CatalogueBench bench;
        seedCatalogue(bench.db);
        bench.createWindows();
        TForm8 *w = app::forms().Form8;
        TForm9 *cities = app::forms().Form9;
        // Adds the fourth city through its own window, which is closed again before the publishers
        // list opens.
        auto ran = whenModal(cities, [&] {
            QVERIFY(press(cities->DBNavigator2, ui::NavigateButton::Insert));
            const QModelIndex cell = cities->DBGrid1->model()->index(cities->ADOQuery5->currentIndex(), 1);
            cities->DBGrid1->setCurrentIndex(cell);
            cities->DBGrid1->edit(cell);
            typeText(cities->DBGrid1->indexWidget(cell), "Казань");
            QVERIFY(press(cities->DBNavigator2, ui::NavigateButton::Post));
            cities->Close();
        });
        cities->ShowModal();
        QVERIFY(*ran);

        QString beforePost;
        ran = whenModal(w, [&] {
            QVERIFY(press(w->DBNavigator2, ui::NavigateButton::Next)); // Мир
            QVERIFY(press(w->DBNavigator2, ui::NavigateButton::Edit));
            QCOMPARE(citiesShown(w), (QStringList{"Москва", "Тверь", "Омск", "Казань"}));
            // Row 3 is Казань, so the key written is 4.
            chooseCity(w, 3);
            // The button has changed only the row being edited; the database still holds Тверь,
            // key 2.
            QCOMPARE(bench.db.scalar("select Код_города from Издательства where Код_издательства = 2").toInt(), 2);
            // Row 1 is Мир. Its city name comes from the view, so it stays old until the list is
            // reloaded.
            beforePost = w->DBGrid1->cellText(1, 2);
            QVERIFY(press(w->DBNavigator2, ui::NavigateButton::Post));
            w->Close();
        });
        w->ShowModal();
        QVERIFY(*ran);
        QVERIFY(bench.dialogs.done());
        QCOMPARE(beforePost, QString("Тверь"));
        QCOMPARE(bench.db.scalar("select Код_города from Издательства where Код_издательства = 2").toInt(), 4);
        QCOMPARE(publishersShown(w), (QStringList{"Наука/Москва", "Мир/Казань"}));
    }

    // The city button writes only into a publisher being added or changed.
    void cityButtonWithoutEditingIsRefused() {
        CatalogueBench bench;
        seedCatalogue(bench.db);
        bench.createWindows();
        TForm8 *w = app::forms().Form8;
        // Plans for the one error that the button click inside chooseCity raises.
        bench.dialogs.planError();
        auto ran = whenModal(w, [&] {
            QVERIFY(press(w->DBNavigator2, ui::NavigateButton::Edit));
            QVERIFY(press(w->DBNavigator2, ui::NavigateButton::Next)); // unchanged: editing ends
            QVERIFY(w->Button1->isEnabled());
            // Selecting the city still works here; it is the write into a publisher no longer
            // being edited that fails.
            chooseCity(w, 2);
            w->Close();
        });
        w->ShowModal();
        QVERIFY(*ran);
        QVERIFY(bench.dialogs.done());
        // Sorting by the city key makes the result independent of row order; 1 and 2 are the
        // seeded cities of the two publishers.
        QCOMPARE(bench.db.rows("select Код_города from Издательства order by 1"), (QList<QVariantList>{{1}, {2}}));
    }
};

LIBRARY_TEST(TestPublishersList)
#include "test_publishers_list.moc"
