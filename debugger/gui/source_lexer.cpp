/*
 * Splits text into typed spans for colouring, and finds the word or expression around a position.
 * The three tokenizers clear two parallel output lists, fill them from left to right and take the
 * lexer state by reference, so that a construct left open at the end of one line can go on in the
 * next. TokenizeBySyntax picks a tokenizer by syntax number and runs it from a fresh state;
 * SyncSourceLineStates then fills the gaps, so that the spans cover the whole text.
 * NextLineStartState and GetLineStartStates carry a state across line ends without building spans.
 */
#include "source_lexer.h"

#include <cctype>

#include "preference_colors.h"

#include <QRegularExpression>
#include <QSet>
#include <QStringList>

namespace SourceLexer {
// Shared mutable state, read by ClassifySymbol for each symbol. TokenizeBySyntax sets it to 0 for
// syntax 4 and leaves it so; a direct caller of TokenizeSourceLine that needs another column must
// set it before the call.
int MnemonicColumn = 0;
int MnemonicWidth = 8;
}  // namespace SourceLexer

namespace {

// The lexers work on the 8-bit form of the text: anything outside Latin-1 is
// neither an identifier character nor a delimiter.
char Byte(const QString& s, int i) {
    const char16_t c = s.at(i).unicode();
    return c < 0x100 ? char(c) : '\x7f';
}
bool IsIdentStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool IsIdentChar(char c) { return IsIdentStart(c) || (c >= '0' && c <= '9'); }
// Used on both sides of a name in TokenizeCLine: a name starts at column 0 or after one of these,
// and it can count as a keyword in mid-line when one of these ends it. '=' and '.' are not in the
// set, so a name directly after them starts no token.
bool IsDelimiter(char c) {
    switch (c) {
    case '\t': case ' ': case '(': case ')': case '*': case ',': case ':': case ';':
    case '<': case '>': case '[': case ']': case '{': case '}': return true;
    default: return false;
    }
}

// Built on the first call and shared from then on; the lookup is case-sensitive.
const QSet<QString>& Keywords() {
    static const QSet<QString> words = [] {
        QSet<QString> set;
        for (const char* w :
             {"alignas", "alignof", "and", "and_eq", "asm", "bitor", "auto", "char", "bitand", "bool", "break", "case",
              "catch", "char16_t", "char32_t", "class", "compl", "const", "constexpr", "const_cast", "continue",
              "decltype", "default", "delete", "do", "double", "dynamic_cast", "else", "enum", "explicit", "export",
              "extern", "false", "float", "for", "friend", "goto", "if", "inline", "int", "long", "mutable",
              "namespace", "new", "noexcept", "not", "not_eq", "nullptr", "operator", "or", "or_eq", "private",
              "protected", "public", "register", "reinterpret_cast", "return", "short", "signed", "sizeof", "static",
              "static_assert", "static_cast", "struct", "switch", "template", "this", "thread_local", "throw", "true",
              "try", "typedef", "typeid", "typename", "union", "unsigned", "using", "uchar", "uint", "ulong", "ushort",
              "virtual", "void", "volatile", "wchar_t", "while", "xor", "xor_eq", "override", "final", "null",
              "restrict"})
            set.insert(QString::fromLatin1(w));
        return set;
    }();
    return words;
}

const QSet<QString>& Directives() {
    static const QSet<QString> words = [] {
        QSet<QString> set;
        for (const char* w : {"#include", "#define", "#undef", "#if", "#ifdef", "#ifndef", "#error", "#pragma", "#else",
                              "#elif", "#endif", "#warning"})
            set.insert(QString::fromLatin1(w));
        return set;
    }();
    return words;
}

// An odd run of backslashes before position i escapes it. In \" the run is 1, so the quote is
// escaped; in \\" it is 2, so the backslashes pair up and the quote counts. The run is counted
// within this string alone, not into the line before.
bool IsEscaped(const QString& s, int i) {
    int n = 0;
    while (i - 1 - n >= 0 && s.at(i - 1 - n) == u'\\') ++n;
    return n % 2 == 1;
}

// Appends to both lists together, which keeps kinds[i] the kind of spans[i]. Empty spans are
// dropped, so callers need not test for a token of no length. It holds references, so the lists
// must outlive it.
struct Emitter {
    QList<TokenSpan>& spans;
    QList<int>& kinds;
    void operator()(int start, int length, int kind) const {
        if (length <= 0) return;
        spans.append({start, length});
        kinds.append(kind);
    }
};

bool IsLineBreak(char c) { return c == '\n' || c == '\r'; }

// A symbol's kind depends on where it starts, not on how it is spelled. With column 0 and width 8,
// a symbol that starts at 7 is a mnemonic and one that starts at 8 is a label. The register test
// comes first and would win over both.
int ClassifySymbol(int start, const QString& word) {
    if (IsRegisterName(start, word)) return TOKEN_REGISTER;
    if (start >= SourceLexer::MnemonicColumn && start < SourceLexer::MnemonicColumn + SourceLexer::MnemonicWidth)
        return TOKEN_MNEMONIC;
    return TOKEN_LABEL;
}

}  // namespace

