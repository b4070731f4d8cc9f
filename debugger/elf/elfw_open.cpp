#include "elfw_open.h"

#include <QDateTime>
#include <QDebug>
#include <QElapsedTimer>
#include <QMutexLocker>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <latch>
#include <malloc.h>
#include <pthread.h>

#include <thread>

#include "app_log.h"
#include "elf_dwarf.h"
#include "elf_message.h"
#include "elf_open.h"
#include "elf_query.h"
#include "elfw_file_ids.h"
#include "elfw_file_queries.h"
#include "elfw_func_list.h"
#include "elfw_func_lookup.h"
#include "elfw_func_tree.h"
#include "elfw_inline_cfi.h"
#include "elfw_line_map.h"
#include "elfw_local_scope.h"
#include "elfw_macros.h"
#include "elfw_scope_names.h"
#include "elfw_segment_table.h"
#include "elfw_source_files.h"
#include "elfw_state.h"
#include "elfw_sym_queries.h"
#include "elfw_sym_search.h"
#include "elfw_symbol_lists.h"
#include "msg_parser.h"
#include "number_format.h"
#include "parser_log.h"
#include "text_util.h"

namespace {

ELFW_CORE_SERVICES g_Core{nullptr, nullptr};

// The parse is most of an open; the table steps share the rest.
constexpr uint32_t kParsePermille = 850;
constexpr uint32_t kTableSteps = 13;
std::atomic<uint32_t> g_TableSteps{kTableSteps};
std::atomic<bool> g_Parsing{false};

bool CorePluginReady() { return g_Core.pluginReady && g_Core.pluginReady(); }

// One timing line: the label, then the time since the parse ended.
void LogStep(const char* label, const QElapsedTimer& timer) {
    qDebug() << label << ELFW_ElapsedText(timer.nsecsElapsed()).constData();
    g_TableSteps.fetch_add(1, std::memory_order_relaxed);
}

void CollectProducers(ELF_FILE* file) {
    if (!ELF_IsFileValid(file)) return;
    const int32_t units = static_cast<int32_t>(ELF_GetNumCompUnits(file));
    for (int32_t n = 0; n < units; n++) {
        const QString producer = QString::fromUtf8(ELF_GetProducer(file, n));
        if (!producer.isEmpty() && !ELFW_Producers.contains(producer)) ELFW_Producers.append(producer);
    }
}

}  // namespace

void ELFW_SetCoreServices(const ELFW_CORE_SERVICES& services) {
    QMutexLocker lock(&ELFW_Mutex);
    g_Core = services;
}

bool ELFW_CorePluginReady() { return CorePluginReady(); }

uint32_t ELFW_CoreMinInstSize() {
    const uint32_t size = g_Core.minInstSize ? g_Core.minInstSize() : 2;
    return size ? size : 1;
}

bool ELFW_CoreIsInCodeRegion(uint64_t addr) { return g_Core.isInCodeRegion && g_Core.isInCodeRegion(addr); }

uint32_t ELFW_CoreInstSize(uint64_t addr) { return g_Core.instSize ? g_Core.instSize(addr) : 0; }

uint32_t ELFW_CoreRangeMergeGap() { return g_Core.rangeMergeGap ? g_Core.rangeMergeGap() : 1; }

uint32_t ELFW_OpenPermille() {
    if (g_Parsing.load(std::memory_order_relaxed)) return ELF_GetDwarfLoadPermille() * kParsePermille / 1000;
    const uint32_t steps = std::min(g_TableSteps.load(std::memory_order_relaxed), kTableSteps);
    return kParsePermille + steps * (1000 - kParsePermille) / kTableSteps;
}

QByteArray ELFW_ElapsedText(int64_t nanoseconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%lld.%03lld ms", static_cast<long long>(nanoseconds / 1000000),
                  static_cast<long long>((nanoseconds / 1000) % 1000));
    return QByteArray(text);
}

