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
// The readers below go through current(), so during an edit they show the buffer and otherwise the
// stored row. A null is held as an invalid QVariant, which the plain conversions turn into 0,
// false or an empty array; callers that must tell these apart ask isNull() first.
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

// The value is brought into storage form before it reaches the buffer, so buffered and stored
// cells can be shown, compared and bound in the same way.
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

// The state changes only after the rows are filled: if reading throws, the dataset stays inactive.
// The first row is tested with hasRow(0) because rows() could count or read the whole key list.
// The signals come last, when the position and the flags already agree.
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

std::vector<ListColumn> Dataset::describe(Statement &st, const schema::Relation *rel) const {
    const int cols = st.columnCount();
    std::vector<ListColumn> info(static_cast<size_t>(cols));
    for (int i = 0; i < cols; ++i) {
        ListColumn &c = info[size_t(i)];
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
    std::vector<ListColumn> info = describe(*q, rel);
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
        hold_.snapshot = std::move(snapshot);
    watchIdleness();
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
    std::vector<ListColumn> info;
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
    PagedRows::Shape shape;
    shape.keyName = rel->key;
    shape.from = plain.from;
    shape.where = plain.where;
    shape.order = order.join(", ");
    // Read whole, the list has the order it has when paged.
    *whole = PagedRows::rowsText(shape, "*", conn_.isServer());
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
    shape.keyName = columns_[size_t(key)].name;
    for (const QString &part : order) {
        const auto [item, down] = orderItem(part);
        const QString collated = " COLLATE \"C\"";
        const int column = fieldIndex(unquoted(item.endsWith(collated) ? item.chopped(collated.size()) : item));
        if (column < 0) {
            columns_.clear();
            return why("an order by a column it has not");
        }
        shape.orderParts.push_back({item, column, down});
    }
    shape.keyCol = key;
    deferKey_ = key;
    deferRelation_ = rel->name;
    deferrable_.assign(columns_.size(), false);
    for (size_t i = 0; i < columns_.size(); ++i)
        deferrable_[i] = columns_[i].known && columns_[i].type == schema::Type::Picture;
    // Over a view a count would join every row; over a table it reads an index.
    shape.countsPositions = !rel->isView;
    shape.bindings = bindings();
    // The keys of a view over one table, under a condition and in an order of that table's
    // own columns, are that table's, read along its indexes without the joins.
    if (rel->isView)
        if (const QString base = baseTable(*rel); !base.isEmpty()) {
            shape.baseColumns = baseColumns(*rel);
            bool onBase = shape.baseColumns.contains(shape.keyName.toLower());
            for (const auto &part : shape.orderParts)
                onBase = onBase && shape.baseColumns.contains(unquoted(part.name).toLower());
            if (onBase)
                shape.keysFrom = schema::quoted(base);
        }
    // With no condition the count of a table is cheap (its smallest index), and the keys can
    // then wait until their rows are asked for; over a view it would not be. Still it reads
    // the whole index, so it is taken when the count is first wanted: a dataset opened to
    // insert one row never needs it.
    const QString countFrom = shape.where.isEmpty() && (!rel->isView || !shape.keysFrom.isEmpty())
                                  ? (shape.keysFrom.isEmpty() ? shape.from : shape.keysFrom)
                                  : QString();
    PagedRows::Front front{[this] { return cur_; }, [this](int row) { cur_ = row; },
                           [this](int row) {
                               if (insertedAt_ > row)
                                   --insertedAt_;
                               if (cur_ > row || (cur_ == row && !paged_->hasKey(row)))
                                   --cur_;
                           },
                           [this] { tellRowsChangedLater(); }};
    auto paged =
        std::make_unique<PagedRows>(hold_, columns_, deferrable_, objectName(), std::move(front), std::move(shape));

    std::unique_ptr<Statement> keyQuery;
    try {
        keyQuery = snapshot->prepare(paged->keyQueryText({}), true);
    } catch (const Error &) {
        columns_.clear();
        storeWhy_ = "its keys cannot be read apart"; // reported as it is when read whole
        return false;
    }
    storeWhy_ = "paged: its keys in order, its rows a page at a time";
    hold_.snapshot = std::move(snapshot);
    paged_ = std::move(paged);
    try {
        if (paged_->start(std::move(keyQuery), countFrom))
            storeWhy_ = "paged, few rows: all read at open";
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
    if (!hold_.snapshot)
        return;
    hold_.snapshot->hold(this, [this] { giveWay(); });
    hold_.used = QDeadlineTimer::current().deadline();
    idleAfter_ = idleMs;
    if (!idle_) {
        idle_ = new QTimer(this);
        connect(idle_, &QTimer::timeout, this, [this] {
            if (!hold_.snapshot)
                idle_->stop();
            else if (QDeadlineTimer::current().deadline() - hold_.used >= idleAfter_ && state_ == State::Browse)
                letGoOfSnapshot();
        });
    }
    idle_->start(std::max(idleAfter_ / 4, 20));
}

void Dataset::letGoOfSnapshot() {
    try {
        if (paged_)
            paged_->readAllForIdle();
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
        if (paged_)
            paged_->readKeysForGiveWay();
    } catch (const Error &) {
        // The session went while the rest was read: it is read from the database as it is now.
    }
    loseSnapshot();
    if (idle_)
        idle_->stop();
}

void Dataset::loseSnapshot() {
    if (paged_)
        paged_->lose();
    else
        hold_.drop();
}

void Dataset::tellRowsChangedLater() {
    QMetaObject::invokeMethod(
        this,
        [guard = QPointer<Dataset>(this)] {
            if (guard)
                emit guard->rowsChanged();
        },
        Qt::QueuedConnection);
}

void Dataset::releasePaged() {
    // The store first: its statements each hold the snapshot they read.
    paged_.reset();
    hold_.drop();
    if (idle_)
        idle_->stop();
}

bool Dataset::hasRow(int row) {
    if (row < 0)
        return false;
    return paged_ ? paged_->hasRow(row) : row < whole_.rows();
}

bool Dataset::hasRowAt(int index) {
    if (index < 0 || !active())
        return false;
    return paged_ ? paged_->hasRowAt(index) : index < whole_.rows();
}

int Dataset::rowsKnown() const {
    if (!active())
        return 0;
    return paged_ ? paged_->rowsKnown() : whole_.rows();
}

bool Dataset::rowCountKnown() const { return !active() || !paged_ || paged_->countKnown(); }

int Dataset::rows() { return paged_ ? paged_->rows() : whole_.rows(); }

size_t Dataset::memoryBytes() const {
    size_t n = whole_.memoryBytes() + (paged_ ? paged_->memoryBytes() : 0);
    for (const ListColumn &c : columns_)
        n += sizeof(ListColumn) + size_t(c.name.capacity()) * 2;
    return n;
}

size_t Dataset::dataBytes() const { return whole_.dataBytes() + (paged_ ? paged_->dataBytes() : 0); }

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
    if (key.isValid() && keyCol >= 0 && paged_ && keyCol == paged_->shape().keyCol) {
        const int r = paged_->positionOfKey(key.toLongLong());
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

// The returned Field keeps the dataset and the column number, not a value, so it reads whichever
// row is current when it is used.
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
    for (const ListColumn &c : columns_)
        names << c.name;
    return names;
}

QVariant Dataset::stored(int row, int column) {
    if (paged_)
        return paged_->stored(row, column, [this](int r, int c) { return fetchDeferred(r, c); });
    return whole_.deferred(row, column) ? fetchDeferred(row, column) : whole_.value(row, column);
}

template <class Work>
auto Dataset::survive(Work &&work) -> decltype(work()) {
    if (paged_)
        return paged_->survive(work);
    try {
        return work();
    } catch (const DatabaseError &e) {
        if (!hold_.snapshot || !hold_.lost(e))
            throw;
    }
    loseSnapshot();
    return work();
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
        const std::unique_ptr<Statement> q = hold_.prepare(text);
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
    if (!paged_ || !hold_.snapshot || paged_->written() || !buffer_.empty() || deferrable_[size_t(column)])
        return walked();
    return paged_->survive([&] { return hold_.snapshot ? paged_->snapshotTexts(column) : walked(); });
}

// The column counts as changed even when the new value equals the old one, and post() then writes
// it. Detail tables listen to the signal, so it is sent after the buffer holds the value.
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

// Needs the number of rows, which is counted where possible and otherwise costs reading all the
// keys. An empty dataset gives -1, no current row.
void Dataset::last() {
    checkActive();
    emit beforeScroll();
    leaveRow();
    setCurrent(rows() - 1);
    eof_ = true;
    bof_ = cur_ < 0;
}

// On the last row the position stays and only the end flag is set, so a loop that runs until the
// end still sees that row and then stops.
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
    if (paged_ && (hold_.snapshot || (paged_->allKeysRead() && rows() > PagedRows::kKeptRows)))
        return paged_->locate(col, wanted);
    for (int r = 0; hasRow(r); ++r)
        if (stored(r, col) == wanted)
            return r;
    return -1;
}

void Dataset::insertRowAt(int row) { paged_ ? paged_->insertRow(row) : whole_.insert(row); }

void Dataset::removeRowAt(int row) { paged_ ? paged_->removeRow(row) : whole_.remove(row); }

void Dataset::writeRow(int row, const std::vector<QVariant> &values) {
    paged_ ? paged_->writeRow(row, values) : whole_.write(row, values);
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

// The stored row is not touched during an edit, so dropping the buffer brings the old values back.
// After an insert the placeholder row goes too, and the position falls on the row that follows, or
// on the one before when none does; in a dataset that was empty this gives -1.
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

// A parameter not seen before is added with no value. The reference points into the list and may
// become stale when another name is added, so it should be used at once and not kept.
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

// Takes the name after the first "from", with its quotes removed, so a query with joins writes to
// the table it names first. Without a match the name is empty, which leaves the dataset read-only
// if the schema knows no such relation.
QString Query::updateRelation() const {
    static const QRegularExpression re(R"re(\bfrom\s+(?:"([^"]+)"|([^\s;,()]+)))re",
                                       QRegularExpression::CaseInsensitiveOption |
                                           QRegularExpression::UseUnicodePropertiesOption);
    const auto m = re.match(text());
    if (!m.hasMatch())
        return {};
    return m.captured(1).isEmpty() ? m.captured(2) : m.captured(1);
}

// Parameter values stay, as only the text is replaced. Closing comes first because open() returns
// at once on an open dataset.
void ReopenQuery(Query &query, const QString &text) {
    query.close();
    query.sql().clear();
    query.sql().append(text);
    query.open();
}

// ---------------------------------------------------------------- Table

Table::Table(Connection &connection, const QString &objectName, QObject *parent)
    : Dataset(connection, objectName, parent) {}

// Ties this table to a row of another dataset through a field of the same name in both. The old
// master is disconnected first, so its moves no longer reopen this table; a null master leaves it
// without a filter.
void Table::setMaster(DataSource *master, const QString &keyField) {
    if (master_)
        disconnect(master_, nullptr, this, nullptr);
    master_ = master;
    masterField_ = keyField;
    if (!master)
        return;
    connect(master, &DataSource::rowChanged, this, &Table::masterMoved);
    connect(master, &DataSource::rowsChanged, this, &Table::masterMoved);
    // Only a change of the linking field matters; edits in other columns of the master leave these
    // rows as they are.
    connect(master, &DataSource::fieldChanged, this, [this](int column) {
        Dataset *m = master_ ? master_->dataSet() : nullptr;
        if (m && m->fieldIndex(masterField_) == column)
            masterMoved();
    });
}

// A closed table is left closed: it picks up the master's current key when it is opened.
void Table::masterMoved() {
    if (!active())
        return;
    close();
    open();
}

// The text keeps to the plain form that plainSelect accepts, so a table with an integer key can be
// paged. Linked by "id" and with the index "a;b" it ends in where "id" = :master_key order by "a",
// "b".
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
        // With the master closed, empty or lacking the field, the key stays invalid. Bound as
        // null, the comparison matches no row, so the detail shows nothing instead of everything.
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

// Controls connect to this object and not to the dataset, so another dataset can be put in without
// their reconnecting. The old links are cut first, as otherwise signals of the former dataset
// would still come through. Null detaches it.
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
