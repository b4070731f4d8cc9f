#pragma once
/// `CSourceWindow`: the main window's central window. Source files of the
/// program (and any text file) as documents in tabs around one editor, a margin
/// of breakpoint and PC icons (`CSideBar`), the PC line, source-level stepping
/// and run to cursor. One per process, created on first use.
///
/// Documents are keyed by file number: the program file's number of a source
/// file, else a number of the path that no other open document has.

#include <QHash>
#include <QList>
#include <QAbstractItemModel>
#include <QPoint>
#include <QPointer>

#include <functional>

#include "source_file.h"
#include "window.h"

class CSideBar;
class CSourceEditor;
class QComboBox;
class QDrag;
class QMenu;
class QMouseEvent;
class QTimer;
class QWheelEvent;
class QScrollBar;
class QTabWidget;
class QToolButton;
struct EDIT_EVENT;

/// The editor's cursor as the status text reads it: a word not used here, the
/// column and the line (both 0-based).
struct CURSOR_INFO {
    uint32_t flags = 0;
    int column = 0;
    int line = 0;
};
Q_DECLARE_METATYPE(CURSOR_INFO)

/// A viewed place of the observation history.
struct CursorHistoryEntry {
    CSrcLoc loc;
    int32_t hScroll = 0;
    int32_t vScroll = 0;
};

class CSourceWindow : public CWindow {
    Q_OBJECT
    Q_MOC_INCLUDE("side_bar.h")
    Q_MOC_INCLUDE("source_editor.h")
public:
    CSourceWindow(QWidget* parent, const QString& name);
    ~CSourceWindow() override;

    /// The window, or null before it exists.
    static CSourceWindow* Instance();
    /// The window, created without a parent when none exists yet.
    static CSourceWindow* GetOrCreate(QWidget* parent = nullptr, const QString& name = QStringLiteral("Source"));

    using CWindow::IsOpen;
    CSourceEditor* Editor() const { return editor_; }
    CSideBar* SideBar() const { return sideBar_; }
    QTabWidget* TabWidget() const { return tabWidget_; }


    const CSourceFile& GetFileByTab(int tabNo) const;
    uint32_t GetActiveFileNo() const { return activeFile_; }
    /// A document's text for CSrcLoc::GetDocumentText (loaded without a tab when asked).
    const QString& GetDocumentTextOf(const CSrcLoc& loc, bool openIfNeeded);

    uint64_t GetPcAddr() const { return PcAddr; }
    void SetPcLoc(const CSrcLoc& loc);
    /// The marks of one editor row (see SidebarRowState).
    uint32_t GetSidebarRowState(int row);
    QList<CursorHistoryEntry> History() const { return history_; }
    int HistoryIndex() const { return historyIndex_; }

    // Window operations.
    void Update(quint64 newPc, quint8 statusPc) override;
    void Repaint() override;
    void Clear() override { CloseAll(); }
    void ExpandAll() override;
    QString GetName() const override { return QStringLiteral("Source"); }
    QString GetStatusText() const override;
    QString GetSelectedText() const override;
    bool IsVisible() const override { return true; }
    void SetActive(bool active) override;
    void SetFont(int fontId, const QFont& font) override;
    void SetPreference(int sysVarId, qint64 value) override;
    void SetColor(int colorId, const QColor& color) override;

