#include "graphed_expression_lines.h"

#include "enum_names.h"

namespace {
const QString kKey = QStringLiteral("GraphedExpression");

QString Quoted(const QString& text) {
    QString doubled = text;
    doubled.replace(QLatin1String("\""), QLatin1String("\"\""));
    return QLatin1Char('"') + doubled + QLatin1Char('"');
}

QString FormatName(int format) {
    switch (format) {
        case 2: return QStringLiteral("DISPLAY_FORMAT_BINARY");
        case 8: return QStringLiteral("DISPLAY_FORMAT_CHAR");
        case 10: return QStringLiteral("DISPLAY_FORMAT_DEC");
        case 16: return QStringLiteral("DISPLAY_FORMAT_HEX");
        default: return QString();
    }
}

// Splits at `separator` outside double quotes; a doubled quote inside quotes is one quote.
QStringList SplitOutsideQuotes(const QString& text, QChar separator, int maxParts) {
    QStringList parts;
    QString current;
    bool quoted = false;
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == QLatin1Char('"')) quoted = !quoted;
        if (c == separator && !quoted && (maxParts <= 0 || parts.size() + 1 < maxParts)) {
            parts << current;
            current.clear();
            continue;
        }
        current += c;
    }
    parts << current;
    return parts;
}

// One leading and one trailing quote removed; doubled quotes inside become one.
QString Unquoted(const QString& text) {
    const QString t = text.trimmed();
    if (t.size() >= 2 && t.startsWith(QLatin1Char('"')) && t.endsWith(QLatin1Char('"'))) {
        QString inner = t.mid(1, t.size() - 2);
        inner.replace(QLatin1String("\"\""), QLatin1String("\""));
        return inner;
    }
    QString s = t;
    if (s.startsWith(QLatin1Char('"'))) s.remove(0, 1);
    if (s.endsWith(QLatin1Char('"'))) s.chop(1);
    return s;
}
}  // namespace

QString BuildGraphedExpressionLine(const GraphedExpressionEntry& e) {
    QString line = kKey + QLatin1Char('=') + Quoted(e.expression);
    if (e.displayFormat != 0) line += QStringLiteral(", DisplayFormat=") + FormatName(e.displayFormat);
    if (!e.memoryZone.isEmpty()) line += QStringLiteral(", MemoryZone=") + Quoted(e.memoryZone);
    line += QStringLiteral(", Color=") + e.colour.name();
    if (e.yScale != 1.0) line += QStringLiteral(", YScale=") + QString::number(e.yScale, 'g', 6);
    if (!e.shown) line += QStringLiteral(", Show=0");
    return line;
}

QList<GraphedExpressionEntry> ParseGraphedExpressionLines(const QStringList& lines) {
    QList<GraphedExpressionEntry> entries;
    for (const QString& line : lines) {
        if (!line.startsWith(kKey + QLatin1Char('='))) continue;
        GraphedExpressionEntry e;
        for (const QString& part : SplitOutsideQuotes(line, QLatin1Char(','), 0)) {
            if (part.trimmed().isEmpty()) continue;
            const QStringList kv = SplitOutsideQuotes(part, QLatin1Char('='), 2);
            const QString key = Unquoted(kv.value(0));
            const QString value = Unquoted(kv.value(1));
            if (key == kKey)
                e.expression = value;
            else if (key == QLatin1String("DisplayFormat"))
                e.displayFormat = static_cast<int>(std::max<int64_t>(0, ParseEnumText(value)));
            else if (key == QLatin1String("MemoryZone"))
                e.memoryZone = value;
            else if (key == QLatin1String("Color"))
                e.colour = QColor(value);
            else if (key == QLatin1String("YScale"))
                e.yScale = value.toDouble();
            else if (key == QLatin1String("Show"))
                e.shown = value.toInt(nullptr, 10) != 0;
        }
        entries.append(e);
    }
    return entries;
}
