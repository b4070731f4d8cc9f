/*
 * Lets the user search the source documents, either step by step or as a list of all matches. The
 * widgets write their state into members such as SearchText, LookIn and MatchCase through signal
 * handlers, and the searches read those members rather than the widgets. FindNext walks the
 * documents of the chosen scope from a given position and emits MatchFound, which makes the source
 * window select the text; FindAll fills a tab of the results window. The state is loaded in the
 * constructor and saved in the destructor.
 */
#include "find_replace_dialog.h"
#include "action_ids.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QFrame>
#include <QMouseEvent>
#include <QTimer>
#include <QVBoxLayout>

#include "action_invocation.h"
#include "app_log.h"
#include "find_results_window.h"
#include "gui_widgets.h"
#include "settings_store.h"
#include "source_window.h"
#include "status_bar.h"
#include "small_boxes.h"

namespace {

// The one dialog, or null. The constructor enters the object here and the destructor takes it out,
// so Instance does not return a deleted dialog.
CFindReplaceDialog* g_FindDialog = nullptr;
constexpr int kHistoryMax = 20;

CSettingsGroup FindReplaceSettings() { return CSettingsGroup({QStringLiteral("AppData"), QStringLiteral("FindReplaceDialog")}); }

}  // namespace

CFindReplaceDialog* CFindReplaceDialog::Instance() { return g_FindDialog; }

CFindReplaceDialog* CFindReplaceDialog::GetOrCreate() {
    return g_FindDialog ? g_FindDialog : new CFindReplaceDialog(GuiUtil::GetMainWindow());
}

