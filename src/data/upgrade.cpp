#include "data/upgrade.h"
#include "data/connection.h"
#include "data/pg_connection.h"
#include "data/pg_database.h"
#include "data/schema.h"
#include "data/schema_pg.h"
#include "data/server_rights.h"

#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <thread>

namespace upgrade {

namespace {

// A server index brought to the form of layout 2, unless it has it already: its column
// with rows without a value first, as the file orders them, then the table's key, as the
// file's indexes carry their row's key; so that lists ordered by a column and the key are
// read along the index instead of sorted whole. A server library an earlier create or copy
// wrote has the column alone.
QString serverIndex(const QString &index, const QString &table, const QString &column, const QString &key = {}) {
    const QString q = schema::quoted(index);
    const QString create = QString(key.isEmpty() ? "CREATE UNIQUE INDEX " : "CREATE INDEX ") + q + " ON " +
                           schema::quoted(table) + " (" + schema::quoted(column) + " NULLS FIRST" +
                           (key.isEmpty() ? QString() : ", " + schema::quoted(key)) + ")";
    // indoption bit 2: NULLS FIRST.
    return "DO $step$ BEGIN IF NOT EXISTS (SELECT 1 FROM pg_index WHERE indexrelid = to_regclass('" +
           QString(q).replace('\'', "''") + "') AND indnkeyatts = " + (key.isEmpty() ? "1" : "2") +
           " AND indoption[0] & 2 = 2) THEN DROP INDEX IF EXISTS " + q + "; " + create + "; END IF; END $step$";
}

QStringList layout2Indexes() {
    struct Index {
        const char *name, *table, *column, *key;
    };
    // Written out as layout 2 has them: later layouts change the schema's description, not this step.
    static const Index all[] = {
        {"Читатели_Номер_билета", "Читатели", "Номер_билета", "Код_читателя"},
        {"Библиотекари_Фамилия", "Библиотекари", "Фамилия", "Код_библиотекаря"},
        {"Пароли_Код_читателя", "Пароли", "Код_читателя", "Код_пароля"},
        {"Пароли_Код_библиотекаря", "Пароли", "Код_библиотекаря", "Код_пароля"},
        {"Администратор_Администратор", "Администратор", "Администратор", ""}, // unique
        {"Вид_издания_Название_вида", "Вид_издания", "Название_вида", "Код_вида_издания"},
        {"Предметная_рубрика_2", "Предметная_рубрика", "Предметная_рубрика", "Код_предметной_рубрики"},
        {"Издательства_Код_города", "Издательства", "Код_города", "Код_издательства"},
        {"Характеры_Характер_переиздания", "Характеры", "Характер_переиздания", "Код_характера_переиздания"},
        {"Языки_Язык", "Языки", "Язык", "Код_языка"},
        {"Авторы_Автор_ФИО", "Авторы", "Автор_ФИО", "Код_автора"},
        {"Заглавия_Заглавие", "Заглавия", "Заглавие", "Код_заглавия"},
        {"Издание_Код_заглавия", "Издание", "Код_заглавия", "Код_издания"},
        {"Издание_Код_вида_издания", "Издание", "Код_вида_издания", "Код_издания"},
        {"Издание_Код_издательства", "Издание", "Код_издательства", "Код_издания"},
        {"Издание_Код_автора", "Издание", "Код_автора", "Код_издания"},
        {"Издание_Код_аннотации", "Издание", "Код_аннотации", "Код_издания"},
        {"Издание_Код_переводчика", "Издание", "Код_переводчика", "Код_издания"},
        {"Издание_Код_редактора", "Издание", "Код_редактора", "Код_издания"},
        {"Издание_Код_составителя", "Издание", "Код_составителя", "Код_издания"},
        {"Издание_Код_художника", "Издание", "Код_художника", "Код_издания"},
        {"Издание_Код_языка", "Издание", "Код_языка", "Код_издания"},
        {"Издание_Код_характера_переиздания", "Издание", "Код_характера_переиздания", "Код_издания"},
        {"Издание_Код_предметной_рубрики", "Издание", "Код_предметной_рубрики", "Код_издания"},
        {"Переплеты_Номер_переплета", "Переплеты", "Номер_переплета", "Код_номера_переплета"},
        {"Переплеты_Код_издания", "Переплеты", "Код_издания", "Код_номера_переплета"},
        {"Размещение_Код_места", "Размещение", "Код_места", "Код_размещения"},
        {"Размещение_Код_номера_переплета", "Размещение", "Код_номера_переплета", "Код_размещения"},
        {"Заказы_книг_Код_читателя", "Заказы_книг", "Код_читателя", "Код_заказа"},
        {"Заказы_книг_Код_номера_переплета", "Заказы_книг", "Код_номера_переплета", "Код_заказа"},
        {"Выдача_Код_читателя", "Выдача", "Код_читателя", "Код_выдачи"},
        {"Выдача_Код_номера_переплета", "Выдача", "Код_номера_переплета", "Код_выдачи"},
    };
    QStringList out;
    for (const Index &i : all)
        out << serverIndex(QString::fromUtf8(i.name), QString::fromUtf8(i.table), QString::fromUtf8(i.column),
                           QString::fromUtf8(i.key));
    return out;
}

// The tables of layout 3, written out: later layouts change the schema's description, not this step.
QStringList layout3Tables() {
    static const char *const all[] = {
        "Читатели",    "Библиотекари", "Пароли",     "Администратор", "Вид_издания", "Предметная_рубрика",
        "Города",      "Издательства", "Редакторы",  "Составители",   "Характеры",   "Языки",
        "Переводчики", "Художники",    "Авторы",     "Заглавия",      "Аннотации",   "Издание",
        "Переплеты",   "Места",        "Размещение", "Заказы_книг",   "Выдача"};
    QStringList out;
    for (const char *t : all)
        out << QString::fromUtf8(t);
    return out;
}

// Tests kill the tool in the middle of a step: with LIBRARY_TEST_UPGRADE_PAUSE set to a
// step's layout, the step stops after its statements, before it is committed, and says so.
void pauseForTests(int to) {
    if (qEnvironmentVariableIntValue("LIBRARY_TEST_UPGRADE_PAUSE") != to)
        return;
    std::fprintf(stderr, "upgrade paused in step %d\n", to);
    std::fflush(stderr);
    std::this_thread::sleep_for(std::chrono::minutes(5));
}

void fileExec(sqlite3 *db, const QString &sql) {
    if (sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, nullptr) != SQLITE_OK)
        throw data::sqliteError(db, sqlite3_errcode(db));
}

int fileInteger(sqlite3 *db, const char *sql) {
    sqlite3_stmt *st = nullptr;
    int value = -1;
    const int rc = sqlite3_prepare_v2(db, sql, -1, &st, nullptr);
    if (rc == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
        value = sqlite3_column_int(st, 0);
    const int failure = value < 0 ? sqlite3_extended_errcode(db) : SQLITE_OK;
    sqlite3_finalize(st);
    if (failure != SQLITE_OK)
        throw data::sqliteError(db, failure);
    return value;
}

// Written out as layout 3 has them, for the same reason.
QStringList layout3Indexes(bool file) {
    const QList<schema::CompositeIndex> all = {
        {"Выдача_на_руках", "Выдача", {"Вернули", "Возврат_обработан", "Дата_возврата"}},
        {"Заказы_книг_новые", "Заказы_книг", {"Новый_заказ", "Код_читателя"}},
    };
    QStringList out;
    for (const schema::CompositeIndex &i : all)
        out << (file ? schema::fileIndexStatement(i) : schema::postgresIndexStatement(i));
    return out;
}

} // namespace

const QList<Step> &steps() {
    static const QList<Step> all = {
        {2,
         "индексы базы на сервере упорядочены, как на файле: строки без значения первыми, затем по ключу таблицы "
         "(в файле менять нечего)",
         {},
         layout2Indexes()},
        {3,
         "другие рабочие места узнают об изменениях таблиц: счётчик изменений каждой таблицы в файле, "
         "уведомление после записи на сервере; индексы для списков ждущих заказов и просроченных выдач; на сервере "
         "место на страницах таблиц, которые меняет каждый заказ (новые страницы), индекс номеров билетов для "
         "списка при входе",
         schema::changeCounterStatements(layout3Tables()) + layout3Indexes(true),
         schema::postgresChangeStatements(layout3Tables()) + layout3Indexes(false) +
             schema::postgresFillFactorStatements() + QStringList{schema::postgresCardIndexStatement()}},
    };
    return all;
}

int fileLayout(sqlite3 *db, const QString &shown) {
    if (fileInteger(db, "PRAGMA application_id") != schema::kApplicationId)
        throw data::DatabaseError("«" + shown + "» — не база данных библиотеки.");
    return fileInteger(db, "PRAGMA user_version");
}

int serverLayout(pg::Connection &c) { return pg::layout(c); }

void refuseNewer(int layout, const QString &where) {
    if (layout > schema::kVersion)
        throw data::DatabaseError(where + " — библиотека более новой версии программы (версия схемы " +
                                  QString::number(layout) + ", эта программа знает " +
                                  QString::number(schema::kVersion) +
                                  "); её не обновляют, а открывают новой версией программы.");
}

void upgradeFile(sqlite3 *db, const QString &shown, const std::function<void(const Step &)> &done) {
    refuseNewer(fileLayout(db, shown), "«" + shown + "»");
    for (const Step &step : steps()) {
        // The layout is read again inside the transaction: another run may have done the step meanwhile.
        fileExec(db, "BEGIN IMMEDIATE");
        try {
            if (fileLayout(db, shown) >= step.to) {
                fileExec(db, "COMMIT");
                continue;
            }
            for (const QString &statement : step.file)
                fileExec(db, statement);
            fileExec(db, "PRAGMA user_version = " + QString::number(step.to));
            pauseForTests(step.to);
            fileExec(db, "COMMIT");
        } catch (...) {
            sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
            throw;
        }
        done(step);
    }
}

void upgradeServer(pg::Connection &c, const std::function<void(const Step &)> &done) {
    refuseNewer(serverLayout(c), "В базе данных " + c.describe());
    const QString mark = QString::fromLatin1(schema::kPostgresMarkTable);
    for (const Step &step : steps()) {
        bool ran = false;
        try {
            c.transaction([&] {
                // The mark's row is held to the end of the step: another run waits for it, then
                // reads the layout this one made.
                const int layout = int(c.scalar("SELECT version FROM " + mark + " FOR UPDATE").toLongLong());
                if (layout >= step.to)
                    return;
                for (const QString &statement : step.server)
                    c.exec(statement);
                c.exec("UPDATE " + mark + " SET version = " + QString::number(step.to));
                pauseForTests(step.to);
                ran = true;
            });
        } catch (const data::DatabaseError &e) {
            if (e.state() != "55P03")
                throw;
            throw data::DatabaseError("Таблицы базы данных " + c.describe() +
                                          " заняты рабочими местами, и обновление их не дождалось; ничего не "
                                          "изменено. Закройте программу на всех рабочих местах и повторите "
                                          "«library-db upgrade».",
                                      e.code(), e.detail(), e.state());
        }
        if (ran)
            done(step);
    }
    // Who may do what on a server is no part of the layout: it is brought up to date at
    // every upgrade, and again changes nothing.
    pg::installServerRights(c);
}

} // namespace upgrade