bool IsRegisterName(int startColumn, const QString&) {
    // Register names are resolved by a register window; none is attached at this layer.
    (void)startColumn;
    return false;
}

// Here m is the syntax number: 1 and 2 turn on keywords, 3 turns on ';' comments. On return s
// holds a block comment, string, character literal or include path that is still open, to be
// passed in with the next line; other states end with the line.
void TokenizeCLine(int m, const QString& line, QList<TokenSpan>& spans, QList<int>& kinds, int& s) {
    spans.clear();
    kinds.clear();
    const Emitter add{spans, kinds};
    const bool keywords = m == 1 || m == 2;
    // Start of the open token. Zero is also right for a construct carried in from the line before,
    // whose span here begins at column 0.
    int e = 0;
    // What closed at the current character. That character is looked at again below, and without
    // this mark a closing quote would open a new literal at once.
    int b = 0;
    // A block comment opened on this line closes only after its own "/*": "/*/" is still open.
    int blockOpenedAt = -10;
    const int n = int(line.size());
    for (int i = 0; i < n; ++i) {
        const char c = Byte(line, i);
        switch (s) {
        case LEX_BLOCK_COMMENT:
            if (i > 0 && c == '/' && line.at(i - 1) == u'*' && i - 1 > blockOpenedAt + 1) {
                add(e, i - e + 1, TOKEN_COMMENT);
                s = LEX_NONE;
                b = LEX_BLOCK_COMMENT;
                continue;
            }
            break;
        case LEX_LINE_COMMENT:
        case LEX_SEMICOLON_COMMENT:
            // The text may hold several lines, as TokenizeBySyntax passes it whole. The break
            // character belongs to the comment's span.
            if (IsLineBreak(c)) {
                add(e, i - e + 1, TOKEN_COMMENT);
                b = s;
                s = LEX_NONE;
            }
            break;
        case LEX_STRING:
            if (c == '"' && !IsEscaped(line, i)) {
                add(e, i - e + 1, TOKEN_STRING);
                s = LEX_NONE;
                b = LEX_STRING;
            }
            break;
        case LEX_CHAR:
            if (c == '\'' && !IsEscaped(line, i)) {
                add(e, i - e + 1, TOKEN_STRING);
                s = LEX_NONE;
                b = LEX_CHAR;
            }
            break;
        case LEX_INCLUDE_PATH:
            if (c == '>') {
                add(e, i - e + 1, TOKEN_STRING);
                s = LEX_NONE;
                b = LEX_INCLUDE_PATH;
            }
            break;
        case LEX_IDENTIFIER:
            // The character that ends a name is not part of it, so the span is i - e long, and the
            // same character goes on to the tests below, where it may open a string or a comment.
            if (IsIdentChar(c)) break;
            s = LEX_NONE;
            b = LEX_NONE;
            if (keywords && IsDelimiter(c) && i - e <= 13 && Keywords().contains(line.mid(e, i - e))) {
                add(e, i - e, TOKEN_KEYWORD);
                b = LEX_IDENTIFIER;
            } else {
                add(e, i - e, TOKEN_IDENTIFIER);
            }
            break;
        case LEX_DIRECTIVE:
            if (IsIdentStart(c)) break;
            s = LEX_NONE;
            b = LEX_NONE;
            if (i - e <= 9 && Directives().contains(line.mid(e, i - e))) {
                add(e, i - e, TOKEN_DIRECTIVE);
                b = LEX_DIRECTIVE;
            }
            break;
        default: break;
        }
        if (s != LEX_NONE) continue;
        const char next = i + 1 < n ? Byte(line, i + 1) : '\0';
        const char prev = i > 0 ? Byte(line, i - 1) : '\0';
        if (c == '/' && next == '/') {
            s = LEX_LINE_COMMENT;
        } else if (c == '/' && next == '*') {
            s = LEX_BLOCK_COMMENT;
            blockOpenedAt = i;
        } else if (c == ';' && m == 3) {
            s = LEX_SEMICOLON_COMMENT;
        } else if (c == '\'') {
            // A quote after an identifier character opens nothing, which keeps a digit separator
            // as in 1'000 from swallowing the rest of the line.
            if (b != LEX_CHAR && (i == 0 || !IsIdentChar(prev))) s = LEX_CHAR;
        } else if (c == '"') {
            if (!IsEscaped(line, i) && b != LEX_STRING) s = LEX_STRING;
        } else if (c == '<') {
            if (b == LEX_DIRECTIVE) s = LEX_INCLUDE_PATH;
        } else if (IsIdentStart(c)) {
            // Letters inside a number start no name: in 0xFF the 'x' follows '0', which is no
            // delimiter.
            if (i == 0 || IsDelimiter(prev)) s = LEX_IDENTIFIER;
        } else if (c == '#') {
            s = LEX_DIRECTIVE;
        }
        if (s != LEX_NONE)
            e = i;
        else
            b = LEX_NONE;
    }
    // Whatever is still open gets its span up to the end of the line. The cases that leave s alone
    // are those that continue on the next line.
    switch (s) {
    case LEX_BLOCK_COMMENT: add(e, n - e, TOKEN_COMMENT); break;
    case LEX_LINE_COMMENT:
    case LEX_SEMICOLON_COMMENT:
        add(e, n - e, TOKEN_COMMENT);
        s = LEX_NONE;
        break;
    case LEX_STRING:
    case LEX_CHAR:
    case LEX_INCLUDE_PATH: add(e, n - e, TOKEN_STRING); break;
    case LEX_IDENTIFIER:
        s = LEX_NONE;
        // A last name that is no keyword gets no span here. SyncSourceLineStates covers it as
        // TOKEN_TEXT, which GetTokenColor gives the same colour as TOKEN_IDENTIFIER.
        if (keywords && Keywords().contains(line.mid(e))) add(e, n - e, TOKEN_KEYWORD);
        break;
    case LEX_DIRECTIVE:
        s = LEX_NONE;
        if (Directives().contains(line.mid(e))) add(e, n - e, TOKEN_DIRECTIVE);
        break;
    default: s = LEX_NONE; break;
    }
}

