/*
 * Converts values between what a form or caller supplies, the storage form of the datasets, and
 * the text shown to the user. toStorage drops nulls first and then picks a converter by column
 * type; a value that does not fit ends in a ValueError whose message names the column. fromStorage
 * and display both start from the storage form and do not reject a value that way. Dates are
 * written by isoDate and read back by parseIso, so the two must keep to the same text layout.
 */
#include "data/dataset.h"

#include <QLocale>
#include <QRegularExpression>

#include <cmath>
#include <limits>

namespace data::values {

namespace {

using schema::Type;

// Being noreturn lets callers go on as if the tested condition were false, and lets dateText end
// in a refusal without returning a value.
[[noreturn]] void refuse(const QString &text) { throw ValueError(text); }

// The common path to a whole number for the integer, yes/no and currency columns. Nulls and empty
// texts have already been taken out by toStorage, so whatever fails to convert here is a real
// error.
qint64 toInteger(const QString &column, const QVariant &v) {
    bool ok = false;
    qint64 n = 0;
    switch (v.typeId()) {
    case QMetaType::Bool:
        return v.toBool() ? 1 : 0;
    case QMetaType::Double:
    case QMetaType::Float: {
        const double d = v.toDouble();
        // The floor test turns away 2.5 and also NaN, which is unequal to itself; infinity equals
        // its own floor and needs the second test.
        if (std::floor(d) != d || !std::isfinite(d))
            refuse("«" + QString::number(d) + "» не является целым числом (поле «" + column + "»).");
        // Casting a double outside the 64-bit range is undefined, so the limit is set a little
        // under 2^63, about 9.22e18.
        if (std::fabs(d) > 9.0e18)
            refuse("Число " + QString::number(d, 'f', 0) + " вне допустимого диапазона поля «" + column + "».");
        return qint64(d);
    }
    case QMetaType::QString: {
        const QString s = v.toString().trimmed();
        n = s.toLongLong(&ok);
        if (!ok)
            refuse("«" + v.toString() + "» не является целым числом (поле «" + column + "»).");
        return n;
    }
    case QMetaType::ULongLong:
        // Converted as it is, a value above the signed range would wrap round to a negative one.
        if (v.toULongLong() > quint64(std::numeric_limits<qint64>::max()))
            refuse("Число " + v.toString() + " вне допустимого диапазона поля «" + column + "».");
        return qint64(v.toULongLong());
    default:
        n = v.toLongLong(&ok);
        if (!ok)
            refuse("«" + v.toString() + "» не является целым числом (поле «" + column + "»).");
        return n;
    }
}

// Gives the amount as a count of 1/10000. Text is taken apart digit by digit and never goes
// through a double, so "12,5" becomes exactly 125000.
QVariant currency(const QString &column, const QVariant &v) {
    const QString tooPrecise = "У денежной суммы поля «" + column + "» не больше четырёх знаков после запятой.";
    if (v.typeId() == QMetaType::QString) {
        QString s = v.toString().trimmed();
        // Spaces and no-break spaces may group the thousands: "1 234,50 р." is reduced to
        // "1234,50" and stored as 12345000.
        s.remove(' ');
        s.remove(QChar(0x00A0));
        if (s.endsWith("р."))
            s.chop(2);
        // At least one digit must stand before the separator, which may be a comma or a point:
        // "5," passes with an empty fraction, ",5" does not.
        static const QRegularExpression re("^([-+]?)(\\d+)(?:[.,](\\d*))?$");
        const auto m = re.match(s);
        if (!m.hasMatch())
            refuse("«" + v.toString() + "» не является денежной суммой (поле «" + column + "»).");
        const QString frac = m.captured(3);
        if (frac.size() > 4)
            refuse(tooPrecise);
        bool ok = false;
        const qint64 whole = m.captured(2).toLongLong(&ok);
        // With this limit the largest result is 922337203685476 * 10000 + 9999 =
        // 9223372036854769999, still below the 64-bit maximum.
        if (!ok || whole > 922337203685476LL)
            refuse("Сумма «" + v.toString() + "» слишком велика (поле «" + column + "»).");
        // The fraction is padded on the right to four digits, so "5" counts as 5000, "05" as 0500
        // and an empty one as 0.
        const qint64 f = (frac + QString(4 - frac.size(), '0')).toLongLong();
        const qint64 scaled = whole * 10000 + f;
        return QVariant(qlonglong(m.captured(1) == "-" ? -scaled : scaled));
    }
    if (v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Float) {
        const double d = v.toDouble() * 10000.0;
        const double r = std::round(d);
        if (!std::isfinite(d) || std::fabs(d) > 9.0e18)
            refuse("Сумма вне допустимого диапазона (поле «" + column + "»).");
        // A decimal fraction is seldom exact in binary, so a small distance from the rounded value
        // is allowed, growing with the amount. 1.23456 scales to 12345.6, which is 0.4 away from
        // 12346, and is refused.
        if (std::fabs(d - r) > 1e-6 * std::max(1.0, std::fabs(d)))
            refuse(tooPrecise);
        return QVariant(qlonglong(r));
    }
    // A whole number is taken as whole currency units, not as an amount already scaled: 5 is
    // stored as 50000.
    const qint64 n = toInteger(column, v);
    if (std::llabs(n) > 922337203685476LL)
        refuse("Сумма вне допустимого диапазона (поле «" + column + "»).");
    return QVariant(qlonglong(n * 10000));
}

QString dateText(const QString &column, const QVariant &v) {
    // Years have four digits in the stored form.
    auto inRange = [](const QDate &d) { return d.isValid() && d.year() >= 1 && d.year() <= 9999; };
    if (v.typeId() == QMetaType::QDate) {
        if (!inRange(v.toDate()))
            refuse("Неправильная дата в поле «" + column + "».");
        return v.toDate().toString("yyyy-MM-dd");
    }
    if (v.typeId() == QMetaType::QDateTime) {
        if (!v.toDateTime().isValid() || !inRange(v.toDateTime().date()))
            refuse("Неправильная дата в поле «" + column + "».");
        return isoDate(v.toDateTime());
    }
    // Day and time are read apart: a day whose midnight the local clock skipped is still that day.
    const QString s = v.toString().trimmed();
    // The first space or "T" parts day from time; without one the entire text is the day and the
    // time part stays empty.
    const qsizetype gap = s.indexOf(QRegularExpression("[ T]"));
    const QString dayPart = gap < 0 ? s : s.left(gap);
    const QString timePart = gap < 0 ? QString() : s.mid(gap + 1).trimmed();
    const bool iso = dayPart.contains('-');
    // "T" is accepted only after a dashed day: "2024-03-05T10:00" is read, "05.03.2024T10:00"
    // falls through to the refusal.
    if (!(gap >= 0 && s.at(gap) == 'T' && !iso)) {
        QDate day;
        for (const char *f : {"dd.MM.yyyy", "d.M.yyyy", "yyyy-MM-dd"}) {
            day = QDate::fromString(dayPart, QString::fromLatin1(f));
            if (day.isValid())
                break;
        }
        QTime time(0, 0);
        // An empty time counts as midnight and skips the formats below; a time that fits none of
        // them makes the whole text an error.
        bool timeOk = timePart.isEmpty();
        for (const char *f : {"HH:mm:ss", "H:mm:ss", "HH:mm", "H:mm"}) {
            if (timeOk)
                break;
            time = QTime::fromString(timePart, QString::fromLatin1(f));
            timeOk = time.isValid();
        }
        // UTC keeps the local clock from shifting the value. Since isoDate leaves midnight out,
        // "05.03.2024" and "05.03.2024 00:00" are both stored as "2024-03-05".
        if (day.isValid() && timeOk && day.year() >= 1 && day.year() <= 9999)
            return isoDate(QDateTime(day, time, Qt::UTC));
    }
    refuse("«" + s + "» не является правильной датой (поле «" + column + "»). Введите дату в виде ДД.ММ.ГГГГ.");
}

} // namespace

QString isoDate(const QDateTime &dt) {
    if (dt.time() == QTime(0, 0))
        return dt.date().toString("yyyy-MM-dd");
    return dt.toString("yyyy-MM-dd HH:mm:ss");
}

namespace {
// The value of `n` digits of `text` from `from`; -1 when one is not a digit.
int digitsAt(const QString &text, int from, int n) {
    // The caller must make sure that `n` characters exist from `from` on; parseIso does so by
    // testing the length first. A sign is not a digit, so it gives -1 too.
    int v = 0;
    for (int i = from; i < from + n; ++i) {
        const char16_t c = text.at(i).unicode();
        if (c < u'0' || c > u'9')
            return -1;
        v = v * 10 + int(c - u'0');
    }
    return v;
}
} // namespace

// A stored date/time is a wall-clock value without a zone. It is held as UTC so that its
// day and time stay as stored and day arithmetic never meets a change of the local clock.
// It is read by hand at fixed places: every date of every row shown passes here, and Qt's
// parser of formats costs thirty times more.
QDateTime parseIso(const QString &text) {
    // The length is tested ahead of each character, so no at() goes past the end. Only 10 or 19
    // characters pass, the two layouts isoDate writes.
    if ((text.size() != 10 &&
         (text.size() != 19 || text.at(10) != u' ' || text.at(13) != u':' || text.at(16) != u':')) ||
        text.at(4) != u'-' || text.at(7) != u'-')
        return {};
    const int year = digitsAt(text, 0, 4), month = digitsAt(text, 5, 2), day = digitsAt(text, 8, 2);
    // Asking for a year above 0 rejects both the -1 of a bad digit and the year 0000.
    const QDate date = year > 0 && month >= 0 && day >= 0 ? QDate(year, month, day) : QDate();
    if (text.size() == 10)
        return date.isValid() ? QDateTime(date, QTime(0, 0), Qt::UTC) : QDateTime();
    const int h = digitsAt(text, 11, 2), m = digitsAt(text, 14, 2), sec = digitsAt(text, 17, 2);
    const QTime time = h >= 0 && m >= 0 && sec >= 0 ? QTime(h, m, sec) : QTime();
    // A bad time spoils the whole value instead of turning into midnight: "2024-03-05 25:00:00"
    // gives an invalid QDateTime.
    return date.isValid() && time.isValid() ? QDateTime(date, time, Qt::UTC) : QDateTime();
}

QVariant toStorage(const QString &column, Type type, int length, const QVariant &v) {
    if (!v.isValid() || v.isNull())
        return {};
    if (v.typeId() == QMetaType::QString && v.toString().isEmpty())
        return {}; // an emptied entry empties the field
    switch (type) {
    case Type::Counter:
    case Type::Integer: {
        const qint64 n = toInteger(column, v);
        // fromStorage narrows these columns to int and relies on this range having been kept.
        if (n < -2147483648LL || n > 2147483647LL)
            refuse("Число " + QString::number(n) + " вне допустимого диапазона поля «" + column +
                   "» (от -2147483648 до 2147483647).");
        return QVariant(qlonglong(n));
    }
    case Type::YesNo: {
        if (v.typeId() == QMetaType::QString) {
            const QString s = v.toString().trimmed().toLower();
            if (s == "true" || s == "да" || s == "1")
                return QVariant(qlonglong(1));
            if (s == "false" || s == "нет" || s == "0")
                return QVariant(qlonglong(0));
            refuse("«" + v.toString() + "» не является значением да/нет (поле «" + column + "»).");
        }
        // Any non-zero whole number means yes, so -1 is stored as 1; a fraction such as 0.5 is
        // refused by toInteger.
        const qint64 n = toInteger(column, v);
        return QVariant(qlonglong(n != 0 ? 1 : 0));
    }
    case Type::Text: {
        const QString s = v.toString();
        // Characters, as the database counts them: a pair of UTF-16 surrogates is one.
        const qsizetype characters = s.size() > length ? qsizetype(s.toUcs4().size()) : s.size();
        // A length of 0 means no limit. The costlier count of characters is needed only when the
        // UTF-16 size exceeds the length, as it is never smaller than the character count.
        if (length > 0 && characters > length)
            refuse("Текст поля «" + column + "» длиннее " + QString::number(length) + " символов (введено " +
                   QString::number(characters) + ").");
        return s;
    }
    case Type::Memo:
        return v.toString();
    case Type::DateTime:
        return dateText(column, v);
    case Type::Currency:
        return currency(column, v);
    case Type::Picture: {
        // Anything that is not bytes would be stored as no picture at all.
        if (v.typeId() != QMetaType::QByteArray)
            refuse("Поле «" + column + "» принимает только байты точечного рисунка (BMP).");
        const QByteArray b = v.toByteArray();
        if (b.isEmpty())
            return {};
        return b;
    }
    }
    return {};
}

QVariant fromStorage(Type type, const QVariant &s) {
    if (!s.isValid())
        return {};
    switch (type) {
    case Type::Counter:
    case Type::Integer:
        if (s.typeId() == QMetaType::LongLong)
            return QVariant(int(s.toLongLong()));
        return s;
    case Type::YesNo:
        return QVariant(s.toLongLong() != 0);
    case Type::Text:
    case Type::Memo:
        return s.typeId() == QMetaType::QString ? s : QVariant(s.toString());
    case Type::DateTime:
        // Text that parseIso cannot read becomes an invalid QDateTime here, whereas display shows
        // that text as it is stored.
        return parseIso(s.toString());
    case Type::Currency:
        return QVariant(double(s.toLongLong()) / 10000.0);
    case Type::Picture:
        return s.toByteArray();
    }
    return s;
}

QString display(Type type, const QVariant &s) {
    if (!s.isValid())
        return {};
    switch (type) {
    case Type::YesNo:
        return s.toLongLong() != 0 ? QStringLiteral("True") : QStringLiteral("False");
    case Type::DateTime: {
        const QDateTime dt = parseIso(s.toString());
        if (!dt.isValid())
            return s.toString();
        return dt.time() == QTime(0, 0) ? dt.toString("dd.MM.yyyy") : dt.toString("dd.MM.yyyy HH:mm:ss");
    }
    case Type::Currency: {
        const qint64 n = s.toLongLong();
        const qint64 a = n < 0 ? -n : n;
        // The remainder is padded on the left, then trailing zeros go until two digits are left:
        // 125000 shows as "12,50", 12345 as "1,2345".
        QString frac = QString::number(a % 10000).rightJustified(4, '0');
        while (frac.size() > 2 && frac.endsWith('0'))
            frac.chop(1);
        // The sign is put on by hand because the whole part may be 0: -5 shows as "-0,0005".
        return (n < 0 ? "-" : "") + QString::number(a / 10000) + "," + frac;
    }
    case Type::Picture:
        return QStringLiteral("(Изображение)");
    default:
        return s.toString();
    }
}

} // namespace data::values
