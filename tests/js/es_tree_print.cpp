// Fully parenthesised printing of the engine's syntax tree (see es_tree_print.h).

#include "es_tree_print.h"

#include <charconv>
#include <cmath>
#include <vector>

namespace {

// Turns a string into a double-quoted literal. Line feeds are escaped, so a string cannot break
// the printed line it stands in.
QString Quote(const QString &s)
{
    QString out = QStringLiteral("\"");
    for (QChar c : s) {
        ushort u = c.unicode();
        switch (u) {
        case '"': out += QStringLiteral("\\\""); break;
        case '\\': out += QStringLiteral("\\\\"); break;
        case '\b': out += QStringLiteral("\\b"); break;
        case '\f': out += QStringLiteral("\\f"); break;
        case '\n': out += QStringLiteral("\\n"); break;
        case '\r': out += QStringLiteral("\\r"); break;
        case '\t': out += QStringLiteral("\\t"); break;
        default:
            if (u < 0x20) out += QString::asprintf("\\u%04x", u);
            else out += c;
        }
    }
    return out + QLatin1Char('"');
}

// Numbers as the language writes them: all digits of an integer below 1e21, fixed
// notation down to 1e-7, otherwise the shortest digits with an exponent.
QString NumberText(double v)
{
    if (v == std::trunc(v) && std::fabs(v) < 1e21) return QString::number(v, 'f', 0);
    char buf[64];
    double mag = std::fabs(v);
    if (mag >= 1e-7 && mag < 1e21) {
        // Without a precision, to_chars writes the fewest digits that read back as the same
        // double, so 0.1 stays 0.1.
        auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
        return QString::fromLatin1(buf, int(r.ptr - buf));
    }
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    QString text = QString::fromLatin1(buf, int(r.ptr - buf));
    qsizetype e = text.indexOf(QLatin1Char('e'));
    QString mant = text.left(e);
    // to_chars pads the exponent to two digits. Reading it as an integer drops the padding, so
    // 1.5e-08 becomes 1.5e-8, and the plus sign is put back for 1e+21.
    int exp = text.mid(e + 1).toInt();
    return mant + QStringLiteral("e") + (exp > 0 ? QStringLiteral("+") : QString()) + QString::number(exp);
}

// The parser's lists are reached from their last element, with child[0] pointing to the one
// before. For a, b, c the walk collects c, b, a and the reversed copy restores source order. A
// null list gives an empty vector.
std::vector<const ESNode *> Chain(const ESNode *last)
{
    std::vector<const ESNode *> out;
    for (const ESNode *n = last; n; n = n->child[0]) out.push_back(n);
    return std::vector<const ESNode *>(out.rbegin(), out.rend());
}

// Expr, Stmt, List and Function call each other down the tree. A printer is tied to one code
// object, because number nodes hold an index into that object's pool and not the value.
struct Printer {
    const ESCode *code;

    // Unary minus and plus have kinds of their own, apart from the binary operators, but print as
    // the same signs.
    QString Op(int kind)
    {
        if (kind == TK_NEG) return QStringLiteral("-");
        if (kind == TK_POS) return QStringLiteral("+");
        return ESCompiler::TokenName(kind);
    }

    QString Function(const ESNode *f)
    {
        QStringList params;
        // The table holds more than parameters, so the flag picks out the ones that belong in the
        // head.
        for (const ESProperty &p : f->code->vars)
            if (p.flags & ES_PROP_PARAMETER) params << p.name->text;
        // The body's number nodes index the function's own pool; the outer printer would look them
        // up in the wrong one.
        Printer inner{f->code};
        // One arg call with all the texts fills the places in a single pass, so a "%2" inside a
        // script string is left alone. Chained calls would replace it.
        return QStringLiteral("function%1(%2) %3")
            .arg(f->atom ? QLatin1Char(' ') + f->atom->text : QString(), params.join(QStringLiteral(", ")),
                 inner.Block(f->child[0]));
    }

