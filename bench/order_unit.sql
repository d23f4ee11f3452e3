-- One desk's order as a unit of work writes it (a pgbench script): the order, its binding and
-- its publication's count locked in that order, the order closed, the loan written, the
-- binding out of stock and the count moved. Keys are drawn at random over the whole
-- library, so desks seldom wait on each other's rows; the stock flips instead of running out.
-- With -D tell=1 the unit is as the program's: its change triggers only note the tables, told
-- right after the commit in a transaction of its own (schema_pg.h); with tell=0 the triggers
-- notify inside the unit, as for any other writer.
-- pgbench -n -f order_unit.sql -D tell=1 -D orders=… -D bindings=… -D readers=… LIBRARY
\set order random(1, :orders)
\set binding random(1, :bindings)
\set reader random(1, :readers)
BEGIN;
\if :tell
SET LOCAL library.tell_after_commit = on;
\endif
SELECT 1 FROM "Заказы_книг" WHERE "Код_заказа" = :order FOR UPDATE;
SELECT "Код_издания" AS publication FROM "Переплеты" WHERE "Код_номера_переплета" = :binding FOR UPDATE \gset
SELECT 1 FROM "Издание" WHERE "Код_издания" = :publication FOR UPDATE;
UPDATE "Заказы_книг" SET "Новый_заказ" = NOT "Новый_заказ", "Выдать_ли" = true WHERE "Код_заказа" = :order;
INSERT INTO "Выдача" ("Код_читателя", "Код_номера_переплета", "Дата_выдачи", "Срок", "Дата_возврата", "Вернули")
  VALUES (:reader, :binding, localtimestamp(0), 14, localtimestamp(0) + interval '14 days', false);
UPDATE "Переплеты" SET "Наличие" = NOT "Наличие" WHERE "Код_номера_переплета" = :binding;
UPDATE "Издание" SET "Количество_наличия" = "Количество_наличия" WHERE "Код_издания" = :publication;
END;
\if :tell
BEGIN;
SET LOCAL synchronous_commit = off;
SELECT pg_notify('library_change', t) FROM unnest(string_to_array(nullif(current_setting('library.changed', true), ''), ',')) t;
SET library.changed = '';
END;
\endif
