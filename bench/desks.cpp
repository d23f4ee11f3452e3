// library-bench-desks: how many server sessions a library's desks hold.
// N desks, each one connection of its own to SERVER (a library database), open the lists the
// librarian and reader windows open, one action each as a window's activation does, while
// another desk commits between every two lists; then each desk opens them all once more, as
// the next activation does, and the desks stay open a while. Prints the sessions of each
// desk at its peak and at rest, counted by the server (pg_stat_activity, by the desk's
// application_name), and whether every desk read every list.
//
//   library-bench-desks [--each] [--login] [--idle SECONDS] SERVER [N]
//     N: 30; --each: every list opened on its own, as by separate actions; --login: between
//     the two rounds each desk logs in (its sessions get a setup) while the first round's
//     lists stay open until the second round's are, as windows made before a login; --idle: the desks
//     then stay open and unused for SECONDS while the committing desk updates counts every
//     10 ms, and the dead rows of «Издание» a VACUUM cannot remove are told (N = 0: none open)
//
//   library-bench-desks --orders SECONDS [--pgbench DATABASE] SERVER N[,N…]
//     For each N: N desks (processes of their own) issue the library's new orders for SECONDS,
//     each unit as the librarian's button does; prints orders a second, p50/p99 of a unit and
//     the statements and plannings the server ran per order (pg_stat_statements, when the
//     server has it). With --pgbench, pgbench's TPC-B on DATABASE (made with pgbench -i) runs
//     with N clients right after, for the same time, and the ratio is printed.

#include "data/connection.h"
#include "data/dataset.h"
#include "data/library_queries.h"
#include "data/pg_connection.h"
#include "desk/circulation.h"
#include "ui/clock.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

namespace {

struct Desk {
    std::unique_ptr<data::Connection> connection;
    std::vector<std::unique_ptr<data::Query>> lists;
};

// The sessions of each desk, by the name it gives the server.
QMap<QString, int> sessions(pg::Connection &server) {
    QMap<QString, int> by;
    const pg::Result r = server.query("SELECT application_name, count(*) FROM pg_stat_activity "
                                      "WHERE datname = current_database() AND application_name LIKE 'desk %' "
                                      "GROUP BY 1");
    for (int i = 0; i < r.rows(); ++i)
        by[r.text(i, 0)] = int(r.integer(i, 1));
    return by;
}

// One desk issuing new orders whose number leaves `which` over `of` for `seconds`; prints
// "orders N" and each unit's milliseconds on one line.
int orderWorker(const QString &server, int which, int of, int seconds) {
    data::Connection c("worker");
    c.open(server);
    QObject owner;
    desk::Circulation circulation(c, ui::Clock::instance(), &owner);
    std::vector<qint64> orders;
    {
        const pg::Result r = c.server().query("SELECT \"Код_заказа\" FROM \"Заказы_книг\" z JOIN \"Переплеты\" p USING "
                                              "(\"Код_номера_переплета\") WHERE z.\"Новый_заказ\" AND p.\"Наличие\" "
                                              "AND z.\"Код_заказа\" % $1 = $2 ORDER BY 1",
                                              {of, which});
        for (int i = 0; i < r.rows(); ++i)
            orders.push_back(r.integer(i, 0));
    }
    circulation.startIssuing();
    std::printf("ready\n");
    std::fflush(stdout);
    char go[8];
    if (!std::fgets(go, sizeof go, stdin))
        return 1;
    QElapsedTimer clock;
    clock.start();
    std::vector<double> took;
    int issued = 0;
    for (size_t i = 0; i < orders.size() && clock.elapsed() < seconds * 1000; ++i) {
        QElapsedTimer one;
        one.start();
        if (circulation.issueOrder(qint32(orders[i]), 14) == desk::Circulation::Issue::Issued)
            ++issued;
        took.push_back(double(one.nsecsElapsed()) / 1e6);
    }
    std::printf("orders %d units %zu in %lld ms;", issued, took.size(), qint64(clock.elapsed()));
    for (double t : took)
        std::printf(" %.2f", t);
    std::printf("\n");
    return 0;
}

double percentile(std::vector<double> v, double p) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size())))];
}

// pg_stat_statements' calls and plans over the server, when it has it.
std::pair<qint64, qint64> statementCounts(pg::Connection &watch) {
    try {
        const pg::Result r = watch.query("SELECT coalesce(sum(calls), 0), coalesce(sum(plans), 0) FROM "
                                         "pg_stat_statements WHERE dbid = (SELECT oid FROM pg_database WHERE "
                                         "datname = current_database())");
        return {r.integer(0, 0), r.integer(0, 1)};
    } catch (const data::Error &) {
        return {-1, -1};
    }
}