namespace {
// The parser's first error while ELFW_Open reads the file, on the opening
// thread only: the reason the caller names when the open fails.
QString g_OpenFailure;
thread_local bool t_Opening = false;

void LogOpenMessage(const ELF_MESSAGE* message) {
    MSG_ENTRY entry;
    if (t_Opening && message && (message->classBits & MSG_ERROR) && g_OpenFailure.isEmpty() &&
        MSG_FormatParserMessage(message, &entry) == 0)
        g_OpenFailure = QString::fromUtf8(entry.text);
    LogParserMessage(message);
}

// The sections the reader cut to what the file holds: the user learns that the
// program file is damaged and which of its parts the debugger reads.
void ReportBoundedSections(const ELF_FILE* f) {
    if (!f->declaredSectionSizes) return;
    for (uint32_t i = 0; i < f->sectionCount; i++) {
        const uint64_t declared = ELF_GetDeclaredSectionSize(f, i), held = f->sections[i].sh_size;
        if (declared == held) continue;
        const char* name = ELF_GetSectionName(f, i);
        LogWarning(QStringLiteral("Program file: section %1 declares 0x%2 bytes, of which the file holds 0x%3: only those are read")
                       .arg(QString::fromUtf8(name && *name ? name : "?"))
                       .arg(declared, 0, 16)
                       .arg(held, 0, 16));
    }
}
}  // namespace

int32_t ELFW_Open(const QString& path, const std::function<void()>& codeReadable) {
    QMutexLocker lock(&ELFW_Mutex);
    ELFW_Close();
    // Cleared before the tables read the first ranges, and not after them: the
    // warning of several pieces comes once for this program file, and not again
    // when a core's settings have the ranges read anew.
    ELFW_MultiPieceWarned = false;
    ELF_MessageCallback = LogOpenMessage;
    g_OpenFailure.clear();
    const QByteArray utf8 = path.toUtf8();
    if (ELF_OpenBusy || ELF_CloseBusy) {
        ELFW_File = nullptr;
        return -1;
    }
    g_TableSteps.store(0, std::memory_order_relaxed);
    g_Parsing.store(true, std::memory_order_relaxed);
    t_Opening = true;
    ELFW_File = ELF_Open(utf8.constData(), 1);
    t_Opening = false;
    g_Parsing.store(false, std::memory_order_relaxed);
    if (ELFW_File) g_OpenFailure.clear();
    if (!ELFW_File) {
        g_TableSteps.store(kTableSteps, std::memory_order_relaxed);
        return -1;
    }
    ReportBoundedSections(ELFW_File);
    if (CorePluginReady() && g_Core.setProgramFile && g_Core.setProgramFile(ELFW_File) != 0) {
        ELFW_Close();
        return -1;
    }
    ELFW_ProgramPath = path;
    QElapsedTimer timer;
    timer.start();

    // The ELF symbol list and its name index read only the ELF symbol and
    // section tables: they are built beside the steps up to the DWARF symbol
    // lists, none of which reads what they write (README, "Process-wide state").
    std::latch codeBoundsKnown(1);
    std::thread elfSyms([&codeBoundsKnown] {
        pthread_setname_np(pthread_self(), "KelvoElfSyms");
        ELFW_BuildElfSymList([&codeBoundsKnown] { codeBoundsKnown.count_down(); });
        ELFW_BuildElfSymNameIndex();
    });
    // The line map needs only the rows and the lowest code address: it starts
    // as soon as the ELF symbols give that, beside the steps up to the DWARF
    // symbol lists, which neither read nor write its tables.
    std::thread lineMap([file = ELFW_File, &codeBoundsKnown] {
        pthread_setname_np(pthread_self(), "KelvoLineMap");
        codeBoundsKnown.wait();
        ELFW_BuildLineMap(file);
    });
    CollectProducers(ELFW_File);
    LogStep("Initialized producers: ", timer);
    ELFW_SrcLang = ELF_IsFileValid(ELFW_File) ? ELFW_File->srcLanguage : ELF_SRC_LANG_NONE;
    ELFW_BuildSegmentTable(path);
    LogStep("Initialized program data segments: ", timer);

    // Rows of one file share their path text: the rows that follow it add nothing.
    const char* added = nullptr;
    ELF_ForEachLineEntry(ELFW_File, [&](uint32_t, const ELF_LINE_INFO& row) {
        if (row.path != added) ELFW_AddSourcePath(added = row.path);
    });
    LogStep("Initialized source file paths found in DWARF line number table: ", timer);
    ELFW_AddDebugInfoPaths();
    LogStep("Initialized source file paths found in DWARF debug information: ", timer);
    ELFW_BuildDwarfSymList(ELFW_InlineList, ELF_KIND_INLINE_FUNCS);
    ELFW_BuildDwarfSymList(ELFW_DwarfFuncList, ELF_KIND_FUNCS);
    ELFW_BuildDwarfSymList(ELFW_GlobalVarList, ELF_KIND_GLOBAL_VARS);
    ELFW_BuildDwarfSymList(ELFW_NamespaceList, ELF_KIND_NAMESPACES);
    ELFW_BuildDwarfSymList(ELFW_CompUnitList, ELF_KIND_COMP_UNITS);
    ELFW_BuildDwarfSymList(ELFW_TypeList, ELF_KIND_TYPES);
    LogStep("Initialized DWARF debug symbol lists: ", timer);
    // The types' names need only the DWARF: they are indexed while the line map
    // may still be under way.
    ELFW_BuildTypeNameIndex();
    elfSyms.join();
    LogStep("Initialized ELF debug symbol list: ", timer);
    lineMap.join();
    qDebug() << "Initialized source line mapping information (" << QString::number(ELFW_LineAddrs.size())
             << " items): " << ELFW_ElapsedText(timer.nsecsElapsed()).constData();
    // Nothing reads the parser's rows after the line map: they are its largest
    // table, and a program is debugged with the map alone.
    ELF_ReleaseLineRows(ELFW_File);
    if (codeReadable) {
        // The code's analysis beside the remaining tables adds the instruction
        // cache: the rows go back to the system first, or both make the open's peak.
        malloc_trim(0);
        codeReadable();
    }
    ELFW_BuildInlineExpansions();
    LogStep("Initialized function inline expansions: ", timer);
    ELFW_BuildFuncList();
    LogStep("Initialized functions list: ", timer);
    ELFW_BuildFuncTree();
    LogStep("Initialized function interval tree: ", timer);
    ELFW_BuildFileFuncs();
    LogStep("Initialized file function mapping: ", timer);
    ELFW_BuildFileAddrRanges();
    LogStep("Initialized file address ranges: ", timer);
    ELFW_BuildCfiTable();
    LogStep("Initialized call frame information: ", timer);

    qDebug() << "ELF-API wrapper initialized in" << " " << ELFW_ElapsedText(timer.nsecsElapsed()).constData();
    qDebug() << "Function count: " << ELFW_FuncList.size();
    qDebug() << "Global variable count: " << ELFW_GlobalVarList.size();
    ELFW_SymbolList = ELFW_GlobalVarList + ELFW_FuncList + ELFW_NamespaceList + ELFW_CompUnitList;
    // The first look-ups by name come right after the open, on the GUI thread
    // (the terminal's control block): the name indexes are tables of the open.
    ELFW_BuildNameIndexes();
    LogStep("Initialized symbol name indexes: ", timer);
    // The line rows and the steps' own buffers lie free in this thread's heap,
    // which the windows' tables, made on the GUI thread, do not reuse: they go back.
    malloc_trim(0);
    ELFW_TablesReady = true;
    g_TableSteps.store(kTableSteps, std::memory_order_relaxed);
    return 0;
}

