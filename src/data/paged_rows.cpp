#include "data/paged_rows.h"

#include "data/dataset.h" // the values' conversions
#include "data/select_text.h"
#include "data/statement.h"
#include "data/whole_rows.h"

#include <QDeadlineTimer>

#include <algorithm>
#include <climits>

namespace data {

using namespace select_text;

// ---------------------------------------------------------------- SnapshotHold

void SnapshotHold::touch() {
    if (snapshot)
        used = QDeadlineTimer::current().deadline();
}

std::unique_ptr<Statement> SnapshotHold::prepare(const QString &sql) {
    if (!snapshot)
        return conn.prepare(sql);
    touch();
    return snapshot->prepare(sql);
}

void SnapshotHold::drop() {
    if (snapshot)
        snapshot->unhold(owner);
    snapshot.reset();
}

// ---------------------------------------------------------------- PagedRows

PagedRows::PagedRows(SnapshotHold &hold, const std::vector<ListColumn> &columns, const std::vector<bool> &deferrable,
                     const QString &listName, Front front, Shape shape)
    : hold_(hold), conn_(hold.conn), columns_(columns), deferrable_(deferrable), name_(listName),
      front_(std::move(front)), shape_(std::move(shape)) {}

int PagedRows::fieldIndex(const QString &name) const {
    for (size_t i = 0; i < columns_.size(); ++i)
        if (columns_[i].name.compare(name, Qt::CaseInsensitive) == 0)
            return int(i);
    return -1;
}

QString PagedRows::keyQueryText(const QString &condition, bool fromTheEnd) const {
    QString where = shape_.where;
    if (!condition.isEmpty())
        where = where.isEmpty() ? condition : "(" + where + ") AND " + condition;
    const QString keyName = shape_.keyName, key = schema::quoted(keyName);
    // A view's keys under a condition of its base table's own columns are that table's,
    // read without the joins.
    QSet<QString> names;
    for (const ListColumn &c : columns_)
        names.insert(c.name.toLower());
    const QString from =
        !shape_.keysFrom.isEmpty() && namesOnly(where, names, shape_.baseColumns) ? shape_.keysFrom : shape_.from;
    QString order = orderThen(shape_.order, conn_.isServer(), keyName) + key;
    if (fromTheEnd) {
        // Each part of the order turned round, the key last. Nulls come first going up and
        // last going down on both homes, so the two lists mirror.
        order.clear();
        for (const QString &part : shape_.order.split(',', Qt::SkipEmptyParts)) {
            const auto [item, down] = orderItem(part);
            order += item + (down ? " ASC" : " DESC") +
                     (isKey(item, keyName) ? QString() : nullsAsOnFile(!down, conn_.isServer())) + ", ";
        }
        order += key + " DESC";
    }
    // The order's values come along, for a continuation by key should the snapshot go.
    QString columns = key;
    for (const Shape::OrderPart &part : shape_.orderParts)
        columns += ", " + part.name;
    return "SELECT " + columns + " FROM " + from + (where.isEmpty() ? QString() : " WHERE " + where) + " ORDER BY " +
           order;
}

QString PagedRows::rowsText(const Shape &shape, const QString &columns, bool server) {
    return "SELECT " + columns + " FROM " + shape.from + (shape.where.isEmpty() ? QString() : " WHERE " + shape.where) +
           " ORDER BY " + orderThen(shape.order, server, shape.keyName) + schema::quoted(shape.keyName);
}

bool SnapshotHold::lost(const DatabaseError &e) const {
    // A server error without a state is a connection gone. A hot standby cancels a read in
    // the way of its recovery with 40001 (40P01 for a lock deadlock, 57P04 for a dropped database).
    return conn.isServer() && (e.state().isEmpty() || e.state().startsWith("08") || e.state().startsWith("57P") ||
                               e.state() == "40001" || e.state() == "40P01" || (snapshot && !snapshot->usable()));
}

QString PagedRows::beyond(const KeyList::Key &k, bool after, const QString &mark, QMap<QString, QVariant> &values,
                          QMap<QString, schema::Type> &types) const {
    // Empty values come first going up and last going down: they are the least on both homes.
    QStringList cases;
    QString same; // the parts so far hold the row's values
    for (size_t i = 0; i < shape_.orderParts.size(); ++i) {
        const Shape::OrderPart &part = shape_.orderParts[i];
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
    cases << (same.isEmpty() ? QString() : same + " AND ") + schema::quoted(shape_.keyName) + (after ? " > " : " < ") +
                 keyMark;
    values.insert(keyMark.mid(1), qlonglong(k.key));
    types.insert(keyMark.mid(1), schema::Type::Integer);
    return "(" + cases.join(" OR ") + ")";
}

std::vector<KeyList::Key> PagedRows::liveKeys(const KeyList::Key *after, const KeyList::Key *before, size_t n) {
    QMap<QString, QVariant> values = shape_.bindings;
    QMap<QString, schema::Type> types;
    QStringList conditions;
    if (after)
        conditions << beyond(*after, true, "after_", values, types);
    if (before)
        conditions << beyond(*before, false, "before_", values, types);
    const std::unique_ptr<Statement> q =
        conn_.prepare(keyQueryText(conditions.join(" AND ")) + " LIMIT " + QString::number(n));
    q->bindAll(values, name_, types);
    std::vector<KeyList::Key> keys;
    while (q->next()) {
        KeyList::Key k{q->integer(0), {}};
        for (size_t i = 0; i < shape_.orderParts.size(); ++i)
            k.values.push_back(q->value(int(i) + 1));
        keys.push_back(std::move(k));
    }
    return keys;
}

// Rows before those read from the end came or went once the rest was read: the current
// row follows its key, and whoever shows the count hears of it.
void PagedRows::followMovedRows(std::optional<int64_t> currentKey) {
    const int found = currentKey ? keys_.frontPosition(*currentKey, 0) : -1;
    if (found >= 0)
        front_.moveCurrent(found);
    else if (front_.currentRow() >= int(keys_.size()))
        front_.moveCurrent(int(keys_.size()) - 1);
    front_.rowsChangedLater();
}

void PagedRows::readKeys(size_t upTo) {
    if (!keys_.reading() || keys_.front() >= upTo)
        return;
    hold_.touch();
    const int cur = front_.currentRow();
    const std::optional<int64_t> currentKey =
        cur >= 0 && keys_.has(size_t(cur)) ? std::optional<int64_t>(keyAt(cur)) : std::nullopt;
    survive([&] { keys_.read(upTo); });
    if (keys_.takeMoved())
        followMovedRows(currentKey);
}

bool PagedRows::hasRow(int row) {
    if (row < 0)
        return false;
    if (size_t(row) < keys_.front())
        return true;
    countRows();
    if (keys_.counted())
        return row < rows();
    readKeys(size_t(row) + 1);
    return size_t(row) < keys_.front();
}

bool PagedRows::hasRowAt(int index) {
    if (index < 0)
        return false;
    if (keys_.has(size_t(index)))
        return true;
    readKeys(size_t(index) + 1);
    return keys_.has(size_t(index));
}

void PagedRows::countRows() {
    if (countFrom_.isEmpty())
        return;
    survive([&] {
        if (keys_.reading() && !keys_.counted() && hold_.snapshot)
            keys_.count(hold_.snapshot->count(countFrom_));
    });
    countFrom_.clear();
}

int PagedRows::rows() {
    countRows();
    if (!keys_.counted())
        readKeys(SIZE_MAX);
    return int(keys_.size());
}

void PagedRows::needKey(int row) {
    if (keys_.has(size_t(row)))
        return;
    // With the count known, a row nearer the end than the keys read so far is found by
    // reading keys from the end: dragging a grid to its last row reads no more than it shows.
    if (keys_.left() > 0 && hold_.snapshot && !keys_.live()) {
        const size_t fromEnd = size_t(rows()) - 1 - size_t(row);
        if (fromEnd < size_t(row) - keys_.front()) {
            readTail(fromEnd + 1);
            if (keys_.has(size_t(row)))
                return;
        }
    }
    readKeys(size_t(row) + 1);
}

void PagedRows::needFrontKey(int row) {
    if (!keys_.has(size_t(row)))
        readKeys(size_t(row) + 1);
}

void PagedRows::dropRow(int row) {
    keys_.erase(size_t(row));
    front_.rowGone(row);
}

// The same key list in the opposite order, read from the end.
void PagedRows::readTail(size_t upTo) {
    hold_.touch();
    survive([&] {
        keys_.readTail(upTo, [&] {
            std::unique_ptr<Statement> back = hold_.snapshot->prepare(keyQueryText({}, true), true);
            back->bindAll(shape_.bindings, name_);
            return back;
        });
    });
}

void PagedRows::readPage(int row) {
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
        const int64_t key = st.integer(shape_.keyCol);
        if (cache_.has(key) || overlay_.count(key))
            return;
        cache_.add(slot, key);
        page.bytes += cells::append(st, deferrable_, page.cells, page.kinds, page.arena, name_);
    };

    // Read from the start page after page, the rows come from one pass in the dataset's
    // order, as fast as reading them whole; looked up by key, each would be a search.
    if (start == 0 && !cursor_ && hold_.snapshot)
        openCursor();
    // Rows it would give that are here already (read before, or written here) are passed over.
    for (int n = 0; cursor_ && cursorOnRow_ && n < kPageRows; ++n) {
        const int64_t key = cursor_->integer(shape_.keyCol);
        if (key == wanted.front() || (!cache_.has(key) && !overlay_.count(key)))
            break;
        cursorOnRow_ = cursor_->next();
    }
    if (cursor_ && cursorOnRow_ && cursor_->integer(shape_.keyCol) == wanted.front()) {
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
    const QString byKeys = "SELECT * FROM " + shape_.from + " WHERE " +
                           schema::quoted(columns_[size_t(shape_.keyCol)].name) + " IN (" + marks + ")";
    std::unique_ptr<Statement> q;
    bool first = true, more = survive([&] {
                           q = hold_.prepare(byKeys);
                           for (size_t i = 0; i < wanted.size(); ++i)
                               q->bind(int(i), QVariant(qlonglong(wanted[i])), schema::Type::Integer);
                           return q->next();
                       });
    for (; more; more = q->next()) {
        if (first && q->columnCount() != int(columns_.size()))
            throw Error("Записи набора данных " + name_ + " нельзя прочитать: изменилось строение базы данных.");
        first = false;
        take(*q);
    }
    // Read from the database as it is now, a row given but not read before the snapshot went
    // may be gone: it leaves the list as a delete would.
    if (!hold_.snapshot) {
        bool gone = false;
        for (size_t i = wanted.size(); i-- > 0;)
            if (!cache_.has(wanted[i])) {
                dropRow(wantedRows[i]);
                gone = true;
            }
        if (gone)
            front_.rowsChangedLater();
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
void PagedRows::openCursor() {
    // The server is not asked: looked up by key its pages cost a few index reads each.
    if (conn_.isServer())
        return;
    const QString text = rowsText(shape_, "*", conn_.isServer());
    {
        const std::unique_ptr<Statement> plan = hold_.snapshot->prepare("EXPLAIN QUERY PLAN " + text);
        while (plan->next())
            if (plan->value(3).toString().contains("TEMP B-TREE"))
                return;
    }
    cursor_ = hold_.snapshot->prepare(text);
    cursor_->bindAll(shape_.bindings, name_);
    cursorOnRow_ = cursor_->next();
}

int PagedRows::positionOfKey(int64_t key) {
    if (const int t = keys_.tailPosition(key); t >= 0)
        return rows() - 1 - t;
    bool count = keys_.reading() && shape_.countsPositions && !written_ && hold_.snapshot;
    for (size_t r = 0;;) {
        if (const int found = keys_.frontPosition(key, r); found >= 0)
            return found;
        r = keys_.front();
        if (!keys_.reading())
            return -1;
        if (count)
            if (const std::optional<int> counted =
                    survive([&] { return hold_.snapshot ? countedPosition(key) : std::optional<int>(); }))
                return *counted;
        count = false;
        readKeys(r + 4096);
    }
}

// The rows of the snapshot before the row of `key` in the dataset's order, counted along
// the indexes instead of read up to; -1 when the result holds no such row, none when the
// order is not of columns alone. Going up, rows without a value come first, going down last.
std::optional<int> PagedRows::countedPosition(int64_t key) {
    const QString keyName = schema::quoted(columns_[size_t(shape_.keyCol)].name);
    const QString where = shape_.where.isEmpty() ? QString() : "(" + shape_.where + ") AND ";
    std::vector<std::pair<int, bool>> parts; // column, going down
    QStringList names;
    for (const QString &part : shape_.order.split(',', Qt::SkipEmptyParts)) {
        const auto [item, down] = orderItem(part);
        const int column = fieldIndex(unquoted(item));
        if (column < 0)
            return std::nullopt;
        parts.push_back({column, down});
        names << schema::quoted(columns_[size_t(column)].name);
    }
    QMap<QString, QVariant> values = shape_.bindings;
    QMap<QString, schema::Type> types{{"position_key", schema::Type::Integer}};
    values.insert("position_key", qlonglong(key));
    std::unique_ptr<Statement> row =
        hold_.prepare("SELECT " + (names.isEmpty() ? keyName : names.join(", ")) + " FROM " + shape_.from + " WHERE " +
                      where + keyName + " = :position_key");
    row->bindAll(values, name_, types);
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
        counts << "(SELECT count(*) FROM " + shape_.from + " WHERE " + where + b + ")";
    const std::unique_ptr<Statement> count = hold_.prepare("SELECT " + counts.join(" + "));
    count->bindAll(values, name_, types);
    return count->next() ? int(count->integer(0)) : -1;
}

size_t PagedRows::memoryBytes() const {
    size_t n = keys_.memoryBytes() + cache_.memoryBytes();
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

QVariant PagedRows::stored(int row, int column, const std::function<QVariant(int, int)> &deferred) {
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
    return page.kinds[i] == cells::Deferred ? deferred(row, column)
                                            : cells::decode(page.kinds[i], page.cells[i], page.arena);
}

QStringList PagedRows::snapshotTexts(int column) {
    const schema::Type type = columns_[size_t(column)].type;
    QStringList texts;
    // The same rows in the same order as the key list, from the same snapshot.
    const std::unique_ptr<Statement> q =
        hold_.snapshot->prepare(rowsText(shape_, schema::quoted(columns_[size_t(column)].name), conn_.isServer()));
    q->bindAll(shape_.bindings, name_);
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

// The first row holding `wanted`, found without reading every row: the snapshot names
// the matching keys in the dataset's order, and the rows written here are looked at apart.
int PagedRows::locate(int column, const QVariant &wanted) {
    return survive([&] { return locateKeys(column, wanted); });
}

int PagedRows::locateKeys(int column, const QVariant &wanted) {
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
        hold_.prepare(keyQueryText(wanted.isValid() ? name + " = :located" : name + " IS NULL"));
    QMap<QString, QVariant> values = shape_.bindings;
    if (wanted.isValid())
        values.insert("located", wanted);
    q->bindAll(values, name_, {{"located", columns_[size_t(column)].type}});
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

void PagedRows::insertRow(int row) {
    written_ = true;
    if (row > 0)
        needFrontKey(row - 1);
    const int64_t key = nextMadeUpKey_++;
    keys_.insert(size_t(row), key);
    overlay_[key] = std::vector<QVariant>(columns_.size());
}

void PagedRows::removeRow(int row) {
    written_ = true;
    needFrontKey(row);
    overlay_.erase(keys_.at(size_t(row)));
    keys_.erase(size_t(row));
}

void PagedRows::writeRow(int row, const std::vector<QVariant> &values) {
    written_ = true;
    needFrontKey(row);
    const int64_t old = keys_.at(size_t(row));
    const QVariant &key = values[size_t(shape_.keyCol)];
    const int64_t now = key.isValid() ? key.toLongLong() : old;
    overlay_.erase(old);
    keys_.set(size_t(row), now);
    overlay_[now] = values;
}

void PagedRows::lose() {
    cursor_.reset(); // it reads from the snapshot, and holds it
    cursorOnRow_ = false;
    hold_.drop();
    countFrom_.clear();
    if (!keys_.reading() || keys_.live()) {
        keys_.stop();
        return;
    }
    keys_.goLive(
        [this](const KeyList::Key *after, const KeyList::Key *before, size_t n) { return liveKeys(after, before, n); });
}

bool PagedRows::start(std::unique_ptr<Statement> keyQuery, const QString &countFrom) {
    keyQuery->bindAll(shape_.bindings, name_);
    keys_.start(std::move(keyQuery), kWholeRows + 1, int(shape_.orderParts.size()));
    countFrom_ = countFrom;
    readKeys(kWholeRows + 1);
    if (!keys_.reading() && keys_.front() <= size_t(kWholeRows)) {
        // Few rows: all of them now, and the file need not be held as it was.
        for (size_t r = 0; r < keys_.front(); r += kPageRows)
            readPage(int(r));
        // Pictures left in the database are read from this same snapshot when shown.
        if (!cache_.holds(cells::Deferred)) {
            cursor_.reset(); // it reads from the snapshot, and holds it
            cursorOnRow_ = false;
            hold_.drop();
        }
        return true;
    }
    return false;
}

void PagedRows::readAllForIdle() {
    if (!hold_.snapshot)
        return;
    readKeys(SIZE_MAX);
    if (rows() <= kKeptRows) {
        keepAll_ = true;
        for (int r = 0; hasRow(r); r += kPageRows)
            readPage(r);
    }
}

void PagedRows::readKeysForGiveWay() {
    if (hold_.snapshot && !(keys_.counted() && keys_.size() > size_t(kKeptRows)))
        readKeys(size_t(kKeptRows) + 1);
}

} // namespace data
