// The editor's construction, documents, edit buffers, line expansion and line
// colours. Positions and cursor moves: source_editor_view.cpp; painting:
// source_editor_paint.cpp; events, keys and editing: source_editor_input.cpp.
#include "source_editor.h"

#include <QAbstractSlider>
#include <QApplication>
#include <QFontMetricsF>
#include <QGridLayout>
#include <QKeyEvent>
#include <QTimer>

#include <cmath>

#include "device.h"
#include "elfw_file_queries.h"
#include "elfw_inst_queries.h"
#include "elfw_src_queries.h"
#include "file_finder.h"
#include "gui_util.h"
#include "message_box.h"
#include "preference_colors.h"
#include "preference_fonts.h"
#include "source_edit_buffer.h"
#include "source_inst_text.h"
#include "source_lexer.h"
#include "status_bar.h"
#include "string_hash.h"
#include "sysvar.h"
#include "tool_tip.h"
#include "window.h"

// Shared by all editors. Together with `PREF_TRACE_SYNC_WITH_CODE` it gives the cursor row the
// trace colour and black text.
bool CSourceEditor::g_BacktraceSelected = false;

namespace {
// The cursor-line colour and the trace-position colour of the preference table.
constexpr int kColorCursorLine = 26;
constexpr int kColorPcBacktrace = 21;

qint64 SourceEditorPref(int id) { return qint64(SYSVAR_GetValueU64(id)); }
QRgb PrefColor(int id) { return GuiUtil::GetPreferenceColor(id).rgba(); }
}  // namespace

// The tab width and indent setting reach `doc_` before any text does, and `setupUi` must run
// before the canvas is configured. `Clear` comes near the end because it loads an empty document
// and uses the timers and the canvas.
CSourceEditor::CSourceEditor(QWidget* parent, Qt::WindowFlags flags) : QFrame(parent, flags) {
    qRegisterMetaType<EDIT_EVENT>("EDIT_EVENT");
    tabWidth_ = int(std::clamp<qint64>(SourceEditorPref(PREF_TAB_SPACING), 0, 8));
    doc_.SetTabWidth(tabWidth_);
    doc_.SetIndentExpansions(SourceEditorPref(PREF_INDENT_INLINE_ASSEMBLY) != 0);
    lineNumbers_ = SourceEditorPref(PREF_LINE_NUMBER_FREQ) != 0;
    indicators_ = SourceEditorPref(PREF_SHOW_EXP_INDICATORS) != 0;
    setupUi();
    blinkTimer_ = new QTimer;
    blinkTimer_->setInterval(500);
    fillTimer_ = new QTimer(this);
    // Single shot with interval 0: each start runs one slice on a later pass of the event loop,
    // and `OnFillTimer` starts it again while text remains, so input and painting get their turn
    // between slices.
    fillTimer_->setSingleShot(true);
    fillTimer_->setInterval(0);
    canvas_->setCursor(Qt::IBeamCursor);
    canvas_->setMouseTracking(true);
    canvas_->setFocusPolicy(Qt::WheelFocus);
    canvas_->setAutoFillBackground(false);
    // Qt no longer erases the canvas before a paint event, so painting has to cover the whole
    // exposed area.
    canvas_->setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusProxy(canvas_);
    setAttribute(Qt::WA_AcceptTouchEvents);
    connect(this, &CSourceEditor::DocumentEdited, this, &CSourceEditor::OnDocumentEdited);
    connect(blinkTimer_, &QTimer::timeout, this, &CSourceEditor::OnCursorBlinkTimerTimeout);
    connect(fillTimer_, &QTimer::timeout, this, &CSourceEditor::OnFillTimer);
    canvas_->installEventFilter(this);
    installEventFilter(this);
    OnFontChanged(GuiUtil::GetFont(FONT_SRC_CODE));
    Clear();
    DiscardAllEditBuffers();
    pcAddr_ = ~uint64_t{0};
}

CSourceEditor::~CSourceEditor() {
    // The blink timer and the edit buffers are created without a parent, so no Qt parent deletes
    // them; `fillTimer_` is a child of the editor and needs no line here.
    delete blinkTimer_;
    delete fontMetrics_;
    qDeleteAll(editBuffers_);
}

