/*
 * Runs two ways of changing a preference font: a frameless pop-up that zooms one font, and a group
 * box that picks among several. In the pop-up, the buttons, the wheel and the slider all end in
 * SetSize, which lets the slider clamp the value and then emits FontSizeChanged; applying that
 * size is left to whoever is connected. The box instead writes the chosen font to the preferences
 * itself, refreshes its display from there and then runs the font command. Both read fonts back by
 * id, so the preferences are the shared state and must be updated before any text is built from
 * them.
 */
#include "font_size_widget.h"
#include "action_ids.h"

#include <QApplication>
#include <QComboBox>
#include <QFontDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

#include "action_invocation.h"
#include "gui_widgets.h"
#include "preference_fonts.h"
#include "settings_store.h"
#include "text_util.h"

namespace {

// The slider enforces both limits through its range; the wheel code applies the lower one as well.
constexpr int kMinPointSize = 1;
constexpr int kMaxPointSize = 48;

// The parent given here owns the button. The icon is a bare file name that GetIcon looks up among
// the built-in images.
QToolButton* MakeToolButton(QWidget* parent, const char* name, const char* icon) {
    auto* button = new QToolButton(parent);
    button->setObjectName(QLatin1String(name));
    button->setIcon(GuiUtil::GetIcon(QLatin1String(icon)));
    button->setAutoRaise(true);
    return button;
}

}  // namespace

// simplified() trims the ends and reduces each run of blanks to one, so a padded text like "
// Courier New,  9pt,   Bold" becomes "Courier New, 9pt, Bold" before it is quoted. The font is
// read from the preferences, so a change must be stored there first.
QString FontCommandText(int fontId) {
    return UtilQuote(GuiUtil::GetFontStyleText(fontId).simplified());
}

// ---- font size pop-up ------------------------------------------------------------

CFontSizeWidget::CFontSizeWidget(QWidget* parent, int fontId) : CDockablePopup(parent), fontId_(fontId) {
    // The object name is also the settings group of the saved position, so it has to be set before
    // LoadSettingsFromRegistry runs below.
    if (objectName().isEmpty()) setObjectName(QStringLiteral("FontSizeWidget"));
    resize(250, 50);
    auto* outer = new QHBoxLayout(this);
    outer->setObjectName(QStringLiteral("horizontalLayout_3"));
    outer->setSpacing(0);
    outer->setContentsMargins(0, 0, 0, 0);
    frame = new QFrame(this);
    frame->setObjectName(QStringLiteral("frame"));
    frame->setFrameShape(QFrame::Box);
    frame->setFrameShadow(QFrame::Plain);
    outer->addWidget(frame);
    auto* layout = new QHBoxLayout(frame);
    layout->setObjectName(QStringLiteral("horizontalLayout"));
    layout->setSpacing(3);
    // Only the left and right margins are fixed; top and bottom stay as the style gives them.
    const QMargins margins = layout->contentsMargins();
    layout->setContentsMargins(6, margins.top(), 6, margins.bottom());
    buttonScaleDown = MakeToolButton(frame, "buttonScaleDown", "font-minus.png");
    slider = new QSlider(Qt::Horizontal, frame);
    slider->setObjectName(QStringLiteral("slider"));
    slider->setPageStep(1);
    buttonScaleUp = MakeToolButton(frame, "buttonScaleUp", "font-plus.png");
    auto* line = new QFrame(frame);
    line->setObjectName(QStringLiteral("line"));
    line->setFrameShape(QFrame::VLine);
    line->setFrameShadow(QFrame::Sunken);
    auto* frameButtons = new QWidget(frame);
    frameButtons->setObjectName(QStringLiteral("frameButtons"));
    auto* buttons = new QHBoxLayout(frameButtons);
    buttons->setObjectName(QStringLiteral("horizontalLayout_2"));
    buttons->setSpacing(0);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttonSave = MakeToolButton(frameButtons, "buttonSave", "disk-black.png");
    buttonSave->setToolTip(tr("Save persistently"));
    buttonSave->setStatusTip(tr("Save persistently"));
    buttonReset = MakeToolButton(frameButtons, "buttonReset", "font-reset.png");
    buttonReset->setToolTip(tr("Revert to default font size"));
    buttonReset->setStatusTip(tr("Revert to default font size"));
    buttons->addWidget(buttonSave);
    buttons->addWidget(buttonReset);
    // The order of this list is the order from left to right.
    for (QWidget* w : {static_cast<QWidget*>(buttonScaleDown), static_cast<QWidget*>(slider),
                       static_cast<QWidget*>(buttonScaleUp), static_cast<QWidget*>(line), frameButtons})
        layout->addWidget(w);

    // These flags make the pop-up a window of its own even though it has a parent, so its position
    // is in screen coordinates from here on. LoadSettingsFromRegistry relies on that when it maps
    // the position to the screen.
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setWindowModality(Qt::NonModal);
    // Set before the signals are connected: a new slider stands at 0, so this range moves it to 1,
    // which would otherwise be reported as a size change.
    slider->setRange(kMinPointSize, kMaxPointSize);
    connect(buttonSave, &QToolButton::pressed, this, &CFontSizeWidget::OnButtonSavePressed);
    connect(buttonReset, &QToolButton::pressed, this, &CFontSizeWidget::OnButtonResetPressed);
    connect(buttonScaleUp, &QToolButton::pressed, this, &CFontSizeWidget::OnButtonScaleUpPressed);
    connect(buttonScaleDown, &QToolButton::pressed, this, &CFontSizeWidget::OnButtonScaleDownPressed);
    connect(slider, &QSlider::valueChanged, this, &CFontSizeWidget::OnSliderValueChanged);
    LoadSettingsFromRegistry();
}

