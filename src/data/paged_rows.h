#pragma once
// The rows of a long list of one table or view, not copied at open: its keys are read in the
// list's order and its rows by key, a page at a time when shown, from the read snapshot taken
// at open, or, once that is given back or lost, from the database as it is then (continued
// by key after the last key given). Rows written through the list are kept aside in an
// overlay, which the snapshot cannot see; a row being inserted has a made-up key there
// until it is posted.

#include "data/connection.h"
#include "data/errors.h"
#include "data/key_list.h"
#include "data/page_cache.h"
#include "data/schema.h"

#include <QMap>
#include <QSet>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

namespace data {

class Statement;

// A column of a list as its dataset describes it.
struct ListColumn {
    QString name;
    schema::Type type;
    int length = 0;
    bool writable = true;
    bool known = false;
};

// What a list reads through: its snapshot while it holds one, the connection after.
struct SnapshotHold {
    SnapshotHold(Connection &c, const void *o) : conn(c), owner(o) {}
    Connection &conn;
    const void *owner; // as the snapshot knows its holder
    std::shared_ptr<ReadSnapshot> snapshot;
    qint64 used = 0; // when it was last read through, ms of a steady clock

    void touch();
    std::unique_ptr<Statement> prepare(const QString &sql);
    // The snapshot's session is gone (or a hot standby cancelled the read).
    bool lost(const DatabaseError &e) const;
    void drop();
};

class PagedRows {
public:
    static constexpr int kPageRows = 128;
    static constexpr int kWholeRows = 1024; // no more rows than this: all read at open, the snapshot let go
    static constexpr int kKeptRows = 8192;

    // The list's text taken apart, and where its keys come from.
    struct Shape {
        struct OrderPart {
            QString name; // as the order says it
            int column;
            bool down;
        };
        QString from, where, order; // the text's relation, condition and order
        QString keyName;
        std::vector<OrderPart> orderParts;
        QString keysFrom;          // the table a view's keys are read from when its condition allows
        QSet<QString> baseColumns; // the view's columns that are that table's own
        QMap<QString, QVariant> bindings;
        int keyCol = -1;
        bool countsPositions = false; // a row's position may be counted rather than read up to
    };
    // `columns` of the rows in the list's order, the key deciding ties.
    static QString rowsText(const Shape &shape, const QString &columns, bool server);

    // What the list's front hears of: its current row, moved or found gone.
    struct Front {
        std::function<int()> currentRow;
        std::function<void(int)> moveCurrent;
        std::function<void(int)> rowGone; // after the row left the key list
        std::function<void()> rowsChangedLater;
    };

    PagedRows(SnapshotHold &hold, const std::vector<ListColumn> &columns, const std::vector<bool> &deferrable,
              const QString &listName, Front front, Shape shape);
    const Shape &shape() const { return shape_; }
    // The keys in the list's order (or the opposite one) under its condition and `condition`.
    QString keyQueryText(const QString &condition, bool fromTheEnd = false) const;
    // Starts reading the keys with `keyQuery`; a list of few rows is read at once and gives
    // its snapshot back (true then). `countFrom`: where the rows are counted when the count is
    // first wanted.
    bool start(std::unique_ptr<Statement> keyQuery, const QString &countFrom);

    bool hasRow(int row);   // reads keys as far as `row`
    bool hasRowAt(int row); // the same, never counting
    int rows();             // counts the rows, or reads all keys
    int rowsKnown() const { return int(keys_.counted() ? keys_.size() : keys_.front()); }
    bool countKnown() const { return !keys_.reading() || keys_.counted(); }
    bool hasKey(int row) const { return keys_.has(size_t(row)); }
    bool written() const { return written_; }
    bool allKeysRead() const { return !keys_.reading(); }
    // Storage form of a cell; a deferred picture is read with `deferred`.
    QVariant stored(int row, int column, const std::function<QVariant(int, int)> &deferred);
    int positionOfKey(int64_t key);
    int locate(int column, const QVariant &wanted);
    QStringList snapshotTexts(int column);

    void insertRow(int row);
    void removeRow(int row);
    void writeRow(int row, const std::vector<QVariant> &values);

    // Reads every key, and every row too when they are within the rows kept (idle).
    void readAllForIdle();
    // Reads the rest of the keys of a list within the rows kept (giving way).
    void readKeysForGiveWay();
    // The list loses its snapshot, by the rule said in dataset.h.
    void lose();
    template <class Work>
    auto survive(Work &&work) -> decltype(work()) {
        try {
            return work();
        } catch (const DatabaseError &e) {
            if (!hold_.snapshot || !hold_.lost(e))
                throw;
        }
        lose();
        return work();
    }

    size_t memoryBytes() const;
    size_t dataBytes() const { return keys_.dataBytes() + cache_.dataBytes(); }

private:
    int fieldIndex(const QString &name) const;
    std::vector<KeyList::Key> liveKeys(const KeyList::Key *after, const KeyList::Key *before, size_t n);
    // The rows after (or before) `k` in the list's order, as a condition; its values bound under `mark`.
    QString beyond(const KeyList::Key &k, bool after, const QString &mark, QMap<QString, QVariant> &values,
                   QMap<QString, schema::Type> &types) const;
    void followMovedRows(std::optional<int64_t> currentKey);
    void countRows();
    void readKeys(size_t upTo);
    void needKey(int row);      // keyAt(row) can be read
    void needFrontKey(int row); // the key of `row` is read from the start: read as far as it
    int64_t keyAt(int row) const { return keys_.at(size_t(row)); }
    void dropRow(int row); // a row found gone once the snapshot was lost
    void readTail(size_t upTo);
    void readPage(int row);
    void openCursor();
    std::optional<int> countedPosition(int64_t key);
    int locateKeys(int column, const QVariant &wanted);

    SnapshotHold &hold_;
    Connection &conn_;
    const std::vector<ListColumn> &columns_;
    const std::vector<bool> &deferrable_;
    QString name_;
    Front front_;
    Shape shape_;
    bool written_ = false;              // a row was inserted, changed or removed here since open
    bool keepAll_ = false;              // every row is kept: no page gives way
    std::unique_ptr<Statement> cursor_; // the rows in order, for reading page after page
    bool cursorOnRow_ = false;          // it stands on a row not yet taken
    KeyList keys_;
    QString countFrom_; // where the rows are counted when the count is first wanted; empty: done or never
    PageCache cache_;
    std::unordered_map<int64_t, std::vector<QVariant>> overlay_;
    int64_t nextMadeUpKey_ = INT64_MIN;
};

} // namespace data
