/*
 * Gives the tool's commands their console output, a thin layer over SQLite, parallel password
 * hashing and the creation of new files. Statement prepares once and can then be run repeatedly
 * with fresh values; SQLite failures in it and in exec become exceptions through sqlFailure.
 * NewFile picks a temporary name on construction, its user writes there, and publish moves the
 * result to the target; without publish the destructor deletes what was written.
 */
#include "tool_support.h"

#include "app/passwords.h"
#include "data/connection.h"
#include "data/statement.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <thread>
#include <unistd.h>
#include <vector>

namespace tool {

void out(const QString &line) {
    const QByteArray b = line.toUtf8() + '\n';
    std::fwrite(b.constData(), 1, size_t(b.size()), stdout);
    std::fflush(stdout);
}

void err(const QString &line) {
    const QByteArray b = line.toUtf8() + '\n';
    std::fwrite(b.constData(), 1, size_t(b.size()), stderr);
    std::fflush(stderr);
}

namespace {
// The Russian message of the failure; SQLite's own words and the statement stay in the detail.
data::DatabaseError sqlFailure(sqlite3 *db, const char *sql) {
    // The error code belongs to the connection and the next SQLite call may overwrite it, so it is
    // read first.
    const data::DatabaseError e = data::sqliteError(db, sqlite3_errcode(db));
    return data::DatabaseError(e.message(), e.code(), e.detail() + " (в «" + QString::fromUtf8(sql).left(120) + "»)");
}
} // namespace

// Only the first statement in sql is compiled, unlike exec, which runs them all. On failure SQLite
// leaves st_ null, so there is nothing to finalize.
Statement::Statement(sqlite3 *db, const char *sql) : db_(db) {
    if (sqlite3_prepare_v2(db, sql, -1, &st_, nullptr) != SQLITE_OK)
        throw sqlFailure(db, sql);
}

Statement::~Statement() { sqlite3_finalize(st_); }

void Statement::bind(std::initializer_list<QVariant> values) {
    // SQLite refuses to bind to a statement that is still being stepped, and keeps old values
    // across a reset. Clearing them makes a parameter that gets no value NULL.
    sqlite3_reset(st_);
    sqlite3_clear_bindings(st_);
    int i = 1;
    for (const QVariant &v : values) {
        if (data::bindSqlite(st_, i, v) != SQLITE_OK)
            throw sqlFailure(db_, sqlite3_sql(st_));
        ++i;
    }
}

qint64 Statement::run(std::initializer_list<QVariant> values) {
    bind(values);
    int rc;
    // Result rows are discarded, but stepping goes on to the end so that the statement completes.
    while ((rc = sqlite3_step(st_)) == SQLITE_ROW) {
    }
    if (rc != SQLITE_DONE)
        throw sqlFailure(db_, sqlite3_sql(st_));
    sqlite3_reset(st_);
    // Tells something about this statement only if it inserted a row; otherwise it is the rowid of
    // an earlier insert on the connection, or 0.
    return sqlite3_last_insert_rowid(db_);
}

// Takes the first column of the first row. No row and a NULL value both give an invalid QVariant,
// which scalarInt turns into 0.
QVariant Statement::scalar(std::initializer_list<QVariant> values) {
    bind(values);
    QVariant result;
    const int rc = sqlite3_step(st_);
    if (rc == SQLITE_ROW) {
        switch (sqlite3_column_type(st_, 0)) {
        case SQLITE_INTEGER:
            result = qlonglong(sqlite3_column_int64(st_, 0));
            break;
        case SQLITE_FLOAT:
            result = sqlite3_column_double(st_, 0);
            break;
        case SQLITE_TEXT:
            result = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st_, 0)),
                                       sqlite3_column_bytes(st_, 0));
            break;
        case SQLITE_BLOB:
            result = QByteArray(static_cast<const char *>(sqlite3_column_blob(st_, 0)), sqlite3_column_bytes(st_, 0));
            break;
        default:
            break;
        }
    } else if (rc != SQLITE_DONE) {
        throw sqlFailure(db_, sqlite3_sql(st_));
    }
    // The column's memory is valid only until this reset, so the text and blob cases copy it
    // beforehand.
    sqlite3_reset(st_);
    return result;
}