CFindReplaceDialog::CFindReplaceDialog(QWidget* parent, Qt::WindowFlags flags) : CDialog(parent, flags) {
    g_FindDialog = this;
    setObjectName(QStringLiteral("FindReplaceDialog"));
    setWindowTitle(tr("Find In Files"));
    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    comboBoxFindWhat_ = new QComboBox(this);
    comboBoxFindWhat_->setObjectName(QStringLiteral("comboBoxFindWhat"));
    comboBoxFindWhat_->setEditable(true);
    comboBoxFindWhat_->setMaxCount(kHistoryMax);
    UtilKeepTypedText(comboBoxFindWhat_);
    comboBoxLookIn_ = new QComboBox(this);
    comboBoxLookIn_->setObjectName(QStringLiteral("comboBoxLookIn"));
    // The order is fixed: the index is kept in LookIn, stored in the settings and decoded by
    // GetScopePaths.
    comboBoxLookIn_->addItems({tr("Current Document"), tr("All Open Documents"), tr("Current Project")});
    grid->addWidget(new QLabel(tr("Find what:"), this), 0, 0);
    grid->addWidget(comboBoxFindWhat_, 1, 0);
    grid->addWidget(new QLabel(tr("Look in:"), this), 2, 0);
    grid->addWidget(comboBoxLookIn_, 3, 0);
    layout->addLayout(grid);
    // Two foldable sections, each under a toggle picture and its title.
    const auto section = [this, layout](const char* buttonFrame, const char* button, const char* label,
                                        const QString& title, const char* frame, QLabel** toggle) {
        auto* header = new QFrame(this);
        header->setObjectName(QLatin1String(buttonFrame));
        auto* row = new QHBoxLayout(header);
        row->setContentsMargins(0, 4, 0, 0);
        *toggle = new QLabel(header);
        (*toggle)->setObjectName(QLatin1String(button));
        (*toggle)->setPixmap(GuiUtil::GetPixmap(QStringLiteral("toggle-expand.png")));
        (*toggle)->installEventFilter(this);
        auto* text = new QLabel(title, header);
        text->setObjectName(QLatin1String(label));
        row->addWidget(*toggle);
        row->addWidget(text, 1);
        layout->addWidget(header);
        auto* body = new QFrame(this);
        body->setObjectName(QLatin1String(frame));
        auto* bodyLayout = new QVBoxLayout(body);
        bodyLayout->setContentsMargins(20, 0, 0, 0);
        layout->addWidget(body);
        return bodyLayout;
    };
    QVBoxLayout* findOptions = section("frameFindOptionsButton", "buttonFindOptions", "labelFindOptions",
                                       tr("Find Options"), "frameFindOptions", &buttonFindOptions_);
    const auto box = [this](QVBoxLayout* into, const char* name, const QString& text) {
        auto* check = new QCheckBox(text, this);
        check->setObjectName(QLatin1String(name));
        into->addWidget(check);
        return check;
    };
    checkBoxSearchAsmCode_ = box(findOptions, "checkBoxSearchAsmCode", tr("Search Inline Assembly Code"));
    checkBoxMatchCase_ = box(findOptions, "checkBoxMatchCase", tr("Match Case"));
    checkBoxMatchWholeWord_ = box(findOptions, "checkBoxMatchWholeWord", tr("Match Whole Word"));
    checkBoxUseWildcards_ = box(findOptions, "checkBoxUseWildcards", tr("Use Unix Style Wildcards"));
    checkBoxUseRegexp_ = box(findOptions, "checkBoxUseRegexp", tr("Use Regular Expressions"));
    QVBoxLayout* resultOptions = section("frameResultOptionsButton", "buttonResultOptions", "labelResultOptions",
                                         tr("Result Options"), "frameResultOptions", &buttonResultOptions_);
    checkBoxShowFilePaths_ = box(resultOptions, "checkBoxShowFilePaths", tr("Show File Paths"));
    layout->addStretch(1);
    auto* buttons = new QHBoxLayout;
    const auto button = [this, buttons](const char* name, const QString& text) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(QLatin1String(name));
        // Qt makes the buttons of a dialog auto-default, and a focused one would then take Enter
        // away from Find All.
        b->setAutoDefault(false);
        buttons->addWidget(b);
        return b;
    };
    QPushButton* prev = button("buttonFindPrev", tr("Find &Prev"));
    QPushButton* next = button("buttonFindNext", tr("Find &Next"));
    QPushButton* all = button("buttonFindAll", tr("Find &All"));
    QPushButton* close = button("buttonClose", tr("&Close"));
    all->setDefault(true);
    layout->addLayout(buttons);
    setFocusProxy(comboBoxFindWhat_);

    connect(prev, &QPushButton::clicked, this, &CFindReplaceDialog::OnButtonFindPrevClicked);
    connect(next, &QPushButton::clicked, this, &CFindReplaceDialog::OnButtonFindNextClicked);
    connect(all, &QPushButton::clicked, this, &CFindReplaceDialog::FindAllAndClose);
    connect(close, &QPushButton::clicked, this, &CFindReplaceDialog::reject);
    // Typing goes straight into SearchText. The flag blocks this while FindNext changes the
    // history list.
    connect(comboBoxFindWhat_, &QComboBox::currentTextChanged, this, [this](const QString& text) {
        if (!suppressTextSync_) SearchText = text;
    });
    // The editable box keeps Return (and keypad Enter) from the dialog's default button.
    connect(comboBoxFindWhat_->lineEdit(), &QLineEdit::returnPressed, this,
            &CFindReplaceDialog::OnComboboxFindWhatReturnPressed);
    connect(comboBoxLookIn_, &QComboBox::currentIndexChanged, this, [this](int index) { LookIn = index; });
    // The three search kinds exclude one another.
    const auto exclusive = [](QCheckBox* set, std::initializer_list<QCheckBox*> others) {
        if (set->isChecked())
            for (QCheckBox* other : others) other->setChecked(false);
    };
    // Unchecking the others fires their handlers with false, which clears the matching members.
    // Their own boxes are then no longer checked, so exclusive does nothing there and the chain
    // ends.
    connect(checkBoxMatchWholeWord_, &QCheckBox::toggled, this, [=, this](bool on) {
        MatchWholeWord = on;
        exclusive(checkBoxMatchWholeWord_, {checkBoxUseWildcards_, checkBoxUseRegexp_});
    });
    connect(checkBoxUseWildcards_, &QCheckBox::toggled, this, [=, this](bool on) {
        UseWildcards = on;
        exclusive(checkBoxUseWildcards_, {checkBoxMatchWholeWord_, checkBoxUseRegexp_});
    });
    connect(checkBoxUseRegexp_, &QCheckBox::toggled, this, [=, this](bool on) {
        UseRegexp = on;
        exclusive(checkBoxUseRegexp_, {checkBoxMatchWholeWord_, checkBoxUseWildcards_});
    });
    connect(checkBoxMatchCase_, &QCheckBox::toggled, this, [this](bool on) { MatchCase = on; });
    connect(checkBoxSearchAsmCode_, &QCheckBox::toggled, this, [this](bool on) { SearchInlineAsmCode = on; });
    connect(checkBoxShowFilePaths_, &QCheckBox::toggled, this, [this](bool on) { ShowFilePaths = on; });
    // The source window is created first when it does not exist yet.
    connect(this, &CFindReplaceDialog::MatchFound, this, [](uint32_t fileNo, QPoint pos, int len) {
        CSourceWindow::GetOrCreate()->SelectTextIn(fileNo, pos, len);
    });
    // The connections above must exist by now: RestoreOptions relies on the handlers to bring the
    // members in line with the boxes.
    LoadSettings();
    DocIndex = -1;
    SearchPos = QPoint();
    RestoreOptions();
    UpdateOptionFrames();
}

