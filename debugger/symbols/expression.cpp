#include "expression.h"

#include <QMutex>
#include <QRegularExpression>

#include <algorithm>
#include <atomic>

#include "c_base_types.h"
#include "elf_file.h"
#include "elfw_state.h"
#include "elfw_sym_props.h"
#include "elfw_sym_search.h"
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
    return text.contains(QLatin1Char('*')) || text.contains(QLatin1Char('&')) || CTYPES_GetBaseType(text) != 0 ||
           tagged.match(text).hasMatch();
}

// A character the type of a cast cannot hold: no word character, blank,
// bracket, "*" or "&".
bool OutsideCastType(QChar c) {
    return !(c.isLetterOrNumber() || c.isMark() || c.category() == QChar::Punctuation_Connector || c.isSpace() ||
             c == '[' || c == ']' || c == '*' || c == '&');
}

bool IsQualifier(const QString& w) {
    return w == QLatin1String("const") || w == QLatin1String("volatile") || w == QLatin1String("restrict") ||
           w == QLatin1String("_Atomic");
}

bool IsWord(const QString& t) {
    if (t.isEmpty()) return false;
    const QChar c = t[0];
    return c.isLetter() || c == '_';
}

// DWARF tags of the type names a cast may use.
constexpr uint32_t kTypedefTag = 0x16, kStructTag = 0x13, kClassTag = 0x02, kUnionTag = 0x17, kEnumTag = 0x04;

// A word of a type name that names a type: a base type in any order of its specifiers, void,
// a tagged name, or a type of the program (a typedef); qualifiers around it.
bool WordNamesAType(const QString& word, bool cpp) {
    QStringList words = word.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    words.removeIf(IsQualifier);
    if (words.isEmpty()) return false;
    const QString base = words.join(QLatin1Char(' '));
    if (base == QLatin1String("void") || CTYPES_GetBaseType(base) != BT_VOID) return true;
    static const QRegularExpression tagged(QStringLiteral("^(struct|union|enum|class) \\w+$"));
    if (tagged.match(base).hasMatch()) return true;
    if (words.size() != 1) return false;
    // A typedef of the program; a tag only in C++, where it names its type alone
    // (in C "(point).x" is the member of a variable that shares its tag's name).
    const QList<ELF_SYM_HANDLE> types = ELFW_FindSymsByName(base, 0, 0, 1, 0, 0);
    return std::any_of(types.begin(), types.end(), [&](ELF_SYM_HANDLE h) {
        const uint32_t tag = ELFW_GetSymKind(h);
        return tag == kTypedefTag || (cpp && (tag == kStructTag || tag == kClassTag || tag == kUnionTag || tag == kEnumTag));
    });
}

bool IsDeclaratorToken(const QString& t) {
    static const QStringList kTokens{QStringLiteral("*"),  QStringLiteral("&"), QStringLiteral("["),
                                     QStringLiteral("]"),  QStringLiteral("[]"), QStringLiteral("("),
                                     QStringLiteral(")"), QStringLiteral(",")};
    return kTokens.contains(t);
}

// The tokens joined as C writes a type: "int **", "char *[3]", "int (*)(void)".
QString Joined(const QStringList& tokens) {
    QString text;
    QString previous;
    for (const QString& t : tokens) {
        const bool blank = !previous.isEmpty() &&
                           ((IsWord(previous) && (IsWord(t) || t == QLatin1String("*") || t == QLatin1String("(") ||
                                                  t == QLatin1String("&"))) ||
                            (previous == QLatin1String("*") && IsWord(t)) || previous == QLatin1String(","));
        if (blank) text += QLatin1Char(' ');
        text += t;
        previous = t;
    }
    return text;
}

