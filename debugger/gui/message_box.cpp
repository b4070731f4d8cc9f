/*
 * Asks questions and shows notices in a modal or non-modal box, and can replay a remembered answer
 * instead of asking. Standard and Question pass through RunStandard, which lets one box run at a
 * time; the two do-not-show-again questions call Exec or show the box themselves. Exec looks up
 * the stored answer first, then the unattended gate, and opens the dialog last. A click sets both
 * clicked_, a standard button code, and the outcome: 1 for yes, 0 for no, 2 for anything else.
 * Answers are stored under the message text, so the wording decides which questions share one.
 */
#include "message_box.h"

#include "unattended_gate.h"

#include "deferred_calls.h"
#include "gui_widgets.h"
#include "waiting_time.h"
#include "settings_store.h"
#include "sysvar.h"
#include "window.h"

#include <QAction>
#include <QCheckBox>
#include <QDateTime>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

// RunStandard sets this around Exec. Standard, Question and PostedReport test it and return
// without a box; the do-not-show-again questions neither set nor test it.
bool g_MessageBoxOpen = false;

namespace {

// Values of the low 32 bits that mean no expiry; other non-zero values there are an expiry time in
// seconds.
constexpr quint32 kForever1 = 0xFFFFFFFFu, kForever2 = 0xFFFFFFFEu;
// The bit just above the 32-bit time, set when the remembered answer is not yes. A permanent no
// stored for -1 hours is therefore 0x1FFFFFFFF.
constexpr quint64 kNoAnswer = quint64(1) << 32;

CSettingsGroup TimeoutGroup() { return CSettingsGroup({QStringLiteral("AppData"), QStringLiteral("MessageTimeouts")}); }

// Decides whether the check box is offered. Exec does not ask it, so answers stored earlier still
// apply when the preference is off.
bool DoNotShowAgainOffered() { return SYSVAR_GetValueU64(PREF_DIALOG_SHOW_DNSA) != 0; }

// Runs a standard box: one at a time, deferred work discarded before and run after.
int RunStandard(CMessageBox* box, bool runDeferred, bool* yesRemembered) {
    ClearDeferredCalls();
    g_MessageBoxOpen = true;
    box->Exec();
    const int answer = box->GetResult();
    g_MessageBoxOpen = false;
    // Reports just a yes without expiry; a yes kept for some hours gives false. It is read here
    // because the box is deleted below.
    if (yesRemembered) {
        const quint32 low = static_cast<quint32>(box->GetStoredAnswer());
        *yesRemembered = (low == kForever1 || low == kForever2) && !(box->GetStoredAnswer() & kNoAnswer);
    }
    // Runs after the flag is cleared, so a deferred call can open a box of its own.
    if (runDeferred) RunDeferredCalls();
    delete box;
    return answer;
}

int Standard(const QString& title, const QString& text, int hours, const QString& icon,
             QDialogButtonBox::StandardButtons buttons, Qt::TextFormat format = Qt::AutoText) {
    // The caller cannot tell this 0 from a No. Where a No would lose something, the caller has to
    // test the flag first, as the save questions do.
    if (g_MessageBoxOpen) return 0;
    return RunStandard(new CMessageBox(title, text, hours, icon, buttons, format), true, nullptr);
}

const QDialogButtonBox::StandardButtons kYesNo = QDialogButtonBox::Yes | QDialogButtonBox::No;
const QDialogButtonBox::StandardButtons kYesNoCancel = kYesNo | QDialogButtonBox::Cancel;

}  // namespace

