#pragma once
// Small helpers shared by the commands of library-db: plain SQL over the sqlite3 C API,
// the tool's messages, and writing a new database beside its target.

#include "data/errors.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <initializer_list>

struct sqlite3;
struct sqlite3_stmt;

namespace tool {

// A failure of a command: its message is printed after "library-db: " and the tool exits with 1.
using Failure = data::Error;

// A wrong command line: printed with a pointer to --help; the tool exits with 2.
class UsageError : public data::Error {
public:
    using data::Error::Error;
};

// Prints a line to standard output / standard error (UTF-8).
void out(const QString &line);
void err(const QString &line);

// One prepared statement; values bind to "?" in order: null, integers, bool, text, bytes.
class Statement {
public:
    Statement(sqlite3 *db, const char *sql);
    ~Statement();
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

    // Binds, runs to the end and resets; returns the last inserted rowid.
    qint64 run(std::initializer_list<QVariant> values = {});
    // Binds and returns the first column of the first row (null when there is none).
    QVariant scalar(std::initializer_list<QVariant> values = {});

private:
    void bind(std::initializer_list<QVariant> values);
    sqlite3 *db_;
    sqlite3_stmt *st_ = nullptr;
};

void exec(sqlite3 *db, const char *sql);

// The Argon2id hashes of `plain`, in order, computed on a few threads at once: one hash
// takes a noticeable part of a second. `threads` 0: up to four.
QStringList hashAll(const QStringList &plain, unsigned threads = 0);
qint64 scalarInt(sqlite3 *db, const char *sql);

// A new database file written under a temporary name beside `target` and put in place
// only by publish(): a failed command leaves nothing behind.
class NewFile {
public:
    // Checks that the folder exists and that `target` does not; throws Failure otherwise.
    explicit NewFile(const QString &target);
    ~NewFile(); // removes the temporary file unless published
    NewFile(const NewFile &) = delete;
    NewFile &operator=(const NewFile &) = delete;

    const QString &temporaryPath() const { return temp_; }
    // Moves the temporary file to the target; refuses (and keeps nothing) if the target
    // appeared meanwhile.
    void publish();

private:
    void removeTemporary();
    QString target_;
    QString temp_;
    bool published_ = false;
};

} // namespace tool