void CSourceEditor::setupUi() {
    if (objectName().isEmpty()) setObjectName(QStringLiteral("SourceEditor"));
    resize(615, 720);
    gridLayout_ = new QGridLayout(this);
    gridLayout_->setObjectName(QStringLiteral("gridLayout"));
    gridLayout_->setSpacing(0);
    gridLayout_->setContentsMargins(0, 0, 0, 0);
    canvas_ = new QWidget(this);
    canvas_->setObjectName(QStringLiteral("canvasWidget"));
    canvas_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    gridLayout_->addWidget(canvas_, 0, 0, 2, 1);
    setWindowTitle(QCoreApplication::translate("SourceEditor", "SourceEditor"));
}

void CSourceEditor::SetScrollBars(QAbstractSlider* vertical, QAbstractSlider* horizontal) {
    vScrollBar_ = vertical;
    hScrollBar_ = horizontal;
    if (vScrollBar_) connect(vScrollBar_, &QAbstractSlider::valueChanged, this, &CSourceEditor::OnVScrollBarValueChanged);
    if (hScrollBar_) connect(hScrollBar_, &QAbstractSlider::valueChanged, this, &CSourceEditor::OnHScrollBarValueChanged);
    UpdateScrollBars();
}

// An id not listed here returns before the refresh at the end; the listed ones all update the
// scroll bars and the canvas.
void CSourceEditor::SetPreference(int sysVarId, qint64 value) {
    switch (sysVarId) {
    case PREF_TAB_SPACING:
        tabWidth_ = int(std::clamp<qint64>(value, 0, 8));
        doc_.SetTabWidth(tabWidth_);
        break;
    case PREF_LINE_NUMBER_FREQ: lineNumbers_ = value != 0; break;
    case PREF_SHOW_EXP_INDICATORS:
        indicators_ = value != 0;
        // Passing true also drops the remembered lines, so turning the indicators on again does
        // not bring old expansions back.
        if (!indicators_) CollapseAll(true);
        break;
    case PREF_INDENT_INLINE_ASSEMBLY:
        // Reloading the document collapses everything. The position is kept here, horizontal in x
        // and vertical in y, and `PerformExpansion` applies it once the remembered lines are open
        // again.
        if (doc_.ViewLineCount() > 0 && vScrollBar_ && hScrollBar_)
            savedScrollPos_ = QPoint(hScrollBar_->value(), vScrollBar_->value());
        doc_.SetIndentExpansions(value != 0);
        LoadDocument(doc_.Text(), path_);
        break;
    case PREF_HEX_BLOCK_SEPARATOR:
    case PREF_SHOW_ENCODINGS_SRC:
        // The instruction texts are rebuilt by expanding the remembered lines again.
        CollapseAll(false);
        // `ExpandLine` reuses cached texts by address, so the cache must be empty before the lines
        // are requested again, or they would show the old format. Collapsing with false above
        // keeps the list that `RestoreLineExpansions` reads.
        instTexts_.clear();
        RestoreLineExpansions();
        break;
    default: return;
    }
    UpdateScrollBars();
    UpdateCanvas();
}

void CSourceEditor::UpdateCanvas() {
    if (canvas_) canvas_->update();
}

void CSourceEditor::HideToolTip() {
    CToolTip* tip = CToolTip::Instance();
    if (tip->isVisible() || tip->IsShowPending()) tip->HideLater();
}

// ---- documents --------------------------------------------------------------------------

namespace {
CSourceEditor::FileNoResolver g_FileNoResolver = nullptr;
}

void CSourceEditor::SetFileNoResolver(FileNoResolver resolver) { g_FileNoResolver = resolver; }

uint32_t CSourceEditor::FileNoOfPath(const QString& path) {
    return g_FileNoResolver ? g_FileNoResolver(path) : DefaultFileNoOfPath(path);
}

// A path the ELF queries do not know gets a hash of its lower-case form, so spellings that differ
// only in case share one number and with it their edit buffer and expansions.
uint32_t CSourceEditor::DefaultFileNoOfPath(const QString& path) {
    const uint32_t id = ELFW_GetFileIdByPathEx(path);
    if (id != 0xFFFFFFFFu) return id;
    return UtilHashString(path.toLower());
}

// Line highlights go because they are keyed by line number and would land on unrelated lines of
// the new text. This method takes the text as given; preferring an edit buffer is up to
// `LoadDocument`.
void CSourceEditor::SetText(const QString& text, const QString& filePath) {
    instTexts_.clear();
    lineHighlights_.clear();
    path_ = filePath;
    fileNo_ = FileNoOfPath(filePath);
    doc_.SetText(text, GuiUtil::GetFileExtension(filePath));
}

