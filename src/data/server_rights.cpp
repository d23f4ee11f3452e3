/*
 * Decides what PostgreSQL roles may do with the library's relations, and passes logins to
 * functions on the server. One table of kinds (reader, desk, admin) gives privileges per area;
 * joined with the map from relation to area, it yields the grants that are installed along with
 * the SQL resource files. At run time login checks the role's group, calls library_login and
 * returns its token, which attach then presents on a connection. Group names are read from
 * library_server_roles, so the rights must be installed before roles can be granted a kind or
 * anyone can log in.
 */
#include "data/server_rights.h"
#include "data/errors.h"
#include "data/schema.h"

#include <QFile>
#include <QHash>
#include <QRegularExpression>

// The SQL files are a resource of this static library: registered before the first read.
static void loadServerSql() { Q_INIT_RESOURCE(server_sql); }

namespace pg {

namespace {

// Spelled as in a GRANT, since grantsStatement passes it on as text.
constexpr const char *kAll = "SELECT, INSERT, UPDATE, DELETE";

// The areas of relations that the kinds' rights name. Every relation of the schema has its
// area: a new table or view must be placed here before a library with it can be written
// onto a server. The whole catalogue and the holdings are read by every kind, since the
// program opens lists of them while its windows are created, whatever role logs in.
const QHash<QString, QString> &areaOfRelation() {
    // Built once, on first use. The area strings are matched exactly against those in kinds(): a
    // misspelt area raises no error, the relation just gets no grant.
    static const QHash<QString, QString> all = [] {
        QHash<QString, QString> a;
        for (const char *name : {"Вид_издания",
                                 "Предметная_рубрика",
                                 "Города",
                                 "Издательства",
                                 "Редакторы",
                                 "Составители",
                                 "Характеры",
                                 "Языки",
                                 "Переводчики",
                                 "Художники",
                                 "Авторы",
                                 "Заглавия",
                                 "Аннотации",
                                 "Издание",
                                 "Переплеты",
                                 "Места",
                                 "Размещение",
                                 "Запрос3_Издательства_города",
                                 "Запрос4_Издания",
                                 "Запрос5_Создатели",
                                 "Запрос6_Переплеты",
                                 "Запрос9_Размещения_переплетов"})
            a.insert(QString::fromUtf8(name), "catalogue");
        a.insert("Читатели", "readers");
        a.insert("Библиотекари", "librarians");
        // The views over passwords share the area of the table itself, so the kinds that lack the
        // table lack the views too.
        a.insert("Пароли", "passwords");
        a.insert("Запрос7_Пароли_Библиотекарей", "passwords");
        a.insert("Запрос8_Пароли_Читателей", "passwords");
        a.insert("Администратор", "administrator"); // read by the login alone
        // A table and the view over it stand in one area, so a kind holds the same privileges on
        // both: a reader may insert and delete through the orders view as well as in the orders
        // table.
        a.insert("Заказы_книг", "orders");
        a.insert("Запрос2_Заказанные_книги", "orders");
        a.insert("Выдача", "loans");
        a.insert("Запрос1_Выданные_книги", "loans");
        // The login window's lists, the server's own views.
        a.insert("library_reader_cards", "card numbers");
        a.insert("library_librarian_names", "librarians' names");
        return a;
    }();
    return all;
}

// Text as an SQL string constant, for statements put together as text: O'Neil becomes 'O''Neil'.
// Identifiers go through schema::quoted instead.
QString literal(const QString &text) { return "'" + QString(text).replace('\'', "''") + "'"; }

// A file of src/data/sql with its {{named}} parameters put in.
QString sqlFile(const QString &path, const QHash<QString, QString> &parameters = {}) {
    // The call goes through a function at global scope because Q_INIT_RESOURCE cannot be used
    // inside a namespace. Repeating it for each file does no harm.
    loadServerSql();
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw data::Error("В программе нет файла «" + path + "».");
    QString text = QString::fromUtf8(f.readAll());
    for (auto it = parameters.constBegin(); it != parameters.constEnd(); ++it)
        text.replace("{{" + it.key() + "}}", it.value());
    // Looks for placeholders after the substitution, so a name in the file that the caller gave no
    // value for stops here with its name in the message, rather than reaching the server as broken
    // SQL. A parameter that the file does not mention changes nothing.
    static const QRegularExpression left("\\{\\{\\w+\\}\\}");
    if (const QRegularExpressionMatch m = left.match(text); m.hasMatch())
        throw data::Error("В файле программы «" + path + "» не указан параметр " + m.captured() + ".");
    return text;
}

// The login window's relations beside the schema's.
QList<QPair<QString, bool>> relationsOnServer() {
    // Pairs of relation name and whether it is a view. A schema relation without an area throws
    // here, so it cannot be installed silently without rights.
    QList<QPair<QString, bool>> all;
    for (const schema::Relation &r : schema::relations()) {
        if (!areaOfRelation().contains(r.name))
            throw data::Error("Для «" + r.name + "» не указано, что с ним могут делать пользователи сервера.");
        all.append({r.name, r.isView});
    }
    // These two are not in schema::relations(), so they are added by hand; their names must match
    // the keys in areaOfRelation, or grantsStatement finds no area and writes no grants for them.
    all.append({"library_reader_cards", true});
    all.append({"library_librarian_names", true});
    return all;
}

// Builds two lists of SQL rows for grants.sql: the relations with their view flag, and the
// privileges of each kind. The loans table gives the relation row ('"Выдача"', false) and the
// grant rows ('"Выдача"', 'reader', 'SELECT') and, for desk, the four privileges of kAll; admin
// names no loans area and gets no row. The administrator table is in an area that no kind names,
// so it appears among the relations with no grant row at all.
QString grantsStatement() {
    QStringList relations, grants;
    for (const auto &[name, isView] : relationsOnServer()) {
        // Quoted twice on purpose: first as an identifier, which keeps the exact spelling, then as
        // a string constant holding that identifier.
        const QString quoted = literal(schema::quoted(name));
        relations << "(" + quoted + ", " + (isView ? "true" : "false") + ")";
        const QString area = areaOfRelation().value(name);
        for (const KindDescription &k : kinds())
            for (const auto &[rightsArea, privileges] : k.rights)
                if (rightsArea == area)
                    grants << "(" + quoted + ", " + literal(k.word) + ", " + literal(privileges) + ")";
    }
    return sqlFile(":/sql/grants.sql", {{"relations", relations.join(", ")}, {"grants", grants.join(", ")}});
}

} // namespace

// The one place that says what a kind is. The word is stored with the group on the server and
// typed in the grant command, so changing it breaks the lookup in groupOf for libraries already
// installed. The number is the default connection limit, -1 meaning that grantKind sets none by
// itself. The order is that in which requireSomeGroup tries the kinds and messages list them.
const QList<KindDescription> &kinds() {
    static const QList<KindDescription> all = {
        // Three sessions are all a terminal opens (its own and two for reading).
        {Kind::Reader,
         "reader",
         "место читателя",
         "читателя",
         3,
         {{"catalogue", "SELECT"},
          {"readers", "SELECT"},
          {"orders", "SELECT, INSERT, DELETE"},
          {"loans", "SELECT"},
          {"card numbers", "SELECT"}}},
        {Kind::Desk,
         "desk",
         "библиотекарь",
         "библиотекаря",
         -1,
         {{"catalogue", kAll},
          {"readers", "SELECT"},
          {"librarians", "SELECT"},
          {"orders", kAll},
          {"loans", kAll},
          {"card numbers", "SELECT"},
          {"librarians' names", "SELECT"}}},
        {Kind::Admin,
         "admin",
         "администратор",
         "администратора",
         -1,
         {{"catalogue", "SELECT"},
          {"readers", kAll},
          {"librarians", kAll},
          {"passwords", kAll},
          {"card numbers", "SELECT"},
          {"librarians' names", "SELECT"}}},
    };
    return all;
}

// Throws for a kind absent from kinds(), so a new enum value needs its entry there before anything
// can use it.
const KindDescription &describe(Kind kind) {
    for (const KindDescription &k : kinds())
        if (k.kind == kind)
            return k;
    throw data::Error("Неизвестный вид пользователя сервера.");
}

// One relation and one order column: the plain form that data::select_text::plainSelect accepts.
QString readerCardsText() { return QStringLiteral("select * from  library_reader_cards order by Номер_билета;"); }

QString librarianNamesText() { return QStringLiteral("select * from  library_librarian_names order by Фамилия;"); }

QString kindWord(Kind kind) { return describe(kind).word; }

// Compares exactly, case included: "desk" is found, "Desk" and an empty word give nullopt.
std::optional<Kind> kindFromWord(const QString &word) {
    for (const KindDescription &k : kinds())
        if (k.word == word)
            return k.kind;
    return std::nullopt;
}

QString kindWords() {
    QStringList words;
    for (const KindDescription &k : kinds())
        words << k.word;
    return words.join(", ");
}

// Each entry is the whole text of one SQL file, in the order in which they must run: preparation,
// the shared parts, one file per kind, login, the grants and the finish. No connection is needed,
// as the texts come from resources and the schema alone.
QStringList serverRightsStatements() {
    QStringList words;
    for (const KindDescription &k : kinds())
        words << literal(k.word);
    QStringList out;
    out << sqlFile(":/sql/prepare.sql", {{"kinds", words.join(", ")}});
    out << sqlFile(":/sql/passwords.sql");
    out << sqlFile(":/sql/identity.sql");
    for (const KindDescription &k : kinds())
        out << sqlFile(k.sqlFile());
    out << sqlFile(":/sql/login.sql");
    out << grantsStatement();
    out << sqlFile(":/sql/finish.sql");
    return out;
}

// The whole list is built before its first entry is executed, so an unreadable SQL file or a
// relation without an area throws before any right has changed.
void installServerRights(Connection &c) {
    c.transaction([&] {
        for (const QString &statement : serverRightsStatements())
            c.exec(statement);
    });
}

// Roles belong to the whole server, not to one database, so the group's name is taken from this
// library's own table and not built from the kind's word. No name found means the rights were not
// installed, and the message names the command that does it.
QString groupOf(Connection &c, Kind kind) {
    const QVariant name =
        c.scalar("SELECT role_name FROM library_server_roles WHERE kind = $1", QVariantList{kindWord(kind)});
    if (name.isNull())
        throw data::DatabaseError("В базе данных " + c.describe() +
                                  " нет групп пользователей сервера. Их создаёт команда «library-db upgrade».");
    return name.toString();
}

// Makes an existing login role a member of the kind's group and sets its connection limit. Role
// names cannot be sent as parameters of GRANT or ALTER ROLE, hence the quoting.
void grantKind(Connection &c, const QString &role, Kind kind, std::optional<int> connectionLimit) {
    const QString group = groupOf(c, kind);
    const Result r = c.query("SELECT rolcanlogin FROM pg_roles WHERE rolname = $1", {role});
    if (r.rows() == 0)
        throw data::DatabaseError("На сервере нет пользователя «" + role +
                                  "». Его создаёт администратор сервера командой «createuser " + role + "».");
    c.exec("GRANT " + schema::quoted(group) + " TO " + schema::quoted(role));
    // A limit given by the caller wins over the kind's default. A reader granted without one gets
    // 3, even if the role had 10 before; a desk granted without one keeps whatever it had, as the
    // default -1 skips the ALTER. An explicit -1 does run it and lifts the limit, which is how
    // PostgreSQL spells "unlimited".
    const int limit = connectionLimit.value_or(describe(kind).connectionLimit);
    if (connectionLimit || limit >= 0)
        c.exec("ALTER ROLE " + schema::quoted(role) + " CONNECTION LIMIT " + QString::number(limit));
}

// Asks the server whether the connected role may act as this kind. A library without
// library_may_take gets a message about the upgrade, with the original code, detail and state
// kept; other errors pass through unchanged.
bool mayTake(Connection &c, Kind kind) {
    try {
        return c.scalar("SELECT library_may_take($1)", QVariantList{kindWord(kind)}).toBool();
    } catch (const data::DatabaseError &e) {
        if (e.state() != "42883") // no such function: a library written before the server checked logins
            throw;
        throw data::DatabaseError("В библиотеке " + c.describe() +
                                      " ещё нет прав пользователей сервера и проверки входа на сервере. Их "
                                      "устанавливает команда «library-db upgrade СТРОКА_ПОДКЛЮЧЕНИЯ», выполненная "
                                      "от имени суперпользователя сервера.",
                                  e.code(), e.detail(), e.state());
    }
}

// Returns at the first kind the role may take; the group names are queried only when there is
// none.
void requireSomeGroup(Connection &c) {
    for (const KindDescription &k : kinds())
        if (mayTake(c, k.kind))
            return;
    QStringList groups;
    for (const KindDescription &k : kinds())
        groups << "«" + groupOf(c, k.kind) + "» (" + k.place + ")";
    // The role that opened the connection, which is the one an administrator has to add to a
    // group; unlike current_user it does not change under SET ROLE. The refusal carries 42501,
    // PostgreSQL's state for insufficient privilege.
    const QString user = c.scalar("SELECT session_user").toString();
    throw data::DatabaseError("Пользователь сервера «" + user +
                                  "», с которым работает это место, не входит ни в одну "
                                  "группу библиотеки " +
                                  c.describe() + ": " + groups.join(", ") +
                                  ". Администратор сервера добавляет пользователя в группу командой «library-db "
                                  "grant " +
                                  user + " " + kindWords().replace(", ", "|") + " СТРОКА_ПОДКЛЮЧЕНИЯ».",
                              0, {}, "42501");
}

// Compares the connections that reader roles may take together with what the other roles need, and
// returns a message for each problem, or an empty list. For example, max_connections 100 with 3
// reserved leaves 97; thirty reader roles limited to 3 may take 90, leaving 7. Two desks need 6
// and fit, three need 9 and bring the warning.
QStringList connectionWarnings(Connection &c) {
    constexpr int kSessionsPerDesk = 3;
    // A superuser counts as a member of every group, yet is no terminal or desk: its limit is
    // not enforced, and it has the reserved connections.
    const auto members = [&](Kind kind) {
        // pg_has_role also counts membership through another group, which a plain look at direct
        // members would miss.
        return c.query("SELECT r.rolname, r.rolconnlimit FROM pg_roles r WHERE r.rolcanlogin AND NOT r.rolsuper AND "
                       "pg_has_role(r.oid, (SELECT oid FROM pg_roles WHERE rolname = $1), 'MEMBER') "
                       "ORDER BY r.rolname",
                       {groupOf(c, kind)});
    };
    QStringList out, unlimited;
    qint64 terminals = 0;
    const Result readers = members(Kind::Reader);
    for (int i = 0; i < readers.rows(); ++i) {
        // A limit of -1 means none. Such a role is reported by name and left out of the sum, where
        // -1 would lower the total.
        if (readers.integer(i, 1) < 0)
            unlimited << "«" + readers.text(i, 0) + "»";
        else
            terminals += readers.integer(i, 1);
    }
    int desks = 0;
    for (const KindDescription &k : kinds())
        if (k.kind != Kind::Reader)
            desks += members(k.kind).rows();
    const qint64 available = c.scalar("SELECT current_setting('max_connections')::integer - "
                                      "current_setting('superuser_reserved_connections')::integer")
                                 .toLongLong();
    if (!unlimited.isEmpty())
        out << "у пользователей сервера мест читателя " + unlimited.join(", ") +
                   " нет ограничения числа подключений: они могут занять все подключения сервера, и рабочие места "
                   "библиотекарей не подключатся. Ограничение задаёт команда «library-db grant ПОЛЬЗОВАТЕЛЬ reader "
                   "--connection-limit 3 СТРОКА_ПОДКЛЮЧЕНИЯ».";
    if (available - terminals < qint64(desks) * kSessionsPerDesk)
        out << "места читателя вместе могут занять " + QString::number(terminals) + " подключений из " +
                   QString::number(available) +
                   " (max_connections без резерва суперпользователя); рабочим местам "
                   "библиотекарей и администратора (" +
                   QString::number(desks) + ") нужно по " + QString::number(kSessionsPerDesk) +
                   ". Увеличьте max_connections в postgresql.conf или уменьшите "
                   "ограничения мест читателя командой «library-db grant … --connection-limit N».";
    return out;
}

// Only builds the text; login throws it. It queries the server, so it can itself fail with
// groupOf's error when the groups are missing.
QString neededGroupText(Connection &c, Kind kind) {
    const QString user = c.scalar("SELECT session_user").toString();
    return "Для входа " + describe(kind).whose + " нужен пользователь сервера из группы «" + groupOf(c, kind) +
           "», а пользователь «" + user +
           "», с которым работает это место, в неё не входит. Администратор сервера добавляет пользователя в "
           "группу командой «library-db grant " +
           user + " " + kindWord(kind) + " СТРОКА_ПОДКЛЮЧЕНИЯ».";
}

namespace {
// A refusal for want of a right, once the kind is known, names the group and the command.
void adviseRights(Connection &c, Kind kind) {
    // The names are looked up now, ahead of any refusal: once a statement fails inside a
    // transaction, PostgreSQL takes no further query until the rollback.
    const QString user = c.scalar("SELECT session_user").toString();
    c.setRightsAdvice("У пользователя сервера «" + user +
                      "», с которым работает это место, нет прав на это "
                      "действие: ему нужна группа «" +
                      groupOf(c, kind) + "» (" + describe(kind).place +
                      "). Администратор сервера добавляет его в группу командой «library-db grant " + user + " " +
                      kindWord(kind) + " СТРОКА_ПОДКЛЮЧЕНИЯ».");
}
} // namespace

// Returns the token for attach, or an empty string when the server gives null, so the caller must
// test for empty. The group is checked first, so a role outside it gets advice about the group
// before the password is sent.
QString login(Connection &c, Kind kind, qint32 account, const QString &password) {
    if (!mayTake(c, kind))
        throw data::DatabaseError(neededGroupText(c, kind), 0, {}, "42501");
    adviseRights(c, kind);
    // to_regprocedure gives null for an unknown function instead of raising an error, so an older
    // login check is recognised without a failed statement.
    if (c.scalar("SELECT to_regprocedure('library_logout()') IS NULL").toBool())
        throw data::DatabaseError("В библиотеке " + c.describe() +
                                  " проверка входа на сервере прежней версии программы. Нынешнюю устанавливает "
                                  "команда «library-db upgrade СТРОКА_ПОДКЛЮЧЕНИЯ», выполненная от имени "
                                  "суперпользователя сервера.");
    try {
        const QVariant token =
            c.scalar("SELECT library_login($1, $2::integer, $3)", QVariantList{kindWord(kind), account, password});
        return token.isNull() ? QString() : token.toString();
    } catch (const data::DatabaseError &e) {
        // LB001 is the state that stands for too many attempts. It stays on the new error, so
        // callers can still tell it from other failures.
        if (e.state() != "LB001")
            throw;
        throw data::DatabaseError("Слишком много попыток входа с неверным паролем для этой учётной записи. "
                                  "Подождите минуту и введите пароль снова.",
                                  e.code(), e.detail(), e.state());
    }
}

// Takes a token from login. A token the server does not accept throws with state LB003, which sets
// an ended login apart from other errors.
void attach(Connection &c, const QString &token) {
    if (!c.scalar("SELECT library_attach($1)", QVariantList{token}).toBool())
        throw data::DatabaseError("Вход в программу на этом месте больше не действует: он истёк к концу рабочего "
                                  "дня, с этого компьютера вошли снова или программа была завершена. Выйдите из "
                                  "программы и войдите снова.",
                                  0, {}, "LB003");
    // The rights advice is set on one Connection object, so a connection that only attaches needs
    // its own. It has just the token, hence the kind is asked of the server; an unknown word
    // leaves the advice as it was.
    if (const std::optional<Kind> kind = kindFromWord(c.scalar("SELECT library_kind()").toString()))
        adviseRights(c, *kind);
}

// Takes no token: the server function is called on the connection given. login has already refused
// libraries that lack this function.
void logout(Connection &c) { c.exec("SELECT library_logout()"); }

} // namespace pg
