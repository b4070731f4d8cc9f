#pragma once
/// `CSysVarsEditor`: a table of system variables with their description, value and a
/// reset button. Selections are chosen from a drop-down of their options, other
/// types are typed in place. Every accepted edit is run a second time as the
/// `Edit.SysVar` or `Edit.Preference` command (ids from 51 on are preferences), so
/// the change reaches the windows as a script command's would.

#include <QComboBox>
#include <QList>
#include <QRect>
#include <QStringList>
#include <QTableWidget>

/// Runs a command with its arguments (installed by the command layer). Without one the
/// editor stores the value as those commands do.
using SysVarCommandRunner = void (*)(const QString& command, const QStringList& arguments);
void SysVarsEditor_SetCommandRunner(SysVarCommandRunner runner);

class CSysVarsEditor : public QTableWidget {
    Q_OBJECT

public:
    enum Column { ColDescription = 0, ColValue = 1, ColRange = 2, ColReset = 3, ColDisplayName = 4, ColName = 5 };

    explicit CSysVarsEditor(QWidget* parent = nullptr);
    ~CSysVarsEditor() override;

    void SetVariables(const QList<int>& ids);
    int RowToVarId(int row) const;
    void ResetRow(int row);
    void SetResetEnabled(int row, bool enabled);
    bool IsResetEnabled(int row) const;
    QComboBox* DropDown() const { return m_dropDown; }
    int CurrentDropDownRow() const { return m_dropDownRow; }

public slots:
    void OnItemActivated(int row, int column);
    void OnItemTextChanged(QTableWidgetItem* item);
    void OnDropDownMenuRequested(QRect rect, int id);
    void OnCurrentItemChanged(int row, int column, int previousRow, int previousColumn);
    void OnCellClicked(int row, int column);
    void OnResetButtonPressed();
    void OnActionResetTriggered(int row);
    void OnComboBoxItemSelected(const QString& text);

private:
    void UpdateRows();
    void SetValueCellText(int row, const QString& text);
    void ShowDropDown(const QRect& cell, int id);
    void SetDropDownIndicator(int row, bool highlighted);
    bool IsSelectionRow(int row) const;

    QList<int> m_ids;
    bool m_updating = false;
    int m_dropDownRow = -1;
    bool m_dropDownOpen = false;
    bool m_iconUpdate = false;
    QComboBox* m_dropDown = nullptr;
};