// Uses its own pair of states, so a state from TokenizeCLine must not be passed in. Strings are
// not recognised: a "//" between quotes starts a comment too. Of the two states, the block comment
// is the one that survives the end of the line.
void TokenizeCommentsOnly(const QString& line, QList<TokenSpan>& spans, QList<int>& kinds, int& s) {
    spans.clear();
    kinds.clear();
    const Emitter add{spans, kinds};
    int e = 0;
    int blockOpenedAt = -10;
    const int n = int(line.size());
    for (int i = 0; i < n; ++i) {
        const char c = Byte(line, i);
        if (s == LEX_CO_BLOCK_COMMENT && i > 0 && c == '/' && line.at(i - 1) == u'*' && i - 1 > blockOpenedAt + 1) {
            add(e, i - e + 1, TOKEN_COMMENT);
            s = LEX_NONE;
            continue;
        }
        if (s == LEX_CO_LINE_COMMENT && IsLineBreak(c)) {
            add(e, i - e + 1, TOKEN_COMMENT);
            s = LEX_NONE;
        }
        if (s != LEX_NONE) continue;
        const char next = i + 1 < n ? Byte(line, i + 1) : '\0';
        if (c == '/' && next == '/') {
            s = LEX_CO_LINE_COMMENT;
            e = i;
        } else if (c == '/' && next == '*') {
            s = LEX_CO_BLOCK_COMMENT;
            e = i;
            blockOpenedAt = i;
        }
    }
    if (s == LEX_CO_BLOCK_COMMENT) {
        add(e, n - e, TOKEN_COMMENT);
    } else if (s == LEX_CO_LINE_COMMENT) {
        add(e, n - e, TOKEN_COMMENT);
        s = LEX_NONE;
    } else {
        s = LEX_NONE;
    }
}

