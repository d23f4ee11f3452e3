-- The last of the rights: the functions pinned and granted, who may connect, and the owner.

-- Each function of ours runs with the library's schema alone on its search path, then the
-- session's temporary one: a table or function a client makes for itself is never taken
-- for ours inside a function that runs in the owner's name. None is anyone's to call but
-- as granted below.
DO $pin$
DECLARE
    f regprocedure;
BEGIN
    FOR f IN SELECT p.oid::regprocedure FROM pg_proc p
             WHERE p.pronamespace = current_schema()::regnamespace AND p.proname LIKE 'library\_%' LOOP
        EXECUTE format('ALTER FUNCTION %s SET search_path = %I, pg_temp', f, current_schema());
        EXECUTE format('REVOKE EXECUTE ON FUNCTION %s FROM PUBLIC', f);
    END LOOP;
END
$pin$;

-- Before anyone logs in: the library's mark, the groups' names and who may take which role.
GRANT SELECT ON library_schema, library_server_roles TO PUBLIC;
GRANT EXECUTE ON FUNCTION library_may_take(text) TO PUBLIC;

-- Every group logs in and reads its identity; only the groups connect.
DO $clients$
DECLARE
    k record;
BEGIN
    FOR k IN SELECT role_name FROM library_server_roles LOOP
        EXECUTE format('GRANT EXECUTE ON FUNCTION library_login(text, integer, text), library_attach(text), '
                       'library_logout(), library_identity(), library_kind(), library_account(text) TO %I',
                       k.role_name);
        EXECUTE format('GRANT CONNECT ON DATABASE %I TO %I', current_database(), k.role_name);
    END LOOP;
    EXECUTE format('REVOKE CONNECT ON DATABASE %I FROM PUBLIC', current_database());
END
$clients$;

-- A library written by the server's superuser into a database of another owner
-- ("createdb -O ROLE") belongs to that owner: the tables, views and the functions above,
-- which then run in its name, not the superuser's.
DO $owner$
DECLARE
    o text := (SELECT pg_get_userbyid(datdba) FROM pg_database WHERE datname = current_database());
    x record;
BEGIN
    IF o = current_user THEN
        RETURN;
    END IF;
    FOR x IN SELECT k.oid::regclass AS name FROM pg_class k
             WHERE k.relnamespace = current_schema()::regnamespace AND k.relkind IN ('r', 'v', 'p')
               AND pg_get_userbyid(k.relowner) = current_user LOOP
        EXECUTE format('ALTER TABLE %s OWNER TO %I', x.name, o);
    END LOOP;
    FOR x IN SELECT p.oid::regprocedure AS name FROM pg_proc p
             WHERE p.pronamespace = current_schema()::regnamespace AND pg_get_userbyid(p.proowner) = current_user LOOP
        EXECUTE format('ALTER FUNCTION %s OWNER TO %I', x.name, o);
    END LOOP;
END
$owner$;
