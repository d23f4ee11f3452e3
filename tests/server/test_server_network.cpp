// A desk's links to the server and what the network does to them, on the tests' own cluster
// reached through a TCP forwarder of the tests' own: the settings each session carries (the
// administrator's standing), a host that hangs, a link that goes silent in the middle of a
// unit, an answer lost after its statement reached the server, and the login window after
// the server restarted or ended its session.

#include "support/pg_cluster.h"
#include "support/registry.h"
#include "support/tcp_proxy.h"

#include "app/Unit2.h"
#include "app/forms.h"
#include "app/session.h"
#include "data/connection.h"
#include "data/dataset.h"
#include "data/pg_connection.h"
#include "data/pg_database.h"
#include "data/server_rights.h"
#include "data/statement.h"
#include "ui/controls.h"
#include "ui/form.h"
#include "ui/scripted_dialogs.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTest>
#include <QThread>

#include <libpq-fe.h>

#include <memory>
#include <vector>

using namespace testing_support;

namespace {

const QString kLibrary = QStringLiteral("network");
const QString kDesk = QStringLiteral("desk_net");

// What libpq says a connection was made with.
QString option(pg::Connection &c, const char *keyword) {
    QString value;
    PQconninfoOption *all = PQconninfo(c.handle());
    for (PQconninfoOption *o = all; o && o->keyword; ++o)
        if (qstrcmp(o->keyword, keyword) == 0 && o->val)
            value = QString::fromUtf8(o->val);
    PQconninfoFree(all);
    return value;
}

// A setting in force on a session, in its own unit (ms for the timeouts).
qint64 setting(pg::Connection &c, const QString &name) {
    return c.scalar("SELECT setting::bigint FROM pg_settings WHERE name = $1", {name}).toLongLong();
}

qint64 setting(data::ReadSnapshot &s, const QString &name) {
    const auto q = s.prepare("SELECT setting::bigint FROM pg_settings WHERE name = '" + name + "'");
    return q->next() ? q->integer(0) : -1;
}

// A message with the names it quotes («…») taken out holds no Latin letter: none of libpq's words.
bool russianAlone(const QString &message) {
    static const QRegularExpression quoted("«[^»]*»"), latin("[A-Za-z]");
    QString rest = message;
    rest.remove(quoted);
    rest.remove("statement_timeout").remove("lock_timeout").remove("library-db");
    return !rest.contains(latin);
}

} // namespace

class TestServerNetwork : public QObject {
    Q_OBJECT
    std::unique_ptr<PgCluster> cluster_;
    qint64 language_ = 0;

    QString socket() const { return cluster_->socketDir() + "/.s.PGSQL.5432"; }
    QString through(const TcpProxy &proxy, const QString &user = kDesk) const {
        return "host=127.0.0.1 port=" + QString::number(proxy.port()) + " dbname=" + kLibrary + " user=" + user;
    }
    std::unique_ptr<pg::Connection> admin() { return std::make_unique<pg::Connection>(cluster_->conninfo(kLibrary)); }
    QString address() {
        return admin()->scalar("SELECT \"Язык\" FROM \"Языки\" WHERE \"Код_языка\" = $1", {language_}).toString();
    }
    // Whether the server still has a session of that backend.
    bool serverHas(const QString &pid) {
        return admin()->scalar("SELECT count(*) FROM pg_stat_activity WHERE pid = " + pid).toInt() > 0;
    }
    // The language's name changed in one unit of a desk on `c`.
    void changeAddress(data::Connection &c, const QString &to, const std::function<void()> &before = {}) {
        c.transaction([&] {
            c.lockRow("Языки", "Код_языка", language_);
            if (before)
                before();
            c.prepare("UPDATE \"Языки\" SET \"Язык\" = '" + to +
                      "' WHERE \"Код_языка\" = " + QString::number(language_))
                ->next();
        });
    }

private slots:
    void initTestCase() {
        cluster_ = std::make_unique<PgCluster>();
        pg::Connection owner(cluster_->createDatabase(kLibrary));
        pg::createDatabase(owner);
        for (const QString &user : {kDesk, QString("desk_slow"), QString("desk_own")}) {
            cluster_->createUser(user);
            pg::grantKind(owner, user, pg::Kind::Desk);
        }
        owner.query("INSERT INTO \"Языки\" (\"Язык\") VALUES ('русский')");
        language_ = owner.scalar("SELECT lastval()").toLongLong();
        owner.query("INSERT INTO \"Библиотекари\" (\"Фамилия\", \"Имя\") VALUES ('Смирнова', 'Ольга')");
        // An administrator's own limits for one server user, and for one user in this database.
        owner.exec("ALTER ROLE desk_slow SET statement_timeout = '2s'");
        owner.exec("ALTER ROLE desk_own IN DATABASE " + kLibrary + " SET lock_timeout = '3s'");
    }

