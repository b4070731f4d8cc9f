#include "elf_names.h"

#include <cstdlib>
#include <cstring>

// libiberty declares basename() itself unless told the C library does.
#define HAVE_DECL_BASENAME 1
#include <libiberty/demangle.h>

#include "elf_query.h"
#include "elf_symbols.h"

char ELF_NameBuffer[ELF_NAME_BUFFER_SIZE];

namespace {

bool Demangleable(const char* name) {
    return std::strncmp(name, "_Z", 2) == 0 || std::strncmp(name, "_GLOBAL_", 8) == 0;
}

// Demangles into the buffer (ELF_NameBuffer unless told); the raw name when the
// demangler declines. The demangler itself keeps no state between calls.
const char* Demangle(const char* raw, char (&buffer)[ELF_NAME_BUFFER_SIZE] = ELF_NameBuffer) {
    if (!raw || !Demangleable(raw)) return raw;
    char* text = cplus_demangle(raw, DMGL_NO_OPTS);
    if (!text) return raw;
    const size_t n = strnlen(text, ELF_NAME_BUFFER_SIZE - 1);
    std::memcpy(buffer, text, n);
    buffer[n] = 0;
    std::free(text);
    return buffer;
}

}  // namespace

const char* ELF_GetSymNameDemangled(ELF_SYM_HANDLE handle) { return Demangle(ELF_GetSymName(handle)); }

const char* ELF_GetElfSymNameDemangled(ELF_SYM_HANDLE handle, char (&buffer)[ELF_NAME_BUFFER_SIZE]) {
    uint32_t index = 0;
    const ELF_FILE* f = ELF_ResolveElfSymHandle(handle, &index);
    return f ? Demangle(ELF_GetElfSymName(f, index), buffer) : nullptr;
}

int64_t ELF_FindSymByDemangledName(const char* text) {
    const ELF_FILE* f = ELF_LastOpenedFile;
    if (!text || ELF_GetFileSlot(f) < 0) return -1;
    for (uint32_t i = 0; i < f->elfSymCount; i++) {
        const char* name = Demangle(ELF_GetElfSymName(f, i));
        if (name && std::strcmp(name, text) == 0) return i;
    }
    return -1;
}

int ELF_ParseAddrRangeText(char* text, uint64_t* start, uint64_t* end) {
    if (!text || !start || !end) return -1;
    if (std::strcmp(text, "*") == 0) {
        *start = 0;
        *end = ~0ull - 1;
        return 0;
    }
    if (char* dash = std::strchr(text, '-')) {
        *dash = 0;
        const uint64_t a = std::strtoull(text, nullptr, 0);
        const uint64_t b = std::strtoull(dash + 1, nullptr, 0);
        if (a == 0 && b == 0) return -1;
        *start = a;
        *end = b;
        return 0;
    }
    const ELF_FILE* f = ELF_LastOpenedFile;
    const int32_t sec = ELF_FindSectionByName(f, text);
    if (sec >= 0) {
        *start = ELF_GetSectionAddr(f, static_cast<uint32_t>(sec));
        *end = *start + ELF_GetSectionSize(f, static_cast<uint32_t>(sec));
        return 0;
    }
    const int64_t sym = ELF_FindSymByDemangledName(text);
    if (sym < 0) return -1;
    const Elf64_Sym* s = ELF_GetElfSym(f, static_cast<uint32_t>(sym));
    const uint64_t a = ELF_SymAddress(s);
    *start = a;
    *end = a + ELF_ClipSize(a, s->st_size);
    return 0;
}
