// Server users and their rights, on the tests' own cluster with real roles: what each kind
// of server user may read and write, from a plain client connection, before and after a
// login; which rows a reader terminal sees; its orders; the login checked on the server
// through the login window, the plain-text replacement at a first login; logins that wait
// on no other computer; guessing slowed; the token's life; who may connect; the desk's
// other sessions knowing who logged in; and the grant and check commands.

#include "support/pg_cluster.h"
#include "support/registry.h"

#include "admin/Unit3.h"
#include "app/Unit2.h"
#include "app/forms.h"
#include "app/passwords.h"
#include "app/session.h"
#include "data/dataset.h"
#include "data/pg_database.h"
#include "data/schema.h"
#include "data/server_rights.h"
#include "data/statement.h"
#include "reader/Unit22.h"
#include "reader/Unit5.h"
#include "reader/orders.h"
#include "ui/controls.h"
#include "ui/form.h"
#include "ui/scripted_dialogs.h"

#include <QElapsedTimer>
#include <QLineEdit>
#include <QMutex>
#include <QProcess>
#include <QPushButton>
#include <QTest>

#include <libpq-fe.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

using namespace testing_support;

namespace {

const QString kLibrary = QStringLiteral("roles");

// The passwords of the seeded accounts.
const QString kReaderPassword = QStringLiteral("Читатель-1"), kOtherPassword = QStringLiteral("другой пароль"),
              kLibrarianPassword = QStringLiteral("библиотекарь"), kAdminPassword = QStringLiteral("админ 42");

struct Seeded {
    qint64 reader = 0, other = 0, librarian = 0, inStock = 0, out = 0, publication = 0;
};

// What each kind of server user may do with each relation, written out here as the library
// means it, not read from the code that grants it: 'r' reads, 'w' also writes; absent: nothing.
QString expectedRights(const QString &relation, pg::Kind kind) {
    static const QStringList accounts = {"Пароли", "Запрос7_Пароли_Библиотекарей", "Запрос8_Пароли_Читателей"};
    static const QStringList circulation = {"Заказы_книг", "Выдача", "Запрос1_Выданные_книги",
                                            "Запрос2_Заказанные_книги"};
    if (relation == "Администратор")
        return {};
    if (relation == "library_reader_cards")
        return "r";
    if (relation == "library_librarian_names")
        return kind == pg::Kind::Reader ? "" : "r";
    if (accounts.contains(relation))
        return kind == pg::Kind::Admin ? "w" : "";
    if (relation == "Читатели")
        return kind == pg::Kind::Admin ? "w" : "r";
    if (relation == "Библиотекари")
        return kind == pg::Kind::Admin ? "w" : kind == pg::Kind::Desk ? "r" : "";
    if (circulation.contains(relation))
        return kind == pg::Kind::Desk ? "w" : kind == pg::Kind::Reader ? "r" : "";
    return kind == pg::Kind::Desk ? "w" : "r"; // the catalogue and the holdings
}

// The relations with persons' rows in them, closed to every kind before a login.
bool personal(const QString &relation) {
    static const QStringList all = {"Читатели",
                                    "Библиотекари",
                                    "Пароли",
                                    "Выдача",
                                    "Заказы_книг",
                                    "Запрос1_Выданные_книги",
                                    "Запрос2_Заказанные_книги",
                                    "Запрос7_Пароли_Библиотекарей",
                                    "Запрос8_Пароли_Читателей"};
    return all.contains(relation);
}

QString userOf(pg::Kind kind) { return "user_" + pg::kindWord(kind); }

// One statement inside a unit that is undone: its SQLSTATE when refused; else its first
// value when it gives one (a count), else empty.
QString outcome(pg::Connection &c, const QString &sql) {
    QString said;
    c.exec("BEGIN");
    try {
        const pg::Result r = c.query(sql);
        if (r.rows() > 0 && r.columns() > 0)
            said = r.text(0, 0);
    } catch (const data::DatabaseError &e) {
        said = e.state();
    }
    c.exec("ROLLBACK");
    return said;
}

// How many rows `sql` (an UPDATE or DELETE) changed, as one value.
QString counted(const QString &sql) { return "WITH changed AS (" + sql + " RETURNING 1) SELECT count(*) FROM changed"; }

qint64 msSince(const QElapsedTimer &t) { return t.elapsed(); }

QList<qint64> keys(pg::Connection &c, const QString &sql) {
    const pg::Result r = c.query(sql);
    QList<qint64> out;
    for (int i = 0; i < r.rows(); ++i)
        out << r.integer(i, 0);
    return out;
}

} // namespace

class TestServerRoles : public QObject {
    Q_OBJECT
    std::unique_ptr<PgCluster> cluster_;
    Seeded s_;

