/*
 * Runs the trace search and shows the dialog that sets it up. The options live in options_, which
 * the constructor loads from the settings and the destructor writes back; the widgets mirror them,
 * and the updating_ flag keeps a programmatic change of the widgets from flowing back. Find Next
 * and Find Previous select a match in the trace window, while Find All fills a tab of the results
 * window. A second flag, following_, separates the dialog's own moves from the user's, so that it
 * can keep its place relative to the main window.
 */
#include "find_in_trace_dialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "app_log.h"
#include "find_dialog_placement.h"
#include "find_results_window.h"
#include "gui_widgets.h"
#include "settings_store.h"
#include "unattended_gate.h"
#include "inst_trace_window.h"
#include "status_bar.h"
#include "small_boxes.h"

namespace {
// A QPointer turns null when the dialog is destroyed, for instance along with its parent, so
// Instance() then builds a new one instead of returning a dangling pointer.
QPointer<CFindInTraceDialog> g_dialog;
}

CFindInTraceDialog* CFindInTraceDialog::Instance() {
    if (!g_dialog) {
        QWidget* parent = nullptr;
        // The main window is recognised by class name; if none exists yet, the dialog is created
        // without a parent and does not follow any window.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->inherits("CMainWindow")) parent = w;
        g_dialog = new CFindInTraceDialog(parent);
    }
    return g_dialog;
}