CMessageBox::CMessageBox(const QString& title, const QString& text, int hours, const QString& iconName,
                         QDialogButtonBox::StandardButtons buttons, Qt::TextFormat format)
    : CDialog(GuiUtil::GetMainWindow()) {
    SetOutcome(0);
    setObjectName(QStringLiteral("MessageBox"));
    setWindowModality(Qt::ApplicationModal);
    setFocusPolicy(Qt::StrongFocus);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(layout->contentsMargins().left(), layout->contentsMargins().top(),
                               layout->contentsMargins().right(), 6);
    auto* frameMessage = new QFrame(this);
    frameMessage->setObjectName(QStringLiteral("frameMessage"));
    auto* row = new QHBoxLayout(frameMessage);
    row->setSpacing(12);
    row->setContentsMargins(0, 0, 0, 0);
    row->addStretch();
    labelIcon_ = new QLabel(frameMessage);
    labelIcon_->setObjectName(QStringLiteral("labelIcon"));
    labelMessage_ = new QLabel(frameMessage);
    labelMessage_->setObjectName(QStringLiteral("labelMessage"));
    labelMessage_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    labelMessage_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    row->addWidget(labelIcon_);
    row->addWidget(labelMessage_);
    row->addStretch();
    layout->addWidget(frameMessage);
    auto* lineTop = new QFrame(this);
    lineTop->setObjectName(QStringLiteral("lineTop"));
    lineTop->setFrameShape(QFrame::HLine);
    lineTop->setFrameShadow(QFrame::Sunken);
    layout->addWidget(lineTop);
    auto* frameButtons = new QFrame(this);
    frameButtons->setObjectName(QStringLiteral("frameButtons"));
    auto* grid = new QGridLayout(frameButtons);
    grid->setHorizontalSpacing(3);
    grid->setVerticalSpacing(9);
    grid->setContentsMargins(0, 3, 0, 3);
    buttonBox_ = new QDialogButtonBox(frameButtons);
    buttonBox_->setObjectName(QStringLiteral("buttonBox"));
    lineBottom_ = new QFrame(frameButtons);
    lineBottom_->setObjectName(QStringLiteral("lineBottom"));
    lineBottom_->setFrameShape(QFrame::HLine);
    lineBottom_->setFrameShadow(QFrame::Sunken);
    checkBox_ = new QCheckBox(QStringLiteral("Do not show again"), frameButtons);
    checkBox_->setObjectName(QStringLiteral("checkBoxDoNotShowAgain"));
    // Clicking the check box leaves the keyboard focus where it was, so Enter still reaches the
    // default button; Tab can reach the box.
    checkBox_->setFocusPolicy(Qt::TabFocus);
    grid->addWidget(buttonBox_, 1, 1);
    grid->addWidget(lineBottom_, 2, 1);
    grid->addWidget(checkBox_, 3, 1);
    layout->addWidget(frameButtons);
    setTabOrder(buttonBox_, checkBox_);

    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowTitleHint);
    SetButtons(QDialogButtonBox::Ok);
    hours_ = 0;
    checkBox_->hide();
    lineBottom_->hide();
    resize(200, 0);
    // Connected to the button box and not to single buttons, so it keeps working after SetButtons
    // replaces them.
    connect(buttonBox_, &QDialogButtonBox::clicked, this, &CMessageBox::OnButtonClicked);

    QString shownTitle = title.trimmed();
    // A title can be a menu text, as in ConfirmClearText: "Clear &All" becomes "Clear All".
    shownTitle.remove(u'&');
    setWindowTitle(QStringLiteral("   ") + shownTitle);
    // Rich text needs both a format other than PlainText and a text that Qt takes for markup, so
    // "Close this Session?" is shown as plain text even with AutoText.
    if (format == Qt::PlainText || !Qt::mightBeRichText(text)) {
        // Plain text: a name chosen by a target program or a file cannot turn
        // into markup or a live link.
        labelMessage_->setTextFormat(Qt::PlainText);
        labelMessage_->setTextInteractionFlags(Qt::NoTextInteraction);
        labelMessage_->setOpenExternalLinks(false);
    } else {
        labelMessage_->setTextFormat(Qt::RichText);
        labelMessage_->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
        labelMessage_->setOpenExternalLinks(true);
    }
    // The label is also where StoreKey, GetTimeout and SaveTimeout read the message, so changing
    // its text later changes which stored answer applies.
    labelMessage_->setText(text);
    const QPixmap icon = GuiUtil::GetPixmap(iconName);
    if (!icon.isNull()) labelIcon_->setPixmap(icon);
    labelIcon_->setVisible(!icon.isNull());
    SetButtons(buttons);
    SetTimeoutHours(hours);
}