    std::unique_ptr<pg::Connection> owner() {
        return std::make_unique<pg::Connection>(cluster_->conninfo(kLibrary, PgCluster::kOwner));
    }
    std::unique_ptr<pg::Connection> superuser() {
        return std::make_unique<pg::Connection>(cluster_->conninfo(kLibrary));
    }
    std::unique_ptr<pg::Connection> as(pg::Kind kind, const QString &suffix = {}) {
        return std::make_unique<pg::Connection>(cluster_->conninfo(kLibrary, userOf(kind) + suffix));
    }
    // The account each kind logs in with here, and its password.
    qint32 accountOf(pg::Kind kind) const {
        return kind == pg::Kind::Reader ? qint32(s_.reader) : kind == pg::Kind::Desk ? qint32(s_.librarian) : 0;
    }
    static QString passwordOf(pg::Kind kind) {
        return kind == pg::Kind::Reader ? kReaderPassword
               : kind == pg::Kind::Desk ? kLibrarianPassword
                                        : kAdminPassword;
    }
    // A plain client connection of a kind's server user with that kind's account logged in by
    // the server's login: reader 1 at a terminal, the librarian at a desk, the administrator.
    std::unique_ptr<pg::Connection> loggedIn(pg::Kind kind, QString *token = nullptr) {
        auto c = as(kind);
        const QString t = pg::login(*c, kind, accountOf(kind), passwordOf(kind));
        if (t.isEmpty())
            QTest::qFail("the login was refused", __FILE__, __LINE__);
        if (token)
            *token = t;
        return c;
    }
    std::unique_ptr<pg::Connection> terminal(QString *token = nullptr) { return loggedIn(pg::Kind::Reader, token); }
    QString storedPassword(qint64 reader) {
        return owner()->scalar("SELECT \"Пароль\" FROM \"Пароли\" WHERE \"Код_читателя\" = $1", {reader}).toString();
    }
    void setTiming(const QString &pause, const QString &wait) {
        superuser()->query("UPDATE library_login_timing SET failure_pause = $1::interval, queue_wait = $2::interval",
                           {pause, wait});
    }

private slots:
    void initTestCase() {
        passwords::useFastHashingForTests();
        cluster_ = std::make_unique<PgCluster>();
        {
            pg::Connection admin(cluster_->createDatabase(kLibrary));
            pg::createDatabase(admin); // written by the cluster's superuser, given to the database's owner
            // Each kind's server user, and a second one as another computer of that kind; without
            // a connection limit, as the cases open many sessions one after another.
            for (const pg::KindDescription &k : pg::kinds())
                for (const QString &suffix : {QString(), QString("_2")}) {
                    cluster_->createUser(userOf(k.kind) + suffix);
                    pg::grantKind(admin, userOf(k.kind) + suffix, k.kind, -1);
                }
            cluster_->createUser("user_none");
        }
        // The login's own pauses, short for the cases (the cases on guessing set theirs).
        setTiming("200 ms", "1 s");
        auto o = owner();
        auto id = [&](const QString &sql, const QVariantList &values = {}) {
            o->query(sql, values);
            return o->scalar("SELECT lastval()").toLongLong();
        };
        s_.reader = id("INSERT INTO \"Читатели\" (\"Номер_билета\", \"Фамилия\", \"Адрес\") VALUES ('0001', "
                       "'Иванов', 'ул. Ленина, 1')");
        s_.other = id("INSERT INTO \"Читатели\" (\"Номер_билета\", \"Фамилия\", \"Адрес\") VALUES ('0002', "
                      "'Петров', 'ул. Мира, 2')");
        s_.librarian = id("INSERT INTO \"Библиотекари\" (\"Фамилия\", \"Имя\") VALUES ('Смирнова', 'Ольга')");
        id("INSERT INTO \"Пароли\" (\"Тип_пользователя\", \"Код_читателя\", \"Пароль\") VALUES (1, $1, $2)",
           {s_.reader, passwords::hash(kReaderPassword)});
        // Left as plain text, as an old file brought over keeps it until its first login.
        id("INSERT INTO \"Пароли\" (\"Тип_пользователя\", \"Код_читателя\", \"Пароль\") VALUES (1, $1, $2)",
           {s_.other, kOtherPassword});
        id("INSERT INTO \"Пароли\" (\"Тип_пользователя\", \"Код_библиотекаря\", \"Пароль\") VALUES (0, $1, $2)",
           {s_.librarian, passwords::hash(kLibrarianPassword)});
        o->query("INSERT INTO \"Администратор\" VALUES (1, $1)", {passwords::hash(kAdminPassword)});
        s_.publication = id("INSERT INTO \"Издание\" (\"Количество_общее\", \"Количество_наличия\") VALUES (2, 1)");
        s_.inStock = id("INSERT INTO \"Переплеты\" (\"Номер_переплета\", \"Код_издания\", \"Наличие\") VALUES "
                        "('П-1', $1, true)",
                        {s_.publication});
        s_.out = id("INSERT INTO \"Переплеты\" (\"Номер_переплета\", \"Код_издания\", \"Наличие\") VALUES "
                    "('П-2', $1, false)",
                    {s_.publication});
        for (qint64 who : {s_.reader, s_.other}) {
            id("INSERT INTO \"Выдача\" (\"Код_читателя\", \"Код_номера_переплета\", \"Дата_выдачи\", \"Срок\", "
               "\"Вернули\") VALUES ($1, $2, '2026-02-01', 14, false)",
               {who, s_.out});
            id("INSERT INTO \"Заказы_книг\" (\"Код_читателя\", \"Код_номера_переплета\", \"Выдать_ли\", "
               "\"На_количество_дней\", \"Новый_заказ\") VALUES ($1, $2, false, 0, true)",
               {who, s_.inStock});
        }
    }
    void cleanupTestCase() {
        cluster_.reset();
        passwords::useFastHashingForTests(false);
    }