void CSourceEditor::LoadDocument(const QString& text, const QString& filePath) {
    const uint32_t fileNo = FileNoOfPath(filePath);
    CSourceEditBuffer* buffer = editBuffers_.value(fileNo);
    // An existing edit buffer wins over the text passed in, so unsaved edits survive switching to
    // another file and back. `PlainText` is complete even if the buffer is still being filled.
    SetText(buffer ? buffer->PlainText() : text, filePath);
    RestoreLineExpansions();
    if (!filePath.isEmpty() && blinkTimer_ && HasFocus()) blinkTimer_->start();
    HideToolTip();
    UpdateScrollBars();
    UpdateCanvas();
}

void CSourceEditor::Clear() {
    if (blinkTimer_) blinkTimer_->stop();
    // The buffer must go before `LoadDocument`, which changes `fileNo_` to the number of the empty
    // path; afterwards the old file's buffer could no longer be found through it.
    DiscardEditBuffer(fileNo_);
    LoadDocument(QString(), QString());
    blinkPhase_ = 0;
    preferredColumn_ = 0;
    cursorColumn_ = cursorLine_ = -1;
    selection_.Clear();
    cachedImage_ = QImage();
}

// The nearest enclosing `CWindow` below the top-level window decides. Without one, focus on either
// the canvas or the frame counts.
bool CSourceEditor::HasFocus() const {
    for (const QWidget* w = this; w && !w->isWindow(); w = w->parentWidget())
        if (const auto* window = qobject_cast<const CWindow*>(w)) return window->HasFocus();
    return canvas_ ? canvas_->hasFocus() || hasFocus() : hasFocus();
}

// An invalid colour removes all highlights; a valid one removes just the entries of that exact
// colour, from lines and addresses alike. Without a loaded file nothing happens.
void CSourceEditor::ClearHighlights(const QColor& color) {
    if (path_.isEmpty()) return;
    const auto prune = [&](auto& map) {
        if (!color.isValid()) {
            map.clear();
            return;
        }
        for (auto it = map.begin(); it != map.end();) {
            if (it.value() == color.rgb()) it = map.erase(it);
            else ++it;
        }
    };
    prune(lineHighlights_);
    prune(addrHighlights_);
    UpdateCanvas();
}

// ---- edit buffers --------------------------------------------------------------------------

CSourceEditBuffer* CSourceEditor::GetEditBuffer() {
    if (CSourceEditBuffer* buffer = editBuffers_.value(fileNo_)) return buffer;
    // Callers get a usable buffer even when the file has none. This empty one is shared by all
    // editors, is not in `editBuffers_`, and has no connection to `OnBufferTextReplaced`, so it
    // must not be deleted or taken for the file's own.
    static CSourceEditBuffer* dummy = new CSourceEditBuffer(QString(), QString());
    return dummy;
}

// Returns true when the current file can be edited right away. On false the buffer exists but is
// still filling: `OnFillTimer` carries on and then replays `queuedKeys_`.
bool CSourceEditor::EnsureEditBuffer() {
    CSourceEditBuffer* buffer = editBuffers_.value(fileNo_);
    if (!buffer) {
        // The buffer starts from the document's present text, so positions in both agree from the
        // first edit on.
        buffer = new CSourceEditBuffer(doc_.Text(), path_);
        connect(buffer, &CSourceEditBuffer::TextReplaced, this, &CSourceEditor::OnBufferTextReplaced);
        editBuffers_.insert(fileNo_, buffer);
    }
    if (buffer->IsFilled()) return true;
    // A big text goes in slice by slice from the event loop; keys wait meanwhile.
    if (buffer->FillSlice(10)) return true;
    ShowPreparingMessage(true);
    fillTimer_->start();
    return false;
}

void CSourceEditor::ShowPreparingMessage(bool on) {
    CStatusBar::GetInstance()->SetTempStatusMessage(on ? QStringLiteral("Preparing document for editing") : QString());
}

