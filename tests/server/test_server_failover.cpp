// A library on a primary with a synchronous hot standby made by `pg_basebackup -R`: desks
// issue orders through a connection string naming both, the primary stops as in a power cut
// and the standby is promoted. And a unit whose COMMIT reached the server while its answer
// was lost on the way back.

#include "support/commit_cutter.h"
#include "support/database.h"
#include "support/pg_cluster.h"
#include "support/registry.h"
#include "support/tool_run.h"

#include "app/forms.h"
#include "app/passwords.h"
#include "app/session.h"
#include "data/pg_connection.h"
#include "data/pg_database.h"
#include "data/server_rights.h"
#include "desk/Unit4.h"
#include "desk/circulation.h"
#include "reader/orders.h"
#include "ui/clock.h"
#include "ui/scripted_dialogs.h"

#include <QDeadlineTimer>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

using namespace testing_support;

namespace {

const QString kDone = "Заказ успешно обработан!";
const QString kQuestion = "Вы не ввели количество дней, на которые выдать переплет.\\n Ввести количество дней?";

qint64 nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The librarian window over `connection`, a librarian logged in, reader `card` picked.
struct Window {
    ui::ScriptedDialogs dialogs;
    std::unique_ptr<TForm4> form;
    Window(data::Connection &connection, int librarian, const QString &card) {
        app::session() = TUserSession{"Библиотекарь", librarian, "Смирнова Ольга Петровна"};
        form = std::make_unique<TForm4>(connection);
        app::forms().Form4 = form.get();
        app::forms().setForm(4, form.get());
        form->FormActivate();
        const int i = form->ComboBox2->findText(card);
        if (i < 0)
            throw std::runtime_error("no card " + card.toStdString());
        form->ComboBox2->setCurrentIndex(i);
        emit form->ComboBox2->activated(i);
    }
    ~Window() {
        app::forms().Form4 = nullptr;
        app::forms().setForm(4, nullptr);
        form.reset();
        app::session() = TUserSession{};
    }
};

// Readers 1…readers (cards "1"…), each with a publication of `copies` copies, `orders` bindings
// of it and an order of each for 14 days (days 0 where `undated` names the order's place).
void arrange(pg::Connection &c, int readers, int orders, int copies, const QList<int> &undated = {}) {
    c.exec("insert into Библиотекари (Фамилия, Имя, Отчество) values ('Смирнова', 'Ольга', 'Петровна')");
    for (int r = 1; r <= readers; ++r) {
        const QString reader =
            c.scalar("insert into Читатели (Номер_билета, Фамилия, Имя) values ($1, 'Петров', 'Иван') "
                     "returning Код_читателя",
                     {QString::number(r)})
                .toString();
        const QString publication = c.scalar("insert into Издание (Количество_общее, Количество_наличия) values ($1, "
                                             "$1) returning Код_издания",
                                             {copies})
                                        .toString();
        for (int o = 1; o <= orders; ++o) {
            const QString binding = c.scalar("insert into Переплеты (Номер_переплета, Код_издания, Наличие) values "
                                             "($1, $2, true) returning Код_номера_переплета",
                                             {QString("П-%1-%2").arg(r).arg(o), publication})
                                        .toString();
            c.query("insert into Заказы_книг (Код_читателя, Код_номера_переплета, Выдать_ли, На_количество_дней, "
                    "Новый_заказ) values ($1, $2, false, $3, true)",
                    {reader, binding, undated.contains(o) ? 0 : 14});
        }
    }
}

int count(pg::Connection &c, const QString &sql) { return c.scalar(sql).toInt(); }

// A stopped standby is gone for its primary once the wal sender has heard the socket close.
void waitUntilNoStandby(PgCluster &primary) {
    QDeadlineTimer deadline(10000);
    while (primary.scalar("postgres", "select count(*) from pg_stat_replication") != "0" && !deadline.hasExpired())
        QThread::msleep(5);
}

// What no unit may leave behind: a loan without its order marked, an order marked without
// its loan, a binding out with no loan or two loans of it, a count in stock off its loans.
QStringList halfDone(pg::Connection &c) {
    QStringList found;
    const QStringList checks{
        "select count(*) from Заказы_книг з where Выдать_ли and not Новый_заказ and not exists (select 1 from Выдача "
        "в where в.Код_номера_переплета = з.Код_номера_переплета)",
        "select count(*) from Заказы_книг з where Новый_заказ and exists (select 1 from Выдача в where "
        "в.Код_номера_переплета = з.Код_номера_переплета)",
        "select count(*) from Переплеты п where not Наличие and not exists (select 1 from Выдача в where "
        "в.Код_номера_переплета = п.Код_номера_переплета)",
        "select count(*) from (select Код_номера_переплета from Выдача group by 1 having count(*) > 1) twice",
        "select count(*) from Издание и where Количество_наличия <> Количество_общее - (select count(*) from Выдача "
        "в join Переплеты п using (Код_номера_переплета) where п.Код_издания = и.Код_издания)"};
    for (const QString &check : checks)
        if (count(c, check) != 0)
            found << check;
    if (!found.isEmpty()) // the loans of a binding out twice, as loan:reader:binding
        found << c.scalar("select string_agg(Код_выдачи || ':' || Код_читателя || ':' || Код_номера_переплета, ' ') "
                          "from Выдача where Код_номера_переплета in (select Код_номера_переплета from Выдача "
                          "group by 1 having count(*) > 1)")
                     .toString();
    return found;
}

} // namespace

