#pragma once
/// "Export Instruction Trace Data": the most instructions to write and the
/// output file. The trace window shows it for its Export action and then runs
/// Export.Trace with the chosen path and count, so a script exports the same
/// way without a dialog. The rows and the file come from trace_export.h.

#include <QTimer>

#include "dialog.h"

class QDialogButtonBox;
class QLineEdit;
class QToolButton;

class CInstTraceExportDialog : public CDialog {
    Q_OBJECT
public:
    explicit CInstTraceExportDialog(QWidget* parent);

    /// The typed path with its macros expanded and cleaned ("" stays "").
    QString GetFilePath() const;
    /// The count field (the caller puts the trace's count into it).
    QLineEdit* CountField() const { return editBoxInstCnt; }
    QLineEdit* FileField() const { return editBoxFile; }
    /// OK follows the path: on for an empty path or one that resolves.
    void Validate();

public slots:
    void OnButtonSelectFileClicked();
    void OnValidateTimerTimeout();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void accept() override;

private:
    QLineEdit* editBoxInstCnt = nullptr;
    QLineEdit* editBoxFile = nullptr;
    QToolButton* buttonSelectFile = nullptr;
    QDialogButtonBox* buttonBox = nullptr;
    QTimer validateTimer_;
};