void CSourceEditor::OnFillTimer() {
    CSourceEditBuffer* buffer = editBuffers_.value(fileNo_);
    // The buffer can be discarded between two slices; keys waiting for it then have nowhere to go
    // and are dropped.
    if (!buffer) {
        queuedKeys_.clear();
        ShowPreparingMessage(false);
        return;
    }
    if (!buffer->FillSlice(10)) {
        fillTimer_->start();
        return;
    }
    ShowPreparingMessage(false);
    // The queue is copied and emptied first, so a key that is queued again during the replay
    // neither changes the list being walked nor gets lost.
    const auto keys = queuedKeys_;
    queuedKeys_.clear();
    for (const auto& key : keys) OnKeyPressedEditMode(key.get());
}

void CSourceEditor::DiscardEditBuffer(uint32_t fileNo) {
    auto it = editBuffers_.find(fileNo);
    if (it == editBuffers_.end()) return;
    CSourceEditBuffer* buffer = it.value();
    // The entry leaves the map before the buffer is deleted and the edit state goes before the
    // signal, so a slot that asks `HasUnsavedChanges` gets false and no lookup meets a deleted
    // buffer.
    editBuffers_.erase(it);
    delete buffer;
    editStates_.remove(fileNo);
    if (fileNo == fileNo_) queuedKeys_.clear();
    emit DocumentStateChanged(fileNo, false);
    UpdateCanvas();
}

// Unlike `DiscardEditBuffer`, this emits no `DocumentStateChanged` for the files it drops.
void CSourceEditor::DiscardAllEditBuffers() {
    qDeleteAll(editBuffers_);
    editBuffers_.clear();
    editStates_.clear();
    queuedKeys_.clear();
}

namespace {

// While the question is open, the text the user goes on typing into it is the
// document's: its buttons answer only to Return, Escape, Tab and the mouse.
class CTypedKeyCatcher : public QObject {
public:
    // Both pointers refer to members of the editor, which must outlive the filter. The box pointer
    // is read at each event, because the box does not exist yet when the filter is created.
    CTypedKeyCatcher(QList<std::shared_ptr<QKeyEvent>>* keys, const QPointer<QWidget>* box) : keys_(keys), box_(box) {}

protected:
    // Takes key presses aimed at widgets of the question's window that carry printable text
    // without Ctrl, Alt or Meta. Everything else, including all events before the box is known,
    // passes through.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress || !watched->isWidgetType() || !*box_ ||
            static_cast<QWidget*>(watched)->window() != box_->data())
            return QObject::eventFilter(watched, event);
        const auto* key = static_cast<QKeyEvent*>(event);
        const QString text = key->text();
        const bool typing = !text.isEmpty() && text.at(0).isPrint() &&
                            !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
        if (!typing) return QObject::eventFilter(watched, event);
        // Qt's event does not outlive its delivery, so a copy is stored for the later replay.
        keys_->append(std::make_shared<QKeyEvent>(key->type(), key->key(), key->modifiers(), text,
                                                  key->isAutoRepeat(), ushort(key->count())));
        return true;
    }

private:
    QList<std::shared_ptr<QKeyEvent>>* keys_;
    const QPointer<QWidget>* box_;
};

}  // namespace

// The question is asked only with a connected device, and once per file: a yes is stored under the
// file number.
bool CSourceEditor::NeedsEditConfirmation() const {
    const CDevice* device = CDevice::GetInstance();
    return device && device->connected.load() && !editConfirmations_.value(fileNo_);
}

void CSourceEditor::AskToEdit() {
    if (editQuestion_) return;
    // Not modal: a modal box would make the toolkit drop the keys already on their
    // way to this window. Under the unattended gate it answers No at once and logs it.
    editQuestionKeys_ = std::make_unique<CTypedKeyCatcher>(&keysAwaitingAnswer_, &editQuestion_);
    // The filter sits on the application because the keys go to whichever child of the box has the
    // focus.
    qApp->installEventFilter(editQuestionKeys_.get());
    // The answer may come after the editor is gone; the guarded pointer then turns the callback
    // into a no-op.
    QPointer<CSourceEditor> self(this);
    CMessageBox* box = CMessageBox::AskDoNotShowAgain(
        QApplication::applicationDisplayName(),
        QStringLiteral("You are about to edit this document. Note that edited documents might not match\nthe debug "
                       "information until the application is recompiled and programmed.\nContinue editing?"),
        QStringLiteral("document-pencil-32.png"),
        QDialogButtonBox::Yes | QDialogButtonBox::No | QDialogButtonBox::RestoreDefaults, [self](int answer) {
            if (self) self->OnEditAnswered(answer);
        });
    // If the answer came during the call, `OnEditAnswered` has already reset `editQuestionKeys_`.
    // Storing the box then would make the test at the top treat the question as still open.
    if (box && editQuestionKeys_) editQuestion_ = box;
}

