#pragma once
/// `CRegisterSelectionDialog` ("Select Registers"): check boxes over a copy of
/// register window 0's model, for choosing the registers a debug snapshot
/// stores. Its result is three application-wide lists: the ids of the chosen
/// CPU registers, the address ranges of the chosen memory-mapped registers and
/// the full paths of the chosen rows (what the user file keeps).

#include <QDialog>
#include <QList>
#include <QPair>
#include <QStringList>

#include <cstdint>

class CRegistersDataModel;
class CTreeView;

class CRegisterSelectionDialog : public QDialog {
public:
    enum ButtonCodes { kOk = 1024, kSave = 2048, kCancel = 0x400000 };

    explicit CRegisterSelectionDialog(QWidget* parent);
    ~CRegisterSelectionDialog() override;

    /// The selection of the "SnapshotRegister" lines, without showing the dialog.
    static void ApplySelection(const QStringList& names);
    /// The default selection: every indexed CPU register.
    static void ApplyDefaultSelection();

    static QList<int32_t> SnapshotRegisterIds;
    static QList<QPair<uint64_t, uint64_t>> SnapshotMemoryRanges;
    static QStringList SnapshotRegisterNames;
    /// Told whenever the lists are computed (the application hands the ranges to the snapshots).
    static void (*s_onResult)();

    void OnButtonOkClicked();
    void OnButtonSaveToProjectClicked();
    void OnButtonCancelClicked();
    int ButtonCode() const { return buttonCode_; }
    CTreeView* View() const { return view_; }
    CRegistersDataModel* Model() const { return model_; }
    /// Opens the dialog's model (as showing it does), checking the saved names.
    void CreateModel();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    static void ComputeResult(CRegistersDataModel* model);
    static void ApplySelectedNames(CRegistersDataModel* model, QStringList names);
    void DropModel();

    CTreeView* view_ = nullptr;
    CRegistersDataModel* model_ = nullptr;
    int buttonCode_ = -1;
};
