// Several desks on one server: two circulation desks racing on one reader's orders, the
// server going away in the middle of a session, and the start-up failures a desk can meet.

#include "support/database.h"
#include "support/pg_cluster.h"
#include "support/registry.h"
#include "support/tool_run.h"

#include "app/forms.h"
#include "data/dataset.h"
#include "data/pg_connection.h"
#include "data/server_rights.h"
#include "data/statement.h"
#include "desk/circulation.h"
#include "shell/startup.h"
#include "ui/clock.h"
#include "ui/scripted_dialogs.h"

#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <optional>
#include <thread>

using namespace testing_support;

namespace {

using testing_support::ScopedEnv;

} // namespace

class TestServerDesks : public QObject {
    Q_OBJECT
private slots:
    // Two desks issue the same reader's orders at once, in opposite orders, while the
    // reader keeps ordering: each binding goes out once, the count in stock ends at
    // zero, and what each desk was told is what was stored.
    void twoDesksRaceOnOneReadersOrders() {
        TempDatabase lib(true);
        constexpr int kBindings = 6;
        lib.exec("insert into Читатели (Номер_билета) values ('1')");
        lib.exec("insert into Издание (Количество_наличия) values (" + QString::number(kBindings) + ")");
        for (int b = 1; b <= kBindings; ++b)
            lib.exec("insert into Переплеты (Номер_переплета, Код_издания, Наличие) values ('П-" + QString::number(b) +
                     "', 1, true)");
        // Orders 1–6 one for each binding, 7–10 a second order of bindings 1–4.
        for (int o = 1; o <= 10; ++o)
            lib.exec(
                "insert into Заказы_книг (Код_читателя, Код_номера_переплета, Новый_заказ, Выдать_ли) values (1, " +
                QString::number((o - 1) % kBindings + 1) + ", true, false)");

        // The desks as a librarian's server user with a librarian logged in (both desks carry
        // the one login's token); the reader's orders are written as the owner.
        const QString location = lib.locationAs(pg::Kind::Desk);
        lib.exec("insert into Библиотекари (Фамилия) values ('Смирнова')");
        lib.exec("insert into Пароли (Тип_пользователя, Код_библиотекаря, Пароль) values (0, 1, 'пароль')");
        pg::Connection first(location);
        const QString token = pg::login(first, pg::Kind::Desk, 1, "пароль");
        QVERIFY(!token.isEmpty());
        ui::FixedClock clock(QDateTime(QDate(2026, 12, 21), QTime(10, 0)), false);
        QList<int> issuedBy[2];
        QString failure[2];
        auto desk = [&](int which) {
            try {
                data::Connection c(which == 0 ? "desk-1" : "desk-2");
                c.open(location);
                pg::attach(c.server(), token);
                c.setServerSessionSetup([token](pg::Connection &session) { pg::attach(session, token); });
                QObject owner;
                desk::Circulation rules(c, clock, &owner);
                rules.startIssuing();
                for (int n = 0; n < 10; ++n) {
                    const int order = which == 0 ? n + 1 : 10 - n;
                    if (rules.issueOrder(order, 14) == desk::Circulation::Issue::Issued)
                        issuedBy[which] << order;
                }
            } catch (const std::exception &e) {
                failure[which] = QString::fromUtf8(e.what());
            }
        };
        QString readerFailure;
        auto reader = [&] {
            try {
                data::Connection c("reader");
                c.open(lib.location());
                for (int n = 0; n < 20; ++n)
                    c.exec("insert into Заказы_книг (Код_читателя, Код_номера_переплета, Новый_заказ) values (1, 5, "
                           "true)");
            } catch (const std::exception &e) {
                readerFailure = QString::fromUtf8(e.what());
            }
        };
        std::thread a(desk, 0), b(desk, 1), r(reader);
        a.join();
        b.join();
        r.join();
        QVERIFY2(failure[0].isEmpty(), qPrintable(failure[0]));
        QVERIFY2(failure[1].isEmpty(), qPrintable(failure[1]));
        QVERIFY2(readerFailure.isEmpty(), qPrintable(readerFailure));

        QCOMPARE(lib.scalar("select count(*) from Выдача").toInt(), kBindings);
        QCOMPARE(lib.scalar("select count(distinct Код_номера_переплета) from Выдача").toInt(), kBindings);
        QCOMPARE(lib.scalar("select count(*) from Переплеты where Наличие").toInt(), 0);
        QCOMPARE(lib.scalar("select Количество_наличия from Издание").toInt(), 0);
        // Each order issued by one desk only, and those are the orders stored as issued.
        const QSet<int> byA(issuedBy[0].begin(), issuedBy[0].end()), byB(issuedBy[1].begin(), issuedBy[1].end());
        QVERIFY(!byA.intersects(byB));
        QCOMPARE(byA.size() + byB.size(), kBindings);
        QSet<int> stored;
        const auto q = lib.connection.prepare("select Код_заказа from Заказы_книг where Выдать_ли order by Код_заказа");
        while (q->next())
            stored << int(q->integer(0));
        QCOMPARE(stored, byA + byB);
        QCOMPARE(lib.scalar("select count(*) from Заказы_книг").toInt(), 30); // the reader's orders all there
    }