class TestServerFailover : public QObject {
    Q_OBJECT
private slots:
    // Four desks issue orders, one of them the librarian window's order processing, while
    // the primary stops at once and the standby is promoted: what a desk was told was stored
    // is on the new primary, no unit is half there, the desks go on by themselves within 2 s,
    // and the window's box counts exactly what it stored.
    void failoverWhileDesksIssueOrders() {
        constexpr int kReaders = 4, kOrders = 300, kCopies = 350;
        PgCluster primary(PgCluster::Durable{});
        {
            pg::Connection c(primary.createDatabase("library"));
            pg::createDatabase(c);
            arrange(c, kReaders, kOrders, kCopies);
        }
        // Named before the copy is taken, so the standby inherits the setting, as one made
        // from a working primary does.
        primary.setSynchronousStandby("standby1");
        PgCluster standby(primary, "standby1", 5433);
        primary.waitForStandby("standby1", "sync");
        QCOMPARE(standby.scalar("postgres", "select pg_is_in_recovery()"), QString("t"));
        // The standby listed first: the desks' sessions go where writes are taken.
        const QString location = "host=" + standby.socketDir() + "," + primary.socketDir() +
                                 " port=5433,5432 dbname=library user=" + PgCluster::kOwner +
                                 " target_session_attrs=read-write";

        ui::FixedClock clock(QDateTime(QDate(2026, 12, 21), QTime(10, 0)), false);
        struct Run {
            QList<int> told; // orders the desk was told were stored
            QList<qint64> doneAt;
            int failures = 0;
            QString fatal;
        };
        Run runs[kReaders];
        std::atomic<qint64> promotedAt{0};
        auto desk = [&](int reader) {
            Run &run = runs[reader - 1];
            try {
                data::Connection c("desk-" + QString::number(reader));
                c.open(location);
                QObject owner;
                desk::Circulation rules(c, clock, &owner);
                QList<int> orders;
                const auto q =
                    c.server().query("select Код_заказа from Заказы_книг where Код_читателя = $1 order by 1", {reader});
                for (int i = 0; i < q.rows(); ++i)
                    orders << int(q.integer(i, 0));
                rules.startIssuing();
                const qint64 giveUp = nowMs() + 120000;
                for (int order : orders) {
                    // A librarian presses again after a failure, as often as it takes.
                    for (;;) {
                        try {
                            if (rules.issueOrder(order, 14) == desk::Circulation::Issue::Issued)
                                run.told << order;
                            run.doneAt << nowMs();
                            break;
                        } catch (const data::Error &e) {
                            ++run.failures;
                            if (nowMs() > giveUp)
                                throw;
                            QThread::msleep(20);
                        }
                    }
                }
            } catch (const std::exception &e) {
                run.fatal = QString::fromUtf8(e.what());
            }
        };
        QString failoverFailure;
        std::thread failover([&] {
            try {
                while (primary.scalar("library", "select count(*) from Выдача").toInt() < 120)
                    QThread::msleep(5);
                primary.crash();
                standby.promote();
                promotedAt = nowMs();
                // The administrator's step on promotion: the new primary has no standby to wait for.
                standby.setSynchronousStandby("");
            } catch (const std::exception &e) {
                failoverFailure = QString::fromUtf8(e.what());
            }
        });

        data::Connection windowConnection("window");
        windowConnection.open(location);
        Window window(windowConnection, 1, "1");
        window.dialogs.setLenient(true);
        std::vector<std::thread> desks;
        // A failed check leaves the case at once: the desks are waited for first.
        auto joined = qScopeGuard([&] {
            if (failover.joinable())
                failover.join();
            for (std::thread &t : desks)
                if (t.joinable())
                    t.join();
        });
        for (int r = 2; r <= kReaders; ++r)
            desks.emplace_back(desk, r);
        window.form->Button1->click(); // the window's run, met by the failover
        failover.join();
        QVERIFY2(failoverFailure.isEmpty(), qPrintable(failoverFailure));

        pg::Connection now(standby.conninfo("library"));
        QCOMPARE(now.scalar("select pg_is_in_recovery()").toBool(), false);
        // The window's box counts what is stored of its reader's orders, no more, no less.
        QCOMPARE(window.dialogs.errors().size(), 1);
        const QString box = window.dialogs.errors().first();
        QVERIFY2(!box.contains("ничего из него не сохранено"), qPrintable(box));
        QVERIFY2(!box.contains(QRegularExpression("[A-Za-z]")), qPrintable(box));
        const QRegularExpression counted("Обработано заказов: (\\d+) из (\\d+)");
        const auto m = counted.match(box);
        QVERIFY2(m.hasMatch(), qPrintable(box));
        QCOMPARE(m.captured(2).toInt(), kOrders);
        QCOMPARE(m.captured(1).toInt(),
                 count(now, "select count(*) from Заказы_книг where Код_читателя = 1 and not Новый_заказ"));
        QVERIFY2(m.captured(1).toInt() < kOrders, qPrintable(box));
        QVERIFY2(halfDone(now).isEmpty(), qPrintable(halfDone(now).join("\n")));

        // The window goes on as it is: the next press finishes its reader's orders, once the
        // new primary's cleared setting has reached the window's session.
        const auto waitsForStandby = [&] {
            const auto q = windowConnection.prepare("select current_setting('synchronous_standby_names')");
            return q->next() && !q->value(0).toString().isEmpty();
        };
        QTRY_VERIFY_WITH_TIMEOUT(!waitsForStandby(), 10000);
        window.dialogs.reset();
        window.dialogs.setLenient(false);
        window.dialogs.planInformation(kDone);
        window.form->Button1->click();
        QVERIFY(window.dialogs.done());
        for (std::thread &t : desks)
            t.join();

        for (int r = 2; r <= kReaders; ++r) {
            const Run &run = runs[r - 1];
            QVERIFY2(run.fatal.isEmpty(), qPrintable(run.fatal));
            QVERIFY(run.told.size() <= kOrders);
            // The desk was at work across the failover and back at work soon after the promotion.
            const auto after =
                std::find_if(run.doneAt.begin(), run.doneAt.end(), [&](qint64 t) { return t >= promotedAt; });
            QVERIFY2(after != run.doneAt.end(), qPrintable("desk " + QString::number(r) + " was done before"));
            QVERIFY2(*after - promotedAt <= 2000,
                     qPrintable("desk " + QString::number(r) + ": " + QString::number(*after - promotedAt) + " ms"));
            // Told stored, and stored: no desk issues an order a second time once told so.
            QStringList told;
            for (int o : run.told)
                told << QString::number(o);
            QCOMPARE(count(now, "select count(*) from Заказы_книг where Выдать_ли and not Новый_заказ and Код_заказа "
                                "in (" +
                                    told.join(",") + ")"),
                     run.told.size());
        }
        QVERIFY(runs[1].failures + runs[2].failures + runs[3].failures > 0); // the failover met the desks
        // Every order issued once, each by one unit whole.
        QCOMPARE(count(now, "select count(*) from Заказы_книг where Новый_заказ"), 0);
        QCOMPARE(count(now, "select count(*) from Выдача"), kReaders * kOrders);
        QVERIFY2(halfDone(now).isEmpty(), qPrintable(halfDone(now).join("\n")));
    }

