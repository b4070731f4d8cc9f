// The quick-find pop-up: form, modes, keys, settings, placement and size grips.
#include "quick_find.h"
#include "action_ids.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QSizeGrip>
#include <QSpacerItem>
#include <QStringListModel>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include "action_invocation.h"
#include "gui_actions.h"
#include "gui_widgets.h"
#include "list_view.h"
#include "preference_colors.h"
#include "preference_fonts.h"
#include "settings_store.h"

// Builds the quick-find pop-up and runs it from opening to closing. The constructor builds the
// form, connects its signals, loads the stored options and enters a mode; typing, option buttons
// and showing the window then run the search, and a change of selection updates the current match.
// The mode is static and outlives a pop-up, and both saving and loading depend on it, so SetMode
// saves before it changes the mode and loads afterwards. Hiding records the position relative to
// the owner window, closing schedules deletion, and the destructor writes the settings.
int CQuickFindWidget::Mode = QUICK_FIND_FUNCTION;
// The pop-up created last. The constructor sets it without checking for an earlier one, so two
// objects can briefly exist while this names the newer.
CQuickFindWidget* CQuickFindWidget::Instance = nullptr;
QRegularExpression CQuickFindWidget::SearchExpr;
// Static like the mode, so the starts outlive a mode change and even the pop-up; SetMode clears
// them for every mode but text.
QList<int> CQuickFindWidget::SearchStarts;
QPoint CQuickFindWidget::CurMatchPos{-1, -1};
QSize CQuickFindWidget::ItemSize{-1, -1};
// May be null. Cancel then reports file 0 instead of asking for the active file.
CQuickFindSource* CQuickFindWidget::Source = nullptr;

namespace {


QFrame* QuickFindMakeFrame(QWidget* parent, const char* name, QFrame::Shape shape, QFrame::Shadow shadow) {
    auto* frame = new QFrame(parent);
    frame->setObjectName(QLatin1String(name));
    frame->setFrameShape(shape);
    frame->setFrameShadow(shadow);
    return frame;
}

// Passing the widget to the layout's constructor installs the layout on it, so a widget may go
// through here once. The four margins follow Qt's order: left, top, right, bottom.
template <class Layout>
Layout* MakeLayout(QWidget* on, const char* name, int spacing, int l, int t, int r, int b) {
    auto* layout = new Layout(on);
    layout->setObjectName(QLatin1String(name));
    layout->setSpacing(spacing);
    layout->setContentsMargins(l, t, r, b);
    return layout;
}

QToolButton* MakeButton(QWidget* parent, const char* name, const char* icon, const QString& toolTip,
                        const QString& statusTip, bool checkable, QSize iconSize = {}) {
    auto* button = new QToolButton(parent);
    button->setObjectName(QLatin1String(name));
    button->setMaximumSize(21, 21);
    button->setIcon(GuiUtil::GetIcon(QLatin1String(icon)));
    // The default QSize is invalid (-1 by -1), so a caller that gives no size keeps the icon size
    // of the style.
    if (iconSize.isValid()) button->setIconSize(iconSize);
    button->setCheckable(checkable);
    button->setAutoRaise(true);
    button->setToolTip(toolTip);
    button->setStatusTip(statusTip);
    // Qt draws this text in an icon-only button when the icon is null, so a button whose picture
    // failed to load still shows something.
    button->setText(QStringLiteral("..."));
    return button;
}

// Loading and saving both go through this one path, so the keys written by SaveSettings are the
// ones LoadSettings finds.
CSettingsGroup QuickFindSettings() { return CSettingsGroup({QStringLiteral("AppData"), QStringLiteral("QuickFind")}); }

// The point of an anchor in a rectangle (0..3 the corners clockwise from top-left, 4 the centre).
QPoint AnchorPoint(const QRect& r, int anchor) {
    // QRect's right and bottom are the last pixels inside it, not one past them. For a rectangle
    // at (0, 0) of 100 by 50, anchor 2 gives (99, 49) and anchor 4 gives (49, 24). Any other
    // anchor gives (0, 0), which GetAnchorPos uses to mean no shift.
    switch (anchor) {
        case 0: return r.topLeft();
        case 1: return r.topRight();
        case 2: return r.bottomRight();
        case 3: return r.bottomLeft();
        case 4: return QPoint((r.left() + r.right()) / 2, (r.top() + r.bottom()) / 2);
        default: return QPoint(0, 0);
    }
}

}  // namespace

// The pop-up is a top-level window without a Qt parent, so its geometry is in screen coordinates;
// placement takes its reference from GetOwner instead.
CQuickFindWidget::CQuickFindWidget(QWidget* parent, int mode) : CDockablePopup(nullptr) {
    Q_UNUSED(parent);
    SearchExpr = QRegularExpression();
    Instance = this;
    InitWidgets();
    ConnectSignals();
    // Must come before SetMode, which first saves the option buttons if the static mode is still
    // text from an earlier pop-up. Without this load it would write the unchecked buttons of the
    // new form over the stored choices.
    LoadSettings();
    SetMode(mode);
    // SetMode may have shrunk the window while hiding lists, and it has read the stored size
    // again, so the size is applied after it. A stored height of 0 leaves the height to the
    // minimum the layout needs.
    resize(storedSize_);
    // Until this is set, eventFilter passes everything on and event leaves all to the base class,
    // so no handler runs on a half-built form.
    ready_ = true;
}

CQuickFindWidget::~CQuickFindWidget() {
    // A pop-up closed for a new one goes after the new one took its place.
    if (Instance == this) Instance = nullptr;
    // The child widgets are destroyed later, by the base class, so the buttons can still be read
    // here. The anchor was already recorded when the window was hidden.
    SaveSettings(true);
}

