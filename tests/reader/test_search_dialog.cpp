// The publication search dialog over the reader window's catalogue.

#include "reader_fixture.h"

#include "support/registry.h"
#include "ui/application.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QLineEdit>

#include <algorithm>

using reader_tests::ReaderBench;

namespace {

// Matched as it stands: the backslash and the n after it are two characters of the text here, not
// a line break.
const QString kNothingFound = "Не найденно ни одного Издания, по заданным критериям поиска!\\n Желаете изменить "
                              "критерии поиска и искать заново?";

// The wording is the same for every number, so found(1) and found(4) differ only in the digit.
QString found(int n) { return "По заданным критериям поиска найденно " + QString::number(n) + " Изданий!"; }

// The six boxes in the order in which the dialog shows them. The search looks for its criterion in
// that order too, so ComboBox5 wins over ComboBox10. Tests that compare all the texts count on
// there being six.
QList<ui::ComboBox *> boxes(TForm22 &d) {
    return {d.ComboBox1, d.ComboBox2, d.ComboBox4, d.ComboBox5, d.ComboBox6, d.ComboBox10};
}

// The user types `text` into the box named `box`.
void type(TForm22 &d, const QString &box, const QString &text) {
    // A failed check in here returns from this function only: the test is marked as failed, but
    // the caller goes on with its next step.
    auto *combo = d.findChild<ui::ComboBox *>(box);
    QVERIFY2(combo, qPrintable(box));
    combo->setFocus();
    // QTest::keyClicks knows Latin keys only: each character goes as the text of a key.
    for (const QChar ch : text) {
        QTest::sendKeyEvent(QTest::Press, combo, Qt::Key_unknown, QString(ch), Qt::NoModifier);
        QTest::sendKeyEvent(QTest::Release, combo, Qt::Key_unknown, QString(ch), Qt::NoModifier);
    }
    // Holds only if the box was empty before, and shows that nothing was completed or replaced
    // while typing.
    QCOMPARE(combo->text(), text);
}

// Reads the cells by row number and does not step through the query, since tests go on to check
// which publication is current.
QList<int> catalogueKeys(ReaderBench &b) {
    QList<int> keys;
    data::Query *q = b.form5->ADOQuery6;
    for (int r = 0; r < q->recordCount(); ++r)
        keys << q->cellValue(r, q->fieldIndex("Код_издания")).toInt();
    return keys;
}

} // namespace

// withSearchDialog() runs the given steps on the shown dialog and tells whether it was still open
// after them. The message that a search will bring is planned beforehand, because it appears while
// the click or key is still being handled.
class TestSearchDialog : public QObject {
    Q_OBJECT
private slots:
    void listsAreFilledOnceInValueOrder() {
        ReaderBench b;
        TForm22 &d = *b.form22;
        auto items = [](ui::ComboBox *c) {
            QStringList l;
            for (int i = 0; i < c->itemCount(); ++i)
                l << c->item(i);
            return l;
        };
        // Each value is offered once: four publications share two kinds and three languages. The
        // titles are sorted as well, so they do not follow the order of the publications.
        QCOMPARE(items(d.ComboBox1), (QStringList{"Журнал", "Книга"}));
        QCOMPARE(items(d.ComboBox2), QStringList{"Стереотипное"});
        QCOMPARE(items(d.ComboBox4), (QStringList{"Поэзия", "Проза"}));
        QCOMPARE(items(d.ComboBox5), (QStringList{"Пушкин А.С.", "Толстой Л.Н.", "Чехов А.П."}));
        QCOMPARE(items(d.ComboBox6), (QStringList{reader_tests::kTitles[3], reader_tests::kTitles[1],
                                                  reader_tests::kTitles[0], reader_tests::kTitles[2]}));
        QCOMPARE(items(d.ComboBox10), (QStringList{"Английский", "Немецкий", "Русский"}));
        // Added when the dialog already exists. Showing it again must not read the lists anew, so
        // the authors stay at three.
        b.db.exec("insert into Авторы (Автор_ФИО) values ('Гоголь Н.В.')");
        b.form5->Show();
        b.withSearchDialog([&](TForm22 &) {});
        QCOMPARE(d.ComboBox5->itemCount(), 3); // not offered until the next start
    }