    // Each session's limits: the program's own where the administrator set none, the
    // administrator's where set (for the user, for the user in the database); the unit
    // session alone has the server end a unit left idle; every connection gives up on a
    // host in seconds and probes a silent link, and a desk's writing session, given several
    // hosts, goes to the one that takes writes.
    void settingsOfEachSession_data() {
        QTest::addColumn<QString>("user");
        QTest::addColumn<qint64>("statement");
        QTest::addColumn<qint64>("lock");
        QTest::addColumn<qint64>("readStatement");
        QTest::newRow("none set") << kDesk << qint64(data::Connection::kServerStatementMs)
                                  << qint64(data::Connection::kServerLockWaitMs)
                                  << qint64(data::Connection::kServerReadStatementMs);
        QTest::newRow("the user's statement_timeout")
            << "desk_slow" << qint64(2000) << qint64(data::Connection::kServerLockWaitMs) << qint64(2000);
        QTest::newRow("the user's lock_timeout in this database")
            << "desk_own" << qint64(data::Connection::kServerStatementMs) << qint64(3000)
            << qint64(data::Connection::kServerReadStatementMs);
    }
    void settingsOfEachSession() {
        QFETCH(QString, user);
        QFETCH(qint64, statement);
        QFETCH(qint64, lock);
        QFETCH(qint64, readStatement);
        data::Connection c("settings");
        c.open(cluster_->conninfo(kLibrary, user));
        pg::Connection &unit = c.server();
        QCOMPARE(setting(unit, "statement_timeout"), statement);
        QCOMPARE(setting(unit, "lock_timeout"), lock);
        QCOMPARE(setting(unit, "idle_in_transaction_session_timeout"), statement);
        QCOMPARE(unit.statementTimeoutMs(), int(statement));
        const std::shared_ptr<data::ReadSnapshot> read = c.readSnapshot();
        QVERIFY(read);
        QCOMPARE(setting(*read, "statement_timeout"), readStatement);
        QCOMPARE(setting(*read, "idle_in_transaction_session_timeout"), qint64(0));
        QCOMPARE(option(unit, "connect_timeout"), QString("5"));
        QCOMPARE(option(unit, "keepalives"), QString("1"));
        QCOMPARE(option(unit, "keepalives_idle"), QString("10"));
        QCOMPARE(option(unit, "tcp_user_timeout"), QString("20000"));
        QCOMPARE(option(unit, "target_session_attrs"), QString("any")); // one host: nothing to choose
    }

    // Given several hosts, of which the first hangs (a link is accepted and never answered),
    // the desk reaches the second within seconds, its writing session asking for the one that
    // takes writes; a string's own connect_timeout stands.
    void aHangingHostCostsSeconds() {
        TcpProxy hanging(socket());
        hanging.silenceNewLinks(true);
        const QString several = "host=127.0.0.1," + cluster_->socketDir() + " port=" + QString::number(hanging.port()) +
                                ",5432 dbname=" + kLibrary + " user=" + kDesk;
        QElapsedTimer took;
        took.start();
        data::Connection c("several");
        c.open(several + " connect_timeout=2");
        QVERIFY2(took.elapsed() < 30000, qPrintable(QString::number(took.elapsed())));
        QCOMPARE(QString::fromUtf8(PQhost(c.server().handle())), cluster_->socketDir());
        QCOMPARE(option(c.server(), "target_session_attrs"), QString("read-write"));
        QCOMPARE(option(c.server(), "connect_timeout"), QString("2"));
        QCOMPARE(c.server().scalar("SELECT 1").toInt(), 1);
    }