// Builds the parts from top to bottom, then sets up what needs several of them: tab order,
// palettes, models, delegates and grips. It must finish before ConnectSignals, which needs the
// widgets, the model and the list's selection model.
void CQuickFindWidget::InitWidgets() {
    if (objectName().isEmpty()) setObjectName(QStringLiteral("QuickFindWidget"));
    resize(308, 410);
    auto* verticalLayout = MakeLayout<QVBoxLayout>(this, "verticalLayout", 0, 0, 0, 0, 0);
    frameDialog = QuickFindMakeFrame(this, "frameDialog", QFrame::Box, QFrame::Plain);
    verticalLayout->addWidget(frameDialog);
    auto* verticalLayout2 = MakeLayout<QVBoxLayout>(frameDialog, "verticalLayout_2", 4, 4, 4, 4, 4);

    BuildTitleBar(verticalLayout2);

    BuildLineEdit(verticalLayout2);

    BuildOptions(verticalLayout2);

    BuildMatchLists(verticalLayout2);

    // The tab order can be set only now that these widgets exist and share one window. The chain
    // starts at the search line, goes to the matches and then through the mode and arrow buttons.
    setTabOrder(lineEdit, listView);
    setTabOrder(listView, buttonFindText);
    setTabOrder(buttonFindText, buttonFindFunc);
    setTabOrder(buttonFindFunc, buttonFindGlobalData);
    setTabOrder(buttonFindGlobalData, buttonFindSrcFile);
    setTabOrder(buttonFindSrcFile, buttonFindPrev);
    setTabOrder(buttonFindPrev, buttonFindNext);
    setWindowTitle(tr("Find Function"));

    stringModel_ = new QStringListModel(this);
    QPalette listPalette = listView->palette();
    // The same colours go into all three groups because the focus is normally in the search line.
    // With the usual inactive colours the selected match would look faded while the user types.
    for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        listPalette.setColor(g, QPalette::Highlight, GuiUtil::GetPreferenceColor(COLOR_SELECTION_HIGHLIGHT));
        listPalette.setColor(g, QPalette::HighlightedText, GuiUtil::GetPreferenceColor(COLOR_SELECTION_HIGHLIGHT_TEXT));
    }
    listView->setPalette(listPalette);
    // The current-match list looks the same with and without focus.
    QPalette contextPalette = listWidgetContext->palette();
    // Both colours are read before the loop, since the loop overwrites the inactive group they
    // come from.
    const QColor inactiveHighlight = contextPalette.color(QPalette::Inactive, QPalette::Highlight);
    const QColor inactiveText = contextPalette.color(QPalette::Inactive, QPalette::HighlightedText);
    for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        contextPalette.setColor(g, QPalette::Highlight, inactiveHighlight);
        contextPalette.setColor(g, QPalette::HighlightedText, inactiveText);
    }
    listWidgetContext->setPalette(contextPalette);
    // Giving the focus to the pop-up puts the cursor in the search line; OnShow relies on this.
    setFocusProxy(lineEdit);
    // Closing also schedules the deletion of the object, and the destructor is what stores the
    // settings. The deletion is deferred, so code that runs right after close() in the same call
    // can still use the members.
    setAttribute(Qt::WA_DeleteOnClose);
    // Reserves the width of this title with a space on both sides, so switching to it from a
    // shorter one does not demand more room.
    labelTitle->setMinimumWidth(labelTitle->fontMetrics().horizontalAdvance(QStringLiteral(" Find Global Data ")));
    UpdateTitle();
    // Has to come before the two minimum heights below, because ItemSize starts as -1 by -1.
    UpdateItemSize();
    const int scrollExtent = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    listWidgetContext->setItemDelegate(new CQuickFindWidgetItemDelegate(false, listWidgetContext));
    // Room for nine rows and a horizontal scroll bar. With rows 16 pixels high and a bar of 17
    // this gives 9 * 16 + 17 = 161; the match list below, with five rows, gets 97.
    listWidgetContext->setMinimumHeight(9 * ItemSize.height() + scrollExtent);
    completionModel = new CCompletionModel(this);
    // Candidates flow from the string model through the completion model to the list. Row numbers
    // taken from the list therefore belong to the completion model, not to the string model.
    completionModel->setSourceModel(stringModel_);
    listView->setItemDelegate(new CQuickFindWidgetItemDelegate(true, listView));
    listView->SetMaximumRows(10);
    // Setting the model gives the view a new selection model, so a connection to selectionChanged
    // made before this line would not hear the selections made later.
    listView->setModel(completionModel);
    listView->setTextElideMode(Qt::ElideNone);
    listView->setMinimumHeight(5 * ItemSize.height() + scrollExtent);
    buttonShowMatches->setShortcut(QKeySequence(QStringLiteral("Ctrl+1")));
    buttonShowCurrentMatch->setShortcut(QKeySequence(QStringLiteral("Ctrl+2")));
    // The grips are direct children of the pop-up, created after the frame that fills it, and they
    // lie over its bottom corners outside any layout.
    CreateSizeGrips();
}

