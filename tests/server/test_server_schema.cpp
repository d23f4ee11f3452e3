// The library's schema on a real PostgreSQL server: every relation as described, the
// windows' query texts giving the same columns and rows as on the file, and the view
// triggers and column checks behaving on both from one table of cases.

#include "server/backends.h"
#include "support/registry.h"

#include "data/database_location.h"
#include "data/pg_database.h"
#include "data/schema.h"
#include "data/schema_pg.h"

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QTest>

using namespace testing_support;

namespace {

// The SQL texts in the windows' sources (everything under src/ but the data layer, whose
// own statements are generated; its file of shared query texts is read): each string literal that begins a select,
// insert, update or delete, with what the code appends with "+" (literals kept, any other operand read as the key 1), a
// text ending in "=" completed with 1, and parameters (":name", "%1") given the constant '1'.
struct QueryText {
    // The path is relative to LIBRARY_SOURCE_DIR and the line is that of the literal's first
    // piece, so a failed comparison points at the query in the sources.
    QString where; // file:line
    // Complete text with constants in place of parameters, so both backends can run it without
    // binding anything.
    QString sql;
};

// Works in two passes over each source: first a small C++ tokenizer, then a walk over the tokens
// that starts at each literal looking like a statement and follows the "+" operands after it. It
// reads the sources as text, so a query counts whether or not some window would reach it at run
// time.
QList<QueryText> windowQueryTexts() {
    QList<QueryText> found;
    QDirIterator files(LIBRARY_SOURCE_DIR "/src", {"*.cpp", "*.h"}, QDir::Files, QDirIterator::Subdirectories);
    // White space is required after the keyword, so a literal such as "selected" or a bare
    // "update" is not taken for a statement. A literal starting with a bracket, as in "(select
    // ...", does not match either.
    static const QRegularExpression start("^\\s*(select|insert|update|delete)\\s",
                                          QRegularExpression::CaseInsensitiveOption);
    while (files.hasNext()) {
        const QString path = files.next();
        // The data layer's own statements are not the windows'; the query texts they share are.
        if (path.contains("/src/data/") && !path.endsWith("/library_queries.cpp"))
            continue;
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            continue;
        const QString s = QString::fromUtf8(f.readAll());
        // Tokens: string literals (adjacent ones joined), punctuation, and everything else.
        struct Token {
            // Character literals also get 'w': a '+' or ';' in single quotes must not look like
            // punctuation to the operand walk below.
            QChar kind; // '"' literal, 'p' punctuation, 'w' other
            QString text;
            int line;
        };
        QList<Token> tokens;
        int line = 1;
        for (qsizetype i = 0; i < s.size();) {
            const QChar c = s[i];
            // Counts the line here and leaves the step forward to the white space branch, so each
            // newline reached by the main loop is counted once.
            if (c == '\n')
                ++line;
            if (c.isSpace()) {
                ++i;
            } else if (s.mid(i, 2) == "//") {
                // Stops on the newline, not after it, so that the next pass still counts the line.
                // A comment that ends the file has no newline, and the scan is over.
                i = s.indexOf('\n', i);
                if (i < 0)
                    break;
            } else if (s.mid(i, 2) == "/*") {
                const qsizetype end = s.indexOf("*/", i + 2);
                // The jump past the comment skips its newlines, so they are added to the count
                // here.
                line += s.mid(i, end - i).count('\n');
                i = end < 0 ? s.size() : end + 2;
            } else if (c == '"' || c == '\'') {
                QString text;
                qsizetype j = i + 1;
                for (; j < s.size() && s[j] != c; ++j) {
                    // The character after a backslash is taken at once, so an escaped quote does
                    // not end the literal. The escape n becomes a real newline; for other escapes
                    // the character itself is kept, which turns \" into ".
                    if (s[j] == '\\' && j + 1 < s.size()) {
                        ++j;
                        text += s[j] == 'n' ? QChar('\n') : s[j];
                    } else {
                        text += s[j];
                    }
                }
                // Comments and white space leave no token, so two literals with only those between
                // them are neighbours here and join as the compiler would join them. The joined
                // token keeps the line of its first piece.
                if (c == '"' && !tokens.isEmpty() && tokens.last().kind == '"')
                    tokens.last().text += text;
                else
                    tokens << Token{c == '"' ? QChar('"') : QChar('w'), text, line};
                i = j + 1;
            } else if (c.isLetterOrNumber() || c == '_') {
                qsizetype j = i;
                while (j < s.size() && (s[j].isLetterOrNumber() || s[j] == '_'))
                    ++j;
                tokens << Token{'w', s.mid(i, j - i), line};
                i = j;
            } else {
                tokens << Token{'p', QString(c), line};
                ++i;
            }
        }
        for (qsizetype t = 0; t < tokens.size(); ++t) {
            // A match is needed at the start of the whole joined literal, so a piece broken over
            // several source lines is tested as one text.
            if (tokens[t].kind != '"' || !start.match(tokens[t].text).hasMatch())
                continue;
            QString sql = tokens[t].text;
            // k runs ahead over the concatenation while t stays on the first literal. The line
            // number reported below is therefore that of the statement's beginning.
            qsizetype k = t + 1;
            while (k < tokens.size() && tokens[k].kind == 'p' && tokens[k].text == "+") {
                ++k;
                if (k < tokens.size() && tokens[k].kind == '"') {
                    sql += tokens[k++].text;
                    continue;
                }
                // Skips one operand that is not a literal. With QString::number(a + b) the "+"
                // inside the brackets is at depth 1 and is passed over; the operand ends at the
                // next "+", ";" or "," at depth 0.
                int depth = 0;
                for (; k < tokens.size(); ++k) {
                    const QString &x = tokens[k].text;
                    if (tokens[k].kind == 'p' && (x == "(" || x == "[" || x == "{"))
                        ++depth;
                    else if (tokens[k].kind == 'p' && (x == ")" || x == "]" || x == "}") && depth-- == 0)
                        break;
                    else if (tokens[k].kind == 'p' && depth == 0 && (x == "+" || x == ";" || x == ","))
                        break;
                }
                // The whole operand becomes 1: "... where Код_читателя=" + QString::number(id) + "
                // and ..." gives "... where Код_читателя=1 and ...".
                sql += "1";
            }
            // A text left open after "=" would be a syntax error, so it gets a value. This happens
            // when the value is joined in some way other than a "+" directly after the literal.
            if (sql.trimmed().endsWith('='))
                sql = sql.trimmed() + "1";
            // Unicode properties make \w match Cyrillic letters; without them a parameter with a
            // Russian name would stay in the text.
            static const QRegularExpression parameter(":?%[0-9]|:\\w+", QRegularExpression::UseUnicodePropertiesOption);
            // Must come before the general replacement, which would otherwise turn :today into
            // '1', and the server does not accept that as a date.
            sql.replace(":today", "'2000-01-01'"); // a parameter standing for a day gets one
            sql.replace(parameter, "'1'");
            found << QueryText{QDir(LIBRARY_SOURCE_DIR).relativeFilePath(path) + ":" + QString::number(tokens[t].line),
                               sql};
        }
    }
    return found;
}

// A few rows touching every table, the same on both backends, so that every view and
// query reads something. Currency and bytes are written in each backend's own form.
void seed(Backend &b, bool server) {
    // The order matters: the server checks references at each insert, so a referenced row has to
    // come before the rows that point to it. The keys 1 and 2 written here rely on the counters of
    // a fresh database starting at 1. The second reader and the second edition leave most columns
    // null, so the queries also meet nulls.
    const QStringList statements = {
        "insert into Читатели (Номер_билета, Фамилия, Имя, Телефон_дом, Фотография) values ('A-1', 'Ёлкина', 'Анна',"
        " 123456, x'424d00')",
        "insert into Читатели (Номер_билета, Фамилия) values ('A-2', 'Борисов')",
        "insert into Библиотекари (Фамилия, Имя) values ('Иванова', 'Мария')",
        "insert into Пароли (Тип_пользователя, Код_читателя, Пароль) values (1, 1, 'секрет')",
        "insert into Пароли (Тип_пользователя, Код_библиотекаря, Пароль) values (0, 1, 'пароль')",
        "insert into Администратор values (1, 'админ')",
        "insert into Вид_издания (Название_вида) values ('Монография')",
        "insert into Предметная_рубрика (Предметная_рубрика) values ('История')",
        "insert into Города (Город) values ('Томск')",
        "insert into Издательства (Название, Код_города) values ('Наука', 1)",
        "insert into Редакторы (Редактор_ФИО) values ('Петров П. П.')",
        "insert into Составители (Составитель_ФИО) values ('Сидоров С. С.')",
        "insert into Характеры (Характер_переиздания) values ('Переработанное')",
        "insert into Языки (Язык, Сокращение) values ('Русский', 'рус')",
        "insert into Переводчики (Переводчик_ФИО) values ('Кузнецов К. К.')",
        "insert into Художники (Художник_ФИО) values ('Репин И. Е.')",
        "insert into Авторы (Автор_ФИО) values ('Пушкин А. С.')",
        "insert into Заглавия (Заглавие) values ('Капитанская дочка')",
        "insert into Аннотации (Аннотация) values ('строка 1\nстрока 2')",
        "insert into Издание (Код_заглавия, Код_вида_издания, Номер_тома, Авторский_знак, Библиотечн_шифр,"
        " Повторность, Код_издательства, Год_издания, Код_автора, Код_аннотации, Код_переводчика, Код_редактора,"
        " Код_составителя, Код_художника, Код_языка, Код_характера_переиздания, \"Индекс ISBN\","
        " Код_предметной_рубрики, Фото_обложки, Дата_приобретения, Количество_общее, Количество_наличия)"
        " values (1, 1, 2, 'П90', '84(2)', 1, 1, '1999-01-01', 1, 1, 1, 1, 1, 1, 1, 1, '5-02-000000-1', 1,"
        " x'0102ff', '2005-12-01 10:30:00', 2, 1)",
        "insert into Издание (Номер_тома) values (1)",
        "insert into Переплеты (Номер_переплета, Код_издания, Наличие) values ('1', 1, true), ('2', 1, false)",
        "insert into Места (Номер_комнаты, Номер_стеллажа, \"Номер_ полки\") values (1, 2, 3)",
        "insert into Размещение (Код_места, Код_номера_переплета, Дата_размещения) values (1, 1, '2006-01-10')",
        "insert into Заказы_книг (Код_читателя, Код_номера_переплета, Выдать_ли, На_количество_дней, Новый_заказ)"
        " values (1, 1, false, 14, true), (1, 2, true, 7, false)",
        "insert into Выдача (Код_читателя, Код_номера_переплета, Дата_выдачи, Срок, Вернули)"
        " values (1, 2, '2006-02-01', 14, false), (1, 1, '2006-01-01 12:00:00', 7, true)",
    };
    // x'0102ff' becomes '\x0102ff'::bytea on the server: \1 in the replacement stands for the
    // captured digits, while \x is copied as it is.
    static const QRegularExpression blob("x'([0-9a-f]*)'");
    for (QString s : statements)
        b.exec(server ? s.replace(blob, "'\\x\\1'::bytea") : s);
    // The file keeps currency as a whole number of ten-thousandths, so 349.9 is written there as
    // 349.9 * 10000 = 3499000. Both backends must then read back the same amount.
    b.exec(server ? "update Издание set Цена = 349.9 where Код_издания = 1"
                  : "update Издание set Цена = 3499000 where Код_издания = 1");
}

// Writes rows as "(1, a) (2, b)", the form used by the expected values of viewsAndChecks_data and
// by the failure messages. No rows give an empty string.
QString describe(const QList<QStringList> &rows) {
    QStringList out;
    for (const QStringList &r : rows)
        out << "(" + r.join(", ") + ")";
    return out.join(" ");
}

} // namespace