// The position is saved here because the widget's geometry, name and parent can still be read at
// this point.
CFontSizeWidget::~CFontSizeWidget() { SaveSettingsToRegistry(); }

// The slider clamps the value, so its own value is emitted, not the argument: 50 is reported as
// 48. If the value changes, valueChanged calls this method again; that inner call finds the slider
// already set, emits and ends the recursion, and then the outer call emits too. Receivers must
// therefore accept the same size twice. An unchanged value is still emitted once.
void CFontSizeWidget::SetSize(int pointSize) {
    slider->setValue(pointSize);
    emit FontSizeChanged(slider->value());
}

void CFontSizeWidget::OnButtonScaleUpPressed() { SetSize(slider->value() + 1); }
void CFontSizeWidget::OnButtonScaleDownPressed() { SetSize(slider->value() - 1); }
void CFontSizeWidget::OnSliderValueChanged(int value) { SetSize(value); }

// The command text is built from the preferences, not from the slider, so it carries the new size
// only once a receiver of FontSizeChanged has stored it there.
void CFontSizeWidget::OnButtonSavePressed() {
    RunAction(ID_EDIT_FONT, QString::fromLatin1(GuiUtil::GetFontEntry(fontId_).key), FontCommandText(fontId_),
              QStringLiteral("1"));
    close();
}

// Puts the font fetched with the persistent flag back into the preferences, then moves the slider
// to its size. SetSize emits even if the slider already stands there, so receivers hear of the
// revert in either case.
void CFontSizeWidget::OnButtonResetPressed() {
    const QFont persistent = GuiUtil::GetFont(fontId_, true);
    GuiUtil::SetPreferenceFont(fontId_, persistent, false);
    SetSize(persistent.pointSize());
}

// The result is relative to the parent, or to the owner if there is no parent. With a parent of
// 800 x 600 the centre is (399, 299), and a pop-up of 250 x 50 goes to (274, 274). With neither
// widget, the present position is returned unchanged.
QPoint CFontSizeWidget::CentredPos() const {
    QWidget* p = parentWidget() ? parentWidget() : GetOwner();
    if (!p) return pos();
    return p->rect().center() - QPoint(width() / 2, height() / 2);
}

