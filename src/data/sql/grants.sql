-- What each group may do with each relation, and what every session may read before a login.
-- Parameters: {{relations}}, every relation as VALUES rows (quoted name, is a view);
-- {{grants}}, VALUES rows (quoted name, kind, privileges as GRANT writes them).

-- The login window's lists before anyone has logged in: the readers' keys and card numbers,
-- the librarians' keys and names, and nothing else of them.
CREATE OR REPLACE VIEW library_reader_cards AS SELECT "Код_читателя", "Номер_билета" FROM "Читатели";
CREATE OR REPLACE VIEW library_librarian_names AS
    SELECT "Код_библиотекаря", "Фамилия", "Имя", "Отчество" FROM "Библиотекари";

DO $grants$
DECLARE
    g record;
BEGIN
    FOR g IN SELECT x.relation, k.role_name FROM (VALUES {{relations}}) AS x(relation, is_view)
             CROSS JOIN library_server_roles k WHERE to_regclass(x.relation) IS NOT NULL LOOP
        EXECUTE format('REVOKE ALL ON %s FROM %I', g.relation, g.role_name);
    END LOOP;
    FOR g IN SELECT x.relation, x.privileges, k.role_name FROM (VALUES {{grants}}) AS x(relation, kind, privileges)
             JOIN library_server_roles k ON k.kind = x.kind WHERE to_regclass(x.relation) IS NOT NULL LOOP
        EXECUTE format('GRANT %s ON %s TO %I', g.privileges, g.relation, g.role_name);
    END LOOP;
    -- Reading through a view checks the reader's own rights and row policies on its tables;
    -- the login window's two views read as their owner, who sees every row.
    FOR g IN SELECT x.relation FROM (VALUES {{relations}}) AS x(relation, is_view)
             WHERE x.is_view AND to_regclass(x.relation) IS NOT NULL
               AND to_regclass(x.relation) NOT IN ('library_reader_cards'::regclass, 'library_librarian_names'::regclass) LOOP
        EXECUTE format('ALTER VIEW %s SET (security_invoker = true)', g.relation);
    END LOOP;
END
$grants$;