    // A list longer than what a dataset reads at open is read as it is looked at, and later
    // as a whole: both times the titles as they were at creation, in the query's order.
    void aLongListShowsTheRowsAsTheyWereAtCreation() {
        ReaderBench b;
        TForm22 &d = *b.form22;
        QList<QByteArray> titles; // SQLite's order of texts: their bytes
        for (const QString &t : reader_tests::kTitles)
            titles << t.toUtf8();
        // One transaction for the 3000 inserts, since SQLite would otherwise commit each of them
        // separately.
        b.db.exec("begin");
        for (int i = 0; i < 3000; ++i) {
            // Yields every number from 0 to 2999 once but out of order, as 7919 and 3000 have no
            // common factor: i = 1 gives 1919, i = 2 gives 838. The list therefore cannot be right
            // merely by keeping the order of insertion. Padding to four digits makes the order of
            // the bytes that of the numbers.
            const QString title = QString("Том %1").arg((i * 7919) % 3000, 4, 10, QChar('0'));
            b.db.exec("insert into Заглавия (Заглавие) values (?)", {title});
            titles << title.toUtf8();
        }
        b.db.exec("commit");
        std::sort(titles.begin(), titles.end());
        QStringList expected;
        for (const QByteArray &t : titles)
            expected << QString::fromUtf8(t);
        // Fills the lists a second time, now from the long table: the bench made the dialog when
        // there were only four titles.
        d.FormCreate();
        // Changed after creation: not offered until the next start.
        b.db.exec("insert into Заглавия (Заглавие) values ('Азбука')");
        // With the insert above and the delete below, this covers the three ways in which a list
        // read too late would differ: a title too many, one changed and one gone.
        b.db.exec("update Заглавия set Заглавие='Яблоко' where Заглавие='Том 0000'");
        b.db.exec("delete from Заглавия where Заглавие='Том 2999'");

        auto entries = [&] {
            QStringList l;
            for (int i = 0; i < d.ComboBox6->itemCount(); ++i)
                l << d.ComboBox6->item(i);
            return l;
        };
        // Filling the list selects nothing.
        QCOMPARE(d.ComboBox6->itemIndex(), -1);
        b.form5->Show();
        // The typed title has been deleted from the table, so the search comes back empty and
        // asks. No closes the dialog.
        b.dialogs.planQuestion(false, kNothingFound);
        b.withSearchDialog([&](TForm22 &dialog) {
            type(dialog, "ComboBox6", "Том 2999"); // gone now: listed, but nothing is found
            QTest::keyClick(dialog.ComboBox6, Qt::Key_Return);
        });
        QVERIFY(b.dialogs.done());
        // Looked up in the rows as they were, before any entry near it was read.
        QCOMPARE(d.ComboBox6->itemIndex(), int(expected.indexOf("Том 2999")));
        QCOMPARE(d.ComboBox6->text(), QString("Том 2999"));
        // Reading every entry also makes the list complete, so that the second search below looks
        // the title up in a list already read.
        QCOMPARE(entries(), expected); // entry by entry
        b.dialogs.planQuestion(false, kNothingFound);
        b.withSearchDialog([&](TForm22 &dialog) {
            type(dialog, "ComboBox6", "Том 2999");
            QTest::keyClick(dialog.ComboBox6, Qt::Key_Return);
        });
        QCOMPARE(d.ComboBox6->itemIndex(), int(expected.indexOf("Том 2999"))); // and among the entries read
    }

