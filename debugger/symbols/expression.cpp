#include "expression.h"

#include <QMutex>
#include <QRegularExpression>

#include <algorithm>
#include <atomic>

#include "elf_file.h"
#include "elfw_state.h"
#include "expr_operator.h"
#include "number_literal.h"
#include "typed_value.h"

namespace {

std::atomic<uint64_t> g_exprSerial{0};

bool IsOperatorText(const QString& text) { return CExprOperator(text).id != EXPR_OP_NONE; }

bool IsWordStart(QChar c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == '~' || c == '<' || c == '>';
}
bool IsWordChar(QChar c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '~';
}

// At `open` stands a "<" inside a word: the position of the ">" that closes it
// when the two enclose template arguments, else -1. Arguments follow the name
// directly, hold only names, numbers, blanks, ",", "*", "&" and "::", and no
// name follows the ">" at once; so "List<Item<int> >" is one name while
// "a < b && c > d" and "a<b>c" are comparisons.
int TemplateClose(const QString& s, int open) {
    if (open == 0 || !IsWordChar(s[open - 1])) return -1;
    int depth = 0;
    for (int i = open; i < s.size(); ++i) {
        QChar c = s[i];
        if (c == '<') {
            ++depth;
        } else if (c == '>') {
            if (--depth == 0) {
                if (i + 1 < s.size() && IsWordChar(s[i + 1])) return -1;
                return i;
            }
        } else if (c == '&' && i + 1 < s.size() && s[i + 1] == '&') {
            return -1;
        } else if (!(IsWordChar(c) || c == ' ' || c == ',' || c == '*' || c == '&' || c == ':')) {
            return -1;
        }
    }
    return -1;
}

const QRegularExpression& CastPattern() {
    static const QRegularExpression re(
        QStringLiteral("\\A\\(\\s*(\\w+(?:\\s+\\w+)*\\s*(?:\\[\\s*\\d*\\s*\\]\\s*)*[\\s*\\*&]*)\\s*\\)\\s*[\\w\\(]"));
    return re;
}

// "(type)" before a unary operator ("(int)*p", "(char)-x"): that text is a cast
// only when the parenthesised words name a type, "(n)*p" is a product.
const QRegularExpression& CastBeforeUnaryPattern() {
    static const QRegularExpression re(
        QStringLiteral("\\A\\(\\s*(\\w+(?:\\s+\\w+)*\\s*(?:\\[\\s*\\d*\\s*\\]\\s*)*[\\s*\\*&]*)\\s*\\)\\s*[-+*&~!]"));
    return re;
}

bool NamesAType(const QString& text) {
    static const QRegularExpression tagged(QStringLiteral("^(struct|union|enum|class)\\s"));
    return text.contains(QLatin1Char('*')) || text.contains(QLatin1Char('&')) || DataType::GetCBaseType(text) != 0 ||
           tagged.match(text).hasMatch();
}

// A character the type of a cast cannot hold: no word character, blank,
// bracket, "*" or "&".
bool OutsideCastType(QChar c) {
    return !(c.isLetterOrNumber() || c.isMark() || c.category() == QChar::Punctuation_Connector || c.isSpace() ||
             c == '[' || c == ']' || c == '*' || c == '&');
}

}  // namespace

CExpression::CExpression() : serial_(g_exprSerial++) {
    QMutexLocker lock(&ELFW_Mutex);
    cppProgram_ = ELFW_File && ELFW_File->srcLanguage == ELF_SRC_LANG_CPP;
}

CExpression::CExpression(const QString& text) : CExpression() { status_ = Parse(text); }


void CExpression::SetError(int32_t code, const QString& message) {
    status_ = code;
    if (error_.isEmpty()) error_ = message;
}

int32_t CExpression::NextToken(const QString& s, int& pos, QString& token) {
    token.clear();
    if (pos < 0) pos = 0;
    while (pos < s.size() && s[pos] == ' ') ++pos;
    if (pos >= s.size()) return -1;
    const int start = pos;
    const QChar c = s[pos];

    // A number in the debugger's own form ("1,5", digit groups) or in C's
    // ("2.5f", "1e-3", "0x1p4", 'a'): the longer of the two.
    const int cLength = CLiteralLength(s, pos);
    if (c.isNumber()) {
        auto numberChar = [](QChar ch) {
            return (ch >= '0' && ch <= '9') || ch == 'X' || ch == 'x' || (ch >= 'A' && ch <= 'F') ||
                   (ch >= 'a' && ch <= 'f') || ch == '.' || ch == ',';
        };
        while (pos < s.size() && numberChar(s[pos])) ++pos;
        while (pos < s.size() && QStringLiteral("lLuU").contains(s[pos])) ++pos;
        token = s.mid(start, pos - start);
        const bool ownForm = UtilIsNumber(token, true);
        if (ownForm && pos - start >= cLength) return 0;
        if (!ownForm && cLength == 0) {
            token.clear();
            pos = start;
            return -2;
        }
    }
    if (cLength > 0) {
        token = s.mid(start, cLength);
        pos = start + cLength;
        return 0;
    }

    if (c == '"') {
        int close = s.indexOf('"', pos + 1);
        if (close < 0) return -2;
        token = s.mid(start, close + 1 - start).trimmed();
        pos = close + 1;
        return 0;
    }

    // "~" is the complement ("~x"), except in a destructor's name after "::"
    // ("Buffer::~Buffer").
    const bool opFirst = (c == '~' && !QStringView(s).left(start).trimmed().endsWith(u"::")) || c == '<' || c == '>';
    if (IsWordStart(c) && !opFirst) {
        while (pos < s.size()) {
            QChar ch = s[pos];
            // "sizeof x" is the operator and its operand, not a name of two words.
            if (ch == ' ' && QStringView(s).mid(start, pos - start) == u"sizeof") break;
            if (IsWordChar(ch) || ch == ' ') {
                ++pos;
            } else if (ch == '<') {
                int close = TemplateClose(s, pos);
                if (close < 0) break;
                pos = close + 1;
            } else {
                break;
            }
        }
        token = s.mid(start, pos - start).trimmed();
        return 0;
    }

    if (pos + 1 < s.size() && IsOperatorText(s.mid(pos, 2))) {
        token = s.mid(pos, 2);
        pos += 2;
        return 0;
    }
    if (IsOperatorText(s.mid(pos, 1))) {
        token = s.mid(pos, 1);
        pos += 1;
        return 0;
    }
    return -2;
}

