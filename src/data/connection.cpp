#include "data/connection.h"
#include "data/database_location.h"
#include "data/pg_connection.h"
#include "data/pg_database.h"
#include "data/schema.h"
#include "data/statement.h"

#include <QFileInfo>
#include <QSet>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>

#include <string>
#include <vector>

#include <libpq-fe.h>
#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <unistd.h>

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

// How long a statement waits for another connection's write: while the file is opened,
// and afterwards (another desk's unit of work is short).
constexpr int kOpeningWaitMs = 2000;
constexpr int kWorkingWaitMs = 10000;

// The program writes to the file, and SQLite keeps its journal files beside it: both need
// the right to write, which is checked before SQLite is asked so that the message can say
// which one is missing.
void checkWritable(const QString &path) {
    const QFileInfo info(path);
    const QString shown = info.fileName();
    const QByteArray file = QFile::encodeName(info.absoluteFilePath());
    const QByteArray folder = QFile::encodeName(info.absolutePath());
    const QString readOnlyPlace = "Файл базы данных «" + shown + "» лежит на диске, доступном только для чтения (" +
                                  info.absolutePath() +
                                  "). Программе нужна запись: скопируйте файл на диск, доступный для записи.";
    if (::faccessat(AT_FDCWD, file.constData(), R_OK, AT_EACCESS) != 0)
        throw DatabaseError("Файл базы данных «" + shown + "» нельзя прочитать: нет прав на чтение.", SQLITE_CANTOPEN);
    if (::faccessat(AT_FDCWD, file.constData(), W_OK, AT_EACCESS) != 0) {
        if (errno == EROFS)
            throw DatabaseError(readOnlyPlace, SQLITE_READONLY);
        throw DatabaseError("Файл базы данных «" + shown +
                                "» доступен только для чтения, а программе нужна запись в него. Разрешите "
                                "запись в файл (его права) и запустите программу снова.",
                            SQLITE_READONLY);
    }
    if (::faccessat(AT_FDCWD, folder.constData(), W_OK | X_OK, AT_EACCESS) != 0) {
        if (errno == EROFS)
            throw DatabaseError(readOnlyPlace, SQLITE_READONLY);
        throw DatabaseError("В папку " + info.absolutePath() + " нельзя записывать, а база данных «" + shown +
                                "» ведёт рядом с собой служебные файлы («" + shown + "-wal» и «" + shown +
                                "-shm»). Разрешите запись в папку или перенесите файл в другую.",
                            SQLITE_READONLY);
    }
}

} // namespace

QStringList missingParts(sqlite3 *db) {
    QStringList missing;
    for (const schema::Relation &r : schema::relations()) {
        sqlite3_stmt *st = nullptr;
        QSet<QString> columns;
        bool exists = false;
        if (sqlite3_prepare_v2(db, "SELECT name FROM pragma_table_info(?1)", -1, &st, nullptr) == SQLITE_OK) {
            const QByteArray name = r.name.toUtf8();
            sqlite3_bind_text(st, 1, name.constData(), int(name.size()), SQLITE_TRANSIENT);
            while (sqlite3_step(st) == SQLITE_ROW) {
                exists = true;
                columns.insert(QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, 0))));
            }
        }
        sqlite3_finalize(st);
        const QString what = r.isView ? "представления" : "таблицы";
        if (!exists) {
            missing << "нет " + what + " «" + r.name + "»";
            continue;
        }
        QStringList lacking;
        for (const schema::Column &c : r.columns)
            if (!columns.contains(c.name))
                lacking << "«" + c.name + "»";
        if (!lacking.isEmpty())
            missing << "в " + QString(r.isView ? "представлении" : "таблице") + " «" + r.name + "» нет " +
                           (lacking.size() == 1 ? "столбца " : "столбцов ") + lacking.join(", ");
    }
    return missing;
}

namespace {} // namespace

