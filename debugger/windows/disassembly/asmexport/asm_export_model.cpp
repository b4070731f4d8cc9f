// The assembler-source export's model of the program: sections, symbols and
// their labels, the label list and callers, the vector table and the memory
// blocks of code sections, and the reads and label texts the printers use.

#include <QFileInfo>

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <map>

#include "asm_export.h"
#include "asm_export_text.h"
#include "core_layer.h"
#include "core_plugin.h"
#include "elf_names.h"
#include "elf_program_tables.h"
#include "elf_query.h"

namespace {

DasmErrorCallback g_error = nullptr;
DasmProgressCallback g_progress = nullptr;

constexpr uint64_t kAsmExportModelNone = ~uint64_t{0};

// The analysis record of an address: the cached one when it has a size, else a fresh analysis.
bool InstRecord(uint64_t address, CORE_INST_INFO* info) {
    *info = CORE_INST_INFO{};
    if (CORE_LoadCachedInst(address, info) > 0 && info->size) return true;
    *info = CORE_INST_INFO{};
    return CORE_AnalyzeInst(CORE_GetRegionAttr(address), address, info) >= 0 && info->size;
}

uint32_t InstSet(const CORE_INST_INFO& info) {
    CORE_INST_FLOW flow{};
    std::memcpy(&flow, info.plugin, std::min(sizeof flow, sizeof info.plugin));
    return flow.mode;
}

}  // namespace

void DASM_SetErrorCallback(DasmErrorCallback callback) { g_error = callback; }
void DASM_SetProgressCallback(DasmProgressCallback callback) { g_progress = callback; }

void DasmReport(const char* format, ...) {
    char text[2048];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (g_error) g_error(text, 1);
}

std::string DasmFormat(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    const int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string s(size_t(std::max(n, 0)), '\0');
    if (n > 0) std::vsnprintf(s.data(), size_t(n) + 1, format, args);
    va_end(args);
    return s;
}

bool DasmNameUsable(const std::string& name) {
    return !name.empty() && name[0] != '$' && name[0] != '.' && name[0] != '?';
}

bool CDASM::NameUsable(const std::string& name) const { return DasmNameUsable(name); }

// ---- creation --------------------------------------------------------------------------------

int CDASM::Create(const ELF_FILE* file, const QString& programPath, const DASM_OPTIONS* options,
                  std::unique_ptr<CDASM>* out) {
    if (!out) return -1;
    out->reset();
    if (!file || !ELF_IsFileValid(file)) return -1;
    std::unique_ptr<CDASM> d(new CDASM);
    if (options) d->options_ = *options;
    d->file_ = file;
    d->programPath_ = programPath.toStdString();
    d->InitProgramInfo();

    const uint32_t count = ELF_GetNumElfSyms(file);
    d->symbols_.resize(count);
    for (uint32_t i = 0; i < count; ++i) {
        const Elf64_Sym* e = ELF_GetElfSym(file, i);
        DASM_SYMBOL& s = d->symbols_[i];
        s.index = int32_t(i);
        if (!e || e->st_shndx == SHN_UNDEF) continue;
        const uint32_t type = ELF64_ST_TYPE(e->st_info);
        s.kind = type == STT_NOTYPE ? 1 : type == STT_OBJECT ? 2 : (type == STT_FUNC || type == 13) ? 3 : 0;
        s.size = e->st_size;
        s.address = e->st_value;
        if (s.kind == 3) {
            s.thumb = (e->st_value & 1) != 0;
            s.address &= ~uint64_t(std::max(ELF_CodeAlignment, 1u) - 1);
        }
        s.end = s.address + s.size;
    }
    d->BuildSymbolNames();
    for (const DASM_SYMBOL& s : d->symbols_)
        if (s.kind) d->byAddr_[s.kind].push_back(s.index);
    for (auto& list : d->byAddr_)
        std::stable_sort(list.begin(), list.end(), [&](int32_t a, int32_t b) {
            return d->symbols_[size_t(a)].address < d->symbols_[size_t(b)].address;
        });
    d->callers_.assign(count, {});
    d->CollectLabels();
    for (uint32_t i = 0; i < ELF_GetNumSections(file); ++i)
        if (d->IsExportedSection(i) && (ELF_GetSectionFlags(file, i) & SHF_EXECINSTR)) d->CollectTableTargets(i);
    std::sort(d->labels_.begin(), d->labels_.end());
    d->labels_.erase(std::unique(d->labels_.begin(), d->labels_.end()), d->labels_.end());
    if (d->GetCodeSize() + d->GetDataSize() == 0) {
        DasmReport("invalid program size info");
        return -1;
    }
    *out = std::move(d);
    return 0;
}