// The title and the buttons of the four kinds of find and of the matches before and after.
void CQuickFindWidget::BuildTitleBar(QVBoxLayout* verticalLayout2) {
    frameTitleBar = QuickFindMakeFrame(frameDialog, "frameTitleBar", QFrame::NoFrame, QFrame::Raised);
    auto* horizontalLayout = MakeLayout<QHBoxLayout>(frameTitleBar, "horizontalLayout", 12, 0, 0, 0, 0);
    labelTitle = new QLabel(tr("Find Text"), frameTitleBar);
    labelTitle->setObjectName(QStringLiteral("labelTitle"));
    labelTitle->setMargin(1);
    horizontalLayout->addWidget(labelTitle);
    // The stretching spacer takes the spare width, which keeps the mode and arrow buttons at the
    // right edge whatever the title is.
    horizontalLayout->addItem(new QSpacerItem(0, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    frameModelButtons = QuickFindMakeFrame(frameTitleBar, "frameModelButtons", QFrame::NoFrame, QFrame::Raised);
    auto* horizontalLayout6 = MakeLayout<QHBoxLayout>(frameModelButtons, "horizontalLayout_6", 4, 0, 0, 0, 0);
    buttonFindText = MakeButton(frameModelButtons, "buttonFindText", "document-search-text.png",
                                tr("Find Text (Ctrl+F)"), tr("Find Text"), false);
    buttonFindFunc = MakeButton(frameModelButtons, "buttonFindFunc", "document-search-func.png",
                                tr("Find Function (Ctrl+M)"), tr("Find Function"), false);
    buttonFindGlobalData = MakeButton(frameModelButtons, "buttonFindGlobalData", "document-search-symbol.png",
                                      tr("Find Global Data (Ctrl+J)"), tr("Find Global Data"), false);
    buttonFindSrcFile = MakeButton(frameModelButtons, "buttonFindSrcFile", "document-search-file.png",
                                   tr("Find Source File (Ctrl+K)"), tr("Find Source File"), false);
    for (QToolButton* b : {buttonFindText, buttonFindFunc, buttonFindGlobalData, buttonFindSrcFile})
        horizontalLayout6->addWidget(b);
    horizontalLayout->addWidget(frameModelButtons);
    frameArrowButtons = QuickFindMakeFrame(frameTitleBar, "frameArrowButtons", QFrame::NoFrame, QFrame::Raised);
    auto* horizontalLayout5 = MakeLayout<QHBoxLayout>(frameArrowButtons, "horizontalLayout_5", 0, 0, 0, 0, 0);
    buttonFindPrev = MakeButton(frameArrowButtons, "buttonFindPrev", "arrow-left.png", tr("Previous Match (Shift+F3)"),
                                QString(), false);
    buttonFindNext =
        MakeButton(frameArrowButtons, "buttonFindNext", "arrow-right.png", tr("Next Match (F3)"), QString(), false);
    for (QToolButton* b : {buttonFindPrev, buttonFindNext}) {
        // Holding the mouse button down repeats the pressed signal, so a held arrow keeps stepping
        // through the matches.
        b->setAutoRepeat(true);
        horizontalLayout5->addWidget(b);
    }
    horizontalLayout->addWidget(frameArrowButtons);
    verticalLayout2->addWidget(frameTitleBar);
}

// The line the user types in, with the match count in it.
void CQuickFindWidget::BuildLineEdit(QVBoxLayout* verticalLayout2) {
    frameLineEdit = QuickFindMakeFrame(frameDialog, "frameLineEdit", QFrame::Box, QFrame::Plain);
    // A vertical policy of Maximum keeps this row at its preferred height, so extra window height
    // goes to the lists.
    frameLineEdit->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    QPalette linePalette = frameLineEdit->palette();
    for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        linePalette.setColor(g, QPalette::WindowText,
                             g == QPalette::Disabled ? QColor(106, 104, 100) : QColor(143, 143, 143));
        // The frame is painted white in all these roles so that it, the frameless line edit and
        // the space around the count look like one input box.
        for (QPalette::ColorRole role : {QPalette::Button, QPalette::Base, QPalette::Window})
            linePalette.setColor(g, role, Qt::white);
    }
    frameLineEdit->setPalette(linePalette);
    frameLineEdit->setAutoFillBackground(true);
    auto* horizontalLayout4 = MakeLayout<QHBoxLayout>(frameLineEdit, "horizontalLayout_4", 0, 0, 0, 2, 0);
    lineEdit = new QLineEdit(frameLineEdit);
    lineEdit->setObjectName(QStringLiteral("lineEdit"));
    lineEdit->setFrame(false);
    horizontalLayout4->addWidget(lineEdit);
    labelMatchInfo = new QLabel(tr("3 of 3"), frameLineEdit);
    labelMatchInfo->setObjectName(QStringLiteral("labelMatchInfo"));
    labelMatchInfo->setAutoFillBackground(false);
    labelMatchInfo->setStyleSheet(QStringLiteral(
        "QLabel{padding-left: 4px; padding-right:4px; margin-top:2px; margin-bottom:2px; border-radius: 5px; "
        "background:palette(button)}"));
    // The count is display only: its text can be neither selected nor copied with the mouse.
    labelMatchInfo->setTextInteractionFlags(Qt::NoTextInteraction);
    horizontalLayout4->addWidget(labelMatchInfo);
    verticalLayout2->addWidget(frameLineEdit);
}

// The match options and the buttons that show the match list and the current match.
void CQuickFindWidget::BuildOptions(QVBoxLayout* verticalLayout2) {
    // SetMode hides this whole row outside text mode, so the options and view buttons can be
    // changed with the mouse only during a text search.
    frameOptions = QuickFindMakeFrame(frameDialog, "frameOptions", QFrame::NoFrame, QFrame::Raised);
    frameOptions->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    auto* horizontalLayout3 = MakeLayout<QHBoxLayout>(frameOptions, "horizontalLayout_3", 12, 2, 0, 0, 0);
    labelMatches = new QLabel(tr("Matches"), frameOptions);
    labelMatches->setObjectName(QStringLiteral("labelMatches"));
    labelMatches->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    horizontalLayout3->addWidget(labelMatches);
    horizontalLayout3->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    frameOptionButtons = QuickFindMakeFrame(frameOptions, "frameOptionButtons", QFrame::NoFrame, QFrame::Raised);
    frameOptionButtons->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    auto* horizontalLayout7 = MakeLayout<QHBoxLayout>(frameOptionButtons, "horizontalLayout_7", 4, 0, 0, 0, 0);
    const QSize optionIcon(19, 19);
    buttonMatchCase = MakeButton(frameOptionButtons, "buttonMatchCase", "match-case.png", tr("Match Case"),
                                 tr("Match Case"), true, optionIcon);
    buttonMatchWord = MakeButton(frameOptionButtons, "buttonMatchWord", "match-word.png", tr("Match Whole Word"),
                                 tr("Match Whole Word"), true, optionIcon);
    buttonUseWildcards = MakeButton(frameOptionButtons, "buttonUseWildcards", "match-wildcards.png",
                                    tr("Use Unix Style Wildcards"), tr("Use Unix Style Wildcards"), true, optionIcon);
    buttonUseRegexp = MakeButton(frameOptionButtons, "buttonUseRegexp", "match-regexp.png",
                                 tr("Use Regular Expressions"), tr("Use Regular Expressions"), true, optionIcon);
    buttonSearchInlineAsm =
        MakeButton(frameOptionButtons, "buttonSearchInlineAsm", "match-inline-disassembly.png",
                   tr("Search Inline Disassembly"), tr("Search Inline Disassembly"), true, QSize(16, 16));
    // The order here is the order on screen. Word, wildcards and regular expression exclude one
    // another through ExclusiveOption; case and inline disassembly combine freely with them.
    for (QToolButton* b : {buttonMatchCase, buttonMatchWord, buttonUseWildcards, buttonUseRegexp, buttonSearchInlineAsm})
        horizontalLayout7->addWidget(b);
    horizontalLayout3->addWidget(frameOptionButtons);
    frameViewButtons = QuickFindMakeFrame(frameOptions, "frameViewButtons", QFrame::NoFrame, QFrame::Raised);
    auto* horizontalLayout2 = MakeLayout<QHBoxLayout>(frameViewButtons, "horizontalLayout_2", 0, 0, 0, 0, 0);
    buttonShowMatches = MakeButton(frameViewButtons, "buttonShowMatches", "rows.png", tr("Show Matches (Ctrl+1)"),
                                   tr("Show Matches"), true);
    buttonShowCurrentMatch = MakeButton(frameViewButtons, "buttonShowCurrentMatch", "edit-rule.png",
                                        tr("Show Current Match (Ctrl+2)"), tr("Show Current Match"), true);
    for (QToolButton* b : {buttonShowMatches, buttonShowCurrentMatch}) {
        b->setMinimumSize(21, 21);
        horizontalLayout2->addWidget(b);
    }
    horizontalLayout3->addWidget(frameViewButtons);
    verticalLayout2->addWidget(frameOptions);
}

// The list of matches and the lines around the current one.
void CQuickFindWidget::BuildMatchLists(QVBoxLayout* verticalLayout2) {
    frameMatchList = QuickFindMakeFrame(frameDialog, "frameMatchList", QFrame::NoFrame, QFrame::Raised);
    QSizePolicy listPolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // The stretch of 100 against 1 for the current match gives the match list nearly all spare
    // height when both are shown: of 101 extra pixels, about 100 go to the list. The context lines
    // stay near their minimum height.
    listPolicy.setVerticalStretch(100);
    frameMatchList->setSizePolicy(listPolicy);
    frameMatchList->setMinimumSize(0, 0);
    auto* verticalLayout4 = MakeLayout<QVBoxLayout>(frameMatchList, "verticalLayout_4", 1, 1, 0, 0, 0);
    listView = new CListView(frameMatchList);
    listView->setObjectName(QStringLiteral("listView"));
    listView->SetMaximumRows(10);
    listView->setMinimumSize(0, 0);
    listView->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    listView->setFrameShape(QFrame::NoFrame);
    listView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    listView->setSelectionBehavior(QAbstractItemView::SelectRows);
    listView->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Lets the view measure one item and use its size for the rest, which holds only while all
    // rows have the same height.
    listView->setUniformItemSizes(true);
    verticalLayout4->addWidget(listView);
    verticalLayout2->addWidget(frameMatchList);

    frameCurrentMatch = QuickFindMakeFrame(frameDialog, "frameCurrentMatch", QFrame::NoFrame, QFrame::Raised);
    QSizePolicy currentPolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    currentPolicy.setVerticalStretch(1);
    frameCurrentMatch->setSizePolicy(currentPolicy);
    frameCurrentMatch->setMinimumSize(0, 0);
    auto* verticalLayout3 = MakeLayout<QVBoxLayout>(frameCurrentMatch, "verticalLayout_3", 2, 1, 0, 0, 0);
    labelCurrentMatch = new QLabel(tr("Current Match"), frameCurrentMatch);
    labelCurrentMatch->setObjectName(QStringLiteral("labelCurrentMatch"));
    labelCurrentMatch->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    labelCurrentMatch->setMargin(1);
    verticalLayout3->addWidget(labelCurrentMatch);
    listWidgetContext = new QListWidget(frameCurrentMatch);
    listWidgetContext->setObjectName(QStringLiteral("listWidgetContext"));
    listWidgetContext->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    listWidgetContext->setMinimumSize(0, 0);
    // A click on the context lines leaves the focus where it was, so the user can go on typing.
    listWidgetContext->setFocusPolicy(Qt::NoFocus);
    listWidgetContext->setFrameShape(QFrame::NoFrame);
    listWidgetContext->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    listWidgetContext->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    listWidgetContext->setEditTriggers(QAbstractItemView::NoEditTriggers);
    listWidgetContext->setSelectionBehavior(QAbstractItemView::SelectRows);
    listWidgetContext->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    listWidgetContext->setUniformItemSizes(true);
    verticalLayout3->addWidget(listWidgetContext);
    verticalLayout2->addWidget(frameCurrentMatch);
}

// Runs after InitWidgets and before the first SetMode. The option buttons use toggled, which also
// fires when code changes a button, so code that sets several of them blocks their signals. The
// find and arrow buttons use pressed, so they act on the press and on each repeat.
void CQuickFindWidget::ConnectSignals() {
    connect(listView, &QAbstractItemView::activated, this, &CQuickFindWidget::OnMatchListItemActivated);
    connect(listWidgetContext, &QAbstractItemView::activated, this, &CQuickFindWidget::OnMatchListItemActivated);
    connect(listView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &CQuickFindWidget::OnMatchListSelectionChanged);
    connect(completionModel, &QAbstractItemModel::layoutChanged, this, &CQuickFindWidget::OnDataLayoutChanged);
    connect(lineEdit, &QLineEdit::returnPressed, this, &CQuickFindWidget::OnLineEditReturnPressed);
    connect(lineEdit, &QLineEdit::textChanged, this, &CQuickFindWidget::OnLineEditTextChanged);
    connect(buttonMatchWord, &QToolButton::toggled, this, &CQuickFindWidget::OnButtonMatchWordPressed);
    connect(buttonUseWildcards, &QToolButton::toggled, this, &CQuickFindWidget::OnButtonUseWildcardsPressed);
    connect(buttonUseRegexp, &QToolButton::toggled, this, &CQuickFindWidget::OnButtonUseRegexpPressed);
    connect(buttonMatchCase, &QToolButton::toggled, this, &CQuickFindWidget::OnSearchSettingChanged);
    connect(buttonSearchInlineAsm, &QToolButton::toggled, this, &CQuickFindWidget::OnButtonSearchInlineAsmToggled);
    connect(buttonFindFunc, &QToolButton::pressed, this, &CQuickFindWidget::OnButtonFindFuncPressed);
    connect(buttonFindGlobalData, &QToolButton::pressed, this, &CQuickFindWidget::OnButtonFindGlobalDataPressed);
    connect(buttonFindSrcFile, &QToolButton::pressed, this, &CQuickFindWidget::OnButtonFindSrcFilePressed);
    connect(buttonFindText, &QToolButton::pressed, this, &CQuickFindWidget::OnButtonFindTextPressed);
    connect(buttonFindNext, &QToolButton::pressed, this, &CQuickFindWidget::OnButtonFindNextPressed);
    connect(buttonFindPrev, &QToolButton::pressed, this, &CQuickFindWidget::OnButtonFindPrevPressed);
    connect(buttonShowMatches, &QToolButton::toggled, this, &CQuickFindWidget::OnButtonMatchListToggled);
    connect(buttonShowCurrentMatch, &QToolButton::toggled, this, &CQuickFindWidget::OnButtonCurrentMatchToggled);
    // The pop-up filters its own events and those of the line edit, so eventFilter can take a key
    // before the widget's own handling does.
    installEventFilter(this);
    lineEdit->installEventFilter(this);
}

void CQuickFindWidget::UpdateTitle() {
    // Indexed by the mode, so the names must stay in the order of the mode values: 0 is a function
    // and 3 is text. A mode outside 0 to 3 leaves the bare "Find ".
    static const char* const kNames[] = {"Function", "Global Data", "Source File", "Text"};
    QString title = tr("Find ");
    if (Mode >= 0 && Mode < 4) title += tr(kNames[Mode]);
    labelTitle->setText(title);
}

void CQuickFindWidget::SetListFont(const QFont& font) {
    // The casts give both lists one common type, which the braces need. The font is set on the
    // viewport too, since that is the child widget the items are painted on.
    for (QAbstractItemView* view : {static_cast<QAbstractItemView*>(listView),
                                    static_cast<QAbstractItemView*>(listWidgetContext)}) {
        view->setFont(font);
        view->viewport()->setFont(font);
    }
}

// Switches everything that depends on the kind of search: fonts, option row, loaded settings,
// candidates and visible lists. A mode outside the known ones clears the window name and the match
// starts but leaves the fonts and the option row as they were.
void CQuickFindWidget::SetMode(int mode) {
    // Must come before the mode changes: SaveSettings looks at the old mode to decide whether the
    // option buttons hold the user's choices for text.
    SaveSettings(false);
    Mode = mode;
    listView->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    if (mode >= QUICK_FIND_FUNCTION && mode <= QUICK_FIND_SRC_FILE) {
        // Indexed by the mode, so function, global data and source file must stay 0, 1 and 2. The
        // name is later passed to the action that shows the matching window when the shortcut is
        // pressed again.
        static const char* const kWindows[] = {"Functions", "Global Data", "Source Files"};
        SetListFont(GuiUtil::GetFont(FONT_APP));
        windowName_ = QLatin1String(kWindows[mode]);
        // With signals blocked, these changes do not start searches or show and hide lists halfway
        // through the switch. The blockers last to the end of this branch, and the visibility is
        // applied by hand further down.
        const QSignalBlocker b1(buttonShowMatches), b2(buttonShowCurrentMatch), b3(buttonUseRegexp),
            b4(buttonMatchCase), b5(buttonMatchWord);
        // Outside text mode the row of buttons is hidden, so their values are fixed here: the
        // match list on, the current match off, and no case, word or expression option left over
        // from a text search.
        buttonShowMatches->setChecked(true);
        buttonShowCurrentMatch->setChecked(false);
        buttonUseRegexp->setChecked(false);
        buttonMatchCase->setChecked(false);
        buttonMatchWord->setChecked(false);
        frameViewButtons->hide();
        frameOptions->hide();
        SearchStarts.clear();
    } else if (mode == QUICK_FIND_TEXT) {
        SetListFont(GuiUtil::GetFont(FONT_SRC_CODE));
        windowName_.clear();
        frameViewButtons->show();
        frameOptions->show();
    } else {
        windowName_.clear();
        SearchStarts.clear();
    }
    // Loaded before the candidates and the frames are updated, because in text mode this call sets
    // the buttons that decide which lists are visible.
    LoadSettings();
    UpdateCandidates();
    UpdateMatchInfo();
    UpdateCurrentMatch();
    UpdateCurrentMatchView();
    UpdateTitle();
    frameCurrentMatch->setVisible(buttonShowCurrentMatch->isChecked());
    OnDisplayModeChanged();
    frameMatchList->setVisible(buttonShowMatches->isChecked());
    OnDisplayModeChanged();
}

// Closes the pop-up and reports the position stored at opening instead of a match, so the receiver
// can go back to where the search began. The signal is sent after close(), which works because
// deletion is deferred.
void CQuickFindWidget::Cancel() {
    close();
    emit MatchSelected(Source ? Source->ActiveFile() : 0, CursorTextPosAtOpen, 0);
}

void CQuickFindWidget::LoadSettings() {
    CSettingsGroup settings = QuickFindSettings();
    // The option buttons are restored for text mode alone; in the other modes SetMode has just
    // fixed them. A missing key reads as unchecked, so with nothing stored a text search starts
    // with both lists hidden.
    if (Mode == QUICK_FIND_TEXT) {
        const struct {
            const char* key;
            QToolButton* button;
        } options[] = {{"ShowMatches", buttonShowMatches},     {"ShowCurrentMatch", buttonShowCurrentMatch},
                       {"MatchCase", buttonMatchCase},         {"MatchWord", buttonMatchWord},
                       {"UseRegexp", buttonUseRegexp},         {"SearchInlineAsm", buttonSearchInlineAsm}};
        for (const auto& o : options) {
            // Blocked so that restoring six options does not run a search or a layout change for
            // each button that flips.
            const QSignalBlocker block(o.button);
            o.button->setChecked(settings.Value(QLatin1String(o.key), false).toBool());
        }
    }
    const QPointF offset = settings.Value(QStringLiteral("AnchorOffset"), QPointF(0, 0)).toPointF();
    // The offset is a fraction of the owner's size, so a stored value of 1.7 becomes 1.0. This
    // limits how far from its anchor a damaged or odd setting can put the pop-up.
    AnchorOffset = QPointF(std::clamp(offset.x(), -1.0, 1.0), std::clamp(offset.y(), -1.0, 1.0));
    // Without a stored anchor the pop-up goes to the top right corner of its owner, with an offset
    // of zero.
    Anchor = settings.Value(QStringLiteral("Anchor"), 1).toInt();
    storedSize_ = QSize(settings.Value(QStringLiteral("Width"), 200).toInt(),
                        settings.Value(QStringLiteral("Height"), 0).toInt());
}

void CQuickFindWidget::SaveSettings(bool saveGeometry) {
    CSettingsGroup settings = QuickFindSettings();
    // In the other modes the buttons hold the values SetMode forced on them, and saving those
    // would overwrite the user's text options.
    if (Mode == QUICK_FIND_TEXT) {
        settings.SetValue(QStringLiteral("ShowMatches"), buttonShowMatches->isChecked());
        settings.SetValue(QStringLiteral("ShowCurrentMatch"), buttonShowCurrentMatch->isChecked());
        settings.SetValue(QStringLiteral("MatchCase"), buttonMatchCase->isChecked());
        settings.SetValue(QStringLiteral("MatchWord"), buttonMatchWord->isChecked());
        settings.SetValue(QStringLiteral("UseRegexp"), buttonUseRegexp->isChecked());
        settings.SetValue(QStringLiteral("SearchInlineAsm"), buttonSearchInlineAsm->isChecked());
    }
    // The destructor asks for the geometry, SetMode does not, so switching modes leaves the stored
    // position and size alone.
    if (saveGeometry) {
        settings.SetValue(QStringLiteral("AnchorOffset"), AnchorOffset);
        settings.SetValue(QStringLiteral("Anchor"), Anchor);
        settings.SetValue(QStringLiteral("Width"), width());
        settings.SetValue(QStringLiteral("Height"), height());
    }
}

// ---- slots -------------------------------------------------------------------

bool CQuickFindWidget::OnLineEditKeyPressed(QKeyEvent* event) {
    const int key = event->key();
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    if (key == Qt::Key_Escape) {
        Cancel();
        return true;
    }
    // Home and End go to the list only with Ctrl; alone they still move the cursor in the typed
    // text.
    if (key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_PageUp || key == Qt::Key_PageDown ||
        (ctrl && (key == Qt::Key_Home || key == Qt::Key_End))) {
        // A copy is sent because the original event is still being delivered to the line edit, and
        // the list may change the accepted state of what it gets.
        QKeyEvent copy(event->type(), key, event->modifiers(), event->text(), event->isAutoRepeat(), event->count());
        QApplication::sendEvent(listView, &copy);
        return true;
    }
    return false;
}

// Handles keys that reach the pop-up itself. Returning true ends the delivery, so a handled key
// does not act a second time through the other filter.
bool CQuickFindWidget::OnKeyPressed(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        Cancel();
        return true;
    }
    // Up on the first match leaves the list and returns to the search line, the reverse of moving
    // down into the list.
    if (event->key() == Qt::Key_Up && listView->currentIndex().row() == 0) {
        lineEdit->setFocus();
        return true;
    }
    const QKeySequence pressed(event->key() | event->modifiers());
    // An action without a shortcut gives an empty text, which is rejected before the comparison.
    // The key and its modifiers must match exactly, so Shift+F3 is not taken for F3.
    auto is = [&](const QString& text) { return !text.isEmpty() && pressed == QKeySequence(text); };
    bool handled = true;
    // Tells OnModeButton that a key and not the mouse caused the call. It is reset after the
    // chain, so a later click is not mistaken for a shortcut.
    byShortcut_ = true;
    if (is(QStringLiteral("F3"))) {
        OnButtonFindNextPressed();
    } else if (is(QStringLiteral("Shift+F3"))) {
        OnButtonFindPrevPressed();
    } else if (is(GetActionShortcut(ID_FIND_TEXT))) {
        OnButtonFindTextPressed();
    } else if (is(GetActionShortcut(ID_FIND_FUNC))) {
        OnButtonFindFuncPressed();
    } else if (is(GetActionShortcut(ID_FIND_SRC_FILE))) {
        OnButtonFindSrcFilePressed();
    } else if (is(GetActionShortcut(ID_FIND_GLOBAL_DATA))) {
        OnButtonFindGlobalDataPressed();
    } else {
        handled = false;
    }
    byShortcut_ = false;
    return handled;
}

