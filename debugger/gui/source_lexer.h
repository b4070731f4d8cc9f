#pragma once
/// Line tokenizers that split one line of text into coloured spans: C and C++
/// sources (`TokenizeCLine`), files whose comments alone are coloured
/// (`TokenizeCommentsOnly`) and disassembly text (`TokenizeSourceLine`).
/// Each returns parallel span and kind lists and carries an unfinished token
/// (an open block comment, string or label) into the next line through the
/// caller's lexer state. The item delegate paints table cells with them.
#include <QColor>
#include <QList>
#include <QString>

enum TokenKind {
    TOKEN_TEXT = 0,
    TOKEN_COMMENT = 1,
    TOKEN_STRING = 2,
    TOKEN_KEYWORD = 3,
    TOKEN_DIRECTIVE = 4,
    TOKEN_IDENTIFIER = 5,
    TOKEN_MNEMONIC = 6,
    TOKEN_LABEL = 7,
    TOKEN_IMMEDIATE = 8,
    TOKEN_REGISTER = 9,
};

/// Lexer states carried from one line to the next.
enum LexState {
    LEX_NONE = 0,
    LEX_BLOCK_COMMENT = 1,
    LEX_LINE_COMMENT = 2,
    LEX_SEMICOLON_COMMENT = 3,
    LEX_IDENTIFIER = 4,
    LEX_STRING = 5,
    LEX_CHAR = 6,
    LEX_INCLUDE_PATH = 7,
    LEX_DIRECTIVE = 8,
    LEX_IMMEDIATE = 9,
    LEX_SYMBOL = 10,
    LEX_ANGLE_LABEL = 11,
    LEX_CO_LINE_COMMENT = 12,
    LEX_CO_BLOCK_COMMENT = 13,
};

struct TokenSpan {
    int start = 0;
    int length = 0;
    bool operator==(const TokenSpan&) const = default;
};

/// Language 1 C, 2 C++ (keywords coloured), 3 assembler-like (";" comments, no keywords).
void TokenizeCLine(int language, const QString& line, QList<TokenSpan>& spans, QList<int>& kinds, int& state);
void TokenizeCommentsOnly(const QString& line, QList<TokenSpan>& spans, QList<int>& kinds, int& state);
/// Disassembly text: mnemonics in [MnemonicColumn, MnemonicColumn + MnemonicWidth), immediates, labels.
void TokenizeSourceLine(const QString& line, QList<TokenSpan>& spans, QList<int>& kinds, int& state);
/// The lexer state at the start of every line of a document (0 for the first;
/// one entry per line start, "\n" ending a line), so that each line can be
/// tokenized on its own. Languages other than 5 carry block comments (1),
/// strings (5) and character literals (6); language 5 carries block comments (13).
void GetLineStartStates(int language, const QString& text, QList<int>& states);
/// The start state of the line after `line`, given the state at its start.
int NextLineStartState(int language, QStringView line, int state);
/// Start and length of the C expression (identifiers joined by "->", "." and
/// "::", with bracketed indexes) under `column`: up to the member operator or
/// subscript after the column, or to the closing bracket when the column lies
/// inside an open one; length 0 when none.
void GetExpressionAt(const QString& text, int column, int* start, int* length);
/// The identifier around `pos`, extended backwards over "." and ":".
void GetWordAt(const QString& text, int pos, int* start, int* length);
/// More "[" than "]" between the start of the expression before `pos` and `pos`.
bool IsInsideOpenBracket(const QString& text, int pos);
/// Fills the gaps between spans with TOKEN_TEXT so that they cover [0, length).
void SyncSourceLineStates(QList<TokenSpan>& spans, QList<int>& kinds, int length);

/// Register-name test for disassembly operands; until a register window answers it, no word is a register.
bool IsRegisterName(int startColumn, const QString& word);

namespace SourceLexer {
/// Column where the mnemonic starts; callers set it before each `TokenizeSourceLine`.
extern int MnemonicColumn;
/// Width of the disassembler's mnemonic field.
extern int MnemonicWidth;
/// Tokenizes a cell text by its syntax role value (4 disassembly, 1..3 C, 5 comments only)
/// and completes the spans over the whole text. An unknown kind gives one plain span.
void TokenizeBySyntax(int syntax, const QString& text, QList<TokenSpan>& spans, QList<int>& kinds);
}  // namespace SourceLexer

/// The paint colour of a token kind: the syntax preference colours, else the normal text colour.
QColor GetTokenColor(int tokenKind);
