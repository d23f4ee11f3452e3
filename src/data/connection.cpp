#include "data/connection.h"
#include "data/schema.h"

#include <QFileInfo>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>

#include <string>
#include <vector>

#include <sqlite3.h>

namespace data {

namespace {

const QString kCreateHint = QStringLiteral("Создайте новую базу командой «library-db create» "
                                           "или перенесите старую командой «library-db import-mdb».");

// "Jet" for a Jet file (Access 97 to 2003), "ACE" for Access 2007 and later, empty otherwise.
QByteArray accessKind(const QString &path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray head = f.read(32);
    if (head.size() < 20)
        return {};
    if (head.mid(4, 15) == "Standard Jet DB")
        return "Jet";
    if (head.mid(4, 15) == "Standard ACE DB")
        return "ACE";
    return {};
}

} // namespace

// Second connections for read snapshots; idle ones are kept for the next taker.
struct SnapshotPool {
    std::string path;
    bool usable = false; // WAL: readers and the writer do not block each other
    bool closed = false;
    int held = 0;
    std::vector<sqlite3 *> idle;
    std::weak_ptr<ReadSnapshot> latest;
    std::pair<qint64, qint64> latestVersion{-1, -1};
    ~SnapshotPool() {
        for (sqlite3 *h : idle)
            sqlite3_close(h);
    }
};

ReadSnapshot::~ReadSnapshot() {
    // Only read: ending the transaction stores nothing and cannot fail in a way to report.
    sqlite3_exec(handle_, "COMMIT", nullptr, nullptr, nullptr);
    --pool_->held;
    if (!pool_->closed && pool_->idle.size() < 2)
        pool_->idle.push_back(handle_);
    else
        sqlite3_close(handle_);
}

QString Connection::defaultFileName() { return QStringLiteral("Библиотека.mdb"); }

Connection::Connection(const QString &connectionName) : name_(connectionName) {}

Connection::~Connection() { close(); }

DatabaseError sqliteError(sqlite3 *db, int code, const QString &action) {
    const int ext = db ? sqlite3_extended_errcode(db) : code;
    const QString native = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString::fromUtf8(sqlite3_errstr(code));
    QString text;
    switch (ext & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        text = "База данных занята другой копией программы. Повторите действие немного позже.";
        break;
    case SQLITE_READONLY:
        text = "Файл базы данных открыт только для чтения: изменения сохранить нельзя.";
        break;
    case SQLITE_FULL:
        text = "На диске нет места для записи в базу данных.";
        break;
    case SQLITE_CONSTRAINT:
        if (ext == SQLITE_CONSTRAINT_FOREIGNKEY)
            text = action == "delete" ? "Запись нельзя удалить: на неё ссылаются записи других таблиц."
                                      : "Запись ссылается на несуществующую запись другой таблицы.";
        else if (ext == SQLITE_CONSTRAINT_CHECK)
            text = "Значение не подходит для столбца базы данных (" + native + ").";
        else if (ext == SQLITE_CONSTRAINT_DATATYPE)
            text = "Значение неверного типа для столбца базы данных (" + native + ").";
        else if (ext == SQLITE_CONSTRAINT_UNIQUE || ext == SQLITE_CONSTRAINT_PRIMARYKEY)
            text = "Такая запись уже есть (" + native + ").";
        else
            text = "База данных отказала в записи (" + native + ").";
        break;
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT:
        text = "Файл базы данных повреждён или не является базой данных программы.";
        break;
    default:
        if (native.contains("because it is a view"))
            text = "Эти данные нельзя изменить: представление не допускает такого изменения.";
        else
            text = "Ошибка базы данных: " + native;
    }
    return DatabaseError(text, ext);
}

void Connection::open(const QString &path) {
    if (isOpen())
        return;
    const QString shown = QFileInfo(path).fileName();
    if (!QFileInfo::exists(path))
        throw DatabaseError("Файл базы данных «" + shown + "» не найден в папке " + QFileInfo(path).absolutePath() +
                                ".\n" + kCreateHint,
                            SQLITE_CANTOPEN);
    const QByteArray kind = accessKind(path);
    if (kind == "Jet")
        throw DatabaseError("Файл «" + shown +
                                "» — база данных старого формата (Jet/Access), программа её не "
                                "открывает.\nПереименуйте его, например в «Библиотека-Access.mdb», и "
                                "перенесите данные командой «library-db import-mdb Библиотека-Access.mdb»: "
                                "новый файл получит имя «" +
                                defaultFileName() + "».",
                            SQLITE_NOTADB);
    if (kind == "ACE")
        throw DatabaseError("Файл «" + shown +
                                "» — база данных Access 2007 или новее, программа её не открывает.\n"
                                "Сохраните её в Access в формате 2002–2003 (.mdb) и перенесите данные "
                                "командой «library-db import-mdb».",
                            SQLITE_NOTADB);

    db_ = QSqlDatabase::addDatabase("QSQLITE", name_);
    // mode=rw: a missing file fails instead of being created.
    db_.setDatabaseName(QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()).toString(QUrl::FullyEncoded) +
                        "?mode=rw");
    db_.setConnectOptions("QSQLITE_OPEN_URI;QSQLITE_BUSY_TIMEOUT=10000");
    if (!db_.open()) {
        const QString why = db_.lastError().databaseText();
        db_ = QSqlDatabase();
        QSqlDatabase::removeDatabase(name_);
        throw DatabaseError("Файл базы данных «" + shown + "» не открывается: " + why + ".\n" + kCreateHint);
    }
    QVariant h = db_.driver()->handle();
    handle_ =
        h.isValid() && qstrcmp(h.typeName(), "sqlite3*") == 0 ? *static_cast<sqlite3 *const *>(h.data()) : nullptr;
    path_ = path;
    auto fail = [&](const QString &message, int code) {
        close();
        throw DatabaseError(message, code);
    };
    if (!handle_)
        fail("Драйвер базы данных SQLite недоступен.", SQLITE_ERROR);