// Marks "<...>" labels, '#' immediates and symbols. With the mnemonic column at 0, "mov     x0,
// #0x10" gives a mnemonic at 0 of length 3, a label at 8 of length 2 and an immediate at 12 of
// length 5. A label without its '>' stays open in s for the next line.
void TokenizeSourceLine(const QString& line, QList<TokenSpan>& spans, QList<int>& kinds, int& s) {
    spans.clear();
    kinds.clear();
    const Emitter add{spans, kinds};
    // Comma, signs and point belong to the run, so "#1,2" is one span.
    auto immediateChar = [](char c) {
        return c == '+' || c == ',' || c == '-' || c == '.' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') ||
               (c >= 'a' && c <= 'f') || c == 'X' || c == 'x';
    };
    auto symbolChar = [](char c) { return c == '.' || c == ':' || IsIdentChar(c); };
    // What may stand before a symbol. A digit is not among them, so the "x10" of a bare "0x10" is
    // not taken for a name.
    auto symbolLead = [](char c) {
        return c == ' ' || c == '(' || c == ',' || c == '-' || c == '.' || c == '=' || c == '[' || c == '{';
    };
    int e = 0;
    const int n = int(line.size());
    for (int i = 0; i < n; ++i) {
        const char c = Byte(line, i);
        if (s == LEX_ANGLE_LABEL && c == '>') {
            add(e, i - e + 1, TOKEN_LABEL);
            s = LEX_NONE;
            continue;
        }
        // The character that ends an immediate or a symbol falls through to the opening tests,
        // since it may begin the next token: in "#4<x>" the '<' ends the immediate and opens the
        // label. A label's '>' is part of its span and is therefore consumed above.
        if (s == LEX_IMMEDIATE) {
            if (immediateChar(c)) continue;
            add(e, i - e, TOKEN_IMMEDIATE);
            s = LEX_NONE;
        } else if (s == LEX_SYMBOL) {
            if (symbolChar(c)) continue;
            add(e, i - e, ClassifySymbol(e, line.mid(e, i - e)));
            s = LEX_NONE;
        }
        if (s != LEX_NONE) continue;
        e = i;
        if (c == '<')
            s = LEX_ANGLE_LABEL;
        else if (c == '#')
            s = LEX_IMMEDIATE;
        else if (IsIdentStart(c) && (i == 0 || symbolLead(Byte(line, i - 1))))
            s = LEX_SYMBOL;
    }
    if (s == LEX_ANGLE_LABEL) {
        add(e, n - e, TOKEN_LABEL);
    } else if (s == LEX_IMMEDIATE) {
        add(e, n - e, TOKEN_IMMEDIATE);
        s = LEX_NONE;
    } else if (s == LEX_SYMBOL) {
        add(e, n - e, ClassifySymbol(e, line.mid(e)));
        s = LEX_NONE;
    }
}

// Needs spans in ascending order without overlap, and kinds of the same length. For length 10 and
// one span of 4 at 3, the result is 3 of text, the span, and 3 of text from 7. Empty text still
// yields one empty text span, so the lists are never empty afterwards.
void SyncSourceLineStates(QList<TokenSpan>& spans, QList<int>& kinds, int length) {
    // Built afresh in one pass: inserting gaps in place is quadratic on a long line.
    QList<TokenSpan> tiled;
    QList<int> tiledKinds;
    // The most that can result is a gap before each span and one tail.
    tiled.reserve(2 * spans.size() + 1);
    tiledKinds.reserve(2 * spans.size() + 1);
    int at = 0;
    for (qsizetype i = 0; i < spans.size(); ++i) {
        if (at < spans[i].start) {
            tiled.append({at, spans[i].start - at});
            tiledKinds.append(TOKEN_TEXT);
        }
        tiled.append(spans[i]);
        tiledKinds.append(kinds[i]);
        at = spans[i].start + spans[i].length;
    }
    if (tiled.isEmpty() || at < length) {
        tiled.append({at, length - at});
        tiledKinds.append(TOKEN_TEXT);
    }
    spans.swap(tiled);
    kinds.swap(tiledKinds);
}

// The final state is dropped, so a construct left open in one text does not affect the next call.
// An unknown syntax number gives a single text span over the whole length.
void SourceLexer::TokenizeBySyntax(int syntax, const QString& text, QList<TokenSpan>& spans, QList<int>& kinds) {
    int state = LEX_NONE;
    switch (syntax) {
    case 1:
    case 2:
    case 3: TokenizeCLine(syntax, text, spans, kinds, state); break;
    case 4:
        // Table cells hold disassembly text from its mnemonic on.
        MnemonicColumn = 0;
        TokenizeSourceLine(text, spans, kinds, state);
        break;
    case 5: TokenizeCommentsOnly(text, spans, kinds, state); break;
    default:
        spans.clear();
        kinds.clear();
        break;
    }
    SyncSourceLineStates(spans, kinds, int(text.size()));
}