void CDASM::InitProgramInfo() {
    bigEndian_ = file_->header && file_->header->e_ident[EI_DATA] == ELFDATA2MSB;
    loadAddress_ = kAsmExportModelNone;
    for (uint32_t i = 0; i < ELF_GetNumProgramHeaders(file_); ++i)
        if (const Elf64_Phdr* p = ELF_GetProgramHeader(file_, i); p && p->p_type == PT_LOAD && p->p_filesz)
            loadAddress_ = std::min(loadAddress_, p->p_paddr);
    if (loadAddress_ == kAsmExportModelNone) DasmReport("in CDASM::InitProgramInfo: program load address indeterminable.");
    uint64_t vaddr = kAsmExportModelNone, vsize = 0;
    CORE_FindVectorTable(&vaddr, &vsize);
    // A table is data: where the program has instructions (no vector table, the
    // lowest code address was guessed) there is none.
    if (vaddr != kAsmExportModelNone && !IsData(vaddr)) vaddr = kAsmExportModelNone;
    const int32_t s = vaddr == kAsmExportModelNone ? -1 : ExecSectionOf(vaddr);
    if (s >= 0 && ELF_GetSectionAddr(file_, uint32_t(s)) == vaddr && vsize) {
        vectorSection_ = s;
        vectorAddress_ = vaddr;
        vectorSize_ = vsize;
    }
    // The table may lie in a data section too: any exported section starting there.
    if (vectorSection_ < 0 && vaddr != kAsmExportModelNone && vsize)
        for (uint32_t i = 0; i < ELF_GetNumSections(file_); ++i)
            if (IsExportedSection(i) && ELF_GetSectionAddr(file_, i) == vaddr) {
                vectorSection_ = int32_t(i);
                vectorAddress_ = vaddr;
                vectorSize_ = vsize;
                break;
            }
    for (uint32_t i = 0; i < ELF_GetNumElfSyms(file_); ++i)
        if (const Elf64_Sym* e = ELF_GetElfSym(file_, i)) {
            if (ELF64_ST_TYPE(e->st_info) == STT_FUNC) largestFunction_ = std::max(largestFunction_, e->st_size);
            if (ELF64_ST_TYPE(e->st_info) == STT_OBJECT) largestObject_ = std::max(largestObject_, e->st_size);
        }
    entryAddress_ = ELF_GetEntryAddr(file_);
    if (entryAddress_ != kAsmExportModelNone) entryAddress_ &= ~uint64_t(std::max(ELF_CodeAlignment, 1u) - 1);
}

// The sections written: loadable program bits with file contents.
bool CDASM::IsExportedSection(uint32_t i) const {
    if (!file_ || !ELF_IsFileValid(file_) || i >= file_->sectionCount) return false;
    const Elf64_Shdr& h = file_->sections[i];
    // The constructor and destructor arrays hold loaded bytes too: without them a
    // rebuilt program's start-up calls whatever lies at their addresses.
    const bool loaded = h.sh_type == SHT_PROGBITS || h.sh_type == SHT_INIT_ARRAY || h.sh_type == SHT_FINI_ARRAY ||
                        h.sh_type == SHT_PREINIT_ARRAY;
    if (!loaded || !(h.sh_flags & SHF_ALLOC) || !h.sh_size || h.sh_addr == kAsmExportModelNone) return false;
    const uint64_t a = ELF_TargetToFileAddr(h.sh_addr, 0, 0);
    for (uint32_t k = 0; k < ELF_GetNumProgramHeaders(file_); ++k) {
        const Elf64_Phdr* p = ELF_GetProgramHeader(file_, k);
        if (p && p->p_type == PT_LOAD && p->p_vaddr <= a && a < p->p_vaddr + p->p_memsz) return p->p_filesz != 0;
    }
    return false;
}

