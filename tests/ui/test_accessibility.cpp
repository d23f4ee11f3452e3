// What a screen reader is told about each window: every entry, list, check box, option
// button, push button, grid and picture of the 22 windows has a name. The walk goes
// through QAccessible as an assistive tool does, not through the widgets themselves.
// A combo box's own name is the text it shows (that is what reaches AT-SPI on Linux), so
// a list counts as named only through the caption label it is labelled by.

#include "support/database.h"
#include "support/registry.h"

#include "app/Unit2.h"
#include "app/forms.h"
#include "shell/startup.h"
#include "ui/controls.h"
#include "ui/db_controls.h"
#include "ui/scripted_dialogs.h"

#include <QAccessible>
#include <QComboBox>
#include <QLabel>
#include <QStackedWidget>
#include <QTest>

namespace {

// Hidden on purpose (a helper list, a button shown only in pick mode), as opposed to being
// on a tab page that is not the current one.
bool hiddenFromUser(const QWidget *w, const QWidget *window) {
    for (; w && w != window; w = w->parentWidget())
        if (w->isHidden() && !qobject_cast<const QStackedWidget *>(w->parentWidget()))
            return true;
    return false;
}

bool isPicture(const QWidget *w) {
    if (qobject_cast<const ui::DBImage *>(w))
        return true;
    const auto *label = qobject_cast<const QLabel *>(w);
    return label && !label->pixmap().isNull();
}

// The name an assistive tool gets: for a list the text of the label it is labelled by.
QString spokenName(QAccessibleInterface *iface) {
    if (iface->role() != QAccessible::ComboBox)
        return iface->text(QAccessible::Name).trimmed();
    for (const auto &relation : iface->relations(QAccessible::Label))
        if (relation.first && !relation.first->text(QAccessible::Name).trimmed().isEmpty())
            return relation.first->text(QAccessible::Name).trimmed();
    return {};
}

// Controls of `iface`'s subtree that a user acts on or reads and that have no name, as
// "objectName (kind)".
void collectNameless(QAccessibleInterface *iface, const QWidget *window, QStringList &nameless) {
    auto *widget = qobject_cast<QWidget *>(iface->object());
    if (widget && hiddenFromUser(widget, window))
        return;
    const QAccessible::Role role = iface->role();
    QString kind;
    switch (role) {
    case QAccessible::EditableText:
        kind = "entry";
        break;
    case QAccessible::ComboBox:
        kind = "list";
        break;
    case QAccessible::List:
        kind = "list";
        break;
    case QAccessible::CheckBox:
        kind = "check box";
        break;
    case QAccessible::RadioButton:
        kind = "option";
        break;
    case QAccessible::PushButton:
        kind = "button";
        break;
    case QAccessible::Table:
        kind = "grid";
        break;
    default:
        if (widget && isPicture(widget))
            kind = "picture";
    }
    if (!kind.isEmpty() && spokenName(iface).isEmpty())
        nameless << QString("%1 (%2)").arg(widget ? widget->objectName() : QString("?"), kind);
    // A list's text and drop-down, a grid's cells and headers belong to the control itself.
    if (role == QAccessible::ComboBox || role == QAccessible::Table)
        return;
    for (int i = 0; i < iface->childCount(); ++i)
        if (QAccessibleInterface *child = iface->child(i))
            collectNameless(child, window, nameless);
}

} // namespace

class TestAccessibility : public QObject {
    Q_OBJECT

    std::unique_ptr<testing_support::TempDatabase> db;
    std::unique_ptr<ui::ScriptedDialogs> dialogs;

private slots:
    void initTestCase() {
        db = std::make_unique<testing_support::TempDatabase>();
        dialogs = std::make_unique<ui::ScriptedDialogs>();
        shell::createWindows();
    }
    void cleanupTestCase() {
        shell::destroyWindows();
        dialogs.reset();
        db.reset();
    }

    void everyControlHasAName_data() {
        QTest::addColumn<int>("window");
        for (int n = 1; n <= 22; ++n)
            QTest::addRow("Form%d", n) << n;
    }
    void everyControlHasAName() {
        QFETCH(int, window);
        ui::Form *form = app::forms().form(window);
        QVERIFY(form);
        QAccessibleInterface *root = QAccessible::queryAccessibleInterface(form);
        QVERIFY(root);
        QStringList nameless;
        collectNameless(root, form, nameless);
        QVERIFY2(nameless.isEmpty(), qPrintable("no name: " + nameless.join(", ")));
    }

    // The login's second list is named by its caption, which changes with the role chosen.
    void aListsNameFollowsItsCaption() {
        TForm2 *login = app::forms().Form2;
        QAccessibleInterface *names = QAccessible::queryAccessibleInterface(login->ComboBox2);
        QCOMPARE(spokenName(names), QString("ФИО"));
        login->ComboBox1->setItemIndex(login->ComboBox1->findText("Читатель"));
        login->ComboBox1Click();
        QCOMPARE(spokenName(names), QString("Абонементский № читателя"));
        QCOMPARE(spokenName(QAccessible::queryAccessibleInterface(login->Edit1)), QString("Пароль"));
    }
};

LIBRARY_TEST(TestAccessibility)
#include "test_accessibility.moc"
