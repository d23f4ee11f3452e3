// Which texts a dataset reads in pages: a plain "select * from R [where] [order by]" over
// its own relation, split into its pieces; anything that could change which rows or in what
// order (a subquery, a join, an expression in the order) is read whole.

#include "support/registry.h"

#include "data/select_text.h"

#include <QTest>

class TestSelectText : public QObject {
    Q_OBJECT
private slots:
    void plainOrNot_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("plain");
        QTest::addColumn<QString>("where");
        QTest::addColumn<QString>("order");
        QTest::newRow("all rows") << "select * from  Авторы ;" << true << ""
                                  << "";
        QTest::newRow("condition and order")
            << "select * from Авторы where Код_автора > :from order by Автор_ФИО desc, Код_автора" << true
            << "Код_автора > :from"
            << "Автор_ФИО desc, Код_автора";
        QTest::newRow("quoted name") << "select * from \"Авторы\" order by \"Автор_ФИО\"" << true << ""
                                     << "\"Автор_ФИО\"";
        QTest::newRow("by positions") << "select * from Авторы order by 2 desc, 1" << true << ""
                                      << "2 desc, 1";
        QTest::newRow("another relation") << "select * from Города" << false << ""
                                          << "";
        QTest::newRow("a subquery in the condition")
            << "select * from Авторы where Код_автора in (select 1)" << false << ""
            << "";
        QTest::newRow("a join") << "select * from Авторы join Города on 1 = 1" << false << ""
                                << "";
        QTest::newRow("an expression in the order") << "select * from Авторы order by Код_автора + 0" << false << ""
                                                    << "";
        QTest::newRow("a limit") << "select * from Авторы where 1 = 1 limit 5" << false << ""
                                 << "";
        QTest::newRow("a second statement") << "select * from Авторы; delete from Авторы" << false << ""
                                            << "";
    }
    void plainOrNot() {
        QFETCH(QString, text);
        QFETCH(bool, plain);
        QFETCH(QString, where);
        QFETCH(QString, order);
        const data::select_text::Plain p = data::select_text::plainSelect(text, "Авторы");
        QCOMPARE(p.ok, plain);
        if (plain) {
            QCOMPARE(p.where, where);
            QCOMPARE(p.order, order);
        }
    }

    // The order told to the server puts empty values where the file does, and says nothing
    // of them for the key, which holds none, so that the key's index is read.
    void orderOnEitherHome() {
        using data::select_text::orderThen;
        QCOMPARE(orderThen("Автор_ФИО desc, Код_автора", false, "Код_автора"), QString("Автор_ФИО desc, Код_автора, "));
        QCOMPARE(orderThen("Автор_ФИО desc, Код_автора", true, "Код_автора"),
                 QString("Автор_ФИО DESC NULLS LAST, Код_автора ASC, "));
        QCOMPARE(orderThen("\"Автор_ФИО\"", true, "Код_автора"), QString("\"Автор_ФИО\" ASC NULLS FIRST, "));
        QCOMPARE(orderThen("", true, "Код_автора"), QString());
    }
};

LIBRARY_TEST(TestSelectText)
#include "test_select_text.moc"