    // A link that goes silent in the middle of a unit (nothing forwarded, nothing closed):
    // the statement fails once the statement timeout in force and a little more have passed,
    // saying that the server does not answer and that nothing was stored; the server ends the
    // abandoned unit by itself, so another desk changes the same row; the desk's next action
    // connects anew.
    void aSilentLinkInTheMiddleOfAUnit() {
        TcpProxy proxy(socket());
        data::Connection c("silent");
        c.open(through(proxy, "desk_slow")); // the administrator's 2 s is the limit in force
        const QString before = address();
        const QString pid = c.server().scalar("SELECT pg_backend_pid()").toString();
        const int deadline = c.server().deadlineMs();
        QCOMPARE(deadline, 2000 + pg::Connection::kGraceMs);
        QElapsedTimer waited;
        QString message, state;
        try {
            changeAddress(c, "не сохранится", [&] {
                proxy.cut();
                waited.start();
            });
        } catch (const data::DatabaseError &e) {
            message = e.message();
            state = e.state();
        }
        const qint64 took = waited.elapsed();
        QCOMPARE(message, pg::noAnswerText(deadline));
        QCOMPARE(state, QString("08006"));
        QVERIFY2(took >= deadline - 100 && took < deadline + 5000, qPrintable(QString::number(took)));
        QVERIFY(!c.server().isConnected());

        data::Connection other("other desk");
        other.open(cluster_->conninfo(kLibrary, kDesk));
        changeAddress(other, "другое место"); // waits at most until the server ends the silent unit
        QCOMPARE(address(), QString("другое место"));
        QVERIFY(!serverHas(pid));

        changeAddress(c, before); // a new link, forwarded
        QCOMPARE(address(), before);
    }

    // A link closed right after a message went through: after the commit, what the unit did
    // may be stored and is: the desk is told it is not known (never that nothing was
    // stored); after a statement inside the unit, nothing is stored and it says so. The next
    // action connects anew either way.
    void aLinkClosedAfterAMessage_data() {
        QTest::addColumn<QByteArray>("after");
        QTest::addColumn<bool>("stored");
        QTest::newRow("the commit") << QByteArray("COMMIT") << true;
        QTest::newRow("a statement of the unit") << QByteArray("UPDATE") << false;
    }
    void aLinkClosedAfterAMessage() {
        QFETCH(QByteArray, after);
        QFETCH(bool, stored);
        TcpProxy proxy(socket());
        data::Connection c("closing");
        c.open(through(proxy));
        const QString before = address();
        const QString changed = "изменено"; // the needle is not in the statement itself
        proxy.closeAfter(after);
        bool unknown = false;
        QString message;
        try {
            changeAddress(c, changed);
        } catch (const data::OutcomeUnknown &e) {
            unknown = true;
            message = e.message();
        } catch (const data::DatabaseError &e) {
            message = e.message();
        }
        QCOMPARE(proxy.closedAfter(), 1);
        QVERIFY2(unknown == stored, qPrintable(message));
        QVERIFY2(stored ? message.contains("неизвестно, сохранено ли") : message == pg::connectionLostText(),
                 qPrintable(message));
        QVERIFY2(russianAlone(message), qPrintable(message));
        QCOMPARE(address(), stored ? changed : before);
        proxy.closeAfter({});
        changeAddress(c, before);
        QCOMPARE(address(), before);
    }

