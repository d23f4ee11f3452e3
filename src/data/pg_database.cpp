/*
 * Reads the PostgreSQL catalogue through the caller's connection to decide whether a database may
 * be written to or opened, and runs the schema's statements in an empty one. Opening goes from the
 * mark table to the version, then to relations and columns, and last to the user's group. Each
 * stage relies on the one before, and the first failure ends the check with a DatabaseError.
 * Nothing is kept between calls.
 */
#include "data/pg_database.h"
#include "data/schema.h"
#include "data/schema_pg.h"
#include "data/server_rights.h"

namespace pg {

bool isEmptyDatabase(Connection &c) {
    // Indexes are not counted, only tables (plain, partitioned, foreign), views, materialized
    // views and sequences. Relations in other schemas don't count either, so a database may hold
    // those and still pass as empty.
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
    // PostgreSQL rolls back CREATE statements like any other, so a statement that throws halfway
    // takes the earlier ones with it.
    c.transaction([&] {
        for (const QString &statement : schema::postgresStatements())
            c.exec(statement);
    });
}

int layout(Connection &c) {
    const QString mark = QString::fromLatin1(schema::kPostgresMarkTable);
    // to_regclass gives null for a name that doesn't exist, where selecting from it directly would
    // raise an error. A database without the mark thus reaches the message below.
    if (c.scalar("SELECT to_regclass($1) IS NOT NULL", {mark}).toBool()) {
        const Result r = c.query("SELECT application_id, version FROM " + mark);
        // A table of the same name is not enough: it must hold exactly one row, and that row our
        // application id.
        if (r.rows() == 1 && r.integer(0, 0) == schema::kApplicationId)
            return int(r.integer(0, 1));
    }
    throw data::DatabaseError(
        "В базе данных " + c.describe() +
        " нет базы данных библиотеки. Создайте её в пустой базе командой «library-db create СТРОКА_ПОДКЛЮЧЕНИЯ» "
        "или перенесите файл командой «library-db copy ФАЙЛ СТРОКА_ПОДКЛЮЧЕНИЯ».");
}

QHash<QString, QSet<QString>> relationColumns(Connection &c) {
    // The LEFT JOIN keeps a relation that has no columns left, as one row with a null attname.
    // Numbers above 0 leave out system columns such as ctid.
    const Result r = c.query("SELECT k.relname, a.attname FROM pg_class k"
                             " JOIN pg_namespace n ON n.oid = k.relnamespace"
                             " LEFT JOIN pg_attribute a ON a.attrelid = k.oid AND a.attnum > 0 AND NOT a.attisdropped"
                             " WHERE n.nspname = current_schema() AND k.relkind IN ('r', 'v', 'm', 'p', 'f')");
    QHash<QString, QSet<QString>> have;
    for (int i = 0; i < r.rows(); ++i) {
        // Indexing creates the entry before the null test, so a relation without columns is still
        // known to exist.
        QSet<QString> &columns = have[r.text(i, 0)];
        if (!r.isNull(i, 1))
            columns.insert(r.text(i, 1));
    }
    return have;
}

QStringList missingParts(Connection &c) {
    const QHash<QString, QSet<QString>> have = relationColumns(c);
    QStringList missing;
    for (const schema::Relation &relation : schema::relations()) {
        const auto it = have.constFind(relation.name);
        if (it == have.constEnd()) {
            missing << "нет " + QString(relation.isView ? "представления" : "таблицы") + " «" + relation.name + "»";
            // A missing relation is told once, without listing its columns too.
            continue;
        }
        QStringList lacking;
        // Only lacks are looked for; extra columns or tables pass unnoticed, and column types are
        // not compared.
        for (const schema::Column &column : relation.columns)
            if (!it->contains(column.name))
                lacking << "«" + column.name + "»";
        if (!lacking.isEmpty())
            missing << "в " + QString(relation.isView ? "представлении" : "таблице") + " «" + relation.name + "» нет " +
                           (lacking.size() == 1 ? "столбца " : "столбцов ") + lacking.join(", ");
    }
    return missing;
}

void requireOurs(Connection &c) {
    const int version = layout(c);
    // Versions are compared before parts, so an older layout is sent to the upgrade and not
    // reported as damaged. Were kVersion 5, a mark of 4 would stop here, 6 at the next test, and
    // only 5 would go on.
    if (version < schema::kVersion)
        throw data::DatabaseError("В базе данных " + c.describe() +
                                  " библиотека прежней версии программы (версия схемы " + QString::number(version) +
                                  ", нужна " + QString::number(schema::kVersion) +
                                  "). Закройте программу на всех рабочих местах и обновите базу командой "
                                  "«library-db upgrade СТРОКА_ПОДКЛЮЧЕНИЯ».");
    if (version > schema::kVersion)
        throw data::DatabaseError("В базе данных " + c.describe() +
                                  " библиотека более новой версии программы (версия схемы " + QString::number(version) +
                                  ", эта программа знает " + QString::number(schema::kVersion) +
                                  "). Установите новую версию программы.");
    const QStringList missing = missingParts(c);
    if (!missing.isEmpty())
        throw data::DatabaseError("В базе данных " + c.describe() + " " + missing.join("; ") +
                                  ".\nЧто не так с базой, покажет команда «library-db check СТРОКА_ПОДКЛЮЧЕНИЯ»; "
                                  "недостающие таблицы, столбцы и представления создаёт (пустыми) команда "
                                  "«library-db check --repair СТРОКА_ПОДКЛЮЧЕНИЯ».");
    // A server user in no group would fail at the first list the windows open: told here, as
    // the login window tells it.
    requireSomeGroup(c);
}

} // namespace pg
