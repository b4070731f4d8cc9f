#pragma once
/// `CVariableBox`: the system-variable chooser of the settings dialogs: a list
/// of variables, a value combo box (editable for variables without options)
/// and check boxes that switch boolean variables.
#include <QHash>
#include <QWidget>

class QCheckBox;
class QComboBox;
class QListWidget;

class CVariableBox : public QWidget {
    Q_OBJECT
public:
    explicit CVariableBox(QWidget* parent = nullptr);
    /// Lists variables (ids 0..127) by name; the value list follows the selection.
    void SetVariables(const QList<int>& ids);
    /// A check box that switches a boolean variable.
    QCheckBox* AddCheckBox(int id, const QString& text);
    /// The selected variable's id; -1 without one.
    int GetSelectedVariable() const;

    QListWidget* listVariables = nullptr;
    QComboBox* comboBoxValue = nullptr;

signals:
    void VariableChanged(int id);

public slots:
    void OnItemSelected();
    void OnComboBoxValueTextChanged();
    void OnButtonResetClicked();
    void OnCheckBoxStateChanged();

private:
    QHash<QCheckBox*, int> checkBoxIds_;
};