// Replaces the buttons and gives them one width, that of the widest and at least 25 pixels. One or
// two buttons are centred. The keys are assigned anew because the buttons are new objects.
void CMessageBox::SetButtons(QDialogButtonBox::StandardButtons buttons) {
    if (!buttonBox_) return;
    buttonBox_->setStandardButtons(buttons);
    int width = 25;
    const QList<QAbstractButton*> all = buttonBox_->buttons();
    for (QAbstractButton* b : all) width = qMax(width, b->sizeHint().width());
    for (QAbstractButton* b : all) b->setMinimumWidth(width);
    buttonBox_->setCenterButtons(all.size() < 3);
    AssignButtonKeys();
    // Enter answers Ok, or Yes where there is no Ok; a box with neither gets no default button
    // here.
    QPushButton* preferred = buttonBox_->button(QDialogButtonBox::Ok);
    if (!preferred) preferred = buttonBox_->button(QDialogButtonBox::Yes);
    if (preferred) {
        preferred->setDefault(true);
        preferred->setFocus();
    }
}

void CMessageBox::AssignButtonKeys() { AssignButtonKeys(buttonBox_, this); }

void CMessageBox::AssignButtonKeys(QDialogButtonBox* box, QWidget* dialog) {
    if (!box) return;
    // The shortcuts belong to the dialog and outlive replaced buttons or labels. Left in place,
    // they would make the new sequences ambiguous, and an ambiguous shortcut does not fire its
    // activated signal.
    for (QShortcut* old : dialog->findChildren<QShortcut*>(QStringLiteral("buttonKey"))) delete old;
    const QList<QAbstractButton*> all = box->buttons();
    // Each button answers to its mnemonic (Alt+letter) and to the letter alone; a button
    // without a mnemonic gets the first free letter of its words' initials, else of its text.
    QString used;
    // Runs parallel to the button list; a null entry means that the button has no letter yet.
    QList<QChar> letters;
    // Existing mnemonics are all reserved before any letter is invented, so a button without one
    // cannot take the letter of a later button. If two share a letter, the first keeps it.
    for (QAbstractButton* b : all) {
        const qsizetype amp = b->text().indexOf(u'&');
        const QChar c = amp >= 0 && amp + 1 < b->text().size() ? b->text().at(amp + 1).toUpper() : QChar();
        letters << (c.isLetterOrNumber() && !used.contains(c) ? c : QChar());
        if (!letters.last().isNull()) used += c;
    }
    for (qsizetype i = 0; i < all.size(); ++i) {
        if (!letters[i].isNull()) continue;
        QString text = all[i]->text();
        text.remove(u'&');
        qsizetype at = -1;
        // With Y and N taken, "Yes and do not show again" skips its Y and gets the A of "and".
        for (qsizetype k = 0; k < text.size() && at < 0; ++k)
            if (text[k].isLetterOrNumber() && (k == 0 || !text[k - 1].isLetterOrNumber()) && !used.contains(text[k].toUpper()))
                at = k;
        // Reached when every initial is taken: "OK" with O in use gets K.
        for (qsizetype k = 0; k < text.size() && at < 0; ++k)
            if (text[k].isLetterOrNumber() && !used.contains(text[k].toUpper())) at = k;
        // With no free letter left the button gets no key here and is still clickable.
        if (at < 0) continue;
        letters[i] = text[at].toUpper();
        used += letters[i];
        // The position was found in the text without its ampersand, so the mark lands directly
        // before the chosen letter. Setting the text also resets the button's shortcut from its
        // mnemonic, which is why shortcuts are set in a later loop.
        all[i]->setText(text.insert(at, u'&'));
    }
    for (qsizetype i = 0; i < all.size(); ++i) {
        if (letters[i].isNull()) continue;
        QAbstractButton* button = all[i];
        const int key = letters[i].unicode();
        // Yes and No keep Y and N as their own shortcuts; every other key goes through the box.
        const QDialogButtonBox::StandardButton standard = box->standardButton(button);
        // This replaces the Alt+Y that the mnemonic had set; the loop below then adds Alt+Y back
        // as a dialog shortcut.
        if (standard == QDialogButtonBox::Yes && key == Qt::Key_Y) button->setShortcut(QKeySequence(Qt::Key_Y));
        if (standard == QDialogButtonBox::No && key == Qt::Key_N) button->setShortcut(QKeySequence(Qt::Key_N));
        for (const QKeySequence& sequence : {QKeySequence(key), QKeySequence(Qt::ALT | Qt::Key(key))}) {
            // A sequence the button already owns must not be registered twice, or it becomes
            // ambiguous and clicks nothing. A button with Alt+C from its mnemonic gets just the
            // plain C added.
            if (button->shortcut() == sequence) continue;
            auto* shortcut = new QShortcut(sequence, dialog);
            shortcut->setObjectName(QStringLiteral("buttonKey"));
            // The button is the context object, so the connection ends with it and the captured
            // pointer is not used after its deletion.
            connect(shortcut, &QShortcut::activated, button, [button] {
                if (button->isEnabled() && button->isVisible()) button->click();
            });
        }
    }
}

