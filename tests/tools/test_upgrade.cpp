// library-db upgrade, run as the user runs it (a child process), from the stored libraries of
// layouts 1 and 2 on both homes: the file and a database on the tests' own cluster. The upgraded
// library has every row it had and the layout a new library gets; a second run does
// nothing; a newer layout is refused; a kill in the middle of a step leaves the old layout
// whole and the next run completes it; and the program refuses to start on the old layout.

#include "support/database.h"
#include "support/pg_cluster.h"
#include "support/registry.h"
#include "support/tool_run.h"

#include "app/forms.h"
#include "data/pg_connection.h"
#include "data/pg_database.h"
#include "data/schema.h"
#include "shell/startup.h"
#include "ui/scripted_dialogs.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

#include <functional>

using testing_support::TempDatabase;

namespace {

using testing_support::ScopedEnv;

using Run = testing_support::ToolRun;
using testing_support::runTool;

// The stored library of an earlier layout.
QString storedLayout(int layout) { return QStringLiteral(LIBRARY_FIXTURES_DIR "/layout-") + QString::number(layout); }

// Rows of plain SQL on a file, every value as text ("<null>" for null). Opened for writing,
// as the program opens it: a transaction a killed process left is then rolled back.
QList<QStringList> fileRows(const QString &file, const QString &sql) {
    sqlite3 *db = nullptr;
    QList<QStringList> rows;
    if (sqlite3_open_v2(QFile::encodeName(file).constData(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
        qFatal("cannot open %s", qPrintable(file));
    sqlite3_stmt *st = nullptr;
    if (sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &st, nullptr) != SQLITE_OK)
        qFatal("%s: %s", qPrintable(sql), sqlite3_errmsg(db));
    while (sqlite3_step(st) == SQLITE_ROW) {
        QStringList row;
        for (int i = 0; i < sqlite3_column_count(st); ++i)
            row << (sqlite3_column_type(st, i) == SQLITE_NULL
                        ? QStringLiteral("<null>")
                        : QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, i))));
        rows << row;
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    return rows;
}

QList<QStringList> serverRows(const QString &conninfo, const QString &sql) {
    pg::Connection c(conninfo);
    const pg::Result r = c.query(sql);
    QList<QStringList> rows;
    for (int i = 0; i < r.rows(); ++i) {
        QStringList row;
        for (int k = 0; k < r.columns(); ++k)
            row << (r.isNull(i, k) ? QStringLiteral("<null>") : r.text(i, k));
        rows << row;
    }
    return rows;
}

// Every row of every table, in key order, each table after its name.
QList<QStringList> everything(const std::function<QList<QStringList>(const QString &)> &rows) {
    QList<QStringList> all;
    for (const schema::Relation &r : schema::relations()) {
        if (r.isView)
            continue;
        all << QStringList{r.name};
        all << rows("SELECT * FROM " + schema::quoted(r.name) + " ORDER BY " + schema::quoted(r.key));
    }
    return all;
}

// A library on one home: a copy of a stored earlier layout, or (0) a new one of the current layout.
class Library {
public:
    Library(const QString &home, int stored) : server_(home == "server") {
        if (server_) {
            static int made = 0;
            location_ = TempDatabase::cluster().createDatabase("upgrade" + QString::number(++made));
            pg::Connection c(location_);
            if (stored) {
                QFile script(storedLayout(stored) + "/server.sql");
                if (!script.open(QIODevice::ReadOnly))
                    qFatal("no server.sql");
                c.exec(QString::fromUtf8(script.readAll()));
            } else {
                pg::createDatabase(c);
            }
        } else {
            location_ = dir_.filePath(data::Connection::defaultFileName());
            if (stored ? !QFile::copy(storedLayout(stored) + "/Библиотека.mdb", location_)
                       : runTool(dir_.path(), {"create", location_}).status != 0)
                qFatal("cannot make the library file");
            QFile::setPermissions(location_, QFile::ReadOwner | QFile::WriteOwner);
        }
    }
    bool server() const { return server_; }
    const QString &location() const { return location_; }
    QString dir() const { return dir_.path(); }

