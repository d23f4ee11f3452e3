// The publication editor: three datasets moved together, insert and edit with "Принять"
// (the ten typed values and the cover copied into Издание, keys from the picks), cancel,
// a refused post, the delete with its two questions, the cover picture, and the librarian
// window's refresh on closing.

#include "support/catalogue_fixture.h"
#include "support/registry.h"
#include "ui/application.h"

#include "data/pictures.h"
#include "desk/Unit4.h"

#include <QFile>
#include <QImage>

using namespace catalogue_tests;
using ui::NavigateButton;

namespace {

// The key of the publication each of the three datasets stands on ("-" for none).
QString positions(TForm19 *e) {
    // Keys are joined in the order ADOQuery5, ADOQuery1, ADOQuery2, so "2 2 2" means all three
    // stand on publication 2 and "2 1 2" would mean ADOQuery1 was left behind. The key field is
    // compared, not the row number, because rows with equal numbers in different datasets need not
    // be the same publication. A negative index has no row to read, hence the "-".
    QStringList keys;
    for (data::Query *q : {e->ADOQuery5, e->ADOQuery1, e->ADOQuery2})
        keys << (q->currentIndex() < 0 ? QString("-") : q->fieldByName("Код_издания").asString());
    return keys.join(' ');
}

// Button13 is "Принять"; the other twelve are the "Выбрать ..." buttons. The accept button is part
// of this list, so enabledButtons gives 13 while the window is editing, not 12.
QList<QPushButton *> choiceButtons(TForm19 *e) {
    return {e->Button1, e->Button2, e->Button3,  e->Button4,  e->Button5,  e->Button6, e->Button7,
            e->Button8, e->Button9, e->Button10, e->Button11, e->Button12, e->Button13};
}

// Each bool adds 0 or 1. The tests expect either 0 (browsing) or 13 (editing); a number in between
// means that some button missed the switch.
int enabledButtons(TForm19 *e) {
    int n = 0;
    for (QPushButton *b : choiceButtons(e))
        n += b->isEnabled();
    return n;
}

// Picks the row of list `form` showing `text` through the editor's button.
bool pickInto(CatalogueBench &bench, int form, QPushButton *button, const QString &column, const QString &text) {
    // The reaction to the list window is arranged before the click, because the click opens the
    // list modally and returns only once the list has closed. Inside the reaction the pick button
    // is clicked even when locate found nothing, so that the list still closes; the helper then
    // returns false through `found`. It also returns false if the list never opened (`*ran`) or
    // stayed visible.
    catalogue::ReferenceList *list = bench.list(form);
    bool found = false;
    auto ran = whenModal(list, [&] {
        auto *q = list->findChild<data::Query *>("ADOQuery5");
        found = q->locate(column, text);
        list->pickButtonWidget()->click();
    });
    button->click();
    return *ran && found && !list->isVisible();
}

// The box is held as a pointer to member because every test builds its own editor while the table
// is shared: `e->*t.box` finds the box in whichever window is at hand. `typed` is the text as
// entered and `stored` the value expected back from the database, which differ for dates and the
// price.
struct Typed {
    ui::DBEdit *TForm19::*box;
    const char *column;
    const char *typed;
    QVariant stored;
};

// The ten values a user types, as typed and as stored.
const QList<Typed> &typedValues() {
    // The order of this list matters: typedColumns and the expected lists in the tests walk it
    // from the start, so values and columns are matched by position. Dates go from "15.04.1999" to
    // "1999-04-15"; the price is stored multiplied by 10000, so "245,50" becomes 245.50 * 10000 =
    // 2455000.
    static const QList<Typed> all{
        {&TForm19::DBEdit17, "Библиотечн_шифр", "22.3я7", "22.3я7"},
        {&TForm19::DBEdit13, "Номер_тома", "7", 7},
        {&TForm19::DBEdit14, "Повторность", "3", 3},
        {&TForm19::DBEdit16, "Год_издания", "15.04.1999", "1999-04-15"},
        {&TForm19::DBEdit21, "Авторский_знак", "Ч-34", "Ч-34"},
        {&TForm19::DBEdit26, "Индекс ISBN", "978-5-02-033611-1", "978-5-02-033611-1"},
        {&TForm19::DBEdit28, "Дата_приобретения", "02.11.2021", "2021-11-02"},
        {&TForm19::DBEdit29, "Цена", "245,50", 2455000},
        {&TForm19::DBEdit27, "Количество_общее", "12", 12},
        {&TForm19::DBEdit30, "Количество_наличия", "9", 9},
    };
    return all;
}

// Reads the row straight from the database, past the editor's datasets, so what comes back is what
// was really stored and not what a dataset has buffered. The values come in the order of
// `columns`.
QVariantList storedRow(CatalogueBench &bench, int key, const QStringList &columns) {
    // Column names are put in double quotes because one of them, "Индекс ISBN", contains a space
    // and would otherwise break the statement.
    QStringList quoted;
    for (const QString &c : columns)
        quoted << '"' + c + '"';
    // value(0) on an empty result gives an empty list, so a key that does not exist yields no
    // values instead of an out-of-range access. A caller that loops over the result must therefore
    // know that the row is there.
    return bench.db.rows("select " + quoted.join(", ") + " from Издание where Код_издания = ?", {key}).value(0);
}

QStringList typedColumns() {
    QStringList c;
    for (const Typed &t : typedValues())
        c << t.column;
    return c;
}

// A minimal window to register under number 4 in place of the librarian window. It only counts its
// activations, so a test can tell one call from none or two without the real window's data.
class DeskStandIn : public ui::Form {
public:
    DeskStandIn() : ui::Form("Form4") {}
    int activations = 0;
    void FormActivate() override { ++activations; }
};

// Writes an 8 by 6 picture of one colour and returns the bytes of the file as they are on disk,
// not the pixels. Tests can thus compare a stored cover byte for byte with the file it came from.
QByteArray smallPicture(const QString &path, const char *format, QColor colour) {
    QImage image(8, 6, QImage::Format_RGB32);
    image.fill(colour);
    image.save(path, format);
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

} // namespace

// Each scenario builds its own bench in the same order: seed the database, then create the
// windows, then show the editor. Rows a dataset must see from the start are added before
// createWindows. The seed holds publications 1 to 3; the third has no references. Most scenarios
// first move to publication 2, because accepting and cancelling both return to the first, and only
// from another row does that return show.
class TestPublicationEditor : public QObject {
    Q_OBJECT

private slots:
    // The scenarios show and hide windows one after another; by default Qt ends the application
    // when the last visible window closes, which would cut the run short.
    void initTestCase() { qApp->setQuitOnLastWindowClosed(false); }