// One cluster serves the whole class, and each test function, or each data row of one, works in
// databases of its own on it. The tests thus share no rows and do not depend on their order.
class TestServerSchema : public QObject {
    Q_OBJECT
    std::unique_ptr<PgCluster> cluster_;
    // Grows with each name handed out, so names do not repeat within the cluster: schema1, schema2
    // and so on.
    int databases_ = 0;
    QString nextName() { return "schema" + QString::number(++databases_); }

private slots:
    // Qt Test calls this once before the first test function and cleanupTestCase once after the
    // last, so the cluster outlives every database made on it.
    void initTestCase() { cluster_ = std::make_unique<PgCluster>(); }
    void cleanupTestCase() { cluster_.reset(); }

    // Every table and view has its described columns, in order, with the server type of
    // each column type; counters are identities; every described index and reference exists.
    void relationsAsDescribed() {
        ServerBackend server(*cluster_, nextName());
        // Maps a described column type to the name that information_schema.columns reports for it.
        // Text is plain "text" and not a varchar, so the length limits tried in viewsAndChecks do
        // not come from the column's type.
        const auto typeOf = [](schema::Type t) -> QString {
            switch (t) {
            case schema::Type::Counter:
            case schema::Type::Integer:
                return "integer";
            case schema::Type::Text:
            case schema::Type::Memo:
                return "text";
            case schema::Type::YesNo:
                return "boolean";
            case schema::Type::DateTime:
                return "timestamp without time zone";
            case schema::Type::Currency:
                return "numeric";
            case schema::Type::Picture:
                return "bytea";
            }
            // Reached only for a value outside the cases above; the empty name equals no server
            // type, so the comparison fails.
            return {};
        };
        for (const schema::Relation &r : schema::relations()) {
            const auto rows = server.values("select column_name, data_type, is_identity from information_schema.columns"
                                            " where table_schema = current_schema() and table_name = '" +
                                            r.name + "' order by ordinal_position");
            // Has to come before the loop: QCOMPARE leaves the function on a difference, so
            // r.columns[i] below stays within range. A relation missing on the server shows up
            // here as 0 rows.
            QCOMPARE(rows.size(), r.columns.size());
            for (int i = 0; i < rows.size(); ++i) {
                QCOMPARE(rows[i][0], r.columns[i].name);
                QCOMPARE(rows[i][1], typeOf(r.columns[i].type));
                // A view's column can come from a counter, but it is no identity itself, so only
                // base tables are expected to say YES.
                QCOMPARE(rows[i][2] == "YES", !r.isView && r.columns[i].type == schema::Type::Counter);
            }
            QCOMPARE(
                server.values("select table_type from information_schema.tables where table_name = '" + r.name + "'"),
                (QList<QStringList>{{r.isView ? "VIEW" : "BASE TABLE"}}));
        }
        for (const QString &statement : schema::postgresIndexStatements()) {
            // Takes the text between the first pair of double quotes: in create index "A" on "B"
            // the parts are counted from 0, and part 1 is A.
            const QString index = statement.section('"', 1, 1);
            QCOMPARE(server.values("select count(*) from pg_indexes where indexname = '" + index + "'"),
                     (QList<QStringList>{{"1"}}));
        }
        // Expects exactly one validated foreign key for the pair of tables, so a second reference
        // between the same two tables would make the count 2. The names are quoted inside the
        // regclass text because they are parsed there as identifiers.
        for (const schema::Reference &f : schema::references())
            QCOMPARE(server.values("select count(*) from pg_constraint where contype = 'f' and convalidated and"
                                   " conrelid = '\"" +
                                   f.table + "\"'::regclass and confrelid = '\"" + f.target + "\"'::regclass"),
                     (QList<QStringList>{{"1"}}));
        // Throws when the database is not recognised as the library's, which would fail the test;
        // returning is the success.
        pg::requireOurs(server.connection);
    }

