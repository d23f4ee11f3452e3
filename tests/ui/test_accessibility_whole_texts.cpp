// Nothing is cut off where the window has room or the value is the point: status panels,
// the ISBN and the editor among the catalogue's details, the reference lists' values and bold
// key-column titles, the bindings grid's last column, the publishers' city beside the name
// and the readers' mobile telephone. Each
// window is shown (offscreen) over a small database and measured against the metrics of
// the font its text is drawn in.

#include "support/database.h"
#include "support/registry.h"

#include "app/forms.h"
#include "app/session.h"
#include "shell/startup.h"
#include "ui/controls.h"
#include "ui/db_controls.h"
#include "ui/db_grid.h"
#include "ui/scripted_dialogs.h"

#include <QAccessible>
#include <QApplication>
#include <QHeaderView>
#include <QHelpEvent>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionHeader>
#include <QTest>
#include <QToolTip>

namespace {

const QString kIsbn = QStringLiteral("978-5-699-12014-7");
const QString kMobile = QStringLiteral("+7 (912) 345-67-89");

template <typename W>
W *child(QWidget *window, const QString &name) {
    W *w = window->findChild<W *>(name);
    if (!w)
        qWarning("%s has no %s", qPrintable(window->objectName()), qPrintable(name));
    return w;
}

// The column of `grid` whose right edge lies inside the grid's viewport, with nothing scrolled.
bool columnInView(ui::DBGrid *grid, int column) {
    return grid->horizontalScrollBar()->value() == 0 &&
           grid->columnViewportPosition(column) + grid->columnWidth(column) <= grid->viewport()->width();
}

// Whether `edit` shows its whole text: with the cursor at the start nothing is scrolled;
// an entry keeps its cursor in view, so moving it to the end scrolls the text exactly when
// the text is wider than the entry.
bool showsWhole(QLineEdit *edit) {
    auto cursor = [edit] { return edit->inputMethodQuery(Qt::ImCursorRectangle).toRect(); };
    edit->setCursorPosition(0);
    edit->repaint(); // the entry works out what it scrolls while painting
    const int start = cursor().center().x();
    edit->setCursorPosition(int(edit->text().size()));
    edit->repaint();
    const int end = cursor().center().x();
    return end - start == edit->fontMetrics().horizontalAdvance(edit->text());
}

} // namespace

class TestWholeTexts : public QObject {
    Q_OBJECT

    std::unique_ptr<testing_support::TempDatabase> db;
    std::unique_ptr<ui::ScriptedDialogs> dialogs;
    int reader = 0;
    int librarian = 0;

    // Window `n` shown as its user gets it, on its tab `tab`.
    ui::Form *show(int n, int tab = 0) {
        if (n == 5)
            app::session() = TUserSession{"Читатель", reader, "1234567890"};
        else if (n == 4)
            app::session() = TUserSession{"Библиотекарь", librarian, "Смирнова Ольга Петровна"};
        else
            app::session() = TUserSession{"Администратор", 0, ""};
        ui::Form *form = app::forms().form(n);
        form->Show();
        if (auto *pages = form->findChild<ui::PageControl *>("PageControl1"))
            pages->setTabIndex(tab);
        QApplication::processEvents();
        return form;
    }

private slots:
    void initTestCase() {
        db = std::make_unique<testing_support::TempDatabase>();
        dialogs = std::make_unique<ui::ScriptedDialogs>();
        dialogs->setLenient(true);
        reader = int(db->insert("insert into Читатели (Номер_билета, Фамилия, Имя, Телефон_моб) values (?, ?, ?, ?)",
                                {"1234567890", "Петров", "Иван", kMobile}));
        db->insert("insert into Пароли (Тип_пользователя, Код_читателя, Пароль) values (1, ?, 'x')", {reader});
        librarian = int(db->insert("insert into Библиотекари (Фамилия, Имя, Отчество, Телефон_моб) values (?, ?, ?, ?)",
                                   {"Смирнова", "Ольга", "Петровна", kMobile}));
        db->insert("insert into Пароли (Тип_пользователя, Код_библиотекаря, Пароль) values (0, ?, 'x')", {librarian});
        db->exec("insert into Города (Город) values ('Санкт-Петербург')");
        db->exec("insert into Издательства (Название, Код_города) values ('Питер', 1)");
        // The longest values of the demo library's lists.
        db->exec("insert into Редакторы (Редактор_ФИО) values ('Ковалёва Ирина Николаевна')");
        db->exec("insert into Художники (Художник_ФИО) values ('Орлова Марина Александровна')");
        db->exec("insert into Переводчики (Переводчик_ФИО) values ('Козаченко Юрий Владимирович')");
        db->exec("insert into Характеры (Характер_переиздания) values ('Исправленное и дополненное издание')");
        db->exec("insert into Языки (Язык, Сокращение) values ('Французский', 'франц.')");
        // A title no list window has room for.
        db->exec("insert into Заглавия (Заглавие) values (?)", {QString(250, QChar(u'Ж'))});
        const qint64 title = db->insert("insert into Заглавия (Заглавие) values ('Азбука')");
        const qint64 publication = db->insert(
            "insert into Издание (Код_заглавия, Код_издательства, Количество_общее, Количество_наличия,"
            " \"Индекс ISBN\", Код_редактора, Код_художника, Код_переводчика) values (?, 1, 1, 1, ?, 1, 1, 1)",
            {title, kIsbn});
        db->exec("insert into Переплеты (Номер_переплета, Код_издания, Наличие) values ('П-1', ?, true)",
                 {publication});
        shell::createWindows();
    }
    void cleanup() {
        for (int n = 1; n <= 22; ++n)
            if (ui::Form *f = app::forms().form(n))
                f->Hide();
    }
    void cleanupTestCase() {
        shell::destroyWindows();
        app::session() = TUserSession{};
        dialogs.reset();
        db.reset();
    }