void CSourceEditor::OnEditAnswered(int answer) {
    if (editQuestionKeys_) qApp->removeEventFilter(editQuestionKeys_.get());
    editQuestionKeys_.reset();
    editQuestion_.clear();
    // The typed keys are taken out before the answer is looked at: 1 replays them into the
    // document, and any other answer drops them and leaves the file unconfirmed.
    const auto keys = keysAwaitingAnswer_;
    keysAwaitingAnswer_.clear();
    if (window()) window()->activateWindow();
    if (canvas_) canvas_->setFocus();
    if (answer != 1) return;
    editConfirmations_.insert(fileNo_, true);
    for (const auto& key : keys) OnKeyPressedEditMode(key.get());
}

bool CSourceEditor::HasUnsavedChanges(uint32_t fileNo) const {
    if (!editStates_.contains(fileNo)) return false;
    // The undo stack knows its state at the last save: undone back to it, nothing is unsaved.
    const CSourceEditBuffer* buffer = editBuffers_.value(fileNo);
    return buffer && buffer->IsModified();
}

QString CSourceEditor::GetEditedText(uint32_t fileNo) const {
    // The file on display is answered from `doc_`, other files from their buffers. Without unsaved
    // changes the result is a null string, not the file's text.
    if (fileNo == fileNo_) return HasUnsavedChanges(fileNo) ? doc_.Text() : QString();
    const CSourceEditBuffer* buffer = editBuffers_.value(fileNo);
    return buffer && buffer->IsFilled() && buffer->IsModified() ? buffer->PlainText() : QString();
}

void CSourceEditor::MarkFileSaved(uint32_t fileNo) {
    CSourceEditBuffer* buffer = editBuffers_.value(fileNo);
    // Creates the state entry if the file has none, so this also works for a file without an edit
    // buffer.
    SRC_EDIT_STATE& state = editStates_[fileNo];
    state.word = 0;
    state.savedUndoSteps = buffer ? buffer->UndoSteps() : 0;
    // The buffer is marked before the signal, so that the state sent below already counts the file
    // as saved.
    if (buffer) buffer->MarkSaved();
    if (fileNo == fileNo_) savedFileFlag_ = 1;
    emit DocumentStateChanged(fileNo, HasUnsavedChanges(fileNo));
}

void CSourceEditor::OnDocumentEdited(EDIT_EVENT) {
    const CSourceEditBuffer* buffer = editBuffers_.value(fileNo_);
    // This tells whether there is anything to undo, not whether the file is unsaved. With 3 undo
    // steps at the last save and a further edit undone, it is true while `HasUnsavedChanges` is
    // false. The access also creates the entry which `HasUnsavedChanges` requires.
    editStates_[fileNo_].modified = buffer && buffer->UndoSteps() > 0;
    emit DocumentStateChanged(fileNo_, HasUnsavedChanges(fileNo_));
}

// ---- view lines -------------------------------------------------------------------------------

void CSourceEditor::TokenizeViewLine(int index) {
    SRC_VIEW_LINE* line = doc_.MutableLine(index);
    if (!line) return;
    line->tokens.clear();
    // Set even if no tokenizer below handles the language; the row then has an empty token list
    // and still counts as done.
    line->tokensBuilt = true;
    const QString text = doc_.LineText(index).toString();
    // Instruction rows are lexed as language 4 whatever the language of the file around them.
    const int language = line->isSource ? doc_.Language() : 4;
    SourceLexer::MnemonicColumn = SourceInstPrefixLength(SourceEditorPref(PREF_SHOW_ENCODINGS_SRC) != 0);
    QList<TokenSpan> spans;
    QList<int> kinds;
    // A copy: the tokenizers advance it, while the row's stored start state has to stay as the
    // document computed it.
    int state = line->lexState;
    if (language == 4) {
        state = 0;
        TokenizeSourceLine(text, spans, kinds, state);
    } else if (language >= 1 && language <= 3) {
        TokenizeCLine(language, text, spans, kinds, state);
    } else if (language == 5) {
        TokenizeCommentsOnly(text, spans, kinds, state);
    }
    SyncSourceLineStates(spans, kinds, int(text.size()));
    const QRgb textColor = GuiUtil::GetTextColor(true).rgba();
    for (int i = 0; i < spans.size(); ++i) {
        QRgb color = GetTokenColor(kinds.value(i, 0)).rgba();
        // On instruction rows, tokens in the plain text colour are shifted so that they stand
        // apart from source text; tokens with a colour of their own keep it.
        if (!line->isSource && color == textColor) color = GuiUtil::ShiftColor(QColor::fromRgba(color), 110).rgba();
        line->tokens.append({spans[i].start, spans[i].length, color});
    }
}

