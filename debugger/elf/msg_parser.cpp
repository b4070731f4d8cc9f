#include "msg_parser.h"

#include <cstring>

#include "util_printf.h"

namespace {
#include "parser_codes.inc"

bool StartsWithHexPrefix(const char* s) { return s[0] == '0' && (s[1] == 'x' || s[1] == 'X'); }

// Formats a catalogue template whose conversions all take argument texts. A
// conversion's flags, width and precision are kept and its type becomes 's', so a
// numeric conversion can never read a text pointer as a number; a "0x" already in
// the argument is not repeated after a "0x" of the template.
void FormatWithTexts(char* out, int size, const char* tmpl, const ELF_MESSAGE* message) {
    int len = 0;
    int next = 0;
    auto room = [&] { return size - len; };
    for (const char* p = tmpl; *p && len < size - 1;) {
        if (*p != '%') {
            out[len++] = *p++;
            continue;
        }
        if (p[1] == '%') {
            out[len++] = '%';
            p += 2;
            continue;
        }
        char convText[32] = "%";
        int n = 1;
        ++p;
        while (*p && std::strchr("-+ #0'^", *p) && n < 20) convText[n++] = *p++;
        while (*p && ((*p >= '0' && *p <= '9') || *p == '.') && n < 28) convText[n++] = *p++;
        while (*p && std::strchr("hlLjzt", *p)) ++p;
        if (*p) ++p;  // the conversion character
        convText[n++] = 's';
        convText[n] = 0;
        const char* arg = MSG_GetParserArgument(message, next++);
        if (len >= 2 && out[len - 2] == '0' && (out[len - 1] == 'x' || out[len - 1] == 'X') && StartsWithHexPrefix(arg))
            arg += 2;
        UTIL_SNPrintf(out + len, room(), convText, arg);
        len += static_cast<int>(std::strlen(out + len));
    }
    out[len < size ? len : size - 1] = 0;
}

}  // namespace

int MSG_ParserCodeToId(int code) {
    if (code < 1 || code > PARSER_CODE_COUNT) return -1;
    return kParserCodeToCatalogue[code];
}

const char* MSG_GetParserArgument(const ELF_MESSAGE* message, int index) {
    if (!message || static_cast<unsigned>(index) > 3) return "";
    const char* arg = message->args[index];
    if (!arg) return "?";
    // Paths are shown by file name only.
    const char* base = arg;
    for (const char* p = arg; *p; ++p)
        if (*p == '/' || *p == '\\') base = p + 1;
    return base;
}

int MSG_FormatParserMessage(const ELF_MESSAGE* message, MSG_ENTRY* out) {
    if (!message || !out) return -1;
    const int id = MSG_ParserCodeToId(message->code);
    if (id < 0) return -1;
    MSG_Init();
    const MSG_ENTRY& row = MessageCatalogue[id];
    if (row.id != id || row.argCount > 4) return -1;
    char scratch[MSG_TEXT_SIZE];
    if (row.argCount == 0)
        UTIL_SNPrintf(scratch, sizeof scratch, "%s", row.text);
    else
        FormatWithTexts(scratch, sizeof scratch, row.text, message);
    *out = row;
    std::memcpy(out->text, scratch, sizeof out->text);
    out->text[MSG_TEXT_SIZE - 1] = 0;
    out->argCount = 0;
    return 0;
}