QColor GetTokenColor(int tokenKind) {
    switch (tokenKind) {
    case TOKEN_COMMENT: return GuiUtil::GetPreferenceColor(COLOR_SYNTAX_COMMENT);
    case TOKEN_STRING: return GuiUtil::GetPreferenceColor(COLOR_SYNTAX_STRING);
    case TOKEN_KEYWORD: return GuiUtil::GetPreferenceColor(COLOR_SYNTAX_KEYWORD);
    case TOKEN_DIRECTIVE: return GuiUtil::GetPreferenceColor(COLOR_SYNTAX_DIRECTIVE);
    case TOKEN_MNEMONIC: return GuiUtil::GetPreferenceColor(COLOR_SYNTAX_MNEMONIC);
    case TOKEN_LABEL: return GuiUtil::GetPreferenceColor(COLOR_SYNTAX_LABEL);
    case TOKEN_IMMEDIATE: return GuiUtil::GetPreferenceColor(COLOR_SYNTAX_IMMEDIATE);
    case TOKEN_REGISTER: return GuiUtil::GetPreferenceColor(COLOR_SYNTAX_REGISTER);
    default: return GuiUtil::GetTextColor(true);
    }
}

// Takes one line without its '\n' and returns the state in which the next line starts. Language 5
// follows the comment-only rules; any other number takes the C rules below.
int NextLineStartState(int language, QStringView line, int state) {
    const int n = int(line.size());
    if (language == 5) {
        for (int i = 0; i < n; ++i) {
            const char16_t c = line[i].unicode();
            const char16_t next = i + 1 < n ? line[i + 1].unicode() : 0;
            if (state == LEX_CO_BLOCK_COMMENT) {
                if (c == u'*' && next == u'/') state = LEX_NONE, ++i;
            } else if (state == LEX_NONE && c == u'/' && next == u'/') {
                return LEX_NONE;  // a line comment ends with its line
            } else if (state == LEX_NONE && c == u'/' && next == u'*') {
                state = LEX_CO_BLOCK_COMMENT, ++i;
            }
        }
        return state == LEX_CO_BLOCK_COMMENT ? LEX_CO_BLOCK_COMMENT : LEX_NONE;
    }
    // a: the open construct; b: what closed last, so that "''" and '""' do not reopen at once.
    int a = state == LEX_BLOCK_COMMENT || state == LEX_STRING || state == LEX_CHAR ? state : LEX_NONE;
    int b = LEX_NONE;
    for (int i = 0; i < n; ++i) {
        const char16_t c = line[i].unicode();
        const auto escaped = [&] {
            int k = 0;
            while (i - 1 - k >= 0 && line[i - 1 - k] == u'\\') ++k;
            return k % 2 == 1;
        };
        switch (a) {
        case LEX_BLOCK_COMMENT:
            if (c == u'*' && i + 1 < n && line[i + 1] == u'/') a = LEX_NONE, b = LEX_BLOCK_COMMENT, ++i;
            continue;
        case LEX_LINE_COMMENT: continue;
        case LEX_STRING:
            if (c == u'"' && !escaped()) a = LEX_NONE, b = LEX_STRING;
            continue;
        case LEX_CHAR:
            if (c == u'\'' && !escaped()) a = LEX_NONE, b = LEX_CHAR;
            continue;
        default: break;
        }
        const char16_t next = i + 1 < n ? line[i + 1].unicode() : 0;
        const char16_t prev = i > 0 ? line[i - 1].unicode() : 0;
        // The range test must come before the narrowing: U+0141 cut to 8 bits would be 0x41, the
        // letter 'A', and would block a character literal after it.
        const bool prevIdent = prev < 0x100 && IsIdentChar(char(prev));
        if (c == u'/' && next == u'/') a = LEX_LINE_COMMENT, ++i;
        else if (c == u'/' && next == u'*') a = LEX_BLOCK_COMMENT, ++i;
        else if (c == u'\'' && b != LEX_CHAR && !prevIdent) a = LEX_CHAR;
        else if (c == u'"' && b != LEX_STRING) a = LEX_STRING;
        else b = LEX_NONE;
    }
    // A line comment ends with its line; a block comment, string or character literal is handed
    // on.
    return a == LEX_LINE_COMMENT ? LEX_NONE : a;
}

void GetLineStartStates(int language, const QString& text, QList<int>& states) {
    states.clear();
    if (text.isEmpty()) return;
    int state = LEX_NONE;
    qsizetype start = 0;
    states.append(state);
    for (;;) {
        const qsizetype end = text.indexOf(u'\n', start);
        // The last line is not scanned, since no line follows that needs its end state.
        if (end < 0) break;
        state = NextLineStartState(language, QStringView(text).mid(start, end - start), state);
        states.append(state);
        start = end + 1;
    }
}

