// A paged dataset against a model of what it must show: the rows plain SQL reads in the
// dataset's order at open, with the dataset's own edits applied where it made them. Random
// moves, look-ups, edits, inserts, deletes, refreshes and another connection's writes; any
// difference fails with the seed and every step taken, so that it can be kept as a case.
// LIBRARY_MODEL_SEEDS ("1-500") runs other seeds than the fixed ones, for both trials.

#include "support/database.h"
#include "support/pg_cluster.h"
#include "support/registry.h"

#include "data/dataset.h"
#include "data/statement.h"

#include <QRandomGenerator>
#include <QTest>

#include <map>
#include <set>
#include <stdexcept>

using testing_support::TempDatabase;

namespace {

constexpr int kRows = 3000; // some dozens of pages, more than a dataset keeps at once
constexpr int kSteps = 250;

// Names with ties, Cyrillic letters the engines order by bytes (Ё before А, small after
// capital) and empty values.
const QStringList kNames{"Анна", "анна", "Ёжиков", "ёлкин", "Яковлев", "Жуков", "Ильин", "Ъ", "Zeta", "Ярослава"};

struct Row {
    qint64 key;
    QVariant name; // invalid: no value
};

struct Variant {
    QString where; // the dataset's condition, also the model's
    bool down;     // by name going down
};

class Trial {
public:
    Trial(quint32 seed, const Variant &variant) : rng_(seed), variant_(variant) {}

    void run() {
        TempDatabase db;
        db_ = &db;
        db.connection.transaction([&] {
            for (int i = 1; i <= kRows; ++i)
                db.exec("insert into Авторы (Автор_ФИО) values (?)", {randomName()});
        });
        data::Connection other("other");
        other.open(db.location());
        other_ = &other;
        data::Query q(db.connection, "ADOQuery1");
        q_ = &q;
        q.setSql(QString("select * from Авторы") + (variant_.where.isEmpty() ? "" : " where " + variant_.where) +
                 " order by Автор_ФИО" + (variant_.down ? " desc" : ""));
        q.open();
        readModel();
        cur_ = 0;
        step("open");
        for (int i = 0; i < kSteps; ++i)
            oneStep();
        q.close();
        other.close();
    }

    QStringList steps;

private:
    [[noreturn]] void fail(const QString &what) { throw std::runtime_error(what.toStdString()); }
    void expect(bool ok, const QString &what) {
        if (!ok)
            fail(what);
    }

    QVariant randomName() {
        const int n = int(rng_.bounded(kNames.size() + 2));
        return n >= kNames.size() ? QVariant() : QVariant(kNames[n]);
    }
    int randomRow() { return model_.empty() ? 0 : int(rng_.bounded(quint32(model_.size()))); }
    static QString shown(const QVariant &v) { return v.isValid() ? v.toString() : QString("∅"); }

    // The rows as plain SQL reads them now, in the dataset's order told to either home.
    void readModel() {
        const QString nulls = TempDatabase::onServer() ? (variant_.down ? " nulls last" : " nulls first") : "";
        model_.clear();
        for (const QVariantList &r :
             db_->rows(QString("select Код_автора, Автор_ФИО from Авторы") +
                       (variant_.where.isEmpty() ? "" : " where " + variant_.where) + " order by Автор_ФИО" +
                       (variant_.down ? " desc" : "") + nulls + ", Код_автора"))
            model_.push_back({r.value(0).toLongLong(), r.value(1)});
        othersRows_.clear();
    }

    int firstHolding(const QVariant &name) const {
        for (size_t i = 0; i < model_.size(); ++i)
            if (model_[i].name == name)
                return int(i);
        return -1;
    }