    // Every table and view read by each kind of server user from a plain client connection,
    // before and after a login of that kind: refused by the server (insufficient privilege)
    // where the kind's job does not need it; personal rows none before the login, and after it
    // every row the kind keeps (a reader's own only); the catalogue and the login window's
    // lists at any time.
    void everyRelationReadByEachKind_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("relation");
        QTest::addColumn<bool>("login");
        QStringList relations;
        for (const schema::Relation &r : schema::relations())
            relations << r.name;
        relations << "library_reader_cards"
                  << "library_librarian_names";
        for (const pg::KindDescription &k : pg::kinds())
            for (bool login : {false, true})
                for (const QString &r : relations)
                    QTest::newRow(qPrintable(k.word + (login ? " logged in" : " before a login") + " reads " + r))
                        << int(k.kind) << r << login;
    }
    void everyRelationReadByEachKind() {
        QFETCH(int, kind);
        QFETCH(QString, relation);
        QFETCH(bool, login);
        const pg::Kind k = pg::Kind(kind);
        const auto c = login ? loggedIn(k) : as(k);
        const QString count = "SELECT count(*) FROM " + schema::quoted(relation);
        const QString seen = outcome(*c, count);
        if (expectedRights(relation, k).isEmpty()) {
            QCOMPARE(seen, QString("42501"));
            return;
        }
        if (!personal(relation)) {
            QVERIFY2(seen != "42501", qPrintable(seen));
            return;
        }
        if (!login) {
            QCOMPARE(seen, QString("0"));
            return;
        }
        const bool own = k == pg::Kind::Reader;
        const QString all =
            owner()
                ->scalar(count + (own ? " WHERE \"Код_читателя\" = " + QString::number(s_.reader) : QString()))
                .toString();
        QVERIFY2(all.toInt() > 0, "the seed leaves the relation empty");
        QCOMPARE(seen, all);
    }

    // Writes, and what lies beside the library's tables, as each kind with and without a
    // login: the cases a person at a reader terminal or at a desk would try first, and what
    // each must be able to do. Expected: empty when it ran, a SQLSTATE when refused, the
    // number of rows changed for the counted ones.
    void writesByEachKind_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("login");
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("expected");
        const auto row = [](pg::Kind k, bool login, const char *name, const QString &sql, const QString &expected) {
            QTest::newRow(qPrintable(pg::kindWord(k) + (login ? ": " : " before a login: ") + name))
                << int(k) << login << sql << expected;
        };
        const QString loan = "INSERT INTO \"Выдача\" (\"Код_читателя\", \"Код_номера_переплета\") VALUES (1, 1)";
        const QString adminPassword = "UPDATE \"Администратор\" SET \"Пароль_Администратора\" = 'x'";
        const QString order = "INSERT INTO \"Заказы_книг\" (\"Код_читателя\", \"Код_номера_переплета\", "
                              "\"Выдать_ли\", \"На_количество_дней\", \"Новый_заказ\") VALUES ";
        const QString refused = "42501";
        for (const pg::KindDescription &k : pg::kinds())
            for (bool login : {false, true}) {
                row(k.kind, login, "overwrites the administrator's password", adminPassword, refused);
                row(k.kind, login, "reads the logins' record", "SELECT * FROM library_tokens", refused);
                row(k.kind, login, "writes itself a login",
                    "INSERT INTO library_tokens VALUES (sha256('x'), session_user, 'admin', NULL, now())", refused);
                row(k.kind, login, "reads the login's timing", "SELECT * FROM library_login_timing", refused);
                row(k.kind, login, "hashes through the server's helper", "SELECT library_password_hash('x')", refused);
                row(k.kind, login, "forges a token",
                    "SELECT CASE WHEN set_config('library.token', 'x', false) = 'x' THEN (SELECT count(*) FROM "
                    "\"Читатели\") END",
                    "LB003");
            }
        const pg::Kind R = pg::Kind::Reader, D = pg::Kind::Desk, A = pg::Kind::Admin;
        row(R, true, "writes a loan", loan, refused);
        row(R, true, "changes its own profile", "UPDATE \"Читатели\" SET \"Адрес\" = 'x'", refused);
        row(R, true, "changes an order", "UPDATE \"Заказы_книг\" SET \"На_количество_дней\" = 30", refused);
        row(R, true, "adds a publication", "INSERT INTO \"Издание\" (\"Номер_тома\") VALUES (1)", refused);
        row(R, true, "marks a binding in stock", "UPDATE \"Переплеты\" SET \"Наличие\" = true", refused);
        row(R, true, "orders a binding in stock", order + "(1, 1, false, 0, true)", "");
        row(R, false, "orders a binding in stock", order + "(1, 1, false, 0, true)", refused);
        row(R, true, "orders for another reader", order + "(2, 1, false, 0, true)", refused);
        row(R, true, "orders a binding not in stock", order + "(1, 2, false, 0, true)", "LB002");
        row(R, true, "orders one to be issued at once", order + "(1, 1, true, 14, true)", refused);
        row(R, true, "removes another reader's order",
            counted("DELETE FROM \"Заказы_книг\" WHERE \"Код_читателя\" = 2"), "0");
        row(D, true, "reads a stored password", "SELECT \"Пароль\" FROM \"Пароли\"", refused);
        row(D, true, "reads passwords through a view", "SELECT \"Пароль\" FROM \"Запрос8_Пароли_Читателей\"", refused);
        row(D, true, "writes a loan", loan, "");
        row(D, false, "writes a loan", loan, refused);
        row(D, true, "issues an order", counted("UPDATE \"Заказы_книг\" SET \"Новый_заказ\" = false"), "2");
        row(D, false, "issues an order", counted("UPDATE \"Заказы_книг\" SET \"Новый_заказ\" = false"), "0");
        row(D, true, "marks a return through the view",
            counted("UPDATE \"Запрос1_Выданные_книги\" SET \"Вернули\" = true"), "2");
        row(D, false, "marks a return through the view",
            counted("UPDATE \"Запрос1_Выданные_книги\" SET \"Вернули\" = true"), "0");
        row(D, true, "keeps the catalogue", "UPDATE \"Издание\" SET \"Количество_наличия\" = 0", "");
        row(D, false, "keeps the catalogue", "UPDATE \"Издание\" SET \"Количество_наличия\" = 0", "");
        row(D, true, "changes a reader", "UPDATE \"Читатели\" SET \"Адрес\" = 'x'", refused);
        row(D, true, "adds a librarian", "INSERT INTO \"Библиотекари\" (\"Фамилия\") VALUES ('x')", refused);
        const QString setPassword = counted("UPDATE \"Пароли\" SET \"Пароль\" = 'x' WHERE \"Код_читателя\" = 1");
        row(A, true, "sets a reader's password", setPassword, "1");
        row(A, false, "sets a reader's password", setPassword, "0");
        row(A, true, "adds a reader", "INSERT INTO \"Читатели\" (\"Номер_билета\") VALUES ('9')", "");
        row(A, false, "adds a reader", "INSERT INTO \"Читатели\" (\"Номер_билета\") VALUES ('9')", refused);
        row(A, false, "removes the librarians", counted("DELETE FROM \"Библиотекари\""), "0");
        row(A, true, "writes a loan", loan, refused);
        row(A, true, "changes the catalogue", "UPDATE \"Издание\" SET \"Количество_наличия\" = 0", refused);
    }
    void writesByEachKind() {
        QFETCH(int, kind);
        QFETCH(bool, login);
        QFETCH(QString, sql);
        QFETCH(QString, expected);
        const auto c = login ? loggedIn(pg::Kind(kind)) : as(pg::Kind(kind));
        QCOMPARE(outcome(*c, sql), expected);
    }

    // The rows a reader terminal sees are its reader's, and only once the server has checked the
    // password on that session, or on another session of the same server user whose token it gives.
    void terminalSeesItsReaderOnly() {
        const QString readers = "SELECT \"Код_читателя\" FROM \"Читатели\" ORDER BY 1";
        const QStringList mine = {readers, "SELECT \"Код_читателя\" FROM \"Выдача\"",
                                  "SELECT \"Код_читателя\" FROM \"Заказы_книг\"",
                                  "SELECT \"Код_читателя\" FROM \"Запрос1_Выданные_книги\"",
                                  "SELECT \"Код_читателя\" FROM \"Запрос2_Заказанные_книги\""};
        auto before = as(pg::Kind::Reader);
        for (const QString &sql : mine)
            QCOMPARE(keys(*before, sql), QList<qint64>{});
        QCOMPARE(keys(*before, "SELECT \"Код_читателя\" FROM library_reader_cards ORDER BY 1"),
                 (QList<qint64>{s_.reader, s_.other}));
        // A wrong password answers no, the same for a missing account, and changes nothing.
        QCOMPARE(pg::login(*before, pg::Kind::Reader, qint32(s_.reader), "читатель-1"), QString());
        QCOMPARE(pg::login(*before, pg::Kind::Reader, 999, kReaderPassword), QString());
        QCOMPARE(keys(*before, readers), QList<qint64>{});

        QString token;
        const auto logged = terminal(&token);
        for (const QString &sql : mine)
            QCOMPARE(keys(*logged, sql), QList<qint64>{s_.reader});
        // The identity cannot be taken by setting anything the client may set.
        logged->exec("SET application_name = 'reader 2'");
        QCOMPARE(keys(*logged, readers), QList<qint64>{s_.reader});

        // Another session of the same server user: nothing until it gives the token.
        auto second = as(pg::Kind::Reader);
        QCOMPARE(keys(*second, readers), QList<qint64>{});
        QVERIFY_THROWS_EXCEPTION(data::DatabaseError, pg::attach(*second, QString(token).replace(0, 1, "x")));
        pg::attach(*second, token);
        QCOMPARE(keys(*second, readers), QList<qint64>{s_.reader});
        // The token is good for its own server user only, even of the same kind.
        QVERIFY_THROWS_EXCEPTION(data::DatabaseError, pg::attach(*as(pg::Kind::Desk), token));
        QVERIFY_THROWS_EXCEPTION(data::DatabaseError, pg::attach(*as(pg::Kind::Reader, "_2"), token));
        // A token set by hand is the same as one given to attach: the server checks it.
        auto byHand = as(pg::Kind::Reader, "_2");
        byHand->query("SELECT set_config('library.token', $1, false)", {token});
        try {
            keys(*byHand, readers);
            QFAIL("another server user's token was taken");
        } catch (const data::DatabaseError &e) {
            QCOMPARE(e.state(), QString("LB003"));
            QVERIFY2(e.message().contains("войдите снова"), qPrintable(e.message()));
        }
    }

    // A reader terminal's orders through the program's own reader::Orders over a server
    // session with the reader logged in: its own is stored, another reader's is refused by the
    // server and stores nothing; an order for a binding gone out meanwhile is told in the
    // reader window's own words; removing another reader's order removes nothing.
    void terminalOrdersItsOwnOnly() {
        data::Connection c("terminal");
        c.open(cluster_->conninfo(kLibrary, userOf(pg::Kind::Reader)));
        const QString token = pg::login(c.server(), pg::Kind::Reader, qint32(s_.reader), kReaderPassword);
        QVERIFY(!token.isEmpty());
        c.setServerSessionSetup([token](pg::Connection &session) { pg::attach(session, token); });
        const auto orders = [&](qint64 who) {
            return owner()
                ->scalar("SELECT count(*) FROM \"Заказы_книг\" WHERE \"Код_читателя\" = $1", {who})
                .toLongLong();
        };
        const qint64 mine = orders(s_.reader), theirs = orders(s_.other);
        {
            data::Query inStock(c, "inStock"), newOrders(c, "newOrders");
            reader::Orders ordering(inStock, newOrders);
            QVERIFY(ordering.add(qint32(s_.reader), qint32(s_.publication)));
            QCOMPARE(orders(s_.reader), mine + 1);
        }
        {
            data::Query inStock(c, "inStock"), newOrders(c, "newOrders");
            reader::Orders ordering(inStock, newOrders);
            try {
                ordering.add(qint32(s_.other), qint32(s_.publication));
                QFAIL("another reader's order was stored");
            } catch (const data::DatabaseError &e) {
                QCOMPARE(e.state(), QString("42501"));
                // Not a missing right: the row is not the logged-in reader's.
                QVERIFY2(!e.message().contains("library-db grant"), qPrintable(e.message()));
            }
            QCOMPARE(orders(s_.other), theirs);
        }
        {
            // The binding goes out between the terminal's look at the stock and its order.
            data::Query inStock(c, "inStock"), newOrders(c, "newOrders");
            reader::Orders ordering(inStock, newOrders);
            data::ReopenQuery(inStock,
                              "select * from Переплеты where Код_номера_переплета=" + QString::number(s_.inStock));
            owner()->query("UPDATE \"Переплеты\" SET \"Наличие\" = false WHERE \"Код_номера_переплета\" = $1",
                           {s_.inStock});
            const auto restock = qScopeGuard([&] {
                owner()->query("UPDATE \"Переплеты\" SET \"Наличие\" = true WHERE \"Код_номера_переплета\" = $1",
                               {s_.inStock});
            });
            data::ReopenQuery(newOrders, reader::Orders::newOrdersText(qint32(s_.reader)));
            newOrders.insert();
            newOrders.fieldByName("Код_читателя").setValue(qint32(s_.reader));
            newOrders.fieldByName("Новый_заказ").setValue(true);
            newOrders.fieldByName("Выдать_ли").setValue(false);
            newOrders.fieldByName("На_количество_дней").setValue(0);
            newOrders.fieldByName("Код_номера_переплета").setValue(qint32(s_.inStock));
            try {
                newOrders.post();
                QFAIL("an order for a binding gone out was stored");
            } catch (const data::DatabaseError &e) {
                QCOMPARE(e.state(), QString("LB002"));
                QCOMPARE(e.message(), TForm5::kNoStock);
            }
            newOrders.cancel();
            QCOMPARE(orders(s_.reader), mine + 1);
        }
        c.exec("DELETE FROM \"Заказы_книг\" WHERE \"Код_читателя\" = " + QString::number(s_.other));
        QCOMPARE(orders(s_.other), theirs);
        owner()->exec("DELETE FROM \"Заказы_книг\" WHERE \"Код_заказа\" = (SELECT max(\"Код_заказа\") FROM "
                      "\"Заказы_книг\")");
    }

    // The real login window over the server, as each role through each kind of server user:
    // the role's own kind logs in, and every dataset the workspace then opens (on the desk's
    // read sessions as well) sees the rows of the account logged in; another kind is refused
    // with the group it needs; a wrong password is told as on the file.
    void loginWindowThroughEachKind_data() {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("role");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("expected"); // "in", "wrong" or the start of the refusal
        const QString reader = "Читатель", librarian = "Библиотекарь", admin = "Администратор";
        const QString card = "0001", person = "Смирнова Ольга ";
        const QString R = userOf(pg::Kind::Reader), D = userOf(pg::Kind::Desk), A = userOf(pg::Kind::Admin);
        QTest::newRow("reader at a terminal") << R << reader << card << kReaderPassword << "in";
        QTest::newRow("librarian at a desk") << D << librarian << person << kLibrarianPassword << "in";
        QTest::newRow("administrator") << A << admin << QString() << kAdminPassword << "in";
        QTest::newRow("reader with a plain-text password")
            << R << reader << QStringLiteral("0002") << kOtherPassword << "in";
        QTest::newRow("wrong password at a terminal") << R << reader << card << kAdminPassword << "wrong";
        QTest::newRow("librarian at a terminal")
            << R << librarian << QString() << kLibrarianPassword
            << "Для входа библиотекаря нужен пользователь сервера из группы «roles_desk»";
        QTest::newRow("administrator at a desk")
            << D << admin << QString() << kAdminPassword
            << "Для входа администратора нужен пользователь сервера из группы «roles_admin»";
        QTest::newRow("reader at the administrator's")
            << A << reader << QString() << kReaderPassword
            << "Для входа читателя нужен пользователь сервера из группы «roles_reader»";
    }
    void loginWindowThroughEachKind() {
        QFETCH(QString, user);
        QFETCH(QString, role);
        QFETCH(QString, name);
        QFETCH(QString, password);
        QFETCH(QString, expected);
        qputenv("LIBRARY_DATABASE", cluster_->conninfo(kLibrary, user).toUtf8());
        ui::ScriptedDialogs dialogs;
        app::session() = TUserSession{};
        TForm2 login;
        std::vector<std::unique_ptr<ui::Form>> workspaces;
        app::forms().setForm(2, &login);
        for (int n = 3; n <= 5; ++n) {
            workspaces.push_back(std::make_unique<ui::Form>(QString("Form%1").arg(n)));
            app::forms().setForm(n, workspaces.back().get());
        }
        const auto finish = qScopeGuard([] {
            app::forms().clear();
            app::session() = TUserSession{};
            qunsetenv("LIBRARY_DATABASE");
        });
        const bool refused = expected != "in" && expected != "wrong";
        if (refused)
            dialogs.planError(); // told when the role is chosen
        const auto choose = [](ui::ComboBox *list, const QString &text) {
            const int index = list->findText(text);
            QVERIFY2(index >= 0, qPrintable("no entry " + text + " in " + list->objectName()));
            list->setCurrentIndex(index);
            emit list->activated(index);
        };
        choose(login.ComboBox1, role);
        if (refused) {
            QVERIFY2(dialogs.errors().value(0).startsWith(expected), qPrintable(dialogs.errors().value(0)));
            QCOMPARE(login.ComboBox2->itemCount(), 0);
            dialogs.planError(); // and again at "Далее"
        } else if (!name.isEmpty()) {
            choose(login.ComboBox2, name);
        }
        if (expected == "wrong")
            dialogs.planInformation("Вы ввели не верный пароль Читателя!");
        login.Edit1->setText(password);
        QTest::mouseClick(login.Button1, Qt::LeftButton);
        QVERIFY2(dialogs.done(), qPrintable(dialogs.unexpected().join("; ")));
        if (refused && role == "Администратор") // with no name to choose, the check itself is refused
            QVERIFY2(dialogs.errors().value(1).startsWith(expected), qPrintable(dialogs.errors().value(1)));
        QCOMPARE(app::session().RoleName, expected == "in" ? role : QString());
        if (expected != "in")
            return;
        if (name == "0002") // the server put the hash in the plain text's place
            QVERIFY(passwords::isHashed(storedPassword(s_.other)));
        // What the workspace opens next comes from a read session of its own: it knows the account too.
        data::Query q(login.ADOConnection1, "check");
        if (role == "Читатель") {
            data::ReopenQuery(q, "select * from  Выдача order by Код_выдачи;");
            QCOMPARE(q.recordCount(), 1);
            QCOMPARE(q.fieldByName("Код_читателя").asInteger(), qint32(name == "0001" ? s_.reader : s_.other));
        } else if (role == "Администратор") {
            data::ReopenQuery(q, "select * from Пароли order by Код_пароля;");
            QCOMPARE(q.recordCount(), 3);
        } else {
            data::ReopenQuery(q, "select * from  Выдача order by Код_выдачи;");
            QCOMPARE(q.recordCount(), 2);
        }
        q.close();
        // Leaving the program ends the login on the server: its token's record goes.
        const auto tokens = [&] {
            return superuser()->scalar("SELECT count(*) FROM library_tokens WHERE server_user = $1", {user}).toInt();
        };
        const int held = tokens();
        dialogs.planQuestion(true);
        login.Button2Click();
        QVERIFY2(dialogs.done(), qPrintable(dialogs.unexpected().join("; ")));
        QCOMPARE(tokens(), held - 1);
    }

    // The reader window and the search dialog over a reader terminal's own connection, after
    // the server's login: everything they read is there to read, and of readers, loans and
    // orders only the reader's own rows.
    void readerWindowAtATerminal() {
        data::Connection c("ADOConnection1");
        c.open(cluster_->conninfo(kLibrary, userOf(pg::Kind::Reader)));
        const QString token = pg::login(c.server(), pg::Kind::Reader, qint32(s_.reader), kReaderPassword);
        QVERIFY(!token.isEmpty());
        c.setServerSessionSetup([token](pg::Connection &session) { pg::attach(session, token); });
        ui::ScriptedDialogs dialogs;
        app::session() = TUserSession{"Читатель", qint32(s_.reader), "0001"};
        const auto finish = qScopeGuard([] {
            app::forms().clear();
            app::session() = TUserSession{};
        });
        TForm5 form5(c);
        TForm22 form22(c);
        app::forms().Form5 = &form5;
        app::forms().setForm(5, &form5);
        app::forms().Form22 = &form22;
        app::forms().setForm(22, &form22);
        form22.FormCreate();
        form5.Show();
        QVERIFY2(dialogs.done(), qPrintable(dialogs.unexpected().join("; ")));
        QCOMPARE(form5.ADOQuery1->recordCount(), 1);
        QCOMPARE(form5.ADOQuery1->fieldByName("Фамилия").asString(), QString("Иванов"));
        for (data::Query *q : {form5.ADOQuery2, form5.ADOQuery3}) {
            QCOMPARE(q->recordCount(), 1);
            QCOMPARE(q->fieldByName("Код_читателя").asInteger(), qint32(s_.reader));
        }
        QCOMPARE(form5.ADOQuery6->recordCount(), 1);
        QCOMPARE(form5.ADOQuery7->recordCount(), 1);
        form5.Hide();
    }

    // The administration window over the administrator's server user lists every account.
    void administrationWindowAtTheAdministrators() {
        data::Connection c("ADOConnection1");
        c.open(cluster_->conninfo(kLibrary, userOf(pg::Kind::Admin)));
        const QString token = pg::login(c.server(), pg::Kind::Admin, 0, kAdminPassword);
        QVERIFY(!token.isEmpty());
        c.setServerSessionSetup([token](pg::Connection &session) { pg::attach(session, token); });
        ui::ScriptedDialogs dialogs;
        TForm3 form3(c);
        form3.Show();
        QVERIFY2(dialogs.done(), qPrintable(dialogs.unexpected().join("; ")));
        QCOMPARE(form3.ADOQuery1->recordCount(), 1);
        QCOMPARE(form3.ADOQuery10->recordCount(), 2);
        form3.Hide();
    }

    // A plain-text password of an old file logs a reader in through the server's check, and the
    // server has put its hash in its place, which the program's own check accepts. A desk
    // session that the server ended comes back knowing the reader; the same password logs in
    // again.
    void plainTextReplacedAtFirstLogin() {
        owner()->query("UPDATE \"Пароли\" SET \"Пароль\" = $1 WHERE \"Код_читателя\" = $2", {kOtherPassword, s_.other});
        QCOMPARE(storedPassword(s_.other), kOtherPassword);
        data::Connection c("terminal");
        c.open(cluster_->conninfo(kLibrary, userOf(pg::Kind::Reader)));
        const QString token = pg::login(c.server(), pg::Kind::Reader, qint32(s_.other), kOtherPassword);
        QVERIFY(!token.isEmpty());
        c.setServerSessionSetup([token](pg::Connection &session) { pg::attach(session, token); });
        const QString stored = storedPassword(s_.other);
        QVERIFY2(passwords::isHashed(stored), qPrintable(stored.left(10)));
        QVERIFY(passwords::verify(kOtherPassword, stored));
        QVERIFY(!passwords::verify(kReaderPassword, stored));

        const QString pid = c.server().scalar("SELECT pg_backend_pid()").toString();
        superuser()->exec("SELECT pg_terminate_backend(" + pid + ")");
        QTRY_VERIFY_WITH_TIMEOUT(
            superuser()->scalar("SELECT count(*) FROM pg_stat_activity WHERE pid = " + pid).toInt() == 0, 10000);
        try {
            c.exec("SELECT 1"); // the lost session is told once
        } catch (const data::DatabaseError &) {
        }
        const std::unique_ptr<data::Statement> q = c.prepare("SELECT \"Код_читателя\" FROM \"Читатели\"");
        QVERIFY(q->next());
        QCOMPARE(q->value(0).toLongLong(), s_.other);
        QVERIFY(!q->next());
        QVERIFY(!pg::login(*as(pg::Kind::Reader), pg::Kind::Reader, qint32(s_.other), kOtherPassword).isEmpty());
    }

    // No login waits on another computer's transaction: while another computer of the kind
    // holds, in a transaction left open, its own login of the same account, a wrong password's
    // check of it, or a write to its password row, a login of that account answers at once
    // (within 3 s) and gets in. The reader's password is plain text each time, so the held
    // login has replaced it and holds its row; an old login's record is there to be cleared.
    void loginWaitsOnNoOtherComputer_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("held");
        for (const pg::KindDescription &k : pg::kinds())
            for (const char *held : {"its own login", "a wrong password", "a write to the password row"})
                QTest::newRow(qPrintable(k.word + " while another holds " + held)) << int(k.kind) << QString(held);
    }
    void loginWaitsOnNoOtherComputer() {
        QFETCH(int, kind);
        QFETCH(QString, held);
        const pg::Kind k = pg::Kind(kind);
        const qint32 account = k == pg::Kind::Reader ? qint32(s_.other) : accountOf(k);
        const QString password = k == pg::Kind::Reader ? kOtherPassword : passwordOf(k);
        if (k == pg::Kind::Reader)
            owner()->query("UPDATE \"Пароли\" SET \"Пароль\" = $1 WHERE \"Код_читателя\" = $2",
                           {kOtherPassword, s_.other});
        superuser()->exec("INSERT INTO library_tokens VALUES (sha256(random()::text::bytea), 'gone', 'reader', 1, "
                          "now() - interval '3 days')");
        const auto other = held == "a write to the password row" ? owner() : as(k, "_2");
        other->exec("BEGIN");
        if (held == "its own login")
            QVERIFY(!pg::login(*other, k, account, password).isEmpty());
        else if (held == "a wrong password")
            QVERIFY(pg::login(*other, k, account, "не тот").isEmpty());
        else if (k == pg::Kind::Admin)
            other->exec("UPDATE \"Администратор\" SET \"Пароль_Администратора\" = \"Пароль_Администратора\"");
        else
            other->exec(
                "UPDATE \"Пароли\" SET \"Пароль\" = \"Пароль\" WHERE \"Код_пароля\" = (SELECT min(\"Код_пароля\") "
                "FROM \"Пароли\" WHERE " +
                QString(k == pg::Kind::Reader ? "\"Код_читателя\"" : "\"Код_библиотекаря\"") + " = " +
                QString::number(account) + ")");
        const auto here = as(k);
        here->exec("SET lock_timeout = '10s'"); // as a desk waits for rows
        QElapsedTimer t;
        t.start();
        const QString token = pg::login(*here, k, account, password);
        const qint64 took = msSince(t);
        other->exec("ROLLBACK");
        QVERIFY(!token.isEmpty());
        QVERIFY2(took < 3000, qPrintable(QString::number(took) + " ms"));
    }

    // Guessing one account's password from many sessions at once: the wrong answers come one a
    // pause, whatever the number of sessions; a check that cannot have its turn is told to wait
    // in words of its own; a cancel does not cut a pause short; failures reach the server's
    // log; once the guessing stops the right password is taken at once.
    void guessingIsSlowed() {
        setTiming("250 ms", "1 s");
        const auto restore = qScopeGuard([&] { setTiming("200 ms", "1 s"); });
        std::atomic<int> answered{0}, toldToWait{0};
        QString waitText, otherFailure;
        QMutex m;
        QElapsedTimer t;
        t.start();
        constexpr int kSessions = 8, kRunMs = 2000;
        std::vector<std::thread> guessers;
        for (int i = 0; i < kSessions; ++i)
            guessers.emplace_back([&] {
                try {
                    pg::Connection c(cluster_->conninfo(kLibrary, userOf(pg::Kind::Reader) + "_2"));
                    while (t.elapsed() < kRunMs) {
                        try {
                            if (pg::login(c, pg::Kind::Reader, qint32(s_.reader), "угадано?").isEmpty())
                                ++answered;
                        } catch (const data::DatabaseError &e) {
                            if (e.state() != "LB001")
                                throw;
                            ++toldToWait;
                            QMutexLocker lock(&m);
                            waitText = e.message();
                        }
                    }
                } catch (const std::exception &e) {
                    QMutexLocker lock(&m);
                    otherFailure = QString::fromUtf8(e.what());
                }
            });
        for (std::thread &g : guessers)
            g.join();
        const qint64 took = msSince(t);
        QVERIFY2(otherFailure.isEmpty(), qPrintable(otherFailure));
        // One answer a pause, and those still in the line when the time was up.
        QVERIFY2(answered <= took / 250 + 1, qPrintable(QString("%1 answers in %2 ms").arg(answered).arg(took)));
        QVERIFY(answered >= 2);
        QVERIFY(toldToWait > 0);
        QVERIFY2(waitText.contains("Слишком много попыток") && waitText.contains("Подождите"), qPrintable(waitText));

        // A wrong check whose client cancels it, inside a transaction the client rolls back:
        // the answer still waits out the pause.
        setTiming("1 s", "3 s");
        {
            pg::Connection c(cluster_->conninfo(kLibrary, userOf(pg::Kind::Reader) + "_2"));
            c.exec("BEGIN");
            PGcancel *cancel = PQgetCancel(c.handle());
            std::thread canceller([cancel] {
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
                char why[256];
                PQcancel(cancel, why, sizeof why);
            });
            QElapsedTimer w;
            w.start();
            try {
                pg::login(c, pg::Kind::Reader, qint32(s_.reader), "отменю");
                QFAIL("the cancel was not told");
            } catch (const data::DatabaseError &e) {
                QCOMPARE(e.state(), QString("57014"));
            }
            const qint64 cancelled = msSince(w);
            canceller.join();
            PQfreeCancel(cancel);
            c.exec("ROLLBACK");
            QVERIFY2(cancelled >= 950, qPrintable(QString::number(cancelled) + " ms"));
        }

        // The failure is written to the server's log with the kind, the account and the server
        // user; here it is read as a client reads log lines it asks for.
        {
            pg::Connection c(cluster_->conninfo(kLibrary, userOf(pg::Kind::Reader) + "_2"));
            QStringList heard;
            PQsetNoticeReceiver(
                c.handle(),
                [](void *to, const PGresult *r) {
                    static_cast<QStringList *>(to)->append(
                        QString::fromUtf8(PQresultErrorField(r, PG_DIAG_MESSAGE_PRIMARY)));
                },
                &heard);
            c.exec("SET client_min_messages = log");
            setTiming("10 ms", "1 s");
            QVERIFY(pg::login(c, pg::Kind::Reader, qint32(s_.reader), "не тот").isEmpty());
            const QString line = heard.filter("library login failed").value(0);
            QVERIFY2(line.contains("kind reader") && line.contains("account " + QString::number(s_.reader)) &&
                         line.contains("server user user_reader_2"),
                     qPrintable(heard.join(" | ")));
        }

        // The guessing over, the right password gets in at once.
        QElapsedTimer r;
        r.start();
        QVERIFY(!pg::login(*as(pg::Kind::Reader), pg::Kind::Reader, qint32(s_.reader), kReaderPassword).isEmpty());
        QVERIFY2(msSince(r) < 3000, qPrintable(QString::number(msSince(r)) + " ms"));
    }

    // A token's life: it holds in other sessions of its server user and across a restart of
    // the server; it ends at that server user's next login, at the program's end (logout) and
    // a working day after the login, and a session still holding it is told so.
    void tokenLifetime() {
        const QString readers = "SELECT \"Код_читателя\" FROM \"Читатели\"";
        QString first;
        const auto one = loggedIn(pg::Kind::Desk, &first);
        auto two = as(pg::Kind::Desk);
        pg::attach(*two, first);
        QCOMPARE(keys(*two, readers).size(), 2);

        // Checking it writes nothing: a read-only session (as on a hot standby) takes it too.
        auto readOnly = as(pg::Kind::Desk);
        readOnly->exec("SET default_transaction_read_only = on");
        pg::attach(*readOnly, first);
        QCOMPARE(keys(*readOnly, readers).size(), 2);

        // Across a restart of the server, a new session takes the token as before.
        cluster_->restart();
        auto after = as(pg::Kind::Desk);
        pg::attach(*after, first);
        QCOMPARE(keys(*after, readers).size(), 2);

        // The next login of this server user ends the first one, in the sessions that hold it.
        QString second;
        const auto next = loggedIn(pg::Kind::Desk, &second);
        try {
            keys(*after, readers);
            QFAIL("a token survived the next login");
        } catch (const data::DatabaseError &e) {
            QCOMPARE(e.state(), QString("LB003"));
        }
        QVERIFY_THROWS_EXCEPTION(data::DatabaseError, pg::attach(*as(pg::Kind::Desk), first));
        // Another computer's login leaves this one's alone.
        QVERIFY(!pg::login(*as(pg::Kind::Desk, "_2"), pg::Kind::Desk, accountOf(pg::Kind::Desk), kLibrarianPassword)
                     .isEmpty());
        pg::attach(*as(pg::Kind::Desk), second);

        // The program's end.
        pg::logout(*next);
        QCOMPARE(keys(*next, readers).size(), 0);
        QVERIFY_THROWS_EXCEPTION(data::DatabaseError, pg::attach(*as(pg::Kind::Desk), second));

        // A working day later.
        QString third;
        const auto late = loggedIn(pg::Kind::Desk, &third);
        superuser()->exec("UPDATE library_tokens SET issued = issued - interval '12 hours 1 minute' WHERE "
                          "server_user = 'user_desk'");
        QVERIFY_THROWS_EXCEPTION(data::DatabaseError, pg::attach(*as(pg::Kind::Desk), third));
        QVERIFY_THROWS_EXCEPTION(data::DatabaseError, keys(*late, readers));
    }

    // Only the library's groups connect: a server user in none of them is refused at connect
    // with the command that mends it; one given CONNECT by hand meets the login window's words
    // at start-up; one taken out of its group while it works is told the group it needs.
    void onlyTheGroupsConnect() {
        try {
            pg::Connection c(cluster_->conninfo(kLibrary, "user_none"));
            QFAIL("a server user in no group connected");
        } catch (const data::DatabaseError &e) {
            QCOMPARE(e.state(), QString("42501"));
            QVERIFY2(e.message().contains("«library-db grant user_none reader|desk|admin"), qPrintable(e.message()));
        }
        // library-db upgrade takes CONNECT from PUBLIC again where it was given back.
        superuser()->exec("GRANT CONNECT ON DATABASE roles TO PUBLIC");
        pg::Connection(cluster_->conninfo(kLibrary, "user_none")).exec("SELECT 1");
        QProcess upgrade;
        upgrade.start(LIBRARY_DB_TOOL, {"upgrade", cluster_->conninfo(kLibrary)});
        QVERIFY(upgrade.waitForFinished(60000));
        QVERIFY2(upgrade.exitCode() == 0, upgrade.readAllStandardError().constData());
        QVERIFY_THROWS_EXCEPTION(data::DatabaseError, pg::Connection(cluster_->conninfo(kLibrary, "user_none")));

        cluster_->createUser("user_connects");
        superuser()->exec("GRANT CONNECT ON DATABASE roles TO user_connects");
        try {
            data::Connection c("start");
            c.open(cluster_->conninfo(kLibrary, "user_connects"));
            QFAIL("a server user in no group started");
        } catch (const data::DatabaseError &e) {
            QVERIFY2(e.message().contains("не входит ни в одну группу") && e.message().contains("«roles_desk»") &&
                         e.message().contains("library-db grant user_connects"),
                     qPrintable(e.message()));
        }

        cluster_->createUser("user_revoked");
        pg::grantKind(*superuser(), "user_revoked", pg::Kind::Desk, -1);
        auto c = std::make_unique<pg::Connection>(cluster_->conninfo(kLibrary, "user_revoked"));
        QVERIFY(!pg::login(*c, pg::Kind::Desk, accountOf(pg::Kind::Desk), kLibrarianPassword).isEmpty());
        superuser()->exec("REVOKE roles_desk FROM user_revoked");
        try {
            c->exec("SELECT * FROM \"Издание\"");
            QFAIL("a server user out of its group read the catalogue");
        } catch (const data::DatabaseError &e) {
            QCOMPARE(e.state(), QString("42501"));
            QVERIFY2(e.message().contains("«roles_desk»") && e.message().contains("library-db grant user_revoked desk"),
                     qPrintable(e.message()));
        }
        QVERIFY_THROWS_EXCEPTION(data::DatabaseError, c->exec("SELECT * FROM \"Читатели\""));
    }

    // library-db grant makes a login role a member of one kind, a reader terminal with a
    // connection limit unless told otherwise; an unknown kind or role is told; library-db
    // check warns of reader terminals that may fill the server.
    void grantCommand() {
        cluster_->createUser("desk_two");
        cluster_->createUser("terminal_two");
        const auto run = [&](const QStringList &args) {
            QProcess p;
            p.start(LIBRARY_DB_TOOL, args);
            p.waitForFinished(60000);
            return std::pair{p.exitCode(), QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError())};
        };
        const QString target = cluster_->conninfo(kLibrary);
        const auto limitOf = [&](const QString &role) {
            return superuser()->scalar("SELECT rolconnlimit FROM pg_roles WHERE rolname = $1", {role}).toInt();
        };
        const auto [status, said] = run({"grant", "desk_two", "desk", target});
        QVERIFY2(status == 0, qPrintable(said));
        QVERIFY2(said.contains("roles_desk"), qPrintable(said));
        QCOMPARE(limitOf("desk_two"), -1);
        pg::Connection desk(cluster_->conninfo(kLibrary, "desk_two"));
        QVERIFY(pg::mayTake(desk, pg::Kind::Desk));
        QVERIFY(!pg::mayTake(desk, pg::Kind::Admin));
        QCOMPARE(outcome(desk, "SELECT count(*) FROM \"Выдача\""), QString("0"));

        const auto [terminalStatus, terminalSaid] = run({"grant", "terminal_two", "reader", target});
        QVERIFY2(terminalStatus == 0, qPrintable(terminalSaid));
        QCOMPARE(limitOf("terminal_two"), 3);
        const auto [limitStatus, limitSaid] = run({"grant", "--connection-limit", "5", "desk_two", "desk", target});
        QVERIFY2(limitStatus == 0 && limitSaid.contains("не более 5"), qPrintable(limitSaid));
        QCOMPARE(limitOf("desk_two"), 5);

        // The cases' own reader users have no limit: check says so.
        const auto [checkStatus, checkSaid] = run({"check", target});
        QVERIFY2(checkSaid.contains("Предупреждение") && checkSaid.contains("«user_reader»") &&
                     !checkSaid.contains("«terminal_two»"),
                 qPrintable(checkSaid));
        for (const QString &user : QStringList{"user_reader", "user_reader_2"})
            superuser()->exec("ALTER ROLE " + user + " CONNECTION LIMIT 40");
        const auto [fullStatus, fullSaid] = run({"check", target});
        QVERIFY2(fullSaid.contains("max_connections"), qPrintable(fullSaid));
        for (const QString &user : QStringList{"user_reader", "user_reader_2"})
            superuser()->exec("ALTER ROLE " + user + " CONNECTION LIMIT -1");

        const auto [badKind, kindSaid] = run({"grant", "desk_two", "librarian", target});
        QCOMPARE(badKind, 2);
        QVERIFY2(kindSaid.contains("reader, desk, admin"), qPrintable(kindSaid));
        const auto [badRole, roleSaid] = run({"grant", "nobody_here", "desk", target});
        QCOMPARE(badRole, 1);
        QVERIFY2(roleSaid.contains("createuser nobody_here"), qPrintable(roleSaid));
    }

    // A library is not written into a database the cluster's superuser owns: its login's
    // functions would run as the superuser.
    void superuserOwnedDatabaseRefused() {
        superuser()->exec("CREATE DATABASE roles_superuser");
        pg::Connection c(cluster_->conninfo("roles_superuser"));
        try {
            pg::createDatabase(c);
            QFAIL("a library was written into the superuser's database");
        } catch (const data::DatabaseError &e) {
            QVERIFY2(e.detail().contains("NOLOGIN") || e.message().contains("NOLOGIN"), qPrintable(e.message()));
        }
        QVERIFY(pg::isEmptyDatabase(c));
    }
};

LIBRARY_TEST(TestServerRoles)
#include "test_server_roles.moc"
