#include "parser_log.h"

#include <atomic>
#include <unordered_set>

#include "app_log.h"
#include "elf_file.h"
#include "msg_parser.h"
#include "string_hash.h"

namespace {

// The program file whose messages the hash set below belongs to. Written from any
// thread that parses; the set itself is touched only on the GUI thread.
std::atomic<const ELF_FILE*> g_LastProgramFile{nullptr};
std::unordered_set<uint32_t> g_LoggedHashes;

}  // namespace

void LogParserMessage(const ELF_MESSAGE* message) {
    if (!message) return;
    MSG_ENTRY entry;
    const char* text = message->text;
    MSG_FLAGS flags = message->classBits;
    if (MSG_FormatParserMessage(message, &entry) == 0) {
        text = entry.text;
        flags = entry.flags;
    }
    const bool gui = LogOnGuiThread();
    const ELF_FILE* current = ELF_LastOpenedFile;
    if (g_LastProgramFile.exchange(current) != current && gui) g_LoggedHashes.clear();
    if (!LogIsDestinationActive(flags)) return;
    if (gui) {
        const uint32_t hash = UtilHashUtf8(text);
        if (!g_LoggedHashes.insert(hash).second) return;
    }
    LogMessage(text, flags | MSG_SRC_ELF);
}