    // The dataset against the model: the count, the current row, and a few rows anywhere.
    void compare() {
        expect(q_->recordCount() == int(model_.size()),
               QString("count %1, model %2").arg(q_->recordCount()).arg(model_.size()));
        expect(q_->currentIndex() == cur_, QString("current %1, model %2").arg(q_->currentIndex()).arg(cur_));
        const int key = q_->fieldIndex("Код_автора"), name = q_->fieldIndex("Автор_ФИО");
        std::vector<int> rows{cur_, 0, int(model_.size()) - 1};
        for (int i = 0; i < 3; ++i)
            rows.push_back(randomRow());
        for (int r : rows) {
            if (r < 0 || r >= int(model_.size()))
                continue;
            const qint64 k = q_->cellValue(r, key).toLongLong();
            const QVariant n = q_->cellValue(r, name);
            expect(k == model_[size_t(r)].key && n == model_[size_t(r)].name, QString("row %1: %2 «%3», model %4 «%5»")
                                                                                  .arg(r)
                                                                                  .arg(k)
                                                                                  .arg(shown(n))
                                                                                  .arg(model_[size_t(r)].key)
                                                                                  .arg(shown(model_[size_t(r)].name)));
        }
        if (cur_ >= 0)
            expect(q_->fieldByName("Код_автора").value().toLongLong() == model_[size_t(cur_)].key, "current key");
    }

    void step(const QString &what) {
        steps << what;
        compare();
    }

    // Leaves a pending row as a move does: a changed one is stored where it stands, an
    // untouched new one dropped.
    void leave(bool inserting, bool changed, int at) {
        if (!changed && inserting) {
            model_.erase(model_.begin() + at);
            if (cur_ > at)
                --cur_;
        }
    }

    void oneStep() {
        const quint32 kind = rng_.bounded(100u);
        if (kind < 20) {
            const int to = randomRow();
            q_->moveTo(to);
            cur_ = to;
            step(QString("move %1").arg(to));
        } else if (kind < 28) {
            const int what = int(rng_.bounded(4u));
            if (what == 0) {
                q_->first();
                cur_ = 0;
            } else if (what == 1) {
                q_->last();
                cur_ = int(model_.size()) - 1;
            } else if (what == 2) {
                q_->next();
                cur_ = std::min(cur_ + 1, int(model_.size()) - 1);
            } else {
                q_->prior();
                cur_ = std::max(cur_ - 1, 0);
            }
            step(QStringList{"first", "last", "next", "prior"}[what]);
        } else if (kind < 40) {
            const QVariant name = rng_.bounded(4u) == 0 ? QVariant("Нет такого") : model_[size_t(randomRow())].name;
            const int expected = firstHolding(name);
            if (rng_.bounded(2u) == 0) {
                const int r = q_->indexOf("Автор_ФИО", name);
                expect(r == expected, QString("indexOf «%1»: %2, model %3").arg(shown(name)).arg(r).arg(expected));
                step("indexOf " + shown(name));
            } else {
                const bool found = q_->locate("Автор_ФИО", name);
                expect(found == (expected >= 0), "locate " + shown(name) + (found ? ": found" : ": not found"));
                if (found)
                    cur_ = expected;
                step("locate " + shown(name));
            }
        } else if (kind < 62) {
            editOrInsert(kind < 50);
        } else if (kind < 68) {
            if (model_.empty())
                return;
            q_->remove();
            model_.erase(model_.begin() + cur_);
            if (cur_ >= int(model_.size()))
                cur_ = int(model_.size()) - 1;
            step("delete");
        } else if (kind < 74) {
            refresh("refresh");
        } else if (kind < 92) {
            othersWrite();
        } else {
            const QStringList texts = q_->columnTexts("Автор_ФИО");
            expect(texts.size() == int(model_.size()), "columnTexts count");
            for (size_t i = 0; i < model_.size(); ++i)
                expect(texts[qsizetype(i)] == model_[i].name.toString(), QString("columnTexts row %1").arg(i));
            step("columnTexts");
        }
    }

    // `posting`: the current row is new and the refresh stores it, under the newest counter.
    void refresh(const QString &what, bool posting = false) {
        qint64 key = cur_ >= 0 ? model_[size_t(cur_)].key : -1;
        q_->refresh();
        if (posting)
            key = db_->scalar("select max(Код_автора) from Авторы").toLongLong();
        readModel();
        int at = -1;
        for (size_t i = 0; i < model_.size(); ++i)
            if (model_[i].key == key)
                at = int(i);
        cur_ = at >= 0 ? at : std::clamp(cur_, 0, int(model_.size()) - 1);
        step(what);
    }

