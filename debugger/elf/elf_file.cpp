/*
 * Keeps at most two ELF files in a slot table and answers questions about them by pointer or by
 * symbol handle. A handle packs a tag, a kind bit, the slot number and, for ELF symbols, the
 * symbol index, so resolving one goes back through the table. Accessors look the file up in the
 * table before reading its fields. Section names are read through the same bounded lookup as
 * section contents.
 */
#include "elf_file.h"

#include <cstring>

ELF_FILE* ELF_FileSlots[2] = {nullptr, nullptr};
// While either flag is nonzero, ELF_IsFileValid rejects the files in both slots, so no handle
// resolves.
volatile uint8_t ELF_OpenBusy = 0;
volatile uint8_t ELF_CloseBusy = 0;
ELF_FILE* ELF_LastOpenedFile = nullptr;
uint32_t ELF_CodeAlignment = 1;
uint64_t ELF_CodeEnd = 0;

// The pointer is only compared, not read, so callers can use a negative result to stop before
// touching the file's fields.
int ELF_GetFileSlot(const ELF_FILE* file) {
    if (!file) return -1;
    for (int i = 0; i < 2; i++)
        if (ELF_FileSlots[i] == file) return i;
    return -1;
}

int ELF_IsFileValid(const ELF_FILE* file) {
    if (!file || ELF_OpenBusy || ELF_CloseBusy || ELF_GetFileSlot(file) < 0) return 0;
    return file->loaded;
}

// Leaves out the busy and loaded checks, so it also gives handles while a file in a slot is still
// being opened.
ELF_SYM_HANDLE ELF_GetElfSymHandleUnchecked(const ELF_FILE* file, uint32_t index) {
    const int slot = ELF_GetFileSlot(file);
    if (slot < 0 || index >= file->elfSymCount) return 0;
    return ELF_HANDLE_TAG_BITS | ELF_HANDLE_ELFSYM_BIT | (static_cast<uint64_t>(slot) << ELF_HANDLE_SLOT_SHIFT) |
           index;
}

ELF_SYM_HANDLE ELF_GetElfSymHandle(const ELF_FILE* file, uint32_t index) {
    if (!ELF_IsFileValid(file)) return 0;
    return ELF_GetElfSymHandleUnchecked(file, index);
}

namespace {
ELF_FILE* FileOfHandle(ELF_SYM_HANDLE handle, bool elfSym) {
    if (handle == 0 || (handle >> 52) != ELF_HANDLE_TAG) return nullptr;
    if (((handle & ELF_HANDLE_ELFSYM_BIT) != 0) != elfSym) return nullptr;
    if (handle & ELF_HANDLE_BAD_SLOT_BIT) return nullptr;
    // An empty slot gives null here, which ELF_IsFileValid turns down.
    ELF_FILE* f = ELF_FileSlots[(handle >> ELF_HANDLE_SLOT_SHIFT) & 1];
    return ELF_IsFileValid(f) ? f : nullptr;
}
}  // namespace

ELF_FILE* ELF_ResolveElfSymHandle(ELF_SYM_HANDLE handle, uint32_t* index) {
    ELF_FILE* f = FileOfHandle(handle, true);
    if (!f) return nullptr;
    // Bits 47-32 of an ELF symbol handle are 0.
    if ((handle >> 32) & 0xFFFF) return nullptr;
    // The cast keeps the low 32 bits, the index. On failure *index is left as it was.
    const uint32_t i = static_cast<uint32_t>(handle);
    if (i >= f->elfSymCount) return nullptr;
    if (index) *index = i;
    return f;
}

ELF_FILE* ELF_ResolveDieHandle(ELF_SYM_HANDLE handle) { return FileOfHandle(handle, false); }

int ELF_GetFileClass(const ELF_FILE* file) {
    if (ELF_GetFileSlot(file) < 0 || !file->header) return 0;
    return file->header->e_ident[EI_CLASS];
}

int ELF_GetByteOrder(const ELF_FILE* file) {
    if (ELF_GetFileSlot(file) < 0 || !file->header) return 2;
    switch (file->header->e_ident[EI_DATA]) {
        case ELFDATA2LSB: return 0;
        case ELFDATA2MSB: return 1;
        default: return 2;
    }
}

const uint8_t* ELF_GetFileImage(const ELF_FILE* file) {
    if (ELF_GetFileSlot(file) < 0 || !file->header) return nullptr;
    return file->image;
}

const uint8_t* ELF_SectionBytes(const ELF_FILE* file, uint32_t index, uint64_t* available) {
    if (available) *available = 0;
    if (ELF_GetFileSlot(file) < 0 || index >= file->sectionCount) return nullptr;
    // An entry with a name replaces the file's own bytes, even when its bytes are null; available
    // then stays 0.
    if (file->inflated && file->inflated[index].name) {
        const ELF_INFLATED& z = file->inflated[index];
        if (available && z.bytes) *available = z.size;
        return z.bytes;
    }
    const Elf64_Shdr& s = file->sections[index];
    if (s.sh_type == SHT_NOBITS || s.sh_offset >= file->fileSize) return nullptr;
    const uint64_t room = file->fileSize - s.sh_offset;
    // Cuts a section that runs past the end of the file: with fileSize 1000, offset 900 and size
    // 200, 100 bytes are available. The offset check above keeps room from wrapping.
    if (available) *available = s.sh_size < room ? s.sh_size : room;
    return file->image + s.sh_offset;
}

const char* ELF_GetSectionName(const ELF_FILE* file, uint32_t index) {
    if (ELF_GetFileSlot(file) < 0 || index >= file->sectionCount) return nullptr;
    const Elf64_Shdr& s = file->sections[index];
    uint64_t avail = 0;
    const uint8_t* names = ELF_SectionBytes(file, file->shstrIndex, &avail);
    if (!names || s.sh_name >= avail) return nullptr;
    // The name must end inside the table, or a caller reading it as a C string would run past it.
    if (!std::memchr(names + s.sh_name, 0, avail - s.sh_name)) return nullptr;
    return reinterpret_cast<const char*>(names + s.sh_name);
}