    // The left panel's boxes in order, each with its label, column and dataset; the typed
    // ones take input only while the publication is being edited.
    void boxesAndBrowsingState() {
        // `creators` tells which view feeds the box: true for DataSource1, false for DataSource5.
        // `typed` marks the ten boxes open to the keyboard; the others are filled by picks or, for
        // the key, by the database.
        struct Row {
            const char *label, *box, *column;
            bool creators, typed;
        };
        // The position in this table is the label's number: the first row is checked against
        // Label1, the last against Label23. A row inserted or moved here shifts every label after
        // it.
        const Row rows[] = {
            {"Код издания", "DBEdit1", "Код_издания", false, false},
            {"Вид", "DBEdit2", "Название_вида", false, false},
            {"Предметная рубрика", "DBEdit3", "Предметная_рубрика", false, false},
            {"Автор", "DBEdit4", "Автор_ФИО", false, false},
            {"Заглавие", "DBEdit5", "Заглавие", false, false},
            {"Характер_переиздания", "DBEdit18", "Характер_переиздания", false, false},
            {"Библиотечн_шифр", "DBEdit17", "Библиотечн_шифр", false, true},
            {"Номер тома", "DBEdit13", "Номер_тома", false, true},
            {"Повторность", "DBEdit14", "Повторность", false, true},
            {"Издательство", "DBEdit20", "Название", false, false},
            {"Город", "DBEdit19", "Город", false, false},
            {"Год издания", "DBEdit16", "Год_издания", false, true},
            {"Язык", "DBEdit15", "Язык", false, false},
            {"Авторский знак", "DBEdit21", "Авторский_знак", false, true},
            {"Редактор", "DBEdit22", "Редактор_ФИО", true, false},
            {"Переводчик", "DBEdit23", "Переводчик_ФИО", true, false},
            {"Художник", "DBEdit24", "Художник_ФИО", true, false},
            {"Составитель", "DBEdit25", "Составитель_ФИО", true, false},
            {"Индекс ISBN", "DBEdit26", "Индекс ISBN", true, true},
            {"Дата_приобретения", "DBEdit28", "Дата_приобретения", true, true},
            {"Цена", "DBEdit29", "Цена", true, true},
            {"Количество общее", "DBEdit27", "Количество_общее", true, true},
            {"Количество в наличии", "DBEdit30", "Количество_наличия", true, true},
        };
        CatalogueBench bench;
        seedCatalogue(bench.db);
        bench.createWindows();
        TForm19 *e = bench.editor;
        e->Show();
        QCOMPARE(e->caption(), QString("Изменение списка Изданий"));
        QCOMPARE(e->clientSize(), QSize(747, 739));
        // The navigator offers no post button, so storing goes through "Принять" (Button13), which
        // handles all three datasets together.
        QCOMPARE(e->DBNavigator2->visibleButtons(), ui::DBNavigator::Buttons(ui::DBNavigator::AllButPost));
        QCOMPARE(ui::withoutMnemonic(e->Button13->text()), QString("Принять"));
        QVERIFY(e->DBImage1->isHidden());
        QCOMPARE(e->DBImage1->dataSource(), e->DataSource3);
        QCOMPARE(e->DBMemo1->text(), QString("Роман-эпопея."));
        QCOMPARE(e->GroupBox1->title(), QString("Аннотация"));
        QCOMPARE(e->GroupBox2->title(), QString("Иллюстрация обложки"));
        QCOMPARE(ui::withoutMnemonic(e->PopupMenu1->item("N1")->text()), QString("Сохранить в файл изображение"));
        QCOMPARE(ui::withoutMnemonic(e->PopupMenu1->item("N2")->text()), QString("Считать из файла изображение"));
        for (QPushButton *b : choiceButtons(e))
            if (b != e->Button13) {
                QCOMPARE(b->text(), QString("Выбрать ..."));
                QVERIFY(b->font().bold());
            }
        QCOMPARE(positions(e), QString("1 1 1"));
        QCOMPARE(enabledButtons(e), 0);

        // The same checks run twice: pass 0 while browsing, pass 1 after Edit was pressed at the
        // end of pass 0. DBEdit17 is expected read-only in pass 0 and open in pass 1, while
        // DBEdit1 stays read-only in both. The texts checked after the inner loop must not change
        // when editing starts.
        for (int pass = 0; pass < 2; ++pass) {
            int order = 0;
            for (const Row &r : rows) {
                // The counter is raised before use, so the names start at Label1. The box is
                // reached through the label's buddy, which also proves that each label is tied to
                // its own box.
                auto *label = e->findChild<QLabel *>("Label" + QString::number(++order));
                QVERIFY(label);
                QCOMPARE(label->text(), QString(r.label));
                auto *box = qobject_cast<ui::DBEdit *>(label->buddy());
                QVERIFY(box);
                QCOMPARE(box->objectName(), QString(r.box));
                QCOMPARE(box->fieldName(), QString(r.column));
                QCOMPARE(box->dataSource(), r.creators ? e->DataSource1 : e->DataSource5);
                QCOMPARE(box->isReadOnly(), !(pass == 1 && r.typed));
            }
            QCOMPARE(e->DBEdit4->text(), QString("Толстой Л. Н."));
            QCOMPARE(e->DBEdit29->text(), QString("150,00"));
            if (pass == 0)
                QVERIFY(press(e->DBNavigator2, NavigateButton::Edit));
        }
        // One press of Edit has to put the other datasets into editing too; if one stayed in
        // browse, its boxes would take no input or its values would be missing from what is
        // accepted.
        QCOMPARE(enabledButtons(e), 13);
        QCOMPARE(e->ADOQuery2->state(), data::State::Edit);
        QCOMPARE(e->ADOQuery1->state(), data::State::Edit);
        e->Hide();
    }

