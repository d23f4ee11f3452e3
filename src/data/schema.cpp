/*
 * Describes the whole library database once, as data, and turns that description into the SQLite
 * statements that make a new file. build() lists the tables and then the views; relations() keeps
 * that list for the life of the program, and find() looks a relation up in it by name.
 * createStatements() walks the list twice, tables with their indexes first and views with their
 * triggers second, then adds the change counters and the file's identity numbers. Its statements
 * are meant to run in the order given, because later ones name what earlier ones made.
 */
#include "data/schema.h"

namespace schema {

namespace {

using T = Type;

// `len` reaches the SQL only for Text columns. `def` is SQL text put as it stands after DEFAULT;
// an empty one leaves the column nullable. `unique` and `writable` are no parameters: build() sets
// the first by hand, out() the second.
Column make(const QString &n, Type t, int len = 0, const QString &ref = {}, bool indexed = false,
            const QString &def = {}) {
    Column c;
    c.name = n;
    c.type = t;
    c.length = len;
    c.references = ref;
    c.indexed = indexed;
    c.defaultValue = def;
    return c;
}
// Becomes the AUTOINCREMENT primary key, so SQLite numbers the rows and does not give the number
// of a deleted row to a new one. It needs no index of its own.
Column key(const QString &n) { return make(n, T::Counter); }
// `ref` names a table, not a column: columnDefinition() looks up that table's key, and
// createStatements() adds an index for the reference.
Column integer(const QString &n, const QString &ref = {}) { return make(n, T::Integer, 0, ref); }
Column text(const QString &n, int len, bool indexed = false) { return make(n, T::Text, len, {}, indexed); }
// Without a default there are three states, 0, 1 and NULL, because a CHECK that comes out as NULL
// passes. With "0" the column is NOT NULL and starts at 0.
Column yesno(const QString &n, const QString &def = {}) { return make(n, T::YesNo, 0, {}, false, def); }
Column date(const QString &n) { return make(n, T::DateTime); }
Column money(const QString &n) { return make(n, T::Currency); }
Column memo(const QString &n) { return make(n, T::Memo); }
Column picture(const QString &n) { return make(n, T::Picture); }
// A view column: the type of its source, writable when the view's triggers carry it.
Column out(Column c, bool writable = false) {
    // The column arrives by value, so the source stays as it was. References, index and default
    // are cleared because a view has none in SQLite; they belong to the base table's column.
    c.writable = writable;
    c.references.clear();
    c.indexed = false;
    c.defaultValue.clear();
    return c;
}

// The first column is taken as the key, so column order matters here and the list must not be
// empty.
Relation table(const QString &name, QList<Column> cols) {
    Relation r;
    r.name = name;
    // Has to come before the move in the next statement, which takes the list's contents away.
    r.key = cols.first().name;
    r.columns = std::move(cols);
    return r;
}

// The key is named explicitly because it need not be the first column. `cols` and the AS names in
// `select` have to be kept in step by hand: nothing here compares them.
Relation view(const QString &name, const QString &key, QList<Column> cols, const QString &select,
              QList<ViewTrigger> triggers = {}) {
    Relation r;
    r.name = name;
    r.isView = true;
    r.key = key;
    r.columns = std::move(cols);
    r.select = select;
    r.triggers = std::move(triggers);
    return r;
}

// Must not call find() or relations(): it runs while the static list in relations() is being
// initialised, and entering that initialisation again is undefined behaviour. References are
// therefore plain names here, resolved later by columnDefinition().
QList<Relation> build() {
    QList<Relation> all;

    // People and accounts.
    all << table("Читатели", {key("Код_читателя"), text("Номер_билета", 10, true), text("Фамилия", 250),
                              text("Имя", 250), text("Отчество", 250), text("Адрес", 250), integer("Телефон_дом"),
                              text("Телефон_моб", 20), picture("Фотография")});
    all << table("Библиотекари",
                 {key("Код_библиотекаря"), text("Фамилия", 250, true), text("Имя", 250), text("Отчество", 250),
                  text("Адрес", 250), integer("Телефон_дом"), text("Телефон_моб", 20), picture("Фотография")});
    // Either reference may be unset. Запрос7 joins on the librarian and Запрос8 on the reader, so
    // a row appears only in a view whose reference is filled in.
    all << table("Пароли", {key("Код_пароля"), integer("Тип_пользователя"), integer("Код_читателя", "Читатели"),
                            integer("Код_библиотекаря", "Библиотекари"), text("Пароль", 255)});
    {
        // One administrator's row: the login reads the row whose Администратор is 1.
        Column id = integer("Администратор");
        // Both flags are needed: createStatements() looks at `unique` only for a column that is
        // indexed or refers to a table, so `unique` alone would make no index. The column is a
        // plain integer, so its value comes from whoever writes the row.
        id.indexed = id.unique = true;
        all << table("Администратор", {id, text("Пароль_Администратора", 255)});
    }

    // Reference lists of the catalogue.
    all << table("Вид_издания", {key("Код_вида_издания"), text("Название_вида", 250, true)});
    all << table("Предметная_рубрика", {key("Код_предметной_рубрики"), text("Предметная_рубрика", 250, true)});
    all << table("Города", {key("Код_города"), text("Город", 250)});
    all << table("Издательства", {key("Код_издательства"), text("Название", 250), integer("Код_города", "Города")});
    all << table("Редакторы", {key("Код_редактора"), text("Редактор_ФИО", 250)});
    all << table("Составители", {key("Код_составителя"), text("Составитель_ФИО", 250)});
    all << table("Характеры", {key("Код_характера_переиздания"), text("Характер_переиздания", 250, true)});
    all << table("Языки", {key("Код_языка"), text("Язык", 250, true), text("Сокращение", 50)});
    all << table("Переводчики", {key("Код_переводчика"), text("Переводчик_ФИО", 250)});
    all << table("Художники", {key("Код_художника"), text("Художник_ФИО", 250)});
    all << table("Авторы", {key("Код_автора"), text("Автор_ФИО", 250, true)});
    all << table("Заглавия", {key("Код_заглавия"), text("Заглавие", 250, true)});
    all << table("Аннотации", {key("Код_аннотации"), memo("Аннотация")});

    // Год_издания is a full date: the CHECK accepts 1998-01-01 but refuses a bare 1998. "Индекс
    // ISBN" contains a space, so SQL written by hand must quote it, as the views below do.
    all << table("Издание", {key("Код_издания"),
                             integer("Код_заглавия", "Заглавия"),
                             integer("Код_вида_издания", "Вид_издания"),
                             integer("Номер_тома"),
                             text("Авторский_знак", 50),
                             text("Библиотечн_шифр", 50),
                             integer("Повторность"),
                             integer("Код_издательства", "Издательства"),
                             date("Год_издания"),
                             integer("Код_автора", "Авторы"),
                             integer("Код_аннотации", "Аннотации"),
                             integer("Код_переводчика", "Переводчики"),
                             integer("Код_редактора", "Редакторы"),
                             integer("Код_составителя", "Составители"),
                             integer("Код_художника", "Художники"),
                             integer("Код_языка", "Языки"),
                             integer("Код_характера_переиздания", "Характеры"),
                             text("Индекс ISBN", 50),
                             integer("Код_предметной_рубрики", "Предметная_рубрика"),
                             picture("Фото_обложки"),
                             money("Цена"),
                             date("Дата_приобретения"),
                             integer("Количество_общее"),
                             integer("Количество_наличия")});

    // Holdings and circulation.
    all << table("Переплеты", {key("Код_номера_переплета"), text("Номер_переплета", 10, true),
                               integer("Код_издания", "Издание"), yesno("Наличие")});
    // The space inside "Номер_ полки" is part of the name; Запрос9 has to spell and quote it the
    // same way.
    all << table("Места",
                 {key("Код_места"), integer("Номер_комнаты"), integer("Номер_стеллажа"), integer("Номер_ полки")});
    all << table("Размещение",
                 {key("Код_размещения"), integer("Код_места", "Места"), integer("Код_номера_переплета", "Переплеты"),
                  date("Дата_размещения"), date("Дата_изъятия")});
    all << table("Заказы_книг",
                 {key("Код_заказа"), integer("Код_читателя", "Читатели"), integer("Код_номера_переплета", "Переплеты"),
                  yesno("Выдать_ли"), integer("На_количество_дней"), yesno("Новый_заказ")});
    // Возврат_обработан is ours: it tells a processed return from a mere "returned" mark.
    all << table("Выдача", {key("Код_выдачи"), integer("Код_читателя", "Читатели"),
                            integer("Код_номера_переплета", "Переплеты"), date("Дата_выдачи"), integer("Срок"),
                            date("Дата_возврата"), yesno("Вернули"), yesno("Возврат_обработан", "0")});

    // Views. Every join is a left join on a key, so each view has exactly one row
    // per row of its base table whatever references are left unset.
    const QString catalogueJoins =
        " LEFT JOIN Вид_издания В ON В.Код_вида_издания = И.Код_вида_издания"
        " LEFT JOIN Характеры Х ON Х.Код_характера_переиздания = И.Код_характера_переиздания"
        " LEFT JOIN Предметная_рубрика П ON П.Код_предметной_рубрики = И.Код_предметной_рубрики"
        " LEFT JOIN Авторы А ON А.Код_автора = И.Код_автора"
        " LEFT JOIN Заглавия З ON З.Код_заглавия = И.Код_заглавия";

    // Goes from the loan to the bound copy, on to the publication, and from there to the reference
    // lists; catalogueJoins comes last because it needs the alias И. Only Вернули can be changed:
    // an UPDATE that sets other columns is accepted, but their new values are dropped by the
    // trigger. With no INSERT or DELETE trigger, SQLite refuses both on this view.
    all << view(
        "Запрос1_Выданные_книги", "Код_выдачи",
        {out(key("Код_выдачи")), out(integer("Код_читателя")), out(text("Номер_переплета", 10)),
         out(text("Библиотечн_шифр", 50)), out(text("Предметная_рубрика", 250)), out(text("Название_вида", 250)),
         out(text("Автор_ФИО", 250)), out(text("Заглавие", 250)), out(integer("Номер_тома")),
         out(integer("Повторность")), out(text("Характер_переиздания", 250)), out(text("Индекс ISBN", 50)),
         out(date("Дата_выдачи")), out(integer("Срок")), out(date("Дата_возврата")), out(yesno("Вернули"), true)},
        "SELECT Д.Код_выдачи AS Код_выдачи, Д.Код_читателя AS Код_читателя, Пп.Номер_переплета AS Номер_переплета,"
        " И.Библиотечн_шифр AS Библиотечн_шифр, П.Предметная_рубрика AS Предметная_рубрика,"
        " В.Название_вида AS Название_вида, А.Автор_ФИО AS Автор_ФИО, З.Заглавие AS Заглавие,"
        " И.Номер_тома AS Номер_тома, И.Повторность AS Повторность,"
        " Х.Характер_переиздания AS Характер_переиздания, И.\"Индекс ISBN\" AS \"Индекс ISBN\","
        " Д.Дата_выдачи AS Дата_выдачи, Д.Срок AS Срок, Д.Дата_возврата AS Дата_возврата, Д.Вернули AS Вернули"
        " FROM Выдача Д LEFT JOIN Переплеты Пп ON Пп.Код_номера_переплета = Д.Код_номера_переплета"
        " LEFT JOIN Издание И ON И.Код_издания = Пп.Код_издания" +
            catalogueJoins,
        {{"UPDATE", {{ViewWrite::Update, "Выдача", {"Вернули"}, "Код_выдачи"}}}});

    // The key is the eleventh column here, and Код_номера_переплета is a second column of type
    // Counter. The view's rows must therefore be identified by the relation's `key`, not by the
    // column type: one copy can stand in several orders.
    all << view(
        "Запрос2_Заказанные_книги", "Код_заказа",
        {out(text("Номер_переплета", 10)), out(text("Библиотечн_шифр", 50)), out(text("Предметная_рубрика", 250)),
         out(text("Название_вида", 250)), out(text("Автор_ФИО", 250)), out(text("Заглавие", 250)),
         out(integer("Номер_тома")), out(integer("Повторность")), out(text("Характер_переиздания", 250)),
         out(text("Индекс ISBN", 50)), out(key("Код_заказа")), out(integer("Код_читателя")),
         out(yesno("Выдать_ли"), true), out(integer("На_количество_дней"), true), out(yesno("Новый_заказ")),
         out(key("Код_номера_переплета"))},
        "SELECT Пп.Номер_переплета AS Номер_переплета, И.Библиотечн_шифр AS Библиотечн_шифр,"
        " П.Предметная_рубрика AS Предметная_рубрика, В.Название_вида AS Название_вида, А.Автор_ФИО AS Автор_ФИО,"
        " З.Заглавие AS Заглавие, И.Номер_тома AS Номер_тома, И.Повторность AS Повторность,"
        " Х.Характер_переиздания AS Характер_переиздания, И.\"Индекс ISBN\" AS \"Индекс ISBN\","
        " Зк.Код_заказа AS Код_заказа, Зк.Код_читателя AS Код_читателя, Зк.Выдать_ли AS Выдать_ли,"
        " Зк.На_количество_дней AS На_количество_дней, Зк.Новый_заказ AS Новый_заказ,"
        " Пп.Код_номера_переплета AS Код_номера_переплета"
        " FROM Заказы_книг Зк LEFT JOIN Переплеты Пп ON Пп.Код_номера_переплета = Зк.Код_номера_переплета"
        " LEFT JOIN Издание И ON И.Код_издания = Пп.Код_издания" +
            catalogueJoins,
        {{"UPDATE", {{ViewWrite::Update, "Заказы_книг", {"Выдать_ли", "На_количество_дней"}, "Код_заказа"}}}});

    // Город is only shown; a publisher's city is changed by writing Код_города. The INSERT leaves
    // out Код_издательства so that the table numbers the new row itself.
    all << view("Запрос3_Издательства_города", "Код_издательства",
                {out(key("Код_издательства")), out(text("Название", 250), true), out(text("Город", 250)),
                 out(integer("Код_города"), true)},
                "SELECT Изд.Код_издательства AS Код_издательства, Изд.Название AS Название, Г.Город AS Город,"
                " Изд.Код_города AS Код_города"
                " FROM Издательства Изд LEFT JOIN Города Г ON Г.Код_города = Изд.Код_города",
                {{"INSERT", {{ViewWrite::Insert, "Издательства", {"Название", "Код_города"}, {}}}},
                 {"UPDATE", {{ViewWrite::Update, "Издательства", {"Название", "Код_города"}, "Код_издательства"}}},
                 {"DELETE", {{ViewWrite::Delete, "Издательства", {}, "Код_издательства"}}}});

    // Works on the view appended just above, so nothing may be appended between the two. This is
    // the one view with an INSERT trigger, and the new row's key is given out by this table.
    all.last().keyTable = "Издательства";

    // The join for Города uses Изд.Код_города, so it has to follow the join for Издательства. The
    // DELETE entry with no writes still makes a trigger; without it SQLite would answer a delete
    // on the view with an error.
    all << view("Запрос4_Издания", "Код_издания",
                {out(key("Код_издания")), out(text("Название_вида", 250)), out(text("Характер_переиздания", 250)),
                 out(text("Библиотечн_шифр", 50)), out(text("Предметная_рубрика", 250)), out(text("Автор_ФИО", 250)),
                 out(text("Заглавие", 250)), out(integer("Номер_тома")), out(integer("Повторность")),
                 out(text("Название", 250)), out(text("Город", 250)), out(date("Год_издания")), out(text("Язык", 250)),
                 out(picture("Фото_обложки")), out(text("Авторский_знак", 50)), out(memo("Аннотация"))},
                "SELECT И.Код_издания AS Код_издания, В.Название_вида AS Название_вида,"
                " Х.Характер_переиздания AS Характер_переиздания, И.Библиотечн_шифр AS Библиотечн_шифр,"
                " П.Предметная_рубрика AS Предметная_рубрика, А.Автор_ФИО AS Автор_ФИО, З.Заглавие AS Заглавие,"
                " И.Номер_тома AS Номер_тома, И.Повторность AS Повторность, Изд.Название AS Название, Г.Город AS Город,"
                " И.Год_издания AS Год_издания, Я.Язык AS Язык, И.Фото_обложки AS Фото_обложки,"
                " И.Авторский_знак AS Авторский_знак, Ан.Аннотация AS Аннотация"
                " FROM Издание И" +
                    catalogueJoins +
                    " LEFT JOIN Издательства Изд ON Изд.Код_издательства = И.Код_издательства"
                    " LEFT JOIN Города Г ON Г.Код_города = Изд.Код_города"
                    " LEFT JOIN Языки Я ON Я.Код_языка = И.Код_языка"
                    " LEFT JOIN Аннотации Ан ON Ан.Код_аннотации = И.Код_аннотации",
                // The publication editor deletes the Издание row itself after its own
                // question, so a delete through the view removes nothing.
                {{"DELETE", {}}});

    // Has the same base table and key as Запрос4, so each publication has one row in both, with
    // the same Код_издания. A delete here is likewise accepted and changes nothing.
    all << view(
        "Запрос5_Создатели", "Код_издания",
        {out(key("Код_издания")), out(text("Редактор_ФИО", 250)), out(text("Переводчик_ФИО", 250)),
         out(text("Художник_ФИО", 250)), out(text("Составитель_ФИО", 250)), out(text("Индекс ISBN", 50)),
         out(money("Цена")), out(date("Дата_приобретения")), out(integer("Количество_общее")),
         out(integer("Количество_наличия"))},
        "SELECT И.Код_издания AS Код_издания, Р.Редактор_ФИО AS Редактор_ФИО, Пер.Переводчик_ФИО AS Переводчик_ФИО,"
        " Ху.Художник_ФИО AS Художник_ФИО, С.Составитель_ФИО AS Составитель_ФИО,"
        " И.\"Индекс ISBN\" AS \"Индекс ISBN\", И.Цена AS Цена, И.Дата_приобретения AS Дата_приобретения,"
        " И.Количество_общее AS Количество_общее, И.Количество_наличия AS Количество_наличия"
        " FROM Издание И LEFT JOIN Редакторы Р ON Р.Код_редактора = И.Код_редактора"
        " LEFT JOIN Переводчики Пер ON Пер.Код_переводчика = И.Код_переводчика"
        " LEFT JOIN Художники Ху ON Ху.Код_художника = И.Код_художника"
        " LEFT JOIN Составители С ON С.Код_составителя = И.Код_составителя",
        {{"DELETE", {}}});

    // Joins just the three lists whose columns it shows, not all of catalogueJoins. It has no
    // triggers, so SQLite refuses every write to it.
    all << view("Запрос6_Переплеты", "Код_номера_переплета",
                {out(key("Код_номера_переплета")), out(text("Номер_переплета", 10)), out(integer("Код_издания")),
                 out(yesno("Наличие")), out(text("Предметная_рубрика", 250)), out(text("Автор_ФИО", 250)),
                 out(text("Заглавие", 250)), out(integer("Номер_тома")), out(text("Библиотечн_шифр", 50)),
                 out(text("Индекс ISBN", 50))},
                "SELECT Пп.Код_номера_переплета AS Код_номера_переплета, Пп.Номер_переплета AS Номер_переплета,"
                " Пп.Код_издания AS Код_издания, Пп.Наличие AS Наличие, П.Предметная_рубрика AS Предметная_рубрика,"
                " А.Автор_ФИО AS Автор_ФИО, З.Заглавие AS Заглавие, И.Номер_тома AS Номер_тома,"
                " И.Библиотечн_шифр AS Библиотечн_шифр, И.\"Индекс ISBN\" AS \"Индекс ISBN\""
                " FROM Переплеты Пп LEFT JOIN Издание И ON И.Код_издания = Пп.Код_издания"
                " LEFT JOIN Предметная_рубрика П ON П.Код_предметной_рубрики = И.Код_предметной_рубрики"
                " LEFT JOIN Авторы А ON А.Код_автора = И.Код_автора"
                " LEFT JOIN Заглавия З ON З.Код_заглавия = И.Код_заглавия");

    // Needs the alias Ч for the person's table, whichever table that is in the view. It starts
    // with a space and ends without a comma, so it must be the last part of a SELECT list.
    const QString personCols =
        " Ч.Фамилия AS Фамилия, Ч.Имя AS Имя, Ч.Отчество AS Отчество, Ч.Адрес AS Адрес,"
        " Ч.Телефон_дом AS Телефон_дом, Ч.Телефон_моб AS Телефон_моб, Ч.Фотография AS Фотография";
    // Ends with a comma, so another column has to follow. The order matches passwordColumns(), as
    // personCols matches personColumns().
    const QString passwordCols = "Пр.Код_пароля AS Код_пароля, Пр.Тип_пользователя AS Тип_пользователя,"
                                 " Пр.Код_читателя AS Код_читателя, Пр.Код_библиотекаря AS Код_библиотекаря,"
                                 " Пр.Пароль AS Пароль,";
    auto personColumns = [] {
        return QList<Column>{out(text("Фамилия", 250)), out(text("Имя", 250)),       out(text("Отчество", 250)),
                             out(text("Адрес", 250)),   out(integer("Телефон_дом")), out(text("Телефон_моб", 20)),
                             out(picture("Фотография"))};
    };
    auto passwordColumns = [] {
        return QList<Column>{out(key("Код_пароля")), out(integer("Тип_пользователя")), out(integer("Код_читателя")),
                             out(integer("Код_библиотекаря")), out(text("Пароль", 255))};
    };

    // An inner join, unlike the views above: a password row with no librarian is left out. The
    // delete takes the password row first because it holds the reference to the librarian. OLD
    // keeps the view's row as it was, so Код_библиотекаря is still known for the second delete.
    all << view("Запрос7_Пароли_Библиотекарей", "Код_пароля", passwordColumns() + personColumns(),
                "SELECT " + passwordCols + personCols +
                    " FROM Пароли Пр JOIN Библиотекари Ч ON Ч.Код_библиотекаря = Пр.Код_библиотекаря",
                {{"DELETE",
                  {{ViewWrite::Delete, "Пароли", {}, "Код_пароля"},
                   {ViewWrite::Delete, "Библиотекари", {}, "Код_библиотекаря"}}}});

    // Номер_билета stands between the password and the person columns in both the column list and
    // the SELECT. No reference has an ON DELETE action, so where foreign keys are enforced, a
    // reader still named in Выдача or Заказы_книг makes the delete fail. The password row then
    // stays too, because SQLite undoes the whole statement.
    all << view(
        "Запрос8_Пароли_Читателей", "Код_пароля",
        passwordColumns() + QList<Column>{out(text("Номер_билета", 10))} + personColumns(),
        "SELECT " + passwordCols + " Ч.Номер_билета AS Номер_билета," + personCols +
            " FROM Пароли Пр JOIN Читатели Ч ON Ч.Код_читателя = Пр.Код_читателя",
        {{"DELETE",
          {{ViewWrite::Delete, "Пароли", {}, "Код_пароля"}, {ViewWrite::Delete, "Читатели", {}, "Код_читателя"}}}});

    // A placement whose place or copy is unset still has its row, with NULL in the joined columns.
    // Aliases hold for one view only: Р is Размещение here and Редакторы in Запрос5.
    all << view("Запрос9_Размещения_переплетов", "Код_размещения",
                {out(key("Код_размещения")), out(integer("Код_места")), out(integer("Код_номера_переплета")),
                 out(date("Дата_размещения")), out(date("Дата_изъятия")), out(text("Номер_переплета", 10)),
                 out(text("Автор_ФИО", 250)), out(text("Заглавие", 250)), out(integer("Номер_комнаты")),
                 out(integer("Номер_стеллажа")), out(integer("Номер_ полки"))},
                "SELECT Р.Код_размещения AS Код_размещения, Р.Код_места AS Код_места,"
                " Р.Код_номера_переплета AS Код_номера_переплета, Р.Дата_размещения AS Дата_размещения,"
                " Р.Дата_изъятия AS Дата_изъятия, Пп.Номер_переплета AS Номер_переплета, А.Автор_ФИО AS Автор_ФИО,"
                " З.Заглавие AS Заглавие, М.Номер_комнаты AS Номер_комнаты, М.Номер_стеллажа AS Номер_стеллажа,"
                " М.\"Номер_ полки\" AS \"Номер_ полки\""
                " FROM Размещение Р LEFT JOIN Переплеты Пп ON Пп.Код_номера_переплета = Р.Код_номера_переплета"
                " LEFT JOIN Издание И ON И.Код_издания = Пп.Код_издания"
                " LEFT JOIN Авторы А ON А.Код_автора = И.Код_автора"
                " LEFT JOIN Заглавия З ON З.Код_заглавия = И.Код_заглавия"
                " LEFT JOIN Места М ON М.Код_места = Р.Код_места");
    return all;
}

// Gives one column's part of CREATE TABLE. Each CHECK lets NULL through, so an empty field is
// allowed unless a default adds NOT NULL.
QString columnDefinition(const Column &c) {
    const QString q = quoted(c.name);
    QString d = q;
    switch (c.type) {
    case T::Counter:
        // Returns at once: a counter gets neither a default nor a reference, even if the column
        // carries one.
        return q + " INTEGER PRIMARY KEY AUTOINCREMENT";
    case T::Integer:
        // SQLite's integers have 64 bits; the CHECK narrows them to 32, so 2147483647 is stored
        // and 2147483648 refused.
        d += " INTEGER CHECK (" + q + " BETWEEN -2147483648 AND 2147483647)";
        break;
    case T::Text:
        // length() counts characters of a text, not bytes: 250 Cyrillic letters fit a limit of 250
        // although they take 500 bytes in UTF-8.
        d += " TEXT CHECK (length(" + q + ") <= " + QString::number(c.length) + ")";
        break;
    case T::YesNo:
        d += " INTEGER CHECK (" + q + " IN (0, 1))";
        break;
    case T::DateTime:
        // Two shapes are allowed, such as 2024-05-01 and 2024-05-01 09:30:00. With fixed width and
        // the largest unit first, comparing the texts also puts them in order of time.
        d += " TEXT CHECK (" + q + " GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]' OR " + q +
             " GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9] [0-9][0-9]:[0-9][0-9]:[0-9][0-9]')";
        break;
    case T::Currency:
        // A whole number without a range check. The tables are STRICT, so 12.5 is refused: an
        // amount has to be turned into a whole number before it is stored.
        d += " INTEGER";
        break;
    case T::Memo:
        d += " TEXT";
        break;
    case T::Picture:
        d += " BLOB";
        break;
    }
    if (!c.defaultValue.isEmpty())
        d += " NOT NULL DEFAULT " + c.defaultValue;
    if (!c.references.isEmpty()) {
        // find() can be used here because the list is complete by the time statements are made
        // from it. For example, Код_города in Издательства ends with REFERENCES "Города"
        // ("Код_города").
        const Relation *target = find(c.references);
        d += " REFERENCES " + quoted(c.references) + " (" + quoted(target ? target->key : c.name) + ")";
    }
    return d;
}

} // namespace

// Compares names exactly, case included, unlike find(). The pointer leads into this relation's own
// list, so it is good only while the relation lives and its columns stay unchanged; null when
// there is no such column.
const Column *Relation::column(const QString &n) const {
    for (const Column &c : columns)
        if (c.name == n)
            return &c;
    return nullptr;
}

const QList<Relation> &relations() {
    // Built on the first call and kept until the program ends, so references and the pointers from
    // find() stay valid. C++ lets only one thread run the initialisation while others wait.
    static const QList<Relation> all = build();
    return all;
}

// Ignores case for Cyrillic letters too, so "выдача" finds Выдача. Returns null for an unknown
// name, which callers have to expect.
const Relation *find(const QString &name) {
    for (const Relation &r : relations())
        if (r.name.compare(name, Qt::CaseInsensitive) == 0)
            return &r;
    // Made by the server's rights, not by the layout: the login's card list, described so
    // that a list of it has its order and ties as the readers' own list has on the file.
    static const Relation cards = [] {
        // The select is empty because this relation is outside relations(): tables() does not list
        // it and createStatements() does not create it. Only find() gives it out.
        Relation r =
            view("library_reader_cards", "Код_читателя", {out(key("Код_читателя")), out(text("Номер_билета", 10))}, {});
        r.bytewise = true;
        return r;
    }();
    return cards.name.compare(name, Qt::CaseInsensitive) == 0 ? &cards : nullptr;
}

// Base tables only, in the order build() lists them.
QStringList tables() {
    QStringList names;
    for (const Relation &r : relations())
        if (!r.isView)
            names << r.name;
    return names;
}

// One write of a view's trigger as a statement; the server's function body says it the same way.
QString writeStatement(const ViewWrite &w) {
    // Names go in unquoted, so a column listed in a ViewWrite must be a plain identifier; "Индекс
    // ISBN" would break the statement. For Запрос1 the result is UPDATE Выдача SET Вернули =
    // NEW.Вернули WHERE Код_выдачи = OLD.Код_выдачи.
    QStringList from, to;
    for (const QString &c : w.columns) {
        from << c + " = NEW." + c;
        to << "NEW." + c;
    }
    switch (w.what) {
    case ViewWrite::Insert:
        // Uses only the columns; the key is left empty in the layout for an insert, so the table
        // gives the number.
        return "INSERT INTO " + w.table + " (" + w.columns.join(", ") + ") VALUES (" + to.join(", ") + ")";
    case ViewWrite::Update:
        // The row is found by OLD, the key as the view showed it, so a changed key value in the
        // UPDATE cannot lead to another row.
        return "UPDATE " + w.table + " SET " + from.join(", ") + " WHERE " + w.key + " = OLD." + w.key;
    case ViewWrite::Delete:
        return "DELETE FROM " + w.table + " WHERE " + w.key + " = OLD." + w.key;
    }
    return {};
}

// A view cannot be written in SQLite without INSTEAD OF triggers; these pass the write on to the
// base tables. The name is made from the view and the event, as in Запрос1_Выданные_книги_update,
// so a view can have one entry per event.
QStringList sqliteTriggers(const Relation &view) {
    QStringList out;
    for (const ViewTrigger &t : view.triggers) {
        // SQLite's grammar wants at least one statement between BEGIN and END, so an entry without
        // writes needs a harmless one.
        QStringList body;
        for (const ViewWrite &w : t.writes)
            body << writeStatement(w);
        if (body.isEmpty())
            body << "SELECT 1"; // taken, and nothing done
        out << "CREATE TRIGGER " + view.name + "_" + t.event.toLower() + " INSTEAD OF " + t.event + " ON " + view.name +
                   " BEGIN " + body.join("; ") + "; END";
    }
    return out;
}

// For identifiers, not values: a double quote inside is doubled, so a"b becomes "a""b". This is
// what lets names with spaces into the SQL.
QString quoted(const QString &identifier) {
    QString s = identifier;
    s.replace('"', "\"\"");
    return '"' + s + '"';
}

// Names shown to people. Text and Memo give the same word, so a type cannot be found again from
// its name.
QString typeName(Type t) {
    switch (t) {
    case T::Counter:
        return "счётчик";
    case T::Integer:
        return "целое число";
    case T::Text:
        return "текст";
    case T::YesNo:
        return "да/нет";
    case T::DateTime:
        return "дата/время";
    case T::Currency:
        return "денежная сумма";
    case T::Memo:
        return "текст";
    case T::Picture:
        return "изображение";
    }
    return {};
}

// Views need no counter: a write through one ends in a base table, where that table's own triggers
// count it.
QStringList watchedTables() { return tables(); }

// Makes one counter table, then for each table its row and three triggers, so two tables give nine
// statements. The count rises in the same transaction as the write, so a write that is rolled back
// takes its count with it.
QStringList changeCounterStatements(const QStringList &tables) {
    const QString counter = QString::fromLatin1(kChangeCounterTable);
    QStringList out;
    out << "CREATE TABLE " + counter +
               " (relation TEXT PRIMARY KEY, changes INTEGER NOT NULL DEFAULT 0) STRICT, WITHOUT ROWID";
    // SQLite's triggers are per row: a bulk load bumps the counter once a row, in the same
    // page; the program only compares it with the value it saw.
    for (const QString &table : tables) {
        // The name is used here as a string value, so single quotes are doubled; quoted() handles
        // it where it serves as an identifier.
        QString literal = table;
        literal.replace('\'', "''");
        // The row must be there, since the triggers only update it and an UPDATE that finds no row
        // counts nothing, without an error. OR IGNORE keeps a count that already exists when the
        // statements run again.
        out << "INSERT OR IGNORE INTO " + counter + " (relation) VALUES ('" + literal + "')";
        for (const char *event : {"INSERT", "UPDATE", "DELETE"})
            out << "CREATE TRIGGER " + quoted(table + "_changed_" + QString::fromLatin1(event).toLower()) + " AFTER " +
                       event + " ON " + quoted(table) + " BEGIN UPDATE " + counter +
                       " SET changes = changes + 1 WHERE relation = '" + literal + "'; END";
    }
    return out;
}

// The same statements in a form that can run on a file that already has some or all of them. What
// exists is left alone, so a trigger whose text has changed under the same name is not replaced.
QStringList changeCounterRepairStatements() {
    QStringList out;
    for (QString s : changeCounterStatements(watchedTables())) {
        // 13 and 15 are the lengths of the two prefixes, so the words land right after them:
        // CREATE TABLE IF NOT EXISTS and so on. The INSERT lines pass unchanged because OR IGNORE
        // already makes them repeatable.
        if (s.startsWith("CREATE TABLE "))
            s.insert(13, "IF NOT EXISTS ");
        else if (s.startsWith("CREATE TRIGGER "))
            s.insert(15, "IF NOT EXISTS ");
        out << s;
    }
    return out;
}

// Column order matters: SQLite can search such an index only from its first column on. The one for
// orders serves a search by Новый_заказ, alone or with Код_читателя, but not a plain search by
// Код_читателя, which has its own index from the reference.
const QList<CompositeIndex> &compositeIndexes() {
    static const QList<CompositeIndex> all = {
        {"Выдача_на_руках", "Выдача", {"Вернули", "Возврат_обработан", "Дата_возврата"}},
        {"Заказы_книг_новые", "Заказы_книг", {"Новый_заказ", "Код_читателя"}},
    };
    return all;
}

QString fileIndexStatement(const CompositeIndex &index) {
    QStringList columns;
    for (const QString &c : index.columns)
        columns << quoted(c);
    return "CREATE INDEX " + quoted(index.name) + " ON " + quoted(index.table) + " (" + columns.join(", ") + ")";
}

QStringList createStatements() {
    QStringList out;
    for (const Relation &r : relations()) {
        if (r.isView)
            continue;
        QStringList defs;
        for (const Column &c : r.columns)
            defs << columnDefinition(c);
        // STRICT makes SQLite hold each column to its declared type and accept only a few type
        // names. A new case in columnDefinition() has to use one of them, as INTEGER, TEXT and
        // BLOB are.
        out << "CREATE TABLE " + quoted(r.name) + " (" + defs.join(", ") + ") STRICT";
        // SQLite does not index referring columns by itself, so each gets an index, named like
        // Пароли_Код_читателя. Without it, deleting a referred row under enforced foreign keys
        // would scan the whole referring table.
        for (const Column &c : r.columns)
            if (!c.references.isEmpty() || c.indexed)
                out << QString(c.unique ? "CREATE UNIQUE INDEX " : "CREATE INDEX ") + quoted(r.name + "_" + c.name) +
                           " ON " + quoted(r.name) + " (" + quoted(c.name) + ")";
        for (const CompositeIndex &index : compositeIndexes())
            if (index.table == r.name)
                out << fileIndexStatement(index);
    }
    // A second pass, so every table is there before the first view. Each view comes before its own
    // triggers because CREATE TRIGGER fails when its view does not exist.
    for (const Relation &r : relations()) {
        if (!r.isView)
            continue;
        out << "CREATE VIEW " + quoted(r.name) + " AS " + r.select;
        out << sqliteTriggers(r);
    }
    // Stands after the tables because the AFTER triggers are attached to them.
    out << changeCounterStatements(watchedTables());
    out << "PRAGMA application_id = " + QString::number(kApplicationId);
    // The version comes last, so when the statements run in order, a file carries it only after
    // everything before it has been made.
    out << "PRAGMA user_version = " + QString::number(kVersion);
    return out;
}

} // namespace schema