uint64_t CDASM::GetCodeSize() const {
    uint64_t n = 0;
    for (uint32_t i = 0; file_ && i < file_->sectionCount; ++i)
        if (IsExportedSection(i) && (file_->sections[i].sh_flags & SHF_EXECINSTR)) n += file_->sections[i].sh_size;
    return n;
}

uint64_t CDASM::GetDataSize() const {
    uint64_t n = 0;
    for (uint32_t i = 0; file_ && i < file_->sectionCount; ++i)
        if (IsExportedSection(i) && !(file_->sections[i].sh_flags & SHF_EXECINSTR)) n += file_->sections[i].sh_size;
    return n;
}

size_t CDASM::GetMaxSectionNameLen() const {
    size_t n = 0;
    for (uint32_t i = 0; file_ && i < ELF_GetNumSections(file_); ++i)
        if (const char* name = ELF_GetSectionName(file_, i)) n = std::max(n, std::strlen(name));
    return n;
}

int32_t CDASM::ExecSectionOf(uint64_t address) const {
    for (uint32_t i = 0; i < ELF_CodeSectionCount; ++i)
        if (ELF_CodeSections[i].address <= address && address < ELF_CodeSections[i].address + ELF_CodeSections[i].size)
            return int32_t(ELF_CodeSections[i].index);
    return -1;
}

// ---- names and labels ------------------------------------------------------------------------

void CDASM::BuildSymbolNames() {
    for (DASM_SYMBOL& s : symbols_) {
        const ELF_SYM_HANDLE h = ELF_GetElfSymHandle(file_, uint32_t(s.index));
        const char* raw = h ? ELF_GetSymName(h) : nullptr;
        const char* shown = (options_.flags & DASM_OPT_DEMANGLE) && h ? ELF_GetSymNameDemangled(h) : raw;
        s.name = shown ? std::string(shown).substr(0, 1023) : std::string();
    }
    // Names defined at more than one address need labels of their own.
    std::vector<int32_t> order;
    for (const DASM_SYMBOL& s : symbols_)
        if (!s.name.empty() && s.kind) order.push_back(s.index);
    std::sort(order.begin(), order.end(), [&](int32_t a, int32_t b) {
        return symbols_[size_t(a)].name < symbols_[size_t(b)].name;
    });
    std::vector<bool> ambiguous(symbols_.size(), false);
    for (size_t k = 0; k < order.size();) {
        size_t e = k + 1;
        while (e < order.size() && symbols_[size_t(order[e])].name == symbols_[size_t(order[k])].name) ++e;
        for (size_t x = k; x < e; ++x)
            for (size_t y = k; y < e; ++y)
                if (symbols_[size_t(order[x])].address != symbols_[size_t(order[y])].address)
                    ambiguous[size_t(order[x])] = true;
        k = e;
    }
    for (DASM_SYMBOL& s : symbols_) {
        s.label = s.name;
        if (ambiguous[size_t(s.index)]) {
            const std::string unique = MakeUniqueLabel(s.index);
            if (!unique.empty()) s.label = unique;
        }
    }
    // One file may define a static name twice (crtstuff.c does): the label must
    // still name one address, so a repeated one gets the symbol's index.
    std::map<std::string, uint64_t> taken;
    for (DASM_SYMBOL& s : symbols_) {
        if (!s.kind || !ambiguous[size_t(s.index)] || !NameUsable(s.label)) continue;
        const auto [it, inserted] = taken.emplace(s.label, s.address);
        if (!inserted && it->second != s.address) s.label += DasmFormat("_%d", int(s.index));
    }
}