    // The target and the call stack: the execution point follows them.
    void OnDeviceResumeDone(RESUME_MODES mode) override;
    void OnDeviceDisconnectDone() override;
    void OnCallStackUnwinded() override;
    void OnCallFrameEvaluated(int stackPos, quint32 count, quint64* values, quint8* status) override;
    void OnProgramFileOpened(const QString& filePath) override;
    void OnBacktraceSelectionChanged(qint64 instIdx) override;

signals:
    void ResetExecCounters();
    void DocumentOpened(QString FilePath);
    void DocumentClosed(QString FilePath);
    void DocumentSaved(QString FilePath);
    void ActiveDocumentChanged(QString FilePath);
    void DocumentStateChanged(uint32_t FileNo, bool HasUnsavedChanges);

public slots:
    // Document lookups: the shared empty record when absent. Callers by name get a
    // copy (the meta-object cannot hand out a reference), so moc sees value returns.
#ifdef Q_MOC_RUN
    CSourceFile GetFile(const QString& FilePathOrName) const;
    CSourceFile GetFile(uint32_t FileNo) const;
    CSourceFile GetFile(int TabNo) const;
    CSourceFile GetActiveFile() const;
#else
    const CSourceFile& GetFile(const QString& FilePathOrName) const;
    const CSourceFile& GetFile(uint32_t FileNo) const;
    const CSourceFile& GetFile(int TabNo) const { return GetFileByTab(TabNo); }
    const CSourceFile& GetActiveFile() const { return GetFile(activeFile_); }
#endif
    /// Copies of the records of the tabs, in tab order.
    QSrcFiles GetOpenDocs() const;
    void Open(const QString& FilePath, int Mode = DOC_OPEN_SHOW, int SliderPos = -1, QPoint CursorPos = QPoint());
    void OpenFile(const QString& FilePath) { Open(FilePath); }
    void SelectSrcLoc(const CSrcLoc& Loc, int CharCnt = 0, bool SetFocus = true, bool UpdateCursorHistory = false);
    void ViewPC() { SelectSrcLoc(PcLoc, 0, true, true); }
    void SelectPcLine();
    /// Shows a line of the active document.
    void SelectLine(int Line);
    void SetFocus();
    void SetCursorTextPos(QPoint TextPos);
    void SetCurrentTab(int Index);
    QString GetActiveDocumentPath() const { return GetActiveFile().FilePath; }
    uint32_t GetFileCount() const { return uint32_t(documents_.size()); }
    /// The paths of all documents, in tab order first.
    QStringList GetFilePaths() const;
    /// The open program's source files, each once, in the program's order: the
    /// files Find In Files looks in for the program.
    static QStringList ProgramSourcePaths();
    /// A program opened: the program's files of a Find In Files still open are this one's.
    void UpdateFindInFilesScope();
    /// Opens the document of a file number and selects Len characters at TextPos.
    void SelectTextIn(uint32_t FileNo, QPoint TextPos, int Len);
    /// The rows of a document as the editor shows them: expanded lines followed
    /// by their instruction rows (empty texts unless IncludeInlineAsmCode).
    QStringList GetDocTextLines(const QString& FilePath, bool IncludeInlineAsmCode) const;
    /// The source line number of each such row.
    QList<int> GetDocSrcLineNumbers(uint32_t FileNo, uint32_t TextLineCnt) const;
    /// Find In Files: the dialog with `text` (else the selection or the word under the cursor).
    void ShowFindInFilesDialog(const QString& text);
    void OnActionFindNextTriggered();
    void OnActionFindPrevTriggered();
    void OnActionFindNextUnderCursorTriggered();
    uint32_t GetTabFileNo(int TabNo) const;
    QString GetTabFilePath(int TabNo) const;
    uint GetFileSizeLimitForReload() const { return 0x500000; }
    bool IsDocumentModified(uint32_t FileNo) const;
    /// A document with unsaved changes; with the limit only sources of the program count.
    bool HasDocumentWithUnsavedChanges(bool LimitToSrcDocs = false) const;
    /// A document written since ResetFileSaveStates; with the limit only sources of the program count.
    bool HasModifiedDocument(bool LimitToSrcDocs = false) const;
    /// Whether the notice that a source no longer matches the build may show (see NotifySourceFileChanged).
    void SetShowSrcDocModifiedNotifications(bool DoShow) { showChangeNotices_ = DoShow; }
    bool ShowsSrcDocModifiedNotifications() const { return showChangeNotices_; }
    void ResetFileSaveStates();
    QStringList GetDocsWithUnsavedChangesFileNames() const;