// Stores the top-left corner relative to the parent or owner, so that the offset still fits after
// that window has moved on the screen.
void CFontSizeWidget::SaveSettingsToRegistry() {
    QWidget* p = parentWidget() ? parentWidget() : GetOwner();
    const QPoint position = p ? p->mapFromGlobal(mapToGlobal(QPoint(0, 0))) : pos();
    CSettingsGroup({QStringLiteral("AppData"), objectName()}).SetValue(QStringLiteral("Position"), position);
}

void CFontSizeWidget::LoadSettingsFromRegistry() {
    QPoint position =
        CSettingsGroup({QStringLiteral("AppData"), objectName()}).Value(QStringLiteral("Position"), QPoint()).toPoint();
    // A missing entry reads as (0, 0), which isNull() reports as true, so the pop-up starts
    // centred. A saved offset of exactly (0, 0) is treated in the same way.
    if (position.isNull() && parentWidget()) position = CentredPos();
    move(parentWidget() ? parentWidget()->mapToGlobal(position) : position);
}

// Handles the wheel for whichever object this filter is installed on, but keys, deactivation and
// showing only for the pop-up itself.
bool CFontSizeWidget::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Wheel && isVisible()) {
        auto* wheel = static_cast<QWheelEvent*>(event);
        const QPoint delta = wheel->angleDelta();
        if (delta.y() != 0 && delta.x() == 0 && (QApplication::keyboardModifiers() & Qt::ControlModifier)) {
            // One notch of a common mouse wheel is 120 units, so 240 at size 12 gives 14. Smaller
            // deltas divide to 0 and leave the size as it is.
            const int value = slider->value() + delta.y() / 120;
            SetSize(std::max(kMinPointSize, value));
        }
        // The wheel event is consumed even without Ctrl, so a filtered widget does not scroll
        // while the pop-up is visible.
        wheel->accept();
        return true;
    }
    if (watched == this) {
        if (event->type() == QEvent::KeyPress && isVisible() &&
            static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
            close();
        } else if (event->type() == QEvent::WindowDeactivate && isVisible()) {
            // Leaving the window closes it. The visibility test keeps a deactivation that arrives
            // after the pop-up is hidden from closing it again.
            close();
        } else if (event->type() == QEvent::Show) {
            // Taking over the current font size is not a change by the user. Without the blocker,
            // valueChanged would lead to SetSize and emit FontSizeChanged each time the pop-up is
            // shown.
            const QSignalBlocker block(slider);
            slider->setValue(GuiUtil::GetFont(fontId_).pointSize());
            // The centre is worked out anew at each showing, because the parent may have been
            // moved or resized since the last one.
            if (QWidget* p = parentWidget() ? parentWidget() : GetOwner()) MoveTo(p->mapToGlobal(CentredPos()));
            // A window of its own: focus alone stays in the inactive pop-up, so Escape and
            // a click elsewhere (the deactivation) would never reach it.
            activateWindow();
            setFocus();
        }
    }
    return CDockablePopup::eventFilter(watched, event);
}

// ---- font box ------------------------------------------------------------------------

