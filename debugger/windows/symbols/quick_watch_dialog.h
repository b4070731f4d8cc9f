#pragma once
/// `CQuickWatchDialog` ("Quick Watch"): one expression evaluated and inspected
/// in a private watch table; the drop-down keeps the expressions entered, and
/// the list, the size and the column widths carry over to the next dialog
/// through the settings ("AppData" / "QuickWatchDialog").

#include "dialog.h"

class CWatchWindow;
class QComboBox;

class CQuickWatchDialog : public CDialog {
public:
    explicit CQuickWatchDialog(QWidget* parent);
    /// Saves the state for the next dialog.
    ~CQuickWatchDialog() override;

    /// The drop-down keeps at most this many expressions.
    static constexpr int kMaxExpressions = 100;

    /// Restores size, expression list and column widths of the last dialog.
    void RestoreState();

    /// Selects the expression in the drop-down (added at the end when new) and
    /// shows it alone in the table.
    void SetExpression(const QString& text);
    CWatchWindow* Table() const { return table_; }
    QComboBox* ExpressionBox() const { return expressions_; }

protected:
    /// A key pressed in the value tree re-reads the shown expression.
    bool eventFilter(QObject* object, QEvent* event) override;
    /// Shown: the expression text selected for typing over, the dialog over its parent.
    void showEvent(QShowEvent* event) override;

private:
    void OnExpressionChanged();
    void SaveState();

    QComboBox* expressions_ = nullptr;
    CWatchWindow* table_ = nullptr;
};