// "stem.name" with the stem of the symbol's source file, else "name_section".
std::string CDASM::MakeUniqueLabel(int32_t index) const {
    const DASM_SYMBOL& s = symbols_[size_t(index)];
    if (!NameUsable(s.name)) return {};
    // The file symbol a local symbol belongs to is the last STT_FILE before it.
    std::string fileName;
    const Elf64_Sym* e = ELF_GetElfSym(file_, uint32_t(index));
    if (e && ELF64_ST_BIND(e->st_info) == STB_LOCAL)
        for (int32_t i = index - 1; i >= 0; --i) {
            const Elf64_Sym* f = ELF_GetElfSym(file_, uint32_t(i));
            if (f && ELF64_ST_TYPE(f->st_info) == STT_FILE) {
                const ELF_SYM_HANDLE h = ELF_GetElfSymHandle(file_, uint32_t(i));
                if (const char* n = h ? ELF_GetSymName(h) : nullptr) fileName = n;
                break;
            }
        }
    if (fileName.empty()) {
        const int64_t section = ELF_GetElfSymSectionIndex(file_, uint32_t(index));
        if (section < 0) return {};
        return DasmFormat("%s_%d", s.name.c_str(), int(section));
    }
    fileName = QFileInfo(QString::fromStdString(fileName)).fileName().toStdString();
    std::string stem = fileName.substr(0, std::min<size_t>(fileName.find('.'), 2047));
    for (char& c : stem)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '$') c = '_';
    return stem + "." + s.name;
}

// ---- label list and callers ------------------------------------------------------------------

void CDASM::CollectLabels() {
    labels_.reserve(1024);
    std::vector<int32_t> sorted;
    for (const DASM_SYMBOL& s : symbols_)
        if (s.kind) sorted.push_back(s.index);
    std::stable_sort(sorted.begin(), sorted.end(),
                     [&](int32_t a, int32_t b) { return symbols_[size_t(a)].address < symbols_[size_t(b)].address; });
    const uint64_t align = std::max(ELF_CodeAlignment, 1u);
    for (int32_t index : sorted) {
        if (SelectFunction(index) != 1) continue;
        const DASM_SYMBOL& s = symbols_[size_t(index)];
        labels_.push_back(s.address);
        if (s.kind != 3) continue;
        // Instruction by instruction from the function's start: the cache may not
        // hold an instruction start that follows data it could not tell apart.
        for (uint64_t a = s.address, step = align; a < s.end; a += step) {
            step = align;
            if (IsData(a) || !CORE_IsInitialised() || AnalyzeInst(a, nullptr) < 0 || !inst_.size) continue;
            step = inst_.size;
            // A literal load or an ADR into data names its word.
            if ((inst_.loads || inst_.hasTarget) && inst_.target && inst_.target != kAsmExportModelNone && IsData(inst_.target))
                literals_.insert(inst_.target);
            if (!inst_.branches || !inst_.target || inst_.target == kAsmExportModelNone) continue;
            labels_.push_back(inst_.target);
            const DASM_SYMBOL caller = function_.symbol;
            if (FindSymbolAt(inst_.target, true, DASM_FUNCTION) == -1) continue;
            if (symbol_.index == caller.index || caller.index < 0) continue;
            std::vector<int32_t>& list = callers_[size_t(symbol_.index)];
            if (std::find(list.begin(), list.end(), caller.index) == list.end()) list.push_back(caller.index);
        }
    }
    SelectFunction(-1);
}