    // Closing and saving.
    void Close(const QString& FilePath);
    void CloseAll();
    void CloseAllUneditedDocuments();
    /// Closes every document not named like the active one.
    void CloseAllButThis();
    /// Asks about unsaved documents: 1 saved (or nothing to save), 0 discarded, 2 cancelled.
    int NotifyUserCloseAll();
    int NotifyUserCloseAllButThis();
    /// Asks about one document's unsaved changes, then closes it; 1 when no such document.
    int NotifyUserClose(const QString& FilePathOrName);
    int Save(uint32_t FileNo);
    int Save(const QString& FileNameOrPath);
    int SaveAs(uint32_t FileNo, const QString& FilePathNew);
    int SaveAs(const QString& FileNameOrPath, const QString& NewFilePath);
    int SaveCopyAs(uint32_t FileNo, const QString& FilePathNew);
    int SaveCopyAs(const QString& FileNameOrPath, const QString& NewFilePath);
    void SaveAll();
    /// Reads a document with a tab from disk again, in its tab, place and cursor kept.
    void ReopenDocument(const QString& FilePathOrName, bool ConfirmIfModified);
    void ReopenAllDocs();
    /// Reloads the documents without edits whose files changed on disk since they
    /// were read (a rebuild's sources); edited documents stay as they are.
    void ReloadChangedDocuments();
    /// Reopens documents whose files were missing and can be found now.
    void ReopenResolvedDocuments();
    void OnProjectFileSaved(const QString& FilePath);
    /// Once per file and run: the notice that a file saved here no longer matches the build.
    void NotifySourceFileChanged(uint32_t FileNo);
    QString LastError() const { return lastError_; }

    // Export and companion files.
    bool Export(const QString& FilePath, QString& OutErrorMsg) override;
    bool Export(const QString& SrcFilePath, const QString& CsvFilePath, QString& OutErrorMsg);
    /// The program's header file named like the active document, else empty.
    QString GetHeaderFilePath() const;
    /// The program's implementation file named like the active document, else empty.
    QString GetImplFilePath() const;
    void OnActionGotoHeaderFileTriggered();

    // Margin and highlights.
    void UpdateSidebar();
    void UpdateSidebarRowAddrs();
    void UpdateSidebarIcons();
    /// Registers the active document's code with the code profile model.
    void UpdateCodeProfile();
    void HighlightPcLine();
    void HighlightCallSites();
    void ClearPC();
    void ClearSidebar();
    /// Shows the PC line's instructions below it (an expanded line stays as it is).
    void ExpandPcLine();

    // Stepping and running.
    void StepIntoAsync();
    void StepOverAsync();
    void StepOutAsync();
    void OnActionRunToCursorTriggered();
    void OnActionShowPCTriggered() { ViewPC(); }
    void OnActionExpandLineTriggered();
    void OnActionCollapseLineTriggered();
    void OnActionExpandAllLinesTriggered() { ExpandAll(); }
    void OnActionCollapseAllLinesTriggered();
    void OnActionShowNextObsvPointTriggered();
    void OnActionShowPrevObsvPointTriggered();
    void OnActionShowNextDocumentTriggered();
    void OnActionShowPrevDocumentTriggered();
    void OnSidebarClicked(int Row, int Button);

