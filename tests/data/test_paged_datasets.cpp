// Datasets over results large enough to be read in pages: the same rules as a small
// result, rows as they were at open, and memory that follows the keys, not the rows.

#include "support/database.h"
#include "support/pg_cluster.h"
#include "support/registry.h"

#include "data/dataset.h"
#include "data/pg_connection.h"

#include <QDir>
#include <QSignalSpy>
#include <QTest>

using testing_support::TempDatabase;

namespace {

constexpr int kAuthors = 6000; // dozens of pages, more than a dataset keeps in memory at once

QString authorName(int key) { return QString("Автор %1").arg(key, 5, 10, QChar('0')); }

// Authors 1..n named "Автор 00001".. in key order.
void seedAuthors(TempDatabase &db, int n) {
    db.exec("with recursive n(i) as (select 1 union all select i + 1 from n where i < ?) "
            "insert into Авторы (Автор_ФИО) select 'Автор ' || replace(format('%5s', i), ' ', '0') from n",
            {n});
}

// Authors 1..kAuthors: every third without a name, the others named "Автор 0".."Автор 49".
void seedTiesAndNulls(TempDatabase &db) {
    db.connection.transaction([&] {
        for (int i = 1; i <= kAuthors; ++i)
            db.exec("insert into Авторы (Код_автора, Автор_ФИО) values (?, ?)",
                    {i, i % 3 == 0 ? QVariant() : QVariant(QString("Автор %1").arg(i % 50))});
    });
}

QString nameAt(data::Dataset &ds, int row) { return ds.cellText(row, ds.fieldIndex("Автор_ФИО")); }

} // namespace

class TestPagedDatasets : public QObject {
    Q_OBJECT
private slots:
    // Steps on rows far from the first page, each checked against the dataset and the file.
    // Checks: "row N text" (the dataset's row N), "file K text" (author K in the file; "-"
    // when gone), "count N", "current N", "state S".
    void rulesOnUnreadPages_data() {
        QTest::addColumn<QString>("steps");
        QTest::addColumn<QStringList>("checks");
        const QString n = QString::number(kAuthors);
        QTest::newRow("edit, post") << "move:3000 edit set:Рим post"
                                    << QStringList{"row 3000 Рим", "file 3001 Рим", "row 2999 Автор 03000",
                                                   "count " + n,   "current 3000",  "state browse"};
        QTest::newRow("edit, cancel") << "move:3000 edit set:Рим cancel"
                                      << QStringList{"row 3000 Автор 03001", "file 3001 Автор 03001", "state browse"};
        QTest::newRow("edit at a page's end, next posts")
            << "move:127 edit set:Рим next"
            << QStringList{"row 127 Рим", "row 128 Автор 00129", "file 128 Рим", "current 128"};
        QTest::newRow("edit unchanged, prior over a border cancels")
            << "move:128 edit prior" << QStringList{"row 128 Автор 00129", "current 127", "state browse"};
        QTest::newRow("insert, post") << "move:4500 insert set:Рим post"
                                      << QStringList{"row 4500 Рим",
                                                     "row 4501 Автор 04501",
                                                     "row 4499 Автор 04500",
                                                     "file " + QString::number(kAuthors + 1) + " Рим",
                                                     "count " + QString::number(kAuthors + 1),
                                                     "current 4500"};
        QTest::newRow("insert, cancel") << "move:4500 insert set:Рим cancel"
                                        << QStringList{"row 4500 Автор 04501", "count " + n, "current 4500"};
        QTest::newRow("insert changed, last posts")
            << "move:4500 insert set:Рим last"
            << QStringList{"row 4500 Рим", "count " + QString::number(kAuthors + 1),
                           "current " + QString::number(kAuthors), "row " + n + " " + authorName(kAuthors)};
        QTest::newRow("delete") << "move:5000 delete"
                                << QStringList{"row 5000 Автор 05002", "file 5001 -",
                                               "count " + QString::number(kAuthors - 1), "current 5000"};
        QTest::newRow("delete before the rows are counted")
            << "delete" << QStringList{"row 0 Автор 00002", "count " + QString::number(kAuthors - 1), "file 1 -"};
        QTest::newRow("delete the last row")
            << "last delete"
            << QStringList{"count " + QString::number(kAuthors - 1), "current " + QString::number(kAuthors - 2),
                           "file " + n + " -"};
        QTest::newRow("pending edit") << "move:3000 edit set:Рим"
                                      << QStringList{"row 3000 Рим", "file 3001 Автор 03001", "state edit"};
        // A pending row is left as by a move before a row is looked for, and a row is counted
        // as it was shown when the move began.
        QTest::newRow("locate while inserting")
            << "move:4500 insert locate:Автор~05000"
            << QStringList{"found yes", "current 4999", "field Автор 05000", "count " + n, "state browse"};
        QTest::newRow("locate while inserting a changed row")
            << "move:4500 insert set:Рим locate:Автор~05000"
            << QStringList{"found yes", "current 5000", "field Автор 05000", "count " + QString::number(kAuthors + 1),
                           "file " + QString::number(kAuthors + 1) + " Рим"};
        QTest::newRow("locate the value an edit replaces")
            << "move:3000 edit set:Рим locate:Автор~03001"
            << QStringList{"found no", "current 3000", "file 3001 Рим", "state browse"};
        QTest::newRow("move below an untouched new row")
            << "move:4500 insert move:4502"
            << QStringList{"current 4501", "field Автор 04502", "count " + n, "state browse"};
        QTest::newRow("move above an untouched new row")
            << "move:4500 insert move:4499" << QStringList{"current 4499", "field Автор 04500", "count " + n};
        QTest::newRow("move onto the new row itself")
            << "move:4500 insert move:4500" << QStringList{"current 4500", "state insert"};
        QTest::newRow("refresh drops an untouched new row")
            << "move:4500 insert refresh"
            << QStringList{"count " + n, "file " + QString::number(kAuthors + 1) + " -", "state browse",
                           "field Автор 04501"};
        QTest::newRow("refresh stores a changed new row")
            << "move:4500 insert set:Рим refresh"
            << QStringList{"count " + QString::number(kAuthors + 1), "file " + QString::number(kAuthors + 1) + " Рим",
                           "state browse"};
    }
    void rulesOnUnreadPages() {
        QFETCH(QString, steps);
        QFETCH(QStringList, checks);
        TempDatabase db;
        seedAuthors(db, kAuthors);
        data::Query q(db.connection, "ADOQuery1");
        q.setSql("select * from  Авторы  order by Код_автора;");
        q.open();
        bool found = false;
        for (const QString &s : steps.split(' ')) {
            if (s.startsWith("locate:"))
                found = q.locate("Автор_ФИО", s.mid(7).replace('~', ' '));
            else if (s == "refresh")
                q.refresh();
            else if (s.startsWith("move:"))
                QVERIFY(q.moveTo(s.mid(5).toInt()));
            else if (s == "edit")
                q.edit();
            else if (s == "insert")
                q.insert();
            else if (s.startsWith("set:"))
                q.fieldByName("Автор_ФИО").setAsString(s.mid(4));
            else if (s == "post")
                q.post();
            else if (s == "cancel")
                q.cancel();
            else if (s == "next")
                q.next();
            else if (s == "prior")
                q.prior();
            else if (s == "last")
                q.last();
            else if (s == "delete")
                q.remove();
        }
        const QMap<data::State, QString> states{{data::State::Inactive, "inactive"},
                                                {data::State::Browse, "browse"},
                                                {data::State::Edit, "edit"},
                                                {data::State::Insert, "insert"}};
        for (const QString &check : checks) {
            const QString what = check.section(' ', 0, 0);
            const QString arg = check.section(' ', 1, 1);
            const QString rest = check.section(' ', 2);
            if (what == "row")
                QCOMPARE(nameAt(q, arg.toInt()), rest);
            else if (what == "file") {
                const QVariant v = db.scalar("select Автор_ФИО from Авторы where Код_автора = ?", {arg.toInt()});
                QCOMPARE(v.isValid() ? v.toString() : QString("-"), rest);
            } else if (what == "count")
                QCOMPARE(q.recordCount(), arg.toInt());
            else if (what == "current")
                QCOMPARE(q.currentIndex(), arg.toInt());
            else if (what == "state")
                QCOMPARE(states.value(q.state()), arg);
            else if (what == "found")
                QCOMPARE(found ? "yes" : "no", arg);
            else if (what == "field")
                QCOMPARE(q.fieldByName("Автор_ФИО").asString(), check.section(' ', 1));
            else
                QFAIL(qPrintable("unknown check " + check));
        }
    }

