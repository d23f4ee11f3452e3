/*
 * Checks the library database from two sides: its layout against the description in schema, and
 * its views as seen through data::Query. The layout tests compare the column names and types found
 * in the database with expected lists and with schema::relations(). The view tests insert base
 * rows with plain SQL, read or change them through a view, then use db.scalar or db.rows to see
 * what reached the tables. Test methods share no state: they each build their own TempDatabase and
 * count on generated keys starting at 1. TempDatabase::onServer() marks the places where a server
 * and a file database need different handling.
 */
#include "support/database.h"
#include "support/registry.h"

#include "data/dataset.h"
#include "data/schema.h"

#include <QTest>

using testing_support::TempDatabase;

// Qt Test calls the private slots one by one. A failed QCOMPARE or QVERIFY returns from the
// current slot at once, so later checks in a slot may rely on earlier ones, such as a size check
// before indexing.
class TestSchema : public QObject {
    Q_OBJECT
private slots:
    // Every relation has exactly its columns, in order, read back from a created file.
    void columnsInOrder_data() {
        // Column names and types here must match the QFETCH calls in columnsInOrder, which look
        // values up by these strings. Qt Test pairs the two methods through the _data suffix and
        // runs columnsInOrder once for each row.
        QTest::addColumn<QString>("relation");
        QTest::addColumn<QStringList>("columns");
        // The relation name serves both as the row's tag in the test output and as the value
        // fetched by the test, so a failure names its relation.
        auto row = [](const char *name, QStringList cols) { QTest::newRow(name) << QString::fromUtf8(name) << cols; };
        row("Читатели", {"Код_читателя", "Номер_билета", "Фамилия", "Имя", "Отчество", "Адрес", "Телефон_дом",
                         "Телефон_моб", "Фотография"});
        row("Библиотекари",
            {"Код_библиотекаря", "Фамилия", "Имя", "Отчество", "Адрес", "Телефон_дом", "Телефон_моб", "Фотография"});
        row("Пароли", {"Код_пароля", "Тип_пользователя", "Код_читателя", "Код_библиотекаря", "Пароль"});
        row("Администратор", {"Администратор", "Пароль_Администратора"});
        row("Издание", {"Код_издания",
                        "Код_заглавия",
                        "Код_вида_издания",
                        "Номер_тома",
                        "Авторский_знак",
                        "Библиотечн_шифр",
                        "Повторность",
                        "Код_издательства",
                        "Год_издания",
                        "Код_автора",
                        "Код_аннотации",
                        "Код_переводчика",
                        "Код_редактора",
                        "Код_составителя",
                        "Код_художника",
                        "Код_языка",
                        "Код_характера_переиздания",
                        "Индекс ISBN",
                        "Код_предметной_рубрики",
                        "Фото_обложки",
                        "Цена",
                        "Дата_приобретения",
                        "Количество_общее",
                        "Количество_наличия"});
        row("Языки", {"Код_языка", "Язык", "Сокращение"});
        // The space inside "Номер_ полки" is part of the column name. Names are compared as exact
        // strings, so tidying it here would fail the test; the same name returns in
        // Запрос9_Размещения_переплетов.
        row("Места", {"Код_места", "Номер_комнаты", "Номер_стеллажа", "Номер_ полки"});
        row("Выдача", {"Код_выдачи", "Код_читателя", "Код_номера_переплета", "Дата_выдачи", "Срок", "Дата_возврата",
                       "Вернули", "Возврат_обработан"});
        row("Запрос1_Выданные_книги",
            {"Код_выдачи", "Код_читателя", "Номер_переплета", "Библиотечн_шифр", "Предметная_рубрика", "Название_вида",
             "Автор_ФИО", "Заглавие", "Номер_тома", "Повторность", "Характер_переиздания", "Индекс ISBN", "Дата_выдачи",
             "Срок", "Дата_возврата", "Вернули"});
        row("Запрос2_Заказанные_книги",
            {"Номер_переплета", "Библиотечн_шифр", "Предметная_рубрика", "Название_вида", "Автор_ФИО", "Заглавие",
             "Номер_тома", "Повторность", "Характер_переиздания", "Индекс ISBN", "Код_заказа", "Код_читателя",
             "Выдать_ли", "На_количество_дней", "Новый_заказ", "Код_номера_переплета"});
        row("Запрос3_Издательства_города", {"Код_издательства", "Название", "Город", "Код_города"});
        row("Запрос4_Издания", {"Код_издания", "Название_вида", "Характер_переиздания", "Библиотечн_шифр",
                                "Предметная_рубрика", "Автор_ФИО", "Заглавие", "Номер_тома", "Повторность", "Название",
                                "Город", "Год_издания", "Язык", "Фото_обложки", "Авторский_знак", "Аннотация"});
        row("Запрос5_Создатели",
            {"Код_издания", "Редактор_ФИО", "Переводчик_ФИО", "Художник_ФИО", "Составитель_ФИО", "Индекс ISBN", "Цена",
             "Дата_приобретения", "Количество_общее", "Количество_наличия"});
        row("Запрос6_Переплеты",
            {"Код_номера_переплета", "Номер_переплета", "Код_издания", "Наличие", "Предметная_рубрика", "Автор_ФИО",
             "Заглавие", "Номер_тома", "Библиотечн_шифр", "Индекс ISBN"});
        row("Запрос7_Пароли_Библиотекарей",
            {"Код_пароля", "Тип_пользователя", "Код_читателя", "Код_библиотекаря", "Пароль", "Фамилия", "Имя",
             "Отчество", "Адрес", "Телефон_дом", "Телефон_моб", "Фотография"});
        row("Запрос8_Пароли_Читателей",
            {"Код_пароля", "Тип_пользователя", "Код_читателя", "Код_библиотекаря", "Пароль", "Номер_билета", "Фамилия",
             "Имя", "Отчество", "Адрес", "Телефон_дом", "Телефон_моб", "Фотография"});
        row("Запрос9_Размещения_переплетов",
            {"Код_размещения", "Код_места", "Код_номера_переплета", "Дата_размещения", "Дата_изъятия",
             "Номер_переплета", "Автор_ФИО", "Заглавие", "Номер_комнаты", "Номер_стеллажа", "Номер_ полки"});
    }
    void columnsInOrder() {
        QFETCH(QString, relation);
        QFETCH(QStringList, columns);
        TempDatabase db;
        data::Query q(db.connection, "q");
        // With "select *" the column order comes from the database itself, so a swapped or added
        // column shows up and not only a missing one.
        q.setSql("select * from " + schema::quoted(relation));
        q.open();
        QCOMPARE(q.fieldNames(), columns);
        // The same expected list is then held against the schema description. If only the database
        // or only the description changes, one of the two comparisons fails. The null check has to
        // come before r->columns is read.
        const schema::Relation *r = schema::find(relation);
        QVERIFY(r);
        QStringList described;
        for (const auto &c : r->columns)
            described << c.name;
        QCOMPARE(described, columns);
    }

