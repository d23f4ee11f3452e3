// The thirteen reference lists: their shape, a row added through the navigator (stored,
// shown, and offered at once also in pick mode), and the picks into the publication editor:
// text first into the editor's view, key into Издание, nothing posted, the list closed.

#include "support/catalogue_fixture.h"
#include "support/registry.h"
#include "ui/application.h"

#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>

using namespace catalogue_tests;

namespace {

// What each list is, written down independently of the windows.
struct Case {
    int form;
    QString caption;
    QSize size;
    QString sql;
    QStringList columns; // "field|title|width" (width -1: not given)
    QString pickButton;
    QString table; // the table its rows are stored in
    QString key;
    QString value;        // the column a user types and a pick shows
    QString editorButton; // opens it in pick mode
    QString editorBox;    // where the editor shows the picked text
};

const QList<Case> &cases() {
    static const QList<Case> all{
        {6,
         "Виды изданий",
         {371, 293},
         "select * from  Вид_издания  order by Код_вида_издания;",
         {"Код_вида_издания|Код_вида_издания|-1", "Название_вида|Название_вида_издания|200"},
         "Button1",
         "Вид_издания",
         "Код_вида_издания",
         "Название_вида",
         "Button1",
         "DBEdit2"},
        {7,
         "Предметная рубрика",
         {565, 344},
         "select * from  Предметная_рубрика  order by Код_предметной_рубрики;",
         {"Код_предметной_рубрики|Код_предметной_рубрики|-1", "Предметная_рубрика|Предметная_рубрика|340"},
         "Button1",
         "Предметная_рубрика",
         "Код_предметной_рубрики",
         "Предметная_рубрика",
         "Button2",
         "DBEdit3"},
        {8,
         "Издательства",
         {560, 365},
         "select * from  Запрос3_Издательства_города  order by Код_издательства;",
         {"Код_издательства|Код_издательства|-1", "Название|Название|150", "Город|Город|155"},
         "Button2",
         "Издательства",
         "Код_издательства",
         "Название",
         "Button6",
         "DBEdit20"},
        {9,
         "Города",
         {377, 415},
         "select * from  Города  order by Код_города;",
         {"Код_города|Код_города|-1", "Город|Город|250"},
         "",
         "Города",
         "Код_города",
         "Город",
         "",
         ""},
        {10,
         "Редакторы",
         {364, 344},
         "select * from  Редакторы  order by Код_редактора;",
         {"Код_редактора|Код_редактора|-1", "Редактор_ФИО|Редакторы|300"},
         "Button2",
         "Редакторы",
         "Код_редактора",
         "Редактор_ФИО",
         "Button8",
         "DBEdit22"},
        {11,
         "Составители",
         {387, 332},
         "select * from  Составители  order by Код_составителя;",
         {"Код_составителя|Код_составителя|-1", "Составитель_ФИО|Составитель|300"},
         "Button2",
         "Составители",
         "Код_составителя",
         "Составитель_ФИО",
         "Button11",
         "DBEdit25"},
        {12,
         "Характер переиздания ",
         {377, 331},
         "select * from  Характеры  order by Код_характера_переиздания;",
         {"Код_характера_переиздания|Код_характера_переиздания|-1", "Характер_переиздания|Характер_переиздания|200"},
         "Button1",
         "Характеры",
         "Код_характера_переиздания",
         "Характер_переиздания",
         "Button5",
         "DBEdit18"},
        {13,
         "Языки",
         {361, 339},
         "select * from  Языки  order by Код_языка;",
         {"Код_языка|Код_языка|-1", "Язык|Язык|200", "Сокращение|Сокращение|100"},
         "Button2",
         "Языки",
         "Код_языка",
         "Язык",
         "Button7",
         "DBEdit15"},
        {14,
         "Переводчики",
         {359, 345},
         "select * from  Переводчики  order by Код_переводчика;",
         {"Код_переводчика|Код_переводчика|-1", "Переводчик_ФИО|Переводчик|300"},
         "Button2",
         "Переводчики",
         "Код_переводчика",
         "Переводчик_ФИО",
         "Button9",
         "DBEdit23"},
        {15,
         "Художники",
         {359, 325},
         "select * from  Художники  order by Код_художника;",
         {"Код_художника|Код_художника|-1", "Художник_ФИО|Художник|300"},
         "Button2",
         "Художники",
         "Код_художника",
         "Художник_ФИО",
         "Button10",
         "DBEdit24"},
        {16,
         "Авторы",
         {371, 356},
         "select * from  Авторы  order by Код_автора;",
         {"Код_автора|Код_автора|85", "Автор_ФИО|Автор|350"},
         "Button1",
         "Авторы",
         "Код_автора",
         "Автор_ФИО",
         "Button3",
         "DBEdit4"},
        {17,
         "Заглавия",
         {489, 425},
         "select * from Заглавия  order by Код_заглавия;",
         // The key column is as wide as its bold title (95 pixels cut it).
         {"Код_заглавия|Код_заглавия|-1", "Заглавие|Заглавие|500"},
         "Button1",
         "Заглавия",
         "Код_заглавия",
         "Заглавие",
         "Button4",
         "DBEdit5"},
        {18,
         "Аннотации",
         {439, 367},
         "select * from Аннотации  order by Код_аннотации;",
         {},
         "Button2",
         "Аннотации",
         "Код_аннотации",
         "Аннотация",
         "Button12",
         "DBMemo1"},
    };
    return all;
}

const Case &caseOf(int form) {
    for (const Case &c : cases())
        if (c.form == form)
            return c;
    qFatal("no case for form %d", form);
}

void addRows(bool pickListsOnly) {
    QTest::addColumn<int>("form");
    for (const Case &c : cases())
        if (!pickListsOnly || !c.pickButton.isEmpty())
            QTest::newRow(qPrintable(QString("TForm%1 %2").arg(c.form).arg(c.caption.trimmed()))) << c.form;
}

// The text the editor shows in its box for a pick.
QString editorText(TForm19 *editor, const Case &c) {
    if (auto *memo = editor->findChild<ui::DBMemo *>(c.editorBox))
        return memo->text();
    return editor->findChild<ui::DBEdit *>(c.editorBox)->text();
}

QPushButton *editorButton(TForm19 *editor, const Case &c) { return editor->findChild<QPushButton *>(c.editorButton); }

// Makes the row of `list` whose value column shows `text` the current one, by the grid
// (or, for the annotations, by the navigator).
bool goToRow(catalogue::ReferenceList *list, const Case &c, const QString &text) {
    if (auto *grid = list->findChild<ui::DBGrid *>("DBGrid1")) {
        const int col = grid->columnOf(c.value);
        for (int r = 0; r < grid->model()->rowCount(); ++r)
            if (grid->cellText(r, col) == text) {
                grid->setCurrentIndex(grid->model()->index(r, col));
                return grid->dataSet()->fieldByName(c.value).asString() == text;
            }
        return false;
    }
    auto *nav = list->findChild<ui::DBNavigator *>("DBNavigator2");
    auto *memo = list->findChild<ui::DBMemo *>("DBMemo1");
    press(nav, ui::NavigateButton::First);
    for (int i = 0; i < 100 && memo->text() != text; ++i)
        if (!press(nav, ui::NavigateButton::Next))
            break;
    return memo->text() == text;
}

// Types `text` into the value of the list's current row: into its grid cell, or the memo.
bool typeValue(catalogue::ReferenceList *list, const Case &c, const QString &text) {
    if (auto *grid = list->findChild<ui::DBGrid *>("DBGrid1")) {
        const QModelIndex cell = grid->model()->index(grid->dataSet()->currentIndex(), grid->columnOf(c.value));
        grid->setCurrentIndex(cell);
        grid->edit(cell);
        auto *entry = qobject_cast<QLineEdit *>(grid->indexWidget(cell));
        if (!entry)
            return false;
        typeText(entry, text);
        return true;
    }
    typeText(list->findChild<ui::DBMemo *>("DBMemo1"), text);
    return true;
}

QString newValue(const Case &c) {
    return c.form == 18 ? QString("Новая аннотация.\nВо второй строке продолжение.") : "Новое " + c.value;
}

} // namespace