    // An edit of the current row or a new row before it, with a value or untouched, ended
    // by a post, a cancel, a move, a look-up or a refresh.
    void editOrInsert(bool inserting) {
        const int at = cur_;
        QString said = inserting ? "insert" : "edit";
        if (inserting) {
            q_->insert();
            model_.insert(model_.begin() + at, Row{0, QVariant()});
        } else {
            q_->edit();
        }
        const bool changed = rng_.bounded(3u) != 0;
        QVariant name;
        if (changed) {
            name = randomName();
            if (name.isValid())
                q_->fieldByName("Автор_ФИО").setValue(name);
            else
                q_->fieldByName("Автор_ФИО").clear();
            said += " set " + shown(name);
        }
        // What a stored row holds now, its new key read back.
        auto stored = [&] {
            if (!changed && !inserting)
                return;
            model_[size_t(at)].name = name;
            if (inserting) {
                const int row = at;
                model_[size_t(at)].key = q_->cellValue(row, q_->fieldIndex("Код_автора")).toLongLong();
            }
        };
        const quint32 end = rng_.bounded(5u);
        if (end == 0) {
            q_->post();
            stored();
            step(said + ", post");
        } else if (end == 1) {
            q_->cancel();
            if (inserting) {
                model_.erase(model_.begin() + at);
                cur_ = at < int(model_.size()) ? at : at - 1;
            }
            step(said + ", cancel");
        } else if (end == 2) {
            int to = int(rng_.bounded(quint32(model_.size())));
            if (inserting && to == at)
                to = at == 0 ? 1 : at - 1; // onto the new row itself would leave it pending
            q_->moveTo(to);
            if (changed)
                stored();
            cur_ = to;
            leave(inserting, changed, at);
            step(said + QString(", move %1").arg(to));
        } else if (end == 3) {
            const QVariant wanted = model_[size_t(randomRow())].name;
            const bool found = q_->locate("Автор_ФИО", wanted);
            if (changed)
                stored();
            leave(inserting, changed, at);
            const int expected = firstHolding(wanted);
            expect(found == (expected >= 0), "locate " + shown(wanted) + (found ? ": found" : ": not found"));
            if (found)
                cur_ = expected;
            else if (inserting && !changed)
                cur_ = at < int(model_.size()) ? at : at - 1;
            step(said + ", locate " + shown(wanted));
        } else {
            if (changed)
                stored();
            else if (inserting) {
                model_.erase(model_.begin() + at);
                cur_ = at < int(model_.size()) ? at : at - 1;
            }
            refresh(said + ", refresh", inserting && changed);
        }
    }

    // Another desk inserts, renames and deletes rows (only rows of its own the dataset has
    // not read): none of it shows until a refresh.
    void othersWrite() {
        const quint32 what = rng_.bounded(3u);
        if (what == 0 || othersRows_.empty()) {
            const QVariant name = randomName();
            const std::unique_ptr<data::Statement> st =
                other_->prepare("insert into Авторы (Автор_ФИО) values (?) returning Код_автора");
            st->bind(0, name);
            expect(st->next(), "the other connection's insert");
            othersRows_.push_back(st->integer(0));
            st->next();
            steps << "other inserts " + shown(name);
        } else if (what == 1) {
            const qint64 key = model_[size_t(randomRow())].key;
            const std::unique_ptr<data::Statement> st =
                other_->prepare("update Авторы set Автор_ФИО = ? where Код_автора = ?");
            st->bind(0, QString("Чужое"));
            st->bind(1, key);
            st->next();
            // The dataset shows what it read; a refresh or its own edit of the row shows more.
            steps << QString("other renames %1").arg(key);
        } else {
            const qint64 key = othersRows_.back();
            othersRows_.pop_back();
            const std::unique_ptr<data::Statement> st = other_->prepare("delete from Авторы where Код_автора = ?");
            st->bind(0, key);
            st->next();
            steps << QString("other deletes %1").arg(key);
        }
        compare();
    }

