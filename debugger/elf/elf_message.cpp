#include "elf_message.h"

#include <algorithm>
#include <cstdarg>

#include "util_printf.h"

namespace {
#include "parser_codes.inc"

thread_local std::vector<ELF_HELD_MESSAGE>* g_heldMessages = nullptr;

// The message to the callback, or to this thread's held list.
void Deliver(const ELF_MESSAGE& m) {
    if (g_heldMessages) {
        ELF_HELD_MESSAGE h{m.code, m.classBits, m.text ? m.text : "", m.sourceFunction ? m.sourceFunction : "", {}};
        for (int i = 0; i < m.argCount; i++) h.args.emplace_back(m.args[i] ? m.args[i] : "");
        g_heldMessages->push_back(std::move(h));
        return;
    }
    if (ELF_MESSAGE_CALLBACK callback = ELF_MessageCallback.load()) callback(&m);
}

void Send(int code, MSG_FLAGS classBits, const char* text) {
    if (!g_heldMessages && !ELF_MessageCallback.load()) return;
    ELF_MESSAGE m{};
    m.code = code;
    m.classBits = classBits;
    m.text = text;
    Deliver(m);
}

}  // namespace

void ELF_HoldMessages(std::vector<ELF_HELD_MESSAGE>* held) { g_heldMessages = held; }

void ELF_SendHeldMessages(const std::vector<ELF_HELD_MESSAGE>& held) {
    ELF_MESSAGE_CALLBACK callback = ELF_MessageCallback.load();
    if (!callback) return;
    for (const ELF_HELD_MESSAGE& h : held) {
        ELF_MESSAGE m{};
        m.code = h.code;
        m.classBits = h.classBits;
        // A libdwarf error carries no text, a parser message its code's text.
        m.text = h.sourceFunction.empty() || !h.text.empty() ? h.text.c_str() : nullptr;
        m.sourceFunction = h.sourceFunction.empty() ? nullptr : h.sourceFunction.c_str();
        m.argCount = static_cast<int32_t>(std::min<size_t>(h.args.size(), 4));
        for (int i = 0; i < m.argCount; i++) m.args[i] = h.args[size_t(i)].c_str();
        callback(&m);
    }
}

std::atomic<ELF_MESSAGE_CALLBACK> ELF_MessageCallback{nullptr};
char ELF_LogBuffer[ELF_LOG_BUFFER_SIZE];

const char* ELF_GetErrorText(int code) {
    if (code < 43 || code > PARSER_CODE_COUNT) return "";
    return kParserCodeText[code];
}

void ELF_ReportError(int code) { Send(code, MSG_ERROR | MSG_TO_ALL, ELF_GetErrorText(code)); }

void ELF_ReportWarning(int code) { Send(code, MSG_WARNING | MSG_TO_ALL, ELF_GetErrorText(code)); }

void ELF_ReportWarningWith(int code, const char* arg0, const char* arg1) {
    if (!g_heldMessages && !ELF_MessageCallback.load()) return;
    ELF_MESSAGE m{};
    m.code = code;
    m.classBits = MSG_WARNING | MSG_TO_ALL;
    m.text = ELF_GetErrorText(code);
    m.args[0] = arg0;
    m.args[1] = arg0 ? arg1 : nullptr;
    m.argCount = !arg0 ? 0 : !arg1 ? 1 : 2;
    Deliver(m);
}

void ELF_ReportLibdwarfError(int code, const char* function) {
    if (!g_heldMessages && !ELF_MessageCallback.load()) return;
    ELF_MESSAGE m{};
    m.code = code;
    m.classBits = MSG_ERROR | MSG_TO_ALL;
    m.sourceFunction = function;
    Deliver(m);
}

void ELF_LogText() { Send(0, MSG_INFO | MSG_TO_STDOUT | MSG_TO_LOGFILE, ELF_LogBuffer); }

void ELF_LogPrintf(const char* format, ...) {
    UTIL_PRINT_CTX ctx{};
    ctx.buffer = ELF_LogBuffer;
    ctx.capacity = ELF_LOG_BUFFER_SIZE;
    va_list ap;
    va_start(ap, format);
    UTIL_VPrintf(&ctx, format, ap);
    va_end(ap);
    ELF_LogText();
}

const char* ELF_GetLanguageName(int code) {
    switch (code) {
        case 1: return "C";
        case 2: return "C++";
        case 4: return "Assembler";
        case 5: return "Rust";
        default: return "";
    }
}

const char* ELF_GetDebugSectionName(int number) {
    static const char* const kNames[] = {
        ".debug_info",    ".debug_types",   ".debug_loc",     ".debug_str",      ".debug_abbrev",   ".debug_frame",
        ".debug_line",    ".debug_macinfo", ".debug_macro",   ".debug_ranges",   ".debug_aranges",  ".eh_frame",
        ".symtab",        ".strtab",        ".symtab_shndx",  ".note",           ".note.iar",       ".debug_loclists",
        ".debug_rnglists", ".debug_line_str", ".debug_names", ".debug_addr",     ".debug_str_offsets"};
    if (number < 0 || number >= static_cast<int>(sizeof kNames / sizeof kNames[0])) return "";
    return kNames[number];
}
