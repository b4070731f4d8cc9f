#pragma once
/// `CSourceFilesWindow`: the list of the program's source files (the model in
/// source_files_model.h) with status, code size and instruction count. Return
/// or a double click opens the current file in the source window (File.Open);
/// the context menu locates a missing file. One window per process; the rest
/// of the debugger asks it for the rows of file ids and for all file paths.

#include "model_view_window.h"
#include "source_files_model.h"

class QAction;

class CSourceFilesWindow : public CModelViewWindow {
public:
    /// The window of the process, made on first use.
    static CSourceFilesWindow* GetInstance(QWidget* parent = nullptr);
    /// The window if one was made, else null (queries that must not create it).
    static CSourceFilesWindow* Existing();
    ~CSourceFilesWindow() override;

    CSourceFilesDataModel* Model() const { return files_; }
    /// The row of a file id, once the rows an open left due are built.
    const SourceFileRow& RecordedRow(uint32_t fileId);
    /// The paths of every listed source file, in row order.
    QStringList GetFileList() const { return files_->GetPaths(); }
    QAction* OpenAction() const { return actionSrcFilesOpen_; }

    void Init() override;
    /// The slot form: re-reads the rows' counts and re-resolves missing files.
    void Update() { files_->Update(); }
    QString GetEmptyWindowText(int) const override { return QStringLiteral("No source files"); }
    /// Built at an open even while hidden: the debugger asks for the rows.
    bool BuildsWhileHidden() const override { return true; }
    void OnInstCacheUpdated() override { files_->Update(); }
    void OnContextMenuRequested(const QPoint& pos) override;
    void UpdateActions() override;
    bool IsFlat() const override { return true; }
    void OnItemActivated(const QModelIndex& index) override;
    QList<QAction*> GetHeaderMenuActions() override;
    void OnDeviceDisconnectDone() override;

    /// Opens the current row's file (File.Open with its path in quotes).
    void OnActionOpenTriggered();
    /// The actions the context menu holds for the current row (for the menu and its tests).
    QList<QAction*> ContextMenuActions();

private:
    CSourceFilesWindow(QWidget* parent, Qt::WindowFlags flags);
    const SourceFileRow& CurrentRow() const;

    CSourceFilesDataModel* files_ = nullptr;
    QAction* actionSrcFilesOpen_ = nullptr;
};