    void movesTakeTheThreeTogether() {
        CatalogueBench bench;
        seedCatalogue(bench.db);
        bench.createWindows();
        TForm19 *e = bench.editor;
        e->Show();
        // The trace starts on publication 1: two steps forward to 3, one back to 2, then both
        // ends. All three keys are compared after every step, so a dataset that lags for a single
        // move is caught at that move.
        const QList<QPair<NavigateButton, QString>> steps{
            {NavigateButton::Next, "2 2 2"},  {NavigateButton::Next, "3 3 3"}, {NavigateButton::Prior, "2 2 2"},
            {NavigateButton::First, "1 1 1"}, {NavigateButton::Last, "3 3 3"},
        };
        for (const auto &[button, expected] : steps) {
            QVERIFY(press(e->DBNavigator2, button));
            QCOMPARE(positions(e), expected);
        }
        // The walk ends on the third publication, which has no author. Its author box must be
        // empty and not keep the text of the row shown before.
        QCOMPARE(e->DBEdit17->text(), QString("без ссылок"));
        QCOMPARE(e->DBEdit4->text(), QString());

        // While editing: an unchanged row is left (editing ends on all three) ...
        QVERIFY(press(e->DBNavigator2, NavigateButton::Edit));
        QVERIFY(press(e->DBNavigator2, NavigateButton::Prior));
        QCOMPARE(positions(e), QString("2 2 2"));
        for (data::Query *q : {e->ADOQuery5, e->ADOQuery1, e->ADOQuery2})
            QCOMPARE(q->state(), data::State::Browse);
        QCOMPARE(enabledButtons(e), 13); // still enabled, as they were
        // ... a changed one is not: the views only buffer what "Принять" stores, so the move
        // is refused with its reason and nothing typed is lost.
        QVERIFY(press(e->DBNavigator2, NavigateButton::Edit));
        // Typing changes a buffer of ADOQuery5 alone, and that is enough to hold back the move of
        // all three.
        typeInto(e->DBEdit17, "правка");
        bench.dialogs.planError();
        QVERIFY(press(e->DBNavigator2, NavigateButton::Next));
        QVERIFY(bench.dialogs.done());
        QCOMPARE(positions(e), QString("2 2 2"));
        QCOMPARE(e->ADOQuery5->state(), data::State::Edit);
        QCOMPARE(e->DBEdit17->text(), QString("правка"));
        // Accepting after the refused move shows that the refusal left the buffers usable: the
        // typed text still reaches the database, on publication 2.
        e->Button13->click();
        QCOMPARE(storedRow(bench, 2, {"Библиотечн_шифр"}).value(0).toString(), QString("правка"));
        e->Hide();
    }