    QString Expr(const ESNode *n)
    {
        // Left-out parts print as nothing, so a for loop with an empty head gives "for (; ; )".
        if (!n) return QString();
        int k = n->kind;
        switch (k) {
        case TK_NUMBER: return NumberText(code->numberPool[size_t(n->number)]);
        case TK_STRING: return Quote(n->atom->text);
        case TK_IDENT: return n->atom->text;
        case TK_THIS: return QStringLiteral("this");
        case TK_TRUE: return QStringLiteral("true");
        case TK_FALSE: return QStringLiteral("false");
        case TK_NULL: return QStringLiteral("null");
        case TK_FUNCTION: return QLatin1Char('(') + Function(n) + QLatin1Char(')');
        case '.': return QLatin1Char('(') + Expr(n->child[0]) + QLatin1Char('.') + n->child[1]->atom->text + QLatin1Char(')');
        case '[': return QLatin1Char('(') + Expr(n->child[0]) + QLatin1Char('[') + Expr(n->child[1]) + QStringLiteral("])");
        case '?':
            return QStringLiteral("(%1 ? %2 : %3)").arg(Expr(n->child[0]), Expr(n->child[1]), Expr(n->child[2]));
        case ',': return QStringLiteral("(%1, %2)").arg(Expr(n->child[0]), Expr(n->child[1]));
        case TK_POSTINC: case TK_POSTDEC: return QLatin1Char('(') + Expr(n->child[0]) + Op(k) + QLatin1Char(')');
        // Word operators need the blank, or typeof x would run together.
        case TK_TYPEOF: case TK_DELETE: case TK_VOID: return QLatin1Char('(') + Op(k) + QLatin1Char(' ') + Expr(n->child[0]) + QLatin1Char(')');
        // No blank is needed here: a nested operand brings its own parentheses, so - -x prints as
        // (-(-x)) and never as --x.
        case TK_NEG: case TK_POS: case '!': case '~': case TK_INC: case TK_DEC:
            return QLatin1Char('(') + Op(k) + Expr(n->child[0]) + QLatin1Char(')');
        case TK_CALL: return QLatin1Char('(') + Expr(n->child[0]) + Args(n->child[1]) + QLatin1Char(')');
        case TK_NEW: {
            const ESNode *c = n->child[0];
            // Arguments of new sit in a call node below it, which is unwrapped here. Without one,
            // empty parentheses are added, so new F and new F() print alike.
            if (c->kind == TK_CALL) return QStringLiteral("(new ") + Expr(c->child[0]) + Args(c->child[1]) + QLatin1Char(')');
            return QStringLiteral("(new ") + Expr(c) + QStringLiteral("())");
        }
        case TK_ARRAYINIT: {
            QStringList items;
            // A hole keeps its place as an empty item: [1,,2] prints as [1, , 2].
            for (const ESNode *e : Chain(n->child[0])) items << (e->child[1]->kind == TK_HOLE ? QString() : Expr(e->child[1]));
            return QLatin1Char('[') + items.join(QStringLiteral(", ")) + QLatin1Char(']');
        }
        case TK_OBJECTINIT: {
            QStringList items;
            // Keys are quoted however they were written, so {a: 1} prints as {"a": 1}.
            for (const ESNode *p : Chain(n->child[0])) items << Quote(p->atom->text) + QStringLiteral(": ") + Expr(p->child[1]);
            return QLatin1Char('{') + items.join(QStringLiteral(", ")) + QLatin1Char('}');
        }
        default:
            // Two operands mean a binary operator: 1+2*3 prints as (1 + (2 * 3)). Any other kind
            // shows its number in angle brackets, so it stands out in a comparison.
            if (n->child[0] && n->child[1])
                return QLatin1Char('(') + Expr(n->child[0]) + QLatin1Char(' ') + Op(k) + QLatin1Char(' ') + Expr(n->child[1]) + QLatin1Char(')');
            return QStringLiteral("<%1>").arg(k);
        }
    }