void CFindReplaceDialog::OnButtonFindOptionsClicked() {
    FindOptionsVisible = !FindOptionsVisible;
    UpdateOptionFrames();
}

void CFindReplaceDialog::OnButtonResultOptionsClicked() {
    ResultOptionsVisible = !ResultOptionsVisible;
    UpdateOptionFrames();
}

// The two visibility members decide, and the picture and body of a section follow them. The bodies
// are looked up by the object names given in the constructor, so both places must agree. The
// height of 10 is less than the layout needs, so Qt raises it to the smallest that fits; the zero
// timer lets the change of visibility take effect first.
void CFindReplaceDialog::UpdateOptionFrames() {
    const auto show = [this](QLabel* toggle, const char* frame, bool expanded) {
        toggle->setPixmap(GuiUtil::GetPixmap(expanded ? QStringLiteral("toggle.png") : QStringLiteral("toggle-expand.png")));
        if (auto* body = findChild<QFrame*>(QLatin1String(frame))) body->setVisible(expanded);
    };
    show(buttonFindOptions_, "frameFindOptions", FindOptionsVisible);
    show(buttonResultOptions_, "frameResultOptions", ResultOptionsVisible);
    // The dialog shrinks to what is left shown.
    if (isVisible()) QTimer::singleShot(0, this, [this] { resize(width(), 10); });
}

// The toggles are labels, which have no clicked signal, so presses on them are caught here.
// Returning true consumes the press.
bool CFindReplaceDialog::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonPress) {
        if (watched == buttonFindOptions_) {
            OnButtonFindOptionsClicked();
            return true;
        }
        if (watched == buttonResultOptions_) {
            OnButtonResultOptionsClicked();
            return true;
        }
    }
    return CDialog::eventFilter(watched, event);
}

CFindReplaceDialog::~CFindReplaceDialog() {
    // The child widgets still exist here, as Qt deletes them after this body has run; SaveSettings
    // needs the box to read the history.
    SaveSettings();
    if (g_FindDialog == this) g_FindDialog = nullptr;
}

void CFindReplaceDialog::LoadSettings() {
    const CSettingsGroup s = FindReplaceSettings();
    QStringList history = s.Value(QStringLiteral("SearchHistory")).toStringList();
    // AddToHistory does not compare with entries loaded from the settings, so a text can be stored
    // twice. Removing duplicates keeps the first one, which is the newest.
    history.removeDuplicates();
    comboBoxFindWhat_->addItems(history.mid(0, kHistoryMax));
    FindOptionsVisible = s.Value(QStringLiteral("FindOptionsVisible"), false).toBool();
    ResultOptionsVisible = s.Value(QStringLiteral("ResultOptionsVisible"), false).toBool();
    MatchWholeWord = s.Value(QStringLiteral("MatchWholeWordChecked"), false).toBool();
    SearchInlineAsmCode = s.Value(QStringLiteral("SearchInlineAsmCode"), false).toBool();
    MatchCase = s.Value(QStringLiteral("MatchCaseChecked"), false).toBool();
    UseWildcards = s.Value(QStringLiteral("UseWildcardsChecked"), false).toBool();
    UseRegexp = s.Value(QStringLiteral("UseRegexpChecked"), false).toBool();
    ShowFilePaths = s.Value(QStringLiteral("ShowFilePaths"), true).toBool();
    // Must be read after the history was added: filling an empty box can select its first entry,
    // and the text handler would copy that over the stored search text.
    SearchText = s.Value(QStringLiteral("FindWhatText")).toString();
    // Holds the index of the scope, not its text.
    LookIn = s.Value(QStringLiteral("LookInText"), 0).toInt();
}

void CFindReplaceDialog::SaveSettings() const {
    CSettingsGroup s = FindReplaceSettings();
    s.SetValue(QStringLiteral("FindOptionsVisible"), FindOptionsVisible);
    s.SetValue(QStringLiteral("ResultOptionsVisible"), ResultOptionsVisible);
    s.SetValue(QStringLiteral("MatchWholeWordChecked"), MatchWholeWord);
    s.SetValue(QStringLiteral("SearchInlineAsmCode"), SearchInlineAsmCode);
    s.SetValue(QStringLiteral("MatchCaseChecked"), MatchCase);
    s.SetValue(QStringLiteral("UseWildcardsChecked"), UseWildcards);
    s.SetValue(QStringLiteral("UseRegexpChecked"), UseRegexp);
    s.SetValue(QStringLiteral("ShowFilePaths"), ShowFilePaths);
    s.SetValue(QStringLiteral("FindWhatText"), SearchText);
    s.SetValue(QStringLiteral("LookInText"), LookIn);
    // Taken from the box, newest first, since SearchedTexts does not contain the entries loaded
    // from the settings.
    QStringList history;
    for (int i = 0; i < comboBoxFindWhat_->count(); ++i) history << comboBoxFindWhat_->itemText(i);
    s.SetValue(QStringLiteral("SearchHistory"), history);
}

