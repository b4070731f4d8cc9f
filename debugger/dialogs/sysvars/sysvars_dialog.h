#pragma once
/// "System Variables": the system variables a project saves, edited in place in
/// the system-variables editor (each edit runs Edit.SysVar). "Save to Project"
/// writes them into the open project file and keeps them; Close, Escape and the
/// window's close button put back the values the dialog opened with.

#include <QHash>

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
    void reject() override;

private:
    /// Runs Edit.SysVar with the opening value of every variable changed since.
    void RestoreOpeningValues();
    QHash<int, QString> opening_;
    bool saved_ = false;
};
