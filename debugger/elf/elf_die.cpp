#include "elf_die.h"

#include <dwarf.h>

#include <cstring>

#include "elf_arena.h"

char ELF_DieNameBuffer[2048];

namespace {

bool InSlot(const ELF_FILE* f) { return ELF_GetFileSlot(f) >= 0; }

uint64_t PointerAt(const SARRAY& table, uint64_t index) { return SARRAY_GetU64(&table, static_cast<int64_t>(index)); }

void SetPointerAt(SARRAY& table, uint64_t index, const void* p) {
    const uint64_t v = reinterpret_cast<uintptr_t>(p);
    SARRAY_Set(&table, static_cast<int64_t>(index), &v);
}

}  // namespace

uint64_t ELF_DieIndex(const ELF_FILE* file, uint64_t key) {
    const uint64_t offset = key & (ELF_HANDLE_INFO_BIT - 1);
    const uint64_t index = (key & ELF_HANDLE_INFO_BIT) ? offset : offset + file->debugInfoSize;
    return index < file->dieSpaceSize ? index : ~0ull;
}

uint64_t ELF_GetDieKey(DWA_DIE die) {
    if (!die) return 0;
    return DWA_Offset(die) | (DWA_InInfo(die) ? ELF_HANDLE_INFO_BIT : 0);
}

ELF_DIE_INFO* ELF_GetDieInfo(ELF_FILE* file, uint64_t key) {
    if (!InSlot(file)) return nullptr;
    const uint64_t index = ELF_DieIndex(file, key);
    if (index == ~0ull) return nullptr;
    if (uint64_t p = PointerAt(file->dieInfoTable, index)) return reinterpret_cast<ELF_DIE_INFO*>(p);
    auto* info = static_cast<ELF_DIE_INFO*>(ELF_ArenaAlloc(sizeof(ELF_DIE_INFO)));
    if (info) SetPointerAt(file->dieInfoTable, index, info);
    return info;
}

DWA_DIE ELF_FindDie(const ELF_FILE* file, uint64_t key) {
    if (!InSlot(file)) return nullptr;
    const uint64_t index = ELF_DieIndex(file, key);
    return index == ~0ull ? nullptr : reinterpret_cast<DWA_DIE>(PointerAt(file->dieTable, index));
}

bool ELF_RegisterDie(ELF_FILE* file, DWA_DIE die) {
    if (!InSlot(file) || !die) return false;
    const uint64_t key = ELF_GetDieKey(die);
    const uint64_t index = ELF_DieIndex(file, key);
    if (index == ~0ull || PointerAt(file->dieTable, index)) return false;
    SetPointerAt(file->dieTable, index, die);
    file->dwarfSymCount++;
    if (ELF_DIE_INFO* info = ELF_GetDieInfo(file, key)) {
        info->tag = DWA_Tag(die);
        uint64_t target = 0;
        if (DWA_AttrValue(die, DW_AT_specification, &target)) {
            info->specification = static_cast<uint32_t>(target);
            const uint64_t targetKey = target | (key & ELF_HANDLE_INFO_BIT);
            if (ELF_DIE_INFO* other = ELF_GetDieInfo(file, targetKey))
                other->definition = static_cast<uint32_t>(key & 0xFFFFFFFFu);
        }
    }
    return true;
}

DWA_DIE ELF_GetDie(ELF_FILE* file, uint64_t offset, bool inInfo) {
    if (!InSlot(file) || offset == 0 || !file->dwarf) return nullptr;
    const uint64_t key = offset | (inInfo ? ELF_HANDLE_INFO_BIT : 0);
    if (ELF_DieIndex(file, key) == ~0ull) return nullptr;
    if (DWA_DIE die = ELF_FindDie(file, key)) return die;
    DWA_DIE die = nullptr;
    DWA_Use(static_cast<DWA_DEBUG>(file->dwarf));
    if (DWA_DieAt(static_cast<DWA_DEBUG>(file->dwarf), offset, inInfo, &die) != DWA_OK) return nullptr;
    if (DWA_Offset(die) != offset || !ELF_RegisterDie(file, die)) {
        DWA_FreeDie(die);
        return nullptr;
    }
    return die;
}

ELF_SYM_HANDLE ELF_MakeDieHandle(const ELF_FILE* file, DWA_DIE die) {
    const int slot = ELF_GetFileSlot(file);
    if (slot < 0 || !die) return 0;
    return ELF_HANDLE_TAG_BITS | (static_cast<uint64_t>(slot) << ELF_HANDLE_SLOT_SHIFT) | ELF_GetDieKey(die);
}

DWA_DIE ELF_GetDieByHandle(ELF_SYM_HANDLE handle, ELF_FILE** fileOut) {
    ELF_FILE* f = ELF_ResolveDieHandle(handle);
    if (!f) return nullptr;
    DWA_DIE die = ELF_FindDie(f, handle & ((1ull << 49) - 1));
    if (die && fileOut) *fileOut = f;
    return die;
}

uint32_t ELF_GetSymKind(ELF_SYM_HANDLE handle) {
    uint32_t index = 0;
    if (const ELF_FILE* f = ELF_ResolveElfSymHandle(handle, &index)) return f->symbols[index].st_info & 0xFu;
    ELF_FILE* f = nullptr;
    if (!ELF_GetDieByHandle(handle, &f)) return 0xFFFF;
    const ELF_DIE_INFO* info = ELF_GetDieInfo(f, handle & ((1ull << 49) - 1));
    return info ? static_cast<uint32_t>(info->tag) : 0xFFFF;
}

const char* ELF_GetDieName(ELF_FILE* file, DWA_DIE die, int depth) {
    if (!die || depth > 4) return nullptr;
    DWA_Use(static_cast<DWA_DEBUG>(file->dwarf));
    if (const char* name = DWA_AttrString(die, DW_AT_name)) {
        std::strncpy(ELF_DieNameBuffer, name, sizeof ELF_DieNameBuffer - 1);
        ELF_DieNameBuffer[sizeof ELF_DieNameBuffer - 1] = 0;
        return ELF_DieNameBuffer;
    }
    const bool inInfo = DWA_InInfo(die);
    const uint64_t self = DWA_Offset(die);
    for (uint16_t link : {static_cast<uint16_t>(DW_AT_abstract_origin), static_cast<uint16_t>(DW_AT_specification)}) {
        uint64_t target = 0;
        if (!DWA_AttrValue(die, link, &target)) continue;
        if (target == self) return nullptr;
        if (const char* name = ELF_GetDieName(file, ELF_GetDie(file, target, inInfo), depth + 1)) return name;
    }
    return nullptr;
}

void ELF_FreeDieTables(ELF_FILE* file) {
    for (int64_t i = 0; i < file->dieTable.count; i++)
        if (uint64_t p = SARRAY_GetU64(&file->dieTable, i)) DWA_FreeDie(reinterpret_cast<DWA_DIE>(p));
    SARRAY_Free(&file->dieTable);
    SARRAY_Free(&file->dieInfoTable);
}
