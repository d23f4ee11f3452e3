#pragma once
// Lists that follow other computers' commits. A list is static from open to reopen; this is
// that reopen done for the user when another desk (or program on the file) changed a table
// the list reads: the list is re-read (a new key list, the current row put back by key, the
// grid's scroll position and column widths kept), within ChangeWatch::kLookMs plus a moment
// of the change.
//
// A list is re-read only when nothing the user or the program is doing can be disturbed:
// its window is shown, no list of that window is editing or inserting a row, no grid of it
// has a cell editor open, no unit of work is under way, no menu is open, and no modal window
// other than the list's own is up (a message box in the middle of a handler, say). Until
// then it waits, and is re-read as soon as that holds.
//
// One per program, over the login window's connection; the windows need do nothing.
// Other parts (counts in a status bar) listen to watch().relationsChanged.

#include "data/change_watch.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>

class QTimer;
class QWidget;

namespace data {
class Connection;
class Dataset;
} // namespace data

namespace ui {

class LiveLists : public QObject {
    Q_OBJECT
public:
    explicit LiveLists(data::Connection &connection, QObject *parent = nullptr);
    ~LiveLists() override;

    // The program's one, while it exists (null before the windows are made and after).
    static LiveLists *instance();

    // Starts watching the open connection (again after it was opened anew).
    void start();
    data::ChangeWatch &watch() { return watch_; }

    // Whether `list` may be re-read now (see above).
    bool mayReRead(const data::Dataset *list) const;
    // Lists waiting to be re-read.
    int waiting() const { return int(waiting_.size()); }

    // How long a change is left to gather others with it, and how often lists that must wait
    // are looked at again.
    static constexpr int kGatherMs = 100;
    static constexpr int kWaitMs = 250;
    // A list is re-read at most this often: a busy library changes its bindings with every
    // order of every desk, and a long list need not follow each one.
    static constexpr int kAtMostEveryMs = 1000;

private:
    void changed(const QSet<QString> &tables);
    void reRead();
    void reopened();

    data::Connection &conn_;
    data::ChangeWatch watch_;
    QHash<data::Dataset *, QPointer<data::Dataset>> waiting_;
    QHash<data::Dataset *, qint64> lastReRead_; // ms of a steady clock
    QTimer *timer_ = nullptr;
};

// The tables a list reads, by its query text or its table's name.
QSet<QString> tablesRead(const data::Dataset &list);

} // namespace ui
