#include "ui/live_lists.h"

#include "data/connection.h"
#include "data/dataset.h"
#include "ui/db_grid.h"
#include "ui/guard.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QScrollBar>
#include <QTimer>
#include <QWidget>

namespace ui {

namespace {

LiveLists *theOne = nullptr;

// The window a list belongs to: the first widget among its owners.
QWidget *windowOf(const data::Dataset *list) {
    for (QObject *o = list->parent(); o; o = o->parent())
        if (auto *w = qobject_cast<QWidget *>(o))
            return w->window();
    return nullptr;
}

} // namespace

QSet<QString> tablesRead(const data::Dataset &list) {
    if (auto *q = qobject_cast<const data::Query *>(&list))
        return data::ChangeWatch::tablesIn(q->text());
    if (auto *t = qobject_cast<const data::Table *>(&list))
        return data::ChangeWatch::tablesOf(t->tableName());
    return data::ChangeWatch::tablesOf(list.updateRelation());
}

LiveLists::LiveLists(data::Connection &connection, QObject *parent)
    : QObject(parent), conn_(connection), watch_(connection) {
    timer_ = new QTimer(this);
    timer_->setSingleShot(true);
    connect(timer_, &QTimer::timeout, this, [this] { guarded([this] { reRead(); }); });
    connect(&watch_, &data::ChangeWatch::relationsChanged, this, &LiveLists::changed);
    theOne = this;
}

LiveLists::~LiveLists() {
    if (theOne == this)
        theOne = nullptr;
}

LiveLists *LiveLists::instance() { return theOne; }

void LiveLists::start() { watch_.start(); }

void LiveLists::changed(const QSet<QString> &tables) {
    for (QWidget *top : QApplication::topLevelWidgets())
        for (data::Dataset *list : top->findChildren<data::Dataset *>()) {
            if (&list->connection() != &conn_ || !list->active() || waiting_.contains(list) ||
                !tablesRead(*list).intersects(tables))
                continue;
            waiting_.insert(list, list);
            // A list its window opens anew meanwhile reads what is there then: no re-read is owed.
            connect(list, &data::Dataset::opened, this, &LiveLists::reopened, Qt::UniqueConnection);
        }
    if (!waiting_.isEmpty() && !timer_->isActive())
        timer_->start(kGatherMs);
}

void LiveLists::reopened() {
    auto *list = static_cast<data::Dataset *>(sender());
    waiting_.remove(list);
    disconnect(list, &data::Dataset::opened, this, &LiveLists::reopened);
}

bool LiveLists::mayReRead(const data::Dataset *list) const {
    if (!list->active() || list->state() != data::State::Browse || conn_.inTransaction())
        return false;
    if (QApplication::activePopupWidget())
        return false; // a menu is open: what it acts on stays where it is
    QWidget *window = windowOf(list);
    if (!window || !window->isVisible())
        return false;
    if (QWidget *modal = QApplication::activeModalWidget(); modal && modal != window)
        return false; // a message box or another window waits on the user, perhaps mid-handler
    for (const data::Dataset *other : window->findChildren<data::Dataset *>())
        if (other->state() == data::State::Edit || other->state() == data::State::Insert)
            return false;
    for (const DBGrid *grid : window->findChildren<DBGrid *>())
        if (grid->isEditing())
            return false;
    return true;
}

void LiveLists::reRead() {
    for (auto it = waiting_.begin(); it != waiting_.end();) {
        data::Dataset *list = it.value();
        if (!list || !list->active()) {
            if (list)
                disconnect(list, &data::Dataset::opened, this, &LiveLists::reopened);
            lastReRead_.remove(it.key());
            it = waiting_.erase(it);
            continue;
        }
        const qint64 now = QDeadlineTimer::current().deadline();
        if (!mayReRead(list) || now - lastReRead_.value(list, now - kAtMostEveryMs) < kAtMostEveryMs) {
            ++it;
            continue;
        }
        lastReRead_.insert(list, now);
        it = waiting_.erase(it);
        disconnect(list, &data::Dataset::opened, this, &LiveLists::reopened);
        // The grids showing it stay scrolled where the user left them, even where the current
        // row is out of sight (the re-read puts it back by key, and a grid would scroll to it).
        struct Scrolled {
            QPointer<DBGrid> grid;
            int vertical, horizontal;
        };
        QList<Scrolled> grids;
        if (QWidget *window = windowOf(list))
            for (DBGrid *grid : window->findChildren<DBGrid *>())
                if (grid->dataSet() == list)
                    grids << Scrolled{grid, grid->verticalScrollBar()->value(), grid->horizontalScrollBar()->value()};
        try {
            list->refresh(); // goes back to the row with the same key
        } catch (const data::Error &e) {
            // Nobody asked for this re-read, so no message box: the list stays as the failure
            // left it, and the user's next action on it meets the cause and says so.
            qWarning("%s: %s", qPrintable(list->objectName()), qPrintable(e.message()));
        }
        for (const Scrolled &s : grids)
            if (s.grid) {
                s.grid->verticalScrollBar()->setValue(s.vertical);
                s.grid->horizontalScrollBar()->setValue(s.horizontal);
            }
        // The re-read may have let handlers run that changed the rest: start again.
        it = waiting_.begin();
    }
    if (!waiting_.isEmpty())
        timer_->start(kWaitMs);
}

} // namespace ui
