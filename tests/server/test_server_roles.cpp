// Server users and their rights, on the tests' own cluster with real roles: what each kind
// of server user may read and write, from a plain client connection; which rows a reader
// terminal sees; its orders; the login checked on the server through the login window, the
// plain-text replacement at a first login; the desk's other sessions knowing who logged in;
// and the grant command.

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

#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTest>

#include <memory>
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

QString userOf(pg::Kind kind) { return "user_" + pg::kindWord(kind); }

// One statement inside a unit that is undone: its SQLSTATE, empty when it ran.
QString outcome(pg::Connection &c, const QString &sql) {
    QString state;
    c.exec("BEGIN");
    try {
        c.exec(sql);
    } catch (const data::DatabaseError &e) {
        state = e.state();
    }
    c.exec("ROLLBACK");
    return state;
}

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
    std::unique_ptr<pg::Connection> as(pg::Kind kind) {
        return std::make_unique<pg::Connection>(cluster_->conninfo(kLibrary, userOf(kind)));
    }
    // A plain client connection as a reader terminal with reader 1 logged in, by the server's login.
    std::unique_ptr<pg::Connection> terminal(QString *token = nullptr) {
        auto c = as(pg::Kind::Reader);
        const QString t = pg::login(*c, pg::Kind::Reader, qint32(s_.reader), kReaderPassword);
        if (t.isEmpty())
            QTest::qFail("the reader's login was refused", __FILE__, __LINE__);
        if (token)
            *token = t;
        return c;
    }
    QString storedPassword(qint64 reader) {
        return owner()->scalar("SELECT \"Пароль\" FROM \"Пароли\" WHERE \"Код_читателя\" = $1", {reader}).toString();
    }

