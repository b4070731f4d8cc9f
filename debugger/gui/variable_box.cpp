#include "variable_box.h"
#include "action_ids.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QVBoxLayout>

#include "action_invocation.h"
#include "sysvar.h"
#include "text_util.h"

namespace {


SYSVAR_ENTRY* Entry(int id) { return id >= 0 && id <= 127 ? SYSVAR_GetById(id) : nullptr; }

// Runs Edit.Preference for a variable with a value text (recorded like a typed command).
void EditPreference(int id, const QString& valueText) {
    if (const SYSVAR_ENTRY* entry = Entry(id))
        RunAction(ID_EDIT_PREFERENCE, QString::fromLatin1(entry->Name), valueText, true, true);
}

}  // namespace

CVariableBox::CVariableBox(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    listVariables = new QListWidget(this);
    comboBoxValue = new QComboBox(this);
    layout->addWidget(listVariables);
    layout->addWidget(comboBoxValue);
    connect(listVariables, &QListWidget::currentRowChanged, this, &CVariableBox::OnItemSelected);
    connect(comboBoxValue, &QComboBox::currentIndexChanged, this, &CVariableBox::OnComboBoxValueTextChanged);
}

void CVariableBox::SetVariables(const QList<int>& ids) {
    listVariables->clear();
    for (int id : ids) {
        const SYSVAR_ENTRY* entry = Entry(id);
        if (!entry) continue;
        auto* item = new QListWidgetItem(QString::fromLatin1(entry->Name), listVariables);
        item->setData(Qt::UserRole, id);
    }
}

QCheckBox* CVariableBox::AddCheckBox(int id, const QString& text) {
    auto* box = new QCheckBox(text, this);
    layout()->addWidget(box);
    checkBoxIds_.insert(box, id);
    connect(box, &QCheckBox::stateChanged, this, &CVariableBox::OnCheckBoxStateChanged);
    return box;
}

int CVariableBox::GetSelectedVariable() const {
    const QListWidgetItem* item = listVariables->currentItem();
    bool ok = false;
    const int id = item ? item->data(Qt::UserRole).toInt(&ok) : -1;
    return ok ? id : -1;
}

void CVariableBox::OnItemSelected() {
    const int id = GetSelectedVariable();
    SYSVAR_ENTRY* entry = Entry(id);
    // No value signals while the list is refilled.
    comboBoxValue->setUpdatesEnabled(false);
    {
        const QSignalBlocker block(comboBoxValue);
        comboBoxValue->clear();
        if (entry) {
            const QStringList options = SYSVAR_IsSelection(entry) ? SYSVAR_GetOptions(entry) : QStringList();
            comboBoxValue->setEditable(options.isEmpty());
            comboBoxValue->addItems(options);
            const QString current = SYSVAR_GetValueText(entry);
            const int row = comboBoxValue->findText(current);
            if (row >= 0)
                comboBoxValue->setCurrentIndex(row);
            else if (comboBoxValue->isEditable())
                comboBoxValue->setEditText(current);
        }
    }
    comboBoxValue->setUpdatesEnabled(true);
    emit VariableChanged(id);
}

void CVariableBox::OnComboBoxValueTextChanged() {
    const int id = GetSelectedVariable();
    if (!Entry(id)) return;
    QString text = comboBoxValue->isEditable() && comboBoxValue->lineEdit() ? comboBoxValue->lineEdit()->text().trimmed()
                                                                            : comboBoxValue->currentText();
    if (text.contains(u' ')) text = UtilQuote(text);
    EditPreference(id, text);
}

void CVariableBox::OnButtonResetClicked() {
    if (!comboBoxValue || !comboBoxValue->updatesEnabled()) return;
    const int id = GetSelectedVariable();
    SYSVAR_ENTRY* entry = Entry(id);
    if (!entry) return;
    const QString text = SYSVAR_GetValueText(entry, SYSVAR_GetDefaultU64(entry));
    const int row = comboBoxValue->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (row >= 0) {
        comboBoxValue->setCurrentIndex(row);
    } else if (comboBoxValue->isEditable()) {
        comboBoxValue->lineEdit()->setText(text);
        OnComboBoxValueTextChanged();
    }
}

void CVariableBox::OnCheckBoxStateChanged() {
    auto* box = qobject_cast<QCheckBox*>(sender());
    if (!box) return;
    const int id = checkBoxIds_.value(box, -1);
    const SYSVAR_ENTRY* entry = Entry(id);
    if (!entry) return;
    const int64_t value = box->isChecked() ? 1 : 0;
    QString text = SYSVAR_GetValueText(const_cast<SYSVAR_ENTRY*>(entry), static_cast<uint64_t>(value));
    EditPreference(id, text.isEmpty() ? QString::number(value) : text);
}
