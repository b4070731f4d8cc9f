#pragma once
/// "System Variables": the system variables a project saves, edited in place in
/// the system-variables editor (each edit runs Edit.SysVar). "Save to Project"
/// writes them into the open project file; an edit takes effect at once, and
/// Close, Escape and the window's close button keep it (the file unchanged).

#include "dialog.h"

class QAbstractButton;
class QDialogButtonBox;
class CSysVarsEditor;

class CSysVarsDialog : public CDialog {
    Q_OBJECT
public:
    explicit CSysVarsDialog(QWidget* parent = nullptr);

    CSysVarsEditor* tableWidget = nullptr;
    QDialogButtonBox* buttonBox = nullptr;

public slots:
    void OnButtonClicked(QAbstractButton* button);
};
