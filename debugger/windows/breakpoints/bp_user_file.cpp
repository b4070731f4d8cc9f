/*
 * Splits a line into pairs in one pass over its characters, and quotes, unquotes and appends
 * single values. The splitter keeps quotes and backslashes in each part, and UnquoteUserFileValue
 * then takes them off the value. AppendUserFilePair writes the value as given, so quoting it with
 * QuoteUserFileValue is the caller's step.
 */
#include "bp_user_file.h"

QList<UserFilePair> SplitUserFileLine(const QString& line) {
    QList<UserFilePair> pairs;
    auto flush = [&pairs](const QString& part) {
        if (part.trimmed().isEmpty()) return;
        UserFilePair p;
        p.raw = part;
        // Only the first "=" splits: "Cond=a==b" gives the key Cond and the value a==b.
        const qsizetype eq = part.indexOf(u'=');
        p.hasEquals = eq >= 0;
        p.key = (eq >= 0 ? part.left(eq) : part).trimmed();
        if (eq >= 0) p.value = UnquoteUserFileValue(part.mid(eq + 1));
        pairs.append(p);
    };
    QString part;
    bool quoted = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line[i];
        // The character after a backslash is copied without a look at it, so an escaped quote
        // doesn't end the quoted text and a comma behind it doesn't split.
        if (quoted && c == u'\\' && i + 1 < line.size()) {
            part += c;
            part += line[++i];
            continue;
        }
        if (c == u'"') quoted = !quoted;
        if (c == u',' && !quoted) {
            flush(part);
            part.clear();
            continue;
        }
        part += c;
    }
    flush(part);
    return pairs;
}

QString QuoteUserFileValue(const QString& value, bool always) {
    const bool needs = value.contains(u',') || value.contains(u'"') || value.contains(u'\\') || value.contains(u' ') ||
                       value.contains(u'\t') || value.contains(u'=');
    if (!always && !needs) return value;
    QString out = QStringLiteral("\"");
    for (const QChar c : value) {
        if (c == u'"' || c == u'\\') out += u'\\';
        out += c;
    }
    out += u'"';
    return out;
}

QString UnquoteUserFileValue(const QString& value) {
    const QString v = value.trimmed();
    if (v.size() < 2 || !v.startsWith(u'"') || !v.endsWith(u'"')) return v;
    // Only \" and \\ are escapes: a backslash before anything else is kept, as
    // older lines wrote Windows paths unescaped.
    QString out;
    const QString inner = v.mid(1, v.size() - 2);
    for (qsizetype i = 0; i < inner.size(); ++i) {
        // Skipping the backslash leaves the escaped character to be copied below.
        if (inner[i] == u'\\' && i + 1 < inner.size() && (inner[i + 1] == u'"' || inner[i + 1] == u'\\')) ++i;
        out += inner[i];
    }
    return out;
}

void AppendUserFilePair(QString& line, const QString& key, const QString& value) {
    if (!line.isEmpty()) line += QStringLiteral(", ");
    line += key + u'=' + value;
}
