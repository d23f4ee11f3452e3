/*
 * Recognises a library database by its mark table and writes the schema where there is none.
 * createDatabase() goes through requireEmpty() first, so existing tables are never written over,
 * and requireOurs() accepts only the exact application id and version.
 */
#include "data/pg_database.h"
#include "data/schema.h"
#include "data/schema_pg.h"

namespace pg {

// Counts only in the current schema, so tables in other schemas do not matter.
bool isEmptyDatabase(Connection &c) {
    return c.scalar("SELECT count(*) FROM pg_class k JOIN pg_namespace n ON n.oid = k.relnamespace"
                    " WHERE n.nspname = current_schema() AND k.relkind IN ('r', 'v', 'm', 'S', 'f', 'p')")
               .toLongLong() == 0;
}

void requireEmpty(Connection &c) {
    if (!isEmptyDatabase(c))
        throw data::DatabaseError("В базе данных " + c.describe() +
                                  " уже есть таблицы; она не будет перезаписана. Укажите новую пустую базу данных "
                                  "(её создают командой «createdb ИМЯ» или «CREATE DATABASE ИМЯ»).");
}

void createDatabase(Connection &c) {
    requireEmpty(c);
    // PostgreSQL's DDL is transactional, so a failing statement also takes back the tables created
    // before it.
    c.transaction([&] {
        for (const QString &statement : schema::postgresStatements())
            c.exec(statement);
    });
}

void requireOurs(Connection &c) {
    const QString mark = QString::fromLatin1(schema::kPostgresMarkTable);
    // to_regclass gives null for a missing table where selecting from it would raise an error.
    if (c.scalar("SELECT to_regclass($1) IS NOT NULL", {mark}).toBool()) {
        const Result r = c.query("SELECT application_id, version FROM " + mark);
        // A wrong version gets its own message; a missing or foreign mark falls through to the
        // last one.
        if (r.rows() == 1 && r.integer(0, 0) == schema::kApplicationId) {
            if (r.integer(0, 1) == schema::kVersion)
                return;
            throw data::DatabaseError("В базе данных " + c.describe() + " схема библиотеки другой версии (" +
                                      r.text(0, 1) + ", программе нужна " + QString::number(schema::kVersion) + ").");
        }
    }
    throw data::DatabaseError(
        "В базе данных " + c.describe() +
        " нет базы данных библиотеки. Создайте её в пустой базе командой «library-db create СТРОКА_ПОДКЛЮЧЕНИЯ» "
        "или перенесите файл командой «library-db copy ФАЙЛ СТРОКА_ПОДКЛЮЧЕНИЯ».");
}

} // namespace pg