    // Views, positions and small switches, also reached by name.
    void ScrollToPc(bool CenterInEditor);
    void EnsurePcVisible(bool CenterInEditor);
    void EnsureTextLineVisible(int DocLine, bool CenterInEditor);
    void EnsureTextColVisible(int Col);
    void SelectNextObsvPoint() { OnActionShowNextObsvPointTriggered(); }
    void SelectPrevObsvPoint() { OnActionShowPrevObsvPointTriggered(); }
    void RemoveCursor();
    void UnselectAll() override;
    /// Escape drops the editor's selection before it moves the focus.
    bool IsEscapeKeyOpActive() const override;
    void CancelOperation() override;
    QString GetCursorInfoStr(CURSOR_INFO Info) const;
    QPoint GetPcTextPos();
    QPoint GetCursorTextPos() const;
    QPoint GetTextPosAt(QPoint EditorPos);
    QPoint GetWindowPos(QPoint TextPos) const;
    QString GetActiveDocTextLine(CSrcLoc Loc);
    void SetAutoExpandPcLine(bool Enabled) { AutoExpandPcLine = Enabled; }
    void SetHeaderBarVisible(bool Visible);
    void AdjustHeaderBarLeftMargin();
    CSourceEditor* GetTextEditor() const { return editor_; }
    CSideBar* GetSideBar() const { return sideBar_; }
    void ClearHighlights(QColor Color);
    void ClearHighlights() { ClearHighlights(QColor()); }
    bool IsOpen(const QString& FilePathOrName) const { return GetFile(FilePathOrName).TabIndex >= 0; }
    uint32_t GetFileNo(const QString& FilePathOrName) const;
    /// The text of a document (the edited one when the editor holds one);
    /// without `RequireDocOpen` a file not open is read from disk.
    QString GetDocText(const QString& FilePathOrName, bool RequireDocOpen) const;
    QString GetDocText(const QString& FilePathOrName) const { return GetDocText(FilePathOrName, true); }
    /// The text of one line of an open document without its line break.
    QString GetFileTextLine(const CSrcLoc& Loc) const;
    CSrcLoc GetPcLoc() const { return PcLoc; }
    void CollapseAll(bool UpdateHistory);
    void CollapseAll() override { CollapseAll(true); }
    /// A right click makes the tab under the point current.
    void OnTabBarClicked(QPoint Pos, int Button);
    /// A press or double click in the editor is a place of the observation history.
    void OnEditorClicked(QPoint Pos, int Button);
    void OnEditorDoubleClicked(QPoint Pos, int Button);
    void OnDocLineExpansionStateToggled(int DocLine);
    /// The editor's rows changed (lines, font): the margin takes their height and is redrawn.
    void OnVerticalScrollbarRangeChanged();
    void OnHorizontalScrollbarActionTriggered(int) {}
    void OnVerticalScrollbarActionTriggered(int) {}

    // Header bar: scopes and functions of the active file.
    void InitHeaderBar(uint32_t FileNo);
    void SetHeaderBarSelection(ELF_SYM_HANDLE hSymbol);
    void OnComboBoxScopeIndexChanged();
    void OnComboBoxSymbolsIndexChanged();
    void OnHeaderBarUpdateTimerTimeout();
    void SetHeaderBarLocked(bool Locked);
    /// The distinct classes, structures and namespaces enclosing the functions.
    static QList<ELF_SYM_HANDLE> GetScopesOfFile(const QList<ELF_SYM_HANDLE>& functions);
    /// Fills a combo box with the symbols ordered by lower-case name, each handle as item data;
    /// without duplicates a later equal lower-case name replaces the earlier entry.
    static void FillSymbolCombo(QComboBox* comboBox, const QList<ELF_SYM_HANDLE>& handles, bool allowDuplicates);
    QComboBox* ScopeComboBox() const { return comboBoxScope_; }
    QComboBox* SymbolComboBox() const { return comboBoxSymbols_; }
    QWidget* HeaderBar() const { return headerBar_; }

    // Action states and the commands of the window's own actions.
    void UpdateActions() override;
    void UpdateFileActions(bool withHeaderFile);
    void UpdateSymbolActions();
    void UpdateExpansionActions();
    void UpdateExecutionActions();
    QString GetWordUnderCursor() const override;
    /// The file name under the cursor: between the quotes or angle brackets of its line.
    QString GetFileNameUnderCursor() const;
    void OnCursorPositionChanged();
    void OnTextSelectionChanged() { UpdateActions(); }
    void UpdateDocTabBarTexts();
    /// Keeps the current tab in sight, closes a tab whose close button the held
    /// press is on, then the highlights and the unsaved marks.
    void UpdateDocTabBar();
    /// The tab bar's look for a focused window (the current tab bold on the
    /// highlight colour) or an unfocused one.
    void UpdateDocTabBarHighlights();
    void SwapTabWithFirst(int index);
    void ShowProgramEntryPoint();
    void OnActionSetNextStmntTriggered();
    void OnActionSetNextPCTriggered();
    void OnActionGotoLineTriggered();
    void OnActionBreakOnChangeTriggered();
    void OnActionOpenIncludeFileTriggered();
    void OnActionLockHeaderBarTriggered();
    void OnActionShowInstEncodingsTriggered();
    void OnActionShowCodeProfileTriggered();
    void OnActionCutTriggered();
    void OnActionPasteTriggered();