    // Every row in order, forwards and back, crossing every page border and reading far
    // more pages than are kept; the values are those of the file.
    void movesAcrossPages() {
        TempDatabase db;
        seedAuthors(db, kAuthors);
        data::Query q(db.connection, "ADOQuery1");
        q.setSql("select * from Авторы order by Автор_ФИО desc");
        q.open();
        QCOMPARE(q.recordCount(), kAuthors);
        QVERIFY(q.bof());
        int seen = 0;
        for (; !q.eof(); q.next()) {
            QCOMPARE(q.fieldByName("Код_автора").asInteger(), kAuthors - seen);
            ++seen;
        }
        QCOMPARE(seen, kAuthors);
        QCOMPARE(q.currentIndex(), kAuthors - 1);
        q.prior();
        QCOMPARE(q.fieldByName("Автор_ФИО").asString(), authorName(2));
        QVERIFY(!q.moveTo(kAuthors));
        QVERIFY(!q.moveTo(-1));
        for (int row : {129, 0, 5871, 128, 127, 4096}) {
            QVERIFY(q.moveTo(row));
            QCOMPARE(q.fieldByName("Автор_ФИО").asString(), authorName(kAuthors - row));
            QCOMPARE(q.cellValue(row, q.fieldIndex("Код_автора")).toInt(), kAuthors - row);
        }
        q.first();
        QCOMPARE(q.currentIndex(), 0);
        QVERIFY(q.bof());
        QVERIFY(q.cellText(kAuthors, 0).isEmpty());
    }

    // A row near the end of a result whose count is known is found by reading keys from
    // the end, not every key before it: the rows are those of the whole order, ties and
    // nulls included, and reading on from the start meets those keys without a gap.
    void theEndIsReadFromTheEnd_data() {
        QTest::addColumn<QString>("order");
        QTest::newRow("by the key") << QString();
        QTest::newRow("by a name with ties and nulls") << QString(" order by Автор_ФИО");
        QTest::newRow("by that name going down") << QString(" order by Автор_ФИО desc");
    }
    void theEndIsReadFromTheEnd() {
        QFETCH(QString, order);
        TempDatabase db;
        seedTiesAndNulls(db);
        // Rows without a name first going up and last going down, spelled out for the server.
        const QString spelled = order.isEmpty()           ? QString(" order by")
                                : order.endsWith(" desc") ? order + " nulls last,"
                                                          : order + " nulls first,";
        QList<int> expected;
        for (const QVariantList &r : db.rows("select Код_автора from Авторы" + spelled + " Код_автора"))
            expected << r.value(0).toInt();
        data::Query q(db.connection, "ADOQuery1");
        q.setSql("select * from Авторы" + order);
        q.open();
        QCOMPARE(q.recordCount(), kAuthors);
        const int key = q.fieldIndex("Код_автора");
        QCOMPARE(q.cellValue(kAuthors - 1, key).toInt(), expected.last());
        QVERIFY2(q.dataBytes() < kAuthors * sizeof(qint64) / 4, qPrintable(QString::number(q.dataBytes())));
        q.last();
        for (int row = kAuthors - 1; row > kAuthors - 300; --row, q.prior())
            QCOMPARE(q.fieldByName("Код_автора").asInteger(), expected[row]);
        for (int row : {5000, 10, 3000, 2999, 5999})
            QCOMPARE(q.cellValue(row, key).toInt(), expected[row]);
        for (int row = 0; row < kAuthors; ++row)
            QCOMPARE(q.cellValue(row, key).toInt(), expected[row]);
        QCOMPARE(q.recordCount(), kAuthors);
    }

    // Where a row not read yet stands is counted in the table, not read up to: the first row
    // holding a value, in the whole order with its ties and nulls, under a condition too,
    // found with no more keys read than at open.
    void aRowIsPlacedWithoutReadingUpToIt_data() {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("spelled"); // the same order told to either home
        QTest::newRow("by the key") << "select * from Авторы"
                                    << " order by Код_автора";
        QTest::newRow("by a name with ties and nulls") << "select * from Авторы order by Автор_ФИО"
                                                       << " order by Автор_ФИО nulls first, Код_автора";
        QTest::newRow("by that name going down") << "select * from Авторы order by Автор_ФИО desc"
                                                 << " order by Автор_ФИО desc nulls last, Код_автора";
        QTest::newRow("under a condition, by two columns")
            << "select * from Авторы where Код_автора > :from order by Автор_ФИО desc, Код_автора desc"
            << " where Код_автора > 10 order by Автор_ФИО desc nulls last, Код_автора desc";
    }
    void aRowIsPlacedWithoutReadingUpToIt() {
        QFETCH(QString, sql);
        QFETCH(QString, spelled);
        TempDatabase db;
        seedTiesAndNulls(db);
        QList<int> keys;
        QStringList names;
        for (const QVariantList &r : db.rows("select Код_автора, Автор_ФИО from Авторы" + spelled)) {
            keys << r.value(0).toInt();
            names << r.value(1).toString();
        }
        data::Query q(db.connection, "ADOQuery1");
        q.setSql(sql);
        if (sql.contains(":from"))
            q.setParam("from", 10);
        q.open();
        const size_t atOpen = q.dataBytes();
        for (int key : {4000, 5999, 3001, 2, 11, 3000}) {
            const int expected = int(keys.indexOf(key));
            QCOMPARE(q.indexOf("Код_автора", key), expected);
            if (expected >= 0 && !names[expected].isEmpty())
                QCOMPARE(q.indexOf("Автор_ФИО", names[expected]), int(names.indexOf(names[expected])));
        }
        QCOMPARE(q.indexOf("Автор_ФИО", QVariant()), int(names.indexOf(QString())));
        QCOMPARE(q.indexOf("Код_автора", kAuthors + 1), -1);
        QCOMPARE(q.indexOf("Автор_ФИО", "Нет такого"), -1);
        QCOMPARE(q.dataBytes(), atOpen);
        // Moved to, the row is the one placed.
        QVERIFY(q.locate("Код_автора", 4000));
        QCOMPARE(q.currentIndex(), int(keys.indexOf(4000)));
        QCOMPARE(q.fieldByName("Код_автора").asInteger(), 4000);
    }

