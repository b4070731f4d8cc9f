// Inflation of the ".zdebug_" sections. See elf_inflate.h.

#include "elf_inflate.h"

#include <zlib.h>

#include <cstring>

#include "elf_arena.h"
#include "elf_file.h"

namespace {

constexpr char kZdebug[] = ".zdebug_";
constexpr size_t kZdebugLength = sizeof kZdebug - 1;
constexpr uint64_t kHeaderSize = 12;  // "ZLIB" and the big-endian size

// The inflated bytes of one compressed section (arena memory), null when it does
// not inflate to exactly the size it claims or claims more than the bound.
const uint8_t* Inflate(const uint8_t* bytes, uint64_t available, uint64_t* size) {
    *size = 0;
    if (available < kHeaderSize || std::memcmp(bytes, "ZLIB", 4) != 0) return nullptr;
    uint64_t claimed = 0;
    for (int i = 4; i < 12; i++) claimed = (claimed << 8) | bytes[i];
    if (claimed == 0 || claimed > available * ELF_MAX_INFLATION || claimed > UINT32_MAX - 8) return nullptr;
    auto* out = static_cast<uint8_t*>(ELF_ArenaAlloc(static_cast<uint32_t>(claimed)));
    if (!out) return nullptr;
    uLongf produced = static_cast<uLongf>(claimed);
    if (uncompress(out, &produced, bytes + kHeaderSize, static_cast<uLong>(available - kHeaderSize)) != Z_OK ||
        produced != claimed)
        return nullptr;
    *size = claimed;
    return out;
}

}  // namespace

void ELF_InflateSections(ELF_FILE* f) {
    f->inflated = nullptr;
    for (uint32_t i = 0; i < f->sectionCount; i++) {
        const char* name = ELF_GetSectionName(f, i);
        if (!name || std::strncmp(name, kZdebug, kZdebugLength) != 0 || (f->sections[i].sh_flags & SHF_COMPRESSED))
            continue;
        if (!f->inflated) {
            const uint64_t bytes = uint64_t(f->sectionCount) * sizeof(ELF_INFLATED);
            if (bytes > UINT32_MAX) return;
            f->inflated = static_cast<ELF_INFLATED*>(ELF_ArenaAlloc(uint32_t(bytes)));
            if (!f->inflated) return;
        }
        // ".debug_" and the rest of the name.
        const size_t rest = std::strlen(name + kZdebugLength);
        auto* debugName = static_cast<char*>(ELF_ArenaAlloc(uint32_t(rest + 8)));
        if (!debugName) continue;
        std::memcpy(debugName, ".debug_", 7);
        std::memcpy(debugName + 7, name + kZdebugLength, rest + 1);
        // The file's own bytes: the record is not there yet.
        uint64_t available = 0;
        const uint8_t* bytes = ELF_SectionBytes(f, i, &available);
        ELF_INFLATED& record = f->inflated[i];
        record.bytes = bytes ? Inflate(bytes, available, &record.size) : nullptr;
        record.name = debugName;
    }
}

const ELF_INFLATED* ELF_InflatedSection(const ELF_FILE* f, uint32_t index) {
    if (!f || !f->inflated || index >= f->sectionCount || !f->inflated[index].name) return nullptr;
    return &f->inflated[index];
}

int32_t ELF_FindDebugSection(const ELF_FILE* f, const char* name) {
    if (!f || !name) return -1;
    for (uint32_t i = 0; i < f->sectionCount && i <= INT32_MAX; i++) {
        const ELF_INFLATED* z = ELF_InflatedSection(f, i);
        const char* n = z ? z->name : ELF_GetSectionName(f, i);
        if (n && std::strcmp(n, name) == 0) return static_cast<int32_t>(i);
    }
    return -1;
}