    // Each query text of the windows runs on the server unchanged and gives the same
    // columns and rows as on the file.
    void windowQueriesAsOnFile() {
        const QList<QueryText> texts = windowQueryTexts();
        // The extraction finds what the windows run, concatenated parts included.
        QStringList sqls;
        for (const QueryText &t : texts)
            sqls << t.sql;
        // These three texts guard the extraction itself. If it found nothing, the loop below would
        // have nothing to compare and the test would pass. The second text covers an operand in
        // the middle of a statement.
        QVERIFY(sqls.contains("select * from  Запрос4_Издания  order by Код_издания;"));
        QVERIFY(sqls.contains(
            "select * from  Запрос1_Выданные_книги where Код_читателя=1 and  Вернули=false order by Код_выдачи;"));
        QVERIFY(sqls.contains("select * from  Переплеты  where Номер_переплета='1'  order by Код_номера_переплета;"));

        FileBackend file;
        ServerBackend server(*cluster_, nextName());
        seed(file, false);
        seed(server, true);
        for (const QueryText &t : texts) {
            // The transaction is for the changing statements only. Undoing them keeps the seeded
            // rows as they were, so the result of a text does not depend on those run before it.
            const bool reads = t.sql.trimmed().startsWith("select", Qt::CaseInsensitive);
            if (!reads) { // run inside a unit that is undone, on both
                file.exec("begin");
                server.exec("begin");
            }
            Rows onFile, onServer;
            try {
                onFile = file.rows(t.sql);
            } catch (const data::Error &e) {
                // QFAIL returns from the test function, so a unit left open by the failed
                // statement is not used again; both backends are local to this test.
                QFAIL(qPrintable(t.where + " on the file: " + e.message() + "\n" + t.sql));
            }
            try {
                onServer = server.rows(t.sql);
            } catch (const data::Error &e) {
                QFAIL(qPrintable(t.where + " on the server: " + e.message() + "\n" + t.sql));
            }
            if (!reads) {
                file.exec("rollback");
                server.exec("rollback");
            }
            if (!t.sql.contains("order by", Qt::CaseInsensitive)) { // no order asked for: compare as sets
                // Without "order by" either backend may give the rows in any order. Sorting both
                // lists still compares duplicates, since equal rows stay in the list.
                std::sort(onFile.values.begin(), onFile.values.end());
                std::sort(onServer.values.begin(), onServer.values.end());
            }
            // Compares names and their order, so a column that one backend calls differently fails
            // even when the values agree.
            QVERIFY2(onFile.columns == onServer.columns,
                     qPrintable(t.where + ": " + onFile.columns.join(',') + " != " + onServer.columns.join(',')));
            QVERIFY2(onFile.values == onServer.values,
                     qPrintable(t.where + ": " + describe(onFile.values) + " != " + describe(onServer.values)));
        }
    }

