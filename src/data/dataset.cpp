#include "data/dataset.h"

#include "data/select_text.h"
#include "data/statement.h"

#include <QDeadlineTimer>
#include <QRegularExpression>

#include <algorithm>
#include <bit>
#include <climits>
#include <cstring>
#include <utility>

namespace data {

using namespace select_text;

namespace {

int idleMs = [] {
    const int set = qEnvironmentVariableIntValue("LIBRARY_SNAPSHOT_IDLE_MS");
    return set > 0 ? set : 60000;
}();

} // namespace

// ---------------------------------------------------------------- Field

QString Field::name() const { return ds_->columns_[col_].name; }
schema::Type Field::type() const { return ds_->columns_[col_].type; }
int Field::size() const { return ds_->columns_[col_].length; }
bool Field::isNull() const { return !ds_->current(col_).isValid(); }
QString Field::asString() const { return values::display(type(), ds_->current(col_)); }
QVariant Field::value() const { return values::fromStorage(type(), ds_->current(col_)); }
int Field::asInteger() const { return int(ds_->current(col_).toLongLong()); }
bool Field::asBoolean() const { return ds_->current(col_).toLongLong() != 0; }
QDateTime Field::asDateTime() const {
    const QVariant s = ds_->current(col_);
    return s.isValid() ? values::parseIso(s.toString()) : QDateTime();
}
qint64 Field::asCurrency() const { return ds_->current(col_).toLongLong(); }
QByteArray Field::asBytes() const { return ds_->current(col_).toByteArray(); }

void Field::setValue(const QVariant &v) {
    const auto &c = ds_->columns_[col_];
    ds_->setStored(col_, values::toStorage(c.name, c.type, c.length, v));
}
void Field::setAsString(const QString &text) { setValue(QVariant(text)); }
void Field::clear() { ds_->setStored(col_, QVariant()); }

// ---------------------------------------------------------------- Dataset

Dataset::Dataset(Connection &connection, const QString &objectName, QObject *parent)
    : QObject(parent), conn_(connection) {
    setObjectName(objectName);
}

Dataset::~Dataset() { releasePaged(); }

void Dataset::checkActive() const {
    if (state_ == State::Inactive)
        throw Error("Набор данных " + objectName() + " закрыт.");
}

void Dataset::open() {
    if (active())
        return;
    fillSnapshot();
    state_ = State::Browse;
    cur_ = hasRow(0) ? 0 : -1;
    bof_ = true;
    eof_ = cur_ < 0;
    emit opened();
    emit rowsChanged();
    emit rowChanged();
    emit stateChanged();
}

std::vector<Dataset::ColumnInfo> Dataset::describe(Statement &st, const schema::Relation *rel) const {
    const int cols = st.columnCount();
    std::vector<ColumnInfo> info(static_cast<size_t>(cols));
    for (int i = 0; i < cols; ++i) {
        ColumnInfo &c = info[size_t(i)];
        c.name = st.columnName(i);
        const schema::Column *sc = rel ? rel->column(c.name) : nullptr;
        if (sc) {
            c.type = sc->type;
            c.length = sc->length;
            c.writable = rel->isView ? sc->writable : sc->type != schema::Type::Counter;
            c.known = true;
        } else {
            c.type = st.guessedType(i);
            c.writable = false;
        }
    }
    return info;
}

void Dataset::fillSnapshot() {
    releasePaged();
    undo_.clear(); // the rows are read anew: nothing of before to undo
    buffer_.clear();
    changed_.clear();
    insertedAt_ = -1;
    whole_.clear();
    QString whole = selectText();
    if (openPaged(&whole))
        return;

    std::unique_ptr<Statement> q = conn_.prepare(whole);
    q->bindAll(bindings(), objectName());
    const schema::Relation *rel = schema::find(updateRelation());
    std::vector<ColumnInfo> info = describe(*q, rel);
    const int cols = int(info.size());

    // Large pictures stay in the database when the row can be found again by its key, and
    // then the rows are read from a snapshot, where the pictures are read later: the
    // database as it is then could show another picture, or none.
    int deferKey = -1;
    std::vector<bool> deferrable(size_t(cols), false);
    if (rel) {
        for (int i = 0; i < cols; ++i)
            if (info[size_t(i)].name.compare(rel->key, Qt::CaseInsensitive) == 0)
                deferKey = i;
        for (int i = 0; i < cols && deferKey >= 0; ++i)
            deferrable[size_t(i)] = info[size_t(i)].known && info[size_t(i)].type == schema::Type::Picture;
    }
    std::shared_ptr<ReadSnapshot> snapshot;
    if (std::find(deferrable.begin(), deferrable.end(), true) != deferrable.end()) {
        snapshot = conn_.readSnapshot();
        if (snapshot) {
            q = snapshot->prepare(whole);
            q->bindAll(bindings(), objectName());
        } else {
            deferrable.assign(size_t(cols), false); // no snapshot to read them from later: read now
        }
    }
    columns_ = std::move(info);
    deferrable_ = std::move(deferrable);
    deferKey_ = deferKey;
    deferRelation_ = rel ? rel->name : QString();

    whole_.read(*q, deferrable_, objectName());
    q.reset();
    if (whole_.holdsDeferred())
        snapshot_ = std::move(snapshot);
    watchIdleness();
}

QString Dataset::keyQueryText(const QString &condition, bool fromTheEnd) const {
    QString where = where_;
    if (!condition.isEmpty())
        where = where.isEmpty() ? condition : "(" + where + ") AND " + condition;
    const QString keyName = keyName_, key = schema::quoted(keyName);
    // A view's keys under a condition of its base table's own columns are that table's,
    // read without the joins.
    QSet<QString> names;
    for (const ColumnInfo &c : columns_)
        names.insert(c.name.toLower());
    const QString from = !keysFrom_.isEmpty() && namesOnly(where, names, baseColumns_) ? keysFrom_ : from_;
    QString order = orderThen(order_, conn_.isServer(), keyName) + key;
    if (fromTheEnd) {
        // Each part of the order turned round, the key last. Nulls come first going up and
        // last going down on both homes, so the two lists mirror.
        order.clear();
        for (const QString &part : order_.split(',', Qt::SkipEmptyParts)) {
            const auto [item, down] = orderItem(part);
            order += item + (down ? " ASC" : " DESC") +
                     (isKey(item, keyName) ? QString() : nullsAsOnFile(!down, conn_.isServer())) + ", ";
        }
        order += key + " DESC";
    }
    // The order's values come along, for a continuation by key should the snapshot go.
    QString columns = key;
    for (const OrderPart &part : orderParts_)
        columns += ", " + part.name;
    return "SELECT " + columns + " FROM " + from + (where.isEmpty() ? QString() : " WHERE " + where) + " ORDER BY " +
           order;
}

QString Dataset::rowsQueryText(const QString &columns) const {
    return "SELECT " + columns + " FROM " + from_ + (where_.isEmpty() ? QString() : " WHERE " + where_) + " ORDER BY " +
           orderThen(order_, conn_.isServer(), keyName_) + schema::quoted(keyName_);
}

// The one place where a list's store is chosen.
bool Dataset::openPaged(QString *whole) {
    auto why = [&](const QString &reason) {
        storeWhy_ = reason;
        return false;
    };
    const schema::Relation *rel = schema::find(updateRelation());
    if (!rel || rel->key.isEmpty())
        return why("not one table or view of the library");
    const schema::Column *keyColumn = rel->column(rel->key);
    if (!keyColumn || (keyColumn->type != schema::Type::Counter && keyColumn->type != schema::Type::Integer))
        return why("no whole-number key");
    const Plain plain = plainSelect(selectText(), rel->name);
    if (!plain.ok)
        return why("not a plain select of its relation (a join, an expression, a limit)");
    std::vector<ColumnInfo> info;
    auto described = [&] {
        // Described on the connection itself: a failure there leaves a snapshot, which
        // others may share, as it was.
        if (info.empty())
            info = describe(*conn_.prepare(selectText()), rel);
        return true;
    };
    // An order by position ("order by 2 desc") is said by the column's name, so that the
    // key list and a list of one column follow the same order.
    QStringList order;
    try {
        for (const QString &part : plain.order.split(',', Qt::SkipEmptyParts)) {
            const auto [item, down] = orderItem(part);
            bool number = false;
            const int position = item.toInt(&number);
            if (number && described() && (position < 1 || position > int(info.size())))
                return why("an order by a column position it has not"); // reported as it is when read
            QString named = number ? schema::quoted(info[size_t(position - 1)].name) : item;
            // Compared as the file compares them, whatever the server's own collation.
            if (const schema::Column *c = rel->column(unquoted(named));
                rel->bytewise && conn_.isServer() && c &&
                (c->type == schema::Type::Text || c->type == schema::Type::Memo))
                named += " COLLATE \"C\"";
            order << named + (down ? " DESC" : "");
        }
    } catch (const Error &) {
        return why("its text fails"); // reported as it is when read whole
    }
    keyName_ = rel->key;
    from_ = plain.from;
    where_ = plain.where;
    order_ = order.join(", ");
    // Read whole, the list has the order it has when paged.
    *whole = rowsQueryText("*");
    std::shared_ptr<ReadSnapshot> snapshot = conn_.readSnapshot();
    if (!snapshot)
        return why(conn_.inTransaction() ? "opened inside a unit: no read snapshot"
                                         : "no read snapshot to be had (all held, or the server full)");
    try {
        described();
    } catch (const Error &) {
        return why("its text fails"); // reported as it is when read whole
    }
    int key = -1;
    for (size_t i = 0; i < info.size(); ++i)
        if (info[i].name.compare(rel->key, Qt::CaseInsensitive) == 0)
            key = int(i);
    if (key < 0)
        return why("its key is not among its columns");
    columns_ = std::move(info);
    keyName_ = columns_[size_t(key)].name;
    orderParts_.clear();
    for (const QString &part : order) {
        const auto [item, down] = orderItem(part);
        const QString collated = " COLLATE \"C\"";
        const int column = fieldIndex(unquoted(item.endsWith(collated) ? item.chopped(collated.size()) : item));
        if (column < 0) {
            columns_.clear();
            return why("an order by a column it has not");
        }
        orderParts_.push_back({item, column, down});
    }
    keyCol_ = key;
    deferKey_ = key;
    deferRelation_ = rel->name;
    deferrable_.assign(columns_.size(), false);
    for (size_t i = 0; i < columns_.size(); ++i)
        deferrable_[i] = columns_[i].known && columns_[i].type == schema::Type::Picture;
    // Over a view a count would join every row; over a table it reads an index.
    countsPositions_ = !rel->isView;
    openBindings_ = bindings();
    // The keys of a view over one table, under a condition and in an order of that table's
    // own columns, are that table's, read along its indexes without the joins.
    keysFrom_.clear();
    baseColumns_.clear();
    if (rel->isView)
        if (const QString base = baseTable(*rel); !base.isEmpty()) {
            baseColumns_ = baseColumns(*rel);
            bool onBase = baseColumns_.contains(keyName_.toLower());
            for (const OrderPart &part : orderParts_)
                onBase = onBase && baseColumns_.contains(unquoted(part.name).toLower());
            if (onBase)
                keysFrom_ = schema::quoted(base);
        }

    std::unique_ptr<Statement> keyQuery;
    try {
        keyQuery = snapshot->prepare(keyQueryText({}), true);
    } catch (const Error &) {
        columns_.clear();
        keyCol_ = -1;
        storeWhy_ = "its keys cannot be read apart"; // reported as it is when read whole
        return false;
    }
    storeWhy_ = "paged: its keys in order, its rows a page at a time";
    snapshot_ = std::move(snapshot);
    paged_ = true;
    try {
        keyQuery->bindAll(openBindings_, objectName());
        keys_.start(std::move(keyQuery), kWholeRows + 1, int(orderParts_.size()));
        // With no condition the count of a table is cheap (its smallest index), and the
        // keys can then wait until their rows are asked for; over a view it would not be.
        // Still it reads the whole index, so it is taken when the count is first wanted:
        // a dataset opened to insert one row never needs it.
        if (where_.isEmpty() && (!rel->isView || !keysFrom_.isEmpty()))
            countFrom_ = keysFrom_.isEmpty() ? from_ : keysFrom_;
        readKeys(kWholeRows + 1);
        if (!keys_.reading() && keys_.front() <= size_t(kWholeRows)) {
            // Few rows: all of them now, and the file need not be held as it was.
            storeWhy_ = "paged, few rows: all read at open";
            for (size_t r = 0; r < keys_.front(); r += kPageRows)
                readPage(int(r));
            // Pictures left in the database are read from this same snapshot when shown.
            if (!cache_.holds(cells::Deferred)) {
                cursor_.reset(); // it reads from the snapshot, and holds it
                cursorOnRow_ = false;
                snapshot_.reset();
            }
        }
    } catch (...) {
        releasePaged();
        throw;
    }
    watchIdleness();
    return true;
}

int Dataset::snapshotIdleMs() { return idleMs; }
void Dataset::setSnapshotIdleMs(int ms) { idleMs = ms; }

void Dataset::watchIdleness() {
    if (!snapshot_)
        return;
    snapshot_->hold(this, [this] { giveWay(); });
    snapshotUsed_ = QDeadlineTimer::current().deadline();
    idleAfter_ = idleMs;
    if (!idle_) {
        idle_ = new QTimer(this);
        connect(idle_, &QTimer::timeout, this, [this] {
            if (!snapshot_)
                idle_->stop();
            else if (QDeadlineTimer::current().deadline() - snapshotUsed_ >= idleAfter_ && state_ == State::Browse)
                letGoOfSnapshot();
        });
    }
    idle_->start(std::max(idleAfter_ / 4, 20));
}

void Dataset::letGoOfSnapshot() {
    try {
        if (paged_ && snapshot_) {
            readKeys(SIZE_MAX);
            if (rows() <= kKeptRows) {
                keepAll_ = true;
                for (int r = 0; hasRow(r); r += kPageRows)
                    readPage(r);
            }
        }
    } catch (const Error &) {
        // The session went while the rest was read: it is read from the database as it is now.
    }
    loseSnapshot();
    if (idle_)
        idle_->stop();
}

void Dataset::giveWay() {
    try {
        // A list within the rows kept reads the rest of its keys, which are then those of its
        // open; its rows not read yet come later from the database as it is then, as reading
        // them all would cost each list on a busy server what the session saves. A list
        // past the rows kept is not read to its end for the sake of a session.
        if (paged_ && snapshot_ && !(keys_.counted() && keys_.size() > size_t(kKeptRows)))
            readKeys(size_t(kKeptRows) + 1);
    } catch (const Error &) {
        // The session went while the rest was read: it is read from the database as it is now.
    }
    loseSnapshot();
    if (idle_)
        idle_->stop();
}

void Dataset::loseSnapshot() {
    if (snapshot_)
        snapshot_->unhold(this);
    cursor_.reset();
    cursorOnRow_ = false;
    snapshot_.reset();
    countFrom_.clear();
    if (!paged_ || !keys_.reading() || keys_.live()) {
        keys_.stop();
        return;
    }
    keys_.goLive(
        [this](const KeyList::Key *after, const KeyList::Key *before, size_t n) { return liveKeys(after, before, n); });
}

bool Dataset::sessionLost(const DatabaseError &e) const {
    // A server error without a state is a connection gone. A hot standby cancels a read in
    // the way of its recovery with 40001 (40P01 for a lock deadlock, 57P04 for a dropped database).
    return conn_.isServer() && (e.state().isEmpty() || e.state().startsWith("08") || e.state().startsWith("57P") ||
                                e.state() == "40001" || e.state() == "40P01" || (snapshot_ && !snapshot_->usable()));
}

template <class Work>
auto Dataset::survive(Work &&work) -> decltype(work()) {
    try {
        return work();
    } catch (const DatabaseError &e) {
        if (!snapshot_ || !sessionLost(e))
            throw;
    }
    loseSnapshot();
    return work();
}

QString Dataset::beyond(const KeyList::Key &k, bool after, const QString &mark, QMap<QString, QVariant> &values,
                        QMap<QString, schema::Type> &types) const {
    // Empty values come first going up and last going down: they are the least on both homes.
    QStringList cases;
    QString same; // the parts so far hold the row's values
    for (size_t i = 0; i < orderParts_.size(); ++i) {
        const OrderPart &part = orderParts_[i];
        const QString name = part.name, m = ":" + mark + QString::number(i);
        const QVariant &v = k.values[i];
        QString beyondHere;
        if (after != part.down) // greater
            beyondHere = v.isValid() ? name + " > " + m : name + " IS NOT NULL";
        else if (v.isValid()) // less
            beyondHere = "(" + name + " < " + m + " OR " + name + " IS NULL)";
        if (!beyondHere.isEmpty())
            cases << (same.isEmpty() ? beyondHere : same + " AND " + beyondHere);
        same += (same.isEmpty() ? "" : " AND ") + (v.isValid() ? name + " = " + m : name + " IS NULL");
        if (v.isValid()) {
            values.insert(m.mid(1), v);
            types.insert(m.mid(1), columns_[size_t(part.column)].type);
        }
    }
    const QString keyMark = ":" + mark + "key";
    cases << (same.isEmpty() ? QString() : same + " AND ") + schema::quoted(keyName_) + (after ? " > " : " < ") +
                 keyMark;
    values.insert(keyMark.mid(1), qlonglong(k.key));
    types.insert(keyMark.mid(1), schema::Type::Integer);
    return "(" + cases.join(" OR ") + ")";
}

std::vector<KeyList::Key> Dataset::liveKeys(const KeyList::Key *after, const KeyList::Key *before, size_t n) {
    QMap<QString, QVariant> values = openBindings_;
    QMap<QString, schema::Type> types;
    QStringList conditions;
    if (after)
        conditions << beyond(*after, true, "after_", values, types);
    if (before)
        conditions << beyond(*before, false, "before_", values, types);
    const std::unique_ptr<Statement> q =
        conn_.prepare(keyQueryText(conditions.join(" AND ")) + " LIMIT " + QString::number(n));
    q->bindAll(values, objectName(), types);
    std::vector<KeyList::Key> keys;
    while (q->next()) {
        KeyList::Key k{q->integer(0), {}};
        for (size_t i = 0; i < orderParts_.size(); ++i)
            k.values.push_back(q->value(int(i) + 1));
        keys.push_back(std::move(k));
    }
    return keys;
}

// Rows before those read from the end came or went once the rest was read: the current
// row follows its key, and whoever shows the count hears of it.
void Dataset::followMovedRows(std::optional<int64_t> currentKey) {
    const int found = currentKey ? keys_.frontPosition(*currentKey, 0) : -1;
    if (found >= 0)
        cur_ = found;
    else if (cur_ >= int(keys_.size()))
        cur_ = int(keys_.size()) - 1;
    tellRowsChangedLater();
}

// Heard after the step under way, which may be a window drawing its rows.
void Dataset::tellRowsChangedLater() {
    QMetaObject::invokeMethod(
        this,
        [guard = QPointer<Dataset>(this)] {
            if (guard)
                emit guard->rowsChanged();
        },
        Qt::QueuedConnection);
}

std::unique_ptr<Statement> Dataset::reading(const QString &sql) {
    if (!snapshot_)
        return conn_.prepare(sql);
    snapshotUsed_ = QDeadlineTimer::current().deadline();
    return snapshot_->prepare(sql);
}

void Dataset::releasePaged() {
    // The statements first: each holds the snapshot it reads, which goes with the last of them.
    if (snapshot_)
        snapshot_->unhold(this);
    keys_.clear();
    cursor_.reset();
    cursorOnRow_ = false;
    snapshot_.reset();
    if (idle_)
        idle_->stop();
    keepAll_ = false;
    paged_ = false;
    pagedWritten_ = false;
    keyCol_ = -1;
    countFrom_.clear();
    cache_.clear();
    overlay_.clear();
    openBindings_.clear();
    orderParts_.clear();
}

void Dataset::readKeys(size_t upTo) {
    if (!keys_.reading() || keys_.front() >= upTo)
        return;
    if (snapshot_)
        snapshotUsed_ = QDeadlineTimer::current().deadline();
    const std::optional<int64_t> currentKey =
        cur_ >= 0 && keys_.has(size_t(cur_)) ? std::optional<int64_t>(keyAt(cur_)) : std::nullopt;
    survive([&] { keys_.read(upTo); });
    if (keys_.takeMoved())
        followMovedRows(currentKey);
}

bool Dataset::hasRow(int row) {
    if (row < 0)
        return false;
    if (!paged_)
        return row < whole_.rows();
    if (size_t(row) < keys_.front())
        return true;
    countRows();
    if (keys_.counted())
        return row < rows();
    readKeys(size_t(row) + 1);
    return size_t(row) < keys_.front();
}

bool Dataset::hasRowAt(int index) {
    if (index < 0 || !active())
        return false;
    if (!paged_)
        return index < whole_.rows();
    if (keys_.has(size_t(index)))
        return true;
    readKeys(size_t(index) + 1);
    return keys_.has(size_t(index));
}

int Dataset::rowsKnown() const {
    if (!active())
        return 0;
    return paged_ ? int(keys_.counted() ? keys_.size() : keys_.front()) : whole_.rows();
}

bool Dataset::rowCountKnown() const { return !active() || !paged_ || !keys_.reading() || keys_.counted(); }

void Dataset::countRows() {
    if (countFrom_.isEmpty())
        return;
    survive([&] {
        if (keys_.reading() && !keys_.counted() && snapshot_)
            keys_.count(snapshot_->count(countFrom_));
    });
    countFrom_.clear();
}

int Dataset::rows() {
    if (!paged_)
        return whole_.rows();
    countRows();
    if (!keys_.counted())
        readKeys(SIZE_MAX);
    return int(keys_.size());
}

void Dataset::needKey(int row) {
    if (keys_.has(size_t(row)))
        return;
    // With the count known, a row nearer the end than the keys read so far is found by
    // reading keys from the end: dragging a grid to its last row reads no more than it shows.
    if (keys_.left() > 0 && snapshot_ && !keys_.live()) {
        const size_t fromEnd = size_t(rows()) - 1 - size_t(row);
        if (fromEnd < size_t(row) - keys_.front()) {
            readTail(fromEnd + 1);
            if (keys_.has(size_t(row)))
                return;
        }
    }
    readKeys(size_t(row) + 1);
}

void Dataset::needFrontKey(int row) {
    if (!keys_.has(size_t(row)))
        readKeys(size_t(row) + 1);
}

int64_t Dataset::keyAt(int row) const { return keys_.at(size_t(row)); }

void Dataset::dropRow(int row) {
    keys_.erase(size_t(row));
    if (insertedAt_ > row)
        --insertedAt_;
    if (cur_ > row || (cur_ == row && !keys_.has(size_t(row))))
        --cur_;
}

// The same key list in the opposite order, read from the end.
void Dataset::readTail(size_t upTo) {
    snapshotUsed_ = QDeadlineTimer::current().deadline();
    survive([&] {
        keys_.readTail(upTo, [&] {
            std::unique_ptr<Statement> back = snapshot_->prepare(keyQueryText({}, true), true);
            back->bindAll(openBindings_, objectName());
            return back;
        });
    });
}

void Dataset::readPage(int row) {
    const size_t start = size_t(row) - size_t(row) % kPageRows;
    std::vector<int64_t> wanted;
    std::vector<int> wantedRows;
    for (size_t r = start; r < start + kPageRows && hasRow(int(r)); ++r) {
        needKey(int(r));
        if (!keys_.has(r))
            break;
        const int64_t key = keyAt(int(r));
        if (!overlay_.count(key) && !cache_.has(key)) {
            wanted.push_back(key);
            wantedRows.push_back(int(r));
        }
    }
    if (wanted.empty())
        return;
    const int slot = cache_.newPage(wanted.size(), columns_.size(), keepAll_);
    PageCache::Page &page = cache_.page(slot);
    auto take = [&](Statement &st) {
        const int64_t key = st.integer(keyCol_);
        if (cache_.has(key) || overlay_.count(key))
            return;
        cache_.add(slot, key);
        page.bytes += cells::append(st, deferrable_, page.cells, page.kinds, page.arena, objectName());
    };

    // Read from the start page after page, the rows come from one pass in the dataset's
    // order, as fast as reading them whole; looked up by key, each would be a search.
    if (start == 0 && !cursor_ && snapshot_)
        openCursor();
    // Rows it would give that are here already (read before, or written here) are passed over.
    for (int n = 0; cursor_ && cursorOnRow_ && n < kPageRows; ++n) {
        const int64_t key = cursor_->integer(keyCol_);
        if (key == wanted.front() || (!cache_.has(key) && !overlay_.count(key)))
            break;
        cursorOnRow_ = cursor_->next();
    }
    if (cursor_ && cursorOnRow_ && cursor_->integer(keyCol_) == wanted.front()) {
        for (int n = 0; n < kPageRows && cursorOnRow_; ++n) {
            take(*cursor_);
            cursorOnRow_ = cursor_->next();
        }
        std::erase_if(wanted, [&](int64_t key) { return cache_.has(key); });
        if (wanted.empty()) {
            cache_.touch(slot);
            return;
        }
    }

    QString marks = "?";
    for (size_t i = 1; i < wanted.size(); ++i)
        marks += ",?";
    const QString byKeys =
        "SELECT * FROM " + from_ + " WHERE " + schema::quoted(columns_[size_t(keyCol_)].name) + " IN (" + marks + ")";
    std::unique_ptr<Statement> q;
    bool first = true, more = survive([&] {
                           q = reading(byKeys);
                           for (size_t i = 0; i < wanted.size(); ++i)
                               q->bind(int(i), QVariant(qlonglong(wanted[i])), schema::Type::Integer);
                           return q->next();
                       });
    for (; more; more = q->next()) {
        if (first && q->columnCount() != int(columns_.size()))
            throw Error("Записи набора данных " + objectName() + " нельзя прочитать: изменилось строение базы данных.");
        first = false;
        take(*q);
    }
    // Read from the database as it is now, a row given but not read before the snapshot went
    // may be gone: it leaves the list as a delete would.
    if (!snapshot_) {
        bool gone = false;
        for (size_t i = wanted.size(); i-- > 0;)
            if (!cache_.has(wanted[i])) {
                dropRow(wantedRows[i]);
                gone = true;
            }
        if (gone)
            tellRowsChangedLater();
    } else {
        // Every key came from this same snapshot, so each has its row; should one not, it
        // reads as empty rather than being asked for again and again.
        for (int64_t key : wanted)
            if (!cache_.has(key)) {
                cache_.add(slot, key);
                page.cells.insert(page.cells.end(), columns_.size(), 0);
                page.kinds.insert(page.kinds.end(), columns_.size(), uint8_t(cells::Null));
            }
    }
    cache_.touch(slot);
}

// A pass over the whole result in the dataset's order, unless that order needs a sort
// of every row first: then the first page would cost what reading everything costs.
void Dataset::openCursor() {
    // The server is not asked: looked up by key its pages cost a few index reads each.
    if (conn_.isServer())
        return;
    const QString text = rowsQueryText("*");
    {
        const std::unique_ptr<Statement> plan = snapshot_->prepare("EXPLAIN QUERY PLAN " + text);
        while (plan->next())
            if (plan->value(3).toString().contains("TEMP B-TREE"))
                return;
    }
    cursor_ = snapshot_->prepare(text);
    cursor_->bindAll(openBindings_, objectName());
    cursorOnRow_ = cursor_->next();
}

int Dataset::positionOfKey(int64_t key) {
    if (const int t = keys_.tailPosition(key); t >= 0)
        return rows() - 1 - t;
    bool count = keys_.reading() && countsPositions_ && !pagedWritten_ && snapshot_;
    for (size_t r = 0;;) {
        if (const int found = keys_.frontPosition(key, r); found >= 0)
            return found;
        r = keys_.front();
        if (!keys_.reading())
            return -1;
        if (count)
            if (const std::optional<int> counted =
                    survive([&] { return snapshot_ ? countedPosition(key) : std::optional<int>(); }))
                return *counted;
        count = false;
        readKeys(r + 4096);
    }
}

// The rows of the snapshot before the row of `key` in the dataset's order, counted along
// the indexes instead of read up to; -1 when the result holds no such row, none when the
// order is not of columns alone. Going up, rows without a value come first, going down last.
std::optional<int> Dataset::countedPosition(int64_t key) {
    const QString keyName = schema::quoted(columns_[size_t(keyCol_)].name);
    const QString where = where_.isEmpty() ? QString() : "(" + where_ + ") AND ";
    std::vector<std::pair<int, bool>> parts; // column, going down
    QStringList names;
    for (const QString &part : order_.split(',', Qt::SkipEmptyParts)) {
        const auto [item, down] = orderItem(part);
        const int column = fieldIndex(unquoted(item));
        if (column < 0)
            return std::nullopt;
        parts.push_back({column, down});
        names << schema::quoted(columns_[size_t(column)].name);
    }
    QMap<QString, QVariant> values = openBindings_;
    QMap<QString, schema::Type> types{{"position_key", schema::Type::Integer}};
    values.insert("position_key", qlonglong(key));
    std::unique_ptr<Statement> row = reading("SELECT " + (names.isEmpty() ? keyName : names.join(", ")) + " FROM " +
                                             from_ + " WHERE " + where + keyName + " = :position_key");
    row->bindAll(values, objectName(), types);
    if (!row->next())
        return -1;
    QStringList before;
    QString same; // the parts so far hold the row's values
    for (size_t i = 0; i < parts.size(); ++i) {
        const auto [column, down] = parts[i];
        const QString name = names[int(i)], mark = ":position_" + QString::number(i);
        const QVariant v = row->value(int(i));
        QStringList earlier;
        if (!v.isValid() && down)
            earlier << name + " IS NOT NULL";
        if (v.isValid() && down)
            earlier << name + " > " + mark;
        if (v.isValid() && !down)
            earlier << name + " IS NULL" << name + " < " + mark;
        for (const QString &e : earlier)
            before << (same.isEmpty() ? e : same + " AND " + e);
        same += (same.isEmpty() ? "" : " AND ") + (v.isValid() ? name + " = " + mark : name + " IS NULL");
        if (v.isValid()) {
            values.insert(mark.mid(1), v);
            types.insert(mark.mid(1), columns_[size_t(column)].type);
        }
    }
    before << (same.isEmpty() ? QString() : same + " AND ") + keyName + " < :position_key";
    row.reset();
    // The cases hold no row in common, and each alone reads along one index: a single
    // condition of them all would gather every key before counting.
    QStringList counts;
    for (const QString &b : before)
        counts << "(SELECT count(*) FROM " + from_ + " WHERE " + where + b + ")";
    const std::unique_ptr<Statement> count = reading("SELECT " + counts.join(" + "));
    count->bindAll(values, objectName(), types);
    return count->next() ? int(count->integer(0)) : -1;
}

size_t Dataset::memoryBytes() const {
    size_t n = whole_.memoryBytes();
    for (const ColumnInfo &c : columns_)
        n += sizeof(ColumnInfo) + size_t(c.name.capacity()) * 2;
    n += keys_.memoryBytes() + cache_.memoryBytes();
    // A node per entry of the overlay, and its bucket array.
    for (const auto &[key, row] : overlay_) {
        n += sizeof(key) + 3 * sizeof(void *) + row.capacity() * sizeof(QVariant);
        for (const QVariant &v : row)
            n += v.typeId() == QMetaType::QString      ? size_t(v.toString().size()) * 2
                 : v.typeId() == QMetaType::QByteArray ? size_t(v.toByteArray().size())
                                                       : 0;
    }
    return n + overlay_.bucket_count() * sizeof(void *);
}

size_t Dataset::dataBytes() const { return whole_.dataBytes() + keys_.dataBytes() + cache_.dataBytes(); }

void Dataset::close() {
    if (!active())
        return;
    state_ = State::Inactive;
    releasePaged();
    columns_.clear();
    whole_.clear();
    cur_ = -1;
    bof_ = eof_ = true;
    buffer_.clear();
    changed_.clear();
    insertedAt_ = -1;
    emit closed();
    emit rowsChanged();
    emit rowChanged();
    emit stateChanged();
}

void Dataset::refresh() {
    checkActive();
    leaveRow(); // as a move: an untouched new row is dropped, not stored empty
    const int keyCol = [&] {
        const schema::Relation *rel = schema::find(updateRelation());
        return rel ? fieldIndex(rel->key) : -1;
    }();
    const QVariant key = keyCol >= 0 && cur_ >= 0 ? stored(cur_, keyCol) : QVariant();
    const int index = cur_;
    QSignalBlocker block(this);
    close();
    open();
    bool found = false;
    if (key.isValid() && keyCol >= 0 && paged_ && keyCol == keyCol_) {
        const int r = positionOfKey(key.toLongLong());
        found = r >= 0;
        if (found)
            cur_ = r;
    } else if (key.isValid() && keyCol >= 0) {
        for (int r = 0; hasRow(r) && !found; ++r)
            if (stored(r, keyCol) == key) {
                cur_ = r;
                found = true;
            }
    }
    if (!found && hasRow(0))
        cur_ = std::clamp(index, 0, rows() - 1);
    bof_ = cur_ <= 0;
    eof_ = !hasRow(0);
    block.unblock();
    emit opened();
    emit rowsChanged();
    emit rowChanged();
    emit stateChanged();
}

int Dataset::recordCount() { return rows(); }

int Dataset::fieldIndex(const QString &name) const {
    for (size_t i = 0; i < columns_.size(); ++i)
        if (columns_[i].name.compare(name, Qt::CaseInsensitive) == 0)
            return int(i);
    return -1;
}

Field Dataset::fieldByName(const QString &name) {
    checkActive();
    const int i = fieldIndex(name);
    if (i < 0)
        throw Error("Поле «" + name + "» не найдено в наборе данных " + objectName() + ".");
    return Field(this, i);
}

Field Dataset::field(int index) {
    checkActive();
    if (index < 0 || index >= fieldCount())
        throw Error("Нет поля с номером " + QString::number(index) + " в наборе данных " + objectName() + ".");
    return Field(this, index);
}

QStringList Dataset::fieldNames() const {
    QStringList names;
    for (const ColumnInfo &c : columns_)
        names << c.name;
    return names;
}

QVariant Dataset::stored(int row, int column) {
    if (!paged_)
        return whole_.deferred(row, column) ? fetchDeferred(row, column) : whole_.value(row, column);
    PageCache::Place place;
    // Each round reads the row's page; a row found gone meanwhile leaves the list, and the
    // one after it stands at `row`.
    for (;;) {
        needKey(row);
        if (!keys_.has(size_t(row)))
            return {}; // the row went when the rest of a lost snapshot's list was read
        const int64_t key = keyAt(row);
        if (auto o = overlay_.find(key); o != overlay_.end())
            return o->second[size_t(column)];
        place = cache_.find(key);
        if (place.page)
            break;
        readPage(row);
        place = cache_.find(key);
        if (place.page)
            break;
    }
    const PageCache::Page &page = *place.page;
    const size_t i = place.row * columns_.size() + size_t(column);
    return page.kinds[i] == cells::Deferred ? fetchDeferred(row, column)
                                            : cells::decode(page.kinds[i], page.cells[i], page.arena);
}

QVariant Dataset::fetchDeferred(int row, int column) {
    // The text may have been changed since the snapshot was taken; its rows are still those of the old one.
    const schema::Relation *rel = schema::find(deferRelation_);
    if (!rel || deferKey_ < 0)
        throw Error("Изображение набора данных " + objectName() + " нельзя прочитать.");
    // From the snapshot the row was read from, which is held while a picture is left there
    // (from the database as it is when the list gave its snapshot back).
    const QString text = "SELECT " + schema::quoted(columns_[size_t(column)].name) + " FROM " +
                         schema::quoted(rel->name) + " WHERE " + schema::quoted(rel->key) + " = ?";
    const QVariant key = stored(row, deferKey_);
    return survive([&]() -> QVariant {
        const std::unique_ptr<Statement> q = reading(text);
        q->bind(0, key, schema::Type::Integer);
        if (!q->next())
            return {}; // the row is gone from the database since the snapshot was taken
        return q->value(0);
    });
}

QVariant Dataset::current(int column) {
    if (cur_ < 0 || column < 0 || column >= fieldCount())
        return {};
    if ((state_ == State::Edit || state_ == State::Insert) && !buffer_.empty())
        return buffer_[size_t(column)];
    const int at = cur_;
    const QVariant v = stored(at, column);
    // The row was found gone as it was read: the current row is now the nearest one.
    return cur_ == at || cur_ < 0 ? v : stored(cur_, column);
}

QVariant Dataset::cellValue(int row, int column) {
    if (column < 0 || column >= fieldCount() || !hasRow(row))
        return {};
    const QVariant s = row == cur_ && !buffer_.empty() ? buffer_[size_t(column)] : stored(row, column);
    return values::fromStorage(columns_[size_t(column)].type, s);
}

QString Dataset::cellText(int row, int column) {
    if (column < 0 || column >= fieldCount() || !hasRow(row))
        return {};
    const QVariant s = row == cur_ && !buffer_.empty() ? buffer_[size_t(column)] : stored(row, column);
    return values::display(columns_[size_t(column)].type, s);
}

QStringList Dataset::columnTexts(const QString &field) {
    checkActive();
    const int column = fieldIndex(field);
    if (column < 0)
        throw Error("Поле «" + field + "» не найдено в наборе данных " + objectName() + ".");
    // Rows written here, an edit under way, pictures left in the file, or the snapshot gone: row by row.
    auto walked = [&] {
        QStringList texts;
        for (int r = 0; hasRow(r); ++r)
            texts << cellText(r, column);
        return texts;
    };
    if (!paged_ || !snapshot_ || pagedWritten_ || !buffer_.empty() || deferrable_[size_t(column)])
        return walked();
    return survive([&] { return snapshot_ ? snapshotTexts(column) : walked(); });
}

QStringList Dataset::snapshotTexts(int column) {
    const schema::Type type = columns_[size_t(column)].type;
    QStringList texts;
    // The same rows in the same order as the key list, from the same snapshot.
    const std::unique_ptr<Statement> q =
        snapshot_->prepare(rowsQueryText(schema::quoted(columns_[size_t(column)].name)));
    q->bindAll(openBindings_, objectName());
    // Texts and whole numbers show as they are stored; only the other kinds need converting.
    const bool plain = type == schema::Type::Counter || type == schema::Type::Integer || type == schema::Type::Text ||
                       type == schema::Type::Memo;
    while (q->next()) {
        const Statement::Kind kind = q->kind(0);
        if (plain && kind == Statement::Text) {
            const std::string_view b = q->bytes(0);
            texts << QString::fromUtf8(b.data(), qsizetype(b.size()));
        } else if (plain && kind == Statement::Int) {
            texts << QString::number(q->integer(0));
        } else {
            texts << values::display(type, q->value(0));
        }
    }
    return texts;
}

void Dataset::setStored(int column, const QVariant &storage) {
    if (state_ != State::Edit && state_ != State::Insert)
        throw Error("Поле «" + columns_[size_t(column)].name + "» нельзя изменить: набор данных " + objectName() +
                    " не в режиме вставки или редактирования.");
    buffer_[size_t(column)] = storage;
    changed_[size_t(column)] = true;
    emit fieldChanged(column);
}

bool Dataset::modified() const {
    for (bool c : changed_)
        if (c)
            return true;
    return false;
}

void Dataset::updateRecord() { emit updateRecordRequested(); }

int Dataset::leaveRow() {
    if (state_ != State::Edit && state_ != State::Insert)
        return -1;
    updateRecord();
    if (state_ != State::Edit && state_ != State::Insert)
        return -1; // a control's handler already finished the edit
    if (modified()) {
        post();
        return -1;
    }
    const int dropped = state_ == State::Insert ? insertedAt_ : -1;
    cancel();
    return dropped;
}

void Dataset::setCurrent(int index) {
    const bool moved = index != cur_;
    cur_ = index;
    if (moved)
        emit rowChanged();
}

void Dataset::first() {
    checkActive();
    emit beforeScroll();
    leaveRow();
    setCurrent(hasRow(0) ? 0 : -1);
    bof_ = true;
    eof_ = cur_ < 0;
}

void Dataset::last() {
    checkActive();
    emit beforeScroll();
    leaveRow();
    setCurrent(rows() - 1);
    eof_ = true;
    bof_ = cur_ < 0;
}

void Dataset::next() {
    checkActive();
    emit beforeScroll();
    leaveRow();
    if (cur_ >= 0 && hasRow(cur_ + 1)) {
        setCurrent(cur_ + 1);
        bof_ = eof_ = false;
    } else {
        eof_ = true;
    }
}

void Dataset::prior() {
    checkActive();
    emit beforeScroll();
    leaveRow();
    if (cur_ > 0) {
        setCurrent(cur_ - 1);
        bof_ = eof_ = false;
    } else {
        bof_ = true;
    }
}

// `index` counts the rows as they are shown now, a new row being inserted among them: the
// row found there is the one made current, though leaving an untouched new row drops it.
bool Dataset::moveTo(int index) {
    checkActive();
    if (!hasRow(index))
        return false;
    if (index == cur_ && (state_ == State::Browse || state_ == State::Insert))
        return true;
    emit beforeScroll();
    const int dropped = leaveRow();
    if (dropped >= 0 && index > dropped)
        --index;
    if (!hasRow(index))
        return false;
    setCurrent(index);
    bof_ = index == 0;
    eof_ = false;
    return true;
}

// A pending edit or insert is left first, as by a move, so that the row is found by what
// is stored and stays where it was found.
bool Dataset::locate(const QString &name, const QVariant &value) {
    checkActive();
    if (fieldIndex(name) < 0)
        throw Error("Поле «" + name + "» не найдено в наборе данных " + objectName() + ".");
    if (state_ == State::Edit || state_ == State::Insert) {
        emit beforeScroll();
        leaveRow();
    }
    const int r = indexOf(name, value);
    return r >= 0 && moveTo(r);
}

int Dataset::indexOf(const QString &name, const QVariant &value) {
    checkActive();
    if (state_ == State::Edit || state_ == State::Insert)
        throw Error("В наборе данных " + objectName() +
                    " запись не сохранена: сохраните или отмените её, прежде чем искать.");
    const int col = fieldIndex(name);
    if (col < 0)
        throw Error("Поле «" + name + "» не найдено в наборе данных " + objectName() + ".");
    const auto &c = columns_[size_t(col)];
    const QVariant wanted = values::toStorage(c.name, c.type, 0, value);
    // A long list whose snapshot was given back asks the database which keys hold it.
    if (paged_ && (snapshot_ || (!keys_.reading() && rows() > kKeptRows)))
        return locatePaged(col, wanted);
    for (int r = 0; hasRow(r); ++r)
        if (stored(r, col) == wanted)
            return r;
    return -1;
}

// The first row holding `wanted`, found without reading every row: the snapshot names
// the matching keys in the dataset's order, and the rows written here are looked at apart.
int Dataset::locatePaged(int column, const QVariant &wanted) {
    return survive([&] { return locateKeys(column, wanted); });
}

int Dataset::locateKeys(int column, const QVariant &wanted) {
    int found = -1;
    for (const auto &[key, row] : overlay_)
        if (row[size_t(column)] == wanted) {
            const int r = positionOfKey(key);
            if (r >= 0 && (found < 0 || r < found))
                found = r;
        }
    // Said as "=" or "IS NULL", which both homes look up in an index; the server's
    // "IS NOT DISTINCT FROM" would read the whole table.
    const QString name = schema::quoted(columns_[size_t(column)].name);
    const std::unique_ptr<Statement> q =
        reading(keyQueryText(wanted.isValid() ? name + " = :located" : name + " IS NULL"));
    QMap<QString, QVariant> values = openBindings_;
    if (wanted.isValid())
        values.insert("located", wanted);
    q->bindAll(values, objectName(), {{"located", columns_[size_t(column)].type}});
    while (q->next()) {
        const int64_t key = q->integer(0);
        if (overlay_.count(key))
            continue; // written here since: its own values were looked at above
        const int r = positionOfKey(key);
        if (r < 0)
            continue; // deleted here since
        return found < 0 ? r : std::min(found, r);
    }
    return found;
}

void Dataset::insertRowAt(int row) {
    if (paged_) {
        pagedWritten_ = true;
        if (row > 0)
            needFrontKey(row - 1);
        const int64_t key = nextMadeUpKey_++;
        keys_.insert(size_t(row), key);
        overlay_[key] = std::vector<QVariant>(columns_.size());
        return;
    }
    whole_.insert(row);
}

void Dataset::removeRowAt(int row) {
    if (paged_) {
        pagedWritten_ = true;
        needFrontKey(row);
        overlay_.erase(keys_.at(size_t(row)));
        keys_.erase(size_t(row));
        return;
    }
    whole_.remove(row);
}

void Dataset::writeRow(int row, const std::vector<QVariant> &values) {
    if (paged_) {
        pagedWritten_ = true;
        needFrontKey(row);
        const int64_t old = keys_.at(size_t(row));
        const QVariant &key = values[size_t(keyCol_)];
        const int64_t now = key.isValid() ? key.toLongLong() : old;
        overlay_.erase(old);
        keys_.set(size_t(row), now);
        overlay_[now] = values;
        return;
    }
    whole_.write(row, values);
}

void Dataset::insert() {
    checkActive();
    emit beforeScroll();
    leaveRow();
    joinUnit();
    const int pos = cur_ < 0 ? 0 : cur_;
    insertRowAt(pos);
    buffer_.assign(columns_.size(), QVariant());
    changed_.assign(columns_.size(), false);
    insertedAt_ = pos;
    cur_ = pos;
    state_ = State::Insert;
    bof_ = eof_ = false;
    emit rowsChanged();
    emit rowChanged();
    emit stateChanged();
}

void Dataset::edit() {
    checkActive();
    if (state_ == State::Edit || state_ == State::Insert)
        return;
    if (!hasRow(0)) {
        insert();
        return;
    }
    joinUnit();
    buffer_.resize(columns_.size());
    for (size_t c = 0; c < columns_.size(); ++c)
        buffer_[c] = stored(cur_, int(c));
    changed_.assign(columns_.size(), false);
    state_ = State::Edit;
    emit stateChanged();
}

void Dataset::cancel() {
    if (state_ != State::Edit && state_ != State::Insert)
        return;
    const bool wasInsert = state_ == State::Insert;
    buffer_.clear();
    changed_.clear();
    state_ = State::Browse;
    if (wasInsert) {
        removeRowAt(insertedAt_);
        cur_ = hasRow(insertedAt_) ? insertedAt_ : insertedAt_ - 1;
        insertedAt_ = -1;
        emit rowsChanged();
    }
    emit rowChanged();
    emit stateChanged();
}

const schema::Relation *Dataset::relationForWrite(QString *why) const {
    const QString name = updateRelation();
    const schema::Relation *rel = schema::find(name);
    if (!rel)
        *why = "Данные набора " + objectName() + " нельзя изменить: «" + name + "» не таблица базы данных.";
    return rel;
}

void Dataset::post() {
    checkActive();
    if (state_ != State::Edit && state_ != State::Insert)
        throw Error("Набор данных " + objectName() + " не в режиме вставки или редактирования.");
    updateRecord();
    if (state_ != State::Edit && state_ != State::Insert)
        return; // a control's handler already finished the edit
    if (state_ == State::Edit && !modified()) {
        cancel();
        return;
    }
    QString why;
    const schema::Relation *rel = relationForWrite(&why);
    if (!rel)
        throw Error(why);
    const QString target = schema::quoted(rel->name);
    const int keyCol = fieldIndex(rel->key);
    const bool server = conn_.isServer();

    // Takes the row as the database now holds it into the buffer: defaults, and the
    // columns a view joins in by what its triggers wrote.
    auto readBack = [&](const QVariant &key) {
        const std::unique_ptr<Statement> back =
            conn_.prepare("SELECT * FROM " + target + " WHERE " + schema::quoted(rel->key) + " = ?");
        back->bind(0, key, schema::Type::Integer);
        if (!back->next())
            return false;
        const int n = back->columnCount();
        for (int k = 0; k < n; ++k) {
            const int c = fieldIndex(back->columnName(k));
            if (c >= 0)
                buffer_[size_t(c)] = back->value(k);
        }
        return true;
    };
    const QString gone = "Запись не найдена в «" + rel->name + "»: возможно, её удалила другая копия программы.";

    std::vector<int> cols;
    for (size_t c = 0; c < columns_.size(); ++c) {
        if (!changed_[c])
            continue;
        if (state_ == State::Insert && !buffer_[c].isValid())
            continue; // an unset column takes the database's default
        if (!columns_[c].writable)
            throw Error("Поле «" + columns_[c].name + "» нельзя изменить через «" + rel->name + "».");
        cols.push_back(int(c));
    }

    if (state_ == State::Edit) {
        if (keyCol < 0)
            throw Error("Набор данных " + objectName() + " не содержит ключа «" + rel->key +
                        "», запись изменить нельзя.");
        QStringList sets;
        for (int c : cols)
            sets << schema::quoted(columns_[size_t(c)].name) + " = ?";
        const std::unique_ptr<Statement> q = conn_.prepare("UPDATE " + target + " SET " + sets.join(", ") + " WHERE " +
                                                           schema::quoted(rel->key) + " = ?");
        int i = 0;
        for (int c : cols)
            q->bind(i++, buffer_[size_t(c)], columns_[size_t(c)].type);
        q->bind(i, stored(cur_, keyCol), schema::Type::Integer);
        q->next();
        if (!rel->isView && q->changes() == 0)
            throw Error(gone);
        // A view's trigger reports no changes; the row's absence tells that nothing was written.
        if (rel->isView && !readBack(stored(cur_, keyCol)))
            throw Error(gone);
    } else {
        if (cols.empty() && rel->isView) {
            for (size_t c = 0; c < columns_.size() && cols.empty(); ++c)
                if (columns_[c].writable)
                    cols.push_back(int(c));
            if (cols.empty())
                throw Error("В «" + rel->name + "» нельзя добавлять записи.");
        }
        QStringList names, marks;
        for (int c : cols) {
            names << schema::quoted(columns_[size_t(c)].name);
            marks << "?";
        }
        QString sql = "INSERT INTO " + target +
                      (cols.empty() ? QString(" DEFAULT VALUES")
                                    : " (" + names.join(", ") + ") VALUES (" + marks.join(", ") + ")");
        // The server's view triggers hand the new counter back; the file's do not.
        if (!rel->isView || server)
            sql += " RETURNING " + schema::quoted(rel->key);
        QVariant newKey;
        auto run = [&] {
            const std::unique_ptr<Statement> q = conn_.prepare(sql);
            int i = 0;
            for (int c : cols)
                q->bind(i++, buffer_[size_t(c)], columns_[size_t(c)].type);
            if (q->next()) {
                newKey = q->value(0);
                while (q->next()) {
                }
            }
            if (rel->isView && !rel->keyTable.isEmpty() && !server) {
                // The trigger's insert is the table's newest counter; no other writer can
                // come between while this unit holds the write lock.
                const std::unique_ptr<Statement> seq = conn_.prepare("SELECT seq FROM sqlite_sequence WHERE name = ?");
                seq->bind(0, rel->keyTable);
                if (seq->next())
                    newKey = seq->value(0);
            }
        };
        if (rel->isView && !rel->keyTable.isEmpty() && !server)
            conn_.transaction(run);
        else
            run();
        if (newKey.isValid()) {
            if (keyCol >= 0)
                buffer_[size_t(keyCol)] = newKey;
            readBack(newKey);
        }
    }
    joinUnit();
    if (inUnit_)
        undo_.push_back(state_ == State::Insert ? Undo{Undo::Inserted, cur_, {}}
                                                : Undo{Undo::Changed, cur_, storedRow(cur_)});
    writeRow(cur_, buffer_);
    buffer_.clear();
    changed_.clear();
    insertedAt_ = -1;
    state_ = State::Browse;
    emit rowsChanged();
    emit rowChanged();
    emit stateChanged();
}

void Dataset::remove() {
    checkActive();
    if (state_ == State::Insert) {
        cancel();
        return;
    }
    if (cur_ < 0)
        throw Error("В наборе данных " + objectName() + " нет записи для удаления.");
    QString why;
    const schema::Relation *rel = relationForWrite(&why);
    if (!rel)
        throw Error(why);
    const int keyCol = fieldIndex(rel->key);
    if (keyCol < 0)
        throw Error("Набор данных " + objectName() + " не содержит ключа «" + rel->key + "», запись удалить нельзя.");
    const std::unique_ptr<Statement> q =
        conn_.prepare("DELETE FROM " + schema::quoted(rel->name) + " WHERE " + schema::quoted(rel->key) + " = ?");
    q->bind(0, stored(cur_, keyCol), schema::Type::Integer);
    joinUnit();
    std::vector<QVariant> before = inUnit_ ? storedRow(cur_) : std::vector<QVariant>();
    q->next();
    if (inUnit_)
        undo_.push_back({Undo::Removed, cur_, std::move(before)});
    if (state_ == State::Edit) {
        buffer_.clear();
        changed_.clear();
        state_ = State::Browse;
    }
    removeRowAt(cur_);
    cur_ = hasRow(cur_) ? cur_ : cur_ - 1;
    eof_ = cur_ < 0;
    emit rowsChanged();
    emit rowChanged();
    emit stateChanged();
}

std::vector<QVariant> Dataset::storedRow(int row) {
    std::vector<QVariant> values(columns_.size());
    for (size_t c = 0; c < columns_.size(); ++c)
        values[c] = stored(row, int(c));
    return values;
}

void Dataset::joinUnit() {
    if (inUnit_ || !conn_.inTransaction())
        return;
    inUnit_ = true;
    undo_.clear();
    conn_.whenUnitEnds(this, [this](bool stored) { unitEnded(stored); });
}

void Dataset::unitEnded(bool stored) {
    inUnit_ = false;
    std::vector<Undo> undo = std::exchange(undo_, {});
    if (stored || !active())
        return;
    // Nothing of the unit is in the database: a row left pending is dropped, and the rows
    // written are as before it.
    if (state_ == State::Edit || state_ == State::Insert) {
        const bool inserting = state_ == State::Insert;
        buffer_.clear();
        changed_.clear();
        state_ = State::Browse;
        if (inserting)
            removeRowAt(insertedAt_);
        insertedAt_ = -1;
    }
    for (auto u = undo.rbegin(); u != undo.rend(); ++u) {
        if (u->what == Undo::Inserted) {
            removeRowAt(u->row);
        } else {
            if (u->what == Undo::Removed)
                insertRowAt(u->row);
            writeRow(u->row, u->values);
        }
    }
    while (cur_ > 0 && !hasRow(cur_))
        --cur_;
    if (!hasRow(0))
        cur_ = -1;
    bof_ = cur_ <= 0;
    eof_ = cur_ < 0;
    emit rowsChanged();
    emit rowChanged();
    emit stateChanged();
}

// ---------------------------------------------------------------- Query

Query::Query(Connection &connection, const QString &objectName, QObject *parent)
    : Dataset(connection, objectName, parent) {}

void Query::setSql(const QString &text) {
    sql_.clear();
    sql_ << text;
}

Parameter &Query::paramByName(const QString &name) {
    for (Parameter &p : params_)
        if (p.name.compare(name, Qt::CaseInsensitive) == 0)
            return p;
    params_.append(Parameter{name, {}});
    return params_.last();
}

QMap<QString, QVariant> Query::bindings() const {
    QMap<QString, QVariant> m;
    for (const Parameter &p : params_)
        m.insert(p.name, p.value);
    return m;
}

QString Query::updateRelation() const {
    static const QRegularExpression re(R"re(\bfrom\s+(?:"([^"]+)"|([^\s;,()]+)))re",
                                       QRegularExpression::CaseInsensitiveOption |
                                           QRegularExpression::UseUnicodePropertiesOption);
    const auto m = re.match(text());
    if (!m.hasMatch())
        return {};
    return m.captured(1).isEmpty() ? m.captured(2) : m.captured(1);
}

void ReopenQuery(Query &query, const QString &text) {
    query.close();
    query.sql().clear();
    query.sql().append(text);
    query.open();
}

// ---------------------------------------------------------------- Table

Table::Table(Connection &connection, const QString &objectName, QObject *parent)
    : Dataset(connection, objectName, parent) {}

void Table::setMaster(DataSource *master, const QString &keyField) {
    if (master_)
        disconnect(master_, nullptr, this, nullptr);
    master_ = master;
    masterField_ = keyField;
    if (!master)
        return;
    connect(master, &DataSource::rowChanged, this, &Table::masterMoved);
    connect(master, &DataSource::rowsChanged, this, &Table::masterMoved);
    connect(master, &DataSource::fieldChanged, this, [this](int column) {
        Dataset *m = master_ ? master_->dataSet() : nullptr;
        if (m && m->fieldIndex(masterField_) == column)
            masterMoved();
    });
}

void Table::masterMoved() {
    if (!active())
        return;
    close();
    open();
}

QString Table::selectText() const {
    QString sql = "select * from " + schema::quoted(table_);
    if (master_)
        sql += " where " + schema::quoted(masterField_) + " = :master_key";
    const QStringList fields = index_.split(';', Qt::SkipEmptyParts);
    if (!fields.isEmpty()) {
        QStringList q;
        for (const QString &f : fields)
            q << schema::quoted(f.trimmed());
        sql += " order by " + q.join(", ");
    }
    return sql;
}

QMap<QString, QVariant> Table::bindings() const {
    QMap<QString, QVariant> m;
    if (master_) {
        Dataset *md = master_->dataSet();
        QVariant key;
        if (md && md->active() && md->currentIndex() >= 0 && md->fieldIndex(masterField_) >= 0)
            key = md->fieldByName(masterField_).value();
        m.insert("master_key", key);
    }
    return m;
}

// ---------------------------------------------------------------- DataSource

DataSource::DataSource(const QString &objectName, QObject *parent) : QObject(parent) { setObjectName(objectName); }

DataSource::DataSource(const QString &objectName, Dataset *ds, QObject *parent) : DataSource(objectName, parent) {
    setDataSet(ds);
}

void DataSource::setDataSet(Dataset *ds) {
    for (const auto &l : links_)
        disconnect(l);
    links_.clear();
    ds_ = ds;
    if (ds) {
        links_ << connect(ds, &Dataset::rowChanged, this, &DataSource::rowChanged);
        links_ << connect(ds, &Dataset::stateChanged, this, &DataSource::stateChanged);
        links_ << connect(ds, &Dataset::fieldChanged, this, &DataSource::fieldChanged);
        links_ << connect(ds, &Dataset::rowsChanged, this, &DataSource::rowsChanged);
        links_ << connect(ds, &Dataset::updateRecordRequested, this, &DataSource::updateRecordRequested);
    }
    emit dataSetChanged();
}

} // namespace data