    // Insert, type, "Принять" without any pick: every reference key null, the typed values
    // stored; the views' new rows were only buffers; the first publication is current.
    void insertThenAcceptWithoutPicks() {
        CatalogueBench bench;
        seedCatalogue(bench.db);
        bench.createWindows();
        TForm19 *e = bench.editor;
        e->Show();
        // Moving to publication 2 first makes the later "1 1 1" meaningful, since the editor has
        // to travel back to the first row.
        QVERIFY(press(e->DBNavigator2, NavigateButton::Next));
        QVERIFY(press(e->DBNavigator2, NavigateButton::Insert));
        QCOMPARE(enabledButtons(e), 13);
        QCOMPARE(e->ADOQuery2->state(), data::State::Insert);
        QCOMPARE(e->ADOQuery1->state(), data::State::Insert);
        // The key box stays empty during an insert, as the key is given only when the row is
        // stored; with three seeded rows the new one becomes 4.
        QCOMPARE(e->DBEdit1->text(), QString());
        for (const Typed &t : typedValues())
            typeInto(e->*t.box, t.typed);
        e->Button13->click();
        QVERIFY(bench.dialogs.done());

        // Checked first because the loop below would have nothing to compare if row 4 did not
        // exist.
        QCOMPARE(bench.db.scalar("select max(Код_издания) from Издание").toInt(), 4);
        for (const QVariant &key : storedRow(bench, 4, referenceKeys()))
            QVERIFY(key.isNull());
        QVariantList expected;
        for (const Typed &t : typedValues())
            expected << t.stored;
        QCOMPARE(storedRow(bench, 4, typedColumns()), expected);
        QVERIFY(storedRow(bench, 4, {"Фото_обложки"}).value(0).isNull());
        QCOMPARE(positions(e), QString("1 1 1"));
        // Four rows in each view: the three seeded ones and the stored one. The rows the views
        // held as buffers during the insert must not remain as extra records.
        QCOMPARE(e->ADOQuery5->recordCount(), 4);
        QCOMPARE(e->ADOQuery1->recordCount(), 4);
        QCOMPARE(enabledButtons(e), 0);
        QVERIFY(e->DBEdit17->isReadOnly());
        e->Hide();
    }

    // Edit, type, "Принять" without picks: the keys stay, the ten typed values are written.
    void editThenAcceptKeepsKeys() {
        CatalogueBench bench;
        seedCatalogue(bench.db);
        bench.createWindows();
        TForm19 *e = bench.editor;
        e->Show();
        // In publication 2 every reference key is 2, so a key that was cleared or taken from
        // another row shows as a different value in the loop below.
        QVERIFY(press(e->DBNavigator2, NavigateButton::Next));
        QVERIFY(press(e->DBNavigator2, NavigateButton::Edit));
        for (const Typed &t : typedValues())
            typeInto(e->*t.box, t.typed);
        e->Button13->click();
        QVERIFY(bench.dialogs.done());
        for (const QVariant &key : storedRow(bench, 2, referenceKeys()))
            QCOMPARE(key.toInt(), 2);
        QVariantList expected;
        for (const Typed &t : typedValues())
            expected << t.stored;
        QCOMPARE(storedRow(bench, 2, typedColumns()), expected);
        // The neighbouring row keeps its own value, and the count below stays 3: the edit updated
        // exactly the intended publication and added none.
        QCOMPARE(storedRow(bench, 1, {"Библиотечн_шифр"}).value(0).toString(), QString("84(2)1"));
        QCOMPARE(positions(e), QString("1 1 1"));
        QCOMPARE(bench.db.scalar("select count(*) from Издание").toInt(), 3);
        e->Hide();
    }

    // Picks and typing, then the navigator's cancel: nothing stored, back on the first.
    void cancelDiscardsPicksAndTyping() {
        CatalogueBench bench;
        seedCatalogue(bench.db);
        bench.createWindows();
        TForm19 *e = bench.editor;
        e->Show();
        QVERIFY(press(e->DBNavigator2, NavigateButton::Next));
        QVERIFY(press(e->DBNavigator2, NavigateButton::Edit));
        // One pick goes into each view: the author box is fed by ADOQuery5, the editor box by
        // ADOQuery1. Cancelling has to drop the buffers of both as well as the typed text.
        QVERIFY(pickInto(bench, 16, e->Button3, "Автор_ФИО", "Толстой Л. Н."));
        QVERIFY(pickInto(bench, 10, e->Button8, "Редактор_ФИО", "Иванов И. И."));
        QCOMPARE(e->DBEdit4->text(), QString("Толстой Л. Н."));
        QCOMPARE(e->DBEdit22->text(), QString("Иванов И. И."));
        typeInto(e->DBEdit17, "новый шифр");
        QVERIFY(press(e->DBNavigator2, NavigateButton::Cancel));
        QVERIFY(bench.dialogs.done());
        // Author and editor keys are still 2 although row 1 of each list was picked, and the typed
        // text is gone as well.
        QCOMPARE(storedRow(bench, 2, {"Код_автора", "Код_редактора", "Библиотечн_шифр"}),
                 (QVariantList{2, 2, "84(2)2"}));
        QCOMPARE(positions(e), QString("1 1 1"));
        QCOMPARE(enabledButtons(e), 0);
        QCOMPARE(e->ADOQuery5->state(), data::State::Browse);
        QCOMPARE(e->ADOQuery1->state(), data::State::Browse);
        QCOMPARE(e->ADOQuery2->state(), data::State::Browse);
        QCOMPARE(e->DBEdit17->text(), QString("84(2)1"));
        e->Hide();
    }

