#include "data/server_rights.h"
#include "data/errors.h"
#include "data/schema.h"

#include <QHash>

namespace pg {

namespace {

// What each kind may do on a relation: privileges as GRANT writes them, empty for none.
struct Rights {
    const char *reader, *desk, *admin;
};

constexpr const char *kAll = "SELECT, INSERT, UPDATE, DELETE";

// Every relation of the schema has its line: a new table or view must be placed here
// before a library with it can be written onto a server. The whole catalogue and the
// holdings are read by every kind, since the program opens lists of them while its
// windows are created, whatever role logs in.
const QHash<QString, Rights> &rightsByRelation() {
    static const QHash<QString, Rights> all = [] {
        QHash<QString, Rights> r;
        const Rights catalogue{"SELECT", kAll, "SELECT"};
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
            r.insert(QString::fromUtf8(name), catalogue);
        // Rows of readers, loans and orders are further limited by the policies below.
        r.insert("Читатели", {"SELECT", "SELECT", kAll});
        r.insert("Библиотекари", {"", "SELECT", kAll});
        r.insert("Пароли", {"", "", kAll});
        r.insert("Администратор", {"", "", ""}); // read by the login function alone
        r.insert("Заказы_книг", {"SELECT, INSERT, DELETE", kAll, ""});
        r.insert("Выдача", {"SELECT", kAll, ""});
        r.insert("Запрос1_Выданные_книги", {"SELECT", kAll, ""});
        r.insert("Запрос2_Заказанные_книги", {"SELECT", kAll, ""});
        r.insert("Запрос7_Пароли_Библиотекарей", {"", "", kAll});
        r.insert("Запрос8_Пароли_Читателей", {"", "", kAll});
        return r;
    }();
    return all;
}

QString literal(const QString &text) { return "'" + QString(text).replace('\'', "''") + "'"; }

// The groups' names held in PL/pgSQL variables of every block below.
const QString kGroupVariables = "DECLARE g_reader text := library_group('reader'); g_desk text := "
                                "library_group('desk'); g_admin text := library_group('admin');\n";

QString grantsBlock() {
    QString body = "DO $rights$\n" + kGroupVariables + "BEGIN\n";
    for (const schema::Relation &r : schema::relations()) {
        const auto it = rightsByRelation().constFind(r.name);
        if (it == rightsByRelation().constEnd())
            throw data::Error("Для «" + r.name + "» не указано, что с ним могут делать пользователи сервера.");
        const QString name = literal(schema::quoted(r.name));
        // A library of an earlier layout may not have every relation yet.
        body += "IF to_regclass(" + name + ") IS NOT NULL THEN\n";
        body += "EXECUTE 'REVOKE ALL ON ' || " + name + " || format(' FROM %I, %I, %I', g_reader, g_desk, g_admin);\n";
        const auto grant = [&](const char *privileges, const QString &group) {
            if (*privileges)
                body += "EXECUTE 'GRANT " + QString::fromLatin1(privileges) + " ON ' || " + name +
                        " || format(' TO %I', " + group + ");\n";
        };
        grant(it->reader, "g_reader");
        grant(it->desk, "g_desk");
        grant(it->admin, "g_admin");
        // Reading through a view checks the reader's own rights and row policies on its tables.
        if (r.isView)
            body += "EXECUTE 'ALTER VIEW ' || " + name + " || ' SET (security_invoker = true)';\n";
        body += "END IF;\n";
    }
    body += "EXECUTE format('GRANT SELECT ON library_reader_cards TO %I, %I, %I', g_reader, g_desk, g_admin);\n";
    body += "EXECUTE format('GRANT EXECUTE ON FUNCTION library_login(text, integer, text), library_attach(text) TO "
            "%I, %I, %I', g_reader, g_desk, g_admin);\n";
    body += "EXECUTE format('GRANT EXECUTE ON FUNCTION library_session_reader() TO %I', g_reader);\n";
    return body + "END\n$rights$";
}

// The policies on the three tables whose rows a reader terminal sees only for its reader.
QString policiesBlock() {
    const QString own = "\"Код_читателя\" = (SELECT library_session_reader())";
    const QString placed = own + " AND \"Новый_заказ\" AND NOT \"Выдать_ли\" AND \"На_количество_дней\" = 0 AND EXISTS "
                                 "(SELECT 1 FROM \"Переплеты\" p WHERE p.\"Код_номера_переплета\" = "
                                 "\"Заказы_книг\".\"Код_номера_переплета\" AND p.\"Наличие\")";
    struct Policy {
        QString table, name, command, group, usingClause, checkClause;
    };
    const QList<Policy> policies = {
        {"Читатели", "reader_own", "SELECT", "g_reader", own, {}},
        {"Читатели", "desk_reads", "SELECT", "g_desk", "true", {}},
        {"Читатели", "admin_keeps", "ALL", "g_admin", "true", "true"},
        {"Выдача", "reader_own", "SELECT", "g_reader", own, {}},
        {"Выдача", "desk_keeps", "ALL", "g_desk", "true", "true"},
        {"Заказы_книг", "reader_own", "SELECT", "g_reader", own, {}},
        // The reader's orders as the reader window makes them: new, not yet to be issued, for
        // a binding in stock; removed only while new.
        {"Заказы_книг", "reader_places", "INSERT", "g_reader", {}, placed},
        {"Заказы_книг", "reader_removes", "DELETE", "g_reader", own + " AND \"Новый_заказ\"", {}},
        {"Заказы_книг", "desk_keeps", "ALL", "g_desk", "true", "true"},
    };
    QString body = "DO $policies$\n" + kGroupVariables + "BEGIN\n";
    for (const QString &table : {QStringLiteral("Читатели"), QStringLiteral("Выдача"), QStringLiteral("Заказы_книг")})
        body += "ALTER TABLE " + schema::quoted(table) + " ENABLE ROW LEVEL SECURITY;\n";
    for (const Policy &p : policies) {
        const QString name = schema::quoted("library_" + p.name), table = schema::quoted(p.table);
        body += "DROP POLICY IF EXISTS " + name + " ON " + table + ";\n";
        QString create = "CREATE POLICY " + name + " ON " + table + " FOR " + p.command + " TO %I";
        if (!p.usingClause.isEmpty())
            create += " USING (" + p.usingClause + ")";
        if (!p.checkClause.isEmpty())
            create += " WITH CHECK (" + p.checkClause + ")";
        body += "EXECUTE format(" + literal(create) + ", " + p.group + ");\n";
    }
    return body + "END\n$policies$";
}

// Every function of ours, as ALTER FUNCTION names it.
const char *const kFunctions[] = {
    "library_group(text)",      "library_password_matches(text, text)", "library_password_hash(text)",
    "library_backend_key()",    "library_record(text, integer, bytea)", "library_may_take(text)",
    "library_session_reader()", "library_login(text, integer, text)",   "library_attach(text)"};

} // namespace

QString readerCardsText() { return QStringLiteral("select * from  library_reader_cards order by Номер_билета;"); }

QString kindWord(Kind kind) {
    switch (kind) {
    case Kind::Reader:
        return "reader";
    case Kind::Desk:
        return "desk";
    case Kind::Admin:
        return "admin";
    }
    return {};
}

std::optional<Kind> kindFromWord(const QString &word) {
    for (Kind k : {Kind::Reader, Kind::Desk, Kind::Admin})
        if (kindWord(k) == word)
            return k;
    return std::nullopt;
}

QStringList serverRightsStatements() {
    QStringList out;
    // Verifying Argon2id and making a hash need PL/Python, and the groups are roles of the
    // whole server: only its superuser may make both.
    out << "DO $check$ BEGIN IF NOT (SELECT rolsuper FROM pg_roles WHERE rolname = current_user) THEN RAISE "
           "EXCEPTION USING ERRCODE = '42501', MESSAGE = 'права пользователей сервера в библиотеке устанавливает "
           "суперпользователь сервера PostgreSQL (нужны язык PL/Python и создание ролей); выполните команду от его "
           "имени, например «sudo -u postgres library-db …»'; END IF; END $check$";
    out << "CREATE EXTENSION IF NOT EXISTS plpython3u";

    // The groups: made once, named after the database that made them; a copy keeps them.
    out << "CREATE TABLE IF NOT EXISTS library_server_roles (kind text PRIMARY KEY, role_name text NOT NULL)";
    out << "DO $groups$ DECLARE k text; n text; BEGIN FOREACH k IN ARRAY ARRAY['reader', 'desk', 'admin'] LOOP "
           "SELECT role_name INTO n FROM library_server_roles WHERE kind = k; "
           "IF n IS NULL THEN n := current_database() || '_' || k; "
           "IF octet_length(n) > 63 THEN RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'имя группы «' || n || "
           "'» длиннее 63 байт: дайте базе данных более короткое имя'; END IF; "
           "INSERT INTO library_server_roles VALUES (k, n); END IF; "
           "IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = n) THEN EXECUTE format('CREATE ROLE %I NOLOGIN', "
           "n); END IF; END LOOP; END $groups$";
    out << "CREATE OR REPLACE FUNCTION library_group(wanted text) RETURNS text LANGUAGE sql STABLE AS $$ SELECT "
           "role_name FROM library_server_roles WHERE kind = wanted $$";

    // The password's check and hash, in the form libsodium's crypto_pwhash_str writes.
    out << "CREATE OR REPLACE FUNCTION library_password_matches(typed text, stored text) RETURNS boolean "
           "LANGUAGE plpython3u STRICT AS $py$\n"
           "import hmac\n"
           "if stored.startswith('$argon2id$'):\n"
           "    import nacl.exceptions, nacl.pwhash.argon2id\n"
           "    try:\n"
           "        return nacl.pwhash.argon2id.verify(stored.encode('utf-8'), typed.encode('utf-8'))\n"
           "    except nacl.exceptions.CryptoError:\n"
           "        return False\n"
           "return hmac.compare_digest(typed.encode('utf-8'), stored.encode('utf-8'))\n"
           "$py$";
    out << "CREATE OR REPLACE FUNCTION library_password_hash(typed text) RETURNS text LANGUAGE plpython3u STRICT "
           "AS $py$\n"
           "import nacl.pwhash.argon2id\n"
           "return nacl.pwhash.argon2id.str(typed.encode('utf-8')).decode('ascii')\n"
           "$py$";
    // A random key of this backend, in its own memory: it goes with the process, so a later
    // session that gets the same pid has another. Not in parallel workers, which have their own.
    out << "CREATE OR REPLACE FUNCTION library_backend_key() RETURNS text LANGUAGE plpython3u STABLE "
           "PARALLEL RESTRICTED AS $py$\n"
           "if 'key' not in SD:\n"
           "    import secrets\n"
           "    SD['key'] = secrets.token_hex(16)\n"
           "return SD['key']\n"
           "$py$";

    // Who is logged in on which session, written by the login and attach functions alone.
    out << "CREATE TABLE IF NOT EXISTS library_sessions (pid integer NOT NULL, backend_key text NOT NULL,"
           " server_user text NOT NULL, kind text NOT NULL, account integer, token_digest bytea NOT NULL,"
           " since timestamptz NOT NULL, PRIMARY KEY (pid, backend_key))";
    out << "CREATE INDEX IF NOT EXISTS library_sessions_token ON library_sessions (token_digest)";
    out << "REVOKE ALL ON library_sessions FROM PUBLIC";
    out << "CREATE OR REPLACE FUNCTION library_record(the_kind text, the_account integer, digest bytea) RETURNS void "
           "LANGUAGE sql VOLATILE AS $$ INSERT INTO library_sessions AS s VALUES (pg_backend_pid(), "
           "library_backend_key(), "
           "session_user, the_kind, the_account, digest, now()) ON CONFLICT (pid, backend_key) DO UPDATE SET "
           "server_user = EXCLUDED.server_user, kind = EXCLUDED.kind, account = EXCLUDED.account, "
           "token_digest = EXCLUDED.token_digest, since = EXCLUDED.since $$";
    // A member of the kind's group, or of the library's owner, may take that role.
    out << "CREATE OR REPLACE FUNCTION library_may_take(wanted text) RETURNS boolean LANGUAGE sql STABLE "
           "SECURITY DEFINER AS $$ SELECT EXISTS (SELECT 1 FROM library_server_roles r JOIN pg_roles g ON g.rolname = "
           "r.role_name WHERE r.kind = wanted AND pg_has_role(session_user, g.oid, 'USAGE')) OR "
           "pg_has_role(session_user, current_user, 'USAGE') $$";
    out << "CREATE OR REPLACE FUNCTION library_session_reader() RETURNS integer LANGUAGE sql STABLE "
           "SECURITY DEFINER PARALLEL RESTRICTED AS $$ SELECT s.account FROM library_sessions s WHERE s.pid = "
           "pg_backend_pid() AND s.backend_key = "
           "library_backend_key() AND s.server_user = session_user AND s.kind = 'reader' $$";
    out << "CREATE OR REPLACE FUNCTION library_login(wanted text, wanted_account integer, typed text) RETURNS text "
           "LANGUAGE plpgsql VOLATILE SECURITY DEFINER AS $login$\n"
           "DECLARE stored text; password_key integer; token text;\n"
           "BEGIN\n"
           "IF NOT library_may_take(wanted) THEN\n"
           "    RAISE EXCEPTION USING ERRCODE = '42501', MESSAGE = 'this server user may not log in as ' || "
           "wanted;\n"
           "END IF;\n"
           "IF wanted = 'admin' THEN\n"
           "    SELECT \"Пароль_Администратора\" INTO stored FROM \"Администратор\" WHERE \"Администратор\" = 1 "
           "FOR UPDATE;\n"
           "ELSIF wanted = 'reader' THEN\n"
           "    SELECT \"Код_пароля\", \"Пароль\" INTO password_key, stored FROM \"Пароли\" WHERE "
           "\"Тип_пользователя\" = 1 AND \"Код_читателя\" = wanted_account ORDER BY \"Код_пароля\" LIMIT 1 FOR "
           "UPDATE;\n"
           "ELSIF wanted = 'desk' THEN\n"
           "    SELECT \"Код_пароля\", \"Пароль\" INTO password_key, stored FROM \"Пароли\" WHERE "
           "\"Тип_пользователя\" = 0 AND \"Код_библиотекаря\" = wanted_account ORDER BY \"Код_пароля\" LIMIT 1 "
           "FOR UPDATE;\n"
           "ELSE\n"
           "    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'no such kind: ' || wanted;\n"
           "END IF;\n"
           // A missing row and a wrong password answer alike. An empty stored value is an
           // empty password, as on the file.
           "IF NOT FOUND OR NOT library_password_matches(coalesce(typed, ''), coalesce(stored, '')) THEN\n"
           "    RETURN NULL;\n"
           "END IF;\n"
           "IF left(coalesce(stored, ''), 10) <> '$argon2id$' THEN\n"
           "    IF wanted = 'admin' THEN\n"
           "        UPDATE \"Администратор\" SET \"Пароль_Администратора\" = "
           "library_password_hash(coalesce(typed, '')) WHERE \"Администратор\" = 1;\n"
           "    ELSE\n"
           "        UPDATE \"Пароли\" SET \"Пароль\" = library_password_hash(coalesce(typed, '')) WHERE "
           "\"Код_пароля\" = password_key;\n"
           "    END IF;\n"
           "END IF;\n"
           // Records of sessions gone for a day go, so the table holds the live ones and the recent.
           "DELETE FROM library_sessions s WHERE s.since < now() - interval '1 day' AND NOT EXISTS "
           "(SELECT 1 FROM pg_stat_get_activity(NULL) a WHERE a.pid = s.pid);\n"
           "token := replace(gen_random_uuid()::text || gen_random_uuid()::text, '-', '');\n"
           "PERFORM library_record(wanted, CASE WHEN wanted = 'admin' THEN NULL ELSE wanted_account END, "
           "sha256(convert_to(token, 'UTF8')));\n"
           "RETURN token;\n"
           "END\n"
           "$login$";
    out << "CREATE OR REPLACE FUNCTION library_attach(token text) RETURNS boolean LANGUAGE plpgsql VOLATILE "
           "SECURITY DEFINER AS $attach$\n"
           "DECLARE digest bytea := sha256(convert_to(token, 'UTF8')); found_kind text; found_account integer;\n"
           "BEGIN\n"
           "SELECT s.kind, s.account INTO found_kind, found_account FROM library_sessions s WHERE "
           "s.token_digest = digest AND s.server_user = session_user ORDER BY s.since DESC LIMIT 1;\n"
           "IF NOT FOUND OR NOT library_may_take(found_kind) THEN\n"
           "    RETURN false;\n"
           "END IF;\n"
           "PERFORM library_record(found_kind, found_account, digest);\n"
           "RETURN true;\n"
           "END\n"
           "$attach$";
    // Each runs with the library's schema alone on its search path, then the session's
    // temporary one: a table or function a client makes for itself is never taken for ours
    // inside a function that runs in the owner's name.
    QStringList functions;
    for (const char *f : kFunctions)
        functions << QString::fromLatin1(f);
    out << "DO $pin$ DECLARE f text; BEGIN FOREACH f IN ARRAY ARRAY['" + functions.join("', '") +
               "'] LOOP EXECUTE format('ALTER FUNCTION %s SET search_path = %I, pg_temp', f, current_schema()); "
               "EXECUTE format('REVOKE EXECUTE ON FUNCTION %s FROM PUBLIC', f); END LOOP; END $pin$";
    // Before anyone logs in: the library's mark, the groups' names and who may take which role.
    out << "GRANT SELECT ON library_schema, library_server_roles TO PUBLIC";
    out << "GRANT EXECUTE ON FUNCTION library_may_take(text) TO PUBLIC";
    // The login window lists card numbers, and nothing else of the readers, before anyone is logged in.
    out << "CREATE OR REPLACE VIEW library_reader_cards AS SELECT \"Код_читателя\", \"Номер_билета\" FROM \"Читатели\"";
    out << grantsBlock();
    out << policiesBlock();
    // A library written by the server's superuser into a database of another owner
    // ("createdb -O ROLE") belongs to that owner: the tables, views and the functions above,
    // which then run in its name, not the superuser's.
    out << "DO $owner$ DECLARE o text := (SELECT pg_get_userbyid(datdba) FROM pg_database WHERE datname = "
           "current_database()); x record; BEGIN\n"
           "IF o = current_user OR (SELECT rolsuper FROM pg_roles WHERE rolname = o) THEN RETURN; END IF;\n"
           "FOR x IN SELECT k.oid::regclass AS name FROM pg_class k WHERE k.relnamespace = "
           "current_schema()::regnamespace AND k.relkind IN ('r', 'v', 'p') AND pg_get_userbyid(k.relowner) = "
           "current_user LOOP EXECUTE format('ALTER TABLE %s OWNER TO %I', x.name, o); END LOOP;\n"
           "FOR x IN SELECT p.oid::regprocedure AS name FROM pg_proc p WHERE p.pronamespace = "
           "current_schema()::regnamespace AND pg_get_userbyid(p.proowner) = current_user LOOP "
           "EXECUTE format('ALTER FUNCTION %s OWNER TO %I', x.name, o); END LOOP;\n"
           "END $owner$";
    return out;
}

void installServerRights(Connection &c) {
    c.transaction([&] {
        for (const QString &statement : serverRightsStatements())
            c.exec(statement);
    });
}

QString groupOf(Connection &c, Kind kind) {
    const QVariant name =
        c.scalar("SELECT role_name FROM library_server_roles WHERE kind = $1", QVariantList{kindWord(kind)});
    if (name.isNull())
        throw data::DatabaseError("В базе данных " + c.describe() +
                                  " нет групп пользователей сервера. Их создаёт команда «library-db upgrade».");
    return name.toString();
}

void grantKind(Connection &c, const QString &role, Kind kind) {
    const QString group = groupOf(c, kind);
    const Result r = c.query("SELECT rolcanlogin FROM pg_roles WHERE rolname = $1", {role});
    if (r.rows() == 0)
        throw data::DatabaseError("На сервере нет пользователя «" + role +
                                  "». Его создаёт администратор сервера командой «createuser " + role + "».");
    c.exec("GRANT " + schema::quoted(group) + " TO " + schema::quoted(role));
}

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

QString neededGroupText(Connection &c, Kind kind) {
    const QString who = kind == Kind::Reader ? "читателя" : kind == Kind::Desk ? "библиотекаря" : "администратора";
    const QString user = c.scalar("SELECT session_user").toString();
    return "Для входа " + who + " нужен пользователь сервера из группы «" + groupOf(c, kind) + "», а пользователь «" +
           user +
           "», с которым работает это место, в неё не входит. Администратор сервера добавляет пользователя в "
           "группу командой «library-db grant ПОЛЬЗОВАТЕЛЬ " +
           kindWord(kind) + " СТРОКА_ПОДКЛЮЧЕНИЯ».";
}

QString login(Connection &c, Kind kind, qint32 account, const QString &password) {
    if (!mayTake(c, kind))
        throw data::DatabaseError(neededGroupText(c, kind), 0, {}, "42501");
    const QVariant token =
        c.scalar("SELECT library_login($1, $2::integer, $3)", QVariantList{kindWord(kind), account, password});
    return token.isNull() ? QString() : token.toString();
}

void attach(Connection &c, const QString &token) {
    if (!c.scalar("SELECT library_attach($1)", QVariantList{token}).toBool())
        throw data::DatabaseError("Сервер базы данных больше не помнит вход в программу на этом месте (его "
                                  "перезапускали или вход был давно). Выйдите из программы и войдите снова.");
}

} // namespace pg