    QRandomGenerator rng_;
    Variant variant_;
    TempDatabase *db_ = nullptr;
    data::Connection *other_ = nullptr;
    data::Query *q_ = nullptr;
    std::vector<Row> model_;
    std::vector<qint64> othersRows_;
    int cur_ = -1;
};

// Several lists on one desk against what is promised of them under the mechanisms that
// may take their snapshots away: opened in one moment or in several, the desk's read
// sessions running out (the oldest gives way), idle release under and over the rows kept,
// another connection's writes between opens and during idle, read sessions ended and the
// server restarted. A list that kept its snapshot shows the rows of its open exactly; one
// that lost it shows no key twice, keeps each key read before the loss where it was while
// the row is there, and its current row on its key.
class MechanismsTrial {
public:
    MechanismsTrial(quint32 seed, int rows) : rng_(seed), rows_(rows) {}

    void run() {
        TempDatabase db;
        db_ = &db;
        db.exec("with recursive n(i) as (select 1 union all select i + 1 from n where i < ?) "
                "insert into Авторы (Автор_ФИО) select 'Имя ' || (i % 97) from n",
                {rows_});
        data::Connection other("other");
        other.open(db.location());
        other_ = &other;
        std::vector<std::unique_ptr<data::Query>> lists;
        for (int i = 0; i < 3; ++i) {
            lists.push_back(std::make_unique<data::Query>(db.connection, "list" + QString::number(i)));
            lists.back()->setSql(i == 1 ? "select * from Авторы where Код_автора > 50 order by Автор_ФИО desc"
                                        : "select * from Авторы order by Автор_ФИО");
        }
        lists_.resize(lists.size());
        for (size_t i = 0; i < lists.size(); ++i)
            lists_[i].q = lists[i].get();
        {
            data::ReadingMoment moment;
            for (List &l : lists_)
                open(l);
        }
        step("open all in one moment");
        for (int i = 0; i < 40; ++i)
            oneStep();
    }

    QStringList steps;

private:
    struct Row {
        qint64 key;
        QVariant name;
    };
    struct List {
        data::Query *q = nullptr;
        std::vector<Row> model;     // the rows at open
        bool lost = false;          // its snapshot may have gone: the rule for a lost snapshot holds
        std::map<int, qint64> read; // rows read, by position
    };

    [[noreturn]] void fail(const QString &what) { throw std::runtime_error(what.toStdString()); }
    void expect(bool ok, const QString &what) {
        if (!ok)
            fail(what);
    }

    std::vector<Row> now(const data::Query &q) {
        const bool down = q.text().contains(" desc");
        const QString nulls = TempDatabase::onServer() ? (down ? " nulls last" : " nulls first") : "";
        std::vector<Row> rows;
        for (const QVariantList &r : db_->rows("select Код_автора, Автор_ФИО from Авторы" +
                                               QString(q.text().contains("where") ? " where Код_автора > 50" : "") +
                                               " order by Автор_ФИО" + (down ? " desc" : "") + nulls + ", Код_автора"))
            rows.push_back({r.value(0).toLongLong(), r.value(1)});
        return rows;
    }

    void open(List &l) {
        if (rng_.bounded(3u) == 0)
            data::Dataset::setSnapshotIdleMs(30); // soon idle
        std::vector<bool> held;
        for (const List &each : lists_)
            held.push_back(each.q->holdsSnapshot());
        data::ReopenQuery(*l.q, l.q->text());
        data::Dataset::setSnapshotIdleMs(idleMs_);
        // One that gave way for this open reads its rows not read yet as they are now.
        for (size_t i = 0; i < lists_.size(); ++i)
            if (held[i] && !lists_[i].q->holdsSnapshot())
                lists_[i].lost = true;
        l.model = now(*l.q);
        l.lost = false;
        l.read.clear();
    }

