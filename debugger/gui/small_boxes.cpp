/*
 * Implements a colour picker, a combo box that reports the closing of its list, and a spin box
 * with its own digit grouping, plus two helpers for combo boxes. In the colour picker each change,
 * from the dialog or from the reset button, ends in SetColor, which stores the colour, redraws the
 * controls and then runs the edit action. The selected entry's item data holds the colour id, and
 * the handlers start from it. The spin box strips the separator before it parses or validates and
 * puts it back when it formats.
 */
#include "small_boxes.h"

#include <QCompleter>
#include "action_ids.h"

#include "action_invocation.h"
#include "gui_widgets.h"
#include "number_format.h"
#include "preference_colors.h"
#include "preference_fonts.h"

#include <QColorDialog>
#include <QCompleter>
#include <QFrame>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMap>
#include <QToolButton>
#include <QVBoxLayout>

bool g_ComboListClosed = false;

namespace {

// Has to hold before an id is used to look up a colour entry; it also turns down the -1 of an
// empty selection.
bool IsPreferenceColor(int id) { return id >= 0 && id < PREF_COLOR_COUNT; }
bool IsChanged(int id) {
    return IsPreferenceColor(id) && GuiUtil::GetEffectiveColorEntry(id).color != GuiUtil::GetDefaultColorEntry(id).color;
}
// Ids outside the preference range count as black, the colour the edit box shows for them too.
QColor EffectiveColor(int id) { return IsPreferenceColor(id) ? GuiUtil::GetPreferenceColor(id) : QColor(Qt::black); }
}  // namespace

CColorBox::CColorBox(QWidget* parent) : QGroupBox(parent) {
    if (objectName().isEmpty()) setObjectName(QStringLiteral("ColorBox"));
    resize(391, 68);
    setFlat(true);
    setTitle(QStringLiteral("Colors"));
    setWindowTitle(QStringLiteral("Color Box"));
    auto* vertical = new QVBoxLayout(this);
    vertical->setSpacing(7);
    vertical->setContentsMargins(11, 11, 11, 11);
    frameOuter_ = new QFrame(this);
    frameOuter_->setObjectName(QStringLiteral("frameOuter"));
    frameOuter_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    vertical->addWidget(frameOuter_);
    auto* row = new QHBoxLayout(frameOuter_);
    row->setSpacing(7);
    row->setContentsMargins(0, 0, 0, 0);
    comboBoxColor = new QComboBox(frameOuter_);
    comboBoxColor->setObjectName(QStringLiteral("comboBoxColor"));
    QSizePolicy comboPolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    comboPolicy.setHorizontalStretch(65);
    comboBoxColor->setSizePolicy(comboPolicy);
    row->addWidget(comboBoxColor);
    frameColorChooser = new QFrame(frameOuter_);
    frameColorChooser->setObjectName(QStringLiteral("frameColorChooser"));
    frameColorChooser->setFrameShape(QFrame::StyledPanel);
    frameColorChooser->setFrameShadow(QFrame::Sunken);
    frameColorChooser->setAutoFillBackground(true);
    QSizePolicy chooserPolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    chooserPolicy.setHorizontalStretch(35);
    frameColorChooser->setSizePolicy(chooserPolicy);
    row->addWidget(frameColorChooser);
    auto* chooser = new QHBoxLayout(frameColorChooser);
    chooser->setSpacing(0);
    chooser->setContentsMargins(0, 0, 0, 0);
    editBoxColor = new QLineEdit(frameColorChooser);
    editBoxColor->setObjectName(QStringLiteral("editBoxColor"));
    editBoxColor->setFocusPolicy(Qt::NoFocus);
    editBoxColor->setAutoFillBackground(true);
    editBoxColor->setFrame(false);
    editBoxColor->setReadOnly(true);
    chooser->addWidget(editBoxColor, 1);
    buttonSelectColor = new QToolButton(frameColorChooser);
    buttonSelectColor->setObjectName(QStringLiteral("buttonSelectColor"));
    buttonSelectColor->setText(QStringLiteral("..."));
    buttonSelectColor->setToolTip(QStringLiteral("Choose via Dialog"));
    buttonSelectColor->setIcon(GuiUtil::GetIcon(QStringLiteral("paint-tube-13.png")));
    buttonSelectColor->setIconSize(QSize(16, 16));
    buttonSelectColor->setToolButtonStyle(Qt::ToolButtonTextOnly);
    chooser->addWidget(buttonSelectColor);
    buttonResetColor = new QToolButton(frameColorChooser);
    buttonResetColor->setObjectName(QStringLiteral("buttonResetColor"));
    buttonResetColor->setText(QStringLiteral("..."));
    buttonResetColor->setIcon(GuiUtil::GetIcon(QStringLiteral("reset-11.png")));
    buttonResetColor->setIconSize(QSize(14, 14));
    chooser->addWidget(buttonResetColor);
    // Takes the larger of what the combo box and the preference font need, so that neither is cut
    // off.
    frameOuter_->setFixedHeight(
        std::max(comboBoxColor->sizeHint().height() + 2, QFontMetrics(GuiUtil::GetFont(0)).height() + 10));
    connect(buttonSelectColor, &QToolButton::clicked, this, &CColorBox::OnButtonSelectColorClicked);
    connect(buttonResetColor, &QToolButton::clicked, this, &CColorBox::OnButtonResetColorClicked);
    connect(comboBoxColor, &QComboBox::currentIndexChanged, this, &CColorBox::OnCurrentColorChanged);
}

