// Inflation of the ".zdebug_" sections. See elf_inflate.h.

#include "elf_inflate.h"

#include <zlib.h>

#include <cstring>
#include <map>
#include <utility>

#include "elf_arena.h"
#include "elf_file.h"

namespace {

constexpr char kZdebug[] = ".zdebug_";
constexpr size_t kZdebugLength = sizeof kZdebug - 1;
constexpr uint64_t kHeaderSize = 12;  // "ZLIB" and the big-endian size

// The ".debug_" names libdwarf reads (its table of sections; Kelvo's own checks read
// some of them). A ".zdebug_" section of another name is read by nobody: it stays as
// the file holds it, uninflated.
constexpr const char* kReadNames[] = {
    ".debug_info",      ".debug_info.dwo",     ".debug_types",    ".debug_types.dwo",     ".debug_abbrev",
    ".debug_abbrev.dwo", ".debug_aranges",     ".debug_line",     ".debug_line_str",      ".debug_line.dwo",
    ".debug_frame",     ".debug_loc",          ".debug_loc.dwo",  ".debug_pubnames",      ".debug_str",
    ".debug_str.dwo",   ".debug_pubtypes",     ".debug_names",    ".debug_loclists",      ".debug_loclists.dwo",
    ".debug_rnglists",  ".debug_rnglists.dwo", ".debug_str_offsets", ".debug_str_offsets.dwo", ".debug_funcnames",
    ".debug_typenames", ".debug_varnames",     ".debug_weaknames", ".debug_macinfo",      ".debug_macro",
    ".debug_macro.dwo", ".debug_ranges",       ".debug_sup",      ".debug_addr",          ".debug_cu_index",
    ".debug_tu_index",
};

bool IsRead(const char* debugName) {
    for (const char* n : kReadNames)
        if (std::strcmp(n, debugName) == 0) return true;
    return false;
}

// The inflated bytes of one compressed section (arena memory), null when it does
// not inflate to exactly the size it claims, claims more than the bound over its
// own bytes or more than `budget`.
const uint8_t* Inflate(const uint8_t* bytes, uint64_t available, uint64_t budget, uint64_t* size) {
    *size = 0;
    if (available < kHeaderSize || std::memcmp(bytes, "ZLIB", 4) != 0) return nullptr;
    uint64_t claimed = 0;
    for (int i = 4; i < 12; i++) claimed = (claimed << 8) | bytes[i];
    if (claimed == 0 || claimed > available * ELF_MAX_INFLATION || claimed > budget || claimed > UINT32_MAX - 8)
        return nullptr;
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
    // Headers may share their bytes (any number of them naming one blob): each range of
    // the file is inflated once, and all of them together stay within the bound over the
    // file's bytes that each keeps over its own.
    std::map<std::pair<uint64_t, uint64_t>, uint32_t> inflatedRanges;  // (offset, bytes) -> section
    uint64_t budget = f->fileSize <= UINT64_MAX / ELF_MAX_INFLATION ? f->fileSize * ELF_MAX_INFLATION : UINT64_MAX;
    for (uint32_t i = 0; i < f->sectionCount; i++) {
        const char* name = ELF_GetSectionName(f, i);
        if (!name || std::strncmp(name, kZdebug, kZdebugLength) != 0 || (f->sections[i].sh_flags & SHF_COMPRESSED))
            continue;
        // ".debug_" and the rest of the name.
        const size_t rest = std::strlen(name + kZdebugLength);
        if (rest > 64) continue;  // longer than any name read
        char debugName[72];
        std::memcpy(debugName, ".debug_", 7);
        std::memcpy(debugName + 7, name + kZdebugLength, rest + 1);
        if (!IsRead(debugName)) continue;
        if (!f->inflated) {
            const uint64_t bytes = uint64_t(f->sectionCount) * sizeof(ELF_INFLATED);
            if (bytes > UINT32_MAX) return;
            f->inflated = static_cast<ELF_INFLATED*>(ELF_ArenaAlloc(uint32_t(bytes)));
            if (!f->inflated) return;
        }
        auto* kept = static_cast<char*>(ELF_ArenaAlloc(uint32_t(rest + 8)));
        if (!kept) continue;
        std::memcpy(kept, debugName, rest + 8);
        // The file's own bytes: the record is not there yet.
        uint64_t available = 0;
        const uint8_t* bytes = ELF_SectionBytes(f, i, &available);
        ELF_INFLATED& record = f->inflated[i];
        record.name = kept;
        if (!bytes) continue;
        const auto range = std::make_pair(uint64_t(bytes - f->image), available);
        const auto seen = inflatedRanges.find(range);
        if (seen != inflatedRanges.end()) {
            record.bytes = f->inflated[seen->second].bytes;
            record.size = f->inflated[seen->second].size;
            continue;
        }
        record.bytes = Inflate(bytes, available, budget, &record.size);
        budget -= record.size;
        inflatedRanges.emplace(range, i);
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