// Pressing the button of another mode switches to it with an empty line. Repeating the shortcut of
// the current mode moves on to the larger tool: find in files with the typed text, or the window
// listing the functions, global data or source files. A mouse click on the current mode does
// nothing.
void CQuickFindWidget::OnModeButton(int mode) {
    if (Mode != mode) {
        lineEdit->clear();
        SetMode(mode);
        return;
    }
    if (!byShortcut_) return;
    if (mode == QUICK_FIND_TEXT) {
        // The text is copied before Cancel closes the pop-up, since it is still needed for the
        // action that follows.
        const QString text = lineEdit->text();
        Cancel();
        RunAction(ID_FIND_TEXT_IN_FILES, text);
    } else {
        RunAction(ID_WINDOW_SHOW, windowName_, QStringLiteral("1"));
        Cancel();
    }
}

void CQuickFindWidget::OnButtonFindFuncPressed() { OnModeButton(QUICK_FIND_FUNCTION); }
void CQuickFindWidget::OnButtonFindGlobalDataPressed() { OnModeButton(QUICK_FIND_GLOBAL_DATA); }
void CQuickFindWidget::OnButtonFindSrcFilePressed() { OnModeButton(QUICK_FIND_SRC_FILE); }
void CQuickFindWidget::OnButtonFindTextPressed() { OnModeButton(QUICK_FIND_TEXT); }

