#include "msg_catalogue.h"

#include <cstdarg>
#include <mutex>

#include "util_printf.h"

MSG_ENTRY MessageCatalogue[MSG_COUNT] = {
#include "msg_catalogue_rows.inc"
};

char MSG_TextBuffer[MSG_TEXT_SIZE];

namespace {

std::once_flag g_InitOnce;

void BuildTemplates() {
    for (int i = 0; i < MSG_COUNT; ++i) {
        MSG_ENTRY& e = MessageCatalogue[i];
        int percents = 0;
        if (e.message)
            for (const char* p = e.message; *p; ++p)
                if (*p == '%') ++percents;
        e.argCount = percents;
        if (e.id != i) continue;
        // The message goes in as an argument, so its own conversions pass into the
        // template unchanged and are filled by MSG_GetText.
        const bool documented = (e.cause && *e.cause) || (e.description && *e.description) || (e.remedy && *e.remedy);
        if (!(e.flags & MSG_INFO) && documented) {
            const char* level = (e.flags & MSG_WARNING) ? "warning" : (e.flags & MSG_ERROR) ? "error" : "";
            UTIL_SNPrintf(e.text, MSG_TEXT_SIZE, "%s (%u): %s.", level, static_cast<unsigned>(i), e.message);
        } else {
            UTIL_SNPrintf(e.text, MSG_TEXT_SIZE, "%s.", e.message);
        }
    }
}

const MSG_ENTRY* Row(int id) {
    if (static_cast<unsigned>(id) >= static_cast<unsigned>(MSG_COUNT)) return nullptr;
    MSG_Init();
    const MSG_ENTRY& e = MessageCatalogue[id];
    return e.id == id ? &e : nullptr;
}

void Format(char* buffer, int size, const char* format, va_list args) {
    UTIL_PRINT_CTX ctx{};
    ctx.buffer = buffer;
    ctx.capacity = size;
    UTIL_VPrintf(&ctx, format, args);
}

}  // namespace

int MSG_Init() {
    // Every MSG_ function makes sure the templates exist, so a message asked for
    // before start-up called MSG_Init is never silently empty.
    std::call_once(g_InitOnce, BuildTemplates);
    return 0;
}

const char* MSG_GetText(int id, char* buffer, int size, ...) {
    const MSG_ENTRY* e = Row(id);
    if (!e) return "";
    if (!buffer || size <= 0) {
        buffer = MSG_TextBuffer;
        size = MSG_TEXT_SIZE;
    }
    va_list ap;
    va_start(ap, size);
    Format(buffer, size, e->text, ap);
    va_end(ap);
    return buffer;
}

const char* MSG_GetPlainText(int id, char* buffer, int size, ...) {
    const MSG_ENTRY* e = Row(id);
    if (!e || !buffer || size <= 0) return "";
    va_list ap;
    va_start(ap, size);
    Format(buffer, size, e->message, ap);
    va_end(ap);
    return buffer;
}