    // Mouse over the editor: tool tips, the font-size pop-up; the tab list.
    bool eventFilter(QObject* watched, QEvent* event) override;
    void OnMouseMoved(QMouseEvent* pEvent);
    bool OnMouseWheelScrolled(QObject* pSource, QWheelEvent* pEvent);
    /// Presses on the editor and the tab bar: history, drag arming, right-click tab choice, focus.
    void OnMouseButtonClicked(QObject* pSource, QMouseEvent* pEvent);
    void OnMouseButtonDoubleClicked(QObject* pSource, QMouseEvent* pEvent);
    void OnMouseButtonReleased(QObject* pSource, QMouseEvent* pEvent);
    /// The font-size pop-up's new size for the source font (kept as the session's preference).
    void OnFontSizeChanged(int PointSize);
    /// The margin, the tab bar and the header bar's spacer fitted to the editor's rows.
    void OnFontChanged();
    /// An entry of the "Line Numbers" menu: its data is the setting.
    void OnActionLineNumberFreqTriggered(QAction* pAction);
    void ShowTooltipDelayed(QPoint Pos);
    void HideTooltipWhenCursorOutsideEditor();
    void OnTooltipDelayTimerTimeout();
    /// The tool tip for a point of the editor's canvas and its row.
    void ShowToolTipAt(const QString& selectedText, QPoint pos, int row);
    void ShowSelectionToolTip(const QString& text, QPoint pos, bool isSource);
    void ShowExpressionToolTip(const QString& text, QPoint pos, bool isSource, bool hideOutOfScope);
    /// Over an expanded instruction row: the disassembly window's tool tip of the word there.
    void ShowInstructionToolTip(QPoint pos);
    void ShowLineMarkerToolTip(int row);
    void OnTabBarArrowButtonPressed();
    /// The drag object of a word: its qualified name as text, a framed picture of the word.
    QDrag* CreateSymbolDrag(const QString& text);
    /// A press on the selected word arms dragging it out of the editor.
    bool IsWordDragArmed() const { return dragArmed_; }
    /// Brings the current tab to the front when it no longer fits beside the tab-list button.
    void KeepCurrentTabVisible();

    // The project's user file: one "OpenDocument" line per open document.
    QString GetUserConfigStr(const CUserFile& file) const override;
    void ConfigureUser(const CUserFile& file) override;
    QList<int> GetUserSettings() const override { return {}; }
    /// Moves a location's 1-based column onto the first occurrence of the symbol in its line (0-based).
    bool ResolveSrcLineColumn(CSrcLoc& Loc, const QString& SymbolName);

    // Context menus: tab bar, margin, header bar and editor.
    void ShowContextMenu(const QPoint& pos) override;
    QPoint GetContextMenuPos(QContextMenuEvent* event) const override;
    void OnTabBarContextMenuRequested(QPoint Pos);
    void OnSideBarContextMenuRequested(QPoint Pos);
    void OnHeaderBarContextMenuRequested(QPoint Pos);
    void OnContextMenuRequested(const QPoint& EditorPos) override;
    /// "Line Number&s": one checkable entry per line-number setting.
    QMenu* CreateLineNumberMenu(QWidget* parent);
    /// The entries of the menu last built (object names, "-" for a separator), for checks.
    QStringList LastContextMenuEntries() const { return lastMenuEntries_; }

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    using CWindow::OnFocusChanged;
    void OnFocusChanged(bool hasFocus) override;

private slots:
    void OnTabIndexChanged(int index);
    void OnTabCloseRequested(int index);
    void OnTabMoved();
    void OnVerticalScrollbarValueChanged(int Value) { (void)Value, UpdateSidebar(); }
    void OnLineExpansionRequested();
    /// Decodes the instructions of the pending expansions that no text is cached for yet.
    void PreloadExpandedFunctions();
    void OnLineExpansionStateToggled(int Line) { OnDocLineExpansionStateToggled(Line); }
    void OnDocumentStateChanged(uint32_t fileNo, bool unsaved);
    void OnDocumentEdited(const EDIT_EVENT& event);

private:
    void FitSidebarRows();
    /// The address of a row or line without code.
    static constexpr uint64_t kSourceNoAddr = ~0ull;

