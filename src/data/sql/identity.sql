-- Who is logged in on a session: the token the login gave, held in the session's setting
-- library.token and checked against library_tokens at every statement that reads a
-- personal row. The check only reads, so a hot standby answers it as the primary does; the
-- login and the logout write, on the primary, and replicate.

-- What earlier versions kept: a record per backend, and policies tied to it.
DO $earlier$
DECLARE
    p record;
BEGIN
    FOR p IN SELECT policyname, tablename FROM pg_policies
             WHERE schemaname = current_schema() AND policyname LIKE 'library\_%' LOOP
        EXECUTE format('DROP POLICY %I ON %I', p.policyname, p.tablename);
    END LOOP;
END
$earlier$;
DROP FUNCTION IF EXISTS library_session_reader();
DROP FUNCTION IF EXISTS library_record(text, integer, bytea);
DROP FUNCTION IF EXISTS library_backend_key();
DROP TABLE IF EXISTS library_sessions;

-- One row a login: only its digest is kept, so a copy of the table logs no one in. No client
-- reads or writes it; the functions below do, in the owner's name.
CREATE TABLE IF NOT EXISTS library_tokens (
    digest bytea PRIMARY KEY,
    server_user text NOT NULL,
    kind text NOT NULL,
    account integer,
    issued timestamptz NOT NULL
);
CREATE INDEX IF NOT EXISTS library_tokens_user ON library_tokens (server_user, issued);
REVOKE ALL ON library_tokens FROM PUBLIC;

-- The identity of this session: nothing before a login; the kind and account once the
-- session holds a token that is this server user's, its latest, younger than the lifetime,
-- for a kind whose group the server user is still in. A token that no longer holds is told,
-- not taken for "nobody": the lists would otherwise be silently empty.
CREATE OR REPLACE FUNCTION library_identity(OUT kind text, OUT account integer)
LANGUAGE plpgsql STABLE SECURITY DEFINER PARALLEL RESTRICTED AS $identity$
DECLARE
    token text := current_setting('library.token', true);
BEGIN
    IF coalesce(token, '') = '' THEN
        RETURN;
    END IF;
    SELECT t.kind, t.account INTO kind, account FROM library_tokens t
    WHERE t.digest = sha256(convert_to(token, 'UTF8')) AND t.server_user = session_user
      AND t.issued > now() - (SELECT lifetime FROM library_login_timing)
      AND NOT EXISTS (SELECT 1 FROM library_tokens later
                      WHERE later.server_user = t.server_user AND later.issued > t.issued)
      AND library_may_take(t.kind);
    IF NOT FOUND THEN
        RAISE EXCEPTION USING ERRCODE = 'LB003',
            MESSAGE = 'Вход в программу на этом месте больше не действует: он истёк к концу рабочего дня, '
                      'с этого компьютера вошли снова, программа была завершена или пользователя сервера '
                      'вывели из группы. Выйдите из программы и войдите снова.';
    END IF;
END
$identity$;

-- What the row policies read: the kind logged in, and the account of a wanted kind.
CREATE OR REPLACE FUNCTION library_kind() RETURNS text LANGUAGE sql STABLE PARALLEL RESTRICTED
AS $$ SELECT kind FROM library_identity() $$;
CREATE OR REPLACE FUNCTION library_account(wanted text) RETURNS integer LANGUAGE sql STABLE PARALLEL RESTRICTED
AS $$ SELECT account FROM library_identity() WHERE kind = wanted $$;

-- Another session of the same server user (a desk's read sessions, a session after a
-- reconnect) takes the identity by the token; false when the token no longer holds.
CREATE OR REPLACE FUNCTION library_attach(token text) RETURNS boolean
LANGUAGE plpgsql VOLATILE SECURITY DEFINER AS $attach$
BEGIN
    BEGIN
        PERFORM set_config('library.token', coalesce(token, ''), false);
        IF (SELECT kind FROM library_identity()) IS NOT NULL THEN
            RETURN true;
        END IF;
    EXCEPTION WHEN SQLSTATE 'LB003' THEN
        NULL;
    END;
    PERFORM set_config('library.token', '', false);
    RETURN false;
END
$attach$;

-- The program's end: the token stops working everywhere.
CREATE OR REPLACE FUNCTION library_logout() RETURNS void
LANGUAGE plpgsql VOLATILE SECURITY DEFINER AS $logout$
DECLARE
    token text := current_setting('library.token', true);
BEGIN
    IF coalesce(token, '') <> '' THEN
        -- A row another login's clean-up holds is an expired one, going anyway: not waited for.
        DELETE FROM library_tokens WHERE digest IN
            (SELECT digest FROM library_tokens
             WHERE digest = sha256(convert_to(token, 'UTF8')) AND server_user = session_user FOR UPDATE SKIP LOCKED);
    END IF;
    PERFORM set_config('library.token', '', false);
END
$logout$;

-- A pause that a cancel or a statement timeout does not cut short: the cancel is kept and
-- given once the pause is over.
CREATE OR REPLACE FUNCTION library_pause(length interval) RETURNS void LANGUAGE plpgsql VOLATILE AS $pause$
DECLARE
    until timestamptz := clock_timestamp() + length;
    cancelled boolean := false;
BEGIN
    WHILE clock_timestamp() < until LOOP
        BEGIN
            PERFORM pg_sleep(extract(epoch FROM until - clock_timestamp()));
        EXCEPTION WHEN query_canceled THEN
            cancelled := true;
        END;
    END LOOP;
    IF cancelled THEN
        RAISE EXCEPTION USING ERRCODE = '57014', MESSAGE = 'canceling statement due to user request';
    END IF;
END
$pause$;