// The map sorts the entries by display name. Ids outside the preference range share the empty
// name, so at most one of them remains, at the top. Signals are blocked because clearing and
// refilling would run OnCurrentColorChanged for half-filled lists; it is called once by hand at
// the end instead.
void CColorBox::SetColorIds(const QList<int>& ids) {
    const QSignalBlocker block(comboBoxColor);
    comboBoxColor->clear();
    QMap<QString, int> byName;
    for (int id : ids)
        byName.insert(IsPreferenceColor(id) ? QString::fromUtf8(GuiUtil::GetDefaultColorEntry(id).displayName) : QString(),
                      id);
    for (auto it = byName.cbegin(); it != byName.cend(); ++it) comboBoxColor->addItem(it.key(), it.value());
    OnCurrentColorChanged();
}

int CColorBox::GetCurrentColorId() const {
    bool ok = false;
    const int id = comboBoxColor->currentData(Qt::UserRole).toInt(&ok);
    // An empty box has no item data, the conversion fails and the result is -1, which the handlers
    // take as nothing selected.
    return ok ? id : -1;
}

void CColorBox::OnCurrentColorChanged() {
    const bool any = comboBoxColor->count() > 0;
    comboBoxColor->setEnabled(any);
    frameColorChooser->setEnabled(any);
    if (!any) GuiUtil::ApplyBackgroundColor(editBoxColor, QPalette::Window);
    // Every entry is gone over, not just the selected one, so that bold type marks each colour
    // that differs from its default after any change.
    for (int i = 0; i < comboBoxColor->count(); ++i) {
        QFont f = comboBoxColor->font();
        f.setBold(IsChanged(comboBoxColor->itemData(i).toInt()));
        comboBoxColor->setItemData(i, f, Qt::FontRole);
    }
    const int id = GetCurrentColorId();
    if (id < 0) return;
    if (IsPreferenceColor(id)) {
        buttonResetColor->setEnabled(IsChanged(id));
        comboBoxColor->setToolTip(QString::fromUtf8(GuiUtil::GetDefaultColorEntry(id).description));
        GuiUtil::SetBackgroundColor(editBoxColor, GuiUtil::GetPreferenceColor(id));
    } else {
        buttonResetColor->setEnabled(false);
        comboBoxColor->setToolTip(QString());
        GuiUtil::SetBackgroundColor(editBoxColor, Qt::black);
    }
}