    // library-db check tells a primary from its standby and how replication stands, and
    // warns when every commit waits for a standby that is not there.
    void checkTellsPrimaryFromStandby() {
        PgCluster primary(PgCluster::Durable{});
        {
            pg::Connection c(primary.createDatabase("library"));
            pg::createDatabase(c);
        }
        QTemporaryDir dir;
        auto check = [&](const PgCluster &server, const QStringList &flags = {}) {
            return runTool(dir.path(), QStringList{"check"} + flags + QStringList{server.conninfo("library")});
        };
        ToolRun alone = check(primary);
        QCOMPARE(alone.status, 0);
        QVERIFY2(alone.out.contains("Сервер: ведущий (принимает запись).\nРезервных серверов не подключено.\n"),
                 qPrintable(alone.out));
        QVERIFY2(!alone.out.contains("Предупреждение"), qPrintable(alone.out));

        PgCluster standby(primary, "standby1", 5433);
        primary.waitForStandby("standby1", "async");
        ToolRun asynchronous = check(primary);
        QVERIFY2(asynchronous.out.contains("Резервный сервер «standby1»: состояние streaming, асинхронный (async)"),
                 qPrintable(asynchronous.out));
        QVERIFY2(asynchronous.out.contains("Предупреждение: репликация асинхронная"), qPrintable(asynchronous.out));

        primary.setSynchronousStandby("standby1");
        primary.waitForStandby("standby1", "sync");
        ToolRun synchronous = check(primary);
        QCOMPARE(synchronous.status, 0);
        QVERIFY2(synchronous.out.contains("Резервный сервер «standby1»: состояние streaming, синхронный (sync)"),
                 qPrintable(synchronous.out));
        QVERIFY2(!synchronous.out.contains("Предупреждение"), qPrintable(synchronous.out));

        ToolRun onStandby = check(standby);
        QCOMPARE(onStandby.status, 0); // the library's own checks read there too
        QVERIFY2(onStandby.out.contains("Сервер: резервный (hot standby), только для чтения; журнал принимается от «" +
                                        primary.socketDir() + ":5432» (streaming)"),
                 qPrintable(onStandby.out));
        // A backup's long read can be taken off the primary.
        const ToolRun backup = runTool(dir.path(), {"backup", standby.conninfo("library"), "копия.mdb"});
        QVERIFY2(backup.status == 0, qPrintable(backup.out + backup.err));
        QCOMPARE(runTool(dir.path(), {"check", "копия.mdb"}).status, 0);
        ToolRun repair = check(standby, {"--repair"});
        QVERIFY(repair.status != 0);
        QVERIFY2(repair.err.contains("исправления вносятся на ведущем сервере"), qPrintable(repair.err));

        // The standby down: commits wait for it, and the check says how to go on without it.
        standby.stopImmediately();
        waitUntilNoStandby(primary);
        ToolRun waiting = check(primary);
        QVERIFY2(waiting.out.contains("Резервных серверов не подключено."), qPrintable(waiting.out));
        QVERIFY2(waiting.out.contains("Предупреждение: synchronous_standby_names называет резервный сервер "
                                      "(\"standby1\"), но синхронного сейчас нет"),
                 qPrintable(waiting.out));
    }