    // The dialog's own texts, blanks included, and each caption beside its box, in order.
    void captionsStandBesideTheirBoxes() {
        ReaderBench b;
        TForm22 &d = *b.form22;
        QCOMPARE(d.caption(), QString("Поиск нужного издания"));
        QCOMPARE(ui::withoutMnemonic(d.Button1->text()), QString("Найти   издания "));
        auto *group = d.findChild<QGroupBox *>("GroupBox1");
        QVERIFY(group);
        QCOMPARE(group->title(), QString("Критерии поиска"));
        auto *form = qobject_cast<QFormLayout *>(group->layout());
        QVERIFY(form);
        QStringList rows;
        // The rows are taken from the form layout from top to bottom, so the comparison covers the
        // order of the boxes as well as the pairing.
        for (int r = 0; r < form->rowCount(); ++r) {
            auto *label = qobject_cast<QLabel *>(form->itemAt(r, QFormLayout::LabelRole)->widget());
            QWidget *box = form->itemAt(r, QFormLayout::FieldRole)->widget();
            QVERIFY(label && box);
            rows << label->text() + " " + box->objectName();
        }
        QCOMPARE(rows,
                 (QStringList{"Вид издания ComboBox1", "Характер_переиздания ComboBox2", "Предметная_рубрика ComboBox4",
                              "Автор ComboBox5", "Заглавие ComboBox6", "Язык ComboBox10"}));
    }

    // Without a criterion the constant head and ordering alone.
    void searchWithoutACriterionRunsTheConstantText() {
        ReaderBench b;
        b.form5->Show();
        b.dialogs.planInformation(found(4));
        b.withSearchDialog([&](TForm22 &d) { QTest::mouseClick(d.Button1, Qt::LeftButton); });
        QVERIFY(b.dialogs.done());
        // The four blanks stand where a criterion would go. Activation runs a text with other
        // blanks and a closing semicolon, so this match also shows that the search ran its own.
        QCOMPARE(b.form5->ADOQuery6->text(), QString("select *  from  Запрос4_Издания    order by Код_издания"));
    }

    // The first box with a text supplies the one criterion.
    void searchListsTheMatchesWithTheirNumber_data() {
        QTest::addColumn<QStringList>("typed"); // box, text, box, text ...
        QTest::addColumn<QList<int>>("publications");
        QTest::newRow("all boxes empty") << QStringList{} << QList<int>{1, 2, 3, 4};
        // The language is typed first, yet the author decides. Publication 4 is in English, so
        // applying both criteria would not find it, and using the language alone would not either.
        QTest::newRow("author before language")
            << QStringList{"ComboBox10", "Русский", "ComboBox5", "Толстой Л.Н."} << QList<int>{2, 4};
        QTest::newRow("kind before everything")
            << QStringList{"ComboBox1", "Журнал", "ComboBox4", "Поэзия", "ComboBox6", "Война и мир"} << QList<int>{3};
        QTest::newRow("subject") << QStringList{"ComboBox4", "Проза"} << QList<int>{2, 3, 4};
        QTest::newRow("reissue kind") << QStringList{"ComboBox2", "Стереотипное"} << QList<int>{1};
        // The quotes are part of the value and have to reach the query unchanged for the title to
        // match.
        QTest::newRow("quotes in the title") << QStringList{"ComboBox6", reader_tests::kTitles[3]} << QList<int>{4};
        QTest::newRow("language") << QStringList{"ComboBox10", "Английский"} << QList<int>{3, 4};
    }
    void searchListsTheMatchesWithTheirNumber() {
        QFETCH(QStringList, typed);
        QFETCH(QList<int>, publications);
        ReaderBench b;
        b.form5->Show();
        // The message must name exactly as many publications as the row lists.
        b.dialogs.planInformation(found(int(publications.size())));
        const bool open = b.withSearchDialog([&](TForm22 &d) {
            // Takes box and text in pairs, so i moves by two. An empty list types nothing.
            for (int i = 0; i + 1 < typed.size(); i += 2)
                type(d, typed[i], typed[i + 1]);
            QTest::mouseClick(d.Button1, Qt::LeftButton);
        });
        // A search with matches closes the dialog by itself.
        QVERIFY(!open);
        QVERIFY(b.dialogs.done());
        QList<int> keys;
        for (int p : publications)
            keys << b.publications[p - 1];
        QCOMPARE(catalogueKeys(b), keys);
        QCOMPARE(b.form5->DBGrid6->model()->rowCount(), int(publications.size()));
        // The details belong to the first publication found.
        QCOMPARE(b.currentPublication(), keys.first());
        QCOMPARE(b.creatorsShown(), publications.first());
        // Of the four, only publication 3 has a count of 0. The row that finds 4 alone still
        // expects the in-stock text, as its count is -1.
        QCOMPARE(b.form5->Label3->text(), publications.first() == 3 ? TForm5::kNoStock : TForm5::kInStock);
    }

