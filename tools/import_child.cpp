/*
 * Reads the old file in a separate process, so that a crash or an endless loop inside libmdb ends
 * only that process. runWatched starts the same program again with a mark among the arguments;
 * enterChild recognises it and attaches to a memory record shared with the parent, where the child
 * notes how far it is. The parent polls that record, kills a child that stalls or grows too large,
 * and turns a bad end into a message. Reservation holds a locked temporary file beside the target,
 * and removeStale clears away those whose owner is gone.
 */
#include "import_child.h"

#include "data/errors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryFile>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace import_child {

namespace {

// The file descriptors the child finds its shared record and the user's standard error on.
constexpr int kPlaceFd = 10;
// Both numbers must agree between runWatched and enterChild. dup2 leaves close-on-exec off on the
// copies, so these two survive execv while the originals are closed by it.
constexpr int kMessagesFd = 11;
const char *const kChildMark = "--in-child";

// place() answers with this private record until enterChild maps the shared one, so code that
// notes its progress also works without a watching parent.
Place g_private{};
Place *g_place = &g_private;
FILE *g_messages = stderr;

// The handler does no more than set this flag, which is all a signal handler can do portably; the
// loop in runWatched sees it and kills the child.
volatile std::sig_atomic_t g_stop = 0;
extern "C" void onStop(int) { g_stop = 1; }

// Limits of the child. Reading needs little memory whatever the file's size (rows are
// read one by one; hashing the passwords takes 64 MB on each of up to four threads); a file's catalogue and a row take
// libmdb far less than a second, so libmdb holding control as long as kStall without a new row is a loop.
qint64 memoryLimit(qint64 oldSize) { return (qint64(512) << 20) + 4 * oldSize; }
// A file of 100 MB gives 600 + 100 = 700 seconds, and 512 + 400 = 912 MB from memoryLimit.
rlim_t cpuSeconds(qint64 oldSize) { return rlim_t(600 + oldSize / (1 << 20)); }
constexpr auto kStall = std::chrono::seconds(10);

// The second number in statm is the resident size in pages. An unreadable entry counts as 0, so it
// never gets a child killed.
qint64 residentBytes(pid_t pid) {
    FILE *f = std::fopen(("/proc/" + std::to_string(pid) + "/statm").c_str(), "r");
    if (!f)
        return 0;
    long long size = 0, resident = 0;
    const int n = std::fscanf(f, "%lld %lld", &size, &resident);
    std::fclose(f);
    return n == 2 ? resident * sysconf(_SC_PAGESIZE) : 0;
}

QString signalName(int sig) {
    switch (sig) {
    case SIGSEGV:
        return "нарушение доступа к памяти (SIGSEGV)";
    case SIGBUS:
        return "ошибка шины (SIGBUS)";
    case SIGABRT:
        return "аварийный останов (SIGABRT)";
    case SIGFPE:
        return "арифметическая ошибка (SIGFPE)";
    case SIGILL:
        return "недопустимая команда (SIGILL)";
    case SIGXCPU:
        return "исчерпан предел процессорного времени (SIGXCPU)";
    default:
        return "сигнал " + QString::number(sig);
    }
}

// The lock belongs to this open of the file, not to the process, so closing another descriptor of
// the same file does not drop it. F_OFD_SETLK does not wait: false means that another open holds
// the lock or the call failed.
bool lockReservation(int fd) {
    struct flock l {};
    l.l_type = F_WRLCK;
    l.l_whence = SEEK_SET;
    l.l_start = 0;
    l.l_len = 1; // a byte SQLite never locks
    return ::fcntl(fd, F_OFD_SETLK, &l) == 0;
}

void removeWithSideFiles(const QString &path) {
    for (const char *suffix : {"", "-journal", "-wal", "-shm"})
        QFile::remove(path + QString::fromLatin1(suffix));
}

} // namespace

Place &place() { return *g_place; }

