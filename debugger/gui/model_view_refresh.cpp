// Refresh of a model-view window: reads of target data only for the items on
// screen (merged by the 10 ms update timer, re-requested by the watchdog),
// change marks by age, and the reactions to target events and window state.
#include "model_view_window.h"

#include "filter_header_view.h"
#include "sysvar.h"
#include "table_fonts.h"
#include "table_header.h"
#include "table_model.h"
#include "tree_view.h"

#include <QApplication>
#include <QEventLoop>
#include <QProgressDialog>
#include <QToolBar>

namespace {
constexpr int kWaitRoundsPerRow = 10;
// How long an unanswered read of the visible items keeps the window updating.
constexpr qint64 kReadAnswerWaitMs = 2000;
}  // namespace

void CModelViewWindow::Update(quint64, quint8) { updateTimer_.start(); }

bool CModelViewWindow::IsUpdating() const {
    if (readAhead_.Active()) return true;  // the rows are still to come
    if (!model_) return false;
    if (updateTimer_.isActive()) return true;
    return readsAsked_.isValid() && readsAsked_.elapsed() < kReadAnswerWaitMs && model_->CountPendingReads() > 0;
}

void CModelViewWindow::OnWatchdogTimerTimeout() {
    if (!model_) return;
    model_->RemoveRoleValue(ROLE_READ_STATE, READ_STATE_REQUESTED);
    UpdateVisibleItems();
}

void CModelViewWindow::UpdateVisibleItems() {
    if (!IsOpen() || !view_ || !model_) return;
    if (CTableModel::StepJobsPending()) return;
    for (const QModelIndex& row : view_->GetVisibleRowIndexes(-1)) {
        const QModelIndex source = ToSourceIndex(row);
        if (!model_->IsItemDataRequired(source)) continue;
        model_->RequestItemData(source);
        readsAsked_.start();
    }
}

void CModelViewWindow::LoadAllItems() {
    // A window that is not open loads as well: its export lists the values
    // the window would show (an export of rows without values would pass for one).
    if (!view_ || !model_) return;
    if (CTableModel::StepJobsPending()) return;
    const QModelIndexList rows = view_->GetShownRowIndexes();
    const int n = static_cast<int>(rows.size());
    QProgressDialog progress(QStringLiteral("Loading/updating data..."), QString(), 0, 2 * n);
    progress.setAutoClose(true);
    progress.setMinimumDuration(1000);
    progress.setCancelButton(nullptr);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const int synchronous = model_->GetSynchronousData();
    model_->SetSynchronousData(1);
    QList<QPersistentModelIndex> sources;
    sources.reserve(n);
    for (int i = 0; i < n; ++i) {
        progress.setValue(i);
        sources << QPersistentModelIndex(ToSourceIndex(rows[i]));
        if (model_->data(sources.last(), ROLE_READ_STATE).toInt() == READ_STATE_NONE) model_->RequestItemData(sources.last());
    }
    for (int j = 0; j < n; ++j) {
        progress.setValue(n + j);
        for (int k = 0; k < kWaitRoundsPerRow && sources[j].isValid() &&
                        model_->data(sources[j], ROLE_READ_STATE).toInt() == READ_STATE_REQUESTED;
             ++k)
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 1);
    }
    progress.setValue(2 * n);
    model_->SetSynchronousData(synchronous);
    QApplication::restoreOverrideCursor();
}