    // Choosing with the arrow keys and pressing Enter in the box.
    void choosingFromTheListSearches() {
        ReaderBench b;
        b.form5->Show();
        b.dialogs.planInformation(found(1));
        b.withSearchDialog([&](TForm22 &d) {
            d.ComboBox5->setFocus();
            QTest::keyClick(d.ComboBox5, Qt::Key_Down); // first entry: Пушкин А.С.
            QCOMPARE(d.ComboBox5->text(), QString("Пушкин А.С."));
            QTest::keyClick(d.ComboBox5, Qt::Key_Return); // the box has the focus, not its entry
        });
        QVERIFY(b.dialogs.done());
        QCOMPARE(catalogueKeys(b), QList<int>{b.publications[0]});
    }

    // No match: Yes empties the boxes and keeps the dialog open; No closes it. Either way
    // the catalogue stays empty and the details with it.
    void noMatchAsksWhetherToSearchAgain_data() {
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("again");
        QTest::newRow("text in no list, Yes") << "ComboBox5"
                                              << "Гоголь Н.В." << true;
        QTest::newRow("text in no list, No") << "ComboBox5"
                                             << "Гоголь Н.В." << false;
        // Two blanks count as a text. If they were trimmed away, the search would have no
        // criterion and find all four publications.
        QTest::newRow("blanks are a criterion") << "ComboBox1"
                                                << "  " << false;
        // Put into the statement unescaped, the quote would break it and bring an error in place
        // of the question.
        QTest::newRow("a quote alone") << "ComboBox6"
                                       << "'" << false;
    }
    void noMatchAsksWhetherToSearchAgain() {
        QFETCH(QString, box);
        QFETCH(QString, text);
        QFETCH(bool, again);
        ReaderBench b;
        b.form5->Show();
        b.dialogs.planQuestion(again, kNothingFound);
        QStringList afterwards;
        const bool open = b.withSearchDialog([&](TForm22 &d) {
            type(d, box, text);
            // Publications in this language exist, so a search that used this box would find some
            // and never ask.
            type(d, "ComboBox10", "Русский"); // later boxes are ignored
            QTest::mouseClick(d.Button1, Qt::LeftButton);
            // Read within the steps: the question has been answered by the time the click returns,
            // so these are the texts the answer left.
            for (ui::ComboBox *c : boxes(d))
                afterwards << c->text();
        });
        QVERIFY(b.dialogs.done());
        QCOMPARE(open, again);
        if (again)
            QCOMPARE(afterwards, QStringList(6, QString()));
        QCOMPARE(b.form5->ADOQuery6->recordCount(), 0);
        QCOMPARE(b.form5->DBGrid6->model()->rowCount(), 0);
        QCOMPARE(b.creatorsShown(), 0);
        QCOMPARE(b.shown("Количество_наличия"), QString());
        QCOMPARE(b.shown("Название"), QString());
        // Neither stock text applies without a current publication, so the label is empty.
        QCOMPARE(b.form5->Label3->text(), QString());

        // Nothing to order now.
        b.dialogs.planInformation(TForm5::kNoPublication);
        QTest::mouseClick(b.form5->Button4, Qt::LeftButton);
        QVERIFY(b.dialogs.done());
        // The three orders that were there before: the refusal stored nothing.
        QCOMPARE(b.db.scalar("select count(*) from Заказы_книг").toInt(), 3);
    }