    void readSome(List &l) {
        const int key = l.q->fieldIndex("Код_автора"), name = l.q->fieldIndex("Автор_ФИО");
        for (int i = 0; i < 4; ++i) {
            const int r = int(rng_.bounded(quint32(std::max<size_t>(l.model.size(), 1))));
            if (!l.q->hasRowAt(r))
                continue;
            const qint64 k = l.q->cellValue(r, key).toLongLong();
            if (!l.lost) {
                expect(r < int(l.model.size()) && k == l.model[size_t(r)].key &&
                           l.q->cellValue(r, name) == l.model[size_t(r)].name,
                       QString("%1 row %2: key %3, model %4")
                           .arg(l.q->objectName())
                           .arg(r)
                           .arg(k)
                           .arg(l.model[size_t(r)].key));
                l.read[r] = k;
            }
        }
    }

    // What a list that lost its snapshot still promises.
    void checkLost(List &l) {
        const int key = l.q->fieldIndex("Код_автора");
        const qint64 current = l.q->currentIndex() >= 0 ? l.q->cellValue(l.q->currentIndex(), key).toLongLong() : -1;
        std::set<qint64> seen;
        std::map<qint64, int> at;
        for (int r = 0; l.q->hasRowAt(r); ++r) {
            const qint64 k = l.q->cellValue(r, key).toLongLong();
            expect(seen.insert(k).second,
                   QString("%1: key %2 twice, again at %3").arg(l.q->objectName()).arg(k).arg(r));
            at[k] = r;
        }
        expect(int(seen.size()) == l.q->recordCount(),
               QString("%1: %2 rows walked, count %3").arg(l.q->objectName()).arg(seen.size()).arg(l.q->recordCount()));
        // Rows read before stay, in the same order; a row given but not read that is gone
        // from the database by then leaves the list, so their places may close up.
        int last = -1;
        for (const auto &[row, k] : l.read) {
            if (db_->scalar("select count(*) from Авторы where Код_автора = ?", {k}).toInt() == 0)
                continue;
            expect(at.count(k) && at[k] > last && at[k] <= row, QString("%1: key %2 read at %3 now at %4")
                                                                    .arg(l.q->objectName())
                                                                    .arg(k)
                                                                    .arg(row)
                                                                    .arg(at.count(k) ? at[k] : -1));
            last = at[k];
        }
        if (current >= 0)
            expect(l.q->cellValue(l.q->currentIndex(), key).toLongLong() == current,
                   QString("%1: the current row left key %2").arg(l.q->objectName()).arg(current));
    }

    void step(const QString &what) {
        steps << what;
        for (List &l : lists_) {
            if (!l.q->holdsSnapshot() && l.model.size() > 8192)
                l.lost = true; // given back past the rows kept: its unread rows are read as they are now
            readSome(l);
        }
    }

    void oneStep() {
        const quint32 kind = rng_.bounded(100u);
        const bool server = TempDatabase::onServer();
        List &l = lists_[rng_.bounded(quint32(lists_.size()))];
        if (kind < 30) {
            readSome(l);
            step("read " + l.q->objectName());
        } else if (kind < 40) {
            const int to = int(rng_.bounded(quint32(std::max<size_t>(l.model.size(), 1))));
            l.q->moveTo(to);
            step(QString("move %1 to %2").arg(l.q->objectName()).arg(to));
        } else if (kind < 55) {
            const quint32 what = rng_.bounded(3u);
            if (what == 0)
                other_->exec("insert into Авторы (Автор_ФИО) values ('Имя 5')");
            else if (what == 1)
                other_->exec(QString("update Авторы set Автор_ФИО = 'Чужое' where Код_автора = %1")
                                 .arg(1 + rng_.bounded(quint32(rows_))));
            else
                other_->exec(QString("delete from Авторы where Код_автора = %1").arg(1 + rng_.bounded(quint32(rows_))));
            step(QStringList{"other inserts", "other renames", "other deletes"}[int(what)]);
        } else if (kind < 70) {
            open(l);
            step("reopen " + l.q->objectName());
        } else if (kind < 78) {
            // Idle: whoever was opened soon idle gives its snapshot back meanwhile.
            QTest::qWait(80);
            step("idle");
        } else if (kind < 86 && server) {
            db_->exec("select pg_terminate_backend(pid) from pg_stat_activity "
                      "where datname = current_database() and pid <> pg_backend_pid()");
            for (List &each : lists_)
                if (each.q->holdsSnapshot())
                    each.lost = true;
            other_->close(); // the other desk's session went too
            other_->open(db_->location());
            step("sessions ended");
        } else if (kind < 89 && server) {
            TempDatabase::cluster().restart();
            for (List &each : lists_)
                if (each.q->holdsSnapshot())
                    each.lost = true;
            other_->close();
            other_->open(db_->location());
            step("server restarted");
        } else if (kind < 96) {
            // Each list at a moment of its own, one after another's write: past the desk's read
            // sessions the oldest gives way.
            for (List &each : lists_) {
                other_->exec("insert into Авторы (Автор_ФИО) values ('Имя 7')");
                open(each);
            }
            // Those that gave way read their rows not read yet as they are now.
            for (List &each : lists_)
                if (!each.q->holdsSnapshot())
                    each.lost = true;
            step("all reopened at moments of their own");
        } else {
            for (List &each : lists_)
                if (each.lost)
                    checkLost(each);
            step("checked the lost");
        }
    }