    // Every panel is as wide as it was given and as its text needs; the reader window's
    // "Абонементский № читателя" in a panel given 140 pixels among them.
    void statusPanelsShowTheirWholeText_data() {
        QTest::addColumn<int>("window");
        QTest::addColumn<QList<int>>("widths");
        QTest::addRow("administration") << 3 << QList<int>{145, 100, 140, 210, 70, 70, 60, 50};
        QTest::addRow("librarian") << 4 << QList<int>{120, 120, 140, 300, 60, 70, 80, 110, 80, 40};
        QTest::addRow("reader") << 5 << QList<int>{120, 120, 140, 300, 60, 70};
    }
    void statusPanelsShowTheirWholeText() {
        QFETCH(int, window);
        QFETCH(QList<int>, widths);
        auto *bar = child<ui::StatusBar>(show(window), "StatusBar1");
        QVERIFY(bar);
        QCOMPARE(bar->panelCount(), widths.size());
        if (window == 5)
            QCOMPARE(bar->panelText(2), QString("Абонементский № читателя"));
        for (int i = 0; i < bar->panelCount(); ++i) {
            QLabel *panel = bar->panel(i);
            QVERIFY2(panel->width() >= widths[i], qPrintable(QString("panel %1 narrower than given").arg(i)));
            QVERIFY2(panel->width() >= panel->sizeHint().width(), qPrintable(QString("panel %1 cuts \"%2\": %3 < %4")
                                                                                 .arg(i)
                                                                                 .arg(panel->text())
                                                                                 .arg(panel->width())
                                                                                 .arg(panel->sizeHint().width())));
        }
    }

    // The details of the catalogue tab show a 17-character ISBN whole.
    void catalogueDetailsShowTheWholeIsbn_data() {
        QTest::addColumn<int>("window");
        QTest::addColumn<int>("tab");
        QTest::addRow("librarian") << 4 << 2;
        QTest::addRow("reader") << 5 << 2;
    }
    void catalogueDetailsShowTheWholeIsbn() {
        QFETCH(int, window);
        QFETCH(int, tab);
        ui::Form *form = show(window, tab);
        ui::DBEdit *isbn = nullptr;
        for (ui::DBEdit *e : form->findChildren<ui::DBEdit *>())
            if (e->fieldName() == "Индекс ISBN")
                isbn = e;
        QVERIFY(isbn && isbn->isVisible());
        QCOMPARE(isbn->text(), kIsbn);
        QVERIFY2(showsWhole(isbn), qPrintable(QString("%1 pixels wide").arg(isbn->width())));
    }