// Cuts the name to leave room for the closing zero. Row 0 means that no row has been reached yet;
// runWatched then speaks of the table's description.
void setTable(const QString &name) {
    const QByteArray b = name.toUtf8().left(int(sizeof g_place->table) - 1);
    std::memcpy(g_place->table, b.constData(), size_t(b.size()));
    g_place->table[b.size()] = 0;
    g_place->row = 0;
}

FILE *messages() { return g_messages; }

// Expects the mark as the first argument. Without it nothing changes and the result is false; with
// it, the mark is removed so that the caller sees only the real arguments.
bool enterChild(QStringList &args) {
    if (args.value(0) != QLatin1String(kChildMark))
        return false;
    args.removeFirst();
    void *shared = ::mmap(nullptr, sizeof(Place), PROT_READ | PROT_WRITE, MAP_SHARED, kPlaceFd, 0);
    if (shared != MAP_FAILED)
        g_place = static_cast<Place *>(shared);
    if (FILE *m = ::fdopen(kMessagesFd, "w"))
        g_messages = m;
    return true;
}

// Returns the child's exit code if it exited by itself and reported was set. Any other end removes
// temporary and its side files, prints one message and returns 1; failures to set up the child are
// thrown as data::Error.
int runWatched(const QStringList &childArgs, const QString &temporary, const QString &oldShown) {
    const int placeFd = ::memfd_create("import-place", MFD_CLOEXEC);
    if (placeFd < 0 || ::ftruncate(placeFd, sizeof(Place)) != 0)
        throw data::Error(
            "Не удалось подготовить чтение старого файла: " + QString::fromLocal8Bit(std::strerror(errno)) + ".");
    void *shared = ::mmap(nullptr, sizeof(Place), PROT_READ | PROT_WRITE, MAP_SHARED, placeFd, 0);
    if (shared == MAP_FAILED)
        throw data::Error(
            "Не удалось подготовить чтение старого файла: " + QString::fromLocal8Bit(std::strerror(errno)) + ".");
    auto *watched = static_cast<Place *>(shared);
    int chatter[2];
    if (::pipe2(chatter, O_CLOEXEC) != 0)
        throw data::Error(
            "Не удалось подготовить чтение старого файла: " + QString::fromLocal8Bit(std::strerror(errno)) + ".");
    ::fcntl(chatter[0], F_SETFL, O_NONBLOCK);

    qint64 oldSize = 0;
    // The first argument that is not an option and names an existing file sets the limits; without
    // one the size stays 0 and the base limits apply.
    for (const QString &a : childArgs)
        if (!a.startsWith('-') && QFileInfo(a).isFile()) {
            oldSize = QFileInfo(a).size();
            break;
        }
    const qint64 memory = memoryLimit(oldSize);
    const rlim_t cpu = cpuSeconds(oldSize);

    // Everything the child needs is made before fork: after it only system calls.
    QList<QByteArray> argBytes{"library-db", "import-mdb", kChildMark};
    for (const QString &a : childArgs)
        argBytes << QFile::encodeName(a);
    // These pointers lead into argBytes, which must not change until execv.
    std::vector<char *> argv;
    for (QByteArray &a : argBytes)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t parent = ::getpid();

    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t pid = ::fork();
    if (pid < 0)
        throw data::Error("Не удалось запустить чтение старого файла: " + QString::fromLocal8Bit(std::strerror(errno)) +
                          ".");
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL); // the child never outlives the parent
        // If the parent died before prctl took effect, no signal will come, and only the changed
        // parent id shows it.
        if (::getppid() != parent)
            ::_exit(127);
        // The soft limit ends the child with SIGXCPU, which signalName can explain; the hard one
        // follows 5 seconds later.
        const rlimit cpuLimit{cpu, cpu + 5};
        ::setrlimit(RLIMIT_CPU, &cpuLimit);
        const rlimit noCore{0, 0};
        ::setrlimit(RLIMIT_CORE, &noCore); // no core file left in the user's folder
        ::dup2(placeFd, kPlaceFd);
        ::dup2(STDERR_FILENO, kMessagesFd);
        ::dup2(chatter[1], STDERR_FILENO);
        ::execv("/proc/self/exe", argv.data());
        ::_exit(127);
    }
    ::close(chatter[1]);

    g_stop = 0;
    struct sigaction stop {
    }, saved[3];
    stop.sa_handler = onStop;
    const int stopSignals[3] = {SIGINT, SIGTERM, SIGHUP};
    for (int i = 0; i < 3; ++i)
        ::sigaction(stopSignals[i], &stop, &saved[i]);

    QString killedFor; // set when the parent ends the child
    qint64 lastRow = -1;
    QByteArray lastTable;
    auto lastMove = std::chrono::steady_clock::now();
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_UNDEFINED__) || defined(LIBRARY_SANITIZED)
    QByteArray chatterLine;
    QSet<QByteArray> chatterSeen;
    qint64 chatterShown = 0;