CFindInTraceDialog::CFindInTraceDialog(QWidget* parent) : CDialog(parent) {
    setObjectName(QStringLiteral("FindInTraceDialog"));
    setWindowTitle(tr("Find In Trace"));
    setModal(false);
    auto* layout = new QVBoxLayout(this);
    findWhat_ = new QComboBox(this);
    findWhat_->setObjectName(QStringLiteral("comboBoxFindWhat"));
    findWhat_->setEditable(true);
    findWhat_->setMaxCount(ITRACE_HISTORY_SIZE);
    UtilKeepTypedText(findWhat_);
    // The history of earlier runs; Return in the text finds all.
    const CSettingsGroup settings = Settings();
    // Filling an empty editable box puts its first item into the text field; UpdateWidgets later
    // replaces that with the stored text.
    findWhat_->addItems(InstTrace_HistoryItems(settings.Value(QStringLiteral("SearchHistory")).toStringList()));
    // The options of the last run; wildcards always start off. Every location is
    // searched until the user chooses (an empty set would find nothing at all).
    options_.matchWholeWord = settings.Value(QStringLiteral("MatchWholeWordChecked"), false).toBool();
    options_.matchCase = settings.Value(QStringLiteral("MatchCaseChecked"), false).toBool();
    options_.useRegexp = settings.Value(QStringLiteral("UseRegexpChecked"), false).toBool();
    // Stored settings may hold both options, although they exclude one another; the regular
    // expression wins.
    if (options_.useRegexp) options_.matchWholeWord = false;
    options_.text = settings.Value(QStringLiteral("FindWhatText"), QString()).toString();
    // The default -1 has every bit set, so each location box starts checked.
    options_.locations = settings.Value(QStringLiteral("LookInText"), -1).toInt();
    connect(findWhat_->lineEdit(), &QLineEdit::returnPressed, this, &CFindInTraceDialog::OnButtonFindAllClicked);
    layout->addWidget(findWhat_);
    // Two folding frames, each opened and closed by a press on its toggle label.
    const auto section = [this, layout](const char* toggle, const char* label, const char* text, const char* frame,
                                        QLabel** toggleOut) {
        auto* row = new QHBoxLayout;
        auto* t = new QLabel(this);
        t->setObjectName(QLatin1String(toggle));
        // A QLabel has no click signal, so presses on both labels reach the dialog through
        // eventFilter, which tells them apart by object name.
        t->installEventFilter(this);
        auto* l = new QLabel(tr(text), this);
        l->setObjectName(QLatin1String(label));
        l->installEventFilter(this);
        row->addWidget(t);
        row->addWidget(l, 1);
        layout->addLayout(row);
        auto* f = new QFrame(this);
        f->setObjectName(QLatin1String(frame));
        layout->addWidget(f);
        *toggleOut = t;
        return f;
    };
    QFrame* look = section("buttonLocationOptions", "labelLocationOptions", "Look where", "frameLocationOptions",
                           &locationToggle_);
    auto* lookColumn = new QVBoxLayout(look);
    lookColumn->setContentsMargins(16, 0, 0, 0);
    const char* names[5] = {"Address", "Instruction Encoding", "Assembly Code", "Source Line", "Function Header"};
    const char* boxNames[5] = {"checkBoxLookInAddr", "checkBoxLookInEncoding", "checkBoxLookInAsmCode",
                               "checkBoxLookInSrcLine", "checkBoxLookInFuncHeader"};
    // The index is also the bit number in options_.locations, so the order of names, boxNames and
    // the bits must stay the same: Address is 1, Function Header is 16.
    for (int i = 0; i < 5; ++i) {
        look_[i] = new QCheckBox(tr(names[i]), look);
        look_[i]->setObjectName(QLatin1String(boxNames[i]));
        lookColumn->addWidget(look_[i]);
    }
    locationFrame_ = look;
    findFrame_ = section("buttonFindOptions", "labelFindOptions", "Find Options", "frameFindOptions", &findToggle_);
    auto* optionColumn = new QVBoxLayout(findFrame_);
    optionColumn->setContentsMargins(16, 0, 0, 0);
    matchCase_ = new QCheckBox(tr("Match Case"), findFrame_);
    wholeWord_ = new QCheckBox(tr("Match Whole Word"), findFrame_);
    wildcards_ = new QCheckBox(tr("Use Unix-Style Wildcards"), findFrame_);
    regexp_ = new QCheckBox(tr("Use Regular Expressions"), findFrame_);
    matchCase_->setObjectName(QStringLiteral("checkBoxMatchCase"));
    wholeWord_->setObjectName(QStringLiteral("checkBoxMatchWholeWord"));
    wildcards_->setObjectName(QStringLiteral("checkBoxUseWildcards"));
    regexp_->setObjectName(QStringLiteral("checkBoxUseRegexp"));
    for (QCheckBox* b : {matchCase_, wholeWord_, wildcards_, regexp_}) optionColumn->addWidget(b);
    findOptionsVisible_ = settings.Value(QStringLiteral("FindOptionsVisible"), true).toBool();
    locationOptionsVisible_ = settings.Value(QStringLiteral("LocationOptionsVisible"), true).toBool();
    // An offset of (0, 0), the default, makes showEvent place the dialog afresh.
    const QPointF offset = settings.Value(QStringLiteral("AnchorOffset"), QPointF()).toPointF();
    anchor_.offsetX = offset.x();
    anchor_.offsetY = offset.y();
    anchor_.anchor = settings.Value(QStringLiteral("Anchor"), 0).toInt();
    // Lets eventFilter see the parent's moves and resizes, which FollowParent answers.
    if (parent) parent->installEventFilter(this);
    // Whole word, wildcards and regular expressions exclude one another.
    const auto exclusive = [this](QCheckBox* box) {
        connect(box, &QCheckBox::toggled, this, [this, box](bool on) {
            // Clearing the other boxes makes them emit toggled(false), which returns here, so the
            // handlers do not call one another in circles. The updating_ test lets UpdateWidgets
            // set the boxes without interference.
            if (updating_ || !on) return;
            for (QCheckBox* other : {wholeWord_, wildcards_, regexp_})
                if (other != box) other->setChecked(false);
        });
    };
    for (QCheckBox* b : {wholeWord_, wildcards_, regexp_}) exclusive(b);
    auto* buttons = new QDialogButtonBox(this);
    QPushButton* next = buttons->addButton(tr("Find &Next"), QDialogButtonBox::ActionRole);
    QPushButton* prev = buttons->addButton(tr("Find &Previous"), QDialogButtonBox::ActionRole);
    QPushButton* all = buttons->addButton(tr("Find &All"), QDialogButtonBox::ActionRole);
    all->setObjectName(QStringLiteral("buttonFindAll"));
    all->setShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+S")));
    all->setDefault(true);
    next->setObjectName(QStringLiteral("buttonFindNext"));
    prev->setObjectName(QStringLiteral("buttonFindPrev"));
    // A focused auto-default button would take over as the default; with this off, Return keeps
    // going to Find All.
    for (QPushButton* b : {next, prev}) b->setAutoDefault(false);
    connect(all, &QPushButton::clicked, this, &CFindInTraceDialog::OnButtonFindAllClicked);
    QPushButton* close = buttons->addButton(QDialogButtonBox::Close);
    connect(next, &QPushButton::clicked, this, &CFindInTraceDialog::OnButtonFindNextClicked);
    connect(prev, &QPushButton::clicked, this, &CFindInTraceDialog::OnButtonFindPrevClicked);
    // accept is virtual, so Close runs this class's version, which stores the position first.
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    layout->addWidget(buttons);
    UpdateWidgets();
    UpdateOptionFrames();
    // The options follow the widgets as the user changes them.
    const auto follow = [this] {
        if (!updating_) ReadWidgets();
    };
    connect(findWhat_, &QComboBox::editTextChanged, this, follow);
    for (QCheckBox* b : {wholeWord_, matchCase_, wildcards_, regexp_}) connect(b, &QCheckBox::toggled, this, follow);
    for (QCheckBox* b : look_) connect(b, &QCheckBox::toggled, this, follow);
}