    QRandomGenerator rng_;
    int rows_;
    const int idleMs_ = data::Dataset::snapshotIdleMs();
    TempDatabase *db_ = nullptr;
    data::Connection *other_ = nullptr;
    std::vector<List> lists_;
};

} // namespace

class TestDatasetModel : public QObject {
    Q_OBJECT
private slots:
    void againstTheModel_data() {
        QTest::addColumn<quint32>("seed");
        QTest::addColumn<QString>("where");
        QTest::addColumn<bool>("down");
        QList<quint32> seeds{1, 2, 3, 4};
        if (const QByteArray range = qgetenv("LIBRARY_MODEL_SEEDS"); !range.isEmpty()) {
            seeds.clear();
            const QList<QByteArray> ends = range.split('-');
            for (quint32 s = ends.value(0).toUInt(); s <= ends.value(ends.size() - 1).toUInt(); ++s)
                seeds << s;
        }
        for (quint32 seed : seeds) {
            const QByteArray name = QByteArray::number(seed);
            QTest::newRow(name + " by name") << seed << QString() << false;
            QTest::newRow(name + " by name going down, under a condition") << seed << "Код_автора > 100" << true;
        }
    }
    void mechanismsAgainstThePromise_data() {
        QTest::addColumn<quint32>("seed");
        QTest::addColumn<int>("rows");
        QList<quint32> seeds{1, 2};
        if (const QByteArray range = qgetenv("LIBRARY_MODEL_SEEDS"); !range.isEmpty()) {
            seeds.clear();
            const QList<QByteArray> ends = range.split('-');
            for (quint32 s = ends.value(0).toUInt(); s <= ends.value(ends.size() - 1).toUInt(); ++s)
                seeds << s;
        }
        for (quint32 seed : seeds) {
            QTest::newRow(QByteArray::number(seed) + ", fewer rows than kept") << seed << 3000;
            QTest::newRow(QByteArray::number(seed) + ", more rows than kept") << seed << 9000;
        }
    }
    void mechanismsAgainstThePromise() {
        QFETCH(quint32, seed);
        QFETCH(int, rows);
        MechanismsTrial trial(seed, rows);
        try {
            trial.run();
        } catch (const std::exception &e) {
            QFAIL(qPrintable(QString("seed %1: %2\nafter: %3").arg(seed).arg(e.what(), trial.steps.join(" | "))));
        }
    }

    void againstTheModel() {
        QFETCH(quint32, seed);
        QFETCH(QString, where);
        QFETCH(bool, down);
        Trial trial(seed, {where, down});
        try {
            trial.run();
        } catch (const std::exception &e) {
            QFAIL(qPrintable(QString("seed %1: %2\nafter: %3").arg(seed).arg(e.what(), trial.steps.join(" | "))));
        }
    }
};

LIBRARY_TEST(TestDatasetModel)
#include "test_dataset_model.moc"