// The "\r" belongs to the row's text, so it counts as a break too. For "ab\r\n" starting at index
// 10, a cursor after two characters gives index 12, the "\r", hence true. At the end of the text
// the result is false.
bool CSourceEditor::IsCursorAtLineBreak() const {
    const SRC_VIEW_LINE& line = doc_.Line(cursorLine_);
    if (line.textStart < 0 || !line.isSource) return false;
    const int index = line.textStart + doc_.CharIndexOfColumn(cursorLine_, cursorColumn_);
    const QString& text = doc_.Text();
    return index >= 0 && index < text.size() && (text[index] == u'\n' || text[index] == u'\r');
}

// Uses the cursor's row while it is in view and otherwise the row of the program counter.
int CSourceEditor::GetActionViewLine() const {
    const int r = cursorLine_ - FirstVisibleLine();
    if (r >= 0 && r < GetVisibleRowCount()) return cursorLine_;
    return DocPosToViewPos(pcLoc_).y();
}

bool CSourceEditor::LineHasCode(int viewLine) {
    SRC_VIEW_LINE* line = doc_.MutableLine(viewLine);
    if (!line) return false;
    // The query runs once per row record; its result stays in `hasCode` until the record is
    // replaced.
    if (line->hasCode < 0) line->hasCode = ELFW_IsSrcLocExecutable(CSrcLoc{fileNo_, uint32_t(line->lineNumber), 0, 0}) ? 1 : 0;
    return line->hasCode == 1;
}

uint64_t CSourceEditor::FirstCodeAddr(int viewLine) {
    SRC_VIEW_LINE* line = doc_.MutableLine(viewLine);
    if (!line) return ~uint64_t{0};
    // An instruction row already holds its own address. For a source row the result is stored, and
    // it is looked up again only while it is still all ones.
    if (line->isSource && line->address == ~uint64_t{0})
        line->address = ELFW_GetAddrBySrcLoc(CSrcLoc{fileNo_, uint32_t(line->lineNumber), 0, 0});
    return line->address;
}

// ---- expansion ----------------------------------------------------------------------------------

void CSourceEditor::ClearPendingExpansions() {
    pendingLocs_.clear();
    pendingAddrs_.clear();
}

// Collects the request and announces it; the rows are inserted later by `PerformExpansion`. A new
// request replaces the pending one, and an empty list just clears it without a signal.
void CSourceEditor::RequestLinesExpansion(const QList<CSrcLoc>& locs) {
    ClearPendingExpansions();
    if (locs.isEmpty()) return;
    for (const CSrcLoc& loc : locs) {
        pendingLocs_.append(loc);
        for (uint64_t addr : ELFW_GetInstAddrsBySrcLoc(loc)) pendingAddrs_.insert(addr);
    }
    emit LineExpansionRequested();
}

void CSourceEditor::RequestLineExpansion(const CSrcLoc& loc) { RequestLinesExpansion({loc}); }

void CSourceEditor::PerformExpansion() {
    // Works on a copy, so that a slot making a new request cannot change the list in use below.
    const QList<CSrcLoc> locs = pendingLocs_;
    for (const CSrcLoc& loc : locs) ExpandLine(loc);
    doc_.MaxLineWidth();
    SetVerticalScrollPos(savedScrollPos_);
    UpdateCanvas();
    UpdateScrollBars();
    if (locs.size() == 1) emit LineExpansionStateToggled(int(locs.first().line));
    else if (locs.size() > 1) emit LineExpansionStateToggled(-1);
    // Applied a second time because the scroll bar update and the slots of the signal may have
    // moved the view. The saved position is then reset, so it serves one expansion only.
    SetVerticalScrollPos(savedScrollPos_);
    savedScrollPos_ = QPoint(-1, -1);
}