void CModelViewWindow::OnDataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight) {
    if (!model_ || !view_) return;
    // Only rows with a read value get change marks: without any, a notice over a
    // large program's rows would walk them all for nothing.
    if (model_->CountStoredValues(ROLE_READ_STATE) == 0) return;
    for (QModelIndex row = topLeft; row.isValid(); row = view_->indexBelow(row)) {
        if (row != topLeft && row.parent() == bottomRight.parent() && row.row() > bottomRight.row()) break;
        const QModelIndex source = ToSourceIndex(row);
        const QVariant raw = source.data(ROLE_RAW_VALUE);
        if (source.data(ROLE_READ_STATE).toInt() != READ_STATE_VALID || !raw.isValid()) continue;
        const quint64 v = raw.toULongLong();
        const QVariant prev = source.data(ROLE_PREV_VALUE);
        if (!prev.isValid()) {
            model_->setData(source, kChangeAgeUnchanged, ROLE_CHANGE_AGE);
            model_->setData(source, QVariant::fromValue<quint64>(v), ROLE_PREV_VALUE);
        } else if (source.data(ROLE_CHANGE_AGE).toInt() == 0) {
            model_->setData(source, kChangeAgeUnchanged, ROLE_CHANGE_AGE);
        } else if (v != prev.toULongLong()) {
            model_->setData(source, 1, ROLE_CHANGE_AGE);
            model_->setData(source, QVariant::fromValue<quint64>(v), ROLE_PREV_VALUE);
        }
    }
}

void CModelViewWindow::OnItemExpanded(const QModelIndex& index) {
    const QVariant itemChoice = index.data(ROLE_RESIZE_ON_EXPAND);
    if (itemChoice.isValid() ? itemChoice.toBool() : TestFlag(WF_RESIZE_COL_ON_EXPAND)) ResizeColumnToContents(index.column());
    if (model_ && view_) {
        // The rows the view shows, not every row of the model: a structure of a
        // million members shows as many as an array does (the rest is made when asked).
        const QAbstractItemModel* shown = index.model();
        const QModelIndex parent = index.siblingAtColumn(0);
        for (int r = 0; r < shown->rowCount(parent); ++r) {
            const QModelIndex child = shown->index(r, 0, parent);
            const QModelIndex source = ToSourceIndex(child);
            model_->SetItemRoleValue(source, ROLE_READ_STATE, 0, true, true);
            // A branch given back on its collapse was made anew: its rows that were
            // open stay open (the view forgot them with the rows it let go of).
            if (source.data(ROLE_EXPANDED).toBool() && !view_->isExpanded(child)) view_->expand(child);
        }
    }
    if (view_) view_->SortByColumn(-1, -1);
}

void CModelViewWindow::OnItemCollapsed(const QModelIndex& index) {
    const QVariant itemChoice = index.data(ROLE_RESIZE_ON_COLLAPSE);
    if (itemChoice.isValid() ? itemChoice.toBool() : TestFlag(WF_RESIZE_COL_ON_COLLAPSE))
        ResizeColumnToContents(index.column());
    ReleaseCollapsedRows(index.siblingAtColumn(0));
}

void CModelViewWindow::ReleaseCollapsedRows(const QModelIndex& viewIndex) {
    if (!model_ || !view_ || !viewIndex.isValid()) return;
    // The current row inside the branch moves to the branch's row, as the view shows it.
    const QModelIndex current = view_->currentIndex();
    for (QModelIndex p = current.parent(); p.isValid(); p = p.parent()) {
        if (p.siblingAtColumn(0) != viewIndex) continue;
        view_->setCurrentIndex(viewIndex.siblingAtColumn(current.column()));
        break;
    }
    model_->ReleaseChildRows(ToSourceIndex(viewIndex));
}

void CModelViewWindow::Repaint() {
    if (!IsVisible()) return;
    if (model_) model_->EmitDataChanged(QModelIndex(), QModelIndex());
    update();
}

void CModelViewWindow::Clear() {
    if (model_) model_->Clear();
    emit ContentChanged();
}

void CModelViewWindow::SetFont(int fontId, const QFont& font) {
    if (view_) {
        if (fontId == FONT_ITEM_NAME || fontId == FONT_ITEM_VALUE) {
            SetRowHeight(TableFonts::GetRowHeight());
            measuredValid_ = false;  // the texts measure anew
        }
        if ((fontId == FONT_TABLE_HEADER || fontId == FONT_APP) && filterHeader_) filterHeader_->UpdateFont();
        Repaint();
    }
    CWindow::SetFont(fontId, font);
}