CFontBox::CFontBox(QWidget* parent) : QGroupBox(parent) {
    if (objectName().isEmpty()) setObjectName(QStringLiteral("FontBox"));
    resize(496, 68);
    setFlat(true);
    setAutoFillBackground(true);
    setTitle(tr("Fonts"));
    auto* verticalLayout = new QVBoxLayout(this);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    verticalLayout->setSpacing(7);
    verticalLayout->setContentsMargins(11, 11, 11, 11);
    frameOuter = new QFrame(this);
    frameOuter->setObjectName(QStringLiteral("frameOuter"));
    frameOuter->setFrameShape(QFrame::NoFrame);
    verticalLayout->addWidget(frameOuter);
    auto* horizontalLayout = new QHBoxLayout(frameOuter);
    horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
    horizontalLayout->setSpacing(7);
    horizontalLayout->setContentsMargins(0, 0, 0, 0);
    comboBoxFont = new QComboBox(frameOuter);
    comboBoxFont->setObjectName(QStringLiteral("comboBoxFont"));
    QSizePolicy comboPolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // With the 75 of the chooser frame, this shares the spare width about one to three.
    comboPolicy.setHorizontalStretch(25);
    comboBoxFont->setSizePolicy(comboPolicy);
    // A placeholder without a font id: GetCurrentFontId returns -1 until SetFontIds fills the
    // list.
    comboBoxFont->addItem(tr("Text"));
    horizontalLayout->addWidget(comboBoxFont);
    frameFontChooser = new QFrame(frameOuter);
    frameFontChooser->setObjectName(QStringLiteral("frameFontChooser"));
    frameFontChooser->setFrameShape(QFrame::StyledPanel);
    frameFontChooser->setFrameShadow(QFrame::Sunken);
    frameFontChooser->setLineWidth(1);
    QSizePolicy chooserPolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    chooserPolicy.setHorizontalStretch(75);
    frameFontChooser->setSizePolicy(chooserPolicy);
    horizontalLayout->addWidget(frameFontChooser);
    auto* horizontalLayout4 = new QHBoxLayout(frameFontChooser);
    horizontalLayout4->setObjectName(QStringLiteral("horizontalLayout_4"));
    horizontalLayout4->setSpacing(0);
    horizontalLayout4->setContentsMargins(0, 0, 0, 0);
    editBoxFont = new QLineEdit(frameFontChooser);
    editBoxFont->setObjectName(QStringLiteral("editBoxFont"));
    editBoxFont->setReadOnly(true);
    editBoxFont->setFrame(false);
    editBoxFont->setFocusPolicy(Qt::NoFocus);
    editBoxFont->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // Also a placeholder, replaced as soon as OnCurrentFontChanged finds a font id.
    editBoxFont->setText(QStringLiteral(" Courier New,  9pt,   Bold"));
    GuiUtil::ApplyBackgroundColor(editBoxFont, QPalette::Window);
    horizontalLayout4->addWidget(editBoxFont);
    buttonSelectFont = new QToolButton(frameFontChooser);
    buttonSelectFont->setObjectName(QStringLiteral("buttonSelectFont"));
    buttonSelectFont->setText(QStringLiteral("..."));
    buttonSelectFont->setToolButtonStyle(Qt::ToolButtonTextOnly);
    buttonSelectFont->setToolTip(tr("Choose via Dialog"));
    horizontalLayout4->addWidget(buttonSelectFont);
    buttonResetFont = new QToolButton(frameOuter);
    buttonResetFont->setObjectName(QStringLiteral("buttonResetFont"));
    buttonResetFont->setIcon(GuiUtil::GetIcon(QStringLiteral("reset-11.png")));
    buttonResetFont->setIconSize(QSize(14, 14));
    buttonResetFont->setText(tr("Reset"));
    horizontalLayout->addWidget(buttonResetFont);

    connect(buttonSelectFont, &QToolButton::clicked, this, &CFontBox::OnButtonSelectFontClicked);
    connect(buttonResetFont, &QToolButton::clicked, this, &CFontBox::OnButtonResetFontClicked);
    // Connected after the placeholder was added, since that first item already changes the current
    // index.
    connect(comboBoxFont, &QComboBox::currentIndexChanged, this, &CFontBox::OnCurrentFontChanged);
}

// An empty box or an item without data gives an invalid QVariant, for which toInt clears ok.
int CFontBox::GetCurrentFontId() const {
    bool ok = false;
    const int id = comboBoxFont->currentData(Qt::UserRole).toInt(&ok);
    return ok ? id : -1;
}