void CQuickFindWidget::OnButtonFindNextPressed() {
    const QModelIndex current = listView->currentIndex();
    const int rows = completionModel->rowCount();
    if (!current.isValid() || rows == 0) return;
    // Wraps at the end: with three rows, row 2 is followed by row 0. Setting the current index
    // changes the selection, and OnMatchListSelectionChanged then updates the match, the count and
    // the context lines.
    listView->setCurrentIndex(completionModel->index(current.row() + 1 >= rows ? 0 : current.row() + 1, 0));
}

void CQuickFindWidget::OnButtonFindPrevPressed() {
    const QModelIndex current = listView->currentIndex();
    const int rows = completionModel->rowCount();
    if (!current.isValid() || rows == 0) return;
    // Wraps at the start: with three rows, row 0 goes to row 2. The check above guarantees at
    // least one row, so rows - 1 is a valid row.
    listView->setCurrentIndex(completionModel->index(current.row() == 0 ? rows - 1 : current.row() - 1, 0));
}

// Keeps at most one of word, wildcards and regular expression on. Switching one off leaves the
// other two untouched, so all three may be off. Either way one search follows.
void CQuickFindWidget::ExclusiveOption(QToolButton* own) {
    if (own->isChecked()) {
        for (QToolButton* other : {buttonMatchWord, buttonUseWildcards, buttonUseRegexp}) {
            if (other == own) continue;
            // Without the block, unchecking a button would call this method again for it and run
            // an extra search.
            const QSignalBlocker block(other);
            other->setChecked(false);
        }
    }
    Search();
}

