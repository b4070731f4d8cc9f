// Lexical layer of the project-script interpreter: white space and comments,
// keywords, identifiers, integer literals and error recording.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "script_interp.h"

namespace {

bool IsIdentStart(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

// A dot is accepted after the first character, so "a.b" is one name of length 3 and a keyword
// followed by a dot is not taken as that keyword.
bool ScriptLexerIsIdentChar(char c) {
    return IsIdentStart(c) || (c >= '0' && c <= '9') || c == '.';
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

// Returns -1 so that a caller can record the failure and return in one statement. The column is
// the distance from lineStart to the cursor, so the cursor must stand at the faulty text before
// the call.
int SCRIPT_ReportError(ScriptLexer* lexer, const char* format, ...) {
    // General messages are short; identifier messages carry names of up to 255 bytes.
    const bool longMessage = std::strstr(format, "identifier \"%") != nullptr;
    va_list args;
    va_start(args, format);
    std::vsnprintf(lexer->message, longMessage ? SCRIPT_MESSAGE_SIZE : 200, format, args);
    va_end(args);
    lexer->error = 1;
    lexer->column = lexer->lineStart ? static_cast<uint32_t>(lexer->cursor - lexer->lineStart) : 0;
    if (lexer->onError) lexer->onError(lexer);
    return -1;
}

int SCRIPT_SkipSpace(ScriptLexer* lexer) {
    const char* p = lexer->cursor;
    for (;;) {
        const char c = *p;
        if (c == ' ' || c == '\t' || c == '\r') {
            ++p;
        } else if (c == '\n') {
            // lineStart is the newline itself, not the character after it, so the first character
            // of the new line reports column 1.
            lexer->lineStart = p;
            ++lexer->line;
            ++p;
        } else if (c == '/' && p[1] == '/') {
            while (*p && *p != '\r' && *p != '\n') ++p;
        } else if (c == '/' && p[1] == '*') {
            const char* start = p;
            const char* startLine = lexer->lineStart;
            const uint32_t line = lexer->line;
            p += 2;
            while (*p && !(p[0] == '*' && p[1] == '/')) {
                if (*p == '\n') {
                    lexer->lineStart = p;
                    ++lexer->line;
                }
                ++p;
            }
            if (!*p) {
                // Reported where the comment began.
                lexer->cursor = start;
                // The scan may have passed newlines; with lineStart left beyond the restored
                // cursor, the column subtraction would go negative.
                lexer->lineStart = startLine;
                lexer->line = line;
                return SCRIPT_ReportError(lexer, "C-comment has not been closed properly");
            }
            p += 2;
        } else {
            break;
        }
    }
    lexer->cursor = p;
    return 0;
}

size_t SCRIPT_IdentifierLength(const char* text) {
    if (!IsIdentStart(*text)) return 0;
    size_t n = 1;
    while (ScriptLexerIsIdentChar(text[n])) ++n;
    return n;
}

// Matches a whole word only: "if" is refused in "iffy" and in "if.x". White space must be skipped
// beforehand, and a mismatch leaves the cursor where it was.
bool SCRIPT_MatchKeyword(ScriptLexer* lexer, const char* word) {
    const size_t n = std::strlen(word);
    if (std::strncmp(lexer->cursor, word, n) != 0 || ScriptLexerIsIdentChar(lexer->cursor[n])) return false;
    lexer->cursor += n;
    return true;
}

// Takes unsigned decimal digits or lower-case "0x" hex; "0x1F" gives 1, then (1 << 4) | 15 = 31.
// On failure the cursor and value stay untouched, and silent also leaves the error state alone, so
// a caller can try another reading.
int SCRIPT_ParseInteger(ScriptLexer* lexer, bool silent, uint64_t* value) {
    const char* p = lexer->cursor;
    uint64_t v = 0;
    if (p[0] == '0' && p[1] == 'x') {
        if (HexDigit(p[2]) < 0) {
            return silent ? -1 : SCRIPT_ReportError(lexer, "expected an integer value");
        }
        p += 2;
        for (int d; (d = HexDigit(*p)) >= 0; ++p) v = (v << 4) | static_cast<uint64_t>(d);
    } else if (*p >= '0' && *p <= '9') {
        for (; *p >= '0' && *p <= '9'; ++p) v = v * 10 + static_cast<uint64_t>(*p - '0');
    } else {
        return silent ? -1 : SCRIPT_ReportError(lexer, "expected an integer value");
    }
    lexer->cursor = p;
    *value = v;
    return 0;
}