    // A column's texts at once are what walking every row with next() reads, whatever was
    // written here or by another connection since open, and leave the current row alone.
    // Rows without a value in the order's column come first going up and last going down,
    // read from the front, from the end or a column at once, on either home of the data.
    void emptyValuesInTheOrder_data() {
        QTest::addColumn<QString>("way");
        QTest::newRow("up") << "";
        QTest::newRow("down") << " desc";
    }
    void emptyValuesInTheOrder() {
        QFETCH(QString, way);
        TempDatabase db;
        seedAuthors(db, kAuthors);
        db.exec("update Авторы set Автор_ФИО = null where Код_автора in (2, 3000, 5999)");
        data::Query q(db.connection, "ADOQuery1");
        q.setSql("select * from Авторы order by Автор_ФИО" + way);
        q.open();
        QCOMPARE(q.recordCount(), kAuthors);
        const bool up = way.isEmpty();
        const int firstNamed = up ? 3 : 0, lastNamed = up ? kAuthors - 1 : kAuthors - 4;
        q.last();
        QCOMPARE(q.fieldByName("Автор_ФИО").isNull(), !up);
        QCOMPARE(nameAt(q, lastNamed), authorName(up ? kAuthors : 1));
        QCOMPARE(nameAt(q, firstNamed), authorName(up ? 1 : kAuthors));
        q.first();
        QCOMPARE(q.fieldByName("Автор_ФИО").isNull(), up);
        const QStringList names = q.columnTexts("Автор_ФИО");
        QCOMPARE(names.size(), kAuthors);
        QCOMPARE(names.mid(up ? 0 : kAuthors - 3, 3), QStringList({"", "", ""}));
        QCOMPARE(names.value(firstNamed), authorName(up ? 1 : kAuthors));
    }

    void columnTextsAsWalked_data() {
        QTest::addColumn<int>("authors");
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("change");
        const QString desc = "select * from Авторы order by Автор_ФИО desc";
        QTest::newRow("paged, nothing changed") << kAuthors << desc << "";
        QTest::newRow("paged, condition") << kAuthors << "select * from Авторы where Код_автора > 700"
                                          << "";
        QTest::newRow("paged, posted here") << kAuthors << desc << "post";
        QTest::newRow("paged, removed here") << kAuthors << desc << "remove";
        QTest::newRow("paged, changed elsewhere") << kAuthors << desc << "other";
        QTest::newRow("small, posted here") << 200 << desc << "post";

        QTest::newRow("empty") << 0 << desc << "";
    }
    void columnTextsAsWalked() {
        QFETCH(int, authors);
        QFETCH(QString, sql);
        QFETCH(QString, change);
        TempDatabase db;
        seedAuthors(db, authors);
        data::Query q(db.connection, "ADOQuery1");
        q.setSql(sql);
        q.open();
        const int row = authors / 2;
        if (change == "post") {
            q.moveTo(row);
            q.edit();
            q.fieldByName("Автор_ФИО").setAsString("Рим");
            q.post();
        } else if (change == "remove") {
            q.moveTo(row);
            q.remove();
        } else if (change == "other") {
            data::Connection other("other");
            other.open(db.location());
            other.exec("update Авторы set Автор_ФИО = 'Новое' where Код_автора = 1");
            other.exec("insert into Авторы (Автор_ФИО) values ('Добавлен')");
        }
        const int current = q.currentIndex();
        const QStringList names = q.columnTexts("Автор_ФИО");
        const QStringList keys = q.columnTexts("код_автора");
        QCOMPARE(q.currentIndex(), current);
        QStringList walkedNames, walkedKeys;
        for (q.first(); !q.eof(); q.next()) {
            walkedNames << q.fieldByName("Автор_ФИО").asString();
            walkedKeys << q.fieldByName("Код_автора").asString();
        }
        QCOMPARE(names, walkedNames);
        QCOMPARE(keys, walkedKeys);
        QCOMPARE(names.size(), q.recordCount());
        QCOMPARE(names.contains("Рим"), change == "post");
        QVERIFY(!names.contains("Новое") && !names.contains("Добавлен"));
        QVERIFY_THROWS_EXCEPTION(data::Error, q.columnTexts("Нет_такого"));
    }