void CSourceEditor::ExpandLine(const CSrcLoc& loc) {
    const int source = DocPosToViewPos(CSrcLoc{loc.file, loc.line, 0, 0}).y();
    const SRC_VIEW_LINE& line = doc_.Line(source);
    // Rejects rows known to have no code; a row not yet asked about (-1) passes.
    if (line.textStart < 0 || !line.isSource || line.hasCode == 0) return;
    const QList<uint64_t> addrs = ELFW_GetInstAddrsBySrcLoc(loc);
    // Remembered by file and document line, not by row, so the entry stays valid when rows shift
    // or the document is loaded again.
    expandedLines_[loc.file][int(loc.line)] = 1;
    const bool encodings = SourceEditorPref(PREF_SHOW_ENCODINGS_SRC) != 0;
    QList<QString> texts;
    for (uint64_t addr : addrs) {
        auto it = instTexts_.find(addr);
        if (it == instTexts_.end()) it = instTexts_.insert(addr, SourceInstText(addr, encodings));
        texts.append(it.value());
    }
    const int before = doc_.ViewLineCount();
    doc_.InsertExpansion(source, addrs, texts, kSrcMaxInstSize);
    const int added = doc_.ViewLineCount() - before;
    if (cursorLine_ > source) {
        // The cursor stays on its text: with 4 rows inserted under row 10, a cursor on row 12
        // moves to 16, while one on row 10 stays.
        cursorLine_ += added;
        cursorColumn_ = std::max(0, std::min(cursorColumn_, doc_.LineWidth(cursorLine_)));
    }
}

void CSourceEditor::CollapseLine(const CSrcLoc& loc, bool forget) {
    const int source = DocPosToViewPos(CSrcLoc{loc.file, loc.line, 0, 0}).y();
    if (!LineHasCode(source) || !doc_.Line(source).expanded) return;
    if (forget) expandedLines_[loc.file].remove(int(loc.line));
    const int count = doc_.Line(source).expansionCount;
    doc_.RemoveExpansion(source);
    if (cursorLine_ > source) {
        // With 4 rows removed under row 10, a cursor on row 16 moves to 12; one on row 13 was
        // inside the expansion and goes to row 10.
        cursorLine_ = cursorLine_ - source > count ? cursorLine_ - count : source;
        cursorColumn_ = std::max(0, std::min(cursorColumn_, doc_.LineWidth(cursorLine_)));
    }
}

void CSourceEditor::CollapseAll(bool forget) {
    // Only expanded rows can collapse: the walk skips the others' code queries.
    for (int i = 0; doc_.ExpandedCount() > 0 && i < doc_.ViewLineCount(); ++i) {
        const SRC_VIEW_LINE& line = doc_.Line(i);
        if (line.isSource && line.expanded) CollapseLine(CSrcLoc{fileNo_, uint32_t(line.lineNumber), 0, 0}, forget);
    }
    // Also forgets remembered lines that are not expanded at the moment, which the walk above does
    // not reach.
    if (forget) expandedLines_.remove(fileNo_);
    UpdateCanvas();
    UpdateScrollBars();
    emit LineExpansionStateToggled(-1);
}

void CSourceEditor::ToggleLineExpansion(int viewLine) {
    if (!LineHasCode(viewLine)) return;
    const SRC_VIEW_LINE& line = doc_.Line(viewLine);
    const CSrcLoc loc{fileNo_, uint32_t(line.lineNumber), 0, 0};
    if (line.expanded) {
        CollapseLine(loc, true);
        UpdateCanvas();
        emit LineExpansionStateToggled(int(loc.line));
    } else {
        // Collapsing is done at once, but expanding goes through the request signal and
        // `PerformExpansion`.
        RequestLineExpansion(loc);
    }
}

void CSourceEditor::OnActionExpandAllTriggered() {
    QList<CSrcLoc> locs;
    for (int i = 0; i < doc_.ViewLineCount(); ++i) {
        if (!LineHasCode(i) || doc_.Line(i).expanded) continue;
        locs.append(CSrcLoc{fileNo_, uint32_t(doc_.Line(i).lineNumber), 0, 0});
    }
    // One request for all lines, so listeners get a single signal instead of one per line.
    RequestLinesExpansion(locs);
}