void CQuickFindWidget::OnButtonMatchWordPressed() { ExclusiveOption(buttonMatchWord); }
void CQuickFindWidget::OnButtonUseWildcardsPressed() { ExclusiveOption(buttonUseWildcards); }
void CQuickFindWidget::OnButtonUseRegexpPressed() { ExclusiveOption(buttonUseRegexp); }
void CQuickFindWidget::OnSearchSettingChanged() { Search(); }
void CQuickFindWidget::OnButtonSearchInlineAsmToggled() { Search(); }

void CQuickFindWidget::OnMatchListItemActivated() {
    // Once the pop-up is hidden a late activation is ignored, so a match is not accepted after the
    // window has gone. Return in the search line has the same guard.
    if (!isHidden()) AcceptMatch();
}

void CQuickFindWidget::OnMatchListSelectionChanged() {
    UpdateCurrentMatch();
    UpdateMatchInfo();
    UpdateCurrentMatchView();
}

void CQuickFindWidget::OnLineEditReturnPressed() {
    if (!isHidden()) AcceptMatch();
}

void CQuickFindWidget::OnLineEditTextChanged() {
    // Text changed before the window is visible starts no search; OnShow runs one when it appears.
    if (isVisible()) Search();
}

void CQuickFindWidget::OnButtonMatchListToggled() {
    frameMatchList->setVisible(buttonShowMatches->isChecked());
    OnDisplayModeChanged();
}