    QList<QStringList> rows(const QString &sql) const {
        return server_ ? serverRows(location_, sql) : fileRows(location_, sql);
    }
    int layout() const {
        return rows(server_ ? "SELECT version FROM library_schema" : "PRAGMA user_version").value(0).value(0).toInt();
    }
    void setLayout(int layout) const {
        const QString sql = server_ ? "UPDATE library_schema SET version = " + QString::number(layout)
                                    : "PRAGMA user_version = " + QString::number(layout);
        rows(sql);
    }
    QList<QStringList> everything() const {
        return ::everything([this](const QString &sql) { return rows(sql); });
    }
    // The layout as the engine keeps it: tables, columns, indexes, references, views and
    // triggers with their definitions.
    QList<QStringList> layoutText() const {
        if (!server_)
            return rows("SELECT type, name, tbl_name, sql FROM sqlite_schema ORDER BY type, name");
        const QString here = "current_schema()::regnamespace";
        QList<QStringList> all =
            rows("SELECT k.relname, a.attname, format_type(a.atttypid, a.atttypmod), a.attnotnull,"
                 " pg_get_expr(d.adbin, d.adrelid) FROM pg_attribute a JOIN pg_class k ON k.oid = a.attrelid"
                 " LEFT JOIN pg_attrdef d ON d.adrelid = a.attrelid AND d.adnum = a.attnum"
                 " WHERE k.relnamespace = " +
                 here + " AND a.attnum > 0 AND k.relkind IN ('r', 'v') ORDER BY 1, a.attnum");
        all << rows("SELECT indexname, indexdef FROM pg_indexes WHERE schemaname = current_schema() ORDER BY 1");
        // The room left on the pages of the tables updated in place.
        all << rows("SELECT relname, array_to_string(reloptions, ',') FROM pg_class WHERE relnamespace = " + here +
                    " AND reloptions IS NOT NULL ORDER BY 1");
        all << rows("SELECT conrelid::regclass::text, conname, pg_get_constraintdef(oid) FROM pg_constraint"
                    " WHERE connamespace = " +
                    here + " ORDER BY 1, 2");
        all << rows("SELECT viewname, definition FROM pg_views WHERE schemaname = current_schema() ORDER BY 1");
        all << rows("SELECT tgrelid::regclass::text, tgname, pg_get_triggerdef(oid) FROM pg_trigger"
                    " WHERE NOT tgisinternal ORDER BY 1, 2");
        all << rows("SELECT proname, prosrc FROM pg_proc WHERE pronamespace = " + here + " ORDER BY 1");
        return all;
    }
    QStringList files() const { return QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name); }

private:
    bool server_;
    QTemporaryDir dir_;
    QString location_;
};

void homes() {
    QTest::addColumn<QString>("home");
    QTest::newRow("file") << "file";
    QTest::newRow("server") << "server";
}

// Each home with each stored layout.
void homesAndLayouts() {
    QTest::addColumn<QString>("home");
    QTest::addColumn<int>("from");
    for (const char *home : {"file", "server"})
        for (int from : {1, 2})
            QTest::addRow("%s of layout %d", home, from) << QString::fromLatin1(home) << from;
}

} // namespace