    // In every reference list the values are whole where the grid has room for them: each
    // column as wide as its bold title and the values it shows need, all of that inside the
    // grid, and the key column as wide as its bold title wherever the values leave it that
    // room. Where the values cannot be whole (a title of 250 letters), the key keeps its title.
    void listValuesWholeKeyColumnsFitTheirBoldTitles_data() {
        QTest::addColumn<int>("window");
        for (int n = 6; n <= 17; ++n)
            QTest::addRow("Form%d", n) << n;
    }
    void listValuesWholeKeyColumnsFitTheirBoldTitles() {
        QFETCH(int, window);
        auto *grid = child<ui::DBGrid>(show(window), "DBGrid1");
        QVERIFY(grid && grid->titlesBold());
        QFont bold = grid->horizontalHeader()->font();
        bold.setBold(true);
        const int margin = grid->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, grid->horizontalHeader());
        auto titleNeeds = [&](int column) {
            const QString title = grid->model()->headerData(column, Qt::Horizontal).toString();
            return QFontMetrics(bold).horizontalAdvance(title) + 2 * margin;
        };
        auto needs = [&](int column) {
            const int values = static_cast<QAbstractItemView *>(grid)->sizeHintForColumn(column);
            // A value column's title as its header measures it.
            return column == 0 ? values : std::max(grid->horizontalHeader()->sectionSizeHint(column), values);
        };
        const int room = grid->viewport()->width();
        int valuesTake = 0;
        for (int c = 1; c < grid->columnCount(); ++c)
            valuesTake += c < grid->columnCount() - 1 ? std::max(grid->column(c).width, needs(c)) : needs(c);
        const int free = room - valuesTake;
        if (free < needs(0)) {
            QCOMPARE(window, 17); // the long title's list
            QVERIFY2(grid->columnWidth(0) >= titleNeeds(0), qPrintable(QString::number(grid->columnWidth(0))));
            return;
        }
        for (int c = 0; c < grid->columnCount(); ++c) {
            const int shown = std::min(grid->columnWidth(c), room - grid->columnViewportPosition(c));
            QVERIFY2(grid->horizontalScrollBar()->value() == 0 && shown >= needs(c),
                     qPrintable(QString("%1: %2 of %3 pixels shown, %4 needed")
                                    .arg(grid->column(c).field)
                                    .arg(shown)
                                    .arg(grid->columnWidth(c))
                                    .arg(needs(c))));
        }
        QVERIFY2(grid->columnWidth(0) >= std::min(titleNeeds(0), free),
                 qPrintable(
                     QString("%1: %2 pixels, %3 free").arg(grid->column(0).field).arg(grid->columnWidth(0)).arg(free)));
    }

    // The reader's catalogue tab shows an editor's whole name, which its window has room for.
    void readerCatalogueShowsTheWholeEditor() {
        ui::Form *form = show(5, 2);
        ui::DBEdit *editor = nullptr;
        for (ui::DBEdit *e : form->findChildren<ui::DBEdit *>())
            if (e->fieldName() == "Редактор_ФИО")
                editor = e;
        QVERIFY(editor && editor->isVisible());
        QCOMPARE(editor->text(), QString("Ковалёва Ирина Николаевна"));
        QVERIFY2(showsWhole(editor), qPrintable(QString("%1 pixels wide").arg(editor->width())));
    }

    // The librarian's bindings grid shows its last column, "Наличие", without scrolling.
    void bindingsGridShowsItsLastColumn() {
        auto *grid = child<ui::DBGrid>(show(4, 3), "DBGrid4");
        QVERIFY(grid && grid->isVisible());
        const int last = grid->columnCount() - 1;
        QCOMPARE(grid->column(last).field, QString("Наличие"));
        QVERIFY2(columnInView(grid, last),
                 qPrintable(QString("ends at %1 in %2")
                                .arg(grid->columnViewportPosition(last) + grid->columnWidth(last))
                                .arg(grid->viewport()->width())));
    }

    // The publishers list shows the city beside the name, and the cities to choose from.
    void publishersShowTheCityBesideTheName() {
        ui::Form *form = show(8);
        auto *publishers = child<ui::DBGrid>(form, "DBGrid1");
        auto *cities = child<ui::DBGrid>(form, "DBGrid2");
        QVERIFY(publishers && cities);
        const int city = publishers->columnOf("Город");
        QVERIFY(city >= 0);
        QCOMPARE(publishers->cellText(0, city), QString("Санкт-Петербург"));
        QVERIFY(columnInView(publishers, publishers->columnOf("Название")));
        QVERIFY(columnInView(publishers, city));
        QVERIFY(columnInView(cities, 0));
    }

    // The accounts' mobile telephone is not cut while the grid has room.
    void accountsShowTheWholeMobileTelephone_data() {
        QTest::addColumn<int>("tab");
        QTest::addColumn<QString>("grid");
        QTest::addRow("librarians") << 0 << "DBGrid1";
        QTest::addRow("readers") << 1 << "DBGrid2";
    }
    void accountsShowTheWholeMobileTelephone() {
        QFETCH(int, tab);
        QFETCH(QString, grid);
        auto *g = child<ui::DBGrid>(show(3, tab), grid);
        QVERIFY(g && g->isVisible());
        const int mobile = g->columnOf("Телефон_моб");
        QCOMPARE(g->cellText(0, mobile), kMobile);
        QVERIFY(columnInView(g, mobile));
        // What the cell's text needs, as the grid's own delegate measures it.
        const int needed = static_cast<QAbstractItemView *>(g)->sizeHintForColumn(mobile);
        QVERIFY2(g->columnWidth(mobile) >= needed,
                 qPrintable(QString("%1 < %2 pixels").arg(g->columnWidth(mobile)).arg(needed)));
    }

    // Where a window cannot give a value its room, pointing at it shows it whole, and a screen
    // reader reads it whole: every cell of a grid's first row and every title the grid cuts
    // (by what its own delegate and header measure), in every window on every tab; a value
    // that fits shows no tooltip.
    void cutValuesShowWholeInATooltip() {
        const auto tipAt = [](QWidget *w, const QPoint &at) {
            QToolTip::hideText();
            if (!QTest::qWaitFor([] { return !QToolTip::isVisible(); }))
                return QString("(the tooltip before stays)");
            QHelpEvent help(QEvent::ToolTip, at, w->mapToGlobal(at));
            QApplication::sendEvent(w, &help);
            return QToolTip::isVisible() ? QToolTip::text() : QString();
        };
        int cut = 0;
        for (int n = 3; n <= 22; ++n) {
            ui::Form *form = show(n);
            auto *pages = form->findChild<ui::PageControl *>("PageControl1");
            for (int tab = 0; tab < (pages ? pages->count() : 1); ++tab) {
                form = show(n, tab);
                for (ui::DBGrid *grid : form->findChildren<ui::DBGrid *>()) {
                    if (!grid->isVisible() || !grid->dataSet() || !grid->dataSet()->active() ||
                        grid->model()->rowCount() == 0)
                        continue;
                    QAccessibleTableInterface *table = QAccessible::queryAccessibleInterface(grid)->tableInterface();
                    QHeaderView *titles = grid->horizontalHeader();
                    for (int c = 0; c < grid->model()->columnCount(); ++c) {
                        const QString where =
                            QString("%1 %2 column %3").arg(form->objectName(), grid->objectName()).arg(c);
                        const QModelIndex cell = grid->model()->index(0, c);
                        const QRect r = grid->visualRect(cell);
                        const QString text = grid->model()->data(cell).toString();
                        const int needs = grid->itemDelegate()->sizeHint(QStyleOptionViewItem(), cell).width();
                        if (!text.isEmpty() && r.width() > 0 && grid->viewport()->rect().contains(r.center())) {
                            QCOMPARE(table->cellAt(0, c)->text(QAccessible::Name), text);
                            if (needs > r.width() + 2) {
                                ++cut;
                                QVERIFY2(tipAt(grid->viewport(), r.center()) == text,
                                         qPrintable(where + " cut: " + text));
                            } else if (needs < r.width() - 2) {
                                QVERIFY2(tipAt(grid->viewport(), r.center()).isEmpty(),
                                         qPrintable(where + ": " + text));
                            }
                        }
                        const QString title = grid->model()->headerData(c, Qt::Horizontal).toString();
                        const int x = titles->sectionViewportPosition(c) + titles->sectionSize(c) / 2;
                        QCOMPARE(table->cellAt(0, c)->tableCellInterface()->columnHeaderCells().value(0)->text(
                                     QAccessible::Name),
                                 title);
                        // What the title needs against the room the style gives a title's text.
                        QStyleOptionHeader option;
                        option.initFrom(titles);
                        option.rect = QRect(0, 0, titles->sectionSize(c), titles->height());
                        const int room =
                            titles->style()->subElementRect(QStyle::SE_HeaderLabel, &option, titles).width();
                        QFont font = titles->font();
                        font.setBold(grid->titlesBold());
                        const int titleNeeds = QFontMetrics(font).horizontalAdvance(title);
                        if (titles->isVisible() && x > 0 && x < titles->viewport()->width()) {
                            const QString tip = tipAt(titles->viewport(), QPoint(x, titles->height() / 2));
                            if (titleNeeds > room + 2) {
                                ++cut;
                                QVERIFY2(tip == title, qPrintable(where + " title cut: " + title));
                            } else if (titleNeeds < room - 2) {
                                QVERIFY2(tip.isEmpty(), qPrintable(where + " title: " + title));
                            }
                        }
                    }
                }
            }
            form->Hide();
        }
        QVERIFY2(cut > 0, "no window cuts anything: the case saw nothing to check");
    }
};

LIBRARY_TEST(TestWholeTexts)
#include "test_accessibility_whole_texts.moc"
