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

#include "data/connection.h"
#include "data/dataset.h"
#include "data/library_queries.h"
#include "data/pg_connection.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMap>
#include <QThread>
#include <QTimer>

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

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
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