    // A dataset that read its last rows from the end lets go of all it read through when it
    // is re-read, whatever closed before it: no file or session is left open round after
    // round, and on a server whose read sessions were ended meanwhile the list reads on.
    void theEndReadThenLetGo() {
        TempDatabase db;
        seedAuthors(db, kAuthors);
        const bool server = TempDatabase::onServer();
        auto held = [&] {
            return server
                       ? db.scalar("select count(*) from pg_stat_activity where datname = current_database()").toInt()
                       : int(QDir("/proc/self/fd")
                                 .entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)
                                 .size());
        };
        data::Query q(db.connection, "ADOQuery1");
        q.setSql("select * from Авторы order by Автор_ФИО desc");
        int afterFirst = -1;
        for (int round = 0; round < 6; ++round) {
            q.close();
            q.open();
            q.last();
            QCOMPARE(q.fieldByName("Автор_ФИО").asString(), authorName(1));
            {
                // Two others at other moments, their snapshots given back to be kept for later.
                data::Query a(db.connection, "a"), b(db.connection, "b");
                for (data::Query *other : {&a, &b}) {
                    db.exec("insert into Авторы (Автор_ФИО) values ('Ещё')");
                    other->setSql("select * from Авторы order by Код_автора");
                    other->open();
                    QVERIFY(other->recordCount() > kAuthors);
                }
            }
            if (server && round == 3)
                db.exec("select pg_terminate_backend(pid) from pg_stat_activity "
                        "where datname = current_database() and pid <> pg_backend_pid()");
            data::ReopenQuery(q, q.text());
            q.last();
            QCOMPARE(q.fieldByName("Автор_ФИО").asString(), authorName(1));
            QCOMPARE(q.recordCount(), kAuthors + 2 * (round + 1));
            if (round == 0)
                afterFirst = held();
        }
        q.close();
        QVERIFY2(held() <= afterFirst,
                 qPrintable(QString("%1 after the first round, %2 now").arg(afterFirst).arg(held())));
    }

    // A list nobody reads gives its snapshot back after its idle time, and still shows the
    // rows of its open: every row of a list short enough to keep, and of a longer one its
    // count, its order and the rows it had read. The file can then be checkpointed whole,
    // and the server holds no transaction open for it.
    void idleListGivesItsSnapshotBack_data() {
        QTest::addColumn<int>("authors");
        QTest::newRow("kept whole") << kAuthors;
        QTest::newRow("longer than is kept") << 9000;
    }
    void idleListGivesItsSnapshotBack() {
        QFETCH(int, authors);
        TempDatabase db;
        seedAuthors(db, authors);
        const int idle = data::Dataset::snapshotIdleMs();
        data::Dataset::setSnapshotIdleMs(100);
        data::Query q(db.connection, "ADOQuery1");
        q.setSql("select * from Авторы order by Автор_ФИО desc");
        q.open();
        data::Dataset::setSnapshotIdleMs(idle);
        QCOMPARE(nameAt(q, 10), authorName(authors - 10));
        QVERIFY(q.holdsSnapshot());
        data::Connection other("other");
        other.open(db.location());
        other.exec("update Авторы set Автор_ФИО = 'Новое'");
        other.exec("delete from Авторы where Код_автора % 7 = 0");
        other.exec("insert into Авторы (Автор_ФИО) values ('Добавлен')");
        QTRY_VERIFY_WITH_TIMEOUT(!q.holdsSnapshot(), 30000);
        if (TempDatabase::onServer())
            QCOMPARE(db.scalar("select count(*) from pg_stat_activity where datname = current_database() and "
                               "state like 'idle in transaction%'")
                         .toInt(),
                     0);
        else
            QCOMPARE(db.rows("pragma wal_checkpoint(passive)").value(0).value(2),
                     db.rows("pragma wal_checkpoint(passive)").value(0).value(1));
        QCOMPARE(q.recordCount(), authors);
        QCOMPARE(nameAt(q, 10), authorName(authors - 10));
        const int far = authors - 3;
        QCOMPARE(q.cellValue(far, q.fieldIndex("Код_автора")).toInt(), 3);
        if (authors <= kAuthors)
            QCOMPARE(nameAt(q, far), authorName(3));
        QVERIFY(q.locate("Код_автора", authors / 2));
        QCOMPARE(q.currentIndex(), authors - authors / 2);
    }

    // The server ends the read sessions under an open list (a restart, its timeout for
    // idle transactions): the list reads on, from a new session, without a failure.
    void listReadsOnAfterItsSessionEnded() {
        if (!TempDatabase::onServer())
            QSKIP("the server's sessions");
        TempDatabase db;
        seedAuthors(db, kAuthors);
        data::Query q(db.connection, "ADOQuery1");
        q.setSql("select * from Авторы where Код_автора > 0 order by Код_автора");
        q.open();
        QCOMPARE(nameAt(q, 5), authorName(6));
        db.exec("select pg_terminate_backend(pid) from pg_stat_activity "
                "where datname = current_database() and pid <> pg_backend_pid()");
        QCOMPARE(nameAt(q, 4000), authorName(4001));
        QCOMPARE(q.recordCount(), kAuthors);
        QCOMPARE(nameAt(q, kAuthors - 1), authorName(kAuthors));
        QVERIFY(q.locate("Автор_ФИО", authorName(5000)));
        QCOMPARE(q.currentIndex(), 4999);
        // A new list is not handed the ended session.
        data::Query again(db.connection, "ADOQuery2");
        again.setSql(q.text());
        again.open();
        QCOMPARE(nameAt(again, 3000), authorName(3001));
    }

    // A list that loses its snapshot keeps the keys it gave and goes on by key after the last
    // of them, from the database as it is then: no row lost or given twice, its own writes
    // where it made them, the current row on its key. On the server the read sessions are
    // ended ("end") or the server restarted ("restart", "crash": as a crash does); on the file
    // the snapshot stays, and the same checks hold for the list as at open. Steps: "move:N",
    // "last", "walk" (every row), "count", "other:SQL" (~ for spaces), "edit:NAME" (posted),
    // "insert:NAME" (posted), "delete", "refresh", "indexOf:NAME". Checks: "count N",
    // "current N", "row N NAME", "field NAME", "unique" (no key twice), "texts" (a column at
    // once as walked), "found N", "second N" (a list opened now counts N), "signalled";
    // "@server"/"@file" after a check's word keeps it to that home.
    void aListThatLosesItsSnapshot_data() {
        QTest::addColumn<int>("authors");
        QTest::addColumn<QString>("steps");
        QTest::addColumn<QStringList>("checks");
        QTest::newRow("a given row renamed ahead comes once, none lost")
            << 8192 << "move:1024 other:update~Авторы~set~Автор_ФИО='Я'~where~Код_автора=10 end"
            << QStringList{
                   "count 8192",          "unique", "row@file 9 Автор 00010", "row@server 9 Я", "row 8191 Автор 08192",
                   "row 1025 Автор 01026"};
        QTest::newRow("a row read before it was renamed stays as read")
            << 8192 << "move:9 field move:1024 other:update~Авторы~set~Автор_ФИО='Я'~where~Код_автора=10 end"
            << QStringList{"row 9 Автор 00010", "count 8192", "row 8191 Автор 08192", "unique"};
        QTest::newRow("a row posted here before the loss comes once")
            << 8192 << "move:1024 insert:Я end"
            << QStringList{"count 8193", "unique", "row 1024 Я", "row 1025 Автор 01025", "row 8192 Автор 08192"};
        QTest::newRow("a given row read and deleted elsewhere stays, the rest follows")
            << 8192 << "move:4 field move:1024 other:delete~from~Авторы~where~Код_автора=5 end"
            << QStringList{"row 4 Автор 00005", "count 8192", "row 8191 Автор 08192", "unique"};
        QTest::newRow("a given row not read yet and deleted elsewhere leaves the list")
            << 8192 << "move:1024 other:delete~from~Авторы~where~Код_автора=5 end"
            << QStringList{"row@file 4 Автор 00005", "row@server 4 Автор 00006", "unique",
                           "count@file 8192",        "count@server 8191",        "current@file 1024",
                           "current@server 1023"};
        QTest::newRow("a row deleted here is gone, the rest follows")
            << 8192 << "move:500 delete end" << QStringList{"count 8191", "unique", "row 500 Автор 00502"};
        QTest::newRow("a post after the loss writes its own row")
            << 9000 << "move:3415 end edit:Рим"
            << QStringList{"row 3415 Рим", "row 3414 Автор 03415", "row 3416 Автор 03417",
                           "unique",       "count 9000",           "current 3415"};
        QTest::newRow("the last row stays when another deletes it")
            << 9000 << "last field other:delete~from~Авторы~where~Код_автора=9000 end"
            << QStringList{"field Автор 09000", "current 8999", "count 9000", "row 8999 Автор 09000"};
        QTest::newRow("the last row not read yet and deleted elsewhere: the one before it")
            << 9000 << "last other:delete~from~Авторы~where~Код_автора=9000 end"
            << QStringList{"field@file Автор 09000",
                           "field@server Автор 08999",
                           "current@file 8999",
                           "current@server 8998",
                           "unique",
                           "count@file 9000",
                           "count@server 8999"};
        QTest::newRow("a row deleted between: the current row keeps its key, the count is told")
            << 9000 << "last other:delete~from~Авторы~where~Код_автора=5000 end walk"
            << QStringList{"field Автор 09000", "current@file 8999", "current@server 8998", "unique",
                           "count@file 9000",   "count@server 8999", "signalled@server"};
        QTest::newRow("a row edited here from the end after the loss")
            << 9000 << "last end edit:Рим"
            << QStringList{"field Рим", "current 8999", "count 9000", "unique", "row 8998 Автор 08999"};
        QTest::newRow("count after the sessions end") << 9000 << "move:10 end count" << QStringList{"count 9000"};
        QTest::newRow("look-up after the sessions end")
            << 9000 << "move:10 end indexOf:Автор~05000" << QStringList{"found 4999", "count 9000"};
        QTest::newRow("a cell after the sessions end")
            << 9000 << "move:10 end" << QStringList{"row 7000 Автор 07001", "row 8999 Автор 09000"};
        QTest::newRow("last after the sessions end")
            << 9000 << "move:10 end last" << QStringList{"field Автор 09000", "current 8999"};
        QTest::newRow("a column at once after a restart") << 9000 << "move:10 restart" << QStringList{"texts", "texts"};
        QTest::newRow("refresh after a crash")
            << 9000 << "move:10 crash refresh" << QStringList{"count 9000", "current 10"};
        QTest::newRow("look-up after a crash")
            << 9000 << "move:10 crash indexOf:Автор~08000" << QStringList{"found 7999"};
        QTest::newRow("a new list is not handed an ended session")
            << 9000 << "move:10 end" << QStringList{"second 9000", "second 9000"};
        QTest::newRow("a list read to its end does not grow")
            << 4100 << "count walk other:insert~into~Авторы~(Автор_ФИО)~values~('Я') end walk"
            << QStringList{"count 4100", "unique", "row 4099 Автор 04100"};
    }
    void aListThatLosesItsSnapshot() {
        try {
            losesItsSnapshot();
        } catch (const data::Error &e) {
            QFAIL(qPrintable(e.message()));
        }
    }