    // A desk that waits on rows another desk holds gives up after its wait with a
    // message of its own, and nothing of its unit is stored.
    void waitingOnAnotherDeskIsToldInRussian() {
        TempDatabase lib(true);
        lib.exec("insert into Города (Город) values ('Тверь')");
        lib.exec("SET lock_timeout = '200ms'");
        data::Connection other("other");
        other.open(lib.locationAs(pg::Kind::Desk));
        other.server().exec("BEGIN");
        other.server().exec("update Города set Город = 'Омск'");
        try {
            lib.connection.transaction([&] {
                lib.exec("insert into Города (Город) values ('Тула')");
                lib.connection.lockRow("Города", "Код_города", 1);
            });
            QFAIL("the unit did not wait for the other desk");
        } catch (const data::DatabaseError &e) {
            QVERIFY2(e.message().contains("другое рабочее место"), qPrintable(e.message()));
            QVERIFY2(!e.message().contains("lock"), qPrintable(e.message()));
        }
        other.server().exec("ROLLBACK");
        QCOMPARE(lib.scalar("select count(*) from Города").toInt(), 1);
    }

    // The server restarts under an open session: the unit under way is undone and told as
    // a lost connection; the next action connects again and works, datasets included.
    void serverRestartedMidSession() {
        TempDatabase lib(true);
        lib.exec("insert into Читатели (Номер_билета) values ('1')");
        lib.exec("insert into Издание (Количество_наличия) values (1)");
        lib.exec("insert into Переплеты (Номер_переплета, Код_издания, Наличие) values ('П-1', 1, true)");
        lib.exec("insert into Заказы_книг (Код_читателя, Код_номера_переплета, Новый_заказ) values (1, 1, true)");
        ui::FixedClock clock(QDateTime(QDate(2026, 12, 21), QTime(10, 0)), false);
        QObject owner;
        desk::Circulation rules(lib.connection, clock, &owner);
        rules.startIssuing();

        try {
            lib.connection.transaction([&] {
                lib.exec("insert into Города (Город) values ('Тула')");
                TempDatabase::cluster().restart();
                lib.exec("insert into Города (Город) values ('Тверь')");
            });
            QFAIL("the unit went on over a lost connection");
        } catch (const data::DatabaseError &e) {
            QVERIFY2(e.message().contains("Связь с сервером базы данных потеряна"), qPrintable(e.message()));
        }
        QVERIFY(!lib.connection.inTransaction());
        QCOMPARE(lib.scalar("select count(*) from Города").toInt(), 0);

        // Work goes on: the order is issued whole, once.
        QCOMPARE(rules.issueOrder(1, 14), desk::Circulation::Issue::Issued);
        QCOMPARE(lib.scalar("select count(*) from Выдача").toInt(), 1);
        QCOMPARE(lib.scalar("select Количество_наличия from Издание").toInt(), 0);

        // A restart between actions, fast or immediate, right after one and after a pause:
        // the next action works at once, a list and a unit alike.
        for (const auto &[pause, immediate] : {std::pair{0, false}, {1200, false}, {0, true}, {1200, true}}) {
            TempDatabase::cluster().restart(immediate);
            QTest::qWait(pause);
            data::Query cities(lib.connection, "cities");
            cities.setSql("select * from Города");
            cities.open();
            // An immediate stop may lose the last commits of the tests' cluster, which does
            // not wait for its log: the list shows what the server holds.
            QCOMPARE(cities.recordCount(), lib.scalar("select count(*) from Города").toInt());
            TempDatabase::cluster().restart(immediate);
            QTest::qWait(pause);
            lib.connection.transaction([&] { lib.exec("insert into Города (Город) values ('Тула')"); });
            lib.exec("delete from Города");
        }
    }

