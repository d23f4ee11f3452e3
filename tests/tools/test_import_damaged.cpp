// library-db import-mdb on damaged old files: whatever the bytes, the run ends by itself
// with a message and status 1 (or imports what is readable), and leaves no file behind.

#include "support/registry.h"

#include "import_jet_editor.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <deque>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

using import_testing::JetEditor;

namespace {

const QString kFixtures = QStringLiteral(LIBRARY_FIXTURES_DIR);

QStringList entries(const QString &dir) {
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

QByteArray readAll(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeAll(const QString &path, const QByteArray &bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

std::unique_ptr<QProcess> startImport(const QString &dir, const QStringList &args = {"old.mdb", "new.db"}) {
    auto p = std::make_unique<QProcess>();
    p->setWorkingDirectory(dir);
    p->setProgram(QStringLiteral(LIBRARY_DB_TOOL));
    p->setArguments(QStringList{"import-mdb"} + args);
    p->start();
    return p;
}

// How one run ended, or why it counts as a failure of the import.
struct Ending {
    int code = -1;
    QString err;
    QString fault; // empty when the run ended as it must
};

Ending finish(QProcess &p, const QString &dir, const QByteArray &oldBytes) {
    Ending e;
    if (!p.waitForFinished(120000)) {
        p.kill();
        p.waitForFinished();
        e.fault = "no end within two minutes";
        return e;
    }
    e.err = QString::fromUtf8(p.readAllStandardError());
    if (p.exitStatus() != QProcess::NormalExit) {
        e.fault = "crashed";
        return e;
    }
    e.code = p.exitCode();
    const QStringList left = entries(dir);
    if (e.code == 1) {
        if (!e.err.contains("library-db import-mdb: "))
            e.fault = "status 1 without a message";
        else if (e.err.contains("Внутренняя ошибка"))
            e.fault = "a fault in library-db's own code";
        else if (left != QStringList{"old.mdb"})
            e.fault = "left behind: " + left.join(", ");
    } else if (e.code == 0) {
        if (left != QStringList({"new.db", "old.mdb"}))
            e.fault = "after success the folder holds: " + left.join(", ");
    } else {
        e.fault = "status " + QString::number(e.code);
    }
    if (e.fault.isEmpty() && readAll(dir + "/old.mdb") != oldBytes)
        e.fault = "the old file was changed";
    return e;
}

} // namespace

class TestImportDamaged : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { qputenv("QT_QPA_PLATFORM", "offscreen"); }

    // Each of these once crashed the import or made it loop while its memory grew.
    void knownDamage_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("message");
        QTest::newRow("text value with a negative size")
            << "text-size-crash.mdb"
            << "Таблица «Художники», строка 1, столбец «Художник_ФИО»: значение повреждено.";
        QTest::newRow("page map that crashes libmdb")
            << "page-map-crash.mdb"
            << "Файл «old.mdb» повреждён: не удалось прочитать таблицу «Авторы», строку 1 (";
        QTest::newRow("catalogue read past its buffer")
            << "catalogue-overread.mdb"
            << "Файл «old.mdb» повреждён: не удалось прочитать список таблиц (";
        QTest::newRow("catalogue that loops") << "catalogue-loop.mdb"
                                              << "Файл «old.mdb» повреждён: не удалось прочитать список таблиц (";
    }
    void knownDamage() {
        QFETCH(QString, file);
        QFETCH(QString, message);
        QTemporaryDir dir;
        const QByteArray old = readAll(kFixtures + "/jet4-damaged/" + file);
        QVERIFY(!old.isEmpty() && writeAll(dir.path() + "/old.mdb", old));
        auto p = startImport(dir.path());
        const Ending e = finish(*p, dir.path(), old);
        QVERIFY2(e.fault.isEmpty(), qPrintable(e.fault + "\n" + e.err));
        QCOMPARE(e.code, 1);
        QVERIFY2(e.err.contains("library-db import-mdb: " + message), qPrintable(e.err));
        QVERIFY2(e.err.contains("Ничего не записано"), qPrintable(e.err));
#ifndef LIBRARY_SANITIZED
        // libmdb's own English chatter never reaches the user. (A build with sanitizers shows
        // it, with their reports of what they caught inside libmdb in the child.)
        QVERIFY2(!e.err.contains("mdb_"), qPrintable(e.err.left(2000)));
#endif
    }

    // Mutants of the sound fixtures, always the same ones (a fixed seed): single flipped
    // bits, a few bytes set at random, words set to 0 or to all ones. Each run must end by
    // itself, with a message or an import, and leave nothing else in its folder.
    void mutants() {
        const QStringList sources{
            kFixtures + "/jet4-library/Библиотека-small.mdb", kFixtures + "/jet4/jackcess-test2V2000.mdb",
            kFixtures + "/jet4/el3um4s-test2-copi.mdb", kFixtures + "/jet4/jackcess-testUnicodeCompV2003.mdb"};
        QList<QByteArray> originals;
        for (const QString &s : sources) {
            originals << readAll(s);
            QVERIFY2(!originals.last().isEmpty(), qPrintable(s));
        }
        QRandomGenerator random(20261221);
        constexpr int kMutants = 320, kAtOnce = 8;
        struct Run {
            QString name;
            QByteArray bytes;
            std::unique_ptr<QTemporaryDir> dir;
            std::unique_ptr<QProcess> process;
        };
        QStringList faults;
        int imported = 0, refused = 0;
        std::deque<Run> running;
        auto reap = [&](Run &r) {
            const Ending e = finish(*r.process, r.dir->path(), r.bytes);
            if (!e.fault.isEmpty())
                faults << r.name + ": " + e.fault + "\n" + e.err.left(600);
            (e.code == 0 ? imported : refused)++;
        };
        for (int m = 0; m < kMutants; ++m) {
            const int source = m % int(sources.size());
            QByteArray bytes = originals[source];
            const int kind = int(random.bounded(3));
            QString change;
            // Past the first page: a broken header is refused before libmdb sees the file.
            const auto offset = [&] { return 4096 + int(random.bounded(int(bytes.size()) - 4096 - 4)); };
            if (kind == 0) {
                const int at = offset(), bit = int(random.bounded(8));
                bytes[at] = char(bytes[at] ^ (1 << bit));
                change = QString("bit %1 of byte %2").arg(bit).arg(at);
            } else if (kind == 1) {
                const int n = 1 + int(random.bounded(8));
                for (int i = 0; i < n; ++i) {
                    const int at = offset();
                    bytes[at] = char(random.bounded(256));
                    change += QString::number(at) + " ";
                }
                change = "bytes " + change;
            } else {
                const int at = offset();
                const char fill = random.bounded(2) ? '\xff' : '\0';
                for (int i = 0; i < 4; ++i)
                    bytes[at + i] = fill;
                change = QString("word at %1 set to %2").arg(at).arg(fill ? "ff" : "00");
            }
            Run r;
            r.name = QFileInfo(sources[source]).fileName() + ", " + change;
            r.bytes = bytes;
            r.dir = std::make_unique<QTemporaryDir>();
            QVERIFY(writeAll(r.dir->path() + "/old.mdb", bytes));
            r.process = startImport(r.dir->path());
            running.push_back(std::move(r));
            if (running.size() == kAtOnce) {
                reap(running.front());
                running.pop_front();
            }
        }
        for (Run &r : running)
            reap(r);
        qInfo().noquote() << kMutants << "mutants:" << imported << "imported," << refused << "refused";
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join("\n")));
        QVERIFY(refused > 0); // the mutants do reach the reading
    }

    // A killed import leaves its hidden file; the next import into that folder removes it,
    // but never the hidden file of an import that is still running.
    void remainsOfAKilledImport() {
        JetEditor e;
        QVERIFY(e.load(kFixtures + "/jet4-library/Библиотека-small.mdb"));
        QVERIFY(e.appendRows("Код_выдачи", 150000));
        QTemporaryDir dir;
        QVERIFY(e.save(dir.path() + "/old.mdb"));

        auto p = startImport(dir.path());
        QString hidden;
        for (int i = 0; i < 20000 && hidden.isEmpty() && p->state() != QProcess::NotRunning; ++i) {
            for (const QString &n : entries(dir.path()))
                if (n.startsWith(".new.db.import-"))
                    hidden = n;
            if (hidden.isEmpty())
                QTest::qWait(1);
        }
        QVERIFY2(!hidden.isEmpty(), "the import wrote no hidden file");
        ::kill(pid_t(p->processId()), SIGKILL);
        QVERIFY(p->waitForFinished());
        QTest::qWait(200); // the child ends with its parent
        QVERIFY(entries(dir.path()).contains(hidden));

        // A hidden file whose owner is alive: the test holds its lock as an import would.
        const QString live = dir.path() + "/.other.db.import-Abc123";
        QVERIFY(writeAll(live, "being written"));
        const int fd = ::open(QFile::encodeName(live).constData(), O_RDWR);
        struct flock l {};
        l.l_type = F_WRLCK;
        l.l_whence = SEEK_SET;
        l.l_len = 1;
        QVERIFY(fd >= 0 && ::fcntl(fd, F_OFD_SETLK, &l) == 0);

        QVERIFY(QFile::copy(kFixtures + "/jet4-library/Библиотека-small.mdb", dir.path() + "/small.mdb"));
        auto again = startImport(dir.path(), {"small.mdb", "second.db"});
        QVERIFY(again->waitForFinished(60000));
        ::close(fd);
        QCOMPARE(again->exitCode(), 0);
        QCOMPARE(entries(dir.path()), QStringList({".other.db.import-Abc123", "old.mdb", "second.db", "small.mdb"}));
    }
};

LIBRARY_TEST(TestImportDamaged)
#include "test_import_damaged.moc"