    // A post that is refused leaves the window editing with every value in place; the
    // user corrects and accepts again, or cancels.
    void refusedPostKeepsEverything_data() {
        // Two different causes of refusal: a value that does not fit its column, which the user
        // can correct, and a reference to a row that no longer exists.
        QTest::addColumn<bool>("tooLongMark");
        QTest::newRow("author mark too long") << true;
        QTest::newRow("picked author deleted meanwhile") << false;
    }
    void refusedPostKeepsEverything() {
        QFETCH(bool, tooLongMark);
        CatalogueBench bench;
        seedCatalogue(bench.db);
        // This author becomes number 3, after the two seeded ones. No publication refers to him,
        // so the deletion further down is not itself refused.
        bench.db.exec("insert into Авторы (Автор_ФИО) values ('Гоголь Н. В.')");
        bench.createWindows();
        TForm19 *e = bench.editor;
        e->Show();
        QVERIFY(press(e->DBNavigator2, NavigateButton::Edit));
        QVERIFY(pickInto(bench, 16, e->Button3, "Автор_ФИО", "Гоголь Н. В."));
        // Sixty letters exceed what the column Авторский_знак accepts; the other case uses a short
        // mark so that only the missing author can cause the refusal.
        const QString mark = tooLongMark ? QString(60, QChar(0x416)) : QString("Г-17");
        typeInto(e->DBEdit21, mark);
        typeInto(e->DBEdit26, "978-5-00-000000-0");
        // The deletion must come after the pick: the editor then holds key 3 in its buffer while
        // the row behind it is gone, and the database refuses the reference at the post.
        if (!tooLongMark)
            bench.db.exec("delete from Авторы where Код_автора = 3"); // by another copy of the program
        const QVariantList before = storedRow(bench, 1, {"Код_автора", "Авторский_знак", "Индекс ISBN"});

        bench.dialogs.planError();
        e->Button13->click();
        QVERIFY(bench.dialogs.done());
        const QString why = bench.dialogs.errors().value(0);
        // A too long value must be explained by the name of its column. For the missing author
        // only the word stem "ссыла" is looked for, so the rest of the wording may change without
        // breaking the test.
        QVERIFY2(why.contains(tooLongMark ? "Авторский_знак" : "ссыла"), qPrintable(why));
        QCOMPARE(storedRow(bench, 1, {"Код_автора", "Авторский_знак", "Индекс ISBN"}), before);
        // All three must stay in editing. If one had fallen back to browse, a second "Принять"
        // would store only part of the values.
        QCOMPARE(e->ADOQuery5->state(), data::State::Edit);
        QCOMPARE(e->ADOQuery1->state(), data::State::Edit);
        QCOMPARE(e->ADOQuery2->state(), data::State::Edit);
        QCOMPARE(enabledButtons(e), 13);
        QCOMPARE(e->DBEdit4->text(), QString("Гоголь Н. В."));
        QCOMPARE(e->DBEdit21->text(), mark);
        QCOMPARE(e->DBEdit26->text(), QString("978-5-00-000000-0"));
        QCOMPARE(positions(e), QString("1 1 1"));

        // Only the mark is typed again. The author key 3 and the ISBN expected below come from the
        // first attempt, which proves that the refusal lost nothing.
        if (tooLongMark) { // corrected, accepted
            typeInto(e->DBEdit21, "Г-17");
            e->Button13->click();
            QVERIFY(bench.dialogs.done());
            QCOMPARE(storedRow(bench, 1, {"Код_автора", "Авторский_знак", "Индекс ISBN"}),
                     (QVariantList{3, "Г-17", "978-5-00-000000-0"}));
        } else {
            QVERIFY(press(e->DBNavigator2, NavigateButton::Cancel));
            QCOMPARE(storedRow(bench, 1, {"Код_автора", "Авторский_знак", "Индекс ISBN"}), before);
        }
        QCOMPARE(enabledButtons(e), 0);
        QCOMPARE(positions(e), QString("1 1 1"));
        e->Hide();
    }