// Second connections for read snapshots; idle ones are kept for the next taker.
struct SnapshotPool {
    std::string path;
    bool usable = false; // WAL: readers and the writer do not block each other
    bool closed = false;
    int held = 0;
    std::vector<sqlite3 *> idle;
    std::weak_ptr<ReadSnapshot> latest;
    std::pair<qint64, qint64> latestVersion{-1, -1};
    // The file's: its own connection while open, and whether the log still holds page
    // images a change replaced, to be emptied once no snapshot needs them.
    sqlite3 *main = nullptr;
    bool forgetPending = false;
    void forget();
    // The server's: sessions, and the server's snapshot text (pg_current_snapshot) of the latest.
    QString conninfo;
    std::vector<std::unique_ptr<pg::Connection>> idleServers;
    QString latestServer;
    quint64 latestMoment = 0; // the reading moment it was taken in; 0: none
    qint64 latestAt = 0;      // when, in ms of a steady clock
    quint64 latestWrites = 0; // what the desk's own session had written by then
    ~SnapshotPool() {
        for (sqlite3 *h : idle)
            sqlite3_close(h);
    }
};

namespace {

// The checkpoint that copies the log into the file and empties it, so that a replaced page
// (a plain-text password) is left in neither; it needs every reader gone, and does not wait.
int emptyTheLog(sqlite3 *db, int waitMs) {
    sqlite3_busy_timeout(db, 0);
    const int rc = sqlite3_wal_checkpoint_v2(db, "main", SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
    sqlite3_busy_timeout(db, waitMs);
    return rc;
}

} // namespace

// Tried when the log was to be emptied and the last snapshot is let go; once the program's
// own connection is closed, through a connection of its own.
void SnapshotPool::forget() {
    if (!forgetPending || held > 0)
        return;
    sqlite3 *db = main;
    if (!db && sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return; // the file is gone or locked away: nothing of it to clear here
    }
    forgetPending = emptyTheLog(db, kWorkingWaitMs) != SQLITE_OK;
    if (db != main)
        sqlite3_close(db);
}

ReadSnapshot::ReadSnapshot(std::shared_ptr<SnapshotPool> pool, sqlite3 *handle)
    : pool_(std::move(pool)), handle_(handle) {}

ReadSnapshot::ReadSnapshot(std::shared_ptr<SnapshotPool> pool, std::unique_ptr<pg::Connection> server)
    : pool_(std::move(pool)), server_(std::move(server)) {}

std::unique_ptr<Statement> ReadSnapshot::prepare(const QString &sql, bool cursor) const {
    std::unique_ptr<Statement> st = server_ ? serverStatement(*server_, sql, cursor) : sqliteStatement(handle_, sql);
    st->holdWhileAlive(shared_from_this());
    return st;
}

bool ReadSnapshot::usable() const {
    if (!server_)
        return true;
    const int status = PQtransactionStatus(server_->handle());
    return server_->isConnected() && (status == PQTRANS_INTRANS || status == PQTRANS_ACTIVE);
}

namespace {
quint64 momentId = 0, momentsBegun = 0;

qint64 steadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
} // namespace

// A handler run inside another's (a modal window's, say) is an action of its own.
ReadingMoment::ReadingMoment() : outer_(momentId) { momentId = ++momentsBegun; }

ReadingMoment::~ReadingMoment() { momentId = outer_; }

quint64 ReadingMoment::current() { return momentId; }

qint64 ReadSnapshot::count(const QString &relation) const {
    if (auto it = counts_.constFind(relation); it != counts_.constEnd())
        return *it;
    const std::unique_ptr<Statement> q = prepare("SELECT count(*) FROM " + relation);
    const qint64 n = q->next() ? q->integer(0) : 0;
    counts_.insert(relation, n);
    return n;
}

ReadSnapshot::~ReadSnapshot() {
    if (server_) {
        --pool_->held;
        // Only read: ending the transaction stores nothing; a session that cannot end it is dropped.
        try {
            if (server_->isConnected())
                server_->exec("COMMIT");
        } catch (const Error &) {
            return;
        }
        if (server_->isConnected() && !pool_->closed &&
            pool_->held + int(pool_->idleServers.size()) < Connection::kServerReadSessions)
            pool_->idleServers.push_back(std::move(server_));
        return;
    }
    // Only read: ending the transaction stores nothing and cannot fail in a way to report.
    sqlite3_exec(handle_, "COMMIT", nullptr, nullptr, nullptr);
    --pool_->held;
    if (!pool_->closed && pool_->idle.size() < 2)
        pool_->idle.push_back(handle_);
    else
        sqlite3_close(handle_);
    pool_->forget();
}

QString Connection::defaultFileName() { return QStringLiteral("Библиотека.mdb"); }

Connection::Connection(const QString &connectionName) : name_(connectionName) {}

Connection::~Connection() { close(); }

namespace {

// The column SQLite's constraint text names ("CHECK constraint failed: length("Фамилия") <= 30",
// "UNIQUE constraint failed: Читатели.Номер", "cannot store TEXT value in INTEGER column
// Выдача.Код"), as « » text for a Russian message; empty when it names none.
QString namedColumn(const QString &native) {
    const qsizetype quote = native.indexOf('"');
    if (quote >= 0) {
        const qsizetype end = native.indexOf('"', quote + 1);
        if (end > quote)
            return " «" + native.mid(quote + 1, end - quote - 1) + "»";
    }
    QString last = native.section(' ', -1).section(':', -1).trimmed();
    const bool ours =
        !last.isEmpty() && std::any_of(last.begin(), last.end(), [](QChar c) { return c.unicode() > 127; });
    return ours ? " «" + last + "»" : QString();
}

} // namespace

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
    case SQLITE_IOERR:
        text = "Файл базы данных не удалось прочитать или записать: на диске нет места, или диск недоступен или "
               "неисправен.";
        break;
    case SQLITE_NOMEM:
        text = "Для работы с базой данных не хватило памяти.";
        break;
    case SQLITE_CANTOPEN:
        text = "Файл базы данных или его служебный файл рядом с ним не открывается: нет прав или нет места.";
        break;
    case SQLITE_CONSTRAINT:
        if (ext == SQLITE_CONSTRAINT_FOREIGNKEY)
            text = action == "delete" ? "Запись нельзя удалить: на неё ссылаются записи других таблиц."
                                      : "Запись ссылается на несуществующую запись другой таблицы.";
        else if (ext == SQLITE_CONSTRAINT_CHECK)
            text = "Значение не подходит для столбца" + namedColumn(native) + " базы данных.";
        else if (ext == SQLITE_CONSTRAINT_DATATYPE)
            text = "Значение неверного типа для столбца" + namedColumn(native) + " базы данных.";
        else if (ext == SQLITE_CONSTRAINT_UNIQUE || ext == SQLITE_CONSTRAINT_PRIMARYKEY)
            text = "Такая запись уже есть: значение" + namedColumn(native) + " должно быть единственным.";
        else if (ext == SQLITE_CONSTRAINT_TRIGGER &&
                 std::any_of(native.begin(), native.end(), [](QChar c) { return c.unicode() > 127; }))
            text = "База данных отказала в записи: " + native + "."; // a trigger's own (Russian) words
        else if (ext == SQLITE_CONSTRAINT_NOTNULL)
            text = "Не заполнено обязательное поле" + namedColumn(native) + ".";
        else
            text = "База данных отказала в записи: нарушено её правило.";
        break;
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT:
        text = "Файл базы данных повреждён или не является базой данных программы. Проверьте его командой "
               "«library-db check».";
        break;
    default:
        if (native.contains("because it is a view"))
            text = "Эти данные нельзя изменить: представление не допускает такого изменения.";
        else if (native.startsWith("no such table") || native.startsWith("no such column"))
            text = "В базе данных нет таблицы или столбца, нужного программе. Проверьте базу командой "
                   "«library-db check».";
        else
            text = "Ошибка базы данных (код " + QString::number(ext) + ").";
    }
    return DatabaseError(text, ext, native);
}

