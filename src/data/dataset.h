#pragma once
// Datasets: a query or a table opened over the one connection, held as a static
// snapshot with a known row count and a current row, edited one row at a time.
// A Dataset is a front (state, current row, edit buffer, signals, fields) over one of two
// row stores, chosen in openPaged and told by storeChoice(): WholeRows, the rows read whole
// at open, or PagedRows, a large result of one table or view whose keys are read in the
// query's order and its rows by key, a page at a time when shown, from a read snapshot
// taken at open, so they show the file as it was then.

#include "data/connection.h"
#include "data/errors.h"
#include "data/paged_rows.h"
#include "data/schema.h"
#include "data/whole_rows.h"

#include <QByteArray>
#include <QDateTime>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QTimer>
#include <QVariant>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace data {

class Statement;

enum class State { Inactive, Browse, Edit, Insert };

class Dataset;
class DataSource;

// A column of the current row. Cheap to copy; valid while its dataset stays open.
class Field {
public:
    Field(Dataset *ds, int column) : ds_(ds), col_(column) {}

    QString name() const;
    schema::Type type() const;
    int size() const; // text(n): n

    bool isNull() const;
    QString asString() const; // empty for null; dates dd.MM.yyyy[ HH:mm:ss]; yes/no True/False
    QVariant value() const;   // null stays null (invalid QVariant); int, QString, bool, QDateTime, double, QByteArray
    int asInteger() const;    // 0 for null
    bool asBoolean() const;   // false for null
    QDateTime asDateTime() const; // invalid for null
    qint64 asCurrency() const;    // in 1/10000; 0 for null
    QByteArray asBytes() const;   // stored bytes as they are

    // Only in edit or insert state; the value is checked against the column type and a
    // ValueError naming the column is thrown when it does not fit (nothing changes then).
    void setValue(const QVariant &v);
    void setAsString(const QString &text);
    void clear();

private:
    Dataset *ds_;
    int col_;
};

// Named parameter of a query (":name" in its text), bound by value.
struct Parameter {
    QString name;
    QVariant value;
    void setValue(const QVariant &v) { value = v; }
};

class Dataset : public QObject {
    Q_OBJECT
public:
    Dataset(Connection &connection, const QString &objectName, QObject *parent = nullptr);
    ~Dataset() override;

    Connection &connection() const { return conn_; }

    void open();
    void close();
    bool active() const { return state_ != State::Inactive; }
    void setActive(bool on) { on ? open() : close(); }
    State state() const { return state_; }
    // Re-runs the dataset and goes back to the row with the same key when it is still there.
    void refresh();

    // Navigation. Moving while editing posts a changed row and cancels an unchanged one.
    void first();
    void last();
    void next();
    void prior();
    bool moveTo(int index); // 0-based; false when out of range
    bool locate(const QString &field, const QVariant &value);
    // The first row holding `value` in `field`, without moving; -1 when none does. Refused
    // while a row is being edited or inserted (locate leaves it first).
    int indexOf(const QString &field, const QVariant &value);
    int recordCount();
    // Whether a row stands at `index` (0-based), reading keys only as far as it, never counting.
    bool hasRowAt(int index);
    // The rows known so far without reading more, and whether that is all of them.
    int rowsKnown() const;
    bool rowCountKnown() const;
    int currentIndex() const { return cur_; } // -1 when there is no row
    bool bof() const { return bof_; }
    bool eof() const { return eof_; }
    bool isEmpty() { return !hasRow(0); }

    // Fields.
    int fieldCount() const { return int(columns_.size()); }
    int fieldIndex(const QString &name) const; // -1 when unknown
    Field fieldByName(const QString &name);    // throws for an unknown name
    Field field(int index);
    QStringList fieldNames() const;
    // The value of a row of the snapshot (not the edit buffer) as Field::value gives it.
    QVariant cellValue(int row, int column);
    QString cellText(int row, int column);
    // cellText of every row of one column, in order: what walking the rows with next()
    // and asString gives, without moving. A large result is read in one pass of its snapshot.
    QStringList columnTexts(const QString &field);

