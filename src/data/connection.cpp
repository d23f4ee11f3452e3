#include "data/connection.h"
#include "data/database_location.h"
#include "data/pg_connection.h"
#include "data/pg_database.h"
#include "data/schema.h"
#include "data/statement.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QSet>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>

#include <string>
#include <vector>

#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace data {

namespace {

const QString kCreateHint = QStringLiteral("Создайте новую базу командой «library-db create» "
                                           "или перенесите старую командой «library-db import-mdb».");

// "Jet" for a Jet file (Access 97 to 2003), "ACE" for Access 2007 and later, empty otherwise.
QByteArray accessKind(const QString &path) {
    // A file that cannot be read gives an empty kind here; open() calls checkWritable() next, and
    // that reports the missing right.
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray head = f.read(32);
    // The signature takes bytes 4 to 18, so a shorter file cannot hold it and is left to the later
    // checks.
    if (head.size() < 20)
        return {};
    if (head.mid(4, 15) == "Standard Jet DB")
        return "Jet";
    if (head.mid(4, 15) == "Standard ACE DB")
        return "ACE";
    return {};
}

// How long a statement waits for another connection's write while the file is opened
// (afterwards Connection::kFileWaitMs: another desk's unit of work is short).
constexpr int kOpeningWaitMs = 2000;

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
    // AT_EACCESS tests the effective user, the one that counts when the file is really opened;
    // plain access() would test the real user.
    if (::faccessat(AT_FDCWD, file.constData(), R_OK, AT_EACCESS) != 0)
        throw DatabaseError("Файл базы данных «" + shown + "» нельзя прочитать: нет прав на чтение.", SQLITE_CANTOPEN);
    if (::faccessat(AT_FDCWD, file.constData(), W_OK, AT_EACCESS) != 0) {
        // errno tells a read-only disk, where changing the file's rights would not help, from a
        // missing right. It must be read before another call can overwrite it.
        if (errno == EROFS)
            throw DatabaseError(readOnlyPlace, SQLITE_READONLY);
        throw DatabaseError("Файл базы данных «" + shown +
                                "» доступен только для чтения, а программе нужна запись в него. Разрешите "
                                "запись в файл (его права) и запустите программу снова.",
                            SQLITE_READONLY);
    }
    // Creating files in a folder takes both rights: W to add the entry and X to reach it.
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

// Compares the open database with schema::relations() and returns one Russian phrase for each
// relation that is absent or lacks columns; an empty list means nothing is missing. Columns the
// schema does not know are ignored. A table lacking two columns gives one phrase with both names,
// not two phrases.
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

QString Connection::defaultFileName() { return QStringLiteral("Библиотека.mdb"); }

Connection::Connection(const QString &connectionName) : name_(connectionName) {}

Connection::~Connection() { close(); }

namespace {

// The column SQLite's constraint text names ("CHECK constraint failed: length("Фамилия") <= 30",
// "UNIQUE constraint failed: Читатели.Номер", "cannot store TEXT value in INTEGER column
// Выдача.Код"), as « » text for a Russian message; empty when it names none.
QString namedColumn(const QString &native) {
    // A quoted name wins: from length("Фамилия") <= 30 the text between the first two quotes is
    // taken. The result starts with a space, so callers can append it directly to a word, and an
    // empty result leaves their sentence intact.
    const qsizetype quote = native.indexOf('"');
    if (quote >= 0) {
        const qsizetype end = native.indexOf('"', quote + 1);
        if (end > quote)
            return " «" + native.mid(quote + 1, end - quote - 1) + "»";
    }
    // Without quotes the last word is tried: "UNIQUE constraint failed: Читатели.Номер" gives
    // Читатели.Номер. When several columns are listed, the last one is named.
    QString last = native.section(' ', -1).section(':', -1).trimmed();
    // SQLite's own words are plain ASCII, so a character above 127 marks the word as a name from
    // the schema.
    const bool ours =
        !last.isEmpty() && std::any_of(last.begin(), last.end(), [](QChar c) { return c.unicode() > 127; });
    return ours ? " «" + last + "»" : QString();
}

} // namespace

// Turns an SQLite failure into a DatabaseError with a Russian message, keeping the extended code
// and SQLite's own text beside it. With a db, the code is read from the connection and the
// argument is not used, so call this before anything else runs on that connection. Without a db,
// the text comes from the code alone.
DatabaseError sqliteError(sqlite3 *db, int code, const QString &action) {
    const int ext = db ? sqlite3_extended_errcode(db) : code;
    const QString native = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString::fromUtf8(sqlite3_errstr(code));
    QString text;
    // The low byte of an extended code is its primary code: SQLITE_CONSTRAINT_UNIQUE is 2067, and
    // 2067 & 0xff is 19, SQLITE_CONSTRAINT. The exact kind is then told apart by the full value.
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
    // SQLite gives the same foreign key code whether a referenced row is deleted or a row points
    // at nothing, so the caller's action decides the wording.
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
    // The general SQLITE_ERROR code covers many causes, so the known ones are recognised by
    // SQLite's English text.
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
    sqlite3_busy_timeout(handle_, kFileWaitMs);
}

void Connection::openServer(const QString &conninfo) {
    auto server = std::make_unique<pg::Connection>(conninfo, unitSession());
    pg::requireOurs(*server);
    server_ = std::move(server);
    conninfo_ = conninfo;
    path_ = conninfo;
}

// A desk waiting on another desk's unit gives up after a while with a message, and no
// statement holds a desk longer than a user would wait; where the administrator set these
// for the server user or the database, those stand.
pg::SessionDefaults Connection::unitSession() {
    pg::SessionDefaults own;
    own.statementMs = kServerStatementMs;
    own.lockMs = kServerLockWaitMs;
    own.unit = true;
    return own;
}

pg::SessionDefaults Connection::readSession(bool onStandby) {
    pg::SessionDefaults own;
    own.statementMs = kServerReadStatementMs;
    own.preferStandby = onStandby;
    return own;
}

pg::Connection &Connection::connectedServer() {
    ensureConnected();
    return server();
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
        // The read sessions opened before are not set up: those kept for later close now, and
        // those still held are handed out no more and close when let go. They stay in the same
        // pool, so they count against the desk's read sessions until then (else lists opened
        // before a login and lists opened after it would hold a desk's sessions twice over).
        retireSessions(*snapshots_);
    }
}

