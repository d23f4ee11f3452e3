/*
 * Only builds SQL texts; nothing here runs them. Three functions return fixed texts, and the rest
 * append a qint32 key with QString::number, which yields only digits and perhaps a minus sign, so
 * the key needs no quoting.
 */
#include "data/library_queries.h"

namespace data::queries {

QString publications() { return QStringLiteral("select * from  Запрос4_Издания  order by Код_издания;"); }

QString publicationCreators() { return QStringLiteral("select * from  Запрос5_Создатели  order by Код_издания;"); }

QString bindings() { return QStringLiteral("select * from  Запрос6_Переплеты  order by Код_номера_переплета;"); }

QString reader(qint32 reader) { return "select * from  Читатели where Код_читателя=" + QString::number(reader); }

// The text after the number begins with blanks, so key 7 gives "=7  order by" rather than "=7order
// by".
QString loansOf(qint32 reader) {
    return "select * from  Запрос1_Выданные_книги where Код_читателя=" + QString::number(reader) +
           "  order by Код_выдачи;";
}

QString newOrdersOf(qint32 reader) {
    return "select * from  Запрос2_Заказанные_книги  where Код_читателя=" + QString::number(reader) +
           "  and  Новый_заказ=true  order by Код_заказа;";
}

QString publicationRow(qint32 publication) {
    return "select * from  Издание  where Код_издания=" + QString::number(publication);
}

} // namespace data::queries
