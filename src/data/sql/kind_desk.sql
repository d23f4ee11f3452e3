-- A librarian's desk: once a librarian has logged in on it, the readers and librarians to
-- read, the loans and orders to keep.

CREATE OR REPLACE FUNCTION library_stored_desk(wanted integer, OUT row_key integer, OUT stored text,
                                               OUT account integer)
LANGUAGE sql STABLE AS $$
    SELECT p."Код_пароля", p."Пароль", wanted
    FROM (SELECT) one
    LEFT JOIN LATERAL (SELECT "Код_пароля", "Пароль" FROM "Пароли"
                       WHERE "Тип_пользователя" = 0 AND "Код_библиотекаря" = wanted
                       ORDER BY "Код_пароля" LIMIT 1) p ON true
$$;

CREATE OR REPLACE FUNCTION library_replace_desk(row_key integer, was text, typed text) RETURNS void
LANGUAGE sql VOLATILE AS $$
    UPDATE "Пароли" SET "Пароль" = library_password_hash(typed)
    WHERE "Код_пароля" IN (SELECT "Код_пароля" FROM "Пароли"
                           WHERE "Код_пароля" = row_key AND "Пароль" IS NOT DISTINCT FROM was
                           FOR UPDATE SKIP LOCKED)
$$;

ALTER TABLE "Читатели" ENABLE ROW LEVEL SECURITY;
ALTER TABLE "Библиотекари" ENABLE ROW LEVEL SECURITY;
ALTER TABLE "Выдача" ENABLE ROW LEVEL SECURITY;
ALTER TABLE "Заказы_книг" ENABLE ROW LEVEL SECURITY;

CREATE POLICY library_desk_reads ON "Читатели" FOR SELECT USING ((SELECT library_kind()) = 'desk');
CREATE POLICY library_desk_reads ON "Библиотекари" FOR SELECT USING ((SELECT library_kind()) = 'desk');
CREATE POLICY library_desk_keeps ON "Выдача" FOR ALL
    USING ((SELECT library_kind()) = 'desk') WITH CHECK ((SELECT library_kind()) = 'desk');
CREATE POLICY library_desk_keeps ON "Заказы_книг" FOR ALL
    USING ((SELECT library_kind()) = 'desk') WITH CHECK ((SELECT library_kind()) = 'desk');