QStringList CSourceEditor::GetLineInstTexts(const CSrcLoc& loc) {
    QStringList texts;
    const bool encodings = SourceEditorPref(PREF_SHOW_ENCODINGS_SRC) != 0;
    for (uint64_t addr : ELFW_GetInstAddrsBySrcLoc(loc)) texts.append(SourceInstText(addr, encodings));
    return texts;
}

// The hash yields the lines in no particular order. That does no harm, since `ExpandLine` finds
// the row anew from the line number each time.
void CSourceEditor::RestoreLineExpansions() {
    QList<CSrcLoc> locs;
    const QHash<int, char> lines = expandedLines_.value(fileNo_);
    for (auto it = lines.begin(); it != lines.end(); ++it) locs.append(CSrcLoc{fileNo_, uint32_t(it.key()), 0, 0});
    RequestLinesExpansion(locs);
}

bool CSourceEditor::IsLineExpansionRemembered(const CSrcLoc& loc) const {
    return expandedLines_.value(loc.file).contains(int(loc.line));
}

// ---- line colours -------------------------------------------------------------------------------

QRgb CSourceEditor::GetLineBackgroundColor(int viewLine) {
    const SRC_VIEW_LINE& line = doc_.Line(viewLine);
    const QRgb base = GuiUtil::GetBaseColor().rgba();
    if (line.textStart < 0) return base;
    if (viewLine == cursorLine_ && SelectionEmpty()) {
        if (g_BacktraceSelected && SourceEditorPref(PREF_TRACE_SYNC_WITH_CODE) != 0) return PrefColor(kColorPcBacktrace);
        // A source row is compared by line, an instruction row by exact address. The cursor colour
        // must not hide the program counter or a call site, so such rows fall through to their own
        // colours.
        const bool pcLine = line.isSource ? line.lineNumber == int(pcLoc_.line)
                                          : line.address != ~uint64_t{0} && line.address == pcAddr_;
        const auto highlight = lineHighlights_.find(line.lineNumber);
        const bool callSite = highlight != lineHighlights_.end() && (highlight.value() == PrefColor(COLOR_CALL_SITE_ACTIVE) ||
                                                                     highlight.value() == PrefColor(COLOR_CALL_SITE_INACTIVE));
        if (!pcLine && !callSite) return PrefColor(kColorCursorLine);
    }
    if (!line.isSource) {
        const auto it = addrHighlights_.find(line.address);
        if (it != addrHighlights_.end()) return it.value();
        // The parity of the block index alternates the shade, so each address gap shows as a
        // change of background.
        return GuiUtil::GetShiftedBaseColor(line.blockIndex & 1).rgba();
    }
    const auto highlight = lineHighlights_.find(line.lineNumber);
    if (highlight == lineHighlights_.end()) return base;
    const QRgb h = highlight.value();
    int k = 0;
    // Finds the first highlighted instruction of the expansion. If there is none, or it is the
    // first row, the line keeps its full highlight.
    for (; k < line.expansionCount; ++k)
        if (addrHighlights_.contains(doc_.Line(viewLine + 1 + k).address)) break;
    if (k == line.expansionCount || k == 0) return h;
    // Compares the highlighted instruction with the one before it. For 0x100, 0x104 and 0x108 with
    // 0x108 highlighted, k is 2 and the gap is 4; if that is within `kSrcMaxInstSize`, the
    // position lies inside a run of code and the line gets the inactive colour. A larger gap means
    // a new block starts there, and the full colour stays.
    const uint64_t a0 = line.addresses.value(k - 1), a1 = line.addresses.value(k);
    const uint64_t gap = a1 >= a0 ? a1 - a0 : 0;
    if (gap > kSrcMaxInstSize) return h;
    if (h == PrefColor(COLOR_PC_ACTIVE)) return PrefColor(COLOR_PC_INACTIVE);
    if (h == PrefColor(COLOR_CALL_SITE_ACTIVE)) return PrefColor(COLOR_CALL_SITE_INACTIVE);
    return base;
}

QRgb CSourceEditor::GetLineTextColor(int viewLine) const {
    if (doc_.Line(viewLine).textStart < 0) return GuiUtil::GetBaseColor().rgba();
    if (viewLine == cursorLine_ && SelectionEmpty() && g_BacktraceSelected && SourceEditorPref(PREF_TRACE_SYNC_WITH_CODE) != 0)
        return 0xFF000000;
    return GuiUtil::GetTextColor(true).rgba();
}