void CDASM::CollectTableTargets(uint32_t index) {
    SelectSection(int32_t(index));
    inst_ = Analysis{};
    ClearBlock();
    const uint64_t align = std::max(ELF_CodeAlignment, 1u);
    uint64_t a = section_.start;
    while (a < section_.end) {
        UpdateBlockInfo(a);
        if (block_.start >= block_.end || block_.start != a) {
            a += align;
            continue;
        }
        if (block_.kind == DASM_BLOCK_TBB || block_.kind == DASM_BLOCK_TBH) {
            labels_.push_back(block_.start - 4);
            for (uint64_t o = 0; o + block_.itemSize <= block_.size; o += block_.itemSize) {
                uint64_t v = 0;
                if (ReadDataItem(block_.start + o, uint32_t(block_.itemSize), &v) == 0 && v)
                    labels_.push_back(block_.start + 2 * v);
            }
        } else if (block_.kind == DASM_BLOCK_WORD_TABLE) {
            labels_.push_back(block_.start);
            for (uint64_t o = 0; o + block_.itemSize <= block_.size; o += block_.itemSize) {
                uint64_t v = 0;
                if (ReadDataItem(block_.start + o, uint32_t(block_.itemSize), &v) == 0)
                    labels_.push_back(v == kAsmExportModelNone ? v : v & ~(align - 1));
            }
        } else if (block_.kind == DASM_BLOCK_CODE && FindSymbolAt(block_.start, false, DASM_FUNCTION) < 0) {
            // Code outside every function (hand-written library code) branches too:
            // its targets need labels as the functions' do.
            const Block code = block_;
            for (uint64_t at = code.start; at < code.end; at += align) {
                CORE_INST_INFO cached{};
                if (IsData(at) || !CORE_IsInitialised() || CORE_LoadCachedInst(at, &cached) <= 0 || !cached.size) continue;
                AnalyzeInst(at, nullptr);
                if (inst_.branches && inst_.target && inst_.target != kAsmExportModelNone) labels_.push_back(inst_.target);
            }
            block_ = code;
        }
        a = block_.end;
    }
}

// ---- lookups ---------------------------------------------------------------------------------

int CDASM::FindSymbolAt(uint64_t address, bool exact, int preference) {
    static const int kAll[] = {3, 2, 1};
    const int one[] = {preference};
    const int* kinds = preference >= 1 && preference <= 3 ? one : kAll;
    const int n = preference >= 1 && preference <= 3 ? 1 : 3;
    int32_t found = -1;
    for (int k = 0; k < n && found < 0; ++k) {
        const std::vector<int32_t>& list = byAddr_[kinds[k]];
        // The last symbol starting at or below the address.
        auto it = std::upper_bound(list.begin(), list.end(), address,
                                   [&](uint64_t a, int32_t i) { return a < symbols_[size_t(i)].address; });
        while (it != list.begin()) {
            --it;
            const DASM_SYMBOL& s = symbols_[size_t(*it)];
            if (exact && s.address != address) break;
            if (!NameUsable(s.name)) continue;
            if (exact || address < s.end || (s.size == 0 && s.address == address)) {
                found = *it;
                // Among several at the address, the first of the table.
                while (it != list.begin() && symbols_[size_t(*(it - 1))].address == s.address) {
                    --it;
                    if (NameUsable(symbols_[size_t(*it)].name) && (exact || address < symbols_[size_t(*it)].end))
                        found = std::min(found, *it);
                }
            }
            break;
        }
    }
    if (found < 0) {
        symbol_ = DASM_SYMBOL{};
        return -1;
    }
    if (found == symbol_.index) return 0;
    symbol_ = symbols_[size_t(found)];
    return 1;
}

int CDASM::SelectSymbol(int32_t index) {
    if (index < 0 || size_t(index) >= symbols_.size()) {
        symbol_ = DASM_SYMBOL{};
        return -1;
    }
    if (index == symbol_.index) return 0;
    symbol_ = symbols_[size_t(index)];
    return 1;
}

int CDASM::SelectFunction(int32_t index) {
    if (index == function_.index && index >= 0) return 0;
    const bool previousTail = function_.tailOptimized;
    function_ = Function{};
    function_.index = index;
    if (index >= 0 && size_t(index) < symbols_.size()) function_.symbol = symbols_[size_t(index)];
    const DASM_SYMBOL& s = function_.symbol;
    const uint64_t step = std::max(CORE_LayerInfo().minInstLen, 1u);
    if (index >= 0 && s.end > s.address && s.end >= step) {
        // The last real instruction (alignment padding skipped) decides whether
        // execution runs on into the code that follows.
        for (uint64_t a = s.end - step;; a -= step) {
            CORE_INST_INFO cached{};
            if (!IsData(a) && CORE_IsInitialised() && CORE_LoadCachedInst(a, &cached) > 0 && cached.size) {
                CORE_INST_INFO info{};
                InstRecord(a, &info);
                if (!(info.flags & CORE_CLASS_FILLER)) {
                    function_.tailOptimized = !(info.flags & CORE_CLASS_FLOW);
                    break;
                }
            }
            if (a < s.address + step) break;
        }
    }
    function_.alignAllowed = !previousTail;
    return 1;
}