    // The navigator's own confirmation, then the editor's question: only the second answer
    // decides. Afterwards the three datasets stand on the same publication.
    void deleteAskedTwice_data() {
        // All four pairs of answers are run both while browsing and while editing. "no, yes" is
        // the telling one: the publication is deleted although the navigator's own question was
        // declined.
        QTest::addColumn<bool>("navigatorYes");
        QTest::addColumn<bool>("editorYes");
        QTest::addColumn<bool>("editing");
        QTest::newRow("yes, yes") << true << true << false;
        QTest::newRow("yes, no") << true << false << false;
        QTest::newRow("no, yes") << false << true << false;
        QTest::newRow("no, no") << false << false << false;
        QTest::newRow("while editing: yes, yes") << true << true << true;
        QTest::newRow("while editing: yes, no") << true << false << true;
        QTest::newRow("while editing: no, yes") << false << true << true;
        QTest::newRow("while editing: no, no") << false << false << true;
    }
    void deleteAskedTwice() {
        QFETCH(bool, navigatorYes);
        QFETCH(bool, editorYes);
        QFETCH(bool, editing);
        CatalogueBench bench;
        seedCatalogue(bench.db);
        bench.createWindows();
        TForm19 *e = bench.editor;
        e->Show();
        QVERIFY(press(e->DBNavigator2, NavigateButton::Next));
        if (editing) {
            QVERIFY(press(e->DBNavigator2, NavigateButton::Edit));
            typeInto(e->DBEdit17, "правка");
        }
        // The questions are planned in the order they appear, each with its expected text, so
        // swapped questions would not pass as the right ones.
        bench.dialogs.planQuestion(navigatorYes, "Удалить запись?");
        bench.dialogs.planQuestion(editorYes, "Вы уверены что хотите удалить запись?");
        QVERIFY(press(e->DBNavigator2, NavigateButton::Delete));
        QVERIFY(bench.dialogs.done());

        QCOMPARE(bench.db.scalar("select count(*) from Издание where Код_издания = 2").toInt(), editorYes ? 0 : 1);
        QCOMPARE(bench.db.scalar("select count(*) from Издание").toInt(), editorYes ? 2 : 3);
        // After deleting 2 the datasets stand on the row that took its place, 3; otherwise they
        // stay on 2.
        QCOMPARE(positions(e), QString(editorYes ? "3 3 3" : "2 2 2"));
        QCOMPARE(e->ADOQuery5->recordCount(), e->ADOQuery2->recordCount());
        QCOMPARE(e->ADOQuery1->recordCount(), e->ADOQuery2->recordCount());
        // A yes to either question ends the editing, even when the second answer keeps the record.
        // With "yes, no" the row survives but the state is browse; only "no, no" leaves the typed
        // text and the 13 enabled buttons.
        const bool stillEditing = editing && !navigatorYes && !editorYes; // nothing happened at all
        QCOMPARE(e->ADOQuery2->state(), stillEditing ? data::State::Edit : data::State::Browse);
        QCOMPARE(e->ADOQuery1->state(), stillEditing ? data::State::Edit : data::State::Browse);
        QCOMPARE(enabledButtons(e), stillEditing ? 13 : 0);
        if (stillEditing) {
            QCOMPARE(e->DBEdit17->text(), QString("правка"));
            // Cancelling returns to publication 1, so one Next must bring all three to 2 again,
            // which also shows the row is still there.
            QVERIFY(press(e->DBNavigator2, NavigateButton::Cancel)); // back on the first
            QVERIFY(press(e->DBNavigator2, NavigateButton::Next));
            QCOMPARE(positions(e), QString("2 2 2"));
        } else { // moving on keeps them together
            QVERIFY(press(e->DBNavigator2, NavigateButton::First));
            QCOMPARE(positions(e), QString("1 1 1"));
        }
        e->Hide();
    }

    // Refresh re-reads the publication view alone: a change made meanwhile by another copy
    // of the program shows there; the creators view and the publication table keep what
    // they read, and the three stay on the same publication.
    void refreshRereadsOnlyThePublicationView() {
        CatalogueBench bench;
        seedCatalogue(bench.db);
        bench.createWindows();
        TForm19 *e = bench.editor;
        e->Show();
        QVERIFY(press(e->DBNavigator2, NavigateButton::Next));
        // Each change lands in a different place: the author's name in ADOQuery5, the editor's
        // name in ADOQuery1, and the publication's own column in both ADOQuery5 and ADOQuery2. The
        // checks below therefore tell exactly which dataset was read again.
        bench.db.exec("update Авторы set Автор_ФИО = 'Чехов Антон Павлович' where Код_автора = 2");
        bench.db.exec("update Редакторы set Редактор_ФИО = 'Петров Пётр Петрович' where Код_редактора = 2");
        bench.db.exec("update Издание set Библиотечн_шифр = 'другой' where Код_издания = 2");
        QVERIFY(press(e->DBNavigator2, NavigateButton::Refresh));
        QVERIFY(bench.dialogs.done());
        QCOMPARE(positions(e), QString("2 2 2"));
        QCOMPARE(e->DBEdit4->text(), QString("Чехов Антон Павлович"));
        QCOMPARE(e->DBEdit17->text(), QString("другой"));
        QCOMPARE(e->DBEdit22->text(), QString("Петров П. П."));
        // Read from the dataset directly, because the box for this column is fed by ADOQuery5 and
        // already shows the new text.
        QCOMPARE(e->ADOQuery2->fieldByName("Библиотечн_шифр").asString(), QString("84(2)2"));
        QCOMPARE(enabledButtons(e), 0);
        e->Hide();
    }

    // A publication that bindings still refer to cannot be deleted: the database's refusal
    // is shown and nothing is removed.
    void refusedDeleteIsExplained() {
        CatalogueBench bench;
        seedCatalogue(bench.db);
        // This row refers to publication 2 and is what makes the database refuse. Both questions
        // are answered yes, so the refusal cannot come from the window.
        bench.db.exec("insert into Переплеты (Номер_переплета, Код_издания, Наличие) values ('0001', 2, true)");
        bench.createWindows();
        TForm19 *e = bench.editor;
        e->Show();
        QVERIFY(press(e->DBNavigator2, NavigateButton::Next));
        bench.dialogs.planQuestion(true, "Удалить запись?");
        bench.dialogs.planQuestion(true, "Вы уверены что хотите удалить запись?");
        bench.dialogs.planError("Запись нельзя удалить: на неё ссылаются записи других таблиц.");
        QVERIFY(press(e->DBNavigator2, NavigateButton::Delete));
        QVERIFY(bench.dialogs.done());
        QCOMPARE(bench.db.scalar("select count(*) from Издание").toInt(), 3);
        QCOMPARE(positions(e), QString("2 2 2"));
        // The views must not drop the row ahead of the database's answer: the count stays 3 and
        // the author is still shown.
        QCOMPARE(e->ADOQuery5->recordCount(), 3);
        QCOMPARE(e->DBEdit4->text(), QString("Чехов А. П."));
        e->Hide();
    }