#endif
    int status = 0;
    for (;;) {
        // libmdb's messages on the child's standard error. They are English and repeat
        // without end on some damaged files; a build with sanitizers shows each distinct line
        // once (their reports come this way), a release build none.
        char buf[4096];
        ssize_t n;
        // The pipe is emptied in every build: once full, it would block the child in write and
        // look like a stall. Reading does not block, so the loop ends when nothing is waiting.
        while ((n = ::read(chatter[0], buf, sizeof buf)) > 0) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_UNDEFINED__) || defined(LIBRARY_SANITIZED)
            chatterLine.append(buf, n);
            qsizetype end;
            while ((end = chatterLine.indexOf('\n')) >= 0) {
                const QByteArray line = chatterLine.left(end + 1);
                chatterLine.remove(0, end + 1);
                if (chatterShown < (1 << 20) && !chatterSeen.contains(line)) {
                    chatterSeen.insert(line);
                    chatterShown += line.size();
                    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
                }
            }
#endif
        }
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid)
            break;
        if (done < 0 && errno != EINTR)
            break;
        const auto now = std::chrono::steady_clock::now();
        const QByteArray table(const_cast<const char *>(watched->table));
        // The stall clock restarts on a new row, a new table, or whenever inLibrary is off, so
        // slow work outside libmdb does not count. Only more than 10 seconds inside it on the same
        // row do.
        if (watched->row != lastRow || table != lastTable || !watched->inLibrary) {
            lastRow = watched->row;
            lastTable = table;
            lastMove = now;
        }
        // The first reason found is kept. After the kill the loop goes on, now polling each
        // millisecond, until waitpid has collected the child.
        if (killedFor.isEmpty()) {
            if (g_stop)
                killedFor = "stop";
            else if (residentBytes(pid) > memory)
                killedFor = "понадобилось больше " + QString::number(memory >> 20) + " МБ памяти";
            else if (now - lastMove > kStall)
                killedFor =
                    "библиотека mdbtools зациклилась: больше " + QString::number(kStall.count()) + " с без продвижения";
            if (!killedFor.isEmpty())
                ::kill(pid, SIGKILL);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(killedFor.isEmpty() ? 20 : 1));
    }
    for (int i = 0; i < 3; ++i)
        ::sigaction(stopSignals[i], &saved[i], nullptr);
    ::close(chatter[0]);
    ::close(placeFd);

    const bool reported = watched->reported;
    const bool inLibrary = watched->inLibrary;
    const QString table = QString::fromUtf8(const_cast<const char *>(watched->table));
    const qint64 row = watched->row;
    ::munmap(shared, sizeof(Place));

    // An exit without reported counts as a failure even with code 0.
    if (killedFor.isEmpty() && WIFEXITED(status) && reported)
        return WEXITSTATUS(status);
    if (!temporary.isEmpty())
        removeWithSideFiles(temporary);
    const QString tail =
        temporary.isEmpty() ? QString() : "\nНичего не записано: старый файл не изменён, новый не создан.";
    if (killedFor == "stop") {
        std::fputs(("library-db import-mdb: Перенос прерван." + tail + "\n").toUtf8().constData(), stderr);
        return 1;
    }
    const QString where = table.isEmpty() ? QString("список таблиц")
                          : row == 0      ? "описание таблицы «" + table + "»"
                                          : "таблицу «" + table + "», строку " + QString::number(row);
    QString why;
    if (!killedFor.isEmpty())
        why = killedFor;
    else if (WIFSIGNALED(status))
        why = signalName(WTERMSIG(status));
    else
        why = "код завершения " + QString::number(WEXITSTATUS(status));
    QString message;
    // A death inside libmdb or a kill for passing a limit is put down to the old file; anything
    // else is called an internal error.
    if (inLibrary || !killedFor.isEmpty())
        message = "Файл «" + oldShown + "» повреждён: не удалось прочитать " + where + " (" + why +
                  "). Восстановите его в Access (Сервис → Служебные программы → Сжать и восстановить "
                  "базу данных) и повторите перенос.";
    else
        message =
            "Внутренняя ошибка library-db при переносе «" + oldShown + "» (" + why + "), читалось: " + where + ".";
    std::fputs(("library-db import-mdb: " + message + tail + "\n").toUtf8().constData(), stderr);
    return 1;
}

