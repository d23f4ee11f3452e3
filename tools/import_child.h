#pragma once
// libmdb does not survive every damaged file: it can crash, read past its buffers or loop
// while its memory grows. So the old file is read in a child process of library-db with
// limits on its memory and time; the parent watches it, and however it ends, says why in
// Russian, naming where the reading stood, and removes the half-written new file.

#include <QString>
#include <QStringList>

#include <csignal>
#include <cstdio>

namespace import_child {

// Where the child stands, in memory shared with the parent, so that a crash can still be
// told where it happened and whether it happened inside libmdb.
struct Place {
    volatile std::sig_atomic_t inLibrary; // 1 while libmdb has control
    volatile std::sig_atomic_t reported;  // 1 once the child has said how it ended
    volatile qint64 row;                  // the row being read (from 1), 0 before the first
    char table[256];                      // the table being read (UTF-8), empty while the catalogue is read
};

// The child's record; a private one outside a child, so readers may always write to it.
Place &place();
void setTable(const QString &name);

// Where the child's own messages (progress, failures) go: the user's standard error. The
// child's standard error itself takes libmdb's chatter, which never reaches the user.
FILE *messages();

// True for the arguments the parent gives its child; takes them off `args`.
bool enterChild(QStringList &args);

// Runs `library-db import-mdb childArgs` as a watched child. `temporary` (may be empty) is
// the hidden file the child writes; it is removed unless the child ends well. Returns the
// exit status for the user (the child's, or 1 with a message if it did not end by itself).
int runWatched(const QStringList &childArgs, const QString &temporary, const QString &oldShown);

// A hidden new file reserved in `folder` for `target` (".NAME.import-XXXXXX"), locked by
// this process for as long as it lives, so that a later run can tell it from the remains
// of an import whose process is gone. Such remains are removed first.
class Reservation {
public:
    explicit Reservation(const QString &target);
    ~Reservation();
    Reservation(const Reservation &) = delete;
    Reservation &operator=(const Reservation &) = delete;
    const QString &path() const { return path_; }
    void removeFiles() const; // the file and SQLite's side files

private:
    QString path_;
    int fd_ = -1;
};

// Removes hidden import files in `folder` whose owner process is gone.
void removeStale(const QString &folder);

} // namespace import_child
