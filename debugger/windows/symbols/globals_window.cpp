/*
 * Lists the program's global variables as symbols and finds which of them a piece of source text
 * mentions. Init clears the window and fills it from GetGlobalSymbols, which drops repeated
 * descriptions by address or, for constants, by name. The text search is separate from the
 * window's rows and works on the same handle list, always copied under the ELF mutex. After a
 * halt, updates are held back for a short time measured from the moment OnDeviceHaltDone records.
 */
#include "globals_window.h"
#include "action_ids.h"

#include "app_log.h"
#include "elf_location.h"
#include "elfw_file_queries.h"
#include "elfw_src_queries.h"
#include "elfw_state.h"
#include "elfw_sym_queries.h"
#include "file_finder.h"
#include "elfw_symbol_lists.h"
#include "string_hash.h"
#include "symbol.h"
#include "tree_view.h"

#include <QDateTime>
#include <QMenu>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QSet>

namespace {
constexpr uint32_t kTagConstant = 39;
constexpr uint32_t kPieceConstant = 1;
constexpr qint64 kHaltSettleMs = 50;
CGlobalsWindow* g_globalsInstance = nullptr;

// The list is copied while the lock is held, so callers can loop over it without blocking other
// threads or seeing it change.
QList<ELF_SYM_HANDLE> GlobalHandles() {
    QMutexLocker lock(&ELFW_Mutex);
    return ELFW_GlobalVarList;
}
}  // namespace

CGlobalsWindow* CGlobalsWindow::GetInstance(QWidget* parent) {
    if (!g_globalsInstance) g_globalsInstance = new CGlobalsWindow(parent);
    return g_globalsInstance;
}

CGlobalsWindow::CGlobalsWindow(QWidget* parent) : CSymbolsWindow(parent, QStringLiteral("Global Data")) {
    SetFlag(WF_CLEAR_ON_HIDE, false);
    SetFlag(WF_CLEAR_ON_DISCONNECT, false);
    view_->setDragDropMode(QAbstractItemView::DragOnly);
}

CGlobalsWindow::~CGlobalsWindow() {
    if (g_globalsInstance == this) g_globalsInstance = nullptr;
}

SymbolList CGlobalsWindow::GetGlobalSymbols() {
    const QList<ELF_SYM_HANDLE> handles = GlobalHandles();
    SymbolList list;
    list.reserve(size_t(handles.size()));
    QSet<quint64> keys;  // addresses and name hashes alike
    for (int i = 0; i < handles.size(); ++i) {
        const uint64_t address = ELFW_GetSymAddr(handles[i], 1);
        // A known address is skipped before a CSymbol is built for it. An address of ~0 cannot be
        // judged yet, as the symbol may be a constant.
        if (address != ~0ull && keys.contains(address)) continue;
        auto symbol = std::make_unique<CSymbol>(handles[i], ~0ull, i, nullptr);
        const ELF_SYM_LOC& loc = symbol->location;
        // A symbol is a constant by its tag, by carrying a value, or by a location that starts
        // with a constant piece and does not have both register and memory pieces.
        const bool constant = symbol->symTag == kTagConstant || !symbol->constValue.isEmpty() ||
                              (loc.count > 0 && loc.pieces[0].kind == kPieceConstant && !ELF_HasRegisterAndMemoryPiece(loc));
        quint64 key;
        if (constant) {
            // Setting the top bit keeps name keys apart from addresses in the shared set: hash
            // 0x1234 becomes 0x8000000000001234.
            key = quint64(UtilHashString(symbol->GetName())) | (1ull << 63);  // never an address of a 64-bit target's data
        } else {
            // A variable at address 0 or without an address gets no row.
            if (address == 0 || address == ~0ull) continue;
            key = address;
        }
        if (keys.contains(key)) continue;
        keys.insert(key);
        list.push_back(std::move(symbol));
    }
    return list;
}

QList<ELF_SYM_HANDLE> CGlobalsWindow::GetGlobalsUsedInText(const QString& text) {
    QList<ELF_SYM_HANDLE> used;
    for (ELF_SYM_HANDLE h : GlobalHandles()) {
        const QString name = ELFW_GetSymName(h);
        if (name.isEmpty()) continue;
        // The name is matched as it is written: characters of a pattern in it
        // ("operator[]", "a.b") stand for themselves.
        const QRegularExpression word(QStringLiteral("\\b") + QRegularExpression::escape(name) + QStringLiteral("\\b"));
        // Whole words only: "count" is found in "count+1" but not in "counter". The text is not
        // parsed, so a name inside a comment or a string literal counts too.
        if (word.match(text).hasMatch()) used << h;
    }
    return used;
}

QList<ELF_SYM_HANDLE> CGlobalsWindow::GetGlobalsUsedInFunction(ELF_SYM_HANDLE function) {
    const ELFW_FUNC_SRC_RANGE range = ELFW_GetFuncSrcRange(function);
    // The debug information's path may be relative to the build: the file
    // finder places it as the source window does (aliases, search paths).
    QFile file(CFileFinder::Instance()->ResolveFile(ELFW_GetFilePath(range.first.file), false));
    QString text;
    // Without a line or a readable file the text stays empty, and the result is an empty list.
    if (range.first.line != 0 && file.open(QIODevice::ReadOnly)) {
        const QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
        const int first = int(range.first.line) - 1;
        const int last = std::min(int(range.last.line), int(lines.size())) - 1;
        for (int l = first; l <= last; ++l) text += lines.value(l) + u'\n';
    }
    return GetGlobalsUsedInText(text);
}

void CGlobalsWindow::Init() {
    QElapsedTimer elapsed;
    elapsed.start();
    Clear();
    SetSymbols(GetGlobalSymbols(), true);
    const qint64 us = elapsed.nsecsElapsed() / 1000;
    LogToFile(QStringLiteral("Globals window initialized in %1.%2 ms").arg(us / 1000).arg(us % 1000, 3, 10, QLatin1Char('0')));
}

bool CGlobalsWindow::IsUpdateAllowed() const {
    // The difference must reach 50 ms, so an update 20 ms after a halt is refused. Before the
    // first halt lastHaltMs_ is 0 and the test passes.
    return CSymbolsWindow::IsUpdateAllowed() && QDateTime::currentMSecsSinceEpoch() - lastHaltMs_ >= kHaltSettleMs;
}

void CGlobalsWindow::OnDeviceHaltDone(U64 pc, HALT_REASONS reason) {
    // Recorded before the base class handles the halt, so an update it asks for is already
    // measured against this halt and not the previous one.
    lastHaltMs_ = QDateTime::currentMSecsSinceEpoch();
    CSymbolsWindow::OnDeviceHaltDone(pc, reason);
}

QMenu* CGlobalsWindow::BuildContextMenu() {
    UpdateActions();
    auto* menu = new QMenu(this);
    const bool item = ToSourceIndex(view_->currentIndex()).isValid();
    if (item) AddCurrentItemActions(menu, DataBreakpointActionRows() + kWatchAndGraphActionRows, {ID_SHOW_MEMORY_MAP});
    AddMenuSeparator(menu, QString());
    if (item) AddDisplayFormatMenu(menu);
    AddDisplayAllAsMenu(menu);
    AddMemberFuncsAction(menu);
    return menu;
}