    // A file that is no SQLite database opens, and fails at its first read.
    sqlite3_stmt *st = nullptr;
    int rc = sqlite3_prepare_v2(handle_, "PRAGMA user_version", -1, &st, nullptr);
    int version = -1;
    if (rc == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
        version = sqlite3_column_int(st, 0);
    else
        rc = sqlite3_errcode(handle_);
    sqlite3_finalize(st);
    if (version < 0)
        fail("Файл «" + shown + "» не является базой данных программы (" + QString::fromUtf8(sqlite3_errstr(rc)) +
                 ").\n" + kCreateHint,
             SQLITE_NOTADB);
    int appId = 0;
    if (sqlite3_prepare_v2(handle_, "PRAGMA application_id", -1, &st, nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW)
        appId = sqlite3_column_int(st, 0);
    sqlite3_finalize(st);
    if (appId != schema::kApplicationId || version != schema::kVersion)
        fail("Файл «" + shown + "» — база данных SQLite, но не библиотеки этой версии программы (версия схемы " +
                 QString::number(version) + ", нужна " + QString::number(schema::kVersion) + ").\n" + kCreateHint,
             SQLITE_NOTADB);

    // A name in double quotes is always a name: SQLite would otherwise take an unknown
    // column for a text constant, and a missing column would silently read as its own name.
    sqlite3_db_config(handle_, SQLITE_DBCONFIG_DQS_DML, 0, nullptr);
    sqlite3_db_config(handle_, SQLITE_DBCONFIG_DQS_DDL, 0, nullptr);
    exec("PRAGMA foreign_keys = ON");
    // WAL lets a second copy of the program read while this one writes.
    exec("PRAGMA journal_mode = WAL");
    sqlite3_busy_timeout(handle_, 10000);
}

void Connection::close() {
    if (snapshots_) {
        snapshots_->closed = true; // snapshots still held close their connection when let go
        for (sqlite3 *h : snapshots_->idle)
            sqlite3_close(h);
        snapshots_->idle.clear();
        snapshots_.reset();
    }
    if (!db_.isValid())
        return;
    handle_ = nullptr;
    db_.close();
    db_ = QSqlDatabase();
    QSqlDatabase::removeDatabase(name_);
    depth_ = 0;
}

sqlite3 *Connection::handle() const {
    if (!handle_)
        throw DatabaseError("Соединение с базой данных закрыто.");
    return handle_;
}

void Connection::exec(const QString &sql) {
    sqlite3 *db = handle();
    char *err = nullptr;
    const int rc = sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, &err);
    sqlite3_free(err);
    if (rc != SQLITE_OK)
        throw sqliteError(db, rc);
}

std::shared_ptr<ReadSnapshot> Connection::readSnapshot() {
    sqlite3 *db = handle();
    if (!sqlite3_get_autocommit(db))
        return nullptr;
    auto pragma = [&](const char *sql) {
        sqlite3_stmt *st = nullptr;
        QByteArray value;
        if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
            value = QByteArray(reinterpret_cast<const char *>(sqlite3_column_text(st, 0)));
        sqlite3_finalize(st);
        return value;
    };
    if (!snapshots_) {
        snapshots_ = std::make_shared<SnapshotPool>();
        const char *file = sqlite3_db_filename(db, "main");
        snapshots_->path = file ? file : "";
        snapshots_->usable = !snapshots_->path.empty() && pragma("PRAGMA journal_mode").toLower() == "wal";
    }
    SnapshotPool &pool = *snapshots_;
    if (!pool.usable)
        return nullptr;
    // The file is unchanged while no other connection committed and this one changed no row.
    const std::pair<qint64, qint64> version{pragma("PRAGMA data_version").toLongLong(),
                                            qint64(sqlite3_total_changes64(db))};
    if (auto shared = pool.latest.lock(); shared && pool.latestVersion == version)
        return shared;
    if (pool.held >= kMaxSnapshots)
        return nullptr;
    sqlite3 *h = nullptr;
    if (!pool.idle.empty()) {
        h = pool.idle.back();
        pool.idle.pop_back();
    } else {
        const int rc = sqlite3_open_v2(pool.path.c_str(), &h, SQLITE_OPEN_READONLY, nullptr);
        if (rc != SQLITE_OK) {
            const DatabaseError e = sqliteError(h, rc);
            sqlite3_close(h);
            throw e;
        }
        sqlite3_db_config(h, SQLITE_DBCONFIG_DQS_DML, 0, nullptr);
        sqlite3_db_config(h, SQLITE_DBCONFIG_DQS_DDL, 0, nullptr);
        sqlite3_busy_timeout(h, 10000);
    }
    // BEGIN alone takes no snapshot; the first read does.
    sqlite3_stmt *st = nullptr;
    int rc = sqlite3_exec(h, "BEGIN", nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK)
        rc = sqlite3_prepare_v2(h, "SELECT count(*) FROM sqlite_schema", -1, &st, nullptr);
    if (rc == SQLITE_OK && sqlite3_step(st) != SQLITE_ROW)
        rc = sqlite3_errcode(h);
    sqlite3_finalize(st);
    if (rc != SQLITE_OK) {
        const DatabaseError e = sqliteError(h, rc);
        sqlite3_close(h);
        throw e;
    }
    ++pool.held;
    std::shared_ptr<ReadSnapshot> shared(new ReadSnapshot(snapshots_, h));
    pool.latest = shared;
    pool.latestVersion = version;
    return shared;
}

bool Connection::inTransaction() const { return depth_ > 0; }

void Connection::transaction(const std::function<void()> &work) {
    const QString sp = "unit" + QString::number(depth_);
    exec(depth_ == 0 ? QStringLiteral("BEGIN IMMEDIATE") : "SAVEPOINT " + sp);
    ++depth_;
    try {
        work();
    } catch (...) {
        --depth_;
        try {
            if (handle_)
                exec(depth_ == 0 ? QStringLiteral("ROLLBACK") : "ROLLBACK TO " + sp + "; RELEASE " + sp);
        } catch (const Error &) {
            // The original failure is the one to report.
        }
        throw;
    }
    --depth_;
    try {
        exec(depth_ == 0 ? QStringLiteral("COMMIT") : "RELEASE " + sp);
    } catch (const Error &) {
        // A refused commit keeps the transaction open; it must not swallow later work.
        if (depth_ == 0 && handle_ && !sqlite3_get_autocommit(handle_))
            sqlite3_exec(handle_, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

} // namespace data