    // Declared types of the stored tables match the description, column by column.
    void tableTypes() {
        if (TempDatabase::onServer())
            QSKIP("the file's declared types; the server's columns are checked by the server's own cases");
        TempDatabase db;
        for (const schema::Relation &r : schema::relations()) {
            // Views are left out because SQLite gives no declared type for a computed view column.
            if (r.isView)
                continue;
            // Ordering by cid gives the columns in declaration order, which lets index i address
            // the same column in info and in r.columns. The size comparison below keeps that index
            // within both lists.
            const auto info = db.rows("select name, type from pragma_table_info(?) order by cid", {r.name});
            QCOMPARE(info.size(), r.columns.size());
            for (int i = 0; i < info.size(); ++i) {
                const schema::Type t = r.columns[i].type;
                // Several described types share one stored type: a DateTime column must be
                // declared TEXT, just as Text and Memo are. Picture maps to BLOB, and whatever is
                // not named here is expected to be INTEGER.
                const QString want = t == schema::Type::Text || t == schema::Type::Memo || t == schema::Type::DateTime
                                         ? "TEXT"
                                     : t == schema::Type::Picture ? "BLOB"
                                                                  : "INTEGER";
                QCOMPARE(info[i][0].toString(), r.columns[i].name);
                QCOMPARE(info[i][1].toString(), want);
            }
        }
    }

