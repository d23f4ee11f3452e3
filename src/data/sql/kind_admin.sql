-- The administrator: once logged in, the accounts (readers, librarians, their passwords).
-- The administrator's own row is read by the login alone.

CREATE OR REPLACE FUNCTION library_stored_admin(wanted integer, OUT row_key integer, OUT stored text,
                                                OUT account integer)
LANGUAGE sql STABLE AS $$
    SELECT a."Администратор", a."Пароль_Администратора", NULL::integer
    FROM (SELECT) one
    LEFT JOIN "Администратор" a ON a."Администратор" = 1
$$;

CREATE OR REPLACE FUNCTION library_replace_admin(row_key integer, was text, typed text) RETURNS void
LANGUAGE sql VOLATILE AS $$
    UPDATE "Администратор" SET "Пароль_Администратора" = library_password_hash(typed)
    WHERE "Администратор" IN (SELECT "Администратор" FROM "Администратор"
                              WHERE "Администратор" = row_key AND "Пароль_Администратора" IS NOT DISTINCT FROM was
                              FOR UPDATE SKIP LOCKED)
$$;

ALTER TABLE "Читатели" ENABLE ROW LEVEL SECURITY;
ALTER TABLE "Библиотекари" ENABLE ROW LEVEL SECURITY;
ALTER TABLE "Пароли" ENABLE ROW LEVEL SECURITY;

CREATE POLICY library_admin_keeps ON "Читатели" FOR ALL
    USING ((SELECT library_kind()) = 'admin') WITH CHECK ((SELECT library_kind()) = 'admin');
CREATE POLICY library_admin_keeps ON "Библиотекари" FOR ALL
    USING ((SELECT library_kind()) = 'admin') WITH CHECK ((SELECT library_kind()) = 'admin');
CREATE POLICY library_admin_keeps ON "Пароли" FOR ALL
    USING ((SELECT library_kind()) = 'admin') WITH CHECK ((SELECT library_kind()) = 'admin');
