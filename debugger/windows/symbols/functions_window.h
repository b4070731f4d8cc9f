#pragma once
/// `CFunctionsWindow` ("Functions"): the program's functions with address,
/// size, instruction count and source; activating a row shows its source (or
/// its disassembly when the file is not found).

#include "functions_model.h"
#include "model_view_window.h"

class CFunctionsWindow : public CModelViewWindow {
public:
    static CFunctionsWindow* GetInstance(QWidget* parent = nullptr);
    ~CFunctionsWindow() override;

    CFunctionsDataModel* Model() const { return functions_; }
    void Init() override;
    QString GetEmptyWindowText(int) const override { return QStringLiteral("No functions"); }
    void OnInstCacheUpdated() override { functions_->UpdateInstCounts(); }
    bool IsFlat() const override;
    int GetMainColumnCount() const override { return 3; }  // Name, Address and Size
    void OnItemClicked(const QModelIndex& index) override;
    void OnItemActivated(const QModelIndex& index) override;
    void OnContextMenuRequested(const QPoint& pos) override;
    QList<QAction*> GetHeaderMenuActions() override;
    void SetPreference(int sysVarId, qint64 value) override;

private:
    explicit CFunctionsWindow(QWidget* parent);
    CFunctionsDataModel* functions_ = nullptr;
};
