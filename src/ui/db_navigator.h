#pragma once
// DBNavigator: a row of standard push buttons acting on the dataset of a DataSource.
//
//   DBNavigator1 = new ui::DBNavigator("DBNavigator1", parent);
//   DBNavigator1->setDataSource(DataSource6);
//   DBNavigator1->setVisibleButtons(ui::DBNavigator::MoveButtons);
//   ui::connectGuarded(DBNavigator1, &ui::DBNavigator::clicked, this, &TForm5::DBNavigator1Click);
//
// A press does the navigator's own action on the dataset, then emits clicked(button).
// Delete first asks its own confirmation (kDeleteConfirmation, through Dialogs::question);
// clicked is emitted also when that was declined (the row stays). When the action itself
// fails, the error display shows it and clicked is not emitted.
// Buttons are enabled by the dataset's state and position: none while inactive; first and
// prior when there is a row before the current one, next and last when there is one after
// it; insert and refresh while open; delete and edit when there is a row (edit not while
// editing); post and cancel only while editing or inserting.

#include "data/dataset.h"

#include <QFlags>
#include <QPointer>
#include <QWidget>

#include <array>

class QPushButton;

namespace ui {

enum class NavigateButton { First, Prior, Next, Last, Insert, Delete, Edit, Post, Cancel, Refresh };
QString navigateButtonName(NavigateButton b); // "first", "prior", ... (objectName suffix)

class DBNavigator : public QWidget {
    Q_OBJECT
public:
    enum ButtonFlag {
        First = 1 << 0,
        Prior = 1 << 1,
        Next = 1 << 2,
        Last = 1 << 3,
        Insert = 1 << 4,
        Delete = 1 << 5,
        Edit = 1 << 6,
        Post = 1 << 7,
        Cancel = 1 << 8,
        Refresh = 1 << 9,
        MoveButtons = First | Prior | Next | Last,
        AllButtons = 0x3FF,
        AllButPost = AllButtons & ~Post,
    };
    Q_DECLARE_FLAGS(Buttons, ButtonFlag)

    static const QString kDeleteConfirmation; // "Удалить запись?"

    explicit DBNavigator(const QString &objectName, QWidget *parent = nullptr);
    void setDataSource(data::DataSource *source);
    data::DataSource *dataSource() const { return source_; }

    void setVisibleButtons(Buttons buttons);
    Buttons visibleButtons() const { return visible_; }
    void setConfirmDelete(bool on) { confirmDelete_ = on; }
    // While the dataset edits or inserts a row, only post and cancel are enabled: for a
    // window that finishes the row with its own button and must not leave it before.
    void setKeepEditedRow(bool on);

    // The standard button (objectName "<navigator>_<name>", e.g. "DBNavigator1_next").
    QPushButton *button(NavigateButton b) const { return buttons_[int(b)]; }
    bool isButtonEnabled(NavigateButton b) const;

    // As if the user pressed the button (does nothing when it is hidden or disabled).
    void press(NavigateButton b);

signals:
    void clicked(ui::NavigateButton button);

private:
    void act(NavigateButton b); // the navigator's own action; throws on failure
    void updateButtons();

    QPointer<data::DataSource> source_;
    std::array<QPushButton *, 10> buttons_{};
    Buttons visible_ = AllButtons;
    bool confirmDelete_ = true;
    bool keepEditedRow_ = false;
    QList<QMetaObject::Connection> links_;
};

} // namespace ui

Q_DECLARE_OPERATORS_FOR_FLAGS(ui::DBNavigator::Buttons)