void CModelViewWindow::SetPreference(int sysVarId, qint64 value) {
    switch (sysVarId) {
    case PREF_FILTER_BARS_DISABLED: SetFlag(WF_FILTER_BAR_SHOWN, TestFlag(WF_FILTER_BAR_SHOWN)); break;
    case PREF_TOTAL_VALUE_BARS_DISABLED: SetFlag(WF_TOTAL_VALUE_BAR_SHOWN, TestFlag(WF_TOTAL_VALUE_BAR_SHOWN)); break;
    case PREF_RESIZE_COL_ON_EXPAND: SetFlag(WF_RESIZE_COL_ON_EXPAND, value != 0); break;
    case PREF_RESIZE_COL_ON_COLLAPSE: SetFlag(WF_RESIZE_COL_ON_COLLAPSE, value != 0); break;
    default: break;
    }
}

void CModelViewWindow::OnFlagChanged(int flag, bool on) {
    switch (flag) {
    case WF_FILTER_BAR_SHOWN:
        if (filterHeader_) filterHeader_->SetFilterBarShown(on && Preference(PREF_FILTER_BARS_DISABLED) == 0);
        break;
    case WF_TOTAL_VALUE_BAR_SHOWN:
        if (filterHeader_) filterHeader_->SetTotalValueBarShown(on && Preference(PREF_TOTAL_VALUE_BARS_DISABLED) == 0);
        break;
    case WF_UNIQUE_ITEM_IDS:
        if (model_) model_->SetUniqueIds(on);
        break;
    default: break;
    }
}

void CModelViewWindow::SetActive(bool active) {
    if (active == IsActive()) return;
    Repaint();
    CWindow::SetActive(active);
    Repaint();
}

void CModelViewWindow::SetEnabled(bool enabled) {
    if (enabled == IsEnabled()) return;
    Repaint();
    CWindow::SetEnabled(enabled);
}

void CModelViewWindow::OnDisplayFormatChanged(int format) {
    CWindow::OnDisplayFormatChanged(format);
    UpdateActions();
    if (model_) {
        model_->ClearDisplayFormats();
        model_->SetDisplayFormat(format);
    }
    Repaint();
}

void CModelViewWindow::OnContentChanged() {
    setFocusProxy(view_ ? view_->viewport() : nullptr);
    if (view_) {
        view_->setIndentation(IsFlat() ? 0 : indentation_);
        if (IsOpen()) {
            ClearCurrentItem();
            view_->SortByColumn(-1, -1);
        }
    }
    CWindow::OnContentChanged();
    AdjustColumnWidths();
}

// ---- target events -------------------------------------------------------------

void CModelViewWindow::OnDeviceDisconnectDone() {
    ClearReadStates();
    CWindow::OnDeviceDisconnectDone();
}

void CModelViewWindow::OnDeviceResumeDone(RESUME_MODES resumeMode) {
    if (resumeMode == RESUME_PLAIN && model_) {
        for (int i = 0; i < 3; ++i) model_->AgeChangeMarks();
        Repaint();
    }
    CWindow::OnDeviceResumeDone(resumeMode);
}

void CModelViewWindow::OnDeviceHaltDone(U64 newPc, HALT_REASONS haltReason) {
    if (model_) model_->ClearReadStates();
    CWindow::OnDeviceHaltDone(newPc, haltReason);
}

void CModelViewWindow::OnDeviceResetDone(U64 newPc, RESET_MODES resetMode) {
    ClearReadStates();
    ClearChangeMarks();
    CWindow::OnDeviceResetDone(newPc, resetMode);
}

void CModelViewWindow::OnDeviceStepped(U64 newPc) {
    if (model_) {
        if (IsVisible())
            model_->AgeChangeMarks();
        else
            model_->RemoveChangeAges();
        model_->ClearReadStates();
    }
    CWindow::OnDeviceStepped(newPc);
}

void CModelViewWindow::OnDeviceSetExecStateDone(U64 pc, U8 statusPc, U64 sp, U8 statusSp) {
    ClearChangeMarks();
    CWindow::OnDeviceSetExecStateDone(pc, statusPc, sp, statusSp);
}

void CModelViewWindow::OnDeviceWriteAccess(bool) {
    if (!IsEnabled()) return;
    ClearReadStates();
    UpdateVisibleItems();
}