private slots:
    void initTestCase() {
        passwords::useFastHashingForTests();
        cluster_ = std::make_unique<PgCluster>();
        {
            pg::Connection admin(cluster_->createDatabase(kLibrary));
            pg::createDatabase(admin); // written by the cluster's superuser, given to the database's owner
            for (pg::Kind k : {pg::Kind::Reader, pg::Kind::Desk, pg::Kind::Admin}) {
                cluster_->createUser(userOf(k));
                pg::grantKind(admin, userOf(k), k);
            }
            cluster_->createUser("user_none");
        }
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

    // Every table and view read by each kind of server user, from a plain client connection:
    // allowed where the kind's job needs it, refused by the server (insufficient privilege)
    // everywhere else; the terminal with its reader logged in.
    void everyRelationReadByEachKind_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("relation");
        QTest::addColumn<bool>("allowed");
        for (pg::Kind k : {pg::Kind::Reader, pg::Kind::Desk, pg::Kind::Admin})
            for (const schema::Relation &r : schema::relations())
                QTest::newRow(qPrintable(pg::kindWord(k) + " reads " + r.name))
                    << int(k) << r.name << !expectedRights(r.name, k).isEmpty();
    }
    void everyRelationReadByEachKind() {
        QFETCH(int, kind);
        QFETCH(QString, relation);
        QFETCH(bool, allowed);
        const auto c = pg::Kind(kind) == pg::Kind::Reader ? terminal() : as(pg::Kind(kind));
        const QString state = outcome(*c, "SELECT * FROM " + schema::quoted(relation) + " LIMIT 1");
        QCOMPARE(state, allowed ? QString() : QString("42501"));
    }

    // Writes, and what lies beside the library's tables, as each kind: the cases a person at a
    // reader terminal or at a desk would try first, and what each must be able to do.
    void writesByEachKind_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("sql");
        QTest::addColumn<bool>("allowed");
        const auto row = [](pg::Kind k, const char *name, const QString &sql, bool allowed) {
            QTest::newRow(qPrintable(pg::kindWord(k) + ": " + name)) << int(k) << sql << allowed;
        };
        const QString loan = "INSERT INTO \"Выдача\" (\"Код_читателя\", \"Код_номера_переплета\") VALUES (1, 1)";
        const QString adminPassword = "UPDATE \"Администратор\" SET \"Пароль_Администратора\" = 'x'";
        const QString order = "INSERT INTO \"Заказы_книг\" (\"Код_читателя\", \"Код_номера_переплета\", "
                              "\"Выдать_ли\", \"На_количество_дней\", \"Новый_заказ\") VALUES ";
        for (pg::Kind k : {pg::Kind::Reader, pg::Kind::Desk, pg::Kind::Admin}) {
            row(k, "overwrites the administrator's password", adminPassword, false);
            row(k, "reads the sessions' record", "SELECT * FROM library_sessions", false);
            row(k, "writes itself a session",
                "INSERT INTO library_sessions VALUES (pg_backend_pid(), 'x', "
                "session_user, 'reader', 2, '\\x00', now())",
                false);
            row(k, "hashes through the server's helper", "SELECT library_password_hash('x')", false);
            row(k, "lists the card numbers", "SELECT * FROM library_reader_cards", true);
        }
        const pg::Kind R = pg::Kind::Reader, D = pg::Kind::Desk, A = pg::Kind::Admin;
        row(R, "writes a loan", loan, false);
        row(R, "changes its own profile", "UPDATE \"Читатели\" SET \"Адрес\" = 'x'", false);
        row(R, "changes an order", "UPDATE \"Заказы_книг\" SET \"На_количество_дней\" = 30", false);
        row(R, "adds a publication", "INSERT INTO \"Издание\" (\"Номер_тома\") VALUES (1)", false);
        row(R, "marks a binding in stock", "UPDATE \"Переплеты\" SET \"Наличие\" = true", false);
        row(R, "orders a binding in stock", order + "(1, 1, false, 0, true)", true);
        row(R, "orders for another reader", order + "(2, 1, false, 0, true)", false);
        row(R, "orders a binding not in stock", order + "(1, 2, false, 0, true)", false);
        row(R, "orders one to be issued at once", order + "(1, 1, true, 14, true)", false);
        row(D, "reads a stored password", "SELECT \"Пароль\" FROM \"Пароли\"", false);
        row(D, "reads passwords through a view", "SELECT \"Пароль\" FROM \"Запрос8_Пароли_Читателей\"", false);
        row(D, "writes a loan", loan, true);
        row(D, "issues an order", "UPDATE \"Заказы_книг\" SET \"Новый_заказ\" = false", true);
        row(D, "marks a return through the view", "UPDATE \"Запрос1_Выданные_книги\" SET \"Вернули\" = true", true);
        row(D, "keeps the catalogue", "UPDATE \"Издание\" SET \"Количество_наличия\" = 0", true);
        row(D, "changes a reader", "UPDATE \"Читатели\" SET \"Адрес\" = 'x'", false);
        row(D, "adds a librarian", "INSERT INTO \"Библиотекари\" (\"Фамилия\") VALUES ('x')", false);
        row(A, "sets a reader's password", "UPDATE \"Пароли\" SET \"Пароль\" = 'x' WHERE \"Код_читателя\" = 1", true);
        row(A, "adds a reader", "INSERT INTO \"Читатели\" (\"Номер_билета\") VALUES ('9')", true);
        row(A, "writes a loan", loan, false);
        row(A, "changes the catalogue", "UPDATE \"Издание\" SET \"Количество_наличия\" = 0", false);
    }
    void writesByEachKind() {
        QFETCH(int, kind);
        QFETCH(QString, sql);
        QFETCH(bool, allowed);
        const auto c = pg::Kind(kind) == pg::Kind::Reader ? terminal() : as(pg::Kind(kind));
        QCOMPARE(outcome(*c, sql), allowed ? QString() : QString("42501"));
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
        // The token is good for its own server user only.
        auto desk = as(pg::Kind::Desk);
        QVERIFY_THROWS_EXCEPTION(data::DatabaseError, pg::attach(*desk, token));
    }

    // A reader terminal's orders through the program's own reader::Orders over a server
    // session with the reader logged in: its own is stored, another reader's is refused by the
    // server and stores nothing; removing another reader's order removes nothing.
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
            }
            QCOMPARE(orders(s_.other), theirs);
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
        QTest::newRow("no group at all") << "user_none" << reader << QString() << kReaderPassword
                                         << "Для входа читателя нужен пользователь сервера из группы «roles_reader», "
                                            "а пользователь «user_none»";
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
        QVERIFY(!pg::login(c.server(), pg::Kind::Admin, 0, kAdminPassword).isEmpty());
        ui::ScriptedDialogs dialogs;
        TForm3 form3(c);
        form3.Show();
        QVERIFY2(dialogs.done(), qPrintable(dialogs.unexpected().join("; ")));
        QCOMPARE(form3.ADOQuery1->recordCount(), 1);
        QCOMPARE(form3.ADOQuery10->recordCount(), 2);
        form3.Hide();
    }

    // A plain-text password of an old file logs a reader in through the server's check, and the
    // server has put its hash in its place, which the program's own check accepts; the same
    // password logs in again. A desk session that the server ended comes back knowing the reader.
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
        QVERIFY(!pg::login(*as(pg::Kind::Reader), pg::Kind::Reader, qint32(s_.other), kOtherPassword).isEmpty());

        const QString pid = c.server().scalar("SELECT pg_backend_pid()").toString();
        pg::Connection(cluster_->conninfo(kLibrary)).exec("SELECT pg_terminate_backend(" + pid + ")");
        QTRY_VERIFY_WITH_TIMEOUT(pg::Connection(cluster_->conninfo(kLibrary))
                                         .scalar("SELECT count(*) FROM pg_stat_activity WHERE pid = " + pid)
                                         .toInt() == 0,
                                 10000);
        try {
            c.exec("SELECT 1"); // the lost session is told once
        } catch (const data::DatabaseError &) {
        }
        const std::unique_ptr<data::Statement> q = c.prepare("SELECT \"Код_читателя\" FROM \"Читатели\"");
        QVERIFY(q->next());
        QCOMPARE(q->value(0).toLongLong(), s_.other);
        QVERIFY(!q->next());
    }

    // library-db grant makes a login role a member of one kind; an unknown kind or role is told.
    void grantCommand() {
        cluster_->createUser("desk_two");
        const auto run = [&](const QStringList &args) {
            QProcess p;
            p.start(LIBRARY_DB_TOOL, args);
            p.waitForFinished(60000);
            return std::pair{p.exitCode(), QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError())};
        };
        const QString target = cluster_->conninfo(kLibrary);
        const auto [status, said] = run({"grant", "desk_two", "desk", target});
        QVERIFY2(status == 0, qPrintable(said));
        QVERIFY2(said.contains("roles_desk"), qPrintable(said));
        pg::Connection desk(cluster_->conninfo(kLibrary, "desk_two"));
        QVERIFY(pg::mayTake(desk, pg::Kind::Desk));
        QVERIFY(!pg::mayTake(desk, pg::Kind::Admin));
        QCOMPARE(outcome(desk, "SELECT * FROM \"Выдача\""), QString());

        const auto [badKind, kindSaid] = run({"grant", "desk_two", "librarian", target});
        QCOMPARE(badKind, 2);
        QVERIFY2(kindSaid.contains("reader, desk, admin"), qPrintable(kindSaid));
        const auto [badRole, roleSaid] = run({"grant", "nobody_here", "desk", target});
        QCOMPARE(badRole, 1);
        QVERIFY2(roleSaid.contains("createuser nobody_here"), qPrintable(roleSaid));
    }
};

LIBRARY_TEST(TestServerRoles)
#include "test_server_roles.moc"