void CFindReplaceDialog::RestoreOptions() {
    // Set the kinds first, so that the exclusion rules see the stored combination.
    const bool whole = MatchWholeWord, wild = UseWildcards, regexp = UseRegexp;
    // If more than one kind was stored as set, the last one wins. With whole word and regexp both
    // true, the first call checks whole word, and the third checks regexp, whose handler unchecks
    // whole word and so clears MatchWholeWord.
    checkBoxMatchWholeWord_->setChecked(whole);
    checkBoxUseWildcards_->setChecked(wild);
    checkBoxUseRegexp_->setChecked(regexp);
    checkBoxSearchAsmCode_->setChecked(SearchInlineAsmCode);
    checkBoxMatchCase_->setChecked(MatchCase);
    checkBoxShowFilePaths_->setChecked(ShowFilePaths);
    const QString text = SearchText;
    comboBoxFindWhat_->setEditText(text);
    SearchText = text;
    // A stored index beyond the list falls back to the nearest entry, for example 7 to 2, and the
    // index handler writes the 2 back to LookIn.
    comboBoxLookIn_->setCurrentIndex(std::clamp(LookIn, 0, 2));
}

QStringList CFindReplaceDialog::GetScopePaths() const {
    switch (LookIn) {
    case 0: return CurrentDocPaths;
    case 1: return OpenDocPaths;
    case 2: return ProjectFilePaths;
    default: return {};
    }
}

// Describes the search for the title of its result tab, for example: Find all 'foo', Match Case,
// Current Project.
QString CFindReplaceDialog::GetResultHeader() const {
    QString header = QStringLiteral("Find all '") + SearchText + QLatin1Char('\'');
    if (MatchCase) header += QStringLiteral(", Match Case");
    if (MatchWholeWord) header += QStringLiteral(", Whole Word");
    if (SearchInlineAsmCode) header += QStringLiteral(", Include Inline Assembly Code");
    if (UseWildcards) header += QStringLiteral(", Use Wildcards");
    if (UseRegexp) header += QStringLiteral(", Use Regexp");
    if (ShowFilePaths) header += QStringLiteral(", Show File Paths");
    return header + QStringLiteral(", ") + comboBoxLookIn_->currentText();
}

// Returns the length of the first match, or 0. The loop makes one round more than there are
// documents, so the starting document is visited again from its other end and matches on the far
// side of the start position are found. With 3 documents and DocIndex 1 the order is 1, 2, 0, 1.
// From -1, the first round uses an empty path and the others visit 0, 1 and 2.
int CFindReplaceDialog::FindInScope() {
    const QStringList paths = GetScopePaths();
    const int n = int(paths.size());
    CSourceWindow* source = CSourceWindow::GetOrCreate();
    for (int visited = 0; visited <= n; ++visited) {
        const QString path = DocIndex >= 0 && DocIndex < n ? paths[DocIndex] : QString();
        const QRegularExpression pattern = SrcFindPattern(SearchText, Options());
        // SearchPos goes in as the start and comes back as the place of the match, which FindNext
        // passes on.
        const int length = SrcFindInLines(pattern, source->GetDocTextLines(path, SearchInlineAsmCode), &SearchPos,
                                          SearchBackward);
        if (length > 0) return length;
        // Also keeps the modulo below from dividing by 0.
        if (n == 0) break;
        DocIndex = (DocIndex + 1) % n;
        SearchPos = SearchBackward ? QPoint(-1, 2147483647) : QPoint(0, 0);
    }
    return 0;
}