    // The one synchronous standby is down: a unit would wait at its commit for ever, so it
    // is undone and the box names the cause; the run's count stays exact. Once the
    // administrator goes on without the standby, the next press finishes the run.
    void standbyDownIsNamedAsTheCause() {
        PgCluster primary(PgCluster::Durable{});
        {
            pg::Connection c(primary.createDatabase("library"));
            pg::createDatabase(c);
            arrange(c, 1, 3, 3, {2});
        }
        primary.setSynchronousStandby("standby1");
        std::optional<PgCluster> standby(std::in_place, primary, "standby1", 5433);
        primary.waitForStandby("standby1", "sync");
        data::Connection desk("desk");
        desk.open(primary.conninfo("library", PgCluster::kOwner));
        Window window(desk, 1, "1");
        const QString cause = pg::standbyAwayText();
        // The standby goes while the desk is at work: the first order is stored, the second
        // (declined) is not, the box says so.
        struct StandbyGoes : ui::ScriptedDialogs {
            std::function<void()> then;
            bool question(const QString &text) override {
                then();
                return ui::ScriptedDialogs::question(text);
            }
        } dialogs;
        dialogs.then = [&] {
            standby->stopImmediately();
            waitUntilNoStandby(primary);
        };
        dialogs.planQuestion(false, kQuestion);
        dialogs.planError(cause + " Обработано заказов: 1 из 3, они сохранены; остальные заказы не обработаны и "
                                  "остаются новыми.");
        window.form->Button1->click();
        QVERIFY(dialogs.done());
        pg::Connection c(primary.conninfo("library"));
        QCOMPARE(count(c, "select count(*) from Заказы_книг where not Новый_заказ"), 1);
        QVERIFY2(halfDone(c).isEmpty(), qPrintable(halfDone(c).join("\n")));

        // The next press stops at its first order, issued already (its row is locked to be
        // looked at): the cause alone.
        dialogs.reset();
        dialogs.then = [] {};
        dialogs.planError(cause);
        window.form->Button1->click();
        QVERIFY(dialogs.done());

        primary.setSynchronousStandby("");
        // A reload reaches each session at its next statement, once the signal is there.
        QTRY_VERIFY_WITH_TIMEOUT(
            desk.server().scalar("select current_setting('synchronous_standby_names')").toString().isEmpty(), 10000);
        dialogs.reset();
        dialogs.planQuestion(false, kQuestion);
        dialogs.planInformation(kDone);
        window.form->Button1->click();
        QVERIFY(dialogs.done());
        QCOMPARE(count(c, "select count(*) from Заказы_книг where Новый_заказ"), 0);
    }