private:
    void losesItsSnapshot() {
        QFETCH(int, authors);
        QFETCH(QString, steps);
        QFETCH(QStringList, checks);
        const bool server = TempDatabase::onServer();
        TempDatabase db;
        seedAuthors(db, authors);
        data::Connection other("other");
        other.open(db.location());
        data::Query q(db.connection, "ADOQuery1");
        q.setSql("select * from Авторы order by Автор_ФИО");
        q.open();
        QSignalSpy rowsChanged(&q, &data::Dataset::rowsChanged);
        const int key = q.fieldIndex("Код_автора"), name = q.fieldIndex("Автор_ФИО");
        int found = -2;
        for (const QString &s : steps.split(' ')) {
            const QString arg = s.section(':', 1).replace('~', ' ');
            if (s.startsWith("move:"))
                QVERIFY(q.moveTo(arg.toInt()));
            else if (s == "last")
                q.last();
            else if (s == "walk")
                for (int r = 0; q.hasRowAt(r); ++r)
                    q.cellValue(r, key);
            else if (s == "count")
                q.recordCount();
            else if (s == "field")
                q.fieldByName("Автор_ФИО").asString();
            else if (s.startsWith("other:"))
                other.exec(arg);
            else if (s == "end" && server)
                db.exec("select pg_terminate_backend(pid) from pg_stat_activity "
                        "where datname = current_database() and pid <> pg_backend_pid()");
            else if ((s == "restart" || s == "crash") && server) {
                // The tests' cluster may lose its last commits in a crash.
                pg::Connection(TempDatabase::cluster().conninfo("postgres")).exec("CHECKPOINT");
                TempDatabase::cluster().restart(s == "crash");
            } else if (s.startsWith("edit:") || s.startsWith("insert:")) {
                s.startsWith("edit:") ? q.edit() : q.insert();
                q.fieldByName("Автор_ФИО").setAsString(arg);
                q.post();
            } else if (s == "delete")
                q.remove();
            else if (s == "refresh")
                q.refresh();
            else if (s.startsWith("indexOf:"))
                found = q.indexOf("Автор_ФИО", arg);
        }
        rowsChanged.clear();
        for (QString check : checks) {
            QString what = check.section(' ', 0, 0);
            if (what.contains('@')) {
                if (what.section('@', 1) != (server ? "server" : "file"))
                    continue;
                what = what.section('@', 0, 0);
            }
            const QString arg = check.section(' ', 1, 1), rest = check.section(' ', 2);
            if (what == "count")
                QCOMPARE(q.recordCount(), arg.toInt());
            else if (what == "current")
                QCOMPARE(q.currentIndex(), arg.toInt());
            else if (what == "row")
                QCOMPARE(q.cellText(arg.toInt(), name), rest);
            else if (what == "field")
                QCOMPARE(q.fieldByName("Автор_ФИО").asString(), check.section(' ', 1));
            else if (what == "found")
                QCOMPARE(found, arg.toInt());
            else if (what == "unique") {
                QSet<int> seen;
                for (int r = 0; q.hasRowAt(r); ++r) {
                    const int k = q.cellValue(r, key).toInt();
                    QVERIFY2(!seen.contains(k), qPrintable(QString("key %1 twice, at %2").arg(k).arg(r)));
                    seen.insert(k);
                }
                QCOMPARE(int(seen.size()), q.recordCount());
            } else if (what == "texts") {
                QStringList walked;
                for (int r = 0; q.hasRowAt(r); ++r)
                    walked << q.cellText(r, name);
                QCOMPARE(q.columnTexts("Автор_ФИО"), walked);
            } else if (what == "second") {
                data::Query second(db.connection, "ADOQuery2");
                second.setSql(q.text());
                second.open();
                QCOMPARE(second.recordCount(),
                         db.scalar("select count(*) from Авторы").toInt() + (arg.toInt() - authors));
                QCOMPARE(second.cellText(arg.toInt() - 1, name), authorName(arg.toInt()));
            } else if (what == "signalled")
                QTRY_VERIFY(rowsChanged.count() > 0);
            else
                QFAIL(qPrintable("unknown check " + check));
        }
    }