void CFontBox::SetFontIds(const QList<int>& ids) {
    {
        // Clearing the list and adding its first item both change the current index. Blocking
        // those signals leaves one refresh, the explicit call at the end, when the list is
        // complete.
        const QSignalBlocker block(comboBoxFont);
        comboBoxFont->clear();
        for (int id : ids) {
            // The range is checked before the font table is read. An unknown id still gets an
            // item, with a blank label and the id as its data.
            const bool known = id >= 0 && id < PREF_FONT_COUNT;
            comboBoxFont->addItem(u' ' + (known ? QString::fromLatin1(GuiUtil::GetFontEntry(id).label) : QString()), id);
        }
    }
    // The row fits the taller of the two: a combo box hint of 22 and a line height of 16 give
    // max(24, 26) = 26 pixels.
    frameOuter->setFixedHeight(
        std::max(comboBoxFont->sizeHint().height() + 2, GuiUtil::GetLineHeight(FONT_APP) + 10));
    OnCurrentFontChanged();
}

// Shows items whose font differs from the default in a heavier weight (80 instead of 50 on the
// legacy scale). It visits the whole list, so it does not matter which font was changed.
void CFontBox::UpdateItemFonts() {
    for (int i = 0; i < comboBoxFont->count(); ++i) {
        const int id = comboBoxFont->itemData(i, Qt::UserRole).toInt();
        QFont font = comboBoxFont->font();
        const bool changed = id >= 0 && id < PREF_FONT_COUNT &&
                             GuiUtil::FontsDiffer(GuiUtil::GetFont(id), GuiUtil::GetDefaultFont(id));
        font.setWeight(static_cast<QFont::Weight>(GuiUtil::WeightOfLegacy(changed ? 80 : 50)));
        comboBoxFont->setItemData(i, font, Qt::FontRole);
    }
}

// Brings the whole box in line with the preferences. It serves both as the slot for a new
// selection and as the refresh after a font was changed, so it must not assume that the index
// moved.
void CFontBox::OnCurrentFontChanged() {
    const bool any = comboBoxFont->count() > 0;
    comboBoxFont->setEnabled(any);
    frameFontChooser->setEnabled(any);
    UpdateItemFonts();
    const int id = GetCurrentFontId();
    if (id < 0) return;
    editBoxFont->setText(u' ' + GuiUtil::GetFontStyleText(id));
    buttonResetFont->setEnabled(GuiUtil::IsFontModified(id));
    comboBoxFont->setToolTip(QString::fromLatin1(GuiUtil::GetFontEntry(id).description));
}

void CFontBox::OnButtonSelectFontClicked() {
    const int id = GetCurrentFontId();
    if (id < 0) return;
    // The id was read before exec(), which runs its own event loop, so the result goes to the font
    // the dialog was opened for. Cancelling changes nothing. The dialog is deleted by hand because
    // its parent would otherwise keep it until the box is destroyed.
    auto* dialog = new QFontDialog(GuiUtil::GetFont(id), this);
    dialog->resize(dialog->width(), dialog->height() * 3 / 2);
    if (dialog->exec() == QDialog::Accepted) ApplyFont(id, dialog->selectedFont());
    delete dialog;
}

void CFontBox::OnButtonResetFontClicked() {
    const int id = GetCurrentFontId();
    if (id < 0) return;
    // Comes first, so that GetFont below returns the font as it is after the reset. That font then
    // takes the same path as one chosen in the dialog.
    GuiUtil::ResetPreferenceFont(id, false);
    ApplyFont(id, GuiUtil::GetFont(id));
}

void CFontBox::ApplyFont(int fontId, const QFont& font) {
    // Must precede the next two calls: both the display and the command text read the font by its
    // id and never see the argument.
    GuiUtil::SetPreferenceFont(fontId, font, true);
    OnCurrentFontChanged();
    RunAction(ID_EDIT_FONT, QString::fromLatin1(GuiUtil::GetFontEntry(fontId).key), FontCommandText(fontId));
}