    void showingAgainStartsWithEmptyBoxes() {
        ReaderBench b;
        b.form5->Show();
        b.dialogs.planInformation(found(1));
        b.withSearchDialog([&](TForm22 &d) {
            type(d, "ComboBox6", "Война и мир");
            type(d, "ComboBox10", "Русский");
            QTest::mouseClick(d.Button1, Qt::LeftButton);
        });
        QStringList texts;
        int items = 0;
        b.withSearchDialog([&](TForm22 &d) {
            for (ui::ComboBox *c : boxes(d)) {
                texts << c->text();
                items += c->itemCount();
            }
        });
        QCOMPARE(texts, QStringList(6, QString()));
        // Emptying a box clears its text, not its list: the six boxes still offer 15 entries
        // together, in the order of boxes().
        QCOMPARE(items, 2 + 1 + 2 + 3 + 4 + 3);
        QVERIFY(b.dialogs.done());
    }

    void closingTheDialogSearchesNothing() {
        ReaderBench b;
        b.form5->Show();
        // Moves to the second publication first, since a catalogue read again would show by being
        // back on the first.
        b.form5->DBNavigator1->press(ui::NavigateButton::Next);
        const bool open = b.withSearchDialog([&](TForm22 &d) {
            // This author is in no list, so a search run by closing would ask its question, and
            // the count of dialogs would not stay 0.
            type(d, "ComboBox5", "Гоголь Н.В.");
            d.close(); // the window's close box
        });
        QVERIFY(!open);
        QCOMPARE(b.dialogs.count(), 0);
        QCOMPARE(catalogueKeys(b), b.publications);
        QCOMPARE(b.currentPublication(), b.publications[1]);
        QCOMPARE(b.creatorsShown(), 2);
    }

    void showAllUndoesASearch() {
        ReaderBench b;
        b.form5->Show();
        b.dialogs.planInformation(found(2));
        b.withSearchDialog([&](TForm22 &d) {
            type(d, "ComboBox10", "Английский");
            QTest::mouseClick(d.Button1, Qt::LeftButton);
        });
        // The search finds publications 3 and 4, and the details show the first of them, whose
        // count is 0. Both the creators and the label must change when all are listed again.
        QCOMPARE(b.creatorsShown(), 3);
        QCOMPARE(b.form5->Label3->text(), TForm5::kNoStock);
        QTest::mouseClick(b.form5->Button2, Qt::LeftButton);
        QCOMPARE(catalogueKeys(b), b.publications);
        QCOMPARE(b.currentPublication(), b.publications[0]);
        QCOMPARE(b.creatorsShown(), 1);
        QCOMPARE(b.form5->Label3->text(), TForm5::kInStock);
        QVERIFY(b.dialogs.done());
    }

    // The search result stays when the dialog closes: that is no activation of the reader window.
    void searchResultStaysAfterTheDialogCloses() {
        ReaderBench b;
        b.form5->Show();
        // Activation would select the profile tab and read the whole catalogue. Staying on tab 2
        // with a single row rules that out.
        b.clickTab(2);
        b.dialogs.planInformation(found(1));
        b.withSearchDialog([&](TForm22 &d) {
            type(d, "ComboBox1", "Журнал");
            QTest::mouseClick(d.Button1, Qt::LeftButton);
        });
        QCOMPARE(b.form5->PageControl1->tabIndex(), 2);
        QCOMPARE(catalogueKeys(b), QList<int>{b.publications[2]});
        // Adding after a search orders the publication found: its only copy is out.
        b.dialogs.planInformation(TForm5::kNoStock);
        QTest::mouseClick(b.form5->Button4, Qt::LeftButton);
        QVERIFY(b.dialogs.done());
    }
};

LIBRARY_TEST(TestSearchDialog)
#include "test_search_dialog.moc"