class TestUpgrade : public QObject {
    Q_OBJECT

private slots:
    // From each stored layout: every row stays, the layout becomes the one a new library
    // gets, the file's copy taken first is the old library whole; a second run does nothing.
    void upgradesOldLayouts_data() { homesAndLayouts(); }
    void upgradesOldLayouts() {
        QFETCH(QString, home);
        QFETCH(int, from);
        const Library old(home, from), fresh(home, 0);
        QCOMPARE(old.layout(), from);
        QCOMPARE(fresh.layout(), schema::kVersion);
        const auto rows = old.everything();
        const auto oldLayout = old.layoutText();
        QVERIFY(oldLayout != fresh.layoutText()); // the change counters or triggers, at least

        const Run r = runTool(old.dir(), {"upgrade", old.location()});
        QVERIFY2(r.status == 0, qPrintable(r.out + r.err));
        for (int step = from + 1; step <= schema::kVersion; ++step)
            QVERIFY2(r.out.contains("Выполнен шаг до версии схемы " + QString::number(step)), qPrintable(r.out));
        QVERIFY2(!r.out.contains("Выполнен шаг до версии схемы " + QString::number(from)), qPrintable(r.out));
        QCOMPARE(old.layout(), schema::kVersion);
        QCOMPARE(old.everything(), rows);
        QCOMPARE(old.layoutText(), fresh.layoutText());
        if (!old.server()) {
            const QRegularExpressionMatch named =
                QRegularExpression("копия прежней версии записана в «([^»]+)»").match(r.out);
            QVERIFY2(named.hasMatch(), qPrintable(r.out));
            const QString backup = QDir(old.dir()).absoluteFilePath(named.captured(1));
            QCOMPARE(fileRows(backup, "PRAGMA user_version"), (QList<QStringList>{{QString::number(from)}}));
            QCOMPARE(fileRows(backup, "PRAGMA integrity_check"), (QList<QStringList>{{"ok"}}));
            QCOMPARE(everything([&](const QString &sql) { return fileRows(backup, sql); }), rows);
        }
        // The program opens it as a library of its own layout.
        data::Connection opened("upgraded");
        opened.open(old.location());
        opened.close();

        const QStringList files = old.files();
        const Run again = runTool(old.dir(), {"upgrade", old.location()});
        QVERIFY2(again.status == 0, qPrintable(again.out + again.err));
        QVERIFY2(again.out.contains("обновлять нечего"), qPrintable(again.out));
        QCOMPARE(old.files(), files); // no second copy
        QCOMPARE(old.everything(), rows);
        QCOMPARE(old.layoutText(), fresh.layoutText());
    }

    // A library of a newer layout than the program's is not touched.
    void refusesNewerLayout_data() { homes(); }
    void refusesNewerLayout() {
        QFETCH(QString, home);
        const Library lib(home, 0);
        lib.setLayout(schema::kVersion + 1);
        const auto layout = lib.layoutText();
        const QStringList files = lib.files();
        const Run r = runTool(lib.dir(), {"upgrade", lib.location()});
        QCOMPARE(r.status, 1);
        QVERIFY2(r.err.contains("более новой версии программы") && r.err.contains("новой версией программы"),
                 qPrintable(r.err));
        QCOMPARE(lib.layout(), schema::kVersion + 1);
        QCOMPARE(lib.layoutText(), layout);
        QCOMPARE(lib.files(), files);
    }

