#pragma once
/// `CCallStackWindow` ("Call Stack"): the frames of the halted target's call
/// stack. A new PC starts an unwinding; selecting a row makes that frame the
/// debugger's selected frame (its registers are evaluated and broadcast, so
/// the locals, watch and code windows follow it).

#include "callstack_model.h"
#include "model_view_window.h"

#include <cstdint>

class CCallStackWindow : public CModelViewWindow {
    Q_OBJECT
public:
    static CCallStackWindow* GetInstance(QWidget* parent = nullptr);
    ~CCallStackWindow() override;

    CCallStackDataModel* Model() const { return frames_; }

    void Clear() override;
    void Update(quint64 newPc, quint8 statusPc) override;
    bool IsEmpty() const override { return frames_->rowCount() == 0; }
    bool IsFlat() const override { return true; }
    bool IsUpdating() const override;
    QString GetEmptyWindowText(int state) const override;
    void OnCallFrameEvaluated(int stackPos, quint32 count, quint64* values, quint8* status) override;
    void OnCallStackUnwinded() override;
    void OnItemClicked(const QModelIndex& index) override;
    void OnItemActivated(const QModelIndex& index) override;
    /// The frame's Show and breakpoint commands and the window's switches answer their
    /// keys in the window and its view (F9 acts on the clicked frame's function).
    void OnGuiInitComplete() override;
    /// The frame's breakpoint and Show commands (Show Data as "Show Stack Frame"),
    /// the parameter and layout switches, and the display formats.
    void OnContextMenuRequested(const QPoint& pos) override;
    void SetPreference(int sysVarId, qint64 value) override;
    QList<QAction*> GetHeaderMenuActions() override;
    /// A frame's level is its number, 0 the innermost (gdb's #n), in either layout.
    QString GetExportLevelText(const QModelIndex& row) const override;

    /// Makes frame n the selected frame and broadcasts its registers.
    void OnCallFrameSelected(int n);
    /// The four parameter and layout actions (Parameter Names, Values, Types, Current Frame on Top).
    QAction* ParamAction(int which) const { return paramActions_[which]; }

signals:
    /// The frames changed (their number, the innermost function, or they were
    /// cleared), or the selected frame went back to the innermost one: the code
    /// windows' frame marks are out of date.
    void CallStackChanged();

protected slots:
    /// Applies the frame order of the layout preference when the window comes up.
    void OnVisibilityChanged(bool visible) override;

private slots:
    /// With the current frame at the bottom the view stays scrolled to the bottom.
    void OnVertScrollBarRangeChanged(int min, int max);

private:
    explicit CCallStackWindow(QWidget* parent);
    void SelectFrameRow(int row);
    /// Orders the rows for layout 0 (current frame on top) or 1 (current frame at the bottom).
    void ApplyFrameOrder(int layout);

    /// A walk of the target's present state is under way and the rows shown are
    /// an earlier state's: the walk's commit replaces them and selects anew, so an
    /// activation waits for it.
    bool PickMustWait();

    CCallStackDataModel* frames_ = nullptr;
    QAction* paramActions_[4] = {};
    bool unwinding_ = false;
    /// A frame activated (Return, a double click) while the stack was walked, made
    /// once the walk is in (-1: none). A row merely made current (a key, the focus)
    /// selects at once, as the walk's commit selects anew anyway.
    int pendingActivation_ = -1;
    uint64_t pickGeneration_ = 0;  ///< the target's execution state at that activation
};