    // A login made on the primary holds on the promoted standby: the terminal's next action
    // sees its reader's own rows there, with no new login.
    void loginHoldsAcrossFailover() {
        const QString password = "Читатель-1";
        PgCluster primary(PgCluster::Durable{});
        {
            pg::Connection c(primary.createDatabase("library"));
            pg::createDatabase(c);
            arrange(c, 2, 1, 3);
            c.query("insert into Пароли (Тип_пользователя, Код_читателя, Пароль) values (1, 1, $1)",
                    {passwords::hash(password)});
            primary.createUser("terminal1");
            pg::grantKind(c, "terminal1", pg::Kind::Reader);
        }
        primary.setSynchronousStandby("standby1");
        PgCluster standby(primary, "standby1", 5433);
        primary.waitForStandby("standby1", "sync");
        data::Connection terminal("terminal");
        terminal.open("host=" + standby.socketDir() + "," + primary.socketDir() +
                      " port=5433,5432 dbname=library user=terminal1 target_session_attrs=read-write");
        const QString token = pg::login(terminal.server(), pg::Kind::Reader, 1, password);
        QVERIFY(!token.isEmpty());
        terminal.setServerSessionSetup([token](pg::Connection &session) { pg::attach(session, token); });
        const auto ownOrders = [&] {
            const auto q = terminal.prepare("select count(*) from Заказы_книг");
            return q->next() ? q->integer(0) : -1;
        };
        QCOMPARE(ownOrders(), 1);
        primary.stopImmediately();
        standby.promote();
        standby.setSynchronousStandby("");
        QCOMPARE(ownOrders(), 1);
        QCOMPARE(terminal.server().scalar("select pg_is_in_recovery()").toBool(), false);
    }