    // A publication with no reference set shows once, with empty texts, in both catalogue views.
    void catalogueViewsOneRowEach() {
        TempDatabase db;
        db.exec("insert into Авторы (Автор_ФИО) values ('Пушкин А. С.')");
        db.exec("insert into Издание (Код_автора) values (1)");
        // This row has an explicit key so that the query for publication 7 below can find the one
        // without an author.
        db.exec("insert into Издание (Код_издания) values (7)");
        // An imported library may hold a dangling key.
        const bool server = TempDatabase::onServer();
        db.exec(server ? "set session_replication_role = replica" : "pragma foreign_keys = off");
        db.exec("insert into Издание (Код_автора) values (99)");
        db.exec(server ? "set session_replication_role = origin" : "pragma foreign_keys = on");
        for (const char *v : {"Запрос4_Издания", "Запрос5_Создатели"}) {
            // Three publications were inserted: one with an author, one without, one with a
            // dangling author. A total of 3 shows that none is dropped by a join, and 3 distinct
            // keys show that none is repeated in place of another.
            QCOMPARE(db.scalar(QString("select count(*) from ") + v).toInt(), 3);
            QCOMPARE(db.scalar(QString("select count(distinct Код_издания) from ") + v).toInt(), 3);
        }
        const auto row = db.rows("select Автор_ФИО, Заглавие, Аннотация from Запрос4_Издания where Код_издания=7");
        QCOMPARE(row.size(), 1);
        // The missing texts must be NULL, not empty strings; isNull() tells these apart.
        QVERIFY(row[0][0].isNull() && row[0][1].isNull() && row[0][2].isNull());
    }

    // Each updatable view changes only its own row, and only its writable columns.
    void updatableViews() {
        TempDatabase db;
        // Parents go in before the rows that refer to them, and the literal 1s below are the
        // generated keys of these first rows. Loans, orders and cities get two rows each, so a
        // change that hits the wrong row can be seen.
        db.exec("insert into Читатели (Номер_билета) values ('1')");
        db.exec("insert into Издание (Количество_наличия) values (1)");
        db.exec("insert into Переплеты (Номер_переплета, Код_издания, Наличие) values ('A1', 1, true)");
        db.exec("insert into Выдача (Код_читателя, Код_номера_переплета, Вернули) values (1, 1, false), (1, 1, false)");
        db.exec(
            "insert into Заказы_книг (Код_читателя, Код_номера_переплета, Выдать_ли, На_количество_дней, Новый_заказ)"
            " values (1, 1, false, 0, true), (1, 1, false, 0, true)");
        db.exec("insert into Города (Город) values ('Москва'), ('Тверь')");

        data::Query loans(db.connection, "loans");
        loans.setSql("select * from  Запрос1_Выданные_книги where Код_читателя=1 order by Код_выдачи;");
        loans.open();
        // open() leaves the query on the first loan, so next() moves to the second. The expected
        // result {0}, {1} therefore proves that the update went to the current row and left the
        // first loan alone.
        loans.next();
        loans.edit();
        loans.fieldByName("Вернули").setValue(true);
        loans.post();
        QCOMPARE(db.rows("select Вернули from Выдача order by Код_выдачи"), (QList<QVariantList>{{0}, {1}}));

        data::Query orders(db.connection, "orders");
        orders.setSql("select * from  Запрос2_Заказанные_книги where Код_читателя=1 order by Код_заказа;");
        orders.open();
        orders.edit();
        orders.fieldByName("Выдать_ли").setValue(true);
        // The number is set as text but must arrive as the integer 14. The second order keeps 0,
        // 0, 1, and Новый_заказ of the edited order stays 1 because it was not assigned.
        orders.fieldByName("На_количество_дней").setAsString("14");
        orders.post();
        QCOMPARE(db.rows("select Выдать_ли, На_количество_дней, Новый_заказ from Заказы_книг order by Код_заказа"),
                 (QList<QVariantList>{{1, 14, 1}, {0, 0, 1}}));
        orders.edit();
        // Assignment and post are both inside the lambda, so the test accepts the refusal of the
        // read-only column at either step.
        QVERIFY_THROWS_EXCEPTION(data::Error, [&] {
            orders.fieldByName("Новый_заказ").setValue(false);
            orders.post();
        }());

        data::Query publishers(db.connection, "publishers");
        publishers.setSql("select * from  Запрос3_Издательства_города  order by Код_издательства;");
        publishers.open();
        publishers.insert();
        publishers.fieldByName("Название").setAsString("Наука");
        // Key 2 is Тверь, the second city inserted above. Only the key is assigned; the city name
        // checked after the post has to be looked up from it.
        publishers.fieldByName("Код_города").setValue(2);
        publishers.post();
        // The new publisher's key and city come back at once, before any re-read.
        QCOMPARE(publishers.fieldByName("Код_издательства").asInteger(),
                 db.scalar("select Код_издательства from Издательства").toInt());
        QCOMPARE(publishers.fieldByName("Город").asString(), QString("Тверь"));
        // Reading again confirms that the values shown after the post agree with the view and that
        // the insert made a single row.
        publishers.refresh();
        QCOMPARE(publishers.recordCount(), 1);
        QCOMPARE(publishers.fieldByName("Город").asString(), QString("Тверь"));
        publishers.edit();
        publishers.fieldByName("Код_города").setValue(1);
        publishers.post();
        QCOMPARE(db.scalar("select Код_города from Издательства").toInt(), 1);
    }