    // The tool killed in the middle of a step (its statements run, not yet committed)
    // leaves the layout before it whole, rows and all; the next run completes the upgrade.
    void killInTheStep_data() { homesAndLayouts(); }
    void killInTheStep() {
        QFETCH(QString, home);
        QFETCH(int, from);
        const int step = from + 1;
        const QByteArray paused = "upgrade paused in step " + QByteArray::number(step);
        const Library lib(home, from), fresh(home, 0);
        const auto rows = lib.everything();
        const auto oldLayout = lib.layoutText();
        {
            QProcess p;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert("LIBRARY_TEST_UPGRADE_PAUSE", QString::number(step));
            p.setProcessEnvironment(env);
            p.setWorkingDirectory(lib.dir());
            p.start(QStringLiteral(LIBRARY_DB_TOOL), {"upgrade", lib.location()});
            QByteArray said;
            for (int waited = 0; !said.contains(paused) && waited < 120; ++waited) {
                if (p.state() == QProcess::NotRunning)
                    break;
                p.waitForReadyRead(1000);
                said += p.readAllStandardError();
            }
            QVERIFY2(said.contains(paused), said.constData());
            // The step's work is under way: the server holds the tables for it, the file's
            // journal is open (a rollback journal, or the write-ahead log of a file in WAL mode).
            if (lib.server())
                QVERIFY(lib.rows("SELECT count(*) FROM pg_locks l JOIN pg_class k ON k.oid = l.relation"
                                 " WHERE k.relname = 'Издание' AND l.granted AND l.pid <> pg_backend_pid()")[0][0]
                            .toInt() > 0);
            else
                QVERIFY(QFile::exists(lib.location() + "-journal") || QFile::exists(lib.location() + "-wal"));
            p.kill();
            QVERIFY(p.waitForFinished(60000));
            QCOMPARE(p.exitStatus(), QProcess::CrashExit);
        }
        QCOMPARE(lib.layout(), from);
        QCOMPARE(lib.layoutText(), oldLayout);
        QCOMPARE(lib.everything(), rows);

        const Run r = runTool(lib.dir(), {"upgrade", lib.location()});
        QVERIFY2(r.status == 0, qPrintable(r.out + r.err));
        QCOMPARE(lib.layout(), schema::kVersion);
        QCOMPARE(lib.layoutText(), fresh.layoutText());
        QCOMPARE(lib.everything(), rows);
    }

    // The program does not start on an earlier layout, nor on a server library that lacks a table or
    // a column: one message says what is wrong and which command mends it, and the exit
    // status tells the failure.
    void startUpRefuses_data() {
        QTest::addColumn<QString>("home");
        QTest::addColumn<int>("from"); // a stored layout, or 0: a new library with `plant` done to it
        QTest::addColumn<QString>("plant");
        QTest::addColumn<QString>("says");
        QTest::addColumn<QString>("hint");
        for (int from : {1, 2}) {
            const QString says = "прежней версии программы (версия схемы " + QString::number(from) + ", нужна " +
                                 QString::number(schema::kVersion) + ")";
            QTest::addRow("file of layout %d", from)
                << "file" << from << QString() << says << "library-db upgrade Библиотека.mdb";
            QTest::addRow("server of layout %d", from) << "server" << from << QString() << says << "library-db upgrade";
        }
        QTest::newRow("server without a table") << "server" << 0 << "DROP TABLE Выдача CASCADE"
                                                << "нет таблицы «Выдача»"
                                                << "library-db check --repair";
        QTest::newRow("server without a column")
            << "server" << 0 << "ALTER TABLE Пароли RENAME COLUMN Пароль TO Пароль_старый"
            << "в таблице «Пароли» нет столбца «Пароль»"
            << "library-db check --repair";
        QTest::newRow("server without a view") << "server" << 0 << "DROP VIEW Запрос1_Выданные_книги CASCADE"
                                               << "нет представления «Запрос1_Выданные_книги»"
                                               << "library-db check --repair";
    }
    void startUpRefuses() {
        QFETCH(QString, home);
        QFETCH(int, from);
        QFETCH(QString, plant);
        QFETCH(QString, says);
        QFETCH(QString, hint);
        const Library lib(home, from);
        if (!plant.isEmpty())
            lib.rows(plant);
        ScopedEnv location("LIBRARY_DATABASE", lib.location());
        const QString previous = QDir::currentPath();
        QDir::setCurrent(lib.dir());
        ui::ScriptedDialogs dialogs;
        dialogs.planError();
        const int status = shell::run();
        QDir::setCurrent(previous);
        QVERIFY(status != 0);
        QVERIFY(dialogs.done());
        QCOMPARE(dialogs.count(), 1);
        const QString message = dialogs.errors().value(0);
        QVERIFY2(message.contains(says) && message.contains(hint), qPrintable(message));
        for (int n = 1; n <= 22; ++n)
            QVERIFY(!app::forms().form(n));
    }
};

LIBRARY_TEST(TestUpgrade)
#include "test_upgrade.moc"