// Returns the length of the match, or 0 for an empty text, an invalid pattern or no match. An
// empty findWhat repeats the current SearchText. The direction comes from SearchBackward, which
// has to be set before the call.
int CFindReplaceDialog::FindNext(const QString& findWhat, const QString& filePath, QPoint startPos) {
    if (!findWhat.isEmpty()) SearchText = findWhat;
    if (SearchText.isEmpty()) return 0;
    QString error;
    // FindInScope does not check the pattern, so an invalid one has to be caught here.
    if (!SrcFindPattern(SearchText, Options(), &error).isValid()) {
        CStatusBar::GetInstance()->SetStatusMessage(error);
        LogWarning(error);
        return 0;
    }
    const int index = int(GetScopePaths().indexOf(filePath));
    // A file outside the scope leaves DocIndex where the last search put it.
    if (!filePath.isEmpty() && index >= 0) DocIndex = index;
    SearchPos = startPos;
    const int length = FindInScope();
    if (length == 0) {
        const QString text = QStringLiteral("%1: \"%2\" not found").arg(QStringLiteral("Source"), SearchText);
        LogInfo(text);
        CStatusBar::GetInstance()->SetStatusMessage(text);
    } else {
        emit MatchFound(CSourceWindow::GetOrCreate()->GetFileNo(GetScopePaths().value(DocIndex)), SearchPos, length);
        CStatusBar::GetInstance()->SetStatusMessage(QString());
    }
    // Inserting into the list can change the text shown in the box, for example when the list was
    // empty. Without the flag, the text handler would then overwrite SearchText.
    suppressTextSync_ = true;
    AddToHistory();
    suppressTextSync_ = false;
    return length;
}

// Lists the matches of the whole scope without touching DocIndex or SearchPos, so a later
// step-by-step search is not disturbed. The tab is opened before the first finding and finished
// after the last, also when nothing was found.
void CFindReplaceDialog::FindAll() {
    if (SearchText.isEmpty()) return;
    QString error;
    const QRegularExpression pattern = SrcFindPattern(SearchText, Options(), &error);
    if (!pattern.isValid()) {
        // An invalid pattern says so instead of listing nothing.
        CStatusBar::GetInstance()->SetStatusMessage(error);
        LogWarning(error);
        return;
    }
    CFindResultsWindow* results = CFindResultsWindow::GetOrCreate();
    results->AddResultTab(SearchText, GetResultHeader(), true);
    if (QWidget* dock = results->parentWidget()) {
        dock->show();
        dock->raise();
    }
    results->setFocus();
    CSourceWindow* source = CSourceWindow::GetOrCreate();
    const QStringList paths = GetScopePaths();
    for (const QString& path : paths) {
        const uint32_t fileNo = source->GetFileNo(path);
        const QStringList lines = source->GetDocTextLines(path, SearchInlineAsmCode);
        const QList<int> numbers = source->GetDocSrcLineNumbers(fileNo, uint32_t(lines.size()));
        for (int row = 0; row < lines.size(); ++row) {
            for (const auto& [column, length] : SrcFindAllInLine(pattern, lines[row]))
                results->AddSourceFinding(CSrcLoc{fileNo, uint32_t(numbers.value(row, row + 1)), uint32_t(column), 0},
                                          QPoint(column, row), length, lines[row], ShowFilePaths);
        }
    }
    results->FinishResultTab();
    AddToHistory();
}

// The early returns of FindAll also come back here, so the busy cursor is taken away again in
// those cases. The dialog is hidden, not deleted, and keeps its options and history for the next
// search.
void CFindReplaceDialog::FindAllAndClose() {
    QApplication::setOverrideCursor(Qt::BusyCursor);
    FindAll();
    QApplication::restoreOverrideCursor();
    hide();
}

// SearchedTexts holds the texts searched since the dialog was created. One that is already in it
// is not added again and does not move to the top of the list.
void CFindReplaceDialog::AddToHistory() {
    if (SearchText.isEmpty() || SearchedTexts.contains(SearchText)) return;
    SearchedTexts.append(SearchText);
    comboBoxFindWhat_->insertItem(0, SearchText);
    while (comboBoxFindWhat_->count() > kHistoryMax) comboBoxFindWhat_->removeItem(comboBoxFindWhat_->count() - 1);
}

void CFindReplaceDialog::OnComboboxFindWhatReturnPressed() { FindAllAndClose(); }

// Both buttons go through the action ids instead of calling FindNext, which needs a file path and
// a start position from its caller.
void CFindReplaceDialog::OnButtonFindNextClicked() { RunAction(ID_SRC_FIND_NEXT); }
void CFindReplaceDialog::OnButtonFindPrevClicked() { RunAction(ID_SRC_FIND_PREV); }

// Reached from the Close button and from Qt's handling of Escape. If nothing was searched yet, the
// typed text stays in SearchText.
void CFindReplaceDialog::reject() {
    if (!SearchedTexts.isEmpty()) SearchText = SearchedTexts.first();
    CDialog::reject();
}