bool CExpression::IsCastAt(const QStringList& tokens, int index) {
    // The pattern reads the tokens joined from `index` on, but it can only
    // match up to the first ")" and the character after it; a character that
    // cannot stand in the type before that ends the search at once, so a long
    // expression is read once, not once per parenthesis.
    QString joined, typeText;
    for (int i = index; i < tokens.size(); ++i) {
        const QString& t = tokens[i];
        joined += t;
        if (i == index) continue;
        if (t == QLatin1String(")")) {
            if (i + 1 < tokens.size()) joined += tokens[i + 1];
            break;
        }
        if (std::any_of(t.begin(), t.end(), OutsideCastType)) return false;
        typeText += t + QLatin1Char(' ');
    }
    joined = joined.trimmed();
    if (CastPattern().match(joined).hasMatch()) return true;
    return CastBeforeUnaryPattern().match(joined).hasMatch() && NamesAType(typeText.simplified());
}

void CExpression::ResolveCasts(QStringList& tokens) {
    // "(" type tokens ")" becomes the type text and "$", in one pass: a cast
    // is recognised on the tokens after it, which a rewrite never changed.
    QStringList out;
    out.reserve(tokens.size());
    for (int i = 0; i < tokens.size(); ++i) {
        // "sizeof (type)" is the size of the type, never a cast of what follows:
        // "sizeof(char) - 2" is 1 - 2.
        const bool sizeOfType = !out.isEmpty() && out.last() == QLatin1String("sizeof");
        const int b = tokens[i] == QLatin1String("(") && !sizeOfType && IsCastAt(tokens, i)
                          ? int(tokens.indexOf(QStringLiteral(")"), i))
                          : -1;
        if (b < 0) {
            out.append(tokens[i]);
            continue;
        }
        QString type;
        for (int n = i + 1; n < b; ++n) type += tokens[n] + QLatin1Char(' ');
        out.append(type.trimmed());
        out.append(QStringLiteral("$"));
        i = b;
    }
    tokens = std::move(out);
}

void CExpression::ResolveUnaryOperators(QStringList& tokens) {
    for (int i = 0; i < tokens.size(); ++i) {
        bool unary = i == 0;
        if (!unary) {
            const QString& prev = tokens[i - 1];
            unary = prev != QLatin1String(")") && prev != QLatin1String("]") && IsOperatorText(prev);
        }
        if (!unary) continue;
        QString& t = tokens[i];
        if (t == QLatin1String("*")) t = QStringLiteral("`");
        else if (t == QLatin1String("&")) t = QStringLiteral("@");
        else if (t == QLatin1String("+")) t = QStringLiteral("#");
        else if (t == QLatin1String("-")) t = QStringLiteral("'");
    }
}

void CExpression::MergeFileScopes(QStringList& tokens) {
    // "name" "." "ext" "::" becomes "name.ext" "::", in one pass over the list.
    if (tokens.size() < 2) return;
    QStringList out;
    out.reserve(tokens.size());
    out.append(tokens[0]);
    for (qsizetype r = 1; r < tokens.size(); ++r) {
        if (r + 2 < tokens.size() && tokens[r] == QLatin1String(".") && tokens[r + 2] == QLatin1String("::")) {
            out.last() += tokens[r] + tokens[r + 1];
            r += 2;
        }
        out.append(tokens[r]);
    }
    tokens = std::move(out);
}

