#pragma once
/// `CLocalsWindow` ("Local Data"): the local variables and parameters of the
/// selected call frame. After a halt it shows frame 0's; when the call stack is
/// unwound or another frame is selected, that frame's. Only variables of the
/// lexical blocks that hold the frame's PC are listed; in auto mode the globals
/// the function's source uses follow them. The title names a caller's frame.

#include "symbols_window.h"

class CLocalsWindow : public CSymbolsWindow {
public:
    static CLocalsWindow* GetInstance(QWidget* parent = nullptr);
    ~CLocalsWindow() override;

    /// The variables visible at a code address of a function (new symbols);
    /// with `autoMode` also the globals the function's source text uses.
    static SymbolList GetLocalSymbols(uint64_t pc, ELF_SYM_HANDLE function, bool autoMode = false);
    /// The formal parameters of frame `index` of the call stack, with their
    /// values read: the count, 0 for none, -1 when they cannot be told.
    static int GetFrameParams(int frameIndex, SymbolList& list);
    /// Collects the variables of a frame of the call stack (0: the current one).
    void UpdateFrame(int frameIndex);
    /// Shows the variables at a code address (frame 0 before any unwinding).
    void ShowFrame(uint64_t pc, ELF_SYM_HANDLE function);

    void Clear() override;
    QString GetEmptyWindowText(int state) const override;
    void Update(quint64 newPc, quint8 statusPc) override;
    void OnCallFrameEvaluated(int stackPos, quint32 count, quint64* values, quint8* status) override;
    void OnCallStackUnwinded() override;
    void OnDeviceDisconnectDone() override;
    void OnDeviceResumeDone(RESUME_MODES mode) override;
    /// The title names a caller's function: refreshed when its display name changes.
    void SetPreference(int sysVarId, qint64 value) override;

    /// The context menu for the current row (the caller shows and deletes it).
    QMenu* BuildContextMenu();
    void OnContextMenuRequested(const QPoint& pos) override { ExecContextMenu(BuildContextMenu(), pos); }
    /// Auto Mode (Shift+A): takes the action's checked state.
    void OnActionAutoModeTriggered();
    QAction* AutoModeAction() const { return actionSymAutoMode_; }
    /// The selected frame's function (or PC) when a caller's frame is selected; else empty.
    QString GetFrameText() const;
    /// "Local Data", with " @ " and the frame text for a caller's frame; the name alone while running.
    void UpdateTitle();

private:
    explicit CLocalsWindow(QWidget* parent);
    QAction* actionSymAutoMode_ = nullptr;
    bool autoMode_ = false;
    uint64_t lastPc_ = ~0ull;
    ELF_SYM_HANDLE lastFunction_ = 0;
};