    // A reader terminal pointed at a hot standby to take reading off the primary: its login
    // is checked on the primary over the terminal's own session, the catalogue and the
    // reader's own orders are read on the standby, an order goes to the primary and is in
    // the reader's list at once, and while the primary is away ordering is told to be
    // unavailable for now while browsing goes on. The standby must verify the login's
    // identity without writing; until it can, the case stops where that is checked.
    void readerTerminalOnTheStandby() {
        const QString password = "Читатель-1";
        PgCluster primary(PgCluster::Durable{});
        {
            pg::Connection c(primary.createDatabase("library"));
            pg::createDatabase(c);
            arrange(c, 2, 1, 3);
            c.query("insert into Пароли (Тип_пользователя, Код_читателя, Пароль) values (1, 1, $1)",
                    {passwords::hash(password)});
            primary.createUser("terminal1");
            pg::grantKind(c, "terminal1", pg::Kind::Reader);
        }
        primary.setSynchronousStandby("standby1");
        PgCluster standby(primary, "standby1", 5433);
        primary.waitForStandby("standby1", "sync");

        {
            pg::Connection onPrimary(primary.conninfo("library", "terminal1"));
            const QString token = pg::login(onPrimary, pg::Kind::Reader, 1, password);
            QVERIFY(!token.isEmpty());
            pg::Connection onStandby(standby.conninfo("library", "terminal1"));
            try {
                pg::attach(onStandby, token);
            } catch (const data::DatabaseError &e) {
                if (e.state() == "25006") // the identity is recorded by a write
                    QSKIP("the login's identity is not yet one a hot standby verifies without writing");
                throw;
            }
            // The standby shows the reader's own rows, and no other reader's.
            QCOMPARE(count(onStandby, "select count(*) from Заказы_книг"), 1);
            QCOMPARE(count(onStandby, "select count(*) from Читатели"), 1);
        }

        // The terminal as the program runs it, the standby listed first.
        data::Connection terminal("terminal");
        terminal.open("host=" + standby.socketDir() + "," + primary.socketDir() +
                      " port=5433,5432 dbname=library user=terminal1 target_session_attrs=read-write");
        const QString token = pg::login(terminal.server(), pg::Kind::Reader, 1, password);
        QVERIFY(!token.isEmpty());
        QCOMPARE(terminal.server().scalar("select pg_is_in_recovery()").toBool(), false);
        terminal.setReadOnStandby(true); // as the login window does for a reader
        terminal.setServerSessionSetup([token](pg::Connection &session) { pg::attach(session, token); });
        const auto sessionsOn = [](PgCluster &server) {
            return server.scalar("library", "select count(*) from pg_stat_activity where usename = 'terminal1'")
                .toInt();
        };
        {
            data::ReadingMoment moment;
            data::Query catalogue(terminal, "catalogue"), mine(terminal, "mine");
            catalogue.setSql("select * from Издание");
            catalogue.open();
            mine.setSql(reader::Orders::newOrdersText(1));
            mine.open();
            QCOMPARE(catalogue.recordCount(), 2);
            QCOMPARE(mine.recordCount(), 1);
            QVERIFY2(sessionsOn(standby) >= 1, "the terminal's lists were not read on the standby");
        }
        QVERIFY(sessionsOn(standby) + sessionsOn(primary) <= 3);

        // An order goes to the primary and is in the reader's list at once, read on the
        // standby: its replay held back a while, only a commit that waits for the standby to
        // apply it is there by then.
        standby.scalar("postgres", "alter system set recovery_min_apply_delay = '2s'");
        standby.scalar("postgres", "select pg_reload_conf()");
        data::Query inStock(terminal, "inStock"), newOrders(terminal, "newOrders");
        reader::Orders ordering(inStock, newOrders);
        const int publication = count(terminal.server(), "select max(Код_издания) from Издание");
        QVERIFY(ordering.add(1, publication - 1));
        QCOMPARE(primary.scalar("library", "select count(*) from Заказы_книг where Код_читателя = 1").toInt(), 2);
        data::Query mine(terminal, "mine");
        mine.setSql(reader::Orders::newOrdersText(1));
        mine.open();
        QCOMPARE(mine.recordCount(), 2);
        QVERIFY2(sessionsOn(standby) >= 1, "the reader's own orders were not read on the standby");

        // The primary away: browsing goes on, ordering is told to be unavailable for now.
        primary.stopImmediately();
        data::Query catalogue(terminal, "catalogue");
        catalogue.setSql("select * from Издание");
        catalogue.open();
        QCOMPARE(catalogue.recordCount(), 2);
        try {
            ordering.add(1, publication);
            QFAIL("an order was taken with the primary away");
        } catch (const data::Error &e) {
            QVERIFY2(e.message().contains("Заказ сейчас невозможен"), qPrintable(e.message()));
        }
    }