// Takes 0 for nothing to remember, -1 or -2 for no expiry, and other values as hours. The value is
// kept even when the check box stays hidden, because SaveTimeout reads it.
void CMessageBox::SetTimeoutHours(int hours) {
    hours_ = hours;
    if (!checkBox_) return;
    const bool visible = hours != 0 && DoNotShowAgainOffered();
    checkBox_->setVisible(visible);
    lineBottom_->setVisible(visible);
    if (hours == 24)
        checkBox_->setText(QStringLiteral("Do not show again today"));
    else if (hours == -1 || hours == -2)
        checkBox_->setText(QStringLiteral("Do not show again"));
    else
        checkBox_->setText(QStringLiteral("Do not show again for %1 hours").arg(hours).left(99));
}

// The title is not part of the key: two boxes with the same text share one answer, while a file
// name inside the text gives each file its own.
QString CMessageBox::StoreKey() const {
    // The key is the whole message text (encoded to be a plain settings key):
    // a hash would let a chosen name collide with a question already answered.
    return QString::fromLatin1(
        labelMessage_->text().toUtf8().toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// Returns the raw stored value, expired or not; 0 means that nothing is stored, and Exec then
// asks.
quint64 CMessageBox::GetTimeout() const {
    if (labelMessage_->text().isEmpty()) return 0;
    return TimeoutGroup().Value(StoreKey(), 0).toULongLong();
}

// Stores nothing for an empty message or for 0 hours, so a caller has to set the hours first.
void CMessageBox::SaveTimeout(int answer) {
    if (labelMessage_->text().isEmpty() || hours_ == 0) return;
    quint32 low;
    if (hours_ == -1)
        low = kForever1;
    else if (hours_ == -2)
        low = kForever2;
    else  // expiry instant in seconds since the epoch (fits 32 bits until 2106)
        low = static_cast<quint32>(QDateTime::currentSecsSinceEpoch() + qint64(hours_) * 3600);
    // Answers 0 and 2 both set the bit and are replayed as No. A yes for 24 hours saved at second
    // 1000 stores 1000 + 86400 = 87400.
    const quint64 value = answer == 1 ? quint64(low) : quint64(low) | kNoAnswer;
    TimeoutGroup().SetValue(StoreKey(), QVariant::fromValue<qulonglong>(value));
}

void CMessageBox::ResetTimeouts() {
    CSettingsGroup group = TimeoutGroup();
    for (const QString& key : group.ChildKeys()) group.Remove(key);
}

// Returns the standard button code, not the 0, 1 or 2 of the outcome.
int CMessageBox::Exec() {
    const quint64 value = GetTimeout();
    const quint32 low = static_cast<quint32>(value);
    // The expiry has to lie in the future: a stored 87400 still answers at second 87399 and asks
    // again at 87400. A low half of 0 means nothing was stored.
    const bool remembered = low == kForever1 || low == kForever2 ||
                            (low != 0 && qint64(low) > QDateTime::currentSecsSinceEpoch());
    if (remembered) {
        const bool yes = (value >> 32) == 0;
        SetOutcome(yes ? 1 : 0);
        // A remembered yes comes back as the Yes button even if the box offers just Ok, so callers
        // must not expect the button that was clicked at the time.
        clicked_ = yes ? QDialogButtonBox::Yes : QDialogButtonBox::No;
        setResult(yes ? QDialog::Accepted : QDialog::Rejected);
        return clicked_;
    }
    // Tested after the remembered answer, so an unattended run still gets what the user chose
    // earlier.
    if (Unattended::ModalBlocked()) return AnswerWithoutAsking();
    {
        CWaitingScope answering;  // not a running script's time
        exec();
    }
    return clicked_;
}

int CMessageBox::AnswerWithoutAsking() {
    // The answer that changes nothing: Cancel where the box offers it, else No, else
    // the box's only acknowledgement.
    const QDialogButtonBox::StandardButtons buttons = buttonBox_->standardButtons();
    QString answerText;
    if (buttons & QDialogButtonBox::Cancel) {
        clicked_ = QDialogButtonBox::Cancel;
        SetOutcome(2);
        answerText = QStringLiteral("Cancel");
    } else if (buttons & QDialogButtonBox::No) {
        clicked_ = QDialogButtonBox::No;
        SetOutcome(0);
        answerText = QStringLiteral("No");
    } else {
        clicked_ = (buttons & QDialogButtonBox::Ok) ? QDialogButtonBox::Ok : QDialogButtonBox::NoButton;
        // Ok counts as 1, just as a click on it does; a box with none of the three buttons ends
        // with 2.
        SetOutcome(clicked_ == QDialogButtonBox::Ok ? 1 : 2);
        answerText = QStringLiteral("OK");
    }
    setResult(Outcome() == 1 ? QDialog::Accepted : QDialog::Rejected);
    Unattended::AnswerWithoutAsking(windowTitle(), labelMessage_->text(), answerText, 0);
    return clicked_;
}

void CMessageBox::OnButtonClicked(QAbstractButton* button) {
    if (!button || !buttonBox_) return;
    // Recorded before any close, because Exec and the finished handler of AskDoNotShowAgain read
    // it once the dialog has closed.
    clicked_ = buttonBox_->standardButton(button);
    switch (buttonBox_->buttonRole(button)) {
    case QDialogButtonBox::AcceptRole:
    case QDialogButtonBox::YesRole:
    case QDialogButtonBox::ApplyRole:
        SetOutcome(1);
        break;
    case QDialogButtonBox::NoRole:
        SetOutcome(0);
        break;
    default:
        // Cancel and reset buttons return before SaveTimeout, so they are not remembered even with
        // the check box ticked.
        SetOutcome(2);
        close();
        return;
    }
    if (checkBox_ && checkBox_->isChecked()) SaveTimeout(Outcome());
    close();
}

int CMessageBox::Question(const QString& title, const QString& text, int hours, const QString& iconName,
                          QDialogButtonBox::StandardButtons buttons, bool runDeferred, bool* yesRemembered,
                          Qt::TextFormat format) {
    // The yesRemembered target is left unwritten here, so the caller has to initialise it.
    if (g_MessageBoxOpen) return 0;
    return RunStandard(new CMessageBox(title, text, hours, iconName, buttons, format), runDeferred, yesRemembered);
}

void CMessageBox::PostedReport(const QString& title, const QString& text, const QString& iconName) {
    // A report that arrives while another box is open is dropped, not queued.
    if (g_MessageBoxOpen) return;
    auto* box = new CMessageBox(title, text, 0, iconName, QDialogButtonBox::Ok, Qt::PlainText);
    // Set before RunStandard, which shows the box and has deleted it by the time it returns.
    box->setProperty(kPostedBoxProperty, true);
    RunStandard(box, false, nullptr);
}

namespace {

// The answer of a do-not-show-again question from its clicked button; "Yes and do
// not show again" remembers the yes for good.
int DoNotShowAgainAnswer(CMessageBox* box, int clicked) {
    // Decides by the button code, not by the outcome: RestoreDefaults has the reset role, so
    // OnButtonClicked gave it outcome 2, yet here it means yes.
    switch (clicked) {
    case QDialogButtonBox::Yes: return 1;
    case QDialogButtonBox::No: return 0;
    case QDialogButtonBox::RestoreDefaults:
        // Has to come before SaveTimeout: AskDoNotShowAgain builds its box with 0 hours, for which
        // SaveTimeout stores nothing.
        box->SetTimeoutHours(-2);
        box->SaveTimeout(1);
        return 1;
    default: return 2;
    }
}

// Turns the RestoreDefaults button, where present, into a lasting yes. The keys are assigned again
// because the label has changed since SetButtons chose them.
void LabelDoNotShowAgainButtons(CMessageBox* box) {
    QDialogButtonBox* buttons = box->ButtonBox();
    if (QPushButton* always = buttons->button(QDialogButtonBox::RestoreDefaults))
        always->setText(QStringLiteral("    Yes and do not show again    "));
    buttons->setCenterButtons(true);
    box->AssignButtonKeys();
}

}  // namespace

// Asks without blocking. Returns null if `answered` has already run, otherwise the shown box,
// which deletes itself after it finishes; the caller must not delete it or keep the pointer beyond
// that.
CMessageBox* CMessageBox::AskDoNotShowAgain(const QString& title, const QString& text, const QString& iconName,
                                            QDialogButtonBox::StandardButtons buttons,
                                            std::function<void(int)> answered) {
    auto* box = new CMessageBox(title, text, 0, iconName, buttons);
    LabelDoNotShowAgainButtons(box);
    // The same test as in Exec: if it holds, the Exec below answers at once and opens no modal
    // dialog.
    const quint32 low = static_cast<quint32>(box->GetTimeout());
    const bool remembered = low == kForever1 || low == kForever2 ||
                            (low != 0 && qint64(low) > QDateTime::currentSecsSinceEpoch());
    if (remembered || Unattended::ModalBlocked()) {
        const int answer = DoNotShowAgainAnswer(box, box->Exec());
        delete box;
        answered(answer);
        return nullptr;
    }
    box->setWindowModality(Qt::NonModal);
    // The finished handler still reads clicked_ and then deletes the box, so closing must not
    // delete it first.
    box->setAttribute(Qt::WA_DeleteOnClose, false);
    QObject::connect(box, &QDialog::finished, box, [box, answered] {
        const int answer = DoNotShowAgainAnswer(box, box->clicked_);
        // The box is still emitting this signal, so a direct delete would destroy the sender under
        // its own call.
        box->deleteLater();
        answered(answer);
    });
    box->show();
    box->raise();
    box->activateWindow();
    return box;
}

// The blocking form. It returns 1 for yes, 0 for no and 2 for any other button; empty yes or no
// texts keep the standard labels.
int CMessageBox::QuestionDoNotShowAgain(const QString& title, const QString& text, int hours, const QString& iconName,
                                        QDialogButtonBox::StandardButtons buttons, const QString& yesText,
                                        const QString& noText) {
    auto* box = new CMessageBox(title, text, hours, iconName, buttons);
    if (QPushButton* yes = box->buttonBox_->button(QDialogButtonBox::Yes); yes && !yesText.isEmpty()) yes->setText(yesText);
    if (QPushButton* no = box->buttonBox_->button(QDialogButtonBox::No); no && !noText.isEmpty()) no->setText(noText);
    // Follows the custom texts so that the keys come from the final labels.
    LabelDoNotShowAgainButtons(box);
    const int answer = DoNotShowAgainAnswer(box, box->Exec());
    delete box;
    return answer;
}

int CMessageBox::ShowMessage(const QString& title, const QString& text) {
    return Question(title, text, 0, QString(), QDialogButtonBox::Ok, true);
}

int CMessageBox::ConfirmClearSamplingData() {
    // The check box is offered for No as well: a ticked No is replayed on later calls without a
    // question.
    return Standard(QStringLiteral("Edit Data Sampling"),
                    QStringLiteral("This action requires sampling data to be cleared. Continue?"), -2,
                    QStringLiteral("question-48.png"), kYesNo);
}

int CMessageBox::NotifySettingLocked(const QString& name) {
    return Standard(name, QStringLiteral("This setting cannot be edited while debugging"), 0,
                    QStringLiteral("info-48.png"), QDialogButtonBox::Ok);
}

int CMessageBox::ConfirmStopDebugging() {
    return Standard(QStringLiteral("Stop Debugging"), QStringLiteral("Close this Session?"), 0,
                    QStringLiteral("control-power-red.png"), kYesNo);
}

// While another box is open a save question cannot be asked; answering "No"
// would let the caller drop unsaved edits, so it answers "Cancel" instead.
int CMessageBox::ConfirmSaveDocument(const QString& fileName) {
    if (g_MessageBoxOpen) return 2;
    return Standard(QStringLiteral("Save Document Changes?"),
                    QStringLiteral("<filename> is modified. Save changes?").replace(QLatin1String("<filename>"), fileName),
                    0, QStringLiteral("document-pencil-32.png"), kYesNoCancel, Qt::PlainText);
}

int CMessageBox::ConfirmSaveDocuments(const QStringList& fileNames) {
    // Same rule as for a single document: Cancel while another box is open.
    if (g_MessageBoxOpen) return 2;
    const QString text = QStringLiteral("The following documents are modified:\n\n") + fileNames.join(u'\n') +
                         QStringLiteral("\n\nSave all changes before closing?");
    return Standard(QStringLiteral("Save Document Changes?"), text, 0, QStringLiteral("document-pencil-32.png"),
                    kYesNoCancel, Qt::PlainText);
}

int CMessageBox::ConfirmOverwrite(const QString& fileName) {
    // While another box is open this returns 0, which reads as "do not replace", so it needs no
    // test of its own.
    return Standard(QStringLiteral("Confirm Overwrite"),
                    QStringLiteral("<filename> already exists.\nDo you want to replace it?")
                        .replace(QLatin1String("<filename>"), fileName),
                    0, QStringLiteral("warning-48.png"), kYesNo, Qt::PlainText);
}

int CMessageBox::ConfirmReloadDocument(const QString& fileName, bool modifiedOutside) {
    QString text = modifiedOutside
                       ? QStringLiteral("<filename>\n\nThis document has been modified within Kelvo and has also been "
                                        "modified externally.\n\nDo you want Kelvo to reload this document?")
                       : QStringLiteral("<filename>\n\nThis document has been modified within Kelvo.\n\nDo you want "
                                        "to reload it from disk?");
    return Standard(QStringLiteral("Confirm Overwrite"), text.replace(QLatin1String("<filename>"), fileName), 0,
                    QStringLiteral("warning-48.png"), kYesNo, Qt::PlainText);
}

// Kind 1 asks whether to stop the session and 1 is the yes; kind 2 adds that it has stopped; other
// kinds show the message alone with Ok.
int CMessageBox::ShowError(const QString& message, int kind) {
    if (kind == 1)
        return Standard(QStringLiteral("Util.Error"), message + QStringLiteral("\n\nStop the debug session?"), 0,
                        QStringLiteral("exclamation-red.png"), kYesNo);
    return Standard(QStringLiteral("Util.Error"), kind == 2 ? message + QStringLiteral("\n\nDebug session stopped") : message,
                    0, QStringLiteral("exclamation-red.png"), QDialogButtonBox::Ok);
}

int CMessageBox::NotifyBreakSymbolMissing(const QString& symbol) {
    // The symbol is part of the stored text, so hiding the notice for "main" does not hide it for
    // "start".
    return Standard(QStringLiteral("Break at Symbol"),
                    QStringLiteral("Symbol <name> is unknown. Program halts at first instruction.")
                        .replace(QLatin1String("<name>"), symbol),
                    -2, QStringLiteral("info-48.png"), QDialogButtonBox::Ok, Qt::PlainText);
}

int CMessageBox::ConfirmClearText(const QString& actionText, const QString& postfix) {
    QString text;
    if (!postfix.isEmpty()) {
        // "Clear &All" with the postfix "Breakpoints" becomes "Clear all Breakpoints? ". Each
        // postfix makes a different text and so is remembered separately.
        text = actionText + u' ' + postfix;
        text.replace(QLatin1String("All"), QLatin1String("all"));
        text.remove(u'&');
        text += QStringLiteral("? ");
    } else {
        text = actionText + u'?';
    }
    return Standard(actionText, text, -2, QStringLiteral("broom.png"), kYesNo);
}

// Builds the question from the action's text and the postfix of the nearest enclosing CWindow.
// Without an action it asks "Clear?".
int CMessageBox::ConfirmClear(QAction* action) {
    if (!action) return ConfirmClearText(QStringLiteral("Clear"), QString());
    QString postfix;
    // The walk stops before a top-level widget. The first CWindow found ends it, even if its
    // postfix is empty.
    for (QWidget* w = qobject_cast<QWidget*>(action->parent()); w && !w->isWindow(); w = w->parentWidget()) {
        if (auto* window = qobject_cast<CWindow*>(w)) {
            postfix = window->GetClearAllPostfix();
            break;
        }
    }
    // Covers an action whose direct parent is a top-level CWindow, which the loop above leaves
    // out.
    if (auto* window = qobject_cast<CWindow*>(action->parent()); window && postfix.isEmpty())
        postfix = window->GetClearAllPostfix();
    return ConfirmClearText(action->text(), postfix);
}

int CMessageBox::ConfirmSemihostingRequest(const QString& fileName, const QString& fromFileName,
                                           const QString& operation, bool* yesRemembered) {
    // One substitution pass: a name that itself contains a placeholder stays as it is.
    const QString intro = QStringLiteral("The target application tries to %1.\nThis is potentially insecure and could "
                                         "harm your host system.\n\nDo you want to perform this operation?\n\n");
    // A non-empty source name selects the form with two names: from a.txt to b.txt shows both,
    // otherwise just the one file name. Operation and names are in the stored text, so a
    // remembered answer holds for that exact request.
    const QString text = !fromFileName.isEmpty()
                             ? (intro + QStringLiteral("From:\t%2\nTo:  \t%3")).arg(operation, fromFileName, fileName)
                             : (intro + QStringLiteral("Filename: %2")).arg(operation, fileName);
    // The names come from the target program: always plain text.
    return Question(QStringLiteral("Unsafe semihosting request"), text, -2, QStringLiteral("warning-48.png"), kYesNo,
                    true, yesRemembered, Qt::PlainText);
}