int32_t CExpression::ToPostfix(const QStringList& infix, QStringList& postfix, bool* tooDeep) {
    postfix.clear();
    if (tooDeep) *tooDeep = false;
    QList<CExprOperator> stack;
    auto isMarker = [](const QString& t) {
        return t == QLatin1String("(") || t == QLatin1String(")") || t == QLatin1String("[") || t == QLatin1String("]");
    };
    bool operandBefore = false;  // the token before ends an operand
    for (const QString& t : infix) {
        CExprOperator op(t);
        // "?" and ":" need an operand before them ("? x" is no expression).
        if ((op.id == EXPR_OP_CONDITIONAL || op.id == EXPR_OP_BRANCHES) && !operandBefore) return EXPR_ERR_SYNTAX;
        operandBefore = op.id == EXPR_OP_NONE || t == QLatin1String(")") || t == QLatin1String("]") ||
                        op.id == EXPR_OP_POSTINC || op.id == EXPR_OP_POSTDEC;
        if (t == QLatin1String("(")) {
            stack.append(op);
        } else if (t == QLatin1String(")") || t == QLatin1String("]")) {
            const QLatin1String open(t == QLatin1String(")") ? "(" : "[");
            while (!stack.isEmpty() && stack.last().text != open) postfix.append(stack.takeLast().text);
            if (stack.isEmpty()) return EXPR_ERR_SYNTAX;
            stack.removeLast();
            if (t == QLatin1String("]")) postfix.append(QStringLiteral("[]"));
        } else if (op.id == EXPR_OP_NONE) {
            postfix.append(t);
        } else if (op.id == EXPR_OP_BRANCHES) {
            // ":" ends the first branch: everything back to its own "?" goes out
            // (a conditional nested in the branch, with its "?" and ":", too), and
            // ":" waits over "?" for the second branch: "c a b : ?".
            int open = 0;
            while (!stack.isEmpty() && !isMarker(stack.last().text) &&
                   !(stack.last().id == EXPR_OP_CONDITIONAL && open == 0)) {
                const int32_t top = stack.last().id;
                open += top == EXPR_OP_BRANCHES ? 1 : top == EXPR_OP_CONDITIONAL ? -1 : 0;
                postfix.append(stack.takeLast().text);
            }
            if (stack.isEmpty() || stack.last().id != EXPR_OP_CONDITIONAL) return EXPR_ERR_SYNTAX;
            stack.append(op);
        } else if (!op.binary && !op.leftToRight) {
            // A prefix operator's operand is still to come: it ends no operator
            // before it ("(int)*p" keeps the cast waiting for "*p").
            stack.append(op);
        } else {
            while (!stack.isEmpty()) {
                const CExprOperator& top = stack.last();
                bool pops = top.precedence < op.precedence || (op.leftToRight && top.precedence == op.precedence);
                if (!pops || isMarker(top.text)) break;
                postfix.append(stack.takeLast().text);
            }
            stack.append(op);
        }
        // Pending brackets and operators are the nesting the tree will have.
        if (stack.size() > EXPR_MAX_NESTING) {
            if (tooDeep) *tooDeep = true;
            postfix.clear();
            return EXPR_ERR_SYNTAX;
        }
    }
    while (!stack.isEmpty()) {
        CExprOperator top = stack.takeLast();
        if (top.text == QLatin1String("(") || top.text == QLatin1String(")")) return EXPR_ERR_SYNTAX;
        postfix.append(top.text);
    }
    return EXPR_OK;
}

int32_t CExpression::Parse(const QString& text) {
    text_ = text;
    infix_.clear();
    postfix_.clear();
    if (text.isEmpty()) return EXPR_OK;
    QStringList tokens;
    QString token;
    int pos = 0;
    int32_t r;
    while ((r = NextToken(text, pos, token)) == 0) {
        if (tokens.size() == EXPR_MAX_TOKENS) {
            r = -3;
            break;
        }
        tokens.append(token);
    }
    ResolveCasts(tokens);
    ResolveUnaryOperators(tokens);
    MergeFileScopes(tokens);
    infix_ = tokens;
    // A character no token starts with ends the token list: the tokens before it
    // are the expression ("x; y" is x). An assignment is refused instead (its
    // value would pass for the assignment done), and so is a text that begins
    // with such a character (no expression at all).
    if (r == -2 && (text[pos] == '=' || tokens.isEmpty())) {
        const QChar bad = text[pos];
        error_ = bad == '=' ? QStringLiteral("assignment is not supported in expressions (at position %1)").arg(pos)
                            : QStringLiteral("unexpected character '%1' at position %2").arg(bad).arg(pos);
        return EXPR_ERR_SYNTAX;
    }
    bool tooDeep = false;
    const auto nestedTooDeeply = [] {
        return QStringLiteral("expression nested too deeply (more than %1 levels)").arg(EXPR_MAX_NESTING);
    };
    if (r == -3) {
        // Of a text that is both, its nesting is the likelier mistake to name.
        QStringList unused;
        ToPostfix(infix_, unused, &tooDeep);
        error_ = tooDeep ? nestedTooDeeply() : QStringLiteral("expression too long (more than %1 tokens)").arg(EXPR_MAX_TOKENS);
        return EXPR_ERR_SYNTAX;
    }
    if (ToPostfix(infix_, postfix_, &tooDeep) != EXPR_OK) {
        postfix_.clear();
        error_ = tooDeep ? nestedTooDeeply() : QStringLiteral("error converting expression to postfix notation");
        return EXPR_ERR_SYNTAX;
    }
    return EXPR_OK;
}