namespace {

// The test against 128 comes first because std::isalnum is defined only for unsigned char values
// and EOF.
bool IsExpressionChar(QChar c) {
    const char16_t u = c.unicode();
    return (u < 128 && (std::isalnum(int(u)) != 0)) || u == u'_' || u == u'<' || u == u'>' || u == u'~' ||
           u == u'-' || u == u'.' || u == u':' || u == u'[' || u == u']';
}

bool IsIdentChar(QChar c) {
    const char16_t u = c.unicode();
    return (u < 128 && std::isalnum(int(u)) != 0) || u == u'_';
}

}  // namespace

// Grows to the left over '.' and ':' but to the right over identifier characters alone, so the
// result is the name with its qualifiers: in "a.b.c" position 2 gives "a.b". A position directly
// after a word still finds it; one outside the text gives length 0.
void GetWordAt(const QString& text, int pos, int* start, int* length) {
    int s = pos;
    while (s > 0 && s < text.size() && (IsIdentChar(text[s - 1]) || text[s - 1] == u'.' || text[s - 1] == u':')) --s;
    int e = pos;
    while (e >= 0 && e < text.size() && IsIdentChar(text[e])) ++e;
    *start = s;
    *length = std::max(e - s, 0);
}

// Walks back over expression characters and compares the bracket counts up to pos. In "a[i]"
// position 2 sees "a[" and is inside; position 4 sees both brackets and is not. A space stops the
// walk, so a bracket before it is not counted.
bool IsInsideOpenBracket(const QString& text, int pos) {
    int i = std::max(pos - 1, 0);
    while (i >= 0 && i < text.size() && IsExpressionChar(text[i])) --i;
    const QStringView part = QStringView(text).mid(std::max(i, 0), std::max(pos - std::max(i, 0), 0));
    return part.count(u'[') > part.count(u']');
}

void GetExpressionAt(const QString& text, int column, int* start, int* length) {
    // A member operator is always followed by its member: "a[i]->b" is one
    // expression, never "a[i]->" with the member left over.
    static const QString ident = QStringLiteral("(?:[a-zA-Z_><~0-9]+)");
    // Names joined by member operators, then subscripts, then further members with their own
    // subscripts. The name class includes '<' and '>', so "vector<int>" is one name.
    static const QString chain = ident + QStringLiteral("(?:(?:->|\\.|::)") + ident + QStringLiteral(")*");
    static const QString subscripts = QStringLiteral("((?:\\[\\s*") + chain + QStringLiteral("\\s*\\])+)*");
    static const QRegularExpression pattern(chain + subscripts + QStringLiteral("(?:(?:->|\\.)") + chain + subscripts +
                                            QStringLiteral(")*"));
    static const QRegularExpression member(QStringLiteral("->|\\.|::|\\["));
    *start = 0;
    *length = 0;
    // Backs up to the start of the run so that matching sees the owners of the member under the
    // column. The run can begin earlier than the expression, hence the loop.
    int u = column;
    while (u > 0 && u < text.size() && IsExpressionChar(text[u - 1])) --u;
    for (int w = u;;) {
        const QRegularExpressionMatch m = pattern.match(text, w);
        if (!m.hasMatch() || m.capturedLength() < 1 || m.capturedStart() > column) return;
        const int x = int(m.capturedStart()), len = int(m.capturedLength());
        int y;
        // The match is cut after the part under the column. In "p->next->id" column 3 finds the
        // next operator at 7 and yields "p->next". Inside a subscript the cut falls after the
        // closing bracket: "a[i].b" at column 2 yields "a[i]".
        if (IsInsideOpenBracket(text, column)) {
            const int c = int(text.indexOf(u']', column));
            y = c == -1 || len < c - x + 1 ? len : c - x + 1;
        } else {
            const int c = int(member.match(text, column).capturedStart());
            y = c == -1 || len < c - x ? len : c - x;
        }
        // The end is inclusive, so a column directly after the expression still selects it. A
        // match that ends earlier is skipped: in "a:b" at column 2 the first match is "a", and the
        // search goes on from 1 to find "b".
        if (x + y >= column) {
            *start = x;
            *length = y;
            return;
        }
        if (x + y <= w) return;  // no progress: nothing covers the position
        w = x + y;
    }
}
