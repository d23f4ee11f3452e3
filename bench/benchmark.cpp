// library-bench: reads the two big catalogue results of a library file through data::Query
// and through the sqlite3 command-line program (output to /dev/null), and prints the ratio
// of the times and the bytes the Query snapshot holds per row beside the bytes of the data.
//
//   library-bench [--repeat N] [--sqlite3 PROGRAM] FILE
//
// Each side runs once unmeasured first (so both read a warm page cache) and then N times
// (default 1); the best time counts.

#include "data/connection.h"
#include "data/dataset.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <algorithm>
#include <cstdio>

namespace {

// Both times are in seconds. rows and the two byte counts are overwritten by each runQuery call,
// so the report shows those of the last run, while main keeps the smallest of the times.
struct Measure {
    double querySeconds = 0;
    double cliSeconds = 0;
    int rows = 0;
    size_t memoryBytes = 0;
    size_t dataBytes = 0;
};

// Only open() lies between the start of the timer and its reading. The counts are taken before
// close(), while the result is still open.
double runQuery(data::Connection &c, const QString &sql, Measure &m) {
    data::Query q(c, "q");
    q.setSql(sql);
    QElapsedTimer t;
    t.start();
    q.open();
    const double seconds = double(t.nsecsElapsed()) / 1e9;
    m.rows = q.recordCount();
    m.memoryBytes = q.memoryBytes();
    m.dataBytes = q.dataBytes();
    q.close();
    return seconds;
}

// Times the whole life of the process, so program start and opening the file count here, whereas
// runQuery gets a connection that is already open.
double runCli(const QString &program, const QString &file, const QString &sql) {
    QProcess p;
    p.setStandardOutputFile(QProcess::nullDevice());
    p.setStandardErrorFile(QProcess::nullDevice());
    QElapsedTimer t;
    t.start();
    p.start(program, {"-readonly", file, sql});
    // -1 waits without a time limit. A failed run ends the benchmark, since its short time would
    // otherwise win as the best one.
    if (!p.waitForFinished(-1) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        std::fprintf(stderr, "library-bench: %s failed on «%s»\n", qPrintable(program), qPrintable(sql));
        std::exit(1);
    }
    return double(t.nsecsElapsed()) / 1e9;
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    int repeat = 1;
    QString program = QStandardPaths::findExecutable("sqlite3");
    QString file;
    for (int k = 0; k < args.size(); ++k) {
        // An option given last, without its value, fails the k + 1 test and falls through to the
        // usage branch. A repeat count that is not a number reads as 0 and is raised to 1.
        if (args[k] == "--repeat" && k + 1 < args.size())
            repeat = std::max(1, args[++k].toInt());
        else if (args[k] == "--sqlite3" && k + 1 < args.size())
            program = args[++k];
        else if (args[k].startsWith('-') || !file.isEmpty()) {
            std::puts("Использование: library-bench [--repeat N] [--sqlite3 ПРОГРАММА] ФАЙЛ");
            return 2;
        } else
            file = args[k];
    }
    if (file.isEmpty()) {
        std::puts("Использование: library-bench [--repeat N] [--sqlite3 ПРОГРАММА] ФАЙЛ");
        return 2;
    }
    if (program.isEmpty()) {
        std::fprintf(stderr, "library-bench: the sqlite3 program is not installed\n");
        return 1;
    }

    data::Connection connection("bench");
    try {
        connection.open(file);
    } catch (const data::Error &e) {
        std::fprintf(stderr, "library-bench: %s\n", e.message().toUtf8().constData());
        return 1;
    }
    const QString absolute = QFileInfo(file).absoluteFilePath();
    const QStringList texts = {"select * from  Запрос4_Издания  order by Код_издания;",
                               "select * from  Запрос6_Переплеты  order by Код_номера_переплета;"};
    std::printf("%s (%.1f MB), best of %d\n", qPrintable(file), QFileInfo(file).size() / 1048576.0, repeat);
    std::printf("%s %9s %10s %10s %7s %11s %11s %7s\n", QString("view").leftJustified(22).toUtf8().constData(), "rows",
                "Query, s", "sqlite3, s", "ratio", "held/row, B", "data/row, B", "memory");
    bool ok = true;
    for (const QString &sql : texts) {
        Measure m;
        try {
            runQuery(connection, sql, m); // warm-up
            runCli(program, absolute, sql);
            // Larger than any real time, so the first measured pass replaces it.
            m.querySeconds = 1e30;
            m.cliSeconds = 1e30;
            for (int k = 0; k < repeat; ++k) {
                m.querySeconds = std::min(m.querySeconds, runQuery(connection, sql, m));
                m.cliSeconds = std::min(m.cliSeconds, runCli(program, absolute, sql));
            }
        } catch (const data::Error &e) {
            std::fprintf(stderr, "library-bench: %s\n", e.message().toUtf8().constData());
            return 1;
        }
        // Below 1 means that Query was faster than the command-line program.
        const double ratio = m.querySeconds / m.cliSeconds;
        // An empty result gives 0 here instead of a division by zero; memory then becomes 0 too
        // and meets its goal.
        const double held = m.rows ? double(m.memoryBytes) / m.rows : 0;
        const double data = m.rows ? double(m.dataBytes) / m.rows : 0;
        const double memory = data > 0 ? held / data : 0;
        // With empty parts skipped, the double spaces do not count: select, *, from are parts 0 to
        // 2 and the view name is part 3.
        const QString view = sql.section(' ', 3, 3, QString::SectionSkipEmpty);
        std::printf("%s %9d %10.3f %10.3f %7.2f %11.1f %11.1f %7.2f\n", view.leftJustified(22).toUtf8().constData(),
                    m.rows, m.querySeconds, m.cliSeconds, ratio, held, data, memory);
        // One view over either limit makes the verdict negative for good. The verdict is only
        // printed; the exit code stays 0.
        ok = ok && ratio <= 1.5 && memory <= 3.0;
    }
    std::printf("goals (time ratio <= 1.5, memory <= 3 x data): %s\n", ok ? "met" : "NOT met");
    return 0;
}