    // A delete through view 7 or 8 leaves neither row; through view 4 it removes nothing.
    void deletesThroughViews() {
        TempDatabase db;
        db.exec("insert into Библиотекари (Фамилия) values ('Иванова')");
        db.exec("insert into Читатели (Номер_билета) values ('5')");
        // One password belongs to the librarian and the other to the reader, so views 7 and 8 show
        // one row each and the first delete leaves the second view's row in place.
        db.exec("insert into Пароли (Тип_пользователя, Код_библиотекаря, Пароль) values (0, 1, 'x')");
        db.exec("insert into Пароли (Тип_пользователя, Код_читателя, Пароль) values (1, 1, 'y')");
        db.exec("insert into Издание (Номер_тома) values (1)");
        for (const char *v : {"Запрос7_Пароли_Библиотекарей", "Запрос8_Пароли_Читателей", "Запрос4_Издания"}) {
            data::Query q(db.connection, "q");
            q.setSql(QString("select * from ") + v);
            q.open();
            QCOMPARE(q.recordCount(), 1);
            q.remove();
            // The row leaves the open query in all three cases, even for view 4, where the stored
            // publication remains. The table counts after the loop tell these outcomes apart.
            QCOMPARE(q.recordCount(), 0);
        }
        QCOMPARE(db.scalar("select count(*) from Пароли").toInt(), 0);
        QCOMPARE(db.scalar("select count(*) from Читатели").toInt(), 0);
        QCOMPARE(db.scalar("select count(*) from Библиотекари").toInt(), 0);
        QCOMPARE(db.scalar("select count(*) from Издание").toInt(), 1);
    }

    // A reader with loans cannot be deleted through view 8: both rows stay.
    void refusedViewDeleteKeepsBoth() {
        TempDatabase db;
        db.exec("insert into Читатели (Номер_билета) values ('5')");
        db.exec("insert into Пароли (Тип_пользователя, Код_читателя, Пароль) values (1, 1, 'y')");
        // This loan refers to the reader and is what makes the delete fail.
        db.exec("insert into Выдача (Код_читателя) values (1)");
        data::Query q(db.connection, "q");
        q.setSql("select * from Запрос8_Пароли_Читателей");
        q.open();
        try {
            q.remove();
            // Reached only if remove() does not throw. The handler takes data::DatabaseError
            // alone, so an exception of an unrelated type would not pass as the expected refusal.
            QFAIL("delete of a reader with loans was accepted");
        } catch (const data::DatabaseError &e) {
            QVERIFY2(e.message().contains("нельзя удалить"), qPrintable(e.message()));
        }
        QCOMPARE(q.recordCount(), 1);
        // The password has no loan of its own to protect it. If it were deleted before the
        // reader's delete was refused, and not restored, this count would be 0.
        QCOMPARE(db.scalar("select count(*) from Пароли").toInt(), 1);
    }
};

// Because the Q_OBJECT class is defined in a .cpp file, moc's output has to be included here,
// after the class; without it the meta-object code would be missing at link time.
LIBRARY_TEST(TestSchema)
#include "test_schema.moc"
