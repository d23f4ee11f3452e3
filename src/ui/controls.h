#pragma once
// The other controls the windows need, each the standard Qt widget of its kind with
// objectName = its designer name. Connect their events through ui::connectGuarded.

#include <QAbstractItemView>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QRadioButton>
#include <QStatusBar>
#include <QStringListModel>
#include <QTabWidget>
#include <QTimer>

#include <functional>
#include <type_traits>
#include <utility>

class QAction;
class QHelpEvent;
class QLineEdit;
class QMenuBar;

namespace ui {

// Creates a widget, names it and returns it:
//   auto *b = ui::make<QPushButton>("Button1", parent, "Далее");
//   auto *e = ui::make<ui::DBEdit>("DBEdit1", parent);     // our controls take the name first
//   auto *c = ui::make<ui::DBCheckBox>("DBCheckBox1", parent, "Есть в наличии");
template <typename W, typename... Args>
W *make(const QString &objectName, QWidget *parent, Args &&...args) {
    W *w;
    // Qt's widgets first (QLineEdit(text, parent) must not take the name for its text).
    if constexpr (std::is_constructible_v<W, Args..., QWidget *>)
        w = new W(std::forward<Args>(args)..., parent);
    else
        w = new W(objectName, std::forward<Args>(args)..., parent);
    w->setObjectName(objectName);
    return w;
}

// Bold maroon text (entries and lists of several windows).
void setBoldMaroon(QWidget *w, bool bold = true);
// Masked entry: every character shown as "*".
void setMasked(QLineEdit *edit);
// The least width at which `edit` shows `sample` whole, its frame and margins included.
int widthShowing(const QLineEdit *edit, const QString &sample);
// For a tooltip event over `edit`: shows `text` whole in a tooltip when the entry is too
// narrow for it, else hides any; true (the event is handled) either way.
bool showWholeText(QLineEdit *edit, QHelpEvent *event, const QString &text);

// Drop-down list with an editable text.
// * Click: the user chose an entry (from the list, or with the arrow keys); then Change.
// * Change: the user edited the text (typing, pasting), or made a choice (after Click).
// * Setting the position or the text from code raises neither.
// The entries live in a list model, and the box is sized by a number of characters
// (setMinimumContentsLength, 12 unless set), never by measuring its entries, nor are the
// drop-down's rows: a list of half a million entries shows as fast as an empty one. To a
// screen reader the drop-down is a list of its entries.
class ItemList;
class ComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit ComboBox(const QString &objectName, QWidget *parent = nullptr);

    void addItem(const QString &text); // position and text stay as they are
    // Replaces all entries by `items` in one step; nothing chosen, the text shown stays.
    void setItems(const QStringList &items);
    // The same for a long list read only as it is looked at: `count` entries, entry i being
    // `text(i)`; `all` gives every entry at once, the same ones in the same order, and is
    // called the first time the whole list is searched (a letter typed in the open list, the
    // text typed looked up on Enter when there is no `find`), or when the list is changed.
    // `find`, when given, is the index of the first entry that is exactly the text, or -1.
    void setItemSource(int count, std::function<QString(int)> text, std::function<QStringList()> all,
                       std::function<int(const QString &)> find = {});
    void clearItems(); // removes all entries; the text shown stays
    int itemCount() const { return count(); }
    QString item(int index) const { return itemText(index); }

    int itemIndex() const { return currentIndex(); } // -1 for none
    void setItemIndex(int index);                    // -1: none (the text is emptied)
    QString text() const { return currentText(); }
    void setText(const QString &text);

signals:
    void Click();
    void Change();

protected:
    void changeEvent(QEvent *event) override;
    bool event(QEvent *event) override;

private:
    void fitRows();
    ItemList *items_;
    bool quiet_ = false;
};

// Option button: Click when it becomes checked, by the user or from code.
class RadioButton : public QRadioButton {
    Q_OBJECT
public:
    RadioButton(const QString &objectName, const QString &caption, QWidget *parent = nullptr);
signals:
    void Click();
};

// Page control: tabs; Change when the user selects another tab (not when code sets it).
class PageControl : public QTabWidget {
    Q_OBJECT
public:
    explicit PageControl(const QString &objectName, QWidget *parent = nullptr);
    // Adds a tab page named `pageName` (TabSheetN) captioned `caption`; returns the page.
    QWidget *addPage(const QString &pageName, const QString &caption);
    int tabIndex() const { return currentIndex(); }
    void setTabIndex(int index); // raises no Change

signals:
    void Change();

private:
    using QTabWidget::setCurrentIndex; // use setTabIndex
    bool quiet_ = false;
};

// Status bar with panels of given widths, addressed by index from 0. A panel whose text
// needs more than its width widens to show it whole. Panels given a text when added are
// captions: where the bar is too narrow for all of them in one line, a new line begins at
// a caption, so that no panel overlaps another and a caption stays beside its value.
class StatusBar : public QStatusBar {
    Q_OBJECT
public:
    explicit StatusBar(const QString &objectName, QWidget *parent = nullptr);
    // The lines the panels take at `width` (at least 1).
    int lineCount(int width) const;

    QLabel *addPanel(int width, const QString &text = {});
    int panelCount() const { return int(panels_.size()); }
    QLabel *panel(int index) const { return panels_.at(index); }
    QString panelText(int index) const { return panels_.at(index)->text(); }
    void setPanelText(int index, const QString &text);

signals:
    void linesChanged(); // a text or the width changed how many lines the panels take

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void fit(int index);
    void countLines();
    QWidget *strip_; // holds the panels in lines
    int lines_ = 1;
    QList<QLabel *> panels_;
    QList<int> widths_; // as given
};

// Popup menu and menu items.
class PopupMenu : public QMenu {
    Q_OBJECT
public:
    explicit PopupMenu(const QString &objectName, QWidget *parent = nullptr);
    QAction *addItem(const QString &objectName, const QString &caption);
    // Opens this menu on a right-button press over `widget` (not for DBGrid: use its
    // setColumnPopup).
    void attachTo(QWidget *widget);
    QAction *item(const QString &objectName) const;
};

// Adds a named item (N1, N3 ...) or submenu to a main menu or a menu.
QAction *addMenuItem(QMenuBar *menu, const QString &objectName, const QString &caption);
QAction *addMenuItem(QMenu *menu, const QString &objectName, const QString &caption);
QMenu *addSubMenu(QMenuBar *menu, const QString &objectName, const QString &caption);
QMenu *addSubMenu(QMenu *menu, const QString &objectName, const QString &caption);

// Timer: period in milliseconds, enabled, tick = QTimer::timeout.
class Timer : public QTimer {
    Q_OBJECT
public:
    Timer(const QString &objectName, int intervalMs, bool enabled, QObject *parent = nullptr);
    void setEnabled(bool on);
    bool isEnabled() const { return isActive(); }
};

// The two red bold banner labels every window carries.
extern const QString kBannerText1; // "Пример дипломной работы"
extern const QString kBannerText2; // "с сайта  example.org"
QLabel *makeBannerLabel(const QString &objectName, const QString &text, QWidget *parent, int pixelSize = 20);
// A strip holding both labels one after another (objectNames "<name>_1", "<name>_2").
QWidget *makeBanner(const QString &objectName, QWidget *parent, int pixelSize = 20);

// The first row a view of `visible` rows, now showing from `top`, shows so that `row` stands
// where `hint` asks (the views that draw a window of a long list scroll by rows themselves).
int topShowing(int row, int top, int visible, QAbstractItemView::ScrollHint hint);

} // namespace ui