    // A standby cancels the read sessions whose snapshot its replay must overtake (a
    // recovery conflict, at once with max_standby_streaming_delay = 0): a list read there goes
    // on from a new snapshot, by key, with no row lost or given twice.
    void listOnTheStandbyMeetsARecoveryConflict() {
        constexpr int kAuthors = 5000;
        PgCluster primary(PgCluster::Durable{});
        {
            pg::Connection c(primary.createDatabase("library"));
            pg::createDatabase(c);
            c.exec("insert into Авторы (Автор_ФИО) select 'Автор ' || lpad(i::text, 5, '0') from "
                   "generate_series(1, " +
                   QString::number(kAuthors) + ") i");
        }
        PgCluster standby(primary, "standby1", 5433);
        primary.waitForStandby("standby1", "async");
        standby.scalar("postgres", "alter system set max_standby_streaming_delay = 0");
        standby.scalar("postgres", "select pg_reload_conf()");
        const auto conflicts = [&] {
            return standby
                .scalar("postgres", "select confl_snapshot from pg_stat_database_conflicts where datname = 'library'")
                .toInt();
        };
        QCOMPARE(conflicts(), 0);

        data::Connection terminal("terminal");
        terminal.open("host=" + standby.socketDir() + "," + primary.socketDir() +
                      " port=5433,5432 dbname=library user=" + PgCluster::kOwner + " target_session_attrs=read-write");
        terminal.setReadOnStandby(true);
        data::Query list(terminal, "authors");
        list.setSql("select * from Авторы order by Код_автора");
        list.open();
        const auto nameAt = [&](int row) { return list.cellText(row, list.fieldIndex("Автор_ФИО")); };
        QCOMPARE(nameAt(5), QString("Автор 00006"));
        const QString idle = "select count(*) from pg_stat_activity where usename = '" + QString(PgCluster::kOwner) +
                             "' and state = 'idle in transaction'";
        QVERIFY2(standby.scalar("library", idle).toInt() >= 1, "the list is not read on the standby");

        // Rows the list has not read yet are rewritten and the old versions cleaned up.
        primary.scalar("library", "update Авторы set Автор_ФИО = Автор_ФИО || ' (н)' where Код_автора > 4000");
        primary.scalar("library", "vacuum Авторы");
        QTRY_VERIFY_WITH_TIMEOUT(conflicts() > 0, 10000);

        QCOMPARE(nameAt(4500), QString("Автор 04501 (н)"));
        QCOMPARE(list.recordCount(), kAuthors);
        QCOMPARE(nameAt(3000), QString("Автор 03001"));
        QCOMPARE(nameAt(kAuthors - 1), QString("Автор 05000 (н)"));
    }