// The flag must be up for the whole copy. Without it, the first changed widget would call
// ReadWidgets, which would overwrite the remaining options with the old state of the boxes not yet
// set.
void CFindInTraceDialog::UpdateWidgets() {
    updating_ = true;
    findWhat_->setEditText(options_.text);
    wholeWord_->setChecked(options_.matchWholeWord);
    matchCase_->setChecked(options_.matchCase);
    wildcards_->setChecked(options_.useWildcards);
    regexp_->setChecked(options_.useRegexp);
    for (int i = 0; i < 5; ++i) look_[i]->setChecked(options_.locations & (1 << i));
    updating_ = false;
}

// Rebuilds all options from the widgets; with Address and Source Line checked, locations becomes 1
// | 8 = 9.
void CFindInTraceDialog::ReadWidgets() {
    options_.text = findWhat_->currentText();
    options_.matchWholeWord = wholeWord_->isChecked();
    options_.matchCase = matchCase_->isChecked();
    options_.useWildcards = wildcards_->isChecked();
    options_.useRegexp = regexp_->isChecked();
    options_.locations = 0;
    for (int i = 0; i < 5; ++i)
        if (look_[i]->isChecked()) options_.locations |= 1 << i;
}

// Gives the place where a search starts: the trace window's anchor, converted from displayed
// columns to columns of the searched text.
TRIPLE CFindInTraceDialog::AnchorStart(bool next) const {
    CInstTraceWindow* w = CInstTraceWindow::GetInstance();
    TRIPLE a = w->Anchor();
    // An anchor that classifies as 0 is replaced by the last item of the trace.
    if (ITRACE_Classify(a) == 0) a = TRIPLE{ITRACE_GetTotalItems() - 1, -1, 0};
    // The displayed line begins with timestamp columns that the searched text lacks. With 12 of
    // them, column 20 becomes 8, and column 5, inside the timestamp, becomes 0.
    if (a.line >= 0) a.column = std::max(0, a.column - w->TimestampColumnsShown());
    // One column further on, so a forward search does not find the match at the anchor again.
    if (next) ++a.column;
    return a;
}

// A non-empty text replaces the stored one and stays for later searches; an empty text repeats the
// last search. Returns whether a match was selected.
bool CFindInTraceDialog::Find(const QString& text, TRIPLE start, bool backward) {
    if (!text.isEmpty()) options_.text = text;
    CInstTraceWindow* w = CInstTraceWindow::GetInstance();
    // An empty search text does not reach InstTrace_Find; a default match stands in for the
    // result.
    const ITRACE_MATCH m = options_.text.isEmpty() ? ITRACE_MATCH{}
                                                   : InstTrace_Find(options_, start, backward, w->TextContext());
    if (m.pos.item >= 0) {
        w->SelectItemText(m.pos, m.length);
        // Clears the message that an earlier failed search may have left.
        CStatusBar::GetInstance()->SetStatusMessage(QString());
        RecordFound();
        return true;
    }
    // The two-argument arg() fills both places in one pass, so a %1 typed as part of the search
    // text is shown as it is.
    const QString none = QStringLiteral("%1: no more occurrence of \"%2\" found.").arg(w->GetName(), options_.text);
    LogInfo(none);
    CStatusBar::GetInstance()->SetStatusMessage(none);
    return false;
}

bool CFindInTraceDialog::FindNext() {
    // While the dialog is hidden, the search runs on the options as they stand, which other calls
    // may have set.
    if (isVisible()) ReadWidgets();
    return Find(QString(), AnchorStart(true), false);
}

bool CFindInTraceDialog::FindPrevious() {
    if (isVisible()) ReadWidgets();
    return Find(QString(), AnchorStart(false), true);
}

// Searches for the selected text or, without a selection, the word under the cursor. If both are
// empty, Find falls back to the last text. All locations are switched on, and they remain so for
// later searches.
bool CFindInTraceDialog::FindNextUnderCursor() {
    CInstTraceWindow* w = CInstTraceWindow::GetInstance();
    QString text = w->GetSelectedText();
    if (text.isEmpty()) text = w->GetWordUnderCursor();
    options_.locations = -1;
    UpdateWidgets();
    return Find(text, AnchorStart(true), false);
}