    // A reconnect the server turns away (a host that no longer answers) is told in Russian
    // alone; libpq's words stay in the detail.
    void aRefusedReconnectIsToldInRussian() {
        TcpProxy proxy(socket());
        data::Connection c("refused");
        c.open(through(proxy));
        proxy.closeAfter("SELECT 1");
        const auto failure = [&](const QString &sql) {
            try {
                c.prepare(sql)->next();
            } catch (const data::DatabaseError &e) {
                return std::pair{e.message(), e.detail()};
            }
            return std::pair{QString(), QString()};
        };
        const auto [lost, lostDetail] = failure("SELECT 1");
        QCOMPARE(lost, pg::connectionLostText());
        QVERIFY(!lostDetail.isEmpty());
        proxy.silenceNewLinks(true);
        const auto [refused, refusedDetail] = failure("SELECT 2"); // the reconnect itself is turned away
        QVERIFY2(refused.startsWith(pg::connectionLostText()), qPrintable(refused));
        QVERIFY2(russianAlone(refused), qPrintable(refused));
        QVERIFY2(!refusedDetail.isEmpty() && !refused.contains(refusedDetail), qPrintable(refusedDetail));
    }

    // A unit's statements with parameters are prepared once on the session and then only
    // bound and run: run twice, the session holds the same prepared statements, each run
    // twice; a statement failing in the pipeline that prepares it leaves the session sound
    // for the next run; after a reconnect they are prepared again.
    void aUnitsStatementsArePreparedOnce() {
        data::Connection c("prepared");
        c.open(cluster_->conninfo(kLibrary, kDesk));
        const auto unit = [&](const QVariant &name) {
            c.transaction([&] {
                c.lockRow("Языки", "Код_языка", language_);
                const auto change = c.prepare("UPDATE \"Языки\" SET \"Язык\" = :name WHERE \"Код_языка\" = :key");
                change->bind(0, name);
                change->bind(1, language_);
                change->next();
                const auto read = c.prepare("SELECT * FROM \"Языки\" WHERE \"Код_языка\" = :key");
                read->bind(0, language_);
                QCOMPARE(read->columnName(1), QString("Язык")); // its columns before it runs
                QVERIFY(read->next());
                QCOMPARE(read->value(1), name);
            });
        };
        // The session's prepared statements: how many, and the runs of each.
        const auto held = [&] {
            const pg::Result r = c.server().query(
                "SELECT generic_plans + custom_plans FROM pg_prepared_statements WHERE statement LIKE '%Языки%' "
                "ORDER BY name");
            QList<qint64> runs;
            for (int i = 0; i < r.rows(); ++i)
                runs << r.integer(i, 0);
            return runs;
        };
        unit(QString("первый"));
        QCOMPARE(held(), QList<qint64>({1, 1, 1}));
        unit(QString("второй"));
        QCOMPARE(held(), QList<qint64>({2, 2, 2}));
        const int prepared = c.server().preparedCount();
        unit(QString("третий"));
        QCOMPARE(c.server().preparedCount(), prepared); // nothing new to prepare

        const QString pid = c.server().scalar("SELECT pg_backend_pid()").toString();
        admin()->exec("SELECT pg_terminate_backend(" + pid + ")");
        QTRY_VERIFY_WITH_TIMEOUT(!serverHas(pid), 10000);
        QThread::msleep(pg::Connection::kQuietMs); // the next action checks the session and finds it gone
        QString refusedWith = "nothing";
        try {
            unit(QString("я").repeated(300)); // longer than the column: the update fails where it is prepared
        } catch (const data::DatabaseError &e) {
            refusedWith = e.state();
        }
        QVERIFY2(refusedWith == "23514", qPrintable(refusedWith)); // the length check
        unit(QString("после переподключения"));
        QCOMPARE(held(), QList<qint64>({2, 2, 1})); // the lock and the update were prepared by the refused run
        QCOMPARE(address(), QString("после переподключения"));
    }