    // The updatable views and the column checks: one table of cases, run on both
    // backends, each case from its own fresh rows; a refused statement changes nothing.
    void viewsAndChecks_data() {
        // The statements run as one unit; refused tells whether that unit must fail; check is then
        // queried on each backend and its rows, written by describe, must equal expected. Yes/no
        // values appear there as 1 and 0, and null as <null>.
        QTest::addColumn<QStringList>("statements");
        QTest::addColumn<bool>("refused");
        QTest::addColumn<QString>("check");
        QTest::addColumn<QString>("expected");
        // The values must be streamed in the order of the addColumn calls above, with the same
        // types.
        auto row = [](const char *name, QStringList statements, bool refused, const QString &check,
                      const QString &expected) { QTest::newRow(name) << statements << refused << check << expected; };
        const QString loans = "select Код_выдачи, Вернули, Срок from Выдача order by 1";
        const QString orders =
            "select Код_заказа, Выдать_ли, На_количество_дней, Новый_заказ from Заказы_книг order by 1";
        // The seed leaves loan 1 open for 14 days and loan 2 returned after 7, so only the second
        // value of row 1 changes.
        row("loan returned through its view", {"update Запрос1_Выданные_книги set Вернули = true where Код_выдачи = 1"},
            false, loans, "(1, 1, 14) (2, 1, 7)");
        // The statement is accepted, yet only Вернули reaches the table: loan 2 goes from 1 to 0,
        // and its Срок stays 7 instead of becoming 99.
        row("a loan view column that is not carried stays",
            {"update Запрос1_Выданные_книги set Вернули = false, Срок = 99 where Код_выдачи = 2"}, false, loans,
            "(1, 0, 14) (2, 0, 7)");
        row("order to issue through its view",
            {"update Запрос2_Заказанные_книги set Выдать_ли = true, На_количество_дней = 21, Новый_заказ = false"
             " where Код_заказа = 1"},
            false, orders, "(1, 1, 21, 1) (2, 1, 7, 0)");
        row("publisher added through its view",
            {"insert into Запрос3_Издательства_города (Название, Код_города) values ('Мир', 1)"}, false,
            "select Код_издательства, Название, Город from Запрос3_Издательства_города order by 1",
            "(1, Наука, Томск) (2, Мир, Томск)");
        // Омск gets key 2 and publisher 1 moves to it. The third statement makes publisher 2
        // without a city, and the fourth must still find it through the view to delete it.
        row("publisher changed and removed through its view",
            {"insert into Города (Город) values ('Омск')",
             "update Запрос3_Издательства_города set Название = 'Н', Код_города = 2 where Код_издательства = 1",
             "insert into Запрос3_Издательства_города (Название) values ('Прочь')",
             "delete from Запрос3_Издательства_города where Код_издательства = 2"},
            false, "select * from Издательства", "(1, Н, 2)");
        // Password 2 is the librarian's. One delete removes both it and the librarian, leaving the
        // reader's password and both readers.
        row("librarian and password removed through their view",
            {"delete from Запрос7_Пароли_Библиотекарей where Код_пароля = 2"}, false,
            "select (select count(*) from Пароли), (select count(*) from Библиотекари), (select count(*) from "
            "Читатели)",
            "(1, 0, 2)");
        // Starts from 2 passwords: reader 1's goes, one for reader 2 is added, and the view
        // removes that one together with the reader. The librarian's password and reader 1 remain.
        row("reader and password removed through their view",
            {"delete from Пароли where Код_читателя = 1", "delete from Заказы_книг", "delete from Выдача",
             "insert into Пароли (Тип_пользователя, Код_читателя, Пароль) values (1, 2, 'z')",
             "delete from Запрос8_Пароли_Читателей where Код_читателя = 2"},
            false, "select (select count(*) from Пароли), (select count(*) from Читатели)", "(1, 1)");
        // Seeded orders and loans refer to reader 1, so the reader cannot go. The password must
        // come back too, which shows that the delete is refused as a whole.
        row("reader with loans is kept with the password",
            {"delete from Запрос8_Пароли_Читателей where Код_читателя = 1"}, true,
            "select (select count(*) from Пароли), (select count(*) from Читатели)", "(2, 2)");
        // Accepted, not refused: these views take a delete without an error, and both seeded
        // editions stay.
        row("a delete through the catalogue views removes nothing",
            {"delete from Запрос4_Издания", "delete from Запрос5_Создатели"}, false, "select count(*) from Издание",
            "(2)");
        // 11 characters against a limit of 10. The next case fits with 10 Cyrillic letters, which
        // take 20 bytes in UTF-8, so the limit counts characters and not bytes.
        row("text longer than its column", {"update Читатели set Номер_билета = '12345678901' where Код_читателя = 1"},
            true, "select Номер_билета from Читатели order by 1", "(A-1) (A-2)");
        row("text of exactly its length, Cyrillic",
            {"update Читатели set Номер_билета = 'ЖЖЖЖЖЖЖЖЖЖ' where Код_читателя = 2"}, false,
            "select Номер_билета from Читатели order by 1", "(A-1) (ЖЖЖЖЖЖЖЖЖЖ)");
        // Three characters and 8 blanks make 11. A varchar(10) column in PostgreSQL would cut the
        // extra blank silently; here the text must be refused on both backends.
        row("trailing blanks count", {"update Читатели set Номер_билета = 'A-1        ' where Код_читателя = 2"}, true,
            "select Номер_билета from Читатели order by 1", "(A-1) (A-2)");
        // 2147483648 is 2^31, one more than a signed 32-bit integer holds. The null phone of the
        // second reader shows that no row was changed.
        row("integer beyond 32 bits", {"update Читатели set Телефон_дом = 2147483648"}, true,
            "select Телефон_дом from Читатели order by Код_читателя", "(123456) (<null>)");
        row("reference to no row", {"update Заказы_книг set Код_читателя = 77"}, true,
            "select Код_читателя from Заказы_книг", "(1) (1)");
        // Binding 1 is referred to by the seeded placement, an order and a loan.
        row("row with references kept", {"delete from Переплеты where Код_номера_переплета = 1"}, true,
            "select count(*) from Переплеты", "(2)");
        row("processed return defaults to no", {"insert into Выдача (Код_читателя, Вернули) values (2, false)"}, false,
            "select Возврат_обработан from Выдача where Код_читателя = 2", "(0)");
        row("unique administrator", {"insert into Администратор values (1, 'второй')"}, true,
            "select count(*) from Администратор", "(1)");
    }
    void viewsAndChecks() {
        QFETCH(QStringList, statements);
        QFETCH(bool, refused);
        QFETCH(QString, check);
        QFETCH(QString, expected);
        FileBackend file;
        file.exec("pragma foreign_keys = on");
        ServerBackend server(*cluster_, nextName());
        for (Backend *b : std::initializer_list<Backend *>{&file, &server}) {
            // Each data row seeds both backends anew, so the keys in its statements start from the
            // same state.
            seed(*b, b == &server);
            bool failed = false;
            QString why;
            try {
                b->exec("begin");
                for (const QString &s : statements)
                    b->exec(s);
                // Inside the try, so a refusal that comes only at the commit counts as well.
                b->exec("commit");
            } catch (const data::Error &e) {
                failed = true;
                why = e.message();
                // After an error PostgreSQL rejects further statements until the unit is rolled
                // back, so the check query below depends on this.
                b->exec("rollback");
            }
            QVERIFY2(failed == refused, qPrintable(b->name() + ": " + (failed ? why : QString("accepted"))));
            QCOMPARE(describe(b->values(check)), expected);
        }
    }

