#include "elfw_addr_ranges.h"

#include <QMutexLocker>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "app_log.h"
#include "elf_die.h"
#include "elf_die_size.h"
#include "elf_forms.h"
#include "elf_loc_types.h"
#include "elf_program_tables.h"
#include "elf_type_text.h"
#include "elfw_core_services.h"
#include "elfw_handles.h"
#include "elfw_state.h"
#include "gui_util.h"

namespace {

uint64_t (*g_FramePc)() = nullptr;
QStringList (*g_RegisterNames)(uint32_t) = nullptr;
char g_RegisterName[2048];

}  // namespace

namespace {

// The symbol's address ranges; joined where they meet or lie within the core's
// merge gap of each other when `join` is set. `first` is the start of the first
// piece as the file lists it, before any sort; `exact` the pieces before the join.
QList<AddrRange> JoinedPieces(ELF_SYM_HANDLE h, bool join = true, uint64_t* first = nullptr,
                              QList<AddrRange>* exact = nullptr) {
    auto query = ELF_AddrCorrections.count ? ELF_GetSymTargetAddrRanges : ELF_GetSymAddrRanges;
    // Most symbols have one range: the buffer for a few is on the stack.
    constexpr uint32_t kFew = 16;
    ELF_ADDR_RANGE few[kFew];
    std::vector<ELF_ADDR_RANGE> many;
    ELF_ADDR_RANGE* pairs = few;
    uint32_t n = query(h, kFew, few);
    if (n == 0) return {};
    if (n > kFew) {
        many.resize(n);
        pairs = many.data();
        n = std::min(n, query(h, n, pairs));
    }
    QList<AddrRange> ranges;
    ranges.reserve(n);
    for (uint32_t i = 0; i < n; i++) {
        const ELF_ADDR_RANGE& p = pairs[i];
        // An empty range of a list covers no address, as in a location list;
        // a symbol's one range of size 0 still gives its address.
        if (n > 1 && p.end <= p.start) continue;
        if (p.end > p.start || p.start != 0) ranges.append({p.start, p.end > p.start ? p.end - p.start : 0});
    }
    if (first && !ranges.isEmpty()) *first = ranges.first().start;
    if (exact && ranges.size() > 1) *exact = ranges;  // one piece: the range itself
    if (join && ranges.size() > 1) CoalesceAddrRanges(ranges, ELFW_CoreRangeMergeGap());
    return ranges;
}

// Where a function is entered: its DW_AT_entry_pc when it gives an address,
// else the start of its first listed piece. A function split into a hot and a
// cold part lists the part it is entered by first, wherever the linker put the
// other (gdb and the symbol table take the same address).
uint64_t EntryAddress(ELF_SYM_HANDLE h, uint64_t firstListed) {
    constexpr uint16_t kSubprogram = 0x2E, kEntryPc = 0x52;  // DW_TAG_subprogram, DW_AT_entry_pc
    ELF_FILE* file = nullptr;
    DWA_DIE die = ELFW_IsDieHandle(h) ? ELF_GetDieByHandle(h, &file) : nullptr;
    uint64_t entry = 0;
    if (!die || DWA_Tag(die) != kSubprogram || !ELF_IsAddressForm(DWA_AttrForm(die, kEntryPc)) ||
        !DWA_AttrValue(die, kEntryPc, &entry))
        return firstListed;
    if (ELF_AddrCorrections.count) ELF_MapFileToTarget(entry, &entry);
    return entry;
}

}  // namespace

QList<AddrRange> ELFW_ReadSymExactAddrPieces(ELF_SYM_HANDLE h) {
    QMutexLocker lock(&ELFW_Mutex);
    return JoinedPieces(h, false);
}

QList<AddrRange> ELFW_GetSymAddrPieces(ELF_SYM_HANDLE h) {
    QMutexLocker lock(&ELFW_Mutex);
    return JoinedPieces(h);
}

