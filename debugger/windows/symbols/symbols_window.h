#pragma once
/// `CSymbolsWindow`: the common base of the watch, locals and globals windows:
/// a tree of `CSymbol` values (symbols_model.h) whose top-level list derived
/// windows replace through `SetSymbols`. It keeps rows, expansion and per-item
/// data when only values change, routes the data manager's read completions to
/// the rows waiting for them, and reads nothing while the target runs.

#include "model_view_window.h"
#include "symbols_model.h"

class CSymbolsWindow : public CModelViewWindow {
public:
    /// `model`: a derived window's own model (owned by the window), or null for a plain one.
    CSymbolsWindow(QWidget* parent, const QString& name, Qt::WindowFlags flags = {}, CSymbolsDataModel* model = nullptr);
    ~CSymbolsWindow() override;

    CSymbolsDataModel* Model() const { return symbols_; }

    /// Replaces the top-level symbols. Without `force` and with the same
    /// locations the rows stay and only take the new values; false when nothing changed.
    bool SetSymbols(SymbolList list, bool force);
    /// Reads may be issued: visible, and the target halted (or window flag 2).
    virtual bool IsUpdateAllowed() const;

    void SetSrcLanguage(int language) override;
    bool IsEmpty() const override { return false; }
    bool IsFlat() const override;
    QVariant GetItemDisplayFormat(const QModelIndex& index) const override;
    QModelIndex FindItem(const QString& text, Qt::CaseSensitivity cs) const override;

    // Read completions from the device data manager.
    void OnDeviceReadMemDone(U64 addr, U32 n, const char* zone, U8* data, U8* status) override;
    void OnReadSymDataDone(const ELF_SYM_LOC& loc, U32 n, const char* zone, const U8* data) override;
    void OnReadSymDataFailed(const ELF_SYM_LOC& loc, U32 n, const char* zone) override;

    /// Del: Window.Remove with the window name and the current row's expression.
    void OnActionRemoveTriggered();
    /// Before a large array expands: how many elements to show (the element-count question).
    void OnItemAboutToExpand(const QModelIndex& index, bool& accept) override;
    void RestoreState(int doNotRestoreFlags = 0) override;
    /// Applies a member limit chosen in the element-count question, then reads the visible rows.
    void OnUpdateTimerTick();
    unsigned PendingMemberLimit() const { return pendingMemberLimit_; }

protected:
    /// The item commands of the context menus for the current row: the action
    /// rows `leading`, then (after a separator) the pointer-value and Show
    /// commands; action rows that do not exist are skipped.
    void AddCurrentItemActions(QMenu* menu, const QList<int>& leading) const;
    /// Shows a built context menu at a point of the view, then deletes it.
    void ExecContextMenu(QMenu* menu, const QPoint& pos);
    /// Rows a completion may be for: the visible ones and the pointer ancestors of the first.
    QModelIndexList CandidateRows() const;
    void DeliverSymData(const ELF_SYM_LOC& loc, U32 n, const char* zone, const QByteArray& bytes);

    CSymbolsDataModel* symbols_ = nullptr;
    QAction* actionSymRemove_ = nullptr;
    bool askBeforeExpanding_ = true;
    unsigned pendingMemberLimit_ = 0;
};