private slots:
    // Past the desk's read sessions the oldest snapshot gives way: a list longer than the
    // rows kept goes on by key from the database as it is then without reading its other
    // keys; a short one reads the rest of its keys, which stay those of its open, and shows
    // the rows it had read as read, the others as they are then.
    void theOldestSnapshotGivesWay() {
        if (!TempDatabase::onServer())
            QSKIP("the server's read sessions");
        TempDatabase db;
        seedAuthors(db, 9000);
        data::Query longer(db.connection, "longer"), shorter(db.connection, "shorter");
        longer.setSql("select * from Авторы order by Автор_ФИО");
        shorter.setSql("select * from Авторы where Код_автора <= 5000 order by Автор_ФИО desc");
        longer.open();
        shorter.open();
        QCOMPARE(nameAt(longer, 2000), authorName(2001));
        const int known = longer.rowsKnown();
        db.exec("update Авторы set Автор_ФИО = 'Я' where Код_автора in (2, 4000, 4999)");
        std::vector<std::unique_ptr<data::Query>> later;
        for (int i = 0; i < data::Connection::kServerReadSessions; ++i) {
            db.exec("insert into Авторы (Автор_ФИО) values ('Ещё')");
            later.push_back(std::make_unique<data::Query>(db.connection, "q" + QString::number(i)));
            later.back()->setSql("select * from Авторы order by Код_автора");
            later.back()->open();
        }
        QVERIFY(!longer.holdsSnapshot());
        QVERIFY(!shorter.holdsSnapshot());
        QCOMPARE(longer.rowsKnown(), known);
        // The short one: the keys of its open.
        QCOMPARE(shorter.recordCount(), 5000);
        QCOMPARE(shorter.cellValue(5000 - 4000, 0).toInt(), 4000);
        QCOMPARE(nameAt(shorter, 5000 - 4000), QString("Я"));
        // The long one: its given rows (as read, or as they are now when not read), then by
        // key from now on, each row once.
        QCOMPARE(nameAt(longer, 2000), authorName(2001));
        QCOMPARE(nameAt(longer, 1), QString("Я"));
        QSet<int> seen;
        for (int r = 0; longer.hasRowAt(r); ++r)
            seen.insert(longer.cellValue(r, longer.fieldIndex("Код_автора")).toInt());
        QCOMPARE(int(seen.size()), longer.recordCount());
        QCOMPARE(longer.recordCount(), 9000 + data::Connection::kServerReadSessions);
        QCOMPARE(nameAt(longer, 9000 + data::Connection::kServerReadSessions - 1), QString("Я"));
    }

    // A reader's loans through the loans view, under a condition of the loans' own columns:
    // the keys come from the loans table, the rows from the view, and a look-up by a column
    // the view joins in still finds its row.
    void aViewsKeysUnderACondition() {
        TempDatabase db;
        db.exec("insert into Читатели (Номер_билета) values ('1'), ('2')");
        db.exec("insert into Авторы (Автор_ФИО) values ('Пушкин')");
        db.exec("insert into Издание (Номер_тома, Код_автора) values (1, 1)");
        db.exec("insert into Переплеты (Номер_переплета, Код_издания, Наличие) values ('N1', 1, true)");
        db.exec("with recursive n(i) as (select 1 union all select i + 1 from n where i < ?) "
                "insert into Выдача (Код_читателя, Код_номера_переплета, Дата_выдачи, Вернули) "
                "select 1 + i % 2, case when i % 3 = 0 then 1 end, '2024-01-01', i % 5 = 0 from n",
                {kAuthors});
        data::Query q(db.connection, "ADOQuery1");
        q.setSql("select * from  Запрос1_Выданные_книги where Код_читателя=1 and  Вернули=false order by Код_выдачи;");
        q.open();
        QList<int> expected;
        for (const QVariantList &r : db.rows(
                 "select Код_выдачи from Выдача where Код_читателя = 1 and Вернули = ? order by Код_выдачи", {false}))
            expected << r.value(0).toInt();
        QCOMPARE(q.recordCount(), int(expected.size()));
        for (int row : {0, 1, 1000, int(expected.size()) - 1})
            QCOMPARE(q.cellValue(row, q.fieldIndex("Код_выдачи")).toInt(), expected[row]);
        const int withBook =
            int(std::find_if(expected.begin(), expected.end(), [](int k) { return k % 3 == 0; }) - expected.begin());
        QCOMPARE(q.indexOf("Автор_ФИО", "Пушкин"), withBook);
        QCOMPARE(q.fieldByName("Автор_ФИО").isNull(), expected[0] % 3 != 0);
    }

    // A list has one order whichever store reads it: read whole (inside a unit no snapshot
    // can be had) it is the paged list's, empty values first going up and last going down,
    // ties by key, texts compared as bytes; so is the login's card list on a server.
    void oneOrderWhicheverStoreReads_data() {
        QTest::addColumn<QString>("sql");
        QTest::newRow("by card number") << "select * from  Читатели order by Номер_билета;";
        QTest::newRow("by card number going down") << "select * from Читатели order by Номер_билета desc";
        QTest::newRow("in no order") << "select * from Читатели where Код_читателя > 3";
        QTest::newRow("the login's card list") << "select * from  library_reader_cards order by Номер_билета;";
    }
    void oneOrderWhicheverStoreReads() {
        QFETCH(QString, sql);
        if (sql.contains("library_reader_cards") && !TempDatabase::onServer())
            QSKIP("the server's card list");
        TempDatabase db;
        const QStringList numbers{"Ёж", "А1", "а1", "Z", "10", "9", "А1"};
        db.connection.transaction([&] {
            for (int i = 1; i <= 3000; ++i)
                db.exec("insert into Читатели (Номер_билета) values (?)",
                        {i % 4 == 0 ? QVariant() : QVariant(numbers[i % numbers.size()])});
        });
        // A server whose own collation orders letters apart from their bytes.
        if (sql.contains("library_reader_cards") &&
            db.scalar("select count(*) from pg_collation where collname = 'und-x-icu'").toInt() > 0) {
            db.exec("drop view library_reader_cards");
            db.exec("create view library_reader_cards as select Код_читателя, "
                    "Номер_билета collate \"und-x-icu\" as Номер_билета from Читатели");
        }
        auto keysOf = [&](data::Query &q) {
            QList<int> keys;
            for (int r = 0; q.hasRowAt(r); ++r)
                keys << q.cellValue(r, q.fieldIndex("Код_читателя")).toInt();
            return keys;
        };
        data::Query paged(db.connection, "ADOQuery1"), whole(db.connection, "ADOQuery2");
        paged.setSql(sql);
        whole.setSql(sql);
        paged.open();
        QVERIFY(paged.holdsSnapshot());
        db.connection.transaction([&] { whole.open(); });
        QVERIFY(!whole.holdsSnapshot());
        const bool down = sql.contains(" desc");
        QList<int> expected;
        for (const QVariantList &r :
             db.rows(QString("select Код_читателя, Номер_билета") + (TempDatabase::onServer() ? " collate \"C\"" : "") +
                     " from Читатели" + (sql.contains("where") ? " where Код_читателя > 3" : "") +
                     (sql.contains("order")
                          ? QString(" order by 2") + (down ? " desc" : "") +
                                (TempDatabase::onServer() ? (down ? " nulls last" : " nulls first") : "") + ","
                          : " order by") +
                     " Код_читателя"))
            expected << r.value(0).toInt();
        QCOMPARE(keysOf(paged), expected);
        QCOMPARE(keysOf(whole), expected);
    }

    // An order by column positions is the order of those columns, in the key list, the rows
    // and a list of one column alike, and it spoils nothing for a dataset sharing its snapshot.
    void orderByPosition_data() {
        QTest::addColumn<QString>("order");
        QTest::addColumn<QString>("spelled"); // the same order by name, told to either home
        QTest::newRow("name, then key") << "2, 1"
                                        << "Автор_ФИО nulls first, Код_автора";
        QTest::newRow("name going down") << "2 desc"
                                         << "Автор_ФИО desc nulls last, Код_автора";
        QTest::newRow("key going down") << "1 desc"
                                        << "Код_автора desc";
    }
    void orderByPosition() {
        QFETCH(QString, order);
        QFETCH(QString, spelled);
        TempDatabase db;
        seedTiesAndNulls(db);
        data::Query beside(db.connection, "ADOQuery1");
        beside.setSql("select * from Авторы order by Код_автора");
        beside.open();
        data::Query q(db.connection, "ADOQuery2");
        q.setSql("select * from Авторы order by " + order);
        q.open();
        QStringList expected;
        for (const QVariantList &r : db.rows("select Автор_ФИО from Авторы order by " + spelled))
            expected << r.value(0).toString();
        QCOMPARE(q.columnTexts("Автор_ФИО"), expected);
        QStringList walked;
        for (q.first(); !q.eof(); q.next())
            walked << q.fieldByName("Автор_ФИО").asString();
        QCOMPARE(walked, expected);
        QCOMPARE(beside.cellValue(kAuthors - 1, 0).toInt(), kAuthors);
        QCOMPARE(nameAt(beside, 4000), QString("Автор %1").arg(4001 % 50));
    }

    // Read page after page once rows were deleted, inserted and read out of order here and
    // changed by another connection: every row in its place with its values as at open.
    void readingOnAfterChanges() {
        TempDatabase db;
        seedAuthors(db, kAuthors);
        data::Query q(db.connection, "ADOQuery1");
        q.setSql("select * from Авторы order by Код_автора");
        q.open();
        QVERIFY(q.moveTo(300));
        q.remove(); // author 301
        QVERIFY(q.moveTo(700));
        q.insert();
        q.fieldByName("Автор_ФИО").setAsString("Рим");
        q.post();
        QVERIFY(q.moveTo(2000));
        data::Connection other("other");
        other.open(db.location());
        other.exec("update Авторы set Автор_ФИО = 'Новое' where Код_автора in (1, 1500, 5000)");
        QList<int> expected;
        for (int key = 1; key <= kAuthors; ++key) {
            if (key == 702)
                expected << kAuthors + 1;
            if (key != 301)
                expected << key;
        }
        QList<int> seen;
        for (q.first(); !q.eof(); q.next()) {
            const int key = q.fieldByName("Код_автора").asInteger();
            seen << key;
            QCOMPARE(q.fieldByName("Автор_ФИО").asString(), key > kAuthors ? QString("Рим") : authorName(key));
        }
        QCOMPARE(seen, expected);
    }

    // Locate finds rows on pages not read yet, by key and by any other column, and sees
    // the rows as this dataset holds them (edited here, deleted here).
    void locateOnUnreadPages() {
        TempDatabase db;
        seedAuthors(db, kAuthors);
        data::Query q(db.connection, "ADOQuery1");
        q.setSql("select * from Авторы where Код_автора > :from order by Автор_ФИО desc");
        q.setParam("from", 10);
        q.open();
        QCOMPARE(q.recordCount(), kAuthors - 10);
        QVERIFY(q.locate("Автор_ФИО", authorName(500)));
        QCOMPARE(q.currentIndex(), kAuthors - 500);
        QVERIFY(q.locate("Код_автора", 4000));
        QCOMPARE(q.currentIndex(), kAuthors - 4000);
        QCOMPARE(q.fieldByName("Автор_ФИО").asString(), authorName(4000));
        QVERIFY(!q.locate("Автор_ФИО", authorName(5))); // left out by the condition
        QVERIFY(!q.locate("Автор_ФИО", "Нет такого"));
        // Edited here: found by its new value, no longer by its old one.
        QVERIFY(q.moveTo(kAuthors - 300));
        q.edit();
        q.fieldByName("Автор_ФИО").setAsString("Рим");
        q.post();
        QVERIFY(q.locate("Автор_ФИО", authorName(4000)));
        QVERIFY(!q.locate("Автор_ФИО", authorName(300)));
        QVERIFY(q.locate("Автор_ФИО", "Рим"));
        QCOMPARE(q.currentIndex(), kAuthors - 300);
        // A second row with the same value: the first in the dataset's order wins.
        QVERIFY(q.moveTo(kAuthors - 2000));
        q.edit();
        q.fieldByName("Автор_ФИО").setAsString("Рим");
        q.post();
        QVERIFY(q.locate("Автор_ФИО", "Рим"));
        QCOMPARE(q.currentIndex(), kAuthors - 2000);
        // Deleted here.
        QVERIFY(q.locate("Автор_ФИО", authorName(1000)));
        q.remove();
        QVERIFY(!q.locate("Автор_ФИО", authorName(1000)));
        QVERIFY(q.locate("Автор_ФИО", authorName(999)));
        QCOMPARE(q.currentIndex(), kAuthors - 1000);
    }

    // Refresh re-reads and goes back to the same key, wherever it has moved to.
    void refreshKeepsTheKey() {
        TempDatabase db;
        seedAuthors(db, kAuthors);
        data::Query q(db.connection, "ADOQuery1");
        q.setSql("select * from Авторы order by Автор_ФИО desc");
        q.open();
        QVERIFY(q.moveTo(4000));
        const int key = q.fieldByName("Код_автора").asInteger();
        db.exec("insert into Авторы (Автор_ФИО) values ('Я первый'), ('Я второй')");
        db.exec("delete from Авторы where Код_автора = ?", {kAuthors});
        QCOMPARE(q.recordCount(), kAuthors);
        q.refresh();
        QCOMPARE(q.recordCount(), kAuthors + 1);
        QCOMPARE(q.currentIndex(), 4001);
        QCOMPARE(q.fieldByName("Код_автора").asInteger(), key);
        // A key gone meanwhile: the same position.
        db.exec("delete from Авторы where Код_автора = ?", {key});
        q.refresh();
        QCOMPARE(q.currentIndex(), 4001);
        QCOMPARE(q.fieldByName("Код_автора").asInteger(), key - 1);
    }

    // A detail with many rows per master row is paged too and follows the master.
    void masterDetailWithLargeDetail() {
        TempDatabase db;
        db.exec("insert into Издание (Номер_тома) values (1), (2)");
        db.exec(
            "with recursive n(i) as (select 1 union all select i + 1 from n where i < 3000) "
            "insert into Переплеты (Номер_переплета, Код_издания, Наличие) "
            "select 'N' || replace(format('%5s', i), ' ', '0'), case when i % 3 = 0 then 2 else 1 end, true from n");
        data::Query master(db.connection, "ADOQuery1");
        master.setSql("select * from  Издание  order by Код_издания;");
        data::DataSource src("DataSource1", &master, nullptr);
        data::Table detail(db.connection, "ADOTable1");
        detail.setTableName("Переплеты");
        detail.setIndexFieldNames("Номер_переплета");
        detail.setMaster(&src, "Код_издания");
        master.open();
        detail.open();
        QCOMPARE(detail.recordCount(), 2000);
        QVERIFY(detail.moveTo(1500));
        QCOMPARE(detail.fieldByName("Номер_переплета").asString(), QString("N02251"));
        master.next();
        QCOMPARE(detail.recordCount(), 1000);
        QCOMPARE(detail.currentIndex(), 0);
        QVERIFY(detail.moveTo(999));
        QCOMPARE(detail.fieldByName("Номер_переплета").asString(), QString("N03000"));
        detail.edit();
        detail.fieldByName("Наличие").setValue(false);
        detail.post();
        QCOMPARE(db.scalar("select Наличие from Переплеты where Номер_переплета = 'N03000'").toInt(), 0);
        master.prior();
        QCOMPARE(detail.recordCount(), 2000);
    }

    // Rows changed, added and removed by another connection after open are not seen until
    // reopen, also on pages first read after the change.
    void contentsStayAsAtOpen_data() {
        QTest::addColumn<int>("authors");
        QTest::newRow("paged") << kAuthors;
        QTest::newRow("small") << 200;
    }
    void contentsStayAsAtOpen() {
        QFETCH(int, authors);
        TempDatabase db;
        seedAuthors(db, authors);
        data::Query q(db.connection, "ADOQuery1");
        q.setSql("select * from Авторы order by Код_автора");
        q.open();
        QCOMPARE(nameAt(q, 0), authorName(1));
        const int far = authors - 20; // on a page not read yet
        data::Connection other("other");
        other.open(db.location());
        other.exec(QString("update Авторы set Автор_ФИО = 'Новое' where Код_автора in (1, %1)").arg(far + 1));
        other.exec(QString("delete from Авторы where Код_автора = %1").arg(far + 2));
        other.exec("insert into Авторы (Автор_ФИО) values ('Добавлен')");
        QCOMPARE(q.recordCount(), authors);
        QCOMPARE(nameAt(q, far), authorName(far + 1));
        QCOMPARE(nameAt(q, far + 1), authorName(far + 2));
        QCOMPARE(nameAt(q, 0), authorName(1));
        QVERIFY(q.locate("Автор_ФИО", authorName(far + 1)));
        QVERIFY(!q.locate("Автор_ФИО", "Добавлен"));
        // Another dataset opened now sees the new state, beside the first one.
        data::Query now(db.connection, "ADOQuery2");
        now.setSql(q.text());
        now.open();
        QCOMPARE(now.recordCount(), authors);
        QCOMPARE(nameAt(now, far), QString("Новое"));
        QCOMPARE(nameAt(now, authors - 1), QString("Добавлен"));
        QCOMPARE(nameAt(q, authors - 1), authorName(authors));
        data::ReopenQuery(q, q.text());
        QCOMPARE(nameAt(q, far), QString("Новое"));
        QCOMPARE(nameAt(q, far + 1), authorName(far + 3));
    }

    // A held snapshot keeps what was written since from being checkpointed into the file;
    // closing the dataset lets it through.
    void snapshotHeldUntilClose() {
        if (TempDatabase::onServer())
            QSKIP("the file's write-ahead log and its checkpoints");
        TempDatabase db;
        seedAuthors(db, kAuthors);
        db.exec("pragma wal_checkpoint(truncate)");
        data::Query q(db.connection, "ADOQuery1");
        q.setSql("select * from Авторы order by Код_автора");
        q.open();
        QCOMPARE(q.recordCount(), kAuthors);
        db.exec("update Авторы set Автор_ФИО = 'Новое'");
        const QVariantList held = db.rows("pragma wal_checkpoint(passive)").value(0);
        QVERIFY2(held.value(2).toInt() < held.value(1).toInt(), qPrintable(QString::number(held.value(2).toInt())));
        QCOMPARE(nameAt(q, 5000), authorName(5001));
        q.close();
        const QVariantList free = db.rows("pragma wal_checkpoint(passive)").value(0);
        QCOMPARE(free.value(2).toInt(), free.value(1).toInt());
    }

    // More datasets at different moments than snapshots are held: the rest are read whole,
    // and every one still shows its own moment.
    void manyMomentsAtOnce() {
        TempDatabase db;
        seedAuthors(db, 2000);
        std::vector<std::unique_ptr<data::Query>> open;
        for (int i = 0; i < data::Connection::kMaxSnapshots + 3; ++i) {
            db.exec("insert into Авторы (Автор_ФИО) values ('Ещё')");
            open.push_back(std::make_unique<data::Query>(db.connection, "q" + QString::number(i)));
            open.back()->setSql("select * from Авторы order by Код_автора");
            open.back()->open();
        }
        for (int i = 0; i < int(open.size()); ++i) {
            QCOMPARE(open[size_t(i)]->recordCount(), 2001 + i);
            QCOMPARE(nameAt(*open[size_t(i)], 1500), authorName(1501));
        }
        open.clear();
        if (TempDatabase::onServer())
            return; // the rest is about the file's write-ahead log
        const QVariantList free = db.rows("pragma wal_checkpoint(passive)").value(0);
        QCOMPARE(free.value(2).toInt(), free.value(1).toInt());
    }

    // Memory follows the keys: wide rows are read only as shown and only so many are kept.
    void memoryFollowsTheKeys() {
        TempDatabase db;
        const QString annotation(2000, QChar('a'));
        db.exec("insert into Аннотации (Аннотация) values (?)", {annotation});
        db.exec("with recursive n(i) as (select 1 union all select i + 1 from n where i < ?) "
                "insert into Издание (Номер_тома, Код_аннотации) select i, 1 from n",
                {kAuthors});
        const qint64 allData =
            db.scalar(TempDatabase::onServer() ? "select sum(octet_length(Аннотация)) from Запрос4_Издания"
                                               : "select sum(length(cast(Аннотация as blob))) from Запрос4_Издания")
                .toLongLong();
        data::Query q(db.connection, "ADOQuery1");
        q.setSql("select * from  Запрос4_Издания  order by Код_издания;");
        q.open();
        QCOMPARE(q.recordCount(), kAuthors);
        const size_t keys = kAuthors * sizeof(qint64);
        QVERIFY2(q.memoryBytes() < 2 * keys + 64 * 1024, qPrintable(QString::number(q.memoryBytes())));
        QCOMPARE(q.fieldByName("Аннотация").asString(), annotation);
        for (int row = 0; row < kAuthors; row += 7)
            QCOMPARE(q.cellValue(row, q.fieldIndex("Номер_тома")).toInt(), row + 1);
        QVERIFY2(q.memoryBytes() < size_t(allData) / 4, qPrintable(QString::number(q.memoryBytes())));
        QVERIFY(q.memoryBytes() <= 3 * q.dataBytes());
    }

    // Issuing a loan adds one row to a dataset of all loans without reading them all.
    void insertWithoutReadingEverything() {
        TempDatabase db;
        db.exec("insert into Читатели (Номер_билета) values ('1')");
        db.exec("with recursive n(i) as (select 1 union all select i + 1 from n where i < ?) "
                "insert into Выдача (Код_читателя, Дата_выдачи) select 1, '2024-01-01' from n",
                {kAuthors});
        data::Query loans(db.connection, "ADOQuery11");
        loans.setSql("select * from  Выдача  order by Код_выдачи;");
        loans.open();
        db.connection.transaction([&] {
            loans.insert();
            loans.fieldByName("Код_читателя").setValue(1);
            loans.fieldByName("Дата_выдачи").setValue(QDate(2024, 3, 5));
            loans.post();
        });
        QCOMPARE(loans.fieldByName("Код_выдачи").asInteger(), kAuthors + 1);
        QCOMPARE(loans.fieldByName("Возврат_обработан").asBoolean(), false);
        QVERIFY2(loans.memoryBytes() < kAuthors * sizeof(qint64) / 2, qPrintable(QString::number(loans.memoryBytes())));
        QCOMPARE(db.scalar("select count(*) from Выдача").toInt(), kAuthors + 1);
        // The rest is still there when asked for, the new row where it was inserted.
        QCOMPARE(loans.recordCount(), kAuthors + 1);
        QCOMPARE(loans.cellValue(0, loans.fieldIndex("Код_выдачи")).toInt(), kAuthors + 1);
        QCOMPARE(loans.cellValue(kAuthors, loans.fieldIndex("Код_выдачи")).toInt(), kAuthors);
    }

    // Texts that are not one plain relation are read whole and behave the same.
    void otherTextsReadWhole_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("first");
        QTest::newRow("order by an expression")
            << "select * from Авторы order by length(Автор_ФИО), Код_автора desc" << kAuthors << authorName(kAuthors);
        QTest::newRow("limit") << "select * from Авторы order by Код_автора desc limit 1500" << 1500
                               << authorName(kAuthors);
        QTest::newRow("subquery") << "select * from Авторы where Код_автора in (select Код_автора from Авторы where "
                                     "Код_автора > 4000) order by Код_автора"
                                  << kAuthors - 4000 << authorName(4001);
        QTest::newRow("join") << "select * from Авторы А join Авторы Б on Б.Код_автора = А.Код_автора + 1"
                              << kAuthors - 1 << authorName(1);
    }
    void otherTextsReadWhole() {
        QFETCH(QString, text);
        QFETCH(int, count);
        QFETCH(QString, first);
        TempDatabase db;
        seedAuthors(db, kAuthors);
        data::Query q(db.connection, "ADOQuery1");
        q.setSql(text);
        q.open();
        QCOMPARE(q.recordCount(), count);
        QCOMPARE(q.fieldByName("Автор_ФИО").asString(), first);
    }
};

LIBRARY_TEST(TestPagedDatasets)
#include "test_paged_datasets.moc"