bool CDASM::IsData(uint64_t address) const { return CORE_IsInCodeRegion(address) == 1; }

int CDASM::AnalyzeInst(uint64_t address, const char* text) {
    if (address == inst_.address && !text) return 0;
    inst_ = Analysis{};
    CORE_INST_INFO info{};
    if (!InstRecord(address, &info)) return -1;
    inst_.address = address;
    inst_.size = info.size;
    inst_.set = InstSet(info);
    inst_.target = info.value64 == kAsmExportModelNone ? 0 : info.value64;
    inst_.loads = (info.flags & CORE_CLASS_LOADS_DATA) != 0;
    inst_.branches = (info.flags & CORE_CLASS_HAS_DEST) != 0;
    inst_.flow = (info.flags & CORE_CLASS_FLOW) != 0;
    inst_.hasTarget = (info.flags & CORE_CLASS_HAS_TARGET) != 0;
    if (text) {
        const char* blank = std::strchr(text, ' ');
        const size_t n = blank ? size_t(blank - text) : std::strlen(text);
        if (n >= 1 && n <= 64) inst_.mnemonic.assign(text, n);
        if (blank) {
            while (*blank == ' ') ++blank;
            inst_.firstReg = GetRegisterIndex(blank);
        }
        if (const char* bracket = std::strchr(text, '[')) inst_.baseReg = GetRegisterIndex(bracket + 1);
    }
    return 1;
}

int CDASM::GetRegisterIndex(const char* text) {
    static const char* const kNames[] = {"R0", "R1", "R2", "R3",  "R4",  "R5", "R6", "R7",
                                         "R8", "R9", "R10", "R11", "R12", "SP", "LR", "PC"};
    for (int i = 15; i >= 0; --i)
        if (strncasecmp(text, kNames[i], std::strlen(kNames[i])) == 0) return i;
    return -1;
}

// ---- memory blocks ---------------------------------------------------------------------------

int CDASM::FindBlockEnd(uint64_t address, uint64_t* end) {
    const int64_t entry = CORE_FindFuncIndexByAddr(address);
    uint64_t limit = section_.end;
    if (entry >= 0) {
        const char* name = nullptr;
        const char* cls = nullptr;
        uint64_t s = 0, e = 0;
        uint8_t c = 0;
        if (CORE_GetMappingEntry(entry, &name, &cls, &s, &e, &c) == 0 && e > address) limit = std::min(limit, e);
    }
    const uint64_t align = std::max(ELF_CodeAlignment, 1u);
    const uint64_t step = std::max(CORE_LayerInfo().minInstLen, 1u);
    // A function that starts inside the block ends it.
    const DASM_SYMBOL saved = symbol_;
    for (uint64_t a = address + align; a < limit; a += step)
        if (FindSymbolAt(a, true, DASM_FUNCTION) == 1 || (symbol_.index >= 0 && symbol_.index != saved.index)) {
            limit = a;
            break;
        }
    symbol_ = saved;
    *end = limit;
    return limit > address ? 0 : -1;
}