// Whether the tokens from the "(" at `open` to its ")" are one C type name (a
// base type, a tagged or typedef name with qualifiers and abstract declarators:
// "int **", "struct Pair *", "int[4]", "int (*)(void)"): then `close` is that ")"
// and `text` the type as C writes it. A single word counts only when it names a type.
bool TypeNameAt(const QStringList& tokens, int open, bool cpp, int* close, QString* text) {
    if (open < 0 || open + 1 >= tokens.size() || tokens[open] != QLatin1String("(") || !IsWord(tokens[open + 1]))
        return false;
    // The search ends at the first token no type name holds, so a long
    // expression is not read once per parenthesis.
    int depth = 0, end = -1;
    for (int i = open; i < tokens.size(); ++i) {
        const QString& t = tokens[i];
        if (!IsWord(t) && !IsDeclaratorToken(t) && !t[0].isDigit() && t != QLatin1String("...")) return false;
        if (t == QLatin1String("(")) ++depth;
        else if (tokens[i] == QLatin1String(")") && --depth == 0) {
            end = i;
            break;
        }
    }
    if (end < open + 2) return false;
    const QStringList inner = tokens.mid(open + 1, end - open - 1);
    if (!IsWord(inner[0]) || !WordNamesAType(inner[0], cpp)) return false;
    bool declarator = false;
    for (int i = 1; i < inner.size(); ++i) {
        const QString& t = inner[i];
        if (IsDeclaratorToken(t)) {
            declarator = true;
        } else if (t[0].isDigit()) {
            // A dimension, in its brackets.
            if (inner[i - 1] != QLatin1String("[")) return false;
        } else if (!IsWord(t) || !(IsQualifier(t) || WordNamesAType(t, cpp) || t == QLatin1String("..."))) {
            return false;
        }
    }
    if (!declarator && inner.size() > 1) return false;
    *close = end;
    *text = Joined(inner);
    return true;
}

// A token that can begin the operand of a cast: a name, a number or character,
// a bracket or a prefix operator.
bool StartsOperand(const QString& t) {
    // "." alone is a member's ("(s).x"); a number may start with it (".5").
    if (t.isEmpty() || t == QLatin1String(".")) return false;
    const QChar c = t[0];
    return c.isLetterOrNumber() || c == '_' || c == '\'' || c == '.' ||
           QStringView(u"(-+*&~!").contains(c);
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

void CExpression::ResolveCasts(QStringList& tokens, bool cpp) {
    // "(" type tokens ")" becomes the type text and "$", in one pass: a cast
    // is recognised on the tokens after it, which a rewrite never changed.
    QStringList out;
    out.reserve(tokens.size());
    for (int i = 0; i < tokens.size(); ++i) {
        // "sizeof (type)" is the size of the type, never a cast of what follows:
        // "sizeof(char) - 2" is 1 - 2. A type name of several tokens ("int *",
        // "int (*)(void)") becomes one operand, the type.
        const bool sizeOfType = !out.isEmpty() && out.last() == QLatin1String("sizeof");
        int close = -1;
        QString named;
        const bool typeName = TypeNameAt(tokens, i, cpp, &close, &named);
        if (sizeOfType && typeName && close > i + 2) {
            out.append(named);
            i = close;
            continue;
        }
        int b = -1;
        QString type;
        if (tokens[i] == QLatin1String("(") && !sizeOfType) {
            if (IsCastAt(tokens, i)) {
                b = int(tokens.indexOf(QStringLiteral(")"), i));
                for (int n = i + 1; n < b; ++n) type += tokens[n] + QLatin1Char(' ');
                type = type.trimmed();
            } else if (typeName && close + 1 < tokens.size() && StartsOperand(tokens[close + 1])) {
                // A type with parentheses of its own: "(int (*)(void))0".
                b = close;
                type = named;
            }
        }
        if (b < 0) {
            out.append(tokens[i]);
            continue;
        }
        out.append(type);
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
    int depth = 0;
    for (;;) {
        r = NextToken(text, pos, token);
        // A "," inside parentheses may part a function type's parameters
        // ("(int (*)(int, int))p"); one left once the casts are read is no C here.
        if (r == -2 && text[pos] == ',' && depth > 0) token = QStringLiteral(","), ++pos, r = 0;
        if (r != 0) break;
        if (tokens.size() == EXPR_MAX_TOKENS) {
            r = -3;
            break;
        }
        depth += token == QLatin1String("(") ? 1 : token == QLatin1String(")") ? -1 : 0;
        tokens.append(token);
    }
    ResolveCasts(tokens, cppProgram_);
    ResolveUnaryOperators(tokens);
    MergeFileScopes(tokens);
    infix_ = tokens;
    // The tokens stand (a type text's readers take them); the expression does not.
    if (r != -3 && tokens.contains(QStringLiteral(","))) {
        error_ = QStringLiteral("error converting expression to postfix notation");
        return EXPR_ERR_SYNTAX;
    }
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
