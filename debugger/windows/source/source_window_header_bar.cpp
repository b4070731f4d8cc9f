// The header bar above the editor: the scopes (classes, structures,
// namespaces) of the active file and the functions of the chosen scope, which
// follow the execution point and lead to a function's line when picked; it
// shows itself while the mouse is near the top of the window, or always when
// locked.
#include <QAbstractItemView>
#include <QComboBox>
#include <QCursor>
#include <QMutexLocker>
#include <QTabWidget>
#include <QTimer>

#include <algorithm>

#include "elfw_file_queries.h"
#include "elfw_state.h"
#include "elfw_sym_queries.h"
#include "elfw_sym_search.h"
#include "gui_widgets.h"
#include "source_editor.h"
#include "source_window.h"
#include "sysvar.h"

namespace {

// DWARF tag numbers in decimal: 0x02, 0x13, 0x39 and 0x2e.
constexpr uint32_t kTagClass = 2, kTagStructure = 19, kTagNamespace = 57, kTagSubprogram = 46;

QString SymbolIconName(ELF_SYM_HANDLE handle) {
    if (ELFW_IsFunction(handle)) return QStringLiteral("function-single.png");
    return ELFW_GetSymKind(handle) == kTagNamespace ? QStringLiteral("brackets.png") : QStringLiteral("arrow-curve.png");
}

}  // namespace

// Walks up from each function and collects the classes, structures and namespaces around it. A
// scope shared by several functions is listed once, at its first appearance.
QList<ELF_SYM_HANDLE> CSourceWindow::GetScopesOfFile(const QList<ELF_SYM_HANDLE>& functions) {
    QList<ELF_SYM_HANDLE> scopes;
    for (ELF_SYM_HANDLE function : functions) {
        // The chain follows a member's declaration into its class.
        QMutexLocker lock(&ELFW_Mutex);
        // The lock is held for one function's chain at a time and released between functions.
        for (ELF_SYM_HANDLE scope : ELFW_GetAncestors(function)) {
            const uint32_t kind = ELFW_GetSymKind(scope);
            if ((kind == kTagClass || kind == kTagStructure || kind == kTagNamespace) && !scopes.contains(scope))
                scopes.append(scope);
        }
    }
    return scopes;
}

// Fills a box with names sorted without regard to letter case. Scopes are passed with
// allowDuplicates false; functions with true, so overloads of the same name each keep an entry, in
// the order they came.
void CSourceWindow::FillSymbolCombo(QComboBox* comboBox, const QList<ELF_SYM_HANDLE>& handles, bool allowDuplicates) {
    if (!comboBox) return;
    comboBox->clear();
    struct Entry {
        QString key, name, icon;
        ELF_SYM_HANDLE handle;
    };
    QList<Entry> entries;
    for (ELF_SYM_HANDLE handle : handles) {
        const QString name = ELFW_GetSymName(handle);
        Entry entry{name.toLower(), name, SymbolIconName(handle), handle};
        if (!allowDuplicates) {
            // Names that differ only in letter case are one entry: the later one.
            const auto same = std::find_if(entries.begin(), entries.end(),
                                           [&](const Entry& e) { return e.key == entry.key; });
            // The later entry takes the earlier one's place: Foo followed by foo leaves only foo.
            if (same != entries.end()) {
                *same = entry;
                continue;
            }
        }
        entries.append(entry);
    }
    // UTF-16 code units, as QString compares.
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.key < b.key; });
    // The handle is stored under Qt::UserRole, addItem's default, as a quint64. The lookups by
    // currentData and findData depend on that role and type.
    for (const Entry& entry : entries)
        comboBox->addItem(GuiUtil::GetPixmap(entry.icon), entry.name, QVariant::fromValue<quint64>(entry.handle));
    comboBox->setMinimumWidth(20);
}

// Fills both boxes and brings back the scope and function remembered in the document's record. The
// scope comes first because the list of functions depends on it.
void CSourceWindow::InitHeaderBar(uint32_t fileNo) {
    headerBarTimer_->start();
    const CSourceFile& doc = GetFile(fileNo);
    if (doc.TabIndex < 0) return;
    const QList<ELF_SYM_HANDLE> functions = ELFW_GetFileFuncs(fileNo);
    {
        // While the box is being filled its current index changes. Without the block, the handler
        // could overwrite ScopeText before it is read below.
        const QSignalBlocker block(comboBoxScope_);
        FillSymbolCombo(comboBoxScope_, GetScopesOfFile(functions), false);
        // Inserted after the sorted fill, so it stays at the top. It carries no handle, which the
        // scope handler reads as 0 and takes as no filter.
        comboBoxScope_->insertItem(0, GuiUtil::GetPixmap(QStringLiteral("document-text.png")), tr("File Scope"));
        const int scope = comboBoxScope_->findText(doc.ScopeText, Qt::MatchExactly | Qt::MatchCaseSensitive);
        // findText gives -1 for a name that is no longer there, and max turns that into 0, the
        // File Scope entry.
        comboBoxScope_->setCurrentIndex(std::max(scope, 0));
    }
    // Called by hand because the signals were blocked. It works on activeFile_, not on fileNo, so
    // the file must already be the active one.
    OnComboBoxScopeIndexChanged();
    {
        const QSignalBlocker block(comboBoxSymbols_);
        const int symbol = comboBoxSymbols_->findText(GetFile(fileNo).SymbolText, Qt::MatchExactly | Qt::MatchCaseSensitive);
        comboBoxSymbols_->setCurrentIndex(std::max(symbol, 0));
    }
    // File Scope is always present, so a single entry leaves nothing to choose.
    comboBoxScope_->setEnabled(comboBoxScope_->count() > 1);
    comboBoxSymbols_->setEnabled(comboBoxSymbols_->count() > 1);
}