int CDASM::UpdateBlockInfo(uint64_t address) {
    if (address == block_.start && block_.end > block_.start) return 0;
    uint64_t end = 0;
    if (FindBlockEnd(address, &end) < 0) {
        DasmReport("failed to update information for the memory block starting at %.8llX", (unsigned long long)address);
        ClearBlock();
        return -1;
    }
    block_.start = address;
    block_.end = end;
    block_.size = end - address;
    if (!IsData(address)) {
        block_.kind = DASM_BLOCK_CODE;
        block_.itemSize = std::min<uint64_t>(block_.size, 4);
        return 1;
    }
    block_.kind = DASM_BLOCK_LITERALS;
    block_.itemSize = std::min<uint64_t>(block_.size, 4);
    // The instruction in front of the data says what it is (alignment padding skipped).
    // Data that opens its section (a vector table at the start of .text) has none.
    uint64_t p = address - 2;
    for (CORE_INST_INFO info{}; p >= 2 && p < address && InstRecord(p, &info) && (info.flags & CORE_CLASS_FILLER);)
        p -= 2;
    uint32_t word = 0;
    if (p >= 2 && p - 2 >= section_.start && ReadInstWord(p - 2, &word) == 0) {
        const uint32_t table = word & ~0x000F000Fu;
        if (table == 0xE8D0F000u || table == 0xE8D0F010u) {
            block_.kind = table == 0xE8D0F000u ? DASM_BLOCK_TBB : DASM_BLOCK_TBH;
            block_.itemSize = block_.kind == DASM_BLOCK_TBB ? 1 : 2;
            // The padding behind an odd table belongs to it.
            uint64_t next = 0;
            if (end < section_.end && FindBlockEnd(end, &next) == 0 && next == end + 2 && IsData(end)) {
                block_.end = next;
                block_.size = next - address;
            }
        } else if ((word & 0xF000u) == 0xF000u &&
                   ((word & 0xFFF00FC0u) == 0xF8500000u || (word & 0x0E500010u) == 0x06100000u)) {
            block_.kind = DASM_BLOCK_WORD_TABLE;
        }
    }
    return 1;
}

// ---- reading ---------------------------------------------------------------------------------

int CDASM::ReadDataItem(uint64_t address, uint32_t size, uint64_t* value) {
    if (size != 1 && size != 2 && size != 4) {
        DasmReport("invalid data item size");
        return -1;
    }
    if (!section_.data || address < section_.start || address + size > section_.end) {
        DasmReport("data item address range out of bounds");
        return -1;
    }
    const uint8_t* p = section_.data + (address - section_.start);
    uint64_t v = 0;
    for (uint32_t i = 0; i < size; ++i) v |= uint64_t(p[bigEndian_ ? i : size - 1 - i]) << (8 * (size - 1 - i));
    *value = v;
    return 0;
}

int CDASM::ReadInstWord(uint64_t address, uint32_t* word) {
    uint64_t v = 0;
    CORE_INST_INFO info{};
    const bool thumb = InstRecord(address, &info) && InstSet(info) == 1;
    // A 16-bit Thumb instruction at the end of its section is read alone (upper half).
    if (thumb && info.size == 2 && address + 4 > section_.end) {
        if (ReadDataItem(address, 2, &v) < 0) return -1;
        *word = uint32_t(v) << 16;
        return 0;
    }
    if (ReadDataItem(address, 4, &v) < 0) return -1;
    *word = uint32_t(v);
    if (thumb) *word = (*word << 16) | (*word >> 16);
    return 0;
}

bool CDASM::InLoadedFileBytes(uint64_t value, bool physical) const {
    const uint64_t a = ELF_TargetToFileAddr(value, 0, 0);
    for (uint32_t k = 0; k < ELF_GetNumProgramHeaders(file_); ++k) {
        const Elf64_Phdr* p = ELF_GetProgramHeader(file_, k);
        if (!p || p->p_type != PT_LOAD) continue;
        if (physical ? (p->p_paddr <= a && a <= p->p_paddr + p->p_filesz)
                     : (p->p_vaddr <= a && a < p->p_vaddr + p->p_memsz))
            return p->p_filesz != 0;
    }
    return false;
}

uint32_t CDASM::AccessSize(uint64_t address) const {
    const uint32_t n = CORE_GetRegionAccessSize(address);
    return n == 8 ? 8 : 4;
}

int CDASM::ReadPointer(uint64_t address, uint64_t* value) {
    uint64_t v = *value;
    const uint32_t n = AccessSize(address);
    if (n <= 4) ReadDataItem(address, n, &v);
    *value = v;
    if (v == kAsmExportModelNone || FindSymbolAt(v, false, DASM_ANY) < 0) return 1;
    if (symbol_.index >= 1 && (InLoadedFileBytes(v, true) || (InLoadedFileBytes(v, false) && symbol_.kind == 2)))
        return 2;
    return 1;
}

// ---- label texts -----------------------------------------------------------------------------