void Connection::setReadOnStandby(bool onStandby) {
    if (onStandby == readOnStandby_)
        return;
    readOnStandby_ = onStandby;
    if (server_ && snapshots_)
        retireSessions(*snapshots_); // those open read where they were opened
}

pg::Connection &Connection::server() const {
    if (!server_)
        throw DatabaseError("Соединение с сервером базы данных закрыто.");
    return *server_;
}

std::unique_ptr<Statement> Connection::prepare(const QString &sql) {
    if (server_) {
        // Reading on a standby, a statement outside a unit is read there while the host that
        // takes writes is away; a unit (and so every write) needs that host. Once a reconnect
        // to it failed, reads do not try again for a while: a host powered off costs the
        // connect timeout each time.
        const bool onStandby = readOnStandby_ && !server_->inTransaction();
        const qint64 now = QDeadlineTimer::current().deadline();
        if (onStandby && !server_->isConnected() && now - unitAwayAt_ < kUnitRetryMs)
            if (const std::shared_ptr<ReadSnapshot> snapshot = serverSnapshot())
                return snapshot->prepare(sql);
        try {
            ensureConnected();
        } catch (const DatabaseError &) {
            if (onStandby) {
                unitAwayAt_ = now;
                if (const std::shared_ptr<ReadSnapshot> snapshot = serverSnapshot())
                    return snapshot->prepare(sql);
            }
            throw;
        }
        return serverStatement(*server_, sql);
    }
    return sqliteStatement(handle(), sql);
}

// Holds one row against other desks until the current transaction ends, so it has to be called
// inside transaction(); outside, the lock would end with the statement itself. A file needs
// nothing here, as BEGIN IMMEDIATE already keeps out other writers.
void Connection::lockRow(const QString &relation, const QString &keyColumn, const QVariant &key) {
    if (!server_)
        return;
    server_->query("SELECT 1 FROM " + schema::quoted(relation) + " WHERE " + schema::quoted(keyColumn) +
                       " = $1 FOR UPDATE",
                   {key});
}

void Connection::close() {
    if (snapshots_) {
        closeSnapshots(*snapshots_);
        snapshots_.reset();
    }
    if (server_) {
        server_.reset();
        sessionSetup_ = nullptr;
        readOnStandby_ = false;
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

// For work that only makes sense on a file: throws when connected to a server, and also when
// closed, so callers get a usable pointer or an error.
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
    // The text is not needed, because sqliteError() reads it from the connection; it is freed on
    // success too, where it is null and the call does nothing.
    sqlite3_free(err);
    if (rc != SQLITE_OK)
        throw sqliteError(db, rc);
}

bool Connection::inTransaction() const { return server_ ? server_->inTransaction() : depth_ > 0; }

void Connection::whenUnitEnds(QObject *owner, std::function<void(bool stored)> ended) {
    unitWatchers_.emplace_back(owner, std::move(ended));
}

void Connection::endUnit(bool stored) {
    const auto watchers = std::exchange(unitWatchers_, {});
    for (const auto &[owner, ended] : watchers)
        if (owner)
            ended(stored);
}

void Connection::transaction(const std::function<void()> &work) {
    if (server_) {
        ensureConnected();
        if (server_->inTransaction()) {
            server_->transaction(work);
            return;
        }
        auto attempt = [&] {
            try {
                server_->transaction(work);
            } catch (...) {
                endUnit(false);
                throw;
            }
            endUnit(true);
        };
        try {
            attempt();
        } catch (const DatabaseError &e) {
            if (e.state() != "40001" && e.state() != "40P01")
                throw;
            attempt(); // the other desk's unit is done now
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
        if (depth_ == 0)
            endUnit(false);
        throw;
    }
    --depth_;
    try {
        exec(depth_ == 0 ? QStringLiteral("COMMIT") : "RELEASE " + sp);
    } catch (const Error &) {
        // A refused commit keeps the transaction open; it must not swallow later work.
        if (depth_ == 0 && handle_ && !sqlite3_get_autocommit(handle_))
            sqlite3_exec(handle_, "ROLLBACK", nullptr, nullptr, nullptr);
        if (depth_ == 0)
            endUnit(false);
        throw;
    }
    if (depth_ == 0)
        endUnit(true);
}

} // namespace data
