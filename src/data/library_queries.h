#pragma once
// The query texts that more than one window runs, each written once and named for what it
// reads. A key is appended as a plain decimal integer; the blanks are the texts' own.

#include <QString>

namespace data::queries {

// Every publication with its details, in key order (view Запрос4_Издания).
QString publications();
// The creators, prices and counts of every publication, one row per publication in the
// same order as publications() (view Запрос5_Создатели).
QString publicationCreators();
// Every binding with its publication, in key order (view Запрос6_Переплеты).
QString bindings();

// One reader's row of Читатели.
QString reader(qint32 reader);
// All of one reader's loans, in Код_выдачи order (view Запрос1_Выданные_книги).
QString loansOf(qint32 reader);
// One reader's orders still new, in Код_заказа order (view Запрос2_Заказанные_книги).
QString newOrdersOf(qint32 reader);
// One publication's row of Издание.
QString publicationRow(qint32 publication);

} // namespace data::queries