void exec(sqlite3 *db, const char *sql) {
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
        throw sqlFailure(db, sql);
}

// Threads draw indexes from a shared counter, so each element of out is written by one thread and
// results keep the order of plain. The first exception stops further draws and is rethrown to the
// caller.
QStringList hashAll(const QStringList &plain, unsigned threads) {
    QStringList out(plain.size());
    std::atomic<qsizetype> next{0};
    std::exception_ptr failure;
    std::atomic<bool> failed{false};
    auto work = [&] {
        for (qsizetype i; !failed && (i = next++) < plain.size();) {
            try {
                out[i] = passwords::hash(plain[i]);
            } catch (...) {
                // exchange returns false to a single thread, so failure is written once; it is
                // read only after the joins.
                if (!failed.exchange(true))
                    failure = std::current_exception();
            }
        }
    };
    // hardware_concurrency may return 0, which the clamp raises to 1; eight cores give 4.
    if (threads == 0)
        threads = std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
    std::vector<std::thread> pool;
    // Counting starts at 1 because the calling thread works too. With 3 strings and 4 threads, two
    // are started and the caller makes three.
    for (unsigned t = 1; t < threads && t < plain.size(); ++t)
        pool.emplace_back(work);
    work();
    for (std::thread &t : pool)
        t.join();
    if (failure)
        std::rethrow_exception(failure);
    return out;
}

qint64 scalarInt(sqlite3 *db, const char *sql) { return Statement(db, sql).scalar().toLongLong(); }

NewFile::NewFile(const QString &target) : target_(target) {
    const QFileInfo info(target);
    const QDir dir = info.absoluteDir();
    if (!dir.exists())
        throw Failure("папка «" + QDir::toNativeSeparators(dir.path()) +
                      "» не существует; создайте её или укажите другой путь.");
    // exists() follows links and is false for a dangling one, hence the separate isSymLink test.
    if (info.exists() || info.isSymLink())
        throw Failure("файл «" + target +
                      "» уже существует; library-db не перезаписывает файлы. "
                      "Укажите другое имя или уберите старый файл.");
    // Placed in the target's own directory because neither a hard link nor a rename can cross
    // filesystems. For "a.mdb" the name looks like ".a.mdb.Xy12Zq.tmp".
    QTemporaryFile reserve(dir.filePath("." + info.fileName() + ".XXXXXX.tmp"));
    reserve.setAutoRemove(false);
    if (!reserve.open())
        throw Failure("не удаётся создать файл в папке «" + QDir::toNativeSeparators(dir.path()) +
                      "»: " + reserve.errorString());
    temp_ = reserve.fileName();
    reserve.close();
    // The reservation is empty; the database is written into it by its creator.
    QFile::remove(temp_);
}

NewFile::~NewFile() {
    if (!published_)
        removeTemporary();
}

void NewFile::removeTemporary() {
    // Covers the file and the companions that may lie beside it; removing a name that does not
    // exist just returns false.
    for (const char *suffix : {"", "-journal", "-wal", "-shm", ".creating", ".creating-journal"})
        QFile::remove(temp_ + QString::fromLatin1(suffix));
}

void NewFile::publish() {
    const QByteArray from = QFile::encodeName(temp_);
    const QByteArray to = QFile::encodeName(target_);
    // link() refuses an existing target, so a file that appeared meanwhile is never replaced.
    if (::link(from.constData(), to.constData()) == 0) {
        ::unlink(from.constData());
    } else if (errno == EEXIST) {
        // No fallback to rename here, since rename would replace the existing file.
        throw Failure("файл «" + target_ + "» появился во время работы; он не перезаписан.");
    } else {
        // Filesystems without hard links: check, then rename.
        if (QFileInfo::exists(target_))
            throw Failure("файл «" + target_ + "» появился во время работы; он не перезаписан.");
        if (std::rename(from.constData(), to.constData()) != 0)
            throw Failure("не удаётся записать файл «" + target_ +
                          "»: " + QString::fromLocal8Bit(std::strerror(errno)));
    }
    // Set only after success, so that a throw above still lets the destructor remove the temporary
    // file.
    published_ = true;
}

} // namespace tool
