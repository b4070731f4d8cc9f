#include "type_spelling.h"

#include <QStringList>

namespace {

bool IsTypeWordChar(QChar c) { return c.isLetterOrNumber() || c == u'_' || c == u':' || c == u'~' || c == u'$'; }

// The text's pieces: words (a template's arguments kept with their name),
// "*", "&", a bracket pair with its count ("[4]"), and a parenthesised part
// with what it holds ("(int, char*)"). Empty on text that does not close.
QStringList TypeTextPieces(const QString& t, bool* ok) {
    QStringList out;
    *ok = true;
    for (qsizetype i = 0; i < t.size();) {
        const QChar c = t[i];
        if (c.isSpace()) {
            ++i;
        } else if (c == u'*' || c == u'&') {
            out << QString(c);
            ++i;
        } else if (c == u'[' || c == u'(') {
            const QChar close = c == u'[' ? u']' : u')';
            int depth = 0;
            qsizetype j = i;
            for (; j < t.size(); ++j) {
                if (t[j] == c) ++depth;
                else if (t[j] == close && --depth == 0) break;
            }
            if (j >= t.size()) {
                *ok = false;
                return {};
            }
            out << t.mid(i, j - i + 1);
            i = j + 1;
        } else if (IsTypeWordChar(c) || c == u'<') {
            qsizetype j = i;
            int angle = 0;
            while (j < t.size() && (IsTypeWordChar(t[j]) || angle > 0 || t[j] == u'<')) {
                if (t[j] == u'<') ++angle;
                else if (t[j] == u'>') --angle;
                ++j;
            }
            out << t.mid(i, j - i);
            i = j;
        } else {
            *ok = false;  // a character no type text holds: shown as it is
            return {};
        }
    }
    return out;
}

bool IsDeclaratorMark(const QString& p) { return p == u"*" || p == u"&" || p.startsWith(u'[') || p.startsWith(u'('); }

// "(*)", "(&)", "(**)": a declarator's grouping written out already.
bool IsDeclaratorGrouping(const QString& p) {
    if (!p.startsWith(u'(') || p.size() < 3) return false;
    for (qsizetype i = 1; i + 1 < p.size(); ++i)
        if (p[i] != u'*' && p[i] != u'&' && !p[i].isSpace()) return false;
    return true;
}

// The parameters of "(int, char*)", each spelled; "void" for none.
QString SpelledParameters(const QString& group) {
    const QString inner = group.mid(1, group.size() - 2).trimmed();
    if (inner.isEmpty()) return QStringLiteral("(void)");
    QStringList params;
    int depth = 0;
    qsizetype from = 0;
    for (qsizetype i = 0; i <= inner.size(); ++i) {
        const QChar c = i < inner.size() ? inner[i] : QChar(u',');
        if (c == u'(' || c == u'[' || c == u'<') ++depth;
        else if (c == u')' || c == u']' || c == u'>') --depth;
        else if (c == u',' && depth == 0) {
            params << SYM_SpellTypeText(inner.mid(from, i - from));
            from = i + 1;
        }
    }
    return u'(' + params.join(QStringLiteral(", ")) + u')';
}

}  // namespace

QString SYM_SpellTypeText(const QString& typeText) {
    bool ok = false;
    const QStringList pieces = TypeTextPieces(typeText, &ok);
    if (!ok) return typeText.simplified();
    // Base words, the declarator's marks, then words after them ("restrict").
    qsizetype first = 0;
    while (first < pieces.size() && !IsDeclaratorMark(pieces[first])) ++first;
    qsizetype end = first;
    while (end < pieces.size() && IsDeclaratorMark(pieces[end])) ++end;
    const QString base = pieces.mid(0, first).join(u' ');
    QStringList marks = pieces.mid(first, end - first);
    const QString after = pieces.mid(end).join(u' ');
    if (marks.isEmpty()) return (base + u' ' + after).trimmed();

    QString declarator;
    bool grouped = false;
    for (const QString& m : marks) grouped = grouped || IsDeclaratorGrouping(m);
    if (grouped) {
        // Written as C writes it already ("char (*)[8]"): its pieces touch, its
        // parameters one blank apart ("(int, int)").
        for (const QString& m : marks)
            declarator += m.startsWith(u'(') && !IsDeclaratorGrouping(m) ? SpelledParameters(m) : QString(m).remove(u' ');
    } else {
        // The marks name the types from the innermost to the value's own
        // ("int(int)*[4]": an array of pointers to functions): C writes the
        // value's own first, around the name, the inner ones outside it.
        for (qsizetype i = marks.size() - 1; i >= 0; --i) {
            const QString& m = marks[i];
            if (m == u"*" || m == u"&") {
                declarator.prepend(m);
                continue;
            }
            if (declarator.startsWith(u'*') || declarator.startsWith(u'&'))
                declarator = u'(' + declarator + u')';
            if (m.startsWith(u'[')) {
                // A run of dimensions is one array, in the order written.
                qsizetype from = i;
                while (from > 0 && marks[from - 1].startsWith(u'[')) --from;
                QString dims;
                for (qsizetype k = from; k <= i; ++k) dims += QString(marks[k]).remove(u' ');
                declarator += dims;
                i = from;
            } else {
                declarator += SpelledParameters(m);
            }
        }
    }
    QString out = base.isEmpty() ? declarator : base + u' ' + declarator;
    if (!after.isEmpty()) out += u' ' + after;
    return out;
}
