#include "core_debugger_ops.h"

#include <elf.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "core_layer.h"
#include "device.h"
#include "device_events.h"
#include "elf_file.h"
#include "elf_addr_lookup.h"
#include "elf_names.h"
#include "elf_program_tables.h"
#include "elf_query.h"
#include "membuf_store.h"
#include "program_image_lock.h"

namespace {

CORE_REGISTER_VIEWS g_views;

// Symbols whose names start like this are assembler artefacts, not names to show.
bool ShownName(const char* name) { return name && *name && *name != '$' && *name != '.' && *name != '?'; }

const char* DemangledName(uint32_t index) {
    const ELF_FILE* file = ELF_TablesFile;
    return file ? ELF_GetSymNameDemangled(ELF_GetElfSymHandle(file, index)) : nullptr;
}

}  // namespace

void CORE_SetRegisterViews(const CORE_REGISTER_VIEWS& views) { g_views = views; }

int DEBUGGER_GetFuncRange(uint64_t addr, const char** name, uint64_t* start, uint64_t* end) {
    const int64_t i = CORE_FindFuncIndexByAddr(addr);
    if (i < 0) return -1;
    return CORE_GetMappingEntry(i, name, nullptr, start, end, nullptr);
}

int DEBUGGER_GetSymbolAddr(uint64_t addr, const char** name, uint64_t* offset) {
    if (CORE_IsAnalysing() || !ELF_TablesFile) return -1;
    const uint32_t align = CORE_InstAlignCopy ? CORE_InstAlignCopy : 1;
    for (const bool exact : {true, false}) {
        for (const uint32_t type : {uint32_t(STT_FUNC), uint32_t(STT_OBJECT), uint32_t(STT_NOTYPE)}) {
            const int64_t i = CORE_LookupSymbolAddr(addr, exact, type);
            if (i < 0) continue;
            const char* text = DemangledName(uint32_t(i));
            if (!ShownName(text)) continue;
            const Elf64_Sym* sym = ELF_GetElfSym(ELF_TablesFile, uint32_t(i));
            uint64_t s = sym ? sym->st_value : 0;
            ELF_MapFileToTarget(s, &s);
            if (name) *name = text;
            if (offset) *offset = type == STT_FUNC ? (addr - addr % align) - (s - s % align) : addr - s;
            return int(i);
        }
    }
    return -1;
}

int DEBUGGER_GetSymbolInfo(uint64_t addr, const char** name, uint64_t* symbolAddr) {
    if (CORE_IsAnalysing()) return -1;
    uint64_t value = 0;
    if (CORE_ReadProgramValue(addr, CORE_GetInstSize(addr), &value) != 0) return -1;
    const char* text = nullptr;
    uint64_t at = 0;
    const int64_t i = ELF_GetRelocSymbol(addr, value, &text, &at);
    if (i < 0 || !text || !*text) return -1;
    if (name) *name = text;
    if (symbolAddr) *symbolAddr = at;
    return int(i);
}

int DEBUGGER_ReadProgramData(uint64_t addr, uint32_t length, void* buffer) {
    if (!buffer) return -1;
    if (length == 0) {
        DeviceToGuiApi::NotifyLogMsg("invalid target memory read request of size 0", 0x2044);
        return -1;
    }
    if (CORE_ReadProgramImage(addr, length, buffer)) return 0;
    // A helper of the analysis decodes the program file's code: the memory
    // store is the GUI thread's and the target is not read for it.
    if (CORE_IsAnalysisHelper()) return -1;
    CDevice* device = CDevice::Instance();
    const bool worker = device && device->IsWorkerThread();
    const MEMBUF_OPS* store = worker ? nullptr : CORE_MemBufOps();
    std::vector<uint8_t> states(length, kMemUnknown);
    if (!worker && store &&
        store->ReadBytes(nullptr, addr, length, static_cast<uint8_t*>(buffer), states.data()) >= 0 &&
        std::all_of(states.begin(), states.end(), [](uint8_t s) { return s == kMemValid; }))
        return 0;
    if (!device || !device->connected.load() || !device->IsTargetHalted()) return -1;
    std::fill(states.begin(), states.end(), kMemUnknown);
    const int n = device->ReadMem(addr, length, 0, 0, 0, nullptr, static_cast<uint8_t*>(buffer), states.data());
    if (n < int(length)) return -1;
    if (!worker && store) {
        std::fill(states.begin(), states.end(), kMemValid);
        store->WriteBytes(nullptr, addr, length, static_cast<const uint8_t*>(buffer), states.data());
    }
    return 0;
}

int DEBUGGER_ReadProgramFile(uint64_t addr, uint32_t length, void* buffer) {
    if (length == 0) return 0;
    if (!buffer) return -1;
    const uint8_t* data = ELF_GetFileDataByAddr(addr, addr + length);
    if (!data) return -1;
    std::memcpy(buffer, data, length);
    return int(length);
}

int DEBUGGER_GetVectorTableInfo(void** cells) {
    VALCACHE_CELL** row = nullptr;
    if (VALCACHE_GetRow0(&row, nullptr) != 0) return -1;
    if (cells) *cells = row;
    return 0;
}

int DEBUGGER_ReadFrameReg(const int* frame, uint32_t reg, uint32_t length, void* buffer) {
    if (!buffer || !g_views.readFrameReg) return -1;
    return g_views.readFrameReg(frame ? *frame : -1, reg, length, buffer) == 0 ? 0 : -1;
}

int DEBUGGER_ReadCachedReg(uint32_t reg, uint32_t length, void* buffer) {
    uint64_t value = 0;
    if (!buffer || !g_views.readShownReg || g_views.readShownReg(reg, &value) != 0) return 1;
    std::memcpy(buffer, &value, length < 8 ? length : 8);
    return 0;
}

int DEBUGGER_GetNextCodeRange(uint64_t addr, uint64_t* start, uint64_t* end) {
    ProgramImageReadGuard reading;  // an open on another thread replaces the tables
    for (uint32_t i = 0; i < ELF_CodeSectionCount; ++i) {
        const ELF_SECTION_RANGE& s = ELF_CodeSections[i];
        if (addr >= s.address && addr - s.address < s.size) {
            if (start) *start = s.address;
            if (end) *end = s.address + s.size;
            return 0;
        }
    }
    return -1;
}