    // A handful of desks, each opening long lists in separate actions while another desk
    // commits between them, then logging in (its sessions get a setup) while those lists stay
    // open, then opening them again: no desk ever holds more than its unit session and two
    // read sessions, counted by the server.
    void atMostThreeSessionsPerDesk() {
        {
            auto owner = admin();
            owner->exec("INSERT INTO \"Языки\" (\"Язык\") SELECT 'язык ' || g FROM generate_series(1, 20000) g");
        }
        auto writer = admin();
        auto watch = admin();
        const auto peak = [&] {
            return watch
                ->scalar("SELECT coalesce(max(n), 0) FROM (SELECT count(*) AS n FROM pg_stat_activity WHERE "
                         "datname = current_database() AND application_name LIKE 'desk %' GROUP BY "
                         "application_name) s")
                .toInt();
        };
        struct Desk {
            std::unique_ptr<data::Connection> connection;
            std::vector<std::unique_ptr<data::Query>> lists;
        };
        std::vector<Desk> desks(4);
        int most = 0;
        const auto open = [&](Desk &desk, int lists) {
            for (int i = 0; i < lists; ++i) {
                writer->exec("UPDATE \"Языки\" SET \"Сокращение\" = 'р' WHERE \"Код_языка\" = " +
                             QString::number(language_));
                auto q = std::make_unique<data::Query>(*desk.connection, "q");
                q->setSql(i % 2 ? "select * from Языки order by Язык;" : "select * from Языки order by Код_языка;");
                q->open();
                desk.lists.push_back(std::move(q));
                most = std::max(most, peak());
            }
        };
        for (size_t d = 0; d < desks.size(); ++d) {
            desks[d].connection = std::make_unique<data::Connection>("desk" + QString::number(d));
            desks[d].connection->open(cluster_->conninfo(kLibrary, kDesk) + " application_name='desk " +
                                      QString::number(d) + "'");
            open(desks[d], 4);
        }
        for (Desk &desk : desks) {
            desk.connection->setServerSessionSetup([](pg::Connection &session) { session.exec("SELECT 1"); });
            open(desk, 4);
        }
        QVERIFY2(most >= 2, qPrintable(QString::number(most))); // the lists do hold read sessions
        QVERIFY2(most <= 3, qPrintable(QString::number(most)));
        for (Desk &desk : desks)
            desk.lists.clear();
        QVERIFY2(peak() <= 3, qPrintable(QString::number(peak())));
    }

    // The login window open while the server restarts (fast or as in a crash) or ends its
    // idle session: choosing a role connects anew and lists the names, with no box.
    void loginWindowAfterTheSessionWent_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("fast restart") << "fast";
        QTest::newRow("immediate restart") << "immediate";
        QTest::newRow("session ended by the server") << "terminated";
    }
    void loginWindowAfterTheSessionWent() {
        QFETCH(QString, how);
        qputenv("LIBRARY_DATABASE", cluster_->conninfo(kLibrary, kDesk).toUtf8());
        ui::ScriptedDialogs dialogs;
        app::session() = TUserSession{};
        TForm2 login;
        app::forms().setForm(2, &login);
        const auto finish = qScopeGuard([] {
            app::forms().clear();
            app::session() = TUserSession{};
            qunsetenv("LIBRARY_DATABASE");
        });
        const auto choose = [](ui::ComboBox *list, const QString &text) {
            const int index = list->findText(text);
            QVERIFY2(index >= 0, qPrintable("no entry " + text + " in " + list->objectName()));
            list->setCurrentIndex(index);
            emit list->activated(index);
        };
        choose(login.ComboBox1, "Библиотекарь");
        QCOMPARE(login.ComboBox2->itemCount(), 1);
        if (how == "terminated") {
            const QString pid = login.ADOConnection1.server().scalar("SELECT pg_backend_pid()").toString();
            admin()->exec("SELECT pg_terminate_backend(" + pid + ")");
            QTRY_VERIFY_WITH_TIMEOUT(!serverHas(pid), 10000);
        } else {
            cluster_->restart(how == "immediate");
        }
        choose(login.ComboBox1, "Библиотекарь");
        QVERIFY2(dialogs.done() && dialogs.shown().isEmpty(), qPrintable(dialogs.texts().join("; ")));
        QCOMPARE(login.ComboBox2->itemCount(), 1);
    }
};

LIBRARY_TEST(TestServerNetwork)
#include "test_server_network.moc"
