/*
 * Splits the parser's macro texts into names and values and answers look-ups from the resulting
 * table. A look-up that finds the table empty has it built first, and the value and qualified-name
 * queries both go through ELFW_FindMacro. That function holds ELFW_Mutex while the builder locks
 * it again, so the mutex has to be recursive.
 */
#include "elfw_macros.h"

#include <QDir>
#include <QMutexLocker>

#include "elf_dwarf.h"
#include "elfw_file_queries.h"
#include "elfw_source_files.h"
#include "elfw_state.h"
#include "elfw_sym_props.h"
#include "gui_util.h"

QMultiHash<QString, ELFW_MACRO> ELFW_MacroTable;

namespace {

QString Normalized(const QString& path) { return QDir::cleanPath(GuiUtil::NormalizePath(path)); }

}  // namespace

void ELFW_BuildMacroTable() {
    QMutexLocker lock(&ELFW_Mutex);
    if (!ELFW_MacroTable.isEmpty() || !ELF_IsFileValid(ELFW_File)) return;
    const uint32_t n = ELF_GetNumMacros(ELFW_File);
    // Macros of one unit share its path, so the path is cleaned and turned into a file id once per
    // unit.
    QHash<uint32_t, uint32_t> unitIds;
    for (uint32_t k = 0; k < n; k++) {
        const ELF_MACRO* m = ELF_GetMacro(ELFW_File, k);
        if (!m || !m->text || !*m->text) continue;
        const QString text = QString::fromUtf8(m->text);
        const qsizetype blank = text.indexOf(QLatin1Char(' '));
        ELFW_MACRO macro;
        // The first blank splits the text: "MAX 10 + 1" gives the name MAX and the value "10 + 1";
        // without a blank the value stays empty.
        macro.name = blank < 0 ? text : text.left(blank);
        macro.value = blank < 0 ? QString() : text.mid(blank + 1);
        auto id = unitIds.find(m->unitIndex);
        if (id == unitIds.end())
            id = unitIds.insert(m->unitIndex,
                                ELFW_GetFileIdByPathEx(Normalized(ELFW_GetCompUnitPath(m->unitIndex))));
        macro.fileId = *id;
        macro.line = m->line;
        ELFW_MacroTable.insert(macro.name, macro);
    }
}

ELFW_MACRO ELFW_FindMacro(const QString& name, const CSrcLoc& loc, uint8_t* found, uint32_t* count) {
    QMutexLocker lock(&ELFW_Mutex);
    if (found) *found = 0;
    if (ELFW_MacroTable.isEmpty()) ELFW_BuildMacroTable();
    const QList<ELFW_MACRO> defs = ELFW_MacroTable.values(name);
    if (count) *count = static_cast<uint32_t>(defs.size());
    const ELFW_MACRO* selected = nullptr;
    if (defs.size() == 1) {
        selected = &defs[0];
    } else if (ELFW_IsSrcLocValid(loc)) {
        const QString p = Normalized(ELFW_GetFilePath(loc.file));
        for (const ELFW_MACRO& d : defs)
            if (Normalized(ELFW_GetFilePath(d.fileId)) == p && d.line <= loc.line &&
                (!selected || d.line > selected->line))
                selected = &d;
    } else if (!defs.isEmpty()) {
        selected = &defs[0];
    }
    if (!selected) return {};
    if (found) *found = 1;
    return *selected;
}

QString ELFW_GetMacroValue(const QString& name, const CSrcLoc& loc) { return ELFW_FindMacro(name, loc).value; }

QString ELFW_GetMacroQualifiedName(const QString& name, const CSrcLoc& loc) {
    uint8_t found = 0;
    uint32_t count = 0;
    const ELFW_MACRO m = ELFW_FindMacro(name, loc, &found, &count);
    if (!found) return QString();
    if (count < 2) return name;
    return GuiUtil::GetFileName(ELFW_GetFilePath(m.fileId)) + QStringLiteral("::") + name;
}

// Takes no lock itself; ELFW_Close calls it with ELFW_Mutex held.
void ELFW_ClearMacros() { ELFW_MacroTable.clear(); }