// The constructor and the destructor both go through this group, so their key names must match.
CSettingsGroup CFindInTraceDialog::Settings() {
    return CSettingsGroup({QStringLiteral("AppData"), QStringLiteral("FindInTraceDialog")});
}

// The child widgets still exist here, as Qt deletes them in the base class destructor, so the
// history can be read from the combo box. The wildcard option is not stored.
CFindInTraceDialog::~CFindInTraceDialog() {
    CSettingsGroup settings = Settings();
    settings.SetValue(QStringLiteral("SearchHistory"), HistoryItems());
    settings.SetValue(QStringLiteral("MatchWholeWordChecked"), options_.matchWholeWord);
    settings.SetValue(QStringLiteral("MatchCaseChecked"), options_.matchCase);
    settings.SetValue(QStringLiteral("UseRegexpChecked"), options_.useRegexp);
    settings.SetValue(QStringLiteral("FindWhatText"), options_.text);
    settings.SetValue(QStringLiteral("LookInText"), options_.locations);
    settings.SetValue(QStringLiteral("FindOptionsVisible"), findOptionsVisible_);
    settings.SetValue(QStringLiteral("LocationOptionsVisible"), locationOptionsVisible_);
    settings.SetValue(QStringLiteral("AnchorOffset"), QPointF(anchor_.offsetX, anchor_.offsetY));
    settings.SetValue(QStringLiteral("Anchor"), anchor_.anchor);
}

void CFindInTraceDialog::UpdateOptionFrames() {
    const auto show = [](QLabel* toggle, QFrame* frame, bool visible) {
        toggle->setPixmap(GuiUtil::GetPixmap(visible ? QStringLiteral("toggle.png") : QStringLiteral("toggle-expand.png")));
        frame->setVisible(visible);
    };
    show(findToggle_, findFrame_, findOptionsVisible_);
    show(locationToggle_, locationFrame_, locationOptionsVisible_);
    // Folding a section leaves a gap unless the height shrinks to the new minimum; the width the
    // user chose is kept.
    if (isVisible()) resize(width(), minimumSizeHint().height());
}

// Watches the four section labels for presses and the parent for moves and resizes.
bool CFindInTraceDialog::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonPress) {
        const QString name = watched->objectName();
        if (name == QLatin1String("buttonFindOptions") || name == QLatin1String("labelFindOptions"))
            findOptionsVisible_ = !findOptionsVisible_;
        else if (name == QLatin1String("buttonLocationOptions") || name == QLatin1String("labelLocationOptions"))
            locationOptionsVisible_ = !locationOptionsVisible_;
        else
            return CDialog::eventFilter(watched, event);
        UpdateOptionFrames();
        // Returning false lets the label handle the press as well.
        return false;
    }
    // A hidden dialog need not follow, as showEvent places it from the anchor anyway.
    if (watched == parentWidget() && (event->type() == QEvent::Move || event->type() == QEvent::Resize) && isVisible())
        FollowParent();
    return CDialog::eventFilter(watched, event);
}

// Needs a parent, which each caller checks beforehand. It uses the frame with its title bar, so
// the anchor describes the window as seen on screen.
QRect CFindInTraceDialog::FrameInParent() const {
    const QWidget* p = parentWidget();
    const QRect f = frameGeometry();
    return QRect(p->mapFromGlobal(f.topLeft()), f.size());
}

void CFindInTraceDialog::RememberAnchor() {
    if (QWidget* p = parentWidget()) anchor_ = InstTrace_NearestAnchor(FrameInParent(), p->rect());
}

void CFindInTraceDialog::FollowParent() {
    QWidget* p = parentWidget();
    if (!p) return;
    const QPoint at = InstTrace_AnchoredPos(anchor_, p->rect(), FrameInParent());
    // A dialog moved away from the main window no longer follows it.
    if (!QRect(at, frameGeometry().size()).intersects(p->rect())) return;
    // move() can deliver moveEvent at once; the flag stops it from taking this position as a new
    // choice by the user, which could let rounding shift the anchor a little each time.
    following_ = true;
    // The added difference corrects for pos() and the corner of the frame not agreeing; where they
    // agree it is zero.
    move(p->mapToGlobal(at) + (pos() - frameGeometry().topLeft()));
    following_ = false;
}

void CFindInTraceDialog::showEvent(QShowEvent* event) {
    CDialog::showEvent(event);
    // Starts the period in which moveEvent ignores moves, before the placement below causes any.
    lastShowTime_.start();
    if (anchor_.offsetX == 0 && anchor_.offsetY == 0) {
        if (parentWidget()) GuiUtil::PlaceOverParent(this);
    } else if (QWidget* p = parentWidget()) {
        following_ = true;
        move(p->mapToGlobal(InstTrace_AnchoredPos(anchor_, p->rect(), FrameInParent())) +
             (pos() - frameGeometry().topLeft()));
        following_ = false;
    }
    // With the text selected and focused, typing replaces the last search at once.
    findWhat_->lineEdit()->selectAll();
    findWhat_->setFocus();
}