    // Editing.
    void insert();
    void edit();
    void post();
    void cancel();
    void remove(); // deletes the current row in the database and the snapshot
    bool modified() const;
    // Asks bound controls to put their pending input into the fields (before a post, or
    // when a handler reads the row as the user sees it).
    void updateRecord();

    // Bytes the snapshot holds, and bytes of the data it holds (what SQLite reports per
    // value; for a paged result also the 8 bytes of each key it holds).
    size_t memoryBytes() const;
    size_t dataBytes() const;

    // Name of the relation edits are written to (the one after "from").
    virtual QString updateRelation() const = 0;

    // How long a list may go without reading through its snapshot before it gives the
    // snapshot back (a minute; LIBRARY_SNAPSHOT_IDLE_MS, or tests, set another time).
    static int snapshotIdleMs();
    static void setSnapshotIdleMs(int ms);
    bool holdsSnapshot() const { return hold_.snapshot != nullptr; }
    // Which store holds the rows of the open list, and why: paged (its keys in order, its
    // rows a page at a time) or read whole, with the reason it could not be paged.
    struct StoreChoice {
        bool paged = false;
        QString why;
    };
    StoreChoice storeChoice() const { return {paged_ != nullptr, storeWhy_}; }

signals:
    void opened();
    void closed();
    void rowChanged(); // another row is current, or the rows were re-read
    void stateChanged();
    void fieldChanged(int column);
    void rowsChanged();           // rows were added, removed or re-read
    void updateRecordRequested(); // controls: write pending input now
    void beforeScroll();

protected:
    virtual QString selectText() const = 0;
    virtual QMap<QString, QVariant> bindings() const { return {}; }
    void fillSnapshot();

private:
    friend class Field;
    using ListColumn = data::ListColumn;
    QVariant fetchDeferred(int row, int column);
    std::vector<ListColumn> describe(Statement &st, const schema::Relation *rel) const;
    // Paged when it can be; `whole` is the text to read whole otherwise: a plain text in the
    // same order as paged (empty values first going up, ties by key).
    bool openPaged(QString *whole);
    void releasePaged();
    // A list nobody reads gives its snapshot back, so that an idle desk holds back neither
    // the server's clean-up nor the file's checkpoints: its keys are all read first, so its
    // rows stay those of the open, and the rows themselves when they are few enough to keep;
    // rows of a longer list not read yet are read later from the database as it is then.
    void watchIdleness();
    void letGoOfSnapshot();
    // The desk needs the snapshot's session for a newer moment: a list within the rows kept
    // reads the rest of its keys, and its rows not read yet as they are then; a longer one
    // goes on as when its snapshot is lost.
    void giveWay();
    // A list that loses its snapshot (the server ended its session, the desk's session budget
    // wanted it, or it was idle past its kept rows) keeps one rule:
    // - the keys already given stay, with the rows already read;
    // - the rest comes from the database as it is now, continued by key after the last key
    //   given in the list's order (its columns' values as the snapshot had them, each column
    //   up or down, empty values first going up and last going down, ties by key), and
    //   before the first key read from the end; no key is given twice;
    // - rowsChanged is signalled when a count known before moves once the rest is read;
    // - the current row stays on its key, or, when its key is gone, on the nearest row.
    // A statement failing on the snapshot because its session is gone (08xxx, 57P01) loses
    // it there and is run once more on the database as it is now.
    void loseSnapshot();
    // A read that fails because the snapshot's session is gone is run once more without it.
    template <class Work>
    auto survive(Work &&work) -> decltype(work());
    void tellRowsChangedLater();
    bool hasRow(int row); // reads keys as far as `row`
    int rows();           // counts the rows, or reads all keys

    // Storage form of a value: invalid (null), qlonglong, double, QString (text, ISO dates), QByteArray.
    QVariant stored(int row, int column);
    QVariant current(int column);
    void setStored(int column, const QVariant &storage);
    void checkActive() const;
    int leaveRow(); // posts a changed row, cancels an unchanged one; the row of a new one dropped, or -1
    void setCurrent(int index);
    void writeRow(int row, const std::vector<QVariant> &values);
    void insertRowAt(int row);
    void removeRowAt(int row);
    const schema::Relation *relationForWrite(QString *why) const;

