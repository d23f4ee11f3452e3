-- A reader terminal: once a reader has logged in on it, that reader's own row, loans and
-- orders; it places and removes that reader's new orders.

CREATE OR REPLACE FUNCTION library_stored_reader(wanted integer, OUT row_key integer, OUT stored text,
                                                 OUT account integer)
LANGUAGE sql STABLE AS $$
    -- Should an account have several password rows, the oldest one counts.
    SELECT p."Код_пароля", p."Пароль", wanted
    FROM (SELECT) one
    LEFT JOIN LATERAL (SELECT "Код_пароля", "Пароль" FROM "Пароли"
                       WHERE "Тип_пользователя" = 1 AND "Код_читателя" = wanted
                       ORDER BY "Код_пароля" LIMIT 1) p ON true
$$;

CREATE OR REPLACE FUNCTION library_replace_reader(row_key integer, was text, typed text) RETURNS void
LANGUAGE sql VOLATILE AS $$
    UPDATE "Пароли" SET "Пароль" = library_password_hash(typed)
    WHERE "Код_пароля" IN (SELECT "Код_пароля" FROM "Пароли"
                           WHERE "Код_пароля" = row_key AND "Пароль" IS NOT DISTINCT FROM was
                           FOR UPDATE SKIP LOCKED)
$$;

ALTER TABLE "Читатели" ENABLE ROW LEVEL SECURITY;
ALTER TABLE "Выдача" ENABLE ROW LEVEL SECURITY;
ALTER TABLE "Заказы_книг" ENABLE ROW LEVEL SECURITY;

CREATE POLICY library_reader_own ON "Читатели" FOR SELECT
    USING ("Код_читателя" = (SELECT library_account('reader')));
CREATE POLICY library_reader_own ON "Выдача" FOR SELECT
    USING ("Код_читателя" = (SELECT library_account('reader')));
CREATE POLICY library_reader_own ON "Заказы_книг" FOR SELECT
    USING ("Код_читателя" = (SELECT library_account('reader')));
-- The reader's orders as the reader window makes them: new, not yet to be issued; removed
-- only while new. That the binding is in stock is the trigger's to say, in words.
CREATE POLICY library_reader_places ON "Заказы_книг" FOR INSERT
    WITH CHECK ("Код_читателя" = (SELECT library_account('reader')) AND "Новый_заказ" AND NOT "Выдать_ли"
                AND "На_количество_дней" = 0);
CREATE POLICY library_reader_removes ON "Заказы_книг" FOR DELETE
    USING ("Код_читателя" = (SELECT library_account('reader')) AND "Новый_заказ");

-- A reader's order for a binding that has just gone out is refused with the words the
-- reader window uses when none is in stock.
CREATE OR REPLACE FUNCTION library_reader_order_in_stock() RETURNS trigger LANGUAGE plpgsql AS $trigger$
BEGIN
    IF (SELECT library_account('reader')) IS NOT NULL AND NOT EXISTS
           (SELECT 1 FROM "Переплеты" p WHERE p."Код_номера_переплета" = NEW."Код_номера_переплета" AND p."Наличие")
    THEN
        RAISE EXCEPTION USING ERRCODE = 'LB002', MESSAGE = 'Книг данного издания сейчас нет в наличии! Все выданы.';
    END IF;
    RETURN NEW;
END
$trigger$;
DROP TRIGGER IF EXISTS library_reader_order_in_stock ON "Заказы_книг";
CREATE TRIGGER library_reader_order_in_stock BEFORE INSERT ON "Заказы_книг"
    FOR EACH ROW EXECUTE FUNCTION library_reader_order_in_stock();