void CQuickFindWidget::OnButtonCurrentMatchToggled() {
    frameCurrentMatch->setVisible(buttonShowCurrentMatch->isChecked());
    OnDisplayModeChanged();
}

// Adapts the headings and the height limit to the lists shown. With the match list on, the height
// is free; with the current match alone, the window shrinks to fit but can still be enlarged; with
// neither, the height is fixed at the minimum. Callers set the visibility of the frames first,
// because the sizes are computed from it.
void CQuickFindWidget::OnDisplayModeChanged() {
    // Qt's largest widget size, 2^24 - 1, which is also the default maximum and so removes an
    // earlier limit.
    constexpr int kNoLimit = 16777215;
    if (buttonShowMatches->isChecked()) {
        labelMatches->setText(tr("Matches"));
        labelCurrentMatch->show();
        setMaximumHeight(kNoLimit);
        return;
    }
    auto shrink = [this] {
        frameDialog->updateGeometry();
        // Lets the layout take in the hidden or shown frames before the resize, which would
        // otherwise use the old minimum height. User input is left in the queue, so no key or
        // click arrives in the middle of the change, and the wait is limited to 100 ms.
        QApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 100);
        // A height of 0 is raised to the minimum of the layout, so this means as low as possible
        // at the same width.
        resize(width(), 0);
    };
    if (buttonShowCurrentMatch->isChecked()) {
        labelMatches->setText(tr("Current Match"));
        labelCurrentMatch->hide();
        shrink();
        setMaximumHeight(kNoLimit);
    } else {
        labelMatches->clear();
        shrink();
        // With both lists hidden there is nothing that could use more height, so the window can
        // only be made wider.
        setMaximumHeight(minimumSizeHint().height());
    }
}

// Searches with the text already in the line and selects it, so the first typed character replaces
// it. The window is moved last; without an owner it stays where it is.
void CQuickFindWidget::OnShow() {
    if (isVisible()) Search();
    lineEdit->selectAll();
    setFocus();
    if (QWidget* owner = GetOwner()) MoveTo(owner->mapToGlobal(GetAnchorPos()));
}

bool CQuickFindWidget::eventFilter(QObject* watched, QEvent* event) {
    // The filter may be called while the form is still being built, when the widgets compared
    // below do not all exist.
    if (!ready_) return false;
    if (watched == lineEdit && event->type() == QEvent::KeyPress &&
        OnLineEditKeyPressed(static_cast<QKeyEvent*>(event)))
        return true;
    if (watched == gripRight_ && event->type() == QEvent::Paint) {
        event->ignore();
        return true;  // that grip resizes but is never drawn
    }
    if (watched == this && event->type() == QEvent::KeyPress && OnKeyPressed(static_cast<QKeyEvent*>(event)))
        return true;
    return CDockablePopup::eventFilter(watched, event);
}