// Shows a function in the box without moving the editor: the signals are blocked, so the handler
// that leads to its line does not run. A function missing from the current scope's list leaves the
// choice as it is.
void CSourceWindow::SetHeaderBarSelection(ELF_SYM_HANDLE hSymbol) {
    if (!hSymbol || !ELFW_IsFunction(hSymbol)) return;
    const int index = comboBoxSymbols_->findData(QVariant::fromValue<quint64>(hSymbol), Qt::UserRole, Qt::MatchExactly);
    if (index < 0) return;
    const QSignalBlocker block(comboBoxSymbols_);
    comboBoxSymbols_->setCurrentIndex(index);
}

void CSourceWindow::OnComboBoxScopeIndexChanged() {
    auto doc = documents_.find(activeFile_);
    // Remembered in the record so that InitHeaderBar can choose the same scope again.
    if (doc != documents_.end()) doc->ScopeText = comboBoxScope_->currentText();
    const ELF_SYM_HANDLE scope = comboBoxScope_->currentData(Qt::UserRole).toULongLong();
    QList<ELF_SYM_HANDLE> functions;
    for (ELF_SYM_HANDLE function : ELFW_GetFileFuncs(activeFile_))
        if (ELFW_GetSymKind(function) == kTagSubprogram) functions.append(function);
    if (scope) functions = ELFW_FilterByScopeName(functions, scope);
    // Filling the list must not count as picking a function, which would move the editor to that
    // function's line.
    const QSignalBlocker block(comboBoxSymbols_);
    FillSymbolCombo(comboBoxSymbols_, functions, true);
    comboBoxSymbols_->setEnabled(comboBoxSymbols_->count() > 1);
}

void CSourceWindow::OnComboBoxSymbolsIndexChanged() {
    const ELF_SYM_HANDLE function = comboBoxSymbols_->currentData(Qt::UserRole).toULongLong();
    const CSrcLoc loc = function ? ELFW_GetFuncSrcLoc(function) : CSrcLoc{};
    auto doc = documents_.find(activeFile_);
    if (doc != documents_.end()) doc->SymbolText = comboBoxSymbols_->currentText();
    if (loc.line != 0 && loc.file >= 1 && loc.file <= 0xFFFFFFFEu) SelectSrcLoc(loc, 0, true, true);
    OnHeaderBarUpdateTimerTimeout();
}

void CSourceWindow::OnHeaderBarUpdateTimerTimeout() {
    // Without focus the method returns before the timer is started again, and the bar keeps its
    // present state.
    if (!HasFocus()) return;
    QWidget* central = centralWidget();
    // The area is in screen coordinates, like the cursor position. With a window 1000 wide, a tab
    // widget 30 high and a bar 24 high, it runs from (-2, 2) to (951, 54) within the central
    // widget.
    const QRect hot(central->mapToGlobal(QPoint(-2, 2)),
                    central->mapToGlobal(QPoint(width() - 49, tabWidget_->height() + headerBar_->height())));
    // An open list keeps the bar visible, since the mouse is then over the list and may be outside
    // the area.
    bool show = hot.contains(QCursor::pos()) || SYSVAR_GetValueU64(PREF_LOCK_HEADER_BAR) != 0 ||
                comboBoxScope_->view()->isVisible() || comboBoxSymbols_->view()->isVisible();
    // Only a source of the program has scopes to show.
    if (ELFW_GetFilePath(activeFile_).isEmpty()) show = false;
    if (headerBar_->isVisible() != show) headerBar_->setVisible(show);
    // While the bar shows, the check has to run again to notice the mouse leaving.
    if (show) headerBarTimer_->start();
}

void CSourceWindow::SetHeaderBarLocked(bool locked) {
    // Stopped first so that a pending check does not undo the visibility set here. This method
    // does not write PREF_LOCK_HEADER_BAR, which the check reads on its next run.
    headerBarTimer_->stop();
    headerBar_->setVisible(locked);
    AdjustHeaderBarLeftMargin();
}