int CDASM::GetLabelForAddr(uint64_t address, std::string* text) {
    text->clear();
    uint32_t n = 0;
    const auto it = std::lower_bound(labels_.begin(), labels_.end(), address);
    const bool listed = it != labels_.end() && *it == address;
    if (listed && FindSymbolAt(address, false, DASM_FUNCTION) >= 0) {
        const DASM_SYMBOL f = symbol_;
        for (auto p = it; p != labels_.begin();) {
            --p;
            if (*p < f.address || *p >= std::max(f.end, f.address + 1)) break;
            ++n;
        }
    }
    if (FindSymbolAt(address, false, DASM_FUNCTION) < 0 && FindSymbolAt(address, false, DASM_UNTYPED) < 0) {
        // A branch target in code outside every symbol still needs a name the assembler can resolve.
        if (!listed) return -1;
        *text = DasmFormat("_code_%.08llX", (unsigned long long)address);
        return 0;
    }
    if (symbol_.label.empty()) return -1;
    if (address == symbol_.address && NameUsable(symbol_.name)) *text = symbol_.label;
    else if (n == 0 || !listed)
        *text = DasmFormat("%s+0x%llX", symbol_.label.c_str(), (unsigned long long)(address - symbol_.address));
    else *text = DasmFormat("_%s_%u", symbol_.label.c_str(), n);
    return 0;
}

int CDASM::PrintSymbolLabel(int32_t index, uint64_t address, std::string* text) {
    SelectSymbol(index);
    text->clear();
    if (symbol_.index < 0 || symbol_.label.empty()) return -1;
    if (address < symbol_.address) {
        DasmReport("cannot print symbol label: label value out of bounds");
        return -1;
    }
    const uint32_t offset = uint32_t(address - symbol_.address);
    // The assembler sets the Thumb bit of a Thumb function's address itself.
    if (offset == 0 || (offset == 1 && symbol_.kind == 3 && symbol_.thumb)) *text = symbol_.label;
    else *text = DasmFormat("%s+0x%X", symbol_.label.c_str(), offset);
    return 0;
}

int CDASM::PrintSectionLabel(uint64_t address, std::string* text) {
    text->clear();
    const int32_t s = ExecSectionOf(address);
    if (s < 0) return -1;
    const uint64_t start = ELF_GetSectionAddr(file_, uint32_t(s));
    const char* name = ELF_GetSectionName(file_, uint32_t(s));
    if (start > address || !name || !*name) return -1;
    *text = address == start ? std::string(name)
                             : DasmFormat("%s+0x%llX", name, (unsigned long long)(address - start));
    return 0;
}

int CDASM::SelectSection(int32_t index) {
    if (index < 0) return -1;
    if (index == section_.index) return 0;
    section_ = Section{};
    section_.index = index;
    section_.start = ELF_GetSectionAddr(file_, uint32_t(index));
    section_.size = ELF_GetSectionSize(file_, uint32_t(index));
    section_.end = section_.start + section_.size;
    section_.flags = ELF_GetSectionFlags(file_, uint32_t(index));
    section_.type = uint32_t(index) < file_->sectionCount ? file_->sections[index].sh_type : SHT_PROGBITS;
    section_.data = ELF_GetSectionData(file_, uint32_t(index));
    const char* name = ELF_GetSectionName(file_, uint32_t(index));
    section_.name = name ? name : "";
    if (!section_.data) {
        DasmReport("the data pointer of ELF data section %d is invalid", int(index));
        return -1;
    }
    if (section_.name.empty()) {
        DasmReport("failed to obtain the name of ELF data section %d", int(index));
        return -1;
    }
    return 1;
}

void CDASM::AddProgress(uint64_t bytes, uint64_t total) {
    if (!total) return;
    progress_ += double(bytes) / double(total) * 100.0;
    const int percent = int(progress_);
    if (percent != lastPercent_) {
        lastPercent_ = percent;
        if (g_progress) g_progress(percent);
    }
}

uint32_t CDASM::OperandColumn() const { return std::max(CORE_LayerInfo().maxMnemonicLen, 4u) + 1; }