void Connection::open(const QString &path) {
    if (isOpen())
        return;
    if (isServerConnection(path)) {
        openServer(path);
        return;
    }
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

    checkWritable(path);

    db_ = QSqlDatabase::addDatabase("QSQLITE", name_);
    // mode=rw: a missing file fails instead of being created. A short wait while the file is
    // opened: a file another program holds for itself is told at once, not after the long
    // wait meant for another desk's short writes.
    db_.setDatabaseName(QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()).toString(QUrl::FullyEncoded) +
                        "?mode=rw");
    db_.setConnectOptions("QSQLITE_OPEN_URI;QSQLITE_BUSY_TIMEOUT=" + QString::number(kOpeningWaitMs));
    if (!db_.open()) {
        const QString why = db_.lastError().databaseText();
        const int code = db_.lastError().nativeErrorCode().toInt();
        db_ = QSqlDatabase();
        QSqlDatabase::removeDatabase(name_);
        throw DatabaseError("Файл базы данных «" + shown + "» не открывается. Проверьте, что он доступен " +
                                "для чтения и записи и что диск исправен.",
                            code, why);
    }
    QVariant h = db_.driver()->handle();
    handle_ =
        h.isValid() && qstrcmp(h.typeName(), "sqlite3*") == 0 ? *static_cast<sqlite3 *const *>(h.data()) : nullptr;
    path_ = path;
    auto fail = [&](const QString &message, int code, const QString &detail = {}) {
        close();
        throw DatabaseError(message, code, detail);
    };
    if (!handle_)
        fail("Драйвер базы данных SQLite недоступен.", SQLITE_ERROR);
    if (sqlite3_db_readonly(handle_, "main") == 1) // permissions the checks above could not see (ACLs)
        fail("Файл базы данных «" + shown + "» открылся только для чтения, а программе нужна запись в него. " +
                 "Разрешите запись в файл.",
             SQLITE_READONLY);

    // A file that is no SQLite database opens, and fails at its first read.
    sqlite3_stmt *st = nullptr;
    int rc = sqlite3_prepare_v2(handle_, "PRAGMA user_version", -1, &st, nullptr);
    int version = -1;
    if (rc == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
        version = sqlite3_column_int(st, 0);
    else
        rc = sqlite3_extended_errcode(handle_);
    sqlite3_finalize(st);
    if (version < 0) {
        const QString native = QString::fromUtf8(sqlite3_errmsg(handle_));
        switch (rc & 0xff) {
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            fail("База данных «" + shown + "» сейчас занята: её держит другая программа (другая копия программы " +
                     "или library-db). Повторите попытку немного позже.",
                 rc, native);
            break;
        case SQLITE_NOTADB:
            fail("Файл «" + shown + "» не является базой данных программы.\n" + kCreateHint, rc, native);
            break;
        case SQLITE_CORRUPT:
            fail("Файл базы данных «" + shown + "» повреждён. Проверьте его командой «library-db check " + shown +
                     "», восстановите из резервной копии (library-db backup) или создайте новую базу "
                     "командой «library-db create».",
                 rc, native);
            break;
        default:
            fail("Файл базы данных «" + shown + "» не читается: " + sqliteError(handle_, rc).message(), rc, native);
        }
    }
    int appId = 0;
    if (sqlite3_prepare_v2(handle_, "PRAGMA application_id", -1, &st, nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW)
        appId = sqlite3_column_int(st, 0);
    sqlite3_finalize(st);
    if (appId != schema::kApplicationId)
        fail("Файл «" + shown + "» — база данных SQLite другой программы, а не библиотеки.\n" + kCreateHint,
             SQLITE_NOTADB);
    if (version < schema::kVersion)
        fail("Файл «" + shown + "» — база данных прежней версии программы (версия схемы " + QString::number(version) +
                 ", нужна " + QString::number(schema::kVersion) +
                 "). Закройте программу на всех рабочих местах и обновите базу командой «library-db upgrade " + shown +
                 "».",
             SQLITE_NOTADB);
    if (version > schema::kVersion)
        fail("Файл «" + shown + "» — база данных более новой версии программы (версия схемы " +
                 QString::number(version) + ", эта программа знает " + QString::number(schema::kVersion) +
                 "). Установите новую версию программы.",
             SQLITE_NOTADB);

    // A name in double quotes is always a name: SQLite would otherwise take an unknown
    // column for a text constant, and a missing column would silently read as its own name.
    sqlite3_db_config(handle_, SQLITE_DBCONFIG_DQS_DML, 0, nullptr);
    sqlite3_db_config(handle_, SQLITE_DBCONFIG_DQS_DDL, 0, nullptr);
    const QString missing = missingParts(handle_).join("; ");
    if (!missing.isEmpty())
        fail("В базе данных «" + shown + "» " + missing + ".\nЧто не так с базой, покажет команда «library-db check " +
                 shown + "»; недостающие таблицы, столбцы и представления создаёт (пустыми) команда " +
                 "«library-db check --repair " + shown + "».",
             SQLITE_ERROR);
    // Freed pages are overwritten, so a replaced password or a deleted reader leaves no trace
    // in the file.
    exec("PRAGMA secure_delete = ON");
    exec("PRAGMA foreign_keys = ON");
    // WAL lets a second copy of the program read while this one writes.
    exec("PRAGMA journal_mode = WAL");
    sqlite3_busy_timeout(handle_, kWorkingWaitMs);
}

void Connection::openServer(const QString &conninfo) {
    auto server = std::make_unique<pg::Connection>(conninfo);
    pg::requireOurs(*server);
    // A desk waiting on another desk's unit gives up after a while with a message, and no
    // statement holds a desk longer than a user would wait.
    server->configure("SET lock_timeout = '" + QString::number(kServerLockWaitMs) + "ms'; SET statement_timeout = '" +
                      QString::number(kServerStatementMs) + "ms'");
    server_ = std::move(server);
    conninfo_ = conninfo;
    path_ = conninfo;
}

void Connection::ensureConnected() {
    if (server_ && !server_->inTransaction() && !server_->isAlive()) {
        server_->reconnect();
        if (sessionSetup_)
            sessionSetup_(*server_);
    }
}

void Connection::setServerSessionSetup(std::function<void(pg::Connection &)> setup) {
    sessionSetup_ = std::move(setup);
    if (server_ && snapshots_) {
        // The read sessions opened before are not set up: those still held close when let go.
        snapshots_->closed = true;
        snapshots_->idleServers.clear();
        snapshots_.reset();
    }
}

pg::Connection &Connection::server() const {
    if (!server_)
        throw DatabaseError("Соединение с сервером базы данных закрыто.");
    return *server_;
}

std::unique_ptr<Statement> Connection::prepare(const QString &sql) {
    if (server_) {
        ensureConnected();
        return serverStatement(*server_, sql);
    }
    return sqliteStatement(handle(), sql);
}

void Connection::lockRow(const QString &relation, const QString &keyColumn, const QVariant &key) {
    if (!server_)
        return;
    server_->query("SELECT 1 FROM " + schema::quoted(relation) + " WHERE " + schema::quoted(keyColumn) +
                       " = $1 FOR UPDATE",
                   {key});
}

void Connection::close() {
    if (snapshots_) {
        snapshots_->forget();
        snapshots_->main = nullptr;
        snapshots_->closed = true; // snapshots still held close their connection when let go
        for (sqlite3 *h : snapshots_->idle)
            sqlite3_close(h);
        snapshots_->idle.clear();
        snapshots_->idleServers.clear();
        snapshots_.reset();
    }
    if (server_) {
        server_.reset();
        sessionSetup_ = nullptr;
        conninfo_.clear();
        path_.clear();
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
    if (server_)
        throw DatabaseError("Это действие выполняется только с файлом базы данных, а программа подключена к серверу.");
    if (!handle_)
        throw DatabaseError("Соединение с базой данных закрыто.");
    return handle_;
}

void Connection::exec(const QString &sql) {
    if (server_) {
        ensureConnected();
        server_->exec(sql);
        return;
    }
    sqlite3 *db = handle();
    char *err = nullptr;
    const int rc = sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, &err);
    sqlite3_free(err);
    if (rc != SQLITE_OK)
        throw sqliteError(db, rc);
}

SnapshotPool &Connection::filePool() {
    if (!snapshots_) {
        sqlite3 *db = handle();
        snapshots_ = std::make_shared<SnapshotPool>();
        const char *file = sqlite3_db_filename(db, "main");
        snapshots_->path = file ? file : "";
        sqlite3_stmt *st = nullptr;
        QByteArray mode;
        if (sqlite3_prepare_v2(db, "PRAGMA journal_mode", -1, &st, nullptr) == SQLITE_OK &&
            sqlite3_step(st) == SQLITE_ROW)
            mode = QByteArray(reinterpret_cast<const char *>(sqlite3_column_text(st, 0))).toLower();
        sqlite3_finalize(st);
        snapshots_->usable = !snapshots_->path.empty() && mode == "wal";
        snapshots_->main = db;
    }
    return *snapshots_;
}

std::shared_ptr<ReadSnapshot> Connection::readSnapshot() {
    if (server_)
        return serverSnapshot();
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
    SnapshotPool &pool = filePool();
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
        const int rc = sqlite3_open_v2(pool.path.c_str(), &h, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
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

std::shared_ptr<ReadSnapshot> Connection::serverSnapshot() {
    ensureConnected();
    if (server_->inTransaction())
        return nullptr;
    if (!snapshots_) {
        snapshots_ = std::make_shared<SnapshotPool>();
        snapshots_->usable = true;
        snapshots_->conninfo = conninfo_;
    }
    SnapshotPool &pool = *snapshots_;
    // The server's snapshot text is unchanged while no transaction has begun writing or ended:
    // the rows are then those of the latest snapshot.
    // Within one user action (a handler, a window's activation) the lists opened read one
    // moment, as long as this desk has written nothing since it was taken: what others
    // committed within the same action could not have been seen anyway.
    std::shared_ptr<ReadSnapshot> latest = pool.latest.lock();
    if (latest && !latest->usable())
        latest.reset(); // its session was ended by the server, or a statement failed in it
    const quint64 moment = ReadingMoment::current();
    if (latest && moment != 0 && pool.latestMoment == moment && pool.latestWrites == server_->writes() &&
        steadyMs() - pool.latestAt < kMomentMs)
        return latest;
    // The server's snapshot text is unchanged while no transaction has begun writing or ended:
    // the rows are then those of the latest snapshot.
    const QString now = server_->scalar("SELECT pg_current_snapshot()::text").toString();
    if (latest && pool.latestServer == now)
        return latest;
    // A desk holds at most its unit session and this many read sessions, so that many desks
    // fit in a server's connections; past them a list is read whole.
    if (pool.held >= kServerReadSessions)
        return nullptr;
    std::unique_ptr<pg::Connection> session;
    while (!session) {
        const bool kept = !pool.idleServers.empty();
        if (kept) {
            session = std::move(pool.idleServers.back());
            pool.idleServers.pop_back();
        } else {
            try {
                session = std::make_unique<pg::Connection>(conninfo_);
                if (sessionSetup_)
                    sessionSetup_(*session);
            } catch (const DatabaseError &) {
                return nullptr; // no session to be had (the server is full): read whole
            }
        }
        try {
            session->exec("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY");
        } catch (const DatabaseError &) {
            if (!kept)
                return nullptr;
            session.reset(); // a kept session the server has ended since (a restart): a new one
        }
    }
    const QString taken = session->scalar("SELECT pg_current_snapshot()::text").toString();
    ++pool.held;
    std::shared_ptr<ReadSnapshot> shared(new ReadSnapshot(snapshots_, std::move(session)));
    pool.latest = shared;
    pool.latestServer = taken;
    pool.latestMoment = moment;
    pool.latestAt = steadyMs();
    pool.latestWrites = server_->writes();
    return shared;
}

bool Connection::inTransaction() const { return server_ ? server_->inTransaction() : depth_ > 0; }

void Connection::forgetReplacedPages() {
    if (server_)
        return; // the server keeps no page images a user could read
    sqlite3 *db = handle();
    // Not now while a snapshot of this program's, or another program's reader, may need the
    // old page: then when the last snapshot here is let go, or at the latest at close.
    SnapshotPool &pool = filePool();
    const int rc = pool.held > 0 ? SQLITE_BUSY : emptyTheLog(db, kWorkingWaitMs);
    if (rc != SQLITE_OK && rc != SQLITE_BUSY && rc != SQLITE_LOCKED)
        throw sqliteError(db, rc);
    pool.forgetPending = rc != SQLITE_OK;
}

void Connection::transaction(const std::function<void()> &work) {
    if (server_) {
        ensureConnected();
        if (server_->inTransaction()) {
            server_->transaction(work);
            return;
        }
        try {
            server_->transaction(work);
        } catch (const DatabaseError &e) {
            if (e.state() != "40001" && e.state() != "40P01")
                throw;
            server_->transaction(work); // the other desk's unit is done now
        }
        return;
    }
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