void CColorBox::OnButtonSelectColorClicked() {
    const int id = GetCurrentColorId();
    if (id < 0) return;
    auto* dialog = new QColorDialog(EffectiveColor(id), this);
    dialog->setWindowIcon(GuiUtil::GetIcon(QStringLiteral("paint-can-medium.png")));
    dialog->setModal(true);
    if (dialog->exec() == QDialog::Accepted) SetColor(id, dialog->selectedColor());
    delete dialog;
}

void CColorBox::OnButtonResetColorClicked() {
    const int id = GetCurrentColorId();
    if (id < 0) return;
    // The reset comes first, because EffectiveColor on the next line must read the colour that the
    // reset left behind.
    if (IsPreferenceColor(id)) GuiUtil::ResetPreferenceColor(id);
    SetColor(id, EffectiveColor(id));
}

void CColorBox::SetColor(int id, const QColor& color) {
    if (IsPreferenceColor(id)) GuiUtil::SetPreferenceColor(id, color, true);
    OnCurrentColorChanged();
    const QString key = IsPreferenceColor(id) ? QString::fromUtf8(GuiUtil::GetDefaultColorEntry(id).key) : QString();
    // The action gets the colour as read back after storing, not the argument. An id outside the
    // preference range stores nothing and passes an empty key with #000000.
    RunAction(ID_EDIT_COLOR, key, EffectiveColor(id).name());
}

void CComboBox::showPopup() {
    listShown_ = true;
    QComboBox::showPopup();
}

void CComboBox::hidePopup() {
    QComboBox::hidePopup();
    // A hide can reach a box whose list was never opened; without this test it would take the
    // focus and raise the flag for a list nobody saw.
    if (listShown_) {
        setFocus();
        g_ComboListClosed = true;
    }
}

QStringList UtilComboBoxItems(const QComboBox* box) {
    QStringList items;
    if (!box) return items;
    for (int i = 0; i < box->count(); ++i) items << box->itemText(i);
    return items;
}

void UtilKeepTypedText(QComboBox* box) {
    box->setInsertPolicy(QComboBox::NoInsert);
    // The box's own completer is case-insensitive and completes inline: Return
    // would take an entry of another letter case, or the rest of a longer entry
    // that begins with the text typed (typing i would give index).
    if (QCompleter* completer = box->completer()) {
        completer->setCaseSensitivity(Qt::CaseSensitive);
        completer->setCompletionMode(QCompleter::PopupCompletion);
    }
}

namespace {
// A separator of 0 means that digits are not grouped, and the text stays as it is. Otherwise every
// occurrence goes, wherever it stands: with a comma, both 1,234 and 12,34 become 1234.
QString WithoutSeparators(const QString& text) {
    QString copy = text;
    if (const char16_t sep = UtilDecBlockSeparator()) copy.remove(QChar(sep));
    return copy;
}
}  // namespace

QString CSpinBox::textFromValue(int value) const {
    QString text = locale().toString(value);
    const QString group = locale().groupSeparator();
    const char16_t sep = UtilDecBlockSeparator();
    // The locale groups the digits first, then its separator is exchanged for the preferred one.
    // Where the locale writes 1,234,567, an apostrophe as separator gives 1'234'567 and a
    // separator of 0 gives 1234567.
    text.replace(group, sep ? QString(QChar(sep)) : QString());
    return text;
}

int CSpinBox::valueFromText(const QString& text) const {
    bool ok = false;
    const int value = WithoutSeparators(text).toInt(&ok, 10);
    // Text that is no decimal number, or one too large for an int, gives 0.
    return ok ? value : 0;
}

QValidator::State CSpinBox::validate(QString& text, int& pos) const {
    // The base class judges a copy without separators, as it might refuse grouped digits; the text
    // in the edit field keeps its grouping.
    QString copy = WithoutSeparators(text);
    return QSpinBox::validate(copy, pos);
}
