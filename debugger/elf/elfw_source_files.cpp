/*
 * Builds the per-file view of the program: its source paths, the functions that start in each file
 * and the address ranges they cover. The steps feed one another. The line information must be
 * ready before ELFW_BuildFileFuncs assigns functions to file ids, and ELFW_BuildFileAddrRanges
 * comes last because it walks the known paths and reads that assignment.
 */
#include "elfw_source_files.h"

#include <QDir>
#include <QMutexLocker>

#include "elf_die.h"
#include "elf_dwarf.h"
#include "elf_names.h"
#include "elfw_file_ids.h"
#include "elfw_inline_cfi.h"
#include "elfw_src_queries.h"
#include "elfw_state.h"
#include "elfw_sym_props.h"
#include "elfw_symbol_lists.h"
#include "gui_util.h"

QMultiHash<uint32_t, ELF_SYM_HANDLE> ELFW_FileFuncs;
QHash<uint32_t, AddrRange> ELFW_FileAddrRange;
QHash<uint32_t, QList<AddrRange>> ELFW_FileAddrRanges;

void ELFW_AddSourcePath(const char* name) {
    QMutexLocker lock(&ELFW_Mutex);
    const uint32_t id = ELFW_GetFileIdByPath(name);
    if (ELFW_FilePaths.contains(id)) return;
    const QString path = QDir::cleanPath(GuiUtil::CleanPath(QString::fromUtf8(name ? name : "")));
    ELFW_FilePaths.insert(id, path);
    ELFW_FileNames.insert(id, ELFW_GetPathFileName(path));
}

QString ELFW_GetCompUnitPath(uint32_t n) {
    QMutexLocker lock(&ELFW_Mutex);
    const ELF_SYM_HANDLE h = ELF_GetCompUnit(ELFW_File, n);
    if (!h) return QString();
    const char* name = ELF_GetSymNameDemangled(h);
    QString text = QString::fromUtf8(name ? name : "");
    ELFW_ResolveSrcPath(n, text);
    return text;
}

void ELFW_AddDebugInfoPaths() {
    QMutexLocker lock(&ELFW_Mutex);
    if (!ELF_IsFileValid(ELFW_File)) return;
    const uint32_t units = ELF_GetNumCompUnits(ELFW_File);
    for (uint32_t n = 0; n < units; n++) {
        ELFW_AddSourcePath(ELFW_GetCompUnitPath(n).toUtf8().constData());
        DWA_DIE unit = ELF_GetDieByHandle(ELF_GetCompUnit(ELFW_File, n));
        // The unit's file names are decoded once and kept by the parser.
        if (const ELF_UNIT_FILES* files = unit ? ELF_GetUnitSourceFiles(ELFW_File, unit) : nullptr)
            for (const std::string& f : files->names) ELFW_AddSourcePath(f.c_str());
    }
}

void ELFW_BuildFileFuncs() {
    QMutexLocker lock(&ELFW_Mutex);
    ELFW_FileFuncs.clear();
    auto add = [](ELF_SYM_HANDLE f) {
        const AddrRange r = ELFW_GetSymAddrRange(f);
        // The test is true exactly when start + size would wrap. Start 0xFFFFFFFFFFFFFFF0 with
        // size 0x20 leaves room for 0xF, so the end becomes all ones.
        const uint64_t end = r.size > ~r.start ? ~0ull : r.start + r.size;
        // Keeps a function whose start has line information or that has a line address further
        // inside. When no later line address exists the result is all ones, which is never below
        // `end`.
        if (!ELFW_HasLineInfo(r.start) && !(ELFW_GetNextLineAddr(r.start) < end)) return;
        const uint32_t id = ELFW_GetFileIdByAddr(r.start);
        if (id != 0xFFFFFFFFu) ELFW_FileFuncs.insert(id, f);
    };
    for (ELF_SYM_HANDLE f : std::as_const(ELFW_FuncList)) add(f);
    for (ELF_SYM_HANDLE e : ELFW_InlineExpansions.values()) add(e);
}

void ELFW_BuildFileAddrRanges() {
    QMutexLocker lock(&ELFW_Mutex);
    ELFW_FileAddrRange.clear();
    ELFW_FileAddrRanges.clear();
    for (auto it = ELFW_FilePaths.constBegin(); it != ELFW_FilePaths.constEnd(); ++it) {
        const uint32_t d = it.key();
        QList<AddrRange> ranges;
        // Entries of kind 29 add no range, though they stay listed in ELFW_FileFuncs.
        for (ELF_SYM_HANDLE f : ELFW_FileFuncs.values(d))
            if (ELFW_GetSymKind(f) != 29) ranges.append(ELFW_GetSymAddrRange(f));
        if (ranges.size() > 1) CoalesceAddrRanges(ranges, 0);
        if (ranges.isEmpty()) {
            // A file without code still gets an entry in both maps, so every known path has a key.
            ELFW_FileAddrRange.insert(d, AddrRange{});
            ELFW_FileAddrRanges.insert(d, {});
            continue;
        }
        const uint64_t s = ranges.first().start;
        const AddrRange& last = ranges.last();
        const uint64_t e = last.size > ~last.start ? ~0ull : last.start + last.size;
        // The single range spans the gaps between functions: {0x100, 0x20} and {0x200, 0x10} give
        // {0x100, 0x110}. The list stored next keeps them apart.
        ELFW_FileAddrRange.insert(d, AddrRange{s, e - s});
        ELFW_FileAddrRanges.insert(d, ranges);
    }
}

// Leaves ELFW_FilePaths and ELFW_FileNames as they are.
void ELFW_ClearSourceFiles() {
    ELFW_FileFuncs.clear();
    ELFW_FileAddrRange.clear();
    ELFW_FileAddrRanges.clear();
}