class TestReferenceLists : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { qApp->setQuitOnLastWindowClosed(false); }

    void shape_data() { addRows(false); }
    void shape() {
        QFETCH(int, form);
        const Case &c = caseOf(form);
        CatalogueBench bench;
        seedCatalogue(bench.db);
        bench.createWindows();
        catalogue::ReferenceList *list = bench.list(form);

        QCOMPARE(list->objectName(), QString("Form%1").arg(form));
        QCOMPARE(list->caption(), c.caption);
        if (form == 8) { // wider where the columns and the cities beside them need it
            QCOMPARE(list->clientSize().height(), c.size.height());
            QVERIFY(list->clientSize().width() >= c.size.width());
        } else {
            QCOMPARE(list->clientSize(), c.size);
        }
        auto *query = list->findChild<data::Query *>("ADOQuery5");
        QVERIFY(query && query->active());
        QCOMPARE(query->sql(), QStringList{c.sql});
        QCOMPARE(query->recordCount(), form == 9 ? 3 : 2);

        auto *grid = list->findChild<ui::DBGrid *>("DBGrid1");
        QCOMPARE(grid != nullptr, !c.columns.isEmpty());
        if (grid) {
            list->Show();
            QStringList shown;
            for (int i = 0; i < grid->model()->columnCount(); ++i) {
                const int width = grid->column(i).width;
                shown << QString("%1|%2|%3")
                             .arg(grid->column(i).field,
                                  grid->model()->headerData(i, Qt::Horizontal, Qt::DisplayRole).toString())
                             .arg(width);
                if (width > 0)
                    QCOMPARE(grid->columnWidth(i), width);
            }
            QCOMPARE(shown, c.columns);
            QVERIFY(grid->boldMaroon());
            QVERIFY(grid->titlesBold());
            QCOMPARE(grid->cellText(0, 1), query->cellText(0, query->fieldIndex(c.value)));
            list->Hide();
        } else {
            auto *key = list->findChild<ui::DBEdit *>();
            QVERIFY(key && key->isReadOnly());
            QCOMPARE(key->fieldName(), QString("Код_аннотации"));
            QCOMPARE(key->text(), QString("1"));
            QVERIFY(list->findChild<QLabel *>("Label1"));
            QCOMPARE(list->findChild<QLabel *>("Label1")->text(), QString("Код_аннотации"));
            auto *group = list->findChild<QGroupBox *>();
            QVERIFY(group);
            QCOMPARE(group->title(), QString("Аннотация:"));
            auto *memo = group->findChild<ui::DBMemo *>();
            QVERIFY(memo && !memo->isReadOnly());
            QCOMPARE(memo->text(), QString("Роман-эпопея."));
        }

        auto *nav = list->findChild<ui::DBNavigator *>("DBNavigator2");
        QVERIFY(nav);
        QCOMPARE(nav->visibleButtons(), ui::DBNavigator::Buttons(ui::DBNavigator::AllButtons));

        QPushButton *pick = list->pickButtonWidget();
        QCOMPARE(pick ? pick->objectName() : QString(), c.pickButton);
        if (pick) {
            QCOMPARE(ui::withoutMnemonic(pick->text()), QString("Выбрать"));
            QVERIFY(pick->font().bold());
            QVERIFY(!pick->isEnabled());
            QVERIFY(pick->isHidden());
        }
        QCOMPARE(list->findChild<QLabel *>("Banner_1")->text(), QString("Пример дипломной работы"));
        QVERIFY(list->findChild<QLabel *>("Banner_2")->text().startsWith("с сайта  "));
    }

    // A row added through the list's own navigator is stored, shown, and offered at once,
    // also when the editor opens the list to pick from it.
    void addedRowIsStoredAndOfferedInPickMode_data() { addRows(false); }
    void addedRowIsStoredAndOfferedInPickMode() {
        QFETCH(int, form);
        const Case &c = caseOf(form);
        CatalogueBench bench;
        seedCatalogue(bench.db);
        bench.createWindows();
        catalogue::ReferenceList *list = bench.list(form);
        auto *nav = list->findChild<ui::DBNavigator *>("DBNavigator2");
        const QString value = newValue(c);

        bool typed = false;
        auto ran = whenModal(list, [&] {
            QVERIFY(press(nav, ui::NavigateButton::Insert));
            if (form == 8) { // the publisher's city, from the cities grid
                auto *cities = list->findChild<ui::DBGrid *>("DBGrid2");
                cities->setCurrentIndex(cities->model()->index(2, 0)); // Омск
                list->findChild<QPushButton *>("Button1")->click();
            }
            typed = typeValue(list, c, value);
            QVERIFY(press(nav, ui::NavigateButton::Post));
            list->Close();
        });
        list->ShowModal(); // as from the librarian window's menu
        QVERIFY(*ran);
        QVERIFY(typed);
        QVERIFY(bench.dialogs.done());

        const QVariant key =
            bench.db.scalar(QString("select %1 from %2 where %3 = ?").arg(c.key, c.table, c.value), {value});
        QVERIFY2(key.isValid(), "the new row is stored");
        if (form == 8)
            QCOMPARE(bench.db.scalar("select Код_города from Издательства where Код_издательства = ?", {key}).toInt(),
                     3);
        QVERIFY(goToRow(list, c, value)); // shown by the list
        if (form == 8)
            QCOMPARE(list->findChild<ui::DBGrid *>("DBGrid1")->dataSet()->fieldByName("Город").asString(),
                     QString("Омск"));
        if (c.pickButton.isEmpty())
            return;

        // Picked into the first publication, being edited.
        TForm19 *editor = bench.editor;
        editor->Show();
        QVERIFY(press(editor->DBNavigator2, ui::NavigateButton::Edit));
        ran = whenModal(list, [&] {
            QVERIFY(list->inPickMode());
            QVERIFY(goToRow(list, c, value));
            list->pickButtonWidget()->click();
        });
        editorButton(editor, c)->click();
        QVERIFY(*ran);
        QVERIFY(!list->isVisible());
        QVERIFY(!list->inPickMode());
        QCOMPARE(editorText(editor, c), value); // at once, before anything is stored
        if (form == 8)
            QCOMPARE(editor->DBEdit19->text(), QString("Омск"));
        QCOMPARE(bench.db.scalar(QString("select %1 from Издание where Код_издания = 1").arg(c.key)).toInt(), 1);

        editor->Button13->click();
        QVERIFY(bench.dialogs.done());
        QCOMPARE(bench.db.scalar(QString("select %1 from Издание where Код_издания = 1").arg(c.key)), key);
        for (const QString &other : referenceKeys())
            if (other != c.key)
                QCOMPARE(bench.db.scalar(QString("select %1 from Издание where Код_издания = 1").arg(other)).toInt(),
                         1);
        editor->Hide();
    }

    // Every list writes its pick into the right dataset of the editor, the text before the
    // key; a pick of a row being inserted gives its text and a null key, and posts nothing.
    void pickOfUnpostedRowGivesNullKey_data() { addRows(true); }
    void pickOfUnpostedRowGivesNullKey() {
        QFETCH(int, form);
        const Case &c = caseOf(form);
        CatalogueBench bench;
        seedCatalogue(bench.db);
        bench.createWindows();
        catalogue::ReferenceList *list = bench.list(form);
        auto *nav = list->findChild<ui::DBNavigator *>("DBNavigator2");
        TForm19 *editor = bench.editor;
        editor->Show();
        QVERIFY(press(editor->DBNavigator2, ui::NavigateButton::Next)); // the second publication
        QVERIFY(press(editor->DBNavigator2, ui::NavigateButton::Edit));
        const QString value = newValue(c);
        const int before = bench.db.scalar("select count(*) from " + c.table).toInt();

        auto ran = whenModal(list, [&] {
            QVERIFY(press(nav, ui::NavigateButton::Insert));
            QVERIFY(typeValue(list, c, value));
            list->pickButtonWidget()->click();
        });
        editorButton(editor, c)->click();
        QVERIFY(*ran);
        QVERIFY(!list->isVisible());
        QCOMPARE(editorText(editor, c), value);
        auto *listQuery = list->findChild<data::Query *>("ADOQuery5");
        QCOMPARE(listQuery->state(), data::State::Insert); // left as it was: nothing posted
        QCOMPARE(bench.db.scalar("select count(*) from " + c.table).toInt(), before);
        QVERIFY(editor->ADOQuery2->fieldByName(c.key).isNull());

        editor->Button13->click();
        QVERIFY(bench.dialogs.done());
        QVERIFY(bench.db.scalar(QString("select %1 from Издание where Код_издания = 2").arg(c.key)).isNull());
        QCOMPARE(bench.db.scalar("select count(*) from " + c.table).toInt(), before);
        editor->Hide();
    }

    // The editor's navigator has moved away from the edited row (it left editing), its
    // "Выбрать ..." buttons still enabled: the pick fails with the dataset's error and the
    // list stays open in pick mode. Its close box then copies nothing and ends pick mode.
    void pickWhileNotEditingFailsAndCloseBoxEndsPickMode_data() { addRows(true); }
    void pickWhileNotEditingFailsAndCloseBoxEndsPickMode() {
        QFETCH(int, form);
        const Case &c = caseOf(form);
        CatalogueBench bench;
        seedCatalogue(bench.db);
        bench.createWindows();
        catalogue::ReferenceList *list = bench.list(form);
        TForm19 *editor = bench.editor;
        editor->Show();
        QVERIFY(press(editor->DBNavigator2, ui::NavigateButton::Edit));
        QVERIFY(press(editor->DBNavigator2, ui::NavigateButton::Next)); // unchanged: editing ends
        QCOMPARE(editor->ADOQuery5->state(), data::State::Browse);
        QVERIFY(editorButton(editor, c)->isEnabled());
        const QString shown = editorText(editor, c);

        bench.dialogs.planError();
        bool stayedOpen = false;
        auto ran = whenModal(list, [&] {
            list->pickButtonWidget()->click();
            stayedOpen = list->isModalShowing() && list->inPickMode();
            list->close(); // the close box
        });
        editorButton(editor, c)->click();
        QVERIFY(*ran);
        QVERIFY(stayedOpen);
        QVERIFY(bench.dialogs.done());
        QVERIFY2(bench.dialogs.errors().value(0).contains("не в режиме вставки или редактирования"),
                 qPrintable(bench.dialogs.errors().value(0)));
        QVERIFY(!list->inPickMode());
        QVERIFY(!list->pickButtonWidget()->isEnabled());
        QCOMPARE(editorText(editor, c), shown);

        // Opened later from the librarian window's menu, the list shows no pick button.
        bool hiddenThen = false;
        ran = whenModal(list, [&] {
            hiddenThen = list->pickButtonWidget()->isHidden();
            list->close();
        });
        list->ShowModal();
        QVERIFY(*ran);
        QVERIFY(hiddenThen);
        editor->Hide();
    }

    // Closing a list in pick mode with its close box, after moving to another row, copies
    // nothing: the editor's rows keep their values and "Принять" stores the old key.
    void closeBoxCopiesNothing_data() { addRows(true); }
    void closeBoxCopiesNothing() {
        QFETCH(int, form);
        const Case &c = caseOf(form);
        CatalogueBench bench;
        seedCatalogue(bench.db);
        bench.createWindows();
        catalogue::ReferenceList *list = bench.list(form);
        TForm19 *editor = bench.editor;
        editor->Show();
        QVERIFY(press(editor->DBNavigator2, ui::NavigateButton::Edit));
        const QString shown = editorText(editor, c);
        QVERIFY(!shown.isEmpty());

        auto ran = whenModal(list, [&] {
            auto *nav = list->findChild<ui::DBNavigator *>("DBNavigator2");
            QVERIFY(press(nav, ui::NavigateButton::Last));
            list->close();
        });
        editorButton(editor, c)->click();
        QVERIFY(*ran);
        QVERIFY(!list->inPickMode());
        QCOMPARE(editorText(editor, c), shown);
        QCOMPARE(editor->ADOQuery5->state(), data::State::Edit);
        editor->Button13->click();
        QVERIFY(bench.dialogs.done());
        QCOMPARE(bench.db.scalar(QString("select %1 from Издание where Код_издания = 1").arg(c.key)).toInt(), 1);
        editor->Hide();
    }

    // The navigator's delete of a row still referred to, and a post that the database
    // refuses, are shown with their reasons; the list stays as it was, in the same state,
    // and nothing changes in the database.
    void refusedDeleteAndPostLeaveTheList_data() { addRows(false); }
    void refusedDeleteAndPostLeaveTheList() {
        QFETCH(int, form);
        const Case &c = caseOf(form);
        CatalogueBench bench;
        seedCatalogue(bench.db);
        bench.createWindows();
        catalogue::ReferenceList *list = bench.list(form);
        auto *nav = list->findChild<ui::DBNavigator *>("DBNavigator2");
        auto *query = list->findChild<data::Query *>("ADOQuery5");
        const QString count = "select count(*) from " + c.table;
        const int before = bench.db.scalar(count).toInt();
        // Only on this connection, for this case: the database turns every new row down.
        if (testing_support::TempDatabase::onServer())
            bench.db.refuse("refuse_new", "insert", c.table, "новые записи не принимаются");
        else
            bench.db.exec(QString("create temp trigger refuse_new before insert on main.%1"
                                  " begin select raise(abort, 'новые записи не принимаются'); end")
                              .arg(c.table));

        bench.dialogs.planQuestion(true, "Удалить запись?");
        bench.dialogs.planError("Запись нельзя удалить: на неё ссылаются записи других таблиц.");
        bench.dialogs.planError();
        data::State afterPost = data::State::Inactive;
        int rowsAfterPost = 0;
        QString shownAfterPost;
        auto ran = whenModal(list, [&] {
            QVERIFY(press(nav, ui::NavigateButton::Delete)); // the first row, used by a publication
            QCOMPARE(query->recordCount(), before);
            QCOMPARE(query->fieldByName(c.key).asInteger(), 1);
            QCOMPARE(query->state(), data::State::Browse);
            QVERIFY(press(nav, ui::NavigateButton::Insert));
            QVERIFY(typeValue(list, c, newValue(c)));
            QVERIFY(press(nav, ui::NavigateButton::Post));
            afterPost = query->state();
            rowsAfterPost = query->recordCount();
            shownAfterPost = query->fieldByName(c.value).asString();
            QVERIFY(press(nav, ui::NavigateButton::Cancel));
            list->Close();
        });
        list->ShowModal();
        QVERIFY(*ran);
        QVERIFY(bench.dialogs.done());
        QVERIFY2(bench.dialogs.errors().value(1).contains("новые записи не принимаются"),
                 qPrintable(bench.dialogs.errors().value(1)));
        QCOMPARE(afterPost, data::State::Insert);
        QCOMPARE(rowsAfterPost, before + 1);
        QCOMPARE(shownAfterPost, newValue(c));
        QCOMPARE(bench.db.scalar(count).toInt(), before);
        QCOMPARE(query->recordCount(), before);
    }

    // A pick copies the text first, then the key (publishers: name, key, city): with the
    // publication table alone out of editing, the text arrives, the key fails with the
    // dataset's error, nothing after it is copied and the list stays open in pick mode.
    void pickCopiesTextBeforeKey_data() { addRows(true); }
    void pickCopiesTextBeforeKey() {
        QFETCH(int, form);
        const Case &c = caseOf(form);
        CatalogueBench bench;
        seedCatalogue(bench.db);
        bench.createWindows();
        catalogue::ReferenceList *list = bench.list(form);
        TForm19 *editor = bench.editor;
        editor->Show();
        QVERIFY(press(editor->DBNavigator2, ui::NavigateButton::Edit));
        editor->ADOQuery2->cancel();
        const QString cityBefore = editor->DBEdit19->text();

        bench.dialogs.planError();
        bool stayedOpen = false;
        QString second;
        auto ran = whenModal(list, [&] {
            QVERIFY(press(list->findChild<ui::DBNavigator *>("DBNavigator2"), ui::NavigateButton::Last));
            second = list->findChild<data::Query *>("ADOQuery5")->fieldByName(c.value).asString();
            list->pickButtonWidget()->click();
            stayedOpen = list->isModalShowing() && list->inPickMode();
            list->close();
        });
        editorButton(editor, c)->click();
        QVERIFY(*ran);
        QVERIFY(stayedOpen);
        QVERIFY(bench.dialogs.done());
        QVERIFY(bench.dialogs.errors().value(0).contains("не в режиме вставки или редактирования"));
        QCOMPARE(editorText(editor, c), second);
        QCOMPARE(editor->ADOQuery2->fieldByName(c.key).asInteger(), 1);
        QCOMPARE(editor->DBEdit19->text(), cityBefore); // a publisher's city comes after its key
        editor->Hide();
    }

    // A pick from a list with no rows is refused with a message; the editor keeps its values.
    void pickFromEmptyListIsRefused() {
        CatalogueBench bench;
        seedCatalogue(bench.db);
        bench.db.exec("update Издание set Код_автора = null");
        bench.db.exec("delete from Авторы");
        bench.createWindows();
        TForm19 *editor = bench.editor;
        editor->Show();
        QVERIFY(press(editor->DBNavigator2, ui::NavigateButton::Edit));
        bench.dialogs.planError("В списке «Авторы» нет записи, которую можно выбрать.");
        auto *list = bench.list(16);
        auto ran = whenModal(list, [&] {
            list->pickButtonWidget()->click();
            QVERIFY(list->isModalShowing());
            list->close();
        });
        editor->Button3->click();
        QVERIFY(*ran);
        QVERIFY(bench.dialogs.done());
        QVERIFY(editor->ADOQuery2->fieldByName("Код_автора").isNull());
        editor->Hide();
    }
};

LIBRARY_TEST(TestReferenceLists)
#include "test_reference_lists.moc"