QString ELFW_OpenFailure() {
    QMutexLocker lock(&ELFW_Mutex);
    return g_OpenFailure;
}

void ELFW_Close() {
    QMutexLocker lock(&ELFW_Mutex);
    const qint64 t0 = QDateTime::currentMSecsSinceEpoch();
    // The core-support layer reads the file for its regions, also on the GUI thread
    // while this thread closes it: it lets go of the file (its readers done) before
    // the file is freed.
    if (ELFW_File && g_Core.setProgramFile) g_Core.setProgramFile(nullptr);
    if (ELFW_File && !ELF_OpenBusy && !ELF_CloseBusy && ELF_GetFileSlot(ELFW_File) >= 0 && ELFW_File->loaded)
        ELF_Close(ELFW_File);
    const qint64 t1 = QDateTime::currentMSecsSinceEpoch();
    ELFW_TablesReady = false;
    ELFW_ProgramPath.clear();
    ELFW_Producers.clear();
    ELFW_File = nullptr;
    ELFW_ClearFileIds();
    ELFW_ClearSymbolLists();
    ELFW_ClearSymQueryCaches();
    ELFW_ClearScopeNames();
    ELFW_ClearLineMap();
    ELFW_ClearInlineCfi();
    ELFW_ClearFuncTree();
    ELFW_ClearSourceFiles();
    ELFW_ClearFileQueries();
    ELFW_ClearMacros();
    ELFW_ClearLocalScope();
    ELFW_ClearLineRangeCaches();
    ELFW_ClearSymSearch();
    const qint64 t2 = QDateTime::currentMSecsSinceEpoch();
    qDebug() << QStringLiteral("ELF_Close() after ms: ") + UtilFormatDecI64(t1 - t0, true, 0, 0);
    qDebug() << QStringLiteral("ELF-API Wrapper deinitialized after ms: ") + UtilFormatDecI64(t2 - t0, true, 0, 0);
    ELFW_TablesReady = false;
}