    Connection &conn_;
    State state_ = State::Inactive;
    SnapshotHold hold_{conn_, this}; // the snapshot the rows are read from, while held
    std::vector<ListColumn> columns_;
    WholeRows whole_; // the rows of a list read whole
    int cur_ = -1;
    bool bof_ = true;
    bool eof_ = true;
    std::vector<QVariant> buffer_;
    std::vector<bool> changed_;
    int insertedAt_ = -1;
    int deferKey_ = -1;     // key column by which deferred pictures are read back; -1: none deferred
    QString deferRelation_; // the relation they are read from, as it was when the snapshot was taken
    std::vector<bool> deferrable_;

    std::unique_ptr<PagedRows> paged_; // the rows of a paged list; none: read whole
    QTimer *idle_ = nullptr;
    int idleAfter_ = 0; // the idle time when the snapshot was taken
    QString storeWhy_;

    // What this dataset wrote within the unit under way, undone should the unit fail, so
    // that a unit run again (or retried by the user) starts from the rows as they were.
    struct Undo {
        enum What { Inserted, Changed, Removed } what;
        int row;
        std::vector<QVariant> values; // Changed, Removed: the row before
    };
    std::vector<Undo> undo_;
    bool inUnit_ = false;
    void joinUnit();
    void unitEnded(bool stored);
    std::vector<QVariant> storedRow(int row);
};

class Query : public Dataset {
    Q_OBJECT
public:
    Query(Connection &connection, const QString &objectName, QObject *parent = nullptr);

    QStringList &sql() { return sql_; }
    const QStringList &sql() const { return sql_; }
    void setSql(const QString &text);
    QString text() const { return sql_.join('\n'); }

    Parameter &paramByName(const QString &name);
    void setParam(const QString &name, const QVariant &value) { paramByName(name).setValue(value); }

    QString updateRelation() const override;

protected:
    QString selectText() const override { return text(); }
    QMap<QString, QVariant> bindings() const override;

private:
    QStringList sql_;
    QList<Parameter> params_;
};

// Close, clear the text, add the new text as its only line, open.
void ReopenQuery(Query &query, const QString &text);

// A table or view opened by name, sorted by index fields, optionally the detail of a
// master data source on one key column; it re-reads itself on every move of the master.
class Table : public Dataset {
    Q_OBJECT
public:
    Table(Connection &connection, const QString &objectName, QObject *parent = nullptr);

    void setTableName(const QString &name) { table_ = name; }
    const QString &tableName() const { return table_; }
    void setIndexFieldNames(const QString &names) { index_ = names; } // ";"-separated
    void setMaster(DataSource *master, const QString &keyField);

    QString updateRelation() const override { return table_; }

protected:
    QString selectText() const override;
    QMap<QString, QVariant> bindings() const override;

private:
    void masterMoved();
    QString table_;
    QString index_;
    QPointer<DataSource> master_;
    QString masterField_;
};

// Binds a dataset to controls: they listen here, so the dataset can be swapped.
class DataSource : public QObject {
    Q_OBJECT
public:
    explicit DataSource(const QString &objectName, QObject *parent = nullptr);
    DataSource(const QString &objectName, Dataset *ds, QObject *parent);
    void setDataSet(Dataset *ds);
    Dataset *dataSet() const { return ds_; }

signals:
    void rowChanged();
    void stateChanged();
    void fieldChanged(int column);
    void rowsChanged();
    void updateRecordRequested();
    void dataSetChanged();

private:
    Dataset *ds_ = nullptr;
    QList<QMetaObject::Connection> links_;
};

// Column value conversions, shared with the tools.
namespace values {
// User value (QVariant of any sensible type, or text) into storage form; throws ValueError naming `column`.
QVariant toStorage(const QString &column, schema::Type type, int length, const QVariant &value);
QVariant fromStorage(schema::Type type, const QVariant &storage); // storage form into Field::value form
QString display(schema::Type type, const QVariant &storage);      // storage form into Field::asString form
QString isoDate(const QDateTime &dt);                             // YYYY-MM-DD[ HH:MM:SS]
QDateTime parseIso(const QString &text);
} // namespace values

} // namespace data