AddrRange ELFW_CalcSymAddrRange(ELF_SYM_HANDLE h, QList<AddrRange>* pieces, QList<AddrRange>* exact) {
    QMutexLocker lock(&ELFW_Mutex);
    uint64_t firstListed = 0;
    const QList<AddrRange> ranges = JoinedPieces(h, true, &firstListed, exact);
    if (pieces) *pieces = ranges;
    if (ranges.size() > 1 && !ELFW_MultiPieceWarned) {
        LogToFile(GuiUtil::GetFileName(ELFW_ProgramPath) +
                  QStringLiteral(" contains functions with multi-piece address ranges. These are currently not "
                                 "supported and reduced to first piece."));
        ELFW_MultiPieceWarned = true;
    }
    if (ranges.size() > 1) {
        const uint64_t entry = EntryAddress(h, firstListed);
        for (const AddrRange& r : ranges)
            if (entry >= r.start && entry - r.start < std::max<uint64_t>(r.size, 1)) return r;
    }
    return ranges.isEmpty() ? AddrRange{} : ranges.first();
}

void ELFW_SetFramePcSource(uint64_t (*source)()) {
    QMutexLocker lock(&ELFW_Mutex);
    g_FramePc = source;
}

uint64_t ELFW_GetCurrentFramePC() { return g_FramePc ? g_FramePc() : ~0ull; }

void ELFW_SetRegisterNameSource(QStringList (*source)(uint32_t)) {
    QMutexLocker lock(&ELFW_Mutex);
    g_RegisterNames = source;
}

const char* ELFW_GetRegisterName(uint32_t reg) {
    if (reg == ELF_REG_SAME_VALUE) return "same as caller";
    if (reg == ELF_REG_UNDEFINED) return "<undefined>";
    const QStringList names = g_RegisterNames ? g_RegisterNames(reg) : QStringList();
    if (!names.isEmpty())
        std::snprintf(g_RegisterName, sizeof g_RegisterName, "%s", names.first().toUtf8().constData());
    else
        std::snprintf(g_RegisterName, sizeof g_RegisterName, "R%u", reg);
    return g_RegisterName;
}

ELF_SYM_HANDLE ELFW_GetFuncPtrTarget(ELF_SYM_HANDLE h) {
    QMutexLocker lock(&ELFW_Mutex);
    ELF_FILE* file = nullptr;
    DWA_DIE die = ELFW_IsDieHandle(h) ? ELF_GetDieByHandle(h, &file) : nullptr;
    DWA_DIE t = die ? ELF_GetSymTypeDie(file, die, false) : nullptr;
    if (!t) return 0;
    uint64_t tag = ELF_GetDieInfo(file, ELF_GetDieKey(t)) ? ELF_GetDieInfo(file, ELF_GetDieKey(t))->tag : 0;
    if (tag != 0x0F && tag != 0x1F) return 0;
    static const uint64_t stops[] = {0x01, 0x02, 0x04, 0x0F, 0x10, 0x13, 0x15, 0x17, 0x1F, 0x24, 0x2E, 0x3B};
    DWA_DIE d = t;
    for (int depth = 0;; depth++) {
        d = ELF_GetRefDie(file, d, 0x49);
        if (!d || depth > 64) return 0;
        const ELF_DIE_INFO* info = ELF_GetDieInfo(file, ELF_GetDieKey(d));
        tag = info ? info->tag : 0;
        if (std::find(std::begin(stops), std::end(stops), tag) != std::end(stops)) break;
    }
    if (DWA_DIE def = ELF_GetDefinition(file, d)) d = def;
    if (ELF_GetTypeSize(file, d) == 0)
        if (DWA_DIE full = ELF_FindDefinitionByName(file, d)) d = full;
    const ELF_SYM_HANDLE target = ELF_MakeDieHandle(file, d);
    const uint32_t kind = ELF_GetSymKind(target);
    return kind == 21 || kind == 46 || kind == 29 ? target : 0;
}

bool ELFW_CheckProducers(QString* out) {
    QStringList producers;
    {
        QMutexLocker lock(&ELFW_Mutex);
        producers = ELFW_Producers;
    }
    bool marked = false;
    for (const QString& p : std::as_const(producers)) {
        if (!p.split(QLatin1Char(' ')).contains(QStringLiteral("GHS"))) continue;
        if (out) {
            if (marked) *out += QStringLiteral(", ");
            *out += QLatin1Char('\'') + p + QLatin1Char('\'');
        }
        marked = true;
    }
    return !marked;
}

int ELFW_GetByteOrder() {
    QMutexLocker lock(&ELFW_Mutex);
    return ELF_GetFileSlot(ELFW_File) >= 0 ? ELF_GetByteOrder(ELFW_File) : 2;
}