// For library.db this makes a hidden name such as .library.db.import-a1B2c3 in the target's own
// folder, the form that removeStale looks for.
Reservation::Reservation(const QString &target) {
    const QFileInfo info(QFileInfo(target).absoluteFilePath());
    removeStale(info.absolutePath());
    for (int attempt = 0; attempt < 5 && fd_ < 0; ++attempt) {
        QTemporaryFile tmp(info.absolutePath() + "/." + info.fileName() + ".import-XXXXXX");
        tmp.setAutoRemove(false);
        if (!tmp.open())
            throw data::Error("Не удалось создать файл в папке «" + info.absolutePath() + "»: " + tmp.errorString() +
                              ".");
        const QString path = tmp.fileName();
        tmp.close();
        const QByteArray name = QFile::encodeName(path);
        // Nobody else may read it: it holds the readers' addresses.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        ::chmod(name.constData(), (0666 & ~mask) & 0770);
        const int fd = ::open(name.constData(), O_RDWR | O_CLOEXEC);
        struct stat byFd {
        }, byName{};
        // Between creation and locking another run may take the file for a stale one and delete
        // it. Equal inode numbers show that the name still leads to the file just locked.
        if (fd >= 0 && lockReservation(fd) && ::fstat(fd, &byFd) == 0 && ::stat(name.constData(), &byName) == 0 &&
            byFd.st_ino == byName.st_ino) {
            fd_ = fd;
            path_ = path;
        } else if (fd >= 0) {
            ::close(fd); // taken for a stale one by another run meanwhile: make another
        }
    }
    if (fd_ < 0)
        throw data::Error("Не удалось создать файл в папке «" + info.absolutePath() + "».");
}

// Files go first: removeFiles needs the open descriptor, and closing it gives up the lock.
Reservation::~Reservation() {
    removeFiles();
    if (fd_ >= 0)
        ::close(fd_);
}

void Reservation::removeFiles() const {
    if (!path_.isEmpty() && QFileInfo::exists(path_)) {
        // Only while it is still ours: a finished import has given it its name.
        struct stat byFd {
        }, byName{};
        if (::fstat(fd_, &byFd) == 0 && ::stat(QFile::encodeName(path_).constData(), &byName) == 0 &&
            byFd.st_ino == byName.st_ino)
            removeWithSideFiles(path_);
    }
}

void removeStale(const QString &folder) {
    // Must match the template in Reservation: a leading dot, .import- and the six characters that
    // QTemporaryFile puts for XXXXXX.
    static const QRegularExpression pattern(QStringLiteral("^\\..+\\.import-[A-Za-z0-9]{6}$"));
    const QDir dir(folder);
    for (const QString &name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        if (!pattern.match(name).hasMatch())
            continue;
        const QString path = dir.filePath(name);
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0)
            continue;
        if (lockReservation(fd)) // its owner would hold the lock: it is gone
            removeWithSideFiles(path);
        ::close(fd);
    }
}

} // namespace import_child