    void BuildForm();
    void BuildActions();
    void BuildDocumentSwitcher();
    bool DocumentSwitcherEnabled() const;
    /// Shows the document switcher with `row` of its list selected.
    void ShowDocumentSwitcher(int row);
    void UpdateTabBookkeeping();
    /// The close buttons report their presses to the window (see UpdateDocTabBar).
    void WatchTabBarButtons();
    /// Loads the document of the current tab into the editor (PC follow-ups included).
    void ShowDocument(uint32_t fileNo);
    void EnsurePcVisible();
    void AddCursorHistoryEntry(const QPoint& textPos);
    int PcRow() const;
    bool TargetNotRunning() const;
    int WriteDocument(uint32_t fileNo, const QString& path);
    /// A document's text as it stands: the editor's, its edit buffer's, else as loaded.
    QString CurrentText(uint32_t fileNo) const;
    void ScheduleStep(uint32_t jobType);
    /// The window's own action of that object name.
    QAction* OwnAction(const char* objectName) const;
    /// The source row of the editor row (an instruction row's owning line), or -1.
    int SourceRowOf(int row) const;
    /// Runs a context menu built by `fill` at a position of `from`.
    void ExecContextMenu(QWidget* from, const QPoint& pos, const std::function<void(QMenu*)>& fill);

    QHash<uint32_t, CSourceFile> documents_;
    uint32_t activeFile_ = 0xFFFFFFFFu;
    QHash<uint32_t, bool> savedFiles_;
    QHash<uint32_t, bool> notifiedFiles_;
    bool showChangeNotices_ = false;
    QList<CursorHistoryEntry> history_;
    int historyIndex_ = -1;
    CSrcLoc PcLoc;
    uint64_t PcAddr = ~0ull;
    bool PendingScrollToPc = false;
    bool PendingCursorToPc = false;
    bool AutoExpandPcLine = false;
    QString lastError_;
    QPointer<QAbstractItemModel> watchedBreakpoints_;

    QTabWidget* tabWidget_ = nullptr;
    QToolButton* tabBarDropDownButton_ = nullptr;
    QWidget* headerBar_ = nullptr;
    QWidget* headerSpacer_ = nullptr;
    QTimer* headerBarTimer_ = nullptr;
    QTimer* tooltipTimer_ = nullptr;
    QPoint lastPressPos_;
    /// Where the last press on the tab bar or a close button was, on the screen.
    QPoint lastTabBarPressGlobal_{-1000000, -1000000};
    bool dragArmed_ = false;
    QString dragText_;
    class CFontSizeWidget* fontSizePopup_ = nullptr;
    /// The Ctrl+Tab document switcher (shown while the preference asks for it).
    class CDocTabWidget* docSwitcher_ = nullptr;
    QStringList lastMenuEntries_;
    /// Set while a context menu of the margin, header bar or editor runs.
    bool menuOpen_ = false;
    QComboBox* comboBoxScope_ = nullptr;
    QComboBox* comboBoxSymbols_ = nullptr;
    CSideBar* sideBar_ = nullptr;
    CSourceEditor* editor_ = nullptr;
    QScrollBar* verticalScrollBar_ = nullptr;
    QScrollBar* horizontalScrollBar_ = nullptr;
};

Q_DECLARE_METATYPE(CursorHistoryEntry)