    // Closing the editor runs the librarian window's activation (when there is one).
    void closingRunsTheLibrarianActivation() {
        CatalogueBench bench;
        seedCatalogue(bench.db);
        bench.createWindows();
        TForm19 *e = bench.editor;
        e->Show();
        // Closing is tried both through the form's own Close() here and through the widget's
        // close() further down; the activation has to happen on the second path as well.
        e->Close(); // no librarian window: closing still works, nothing shown
        QVERIFY(bench.dialogs.done());
        DeskStandIn desk;
        app::forms().setForm(4, &desk);
        e->Show();
        // Showing the editor must not activate the librarian window; only the closing below raises
        // the count to 1.
        QCOMPARE(desk.activations, 0);
        e->close(); // the close box
        QCOMPARE(desk.activations, 1);
        app::forms().setForm(4, nullptr);
        QVERIFY(!e->isVisible());
    }

    // ... so that its catalogue shows what was added and changed here.
    void closingRefreshesTheLibrarianCatalogue() {
        CatalogueBench bench;
        seedCatalogue(bench.db);
        bench.createWindows();
        // The window uses the bench's connection, so it is declared after the bench and is
        // destroyed before it.
        TForm4 desk(bench.db.connection);
        desk.FormCreate();
        // The window is entered twice, through the typed pointer and under number 4, and both
        // entries are cleared at the end because the window lives only in this function.
        app::forms().Form4 = &desk;
        app::forms().setForm(4, &desk);
        QCOMPARE(desk.ADOQuery6->recordCount(), 3);
        TForm19 *e = bench.editor;
        e->Show();
        QVERIFY(press(e->DBNavigator2, NavigateButton::Edit));
        // The accept that follows leaves the editor on the first publication with a new title; the
        // insert then adds a fourth with a single typed value. The count of 4 proves the added row
        // and the title in grid row 0 the changed one.
        QVERIFY(pickInto(bench, 17, e->Button4, "Заглавие", "Вишнёвый сад"));
        e->Button13->click();
        QVERIFY(press(e->DBNavigator2, NavigateButton::Insert));
        typeInto(e->DBEdit17, "новое");
        e->Button13->click();
        e->Close();
        QVERIFY(bench.dialogs.done());
        QCOMPARE(desk.ADOQuery6->recordCount(), 4);
        QCOMPARE(desk.DBGrid6->cellText(0, desk.DBGrid6->columnOf("Заглавие")), QString("Вишнёвый сад"));
        app::forms().setForm(4, nullptr);
        app::forms().Form4 = nullptr;
    }

    // A cover loaded from a file while editing is shown at once and stored by "Принять",
    // as a bitmap also when the file was a PNG or a JPEG.
    void coverLoadedWhileEditingIsStoredAsBitmap_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("format");
        QTest::newRow("bitmap") << "cover.bmp" << QByteArray("BMP");
        QTest::newRow("png") << "cover.png" << QByteArray("PNG");
        QTest::newRow("jpeg") << "cover.jpg" << QByteArray("JPEG");
    }
    void coverLoadedWhileEditingIsStoredAsBitmap() {
        QFETCH(QString, file);
        QFETCH(QByteArray, format);
        CatalogueBench bench;
        seedCatalogue(bench.db);
        bench.createWindows();
        const QString path = bench.db.dir() + "/" + file;
        // The format is passed explicitly, and the returned bytes are kept for the bitmap case,
        // where the stored cover must equal the file.
        const QByteArray bytes = smallPicture(path, format.constData(), Qt::red);
        TForm19 *e = bench.editor;
        e->Show();
        QVERIFY(press(e->DBNavigator2, NavigateButton::Next));
        QVERIFY(press(e->DBNavigator2, NavigateButton::Edit));
        bench.dialogs.planOpenPicture(path);
        e->PopupMenu1->item("N2")->trigger();
        // hasPicture says that the box shows something, changed that it was loaded from a file and
        // not taken from the record.
        QVERIFY(e->DBImage4->hasPicture());
        QVERIFY(e->DBImage4->changed());
        QVERIFY(storedRow(bench, 2, {"Фото_обложки"}).value(0).isNull()); // only shown so far
        e->Button13->click();
        QVERIFY(bench.dialogs.done());

        const QByteArray stored = storedRow(bench, 2, {"Фото_обложки"}).value(0).toByteArray();
        // Bitmap files begin with the letters "BM", which distinguishes a converted picture from
        // PNG or JPEG bytes stored as they were.
        QVERIFY(stored.startsWith("BM"));
        // Only a bitmap file can be expected back unchanged; the other two are converted, so they
        // are judged by size and colour below.
        if (format == "BMP")
            QCOMPARE(stored, bytes);
        const QImage back = data::pictures::decode(stored);
        QCOMPARE(back.size(), QSize(8, 6));
        // JPEG loses detail, so the red of the middle pixel is checked with limits: a value such
        // as (254, 0, 0) passes, while blue or green does not.
        const QColor centre = back.pixelColor(4, 3);
        QVERIFY2(centre.red() > 200 && centre.green() < 60 && centre.blue() < 60, qPrintable(centre.name()));
        QVERIFY(storedRow(bench, 1, {"Фото_обложки"}).value(0).isNull());
        // The next time the publication is shown, the cover comes from the database.
        QVERIFY(press(e->DBNavigator2, NavigateButton::Next));
        QVERIFY(e->DBImage4->hasPicture());
        QVERIFY(!e->DBImage4->changed());
        e->Hide();
    }

