#include "data/select_text.h"

#include <QRegularExpression>

namespace data::select_text {

// A plain text's keys, in its order, are "select key from R ..." with the same condition
// and order.
Plain plainSelect(const QString &text, const QString &relation) {
    static const QRegularExpression form(
        R"re(^\s*select\s+\*\s+from\s+("(?:[^"]|"")+"|[^\s;,()"]+)(?:\s+where\s+(.+?))?(?:\s+order\s+by\s+(.+?))?\s*;?\s*$)re",
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption |
            QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression unsafe(
        R"re(\b(select|join|group|having|limit|offset|union|intersect|except|window|order)\b|[;?])re",
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    static const QRegularExpression item(R"re(^\s*("(?:[^"]|"")+"|[\p{L}\p{N}_]+)(?:\s+(?:asc|desc))?\s*$)re",
                                         QRegularExpression::CaseInsensitiveOption |
                                             QRegularExpression::UseUnicodePropertiesOption);
    Plain p;
    const auto m = form.match(text);
    if (!m.hasMatch())
        return p;
    QString name = m.captured(1);
    if (name.startsWith('"'))
        name = name.mid(1, name.size() - 2).replace("\"\"", "\"");
    if (name.compare(relation, Qt::CaseInsensitive) != 0 || m.captured(2).contains(unsafe))
        return p;
    const QString order = m.captured(3);
    if (!order.isEmpty())
        for (const QString &part : order.split(','))
            if (!item.match(part).hasMatch())
                return p;
    p.ok = true;
    p.from = m.captured(1);
    p.where = m.captured(2);
    p.order = order;
    return p;
}

// An order item ("name", "name asc", "name desc") and whether it goes down.
std::pair<QString, bool> orderItem(const QString &part) {
    static const QRegularExpression way(R"re(\s+(asc|desc)\s*$)re", QRegularExpression::CaseInsensitiveOption);
    QString item = part.trimmed();
    const auto m = way.match(item);
    const bool down = m.hasMatch() && m.captured(1).compare("desc", Qt::CaseInsensitive) == 0;
    if (m.hasMatch())
        item.truncate(m.capturedStart());
    return {item, down};
}

// The file puts rows without a value first going up and last going down; the server puts
// them the other way round unless told.
QString nullsAsOnFile(bool down, bool server) {
    return !server ? QString() : down ? QStringLiteral(" NULLS LAST") : QStringLiteral(" NULLS FIRST");
}

// The column an order item names, its quotes taken off.
QString unquoted(const QString &item) {
    const QString name = item.trimmed();
    return name.startsWith('"') ? name.mid(1, name.size() - 2).replace("\"\"", "\"") : name;
}

// Whether an order item names the key, which holds no nulls: told nothing of them, the
// server reads it along its primary index instead of sorting every row.
bool isKey(const QString &item, const QString &key) { return unquoted(item).compare(key, Qt::CaseInsensitive) == 0; }

// The order of a plain text followed by ", " (empty for none), in the file's order on either home.
QString orderThen(const QString &order, bool server, const QString &key) {
    if (order.isEmpty())
        return {};
    if (!server)
        return order + ", ";
    QString out;
    for (const QString &part : order.split(',', Qt::SkipEmptyParts)) {
        const auto [item, down] = orderItem(part);
        out += item + (down ? " DESC" : " ASC") + (isKey(item, key) ? QString() : nullsAsOnFile(down, true)) + ", ";
    }
    return out;
}

// The table a view reads its rows from when each of its rows is one row of that table:
// the view is that table with LEFT JOINs on unique keys only. Empty otherwise.
QString baseTable(const schema::Relation &view) {
    static const QRegularExpression from(R"re(\bFROM\s+([^\s(),]+)\s)re",
                                         QRegularExpression::UseUnicodePropertiesOption);
    static const QRegularExpression join(R"re(\bJOIN\b)re");
    static const QRegularExpression leftJoin(R"re(\bLEFT\s+JOIN\b)re");
    const auto m = from.match(view.select);
    if (!m.hasMatch() || view.select.count(join) != view.select.count(leftJoin))
        return {};
    const schema::Relation *base = schema::find(m.captured(1));
    return base && !base->isView && base->key.compare(view.key, Qt::CaseInsensitive) == 0 ? base->name : QString();
}

QSet<QString> baseColumns(const schema::Relation &view) {
    static const QRegularExpression from(R"re(\bFROM\s+[^\s(),]+\s+([\p{L}\p{N}_]+)\s)re",
                                         QRegularExpression::UseUnicodePropertiesOption);
    QSet<QString> names;
    const auto m = from.match(view.select);
    if (!m.hasMatch())
        return names;
    const QRegularExpression taken("(?:^|[\\s,])" + QRegularExpression::escape(m.captured(1)) +
                                       R"re(\.("?)([^",\s]+)\1\s+AS\s+("?)([^",\s]+)\3)re",
                                   QRegularExpression::UseUnicodePropertiesOption |
                                       QRegularExpression::CaseInsensitiveOption);
    for (auto it = taken.globalMatch(view.select); it.hasNext();) {
        const auto c = it.next();
        if (c.captured(2).compare(c.captured(4), Qt::CaseInsensitive) == 0)
            names.insert(c.captured(2).toLower());
    }
    return names;
}

bool namesOnly(const QString &condition, const QSet<QString> &columns, const QSet<QString> &base) {
    static const QRegularExpression literal(R"re('(?:[^']|'')*')re");
    static const QRegularExpression word(R"re((:?)(?:"((?:[^"]|"")+)"|([\p{L}_][\p{L}\p{N}_]*)))re",
                                         QRegularExpression::UseUnicodePropertiesOption);
    const QString text = QString(condition).replace(literal, "''");
    for (auto it = word.globalMatch(text); it.hasNext();) {
        const auto w = it.next();
        if (!w.captured(1).isEmpty())
            continue; // a parameter
        const QString name = (w.captured(2).isEmpty() ? w.captured(3) : w.captured(2)).toLower();
        if (columns.contains(name) && !base.contains(name))
            return false;
    }
    return true;
}

} // namespace data::select_text
