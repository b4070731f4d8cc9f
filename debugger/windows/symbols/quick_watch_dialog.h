#pragma once
/// `CQuickWatchDialog` ("Quick Watch"): one expression evaluated and inspected
/// in a private watch table; the drop-down keeps the expressions entered.

#include "dialog.h"

class CWatchWindow;
class QComboBox;

class CQuickWatchDialog : public CDialog {
public:
    explicit CQuickWatchDialog(QWidget* parent);

    /// Selects the expression in the drop-down (added at the end when new) and
    /// shows it alone in the table.
    void SetExpression(const QString& text);
    CWatchWindow* Table() const { return table_; }
    QComboBox* ExpressionBox() const { return expressions_; }

private:
    void OnExpressionChanged();

    QComboBox* expressions_ = nullptr;
    CWatchWindow* table_ = nullptr;
};