    // A counter given a value continues after it once the sequence is set, as a copy leaves it.
    void countersContinue() {
        ServerBackend server(*cluster_, nextName());
        server.exec("insert into Авторы (Код_автора, Автор_ФИО) values (41, 'Старый')");
        // An insert with an explicit key does not move the sequence, which would still give 1
        // next; setval to 41 makes the next key 42. The first argument is parsed as an identifier
        // and needs its inner quotes, while the second is taken literally.
        server.exec("select setval(pg_get_serial_sequence('\"Авторы\"', 'Код_автора'), 41)");
        QCOMPARE(server.values("insert into Авторы (Автор_ФИО) values ('Новый') returning Код_автора"),
                 (QList<QStringList>{{"42"}}));
        // Through the publishers' view the new key comes back at once.
        QCOMPARE(server.values("insert into Запрос3_Издательства_города (Название) values ('Н')"
                               " returning Код_издательства"),
                 (QList<QStringList>{{"1"}}));
    }

    // Writing the schema refuses a database that holds anything, and a foreign database is
    // told apart from ours.
    void emptyAndForeignDatabases() {
        pg::Connection foreign(cluster_->createDatabase(nextName()));
        QVERIFY(pg::isEmptyDatabase(foreign));
        // An empty database is not ours either: being empty and being the library's are separate
        // questions.
        QVERIFY_THROWS_EXCEPTION(data::DatabaseError, pg::requireOurs(foreign));
        foreign.exec("create table t (x int)");
        QVERIFY(!pg::isEmptyDatabase(foreign));
        try {
            pg::createDatabase(foreign);
            QFAIL("a database with a table took the schema");
        } catch (const data::DatabaseError &e) {
            QVERIFY2(e.message().contains("уже есть таблицы"), qPrintable(e.message()));
        }
        // Still only table t: the refusal came before any table of the schema was made.
        QCOMPARE(foreign.scalar("select count(*) from pg_tables where schemaname = 'public'").toInt(), 1);
        try {
            pg::requireOurs(foreign);
            QFAIL("a foreign database passed as ours");
        } catch (const data::DatabaseError &e) {
            QVERIFY2(e.message().contains("нет базы данных библиотеки"), qPrintable(e.message()));
        }
    }