// The pop-up's own state events are handled here rather than in the filter: the
// filter also watches the whole application, so it sees each of them twice.
bool CQuickFindWidget::event(QEvent* event) {
    const QEvent::Type type = event->type();
    // A deferred delete ends this object inside the base's handler.
    if (type == QEvent::DeferredDelete || !ready_) return CDockablePopup::event(event);
    // The base class handles the event first, so the steps below see the window in its new state
    // and their outcome does not alter the returned result.
    const bool result = CDockablePopup::event(event);
    switch (type) {
        case QEvent::Resize: PlaceSizeGrips(); break;
        case QEvent::Show: OnShow(); break;
        // Recorded on hiding because the destructor saves the anchor but does not work it out
        // again.
        case QEvent::Hide: StoreAnchor(); break;
        case QEvent::WindowDeactivate:
            // Clicking elsewhere accepts the current match of a text search, but gives up a search
            // for a function, global data or source file and returns to the starting position.
            if (Mode == QUICK_FIND_TEXT)
                AcceptMatch();
            else
                Cancel();
            break;
        default: break;
    }
    return result;
}

// ---- placement and size grips ----------------------------------------------------

QPair<QPointF, int> CQuickFindWidget::FindNearestAnchor() {
    QWidget* owner = GetOwner();
    if (!owner) return {QPointF(0, 0), Anchor};
    const QRect ownerRect = owner->rect();
    // The pop-up's frame is in screen coordinates and the owner's rectangle starts at (0, 0), so
    // the frame is moved into the owner's coordinates before comparing.
    const QRect frame(owner->mapFromGlobal(frameGeometry().topLeft()), frameGeometry().size());
    int best = 0;
    int bestDistance = INT_MAX;
    for (int anchor = 0; anchor <= 4; ++anchor) {
        const int distance = (AnchorPoint(frame, anchor) - AnchorPoint(ownerRect, anchor)).manhattanLength();
        // The strict comparison gives a tie to the lower anchor number.
        if (distance < bestDistance) {
            bestDistance = distance;
            best = anchor;
        }
    }
    return {QPointF(AnchorPoint(ownerRect, best)), best};
}

// Stores the position as a nearest anchor and a fraction of the owner's size, so it still fits
// after the owner is resized. For a top right corner at (979, 20) in an owner of 1000 by 800, the
// offset is -20 / 1000 = -0.02 and 20 / 800 = 0.025.
void CQuickFindWidget::StoreAnchor() {
    QWidget* owner = GetOwner();
    if (!owner) return;
    const auto [ref, anchor] = FindNearestAnchor();
    Anchor = anchor;
    const QRect frame(owner->mapFromGlobal(frameGeometry().topLeft()), frameGeometry().size());
    const QPoint p = AnchorPoint(frame, anchor);
    // The reference is a QPointF, so the division is not an integer one, which would turn nearly
    // all offsets into 0. An owner without width keeps the old offset instead of dividing by zero.
    if (owner->width() > 0) AnchorOffset.setX(std::min(1.0, (p.x() - ref.x()) / owner->width()));
    if (owner->height() > 0) AnchorOffset.setY(std::min(1.0, (p.y() - ref.y()) / owner->height()));
}

// The reverse of StoreAnchor, giving the top left corner of the pop-up in the owner's coordinates.
// With anchor 1, offset (-0.02, 0.025), an owner of 1000 by 800 and a pop-up of 300 by 400: (999,
// 0) plus (-20, 20) minus (299, 0) is (680, 20). In an owner 1200 wide the same offset gives x =
// 876.
QPoint CQuickFindWidget::GetAnchorPos() {
    QWidget* owner = GetOwner();
    if (!owner) return QPoint(0, 0);
    QPointF q = AnchorPoint(owner->rect(), Anchor);
    q += QPointF(owner->width() * AnchorOffset.x(), owner->height() * AnchorOffset.y());
    const QRect frame = frameGeometry();
    // The anchor point is a corner or the centre of the pop-up, while moving needs its top left
    // corner, so the distance between the two is taken off. An anchor outside 0 to 4 takes off
    // nothing.
    q -= AnchorPoint(QRect(QPoint(0, 0), frame.size()), Anchor >= 0 && Anchor <= 4 ? Anchor : -1);
    return q.toPoint();
}

void CQuickFindWidget::CreateSizeGrips() {
    gripRight_ = new QSizeGrip(this);
    gripLeft_ = new QSizeGrip(this);
    // Lets eventFilter swallow the paint events of this grip; the left one is not filtered and is
    // drawn normally.
    gripRight_->installEventFilter(this);
    gripRight_->resize(gripRight_->sizeHint());
    gripLeft_->resize(gripLeft_->sizeHint());
    PlaceSizeGrips();
}

void CQuickFindWidget::PlaceSizeGrips() {
    if (!gripRight_) return;
    const QRect r = rect();
    // Aligns the last pixels of grip and window. In a window of 308 by 410 a grip of 16 by 16 goes
    // to x = 307 - 15 = 292 and y = 409 - 15 = 394.
    gripRight_->move(r.right() - gripRight_->rect().right(), r.bottom() - gripRight_->rect().bottom());
    gripLeft_->move(r.left() - gripLeft_->rect().left(), r.bottom() - gripLeft_->rect().bottom());
    // Raised above the dialog frame, which fills the window and would otherwise cover the grips
    // and take their mouse events.
    gripLeft_->raise();
    gripRight_->raise();
}

void CQuickFindWidget::OnMouseButtonPressed(QMouseEvent* event) {
    pressGlobal_ = mapToGlobal(event->position().toPoint());
    // The title bar's geometry is relative to the dialog frame, and it can be compared with a
    // point in the pop-up because that frame starts at the pop-up's top left corner, the outer
    // layout having no margins. The extra 10 pixels on each side make the border around the title
    // draggable too.
    dragging_ = frameTitleBar->geometry().adjusted(-10, -10, 10, 10).contains(event->position().toPoint());
    posAtPress_ = pos();
}

void CQuickFindWidget::OnMouseMoved(QMouseEvent* event) {
    // Measured from the press and not from the last move, so rounding or skipped moves do not add
    // up. A pop-up at (400, 290) pressed at (500, 300) and dragged to (520, 320) moves to (420,
    // 310).
    if (dragging_) MoveTo(posAtPress_ + (event->globalPosition().toPoint() - pressGlobal_));
}