    // A cover loaded while only browsing is replaced by the stored one when editing starts;
    // "Принять" then writes the cover the box shows, and leaves the rest as it was.
    void coverLoadedWhileBrowsingIsOnlyShown() {
        CatalogueBench bench;
        seedCatalogue(bench.db);
        const QString stored = bench.db.dir() + "/stored.bmp";
        const QByteArray storedBytes = smallPicture(stored, "BMP", Qt::blue);
        // Stored before the windows are created, so the editor already reads this cover when its
        // datasets open.
        bench.db.exec("update Издание set Фото_обложки = ? where Код_издания = 1", {storedBytes});
        bench.createWindows();
        const QString other = bench.db.dir() + "/other.bmp";
        // The two pictures differ in colour and so in bytes, which lets the comparison below tell
        // the stored cover from the loaded one.
        smallPicture(other, "BMP", Qt::green);
        TForm19 *e = bench.editor;
        e->Show();
        bench.dialogs.planOpenPicture(other);
        e->PopupMenu1->item("N2")->trigger();
        QVERIFY(e->DBImage4->changed());
        QVERIFY(press(e->DBNavigator2, NavigateButton::Edit));
        // Starting to edit takes the cover from the record again: the flag is cleared and the box
        // holds the blue picture. Had the green one stayed, "Принять" would write it over the
        // stored cover.
        QVERIFY(!e->DBImage4->changed());
        QCOMPARE(e->DBImage4->picture().bmp, storedBytes);
        e->Button13->click();
        QVERIFY(bench.dialogs.done());
        QCOMPARE(storedRow(bench, 1, {"Фото_обложки"}).value(0).toByteArray(), storedBytes);
        e->Hide();
    }

    // Saving writes the cover shown to the file exactly as named; cancelling either dialog
    // changes nothing, and an unknown kind of file is refused with its reason.
    void coverSavedToFileAndDialogsCancelled() {
        CatalogueBench bench;
        seedCatalogue(bench.db);
        const QByteArray storedBytes = smallPicture(bench.db.dir() + "/stored.bmp", "BMP", Qt::blue);
        bench.db.exec("update Издание set Фото_обложки = ? where Код_издания = 1", {storedBytes});
        bench.createWindows();
        TForm19 *e = bench.editor;
        e->Show();
        // The name has no extension on purpose: the file must be found under exactly this name,
        // with nothing appended.
        const QString target = bench.db.dir() + "/обложка";
        bench.dialogs.planSavePicture(target);
        e->PopupMenu1->item("N1")->trigger();
        QFile saved(target);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QCOMPARE(saved.readAll(), storedBytes);

        // An empty optional stands for a dialog the user cancels. Both menu items are run that
        // way, and the box must still count as unchanged.
        bench.dialogs.planSavePicture(std::nullopt);
        bench.dialogs.planOpenPicture(std::nullopt);
        e->PopupMenu1->item("N1")->trigger();
        e->PopupMenu1->item("N2")->trigger();
        QVERIFY(!e->DBImage4->changed());

        const QString text = bench.db.dir() + "/notes.txt";
        QFile f(text);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("not a picture");
        f.close();
        bench.dialogs.planOpenPicture(text);
        bench.dialogs.planError();
        e->PopupMenu1->item("N2")->trigger();
        QVERIFY(bench.dialogs.done());
        // The error has to mention the kind of file, and the checks below make sure that the
        // failed load left the former cover in the box, unmarked.
        QVERIFY2(bench.dialogs.errors().value(0).contains("txt"), qPrintable(bench.dialogs.errors().value(0)));
        QCOMPARE(e->DBImage4->picture().bmp, storedBytes);
        QVERIFY(!e->DBImage4->changed());

        QVERIFY(press(e->DBNavigator2, NavigateButton::Next)); // no cover: no file
        bench.dialogs.planSavePicture(bench.db.dir() + "/пусто.bmp");
        e->PopupMenu1->item("N1")->trigger();
        QVERIFY(bench.dialogs.done());
        QVERIFY(!QFile::exists(bench.db.dir() + "/пусто.bmp"));
        e->Hide();
    }
};

// Q_OBJECT is used here in a source file and not in a header, so the moc output has to be included
// after the class; without it the class's meta-object code would be missing at link time.
LIBRARY_TEST(TestPublicationEditor)
#include "test_publication_editor.moc"