    // A server restart in the middle of a unit: the unit fails with the Russian message of
    // a lost connection, nothing of it stays, and a new connection goes on.
    void restartMidUnit() {
        // The name is kept because a second connection opens the same database after the restart.
        const QString database = cluster_->createDatabase(nextName());
        pg::Connection session(database);
        // Done outside the unit below, so the tables survive the restart and can be counted
        // afterwards.
        pg::createDatabase(session);
        try {
            session.transaction([&] {
                session.exec("insert into Авторы (Автор_ФИО) values ('А')");
                cluster_->restart();
                // The session's connection ended with the restart, so this statement meets the
                // loss, and the error leaves through transaction() to the catch below.
                session.exec("insert into Авторы (Автор_ФИО) values ('Б')");
            });
            QFAIL("the unit went on over a restarted server");
        } catch (const data::DatabaseError &e) {
            QVERIFY2(e.message().startsWith("Связь с сервером базы данных потеряна"), qPrintable(e.message()));
        }
        pg::Connection again(database);
        // 0 because the first insert was never committed, and the server drops an unfinished unit
        // when it restarts.
        QCOMPARE(again.scalar("select count(*) from Авторы").toInt(), 0);
        again.exec("insert into Авторы (Автор_ФИО) values ('В')");
    }

    // A password in the connection string is refused before anything is sent.
    void passwordNotInConnectionString_data() {
        // Covers both forms libpq accepts, key=value pairs and a URI. The host does not exist, so
        // an attempt to connect would end in a different error from the one expected.
        QTest::addColumn<QString>("target");
        QTest::newRow("conninfo") << "host=/nowhere dbname=x password=secret";
        QTest::newRow("uri") << "postgresql://user:secret@/x?host=/nowhere";
    }
    void passwordNotInConnectionString() {
        QFETCH(QString, target);
        QVERIFY(data::isServerConnection(target));
        try {
            pg::Connection c(target);
            QFAIL("connected with a password in the string");
        } catch (const data::DatabaseError &e) {
            // The message has to point to .pgpass as the place for the password and must not
            // repeat the password itself, since messages may be shown or logged.
            QVERIFY2(e.message().contains(".pgpass") && !e.message().contains("secret"), qPrintable(e.message()));
        }
    }
};

LIBRARY_TEST(TestServerSchema)
#include "test_server_schema.moc"