// Stores a new anchor for a move made outside following_ and more than 1000 ms after the last
// show.
void CFindInTraceDialog::moveEvent(QMoveEvent* event) {
    CDialog::moveEvent(event);
    // Moves by the user, not those of showing or following.
    if (!following_ && lastShowTime_.isValid() && lastShowTime_.elapsed() > 1000) RememberAnchor();
}

void CFindInTraceDialog::accept() {
    // Taken while the dialog is still in place, so a move within the first second after showing is
    // recorded too. reject() does not do this.
    RememberAnchor();
    QDialog::accept();
}

QStringList CFindInTraceDialog::HistoryItems() const {
    QStringList items;
    for (int i = 0; i < findWhat_->count(); ++i) items << findWhat_->itemText(i);
    return items;
}

// Adds the current text to the history and rebuilds the list when InstTrace_RecordFound reports a
// change.
void CFindInTraceDialog::RecordFound() {
    QStringList items = HistoryItems();
    if (!InstTrace_RecordFound(options_.text, found_, items)) return;
    // clear() also empties the text field. The flag keeps that from erasing options_.text, and the
    // typed text is put back after the refill.
    updating_ = true;
    const QString typed = findWhat_->currentText();
    findWhat_->clear();
    findWhat_->addItems(items);
    findWhat_->setEditText(typed);
    updating_ = false;
}

void CFindInTraceDialog::reject() {
    // Escape brings back the first text found in this run.
    if (!found_.isEmpty()) options_.text = found_.first();
    QDialog::reject();
}

// Searches the whole trace, writes each match to a new results tab and returns the number of
// matches. A visible dialog is read and closed first, so it closes even if the text turns out
// empty and 0 is returned.
int CFindInTraceDialog::FindAll() {
    if (isVisible()) {
        ReadWidgets();
        accept();
    }
    if (options_.text.isEmpty()) return 0;
    CInstTraceWindow* w = CInstTraceWindow::GetInstance();
    CFindResultsWindow* results = CFindResultsWindow::GetOrCreate(GuiUtil::GetMainWindow());
    // A row shown in the results selects its match in the trace.
    connect(results, &CFindResultsWindow::MatchSelectedTrace, w, &CInstTraceWindow::OnFoundMatchShown,
            Qt::UniqueConnection);
    // The tab must exist before the rows are added to it.
    results->AddResultTab(options_.text, InstTrace_FindAllTitle(options_), false);
    CStatusBar* bar = CStatusBar::GetInstance();
    bar->SetStatusMessage(tr("Searching text occurrences..."));
    // Each override cursor needs its own restore, so no return may be placed between here and
    // restoreOverrideCursor.
    QApplication::setOverrideCursor(Qt::BusyCursor);
    const ITRACE_TEXT_CONTEXT ctx = w->TextContext();
    bar->StartProgress(0, 100);
    const QList<ITRACE_MATCH> all = InstTrace_FindAll(options_, ctx, [bar](int percent) {
        bar->SetProgressValue(percent);
        // Handles pending events for up to about 1 ms per progress report, so the progress bar is
        // redrawn during a long search.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        // The callback returns false once the application is closing down.
        return !QCoreApplication::closingDown();
    });
    bar->EndProgress();
    for (const ITRACE_MATCH& m : all) {
        // A negative line is no instruction, so its text comes straight from the window and the
        // timestamp stays empty.
        if (m.pos.line < 0) {
            results->AddTraceFinding(w->GetLineText(m.pos), m.pos.item, m.pos.line, m.pos.column, m.length, QString());
            continue;
        }
        const int64_t g = ITRACE_GetInstIndex(m.pos);
        // The timestamp is asked for one index lower than the instruction index: g = 5 asks for 4.
        results->AddTraceFinding(InstTrace_GetInstText(ITRACE_GetInstAddr(g), ctx), m.pos.item, m.pos.line,
                                 m.pos.column, m.length, w->GetTimestampText(g - 1, true));
    }
    results->FinishResultTab();
    QApplication::restoreOverrideCursor();
    bar->SetStatusMessage(QString());
    // When modal windows are blocked, the results are filled and counted but the window is not
    // brought up.
    if (!Unattended::ModalBlocked()) {
        results->show();
        results->raise();
    }
    // Unlike in Find, this runs even if nothing matched.
    RecordFound();
    return int(all.size());
}