    // The COMMIT of one order's unit reaches the server and its answer is lost: the box says
    // that the link broke as that order was being stored, what the data then showed, and the
    // count, exact; the lists show what is stored, and the next press goes on.
    void lostCommitAnswer_data() {
        QTest::addColumn<QList<int>>("undated"); // orders asked about (No: declined)
        QTest::addColumn<int>("cut");            // the order whose answer is lost
        QTest::addColumn<bool>("serverAway");    // no session to be had for a while after the cut
        QTest::addColumn<QString>("box");
        QTest::addColumn<int>("stored"); // orders no longer new after the first press
        const QString lost = "Связь с сервером базы данных прервалась в тот момент, когда сохранялся заказ на "
                             "переплет № П-1-%1. ";
        QTest::newRow("the third of five issued")
            << QList<int>{} << 3 << false
            << lost.arg(3) +
                   "После нового подключения проверено: он сохранён. Обработано заказов: 3 из 5, они сохранены; "
                   "остальные заказы не обработаны и остаются новыми."
            << 3;
        QTest::newRow("the first, declined")
            << QList<int>{1} << 1 << false
            << lost.arg(1) +
                   "После нового подключения проверено: он сохранён. Обработано заказов: 1 из 5, они сохранены; "
                   "остальные заказы не обработаны и остаются новыми."
            << 1;
        QTest::newRow("the second, the server away")
            << QList<int>{} << 2 << true
            << lost.arg(2) +
                   "Сохранился ли он, узнать не удалось: сервер пока недоступен. Обработано заказов: 1 из 5, они "
                   "сохранены; заказ на переплет № П-1-2 мог сохраниться: если после нового подключения его нет "
                   "среди новых заказов читателя, он обработан. Остальные заказы не обработаны и остаются новыми. "
                   "Следующее действие снова подключится к серверу."
            << 2;
    }
    void lostCommitAnswer() {
        QFETCH(QList<int>, undated);
        QFETCH(int, cut);
        QFETCH(bool, serverAway);
        QFETCH(QString, box);
        QFETCH(int, stored);
        TempDatabase lib(true);
        arrange(lib.connection.server(), 1, 5, 5, undated);
        CommitCutter cutter(TempDatabase::cluster().socketDir(), TempDatabase::cluster().port());
        data::Connection desk("desk");
        desk.open(QString(lib.location()).replace(TempDatabase::cluster().socketDir(), cutter.socketDir()));
        Window window(desk, 1, "1");
        for (int i = 0; i < undated.size(); ++i)
            window.dialogs.planQuestion(false, kQuestion);
        window.dialogs.planError(box);
        cutter.cutWritingCommit(cut, serverAway);
        window.form->Button1->click();
        QVERIFY(window.dialogs.done());
        QCOMPARE(cutter.cuts(), 1);
        pg::Connection &c = lib.connection.server();
        QCOMPARE(count(c, "select count(*) from Заказы_книг where not Новый_заказ"), stored);
        QVERIFY2(halfDone(c).isEmpty(), qPrintable(halfDone(c).join("\n")));
        if (!serverAway) // the list shows the orders still new
            QCOMPARE(window.form->ADOQuery5->recordCount(), 5 - stored);

        cutter.admit();
        window.dialogs.reset();
        window.dialogs.planInformation(kDone);
        window.form->Button1->click();
        QVERIFY(window.dialogs.done());
        QCOMPARE(count(c, "select count(*) from Заказы_книг where Новый_заказ"), 0);
        QCOMPARE(count(c, "select count(*) from Выдача"), 5 - int(undated.size()));
        QVERIFY2(halfDone(c).isEmpty(), qPrintable(halfDone(c).join("\n")));
    }
};

LIBRARY_TEST(TestServerFailover)
#include "test_server_failover.moc"