int orders(const QString &self, const QString &server, const QList<int> &counts, int seconds, const QString &pgbench) {
    pg::Connection watch(server);
    std::printf("%4s %9s %8s %8s %10s %10s %10s %9s\n", "N", "orders/s", "p50 ms", "p99 ms", "stmts/ord", "plans/ord",
                "pgbench", "ratio");
    for (int n : counts) {
        std::vector<std::unique_ptr<QProcess>> desks;
        for (int i = 0; i < n; ++i) {
            auto p = std::make_unique<QProcess>();
            p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
            p->start(self,
                     {"--order-worker", server, QString::number(i), QString::number(n), QString::number(seconds)});
            desks.push_back(std::move(p));
        }
        for (auto &p : desks)
            while (!p->canReadLine() && p->waitForReadyRead(120000)) {
            }
        for (auto &p : desks)
            p->readLine();
        const auto before = statementCounts(watch);
        // Sent at once: Qt would send it only when that desk is waited on, one desk after another.
        for (auto &p : desks) {
            p->write("go\n");
            p->waitForBytesWritten(5000);
        }
        std::vector<double> took;
        qint64 issued = 0;
        double rate = 0;
        for (auto &p : desks) {
            p->waitForFinished(seconds * 1000 + 120000);
            const QString out = QString::fromUtf8(p->readAllStandardOutput());
            const QRegularExpressionMatch m =
                QRegularExpression(R"(orders (\d+) units (\d+) in (\d+) ms;(.*))").match(out);
            if (!m.hasMatch()) {
                std::fprintf(stderr, "a desk said: %s\n", qPrintable(out));
                continue;
            }
            issued += m.captured(1).toLongLong();
            rate += m.captured(1).toDouble() * 1000.0 / std::max(1.0, m.captured(3).toDouble());
            for (const QString &t : m.captured(4).split(' ', Qt::SkipEmptyParts))
                took.push_back(t.toDouble());
        }
        const auto after = statementCounts(watch);
        double tps = 0;
        if (!pgbench.isEmpty()) {
            QProcess bench;
            bench.start("pgbench", {"-n", "-c", QString::number(n), "-j", QString::number(std::min(n, 8)), "-T",
                                    QString::number(seconds), pgbench});
            bench.waitForFinished(seconds * 1000 + 120000);
            const QString said = QString::fromUtf8(bench.readAllStandardOutput());
            tps = QRegularExpression(R"(tps = ([0-9.]+))").match(said).captured(1).toDouble();
        }
        const double perOrder = issued > 0 ? 1.0 / double(issued) : 0;
        std::printf("%4d %9.1f %8.1f %8.1f %10.1f %10.1f %10.1f %9.2f\n", n, rate, percentile(took, 0.5),
                    percentile(took, 0.99), before.first < 0 ? -1.0 : double(after.first - before.first) * perOrder,
                    before.first < 0 ? -1.0 : double(after.second - before.second) * perOrder, tps,
                    tps > 0 ? rate / tps : 0.0);
        std::fflush(stdout);
    }
    return 0;
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    if (args.value(0) == "--order-worker" && args.size() == 5)
        try {
            return orderWorker(args[1], args[2].toInt(), args[3].toInt(), args[4].toInt());
        } catch (const std::exception &e) {
            std::fprintf(stderr, "desk %s: %s\n", qPrintable(args[2]), e.what());
            return 1;
        }
    if (const qsizetype i = args.indexOf("--orders"); i >= 0 && i + 1 < args.size()) {
        const int seconds = args[i + 1].toInt();
        args.remove(i, 2);
        QString pgbench;
        if (const qsizetype b = args.indexOf("--pgbench"); b >= 0 && b + 1 < args.size()) {
            pgbench = args[b + 1];
            args.remove(b, 2);
        }
        QList<int> counts;
        for (const QString &c : args.value(1, "1,5,15,30,45").split(','))
            counts << c.toInt();
        try {
            return orders(app.applicationFilePath(), args.value(0), counts, seconds, pgbench);
        } catch (const std::exception &e) {
            std::fprintf(stderr, "library-bench-desks: %s\n", e.what());
            return 1;
        }
    }
    const bool each = args.removeAll("--each") > 0;
    const bool login = args.removeAll("--login") > 0;
    int idle = 0;
    if (const qsizetype i = args.indexOf("--idle"); i >= 0 && i + 1 < args.size()) {
        idle = args[i + 1].toInt();
        args.remove(i, 2);
    }
    if (args.isEmpty()) {
        std::fprintf(stderr, "usage: library-bench-desks [--each] [--login] [--idle SECONDS] SERVER [N]\n");
        return 2;
    }
    const QString server = args[0];
    const int n = args.size() > 1 ? args[1].toInt() : 30;
    const bool uri = server.startsWith("postgres");
    auto named = [&](const QString &name) {
        return server + (uri ? (server.contains('?') ? "&" : "?") + QString("application_name=") + name
                             : " application_name='" + name + "'");
    };
    try {
        pg::Connection other(named("committing desk"));
        pg::Connection watch(server);
        const QStringList texts{data::queries::publications(), data::queries::publicationCreators(),
                                data::queries::bindings(),     "select * from Читатели order by Номер_билета;",
                                data::queries::reader(1),      data::queries::loansOf(1),
                                data::queries::newOrdersOf(1), "select * from Библиотекари order by Фамилия;"};
        std::vector<Desk> desks(static_cast<size_t>(n));
        int peak = 0, failed = 0, opened = 0;
        QElapsedTimer clock;
        clock.start();
        for (int round = 0; round < 2; ++round)
            for (int d = 0; d < n; ++d) {
                Desk &desk = desks[size_t(d)];
                if (!desk.connection) {
                    desk.connection = std::make_unique<data::Connection>("desk" + QString::number(d));
                    desk.connection->open(named("desk " + QString::number(d + 1)));
                }
                std::optional<data::ReadingMoment> action;
                if (!each)
                    action.emplace();
                std::vector<std::unique_ptr<data::Query>> before;
                if (login && round == 1) {
                    before = std::move(desk.lists); // let go once the new ones are open
                    desk.connection->setServerSessionSetup([](pg::Connection &session) {
                        session.exec("SELECT 1"); // where a login attaches its identity
                    });
                }
                desk.lists.clear();
                for (const QString &text : texts) {
                    other.exec("BEGIN; UPDATE Издание SET Количество_наличия = Количество_наличия "
                               "WHERE Код_издания = (SELECT min(Код_издания) FROM Издание); COMMIT");
                    auto q = std::make_unique<data::Query>(*desk.connection, "q");
                    q->setSql(text);
                    try {
                        q->open();
                        if (!login || round == 1)
                            q->last(); // as a grid dragged to its end; before a login, windows show their top
                        ++opened;
                    } catch (const std::exception &e) {
                        ++failed;
                        std::fprintf(stderr, "desk %d: %s\n", d + 1, e.what());
                    }
                    desk.lists.push_back(std::move(q));
                    for (int s : sessions(watch))
                        peak = std::max(peak, s);
                }
                before.clear();
                for (int s : sessions(watch))
                    peak = std::max(peak, s);
            }
        const double seconds = clock.elapsed() / 1000.0;
        QThread::msleep(2000);
        int rest = 0, total = 0;
        for (int s : sessions(watch)) {
            rest = std::max(rest, s);
            total += s;
        }
        std::printf("desks %d, lists opened %d, failed %d, in %.1f s\n", n, opened, failed, seconds);
        std::printf("server sessions per desk: at most %d at peak, %d at rest; %d for all desks at rest\n", peak, rest,
                    total);
        std::printf("server max_connections: %s\n", qPrintable(watch.scalar("SHOW max_connections").toString()));
        if (idle > 0) {
            QTimer updates;
            QObject::connect(&updates, &QTimer::timeout, [&] {
                other.exec("UPDATE Издание SET Количество_наличия = Количество_наличия WHERE Код_издания IN "
                           "(SELECT Код_издания FROM Издание ORDER BY random() LIMIT 5)");
            });
            updates.start(10);
            QTimer::singleShot(idle * 1000, &app, &QCoreApplication::quit);
            app.exec();
            updates.stop();
            watch.exec("VACUUM Издание");
            QThread::msleep(1000); // the statistics reach the view a moment later
            std::printf(
                "after %d s idle: dead rows in Издание after VACUUM %s; sessions idle in transaction %s\n", idle,
                qPrintable(
                    watch.scalar("SELECT n_dead_tup FROM pg_stat_user_tables WHERE relname = 'Издание'").toString()),
                qPrintable(watch
                               .scalar("SELECT count(*) FROM pg_stat_activity WHERE datname = "
                                       "current_database() AND state LIKE 'idle in transaction%'")
                               .toString()));
        }
        return failed == 0 ? 0 : 1;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "library-bench-desks: %s\n", e.what());
        return 1;
    }
}