    // Arguments are linked forwards, unlike the lists Chain handles: child[0] is the expression
    // and child[1] the next link. A null list gives "()".
    QString Args(const ESNode *a)
    {
        QStringList items;
        for (; a; a = a->child[1]) items << Expr(a->child[0]);
        return QLatin1Char('(') + items.join(QStringLiteral(", ")) + QLatin1Char(')');
    }

    // The statements of a list: hoisted function declarations first.
    QStringList List(const ESNode *list)
    {
        QStringList out;
        if (!list) return out;
        // child[0] of a list node chains the function declarations and child[1] the other
        // statements, so f(); function f(){} prints the function first.
        for (const ESNode *c : Chain(list->child[0])) out << Function(c->child[1]->child[1]);
        for (const ESNode *c : Chain(list->child[1])) out << Stmt(c->child[1]);
        return out;
    }

    QString Block(const ESNode *list)
    {
        QStringList items = List(list);
        return items.isEmpty() ? QStringLiteral("{}") : QStringLiteral("{ ") + items.join(QLatin1Char(' ')) + QStringLiteral(" }");
    }

    QString Stmt(const ESNode *n)
    {
        // A null node is the empty statement, which prints as ";" while an empty block prints as
        // "{}".
        if (!n) return QStringLiteral(";");
        switch (n->kind) {
        case ';': return Block(n);
        case TK_IF:
            return QStringLiteral("if (%1) %2").arg(Expr(n->child[0]), Stmt(n->child[1])) +
                   (n->child[2] ? QStringLiteral(" else ") + Stmt(n->child[2]) : QString());
        case TK_WHILE: return QStringLiteral("while (%1) %2").arg(Expr(n->child[0]), Stmt(n->child[1]));
        case TK_DO: return QStringLiteral("do %1 while (%2);").arg(Stmt(n->child[0]), Expr(n->child[1]));
        case TK_FOR:
            return QStringLiteral("for (%1; %2; %3) %4").arg(Expr(n->child[0]), Expr(n->child[1]), Expr(n->child[2]), Stmt(n->child[3]));
        // The body is in child[3], as in the plain for loop, not in child[2].
        case TK_FORIN: return QStringLiteral("for (%1 in %2) %3").arg(Expr(n->child[0]), Expr(n->child[1]), Stmt(n->child[3]));
        case TK_WITH: return QStringLiteral("with (%1) %2").arg(Expr(n->child[0]), Stmt(n->child[1]));
        case TK_RETURN: return n->child[0] ? QStringLiteral("return ") + Expr(n->child[0]) + QLatin1Char(';') : QStringLiteral("return;");
        case TK_BREAK:
        case TK_CONTINUE:
            return ESCompiler::TokenName(n->kind) + (n->atom ? QLatin1Char(' ') + n->atom->text : QString()) + QLatin1Char(';');
        case TK_LABEL: return n->atom->text + QStringLiteral(": ") + Stmt(n->child[0]);
        case TK_SWITCH: {
            QStringList parts;
            // Each clause has its test in child[1] and its own statement chain in child[2].
            // Clauses keep source order, so a default in the middle stays there.
            for (const ESNode *c : Chain(n->child[2])) {
                QString head = c->kind == TK_CASE ? QStringLiteral("case ") + Expr(c->child[1]) + QLatin1Char(':') : QStringLiteral("default:");
                for (const ESNode *s : Chain(c->child[2])) head += QLatin1Char(' ') + Stmt(s->child[1]);
                parts << head;
            }
            return QStringLiteral("switch (%1) { %2 }").arg(Expr(n->child[0]), parts.join(QLatin1Char(' ')));
        }
        default: return Expr(n) + QLatin1Char(';');
        }
    }
};

} // namespace

// Starts with the program's own code object, whose pool serves the numbers outside functions. Each
// top-level statement goes on its own line, while nested ones are joined by blanks.
QString ESPrintTree(ESCompiler &compiler, const ESNode *root)
{
    Printer p{compiler.ProgramCode()};
    return p.List(root).join(QLatin1Char('\n'));
}
