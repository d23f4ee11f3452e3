-- What the rest needs: the server's superuser, PL/Python, the groups of the kinds.
-- Parameters: {{kinds}}, the kinds' words as an SQL array literal's items ('reader', ...).

-- Verifying Argon2id and making a hash need PL/Python, and the groups are roles of the
-- whole server: only its superuser may make both.
DO $check$
BEGIN
    IF NOT (SELECT rolsuper FROM pg_roles WHERE rolname = current_user) THEN
        RAISE EXCEPTION USING ERRCODE = '42501',
            MESSAGE = 'права пользователей сервера в библиотеке устанавливает суперпользователь сервера '
                      'PostgreSQL (нужны язык PL/Python и создание ролей); выполните команду от его имени, '
                      'например «sudo -u postgres library-db …»';
    END IF;
    -- The functions that read passwords run in the name of the database's owner: a
    -- superuser there would give every server user's check the superuser's powers.
    IF (SELECT r.rolsuper FROM pg_database d JOIN pg_roles r ON r.oid = d.datdba
        WHERE d.datname = current_database()) THEN
        RAISE EXCEPTION USING ERRCODE = '42501',
            MESSAGE = format('базой данных «%s» владеет суперпользователь сервера; библиотеке нужен свой '
                             'владелец без входа на сервер: «CREATE ROLE владелец NOLOGIN», затем '
                             '«ALTER DATABASE %I OWNER TO владелец»', current_database(), current_database());
    END IF;
END
$check$;

CREATE EXTENSION IF NOT EXISTS plpython3u;

-- The groups: made once, named after the database that made them; a copy keeps them.
CREATE TABLE IF NOT EXISTS library_server_roles (kind text PRIMARY KEY, role_name text NOT NULL);

DO $groups$
DECLARE
    k text;
    n text;
BEGIN
    FOREACH k IN ARRAY ARRAY[{{kinds}}] LOOP
        SELECT role_name INTO n FROM library_server_roles WHERE kind = k;
        IF n IS NULL THEN
            n := current_database() || '_' || k;
            IF octet_length(n) > 63 THEN
                RAISE EXCEPTION USING ERRCODE = '22023',
                    MESSAGE = 'имя группы «' || n || '» длиннее 63 байт: дайте базе данных более короткое имя';
            END IF;
            INSERT INTO library_server_roles VALUES (k, n);
        END IF;
        IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = n) THEN
            EXECUTE format('CREATE ROLE %I NOLOGIN', n);
        END IF;
    END LOOP;
END
$groups$;

CREATE OR REPLACE FUNCTION library_group(wanted text) RETURNS text LANGUAGE sql STABLE
AS $$ SELECT role_name FROM library_server_roles WHERE kind = wanted $$;

-- A member of the kind's group, or of the library's owner, may take that role.
CREATE OR REPLACE FUNCTION library_may_take(wanted text) RETURNS boolean LANGUAGE sql STABLE SECURITY DEFINER
AS $$
    SELECT EXISTS (SELECT 1 FROM library_server_roles r JOIN pg_roles g ON g.rolname = r.role_name
                   WHERE r.kind = wanted AND pg_has_role(session_user, g.oid, 'USAGE'))
        OR pg_has_role(session_user, current_user, 'USAGE')
$$;

-- How long the login waits and how long its identity lasts: one row, changed by the
-- server's administrator only (the tests shorten the times).
CREATE TABLE IF NOT EXISTS library_login_timing (
    one boolean PRIMARY KEY DEFAULT true CHECK (one),
    failure_pause interval NOT NULL,  -- after each wrong password, the account's checks wait this long
    queue_wait interval NOT NULL,     -- a check that cannot have its account by then is told to wait
    lifetime interval NOT NULL        -- a login's identity ends after this, at the latest
);
INSERT INTO library_login_timing VALUES (true, interval '2 seconds', interval '10 seconds', interval '12 hours')
ON CONFLICT DO NOTHING;
REVOKE ALL ON library_login_timing FROM PUBLIC;