    // However often other desks commit, a desk holds at most three server sessions: its
    // own and two read sessions, the lists past those read whole; every list shows its rows.
    void threeSessionsADesk_data() {
        QTest::addColumn<bool>("oneAction");
        QTest::newRow("each list opened on its own") << false;
        QTest::newRow("the lists of one action") << true;
    }
    void threeSessionsADesk() {
        QFETCH(bool, oneAction);
        TempDatabase lib(true);
        lib.exec("insert into Авторы (Автор_ФИО) select 'Автор ' || i from generate_series(1, 3000) i");
        lib.exec("insert into Издание (Количество_наличия) select 1 from generate_series(1, 3000)");
        lib.exec("insert into Переплеты (Номер_переплета, Код_издания, Наличие) "
                 "select 'П-' || i, i, true from generate_series(1, 3000) i");
        data::Connection other("other");
        other.open(lib.locationAs(pg::Kind::Desk));
        auto deskSessions = [&] {
            return other.server()
                       .scalar("select count(*) from pg_stat_activity where datname = current_database()")
                       .toInt() -
                   1;
        };
        const QStringList texts{"select * from Авторы order by Автор_ФИО",          "select * from Издание",
                                "select * from Переплеты order by Номер_переплета", "select * from Авторы",
                                "select * from Издание order by Код_издания desc",  "select * from Переплеты"};
        std::vector<std::unique_ptr<data::Query>> lists;
        int most = 0;
        {
            std::optional<data::ReadingMoment> moment;
            if (oneAction)
                moment.emplace();
            for (const QString &text : texts) {
                other.exec("update Города set Город = Город"); // another desk commits between the opens
                other.exec("insert into Города (Город) values ('Тула')");
                lists.push_back(std::make_unique<data::Query>(lib.connection, "q" + QString::number(lists.size())));
                lists.back()->setSql(text);
                lists.back()->open();
                most = std::max(most, deskSessions());
            }
        }
        // The newest list still reads in pages: room was made by the older ones, which
        // read the rest of their keys and gave their snapshot up.
        QVERIFY(lists.back()->holdsSnapshot());
        for (const auto &q : lists)
            QCOMPARE(q->recordCount(), 3000);
        QCOMPARE(lists[0]->cellText(2999, lists[0]->fieldIndex("Автор_ФИО")), QString("Автор 999"));
        QVERIFY2(most <= 3, qPrintable(QString::number(most)));
        if (oneAction)
            QVERIFY2(most <= 2, qPrintable(QString::number(most))); // one read session for all of them
    }

    // Start-up against a server that cannot be used: one clear message each, a failure
    // status, no window.
    void startUpFailures_data() {
        QTest::addColumn<QString>("database");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("said");
        const QString socket = TempDatabase::cluster().socketDir();
        TempDatabase::cluster().createDatabase("foreign_schema");
        {
            pg::Connection c(TempDatabase::cluster().conninfo("foreign_schema"));
            c.exec("create table заметки (x int)");
        }
        TempDatabase::cluster().requirePassword("desk", "верный");
        QTest::newRow("unreachable") << "host=" + socket + "/none dbname=library" << QString() << "недоступен";
        QTest::newRow("no such database")
            << TempDatabase::cluster().conninfo("nowhere") << QString() << "нет базы данных «nowhere»";
        QTest::newRow("refused password") << "host=" + socket + " dbname=postgres user=desk"
                                          << "неверный"
                                          << "не принял пароль";
        QTest::newRow("no password") << "host=" + socket + " dbname=postgres user=desk" << QString()
                                     << "требует пароль";
        QTest::newRow("foreign schema") << TempDatabase::cluster().conninfo("foreign_schema") << QString()
                                        << "нет базы данных библиотеки";
    }
    void startUpFailures() {
        QFETCH(QString, database);
        QFETCH(QString, password);
        QFETCH(QString, said);
        QTemporaryDir dir;
        const QString passfile = dir.filePath("pgpass");
        {
            QFile f(passfile);
            QVERIFY(f.open(QIODevice::WriteOnly));
            if (!password.isEmpty())
                f.write(("*:*:*:desk:" + password + "\n").toUtf8());
            f.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        }
        ScopedEnv location("LIBRARY_DATABASE", database);
        ScopedEnv pass("PGPASSFILE", passfile);
        ui::ScriptedDialogs dialogs;
        dialogs.planError();
        QVERIFY(shell::run() != 0);
        QVERIFY(dialogs.done());
        const QString message = dialogs.errors().value(0);
        QVERIFY2(message.contains(said), qPrintable(message));
        QVERIFY2(message.contains("переменная окружения LIBRARY_DATABASE"), qPrintable(message));
        QVERIFY2(!message.contains(password.isEmpty() ? "\x01" : password), qPrintable(message));
        for (int n = 1; n <= 22; ++n)
            QVERIFY(!app::forms().form(n));
    }

    // The right password from the password file: the desk starts.
    void startsWithThePasswordFile() {
        TempDatabase::cluster().requirePassword("desk", "верный");
        pg::Connection admin(TempDatabase::cluster().conninfo("postgres"));
        admin.exec("DROP DATABASE IF EXISTS desk_library WITH (FORCE)");
        admin.exec("CREATE DATABASE desk_library TEMPLATE library_template");
        pg::Connection library(TempDatabase::cluster().conninfo("desk_library"));
        pg::grantKind(library, "desk", pg::Kind::Desk);
        QTemporaryDir dir;
        QFile f(dir.filePath("pgpass"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("*:*:*:desk:верный\n");
        f.close();
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        ScopedEnv pass("PGPASSFILE", f.fileName());
        data::Connection c("desk");
        c.open("host=" + TempDatabase::cluster().socketDir() + " dbname=desk_library user=desk");
        QVERIFY(c.isServer());
        data::Query q(c, "q");
        q.setSql("select * from Города");
        q.open();
        QCOMPARE(q.recordCount(), 0);
    }
};

LIBRARY_TEST(TestServerDesks)
#include "test_server_desks.moc"
