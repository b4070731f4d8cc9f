#pragma once
/// `CQuickFindWidget`: the pop-up with which the user jumps to a function, a
/// global variable, a source file or a text of the active document by typing
/// part of it. `CCompletionModel` filters and orders the candidates;
/// `CQuickFindWidgetItemDelegate` paints each row's match once more in the
/// match colours. What is searched comes from a `CQuickFindSource`: the
/// program file's symbols and files, the source window's active document.
#include <QItemDelegate>
#include <QPointF>
#include <QRegularExpression>
#include <QSortFilterProxyModel>

#include <cstdint>

#include "dockable_popup.h"
#include "elf_file.h"
#include "elfw_src_loc.h"

class QVBoxLayout;
class QFrame;
class QLabel;
class QLineEdit;
class QListWidget;
class QSizeGrip;
class QStringListModel;
class QToolButton;
class CListView;

enum QUICK_FIND_MODES : int {
    QUICK_FIND_FUNCTION = 0,
    QUICK_FIND_GLOBAL_DATA = 1,
    QUICK_FIND_SRC_FILE = 2,
    QUICK_FIND_TEXT = 3,
};

/// What the pop-up searches and the source window it works with. The program
/// file's implementation is `QuickFindProgramSource`; tests install their own.
class CQuickFindSource {
public:
    virtual ~CQuickFindSource() = default;
    /// Copies of the program file's function and global-variable lists.
    virtual QList<ELF_SYM_HANDLE> Functions() = 0;
    virtual QList<ELF_SYM_HANDLE> GlobalVariables() = 0;
    virtual QString SymName(ELF_SYM_HANDLE handle) = 0;
    virtual QString SymDisplayName(ELF_SYM_HANDLE handle) = 0;
    /// The full name without class scope.
    virtual QString SymFullName(ELF_SYM_HANDLE handle) = 0;
    virtual CSrcLoc SrcLoc(ELF_SYM_HANDLE handle) = 0;
    virtual CSrcLoc SrcLocByAddr(uint64_t addr) = 0;
    virtual bool SrcLocHasCode(const CSrcLoc& loc) = 0;
    virtual bool IsFunction(ELF_SYM_HANDLE handle) = 0;
    /// An entry of the ELF symbol table (not a debug-information entry).
    virtual bool IsElfSymbol(ELF_SYM_HANDLE handle) = 0;
    /// Static address; all ones when none.
    virtual uint64_t SymAddr(ELF_SYM_HANDLE handle) = 0;
    virtual uint64_t SymRangeStart(ELF_SYM_HANDLE handle) = 0;
    /// Whether the source file of a file number is found on disk.
    virtual bool FileFound(uint32_t fileNo) = 0;
    /// Whether a name resolves as a code location.
    virtual bool ResolvesLocation(const QString& name) = 0;
    /// The location's text in its shortest unambiguous form.
    virtual QString Descriptor(const CSrcLoc& loc) = 0;
    virtual int TargetAddrBytes() = 0;
    /// The source window's active document: its file number, its path and its
    /// display rows (with inline disassembly rows when asked).
    virtual uint32_t ActiveFile() = 0;
    virtual QString ActiveDocPath() = 0;
    virtual QStringList DocTextLines(const QString& path, bool inlineAsm) = 0;
    /// Hands a text search over to the source window's find dialog (its Find
    /// Next and Find Previous go on with it).
    virtual void ContinueTextSearch(const QString& pattern) = 0;
};

/// The program file's symbols and files through the program-file interface.
CQuickFindSource* QuickFindProgramSource();

class CCompletionModel : public QSortFilterProxyModel {
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;
};

class CQuickFindWidgetItemDelegate : public QItemDelegate {
public:
    CQuickFindWidgetItemDelegate(bool isMatchList, QObject* parent) : QItemDelegate(parent), IsMatchList(isMatchList) {}
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    bool IsMatchList;

protected:
    void drawDisplay(QPainter* painter, const QStyleOptionViewItem& option, const QRect& rect,
                     const QString& text) const override;
};

class CQuickFindWidget : public CDockablePopup {
    Q_OBJECT
public:
    CQuickFindWidget(QWidget* parent, int mode);
    ~CQuickFindWidget() override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool event(QEvent* event) override;

    void SetMode(int mode);
    void Cancel();
    void SetListFont(const QFont& font);
    void UpdateTitle();
    void LoadSettings();
    void SaveSettings(bool saveGeometry);
    void SetSrcFiles(const QStringList& paths);
    void UpdateCandidates();
    void Search();
    void UpdateSearchExpr();
    /// Where the match of a match-list row lies (-1: the current row): (column, row).
    QPoint GetMatchPos(int proxyRow);
    void UpdateCurrentMatch();
    void UpdateMatchInfo();
    void UpdateCurrentMatchView();
    void AcceptMatch();
    void UpdateItemSize();
    /// (the owner's reference point, anchor value 0..4).
    QPair<QPointF, int> FindNearestAnchor();
    void StoreAnchor();
    QPoint GetAnchorPos();
    void CreateSizeGrips();

    QStringList SourceFilePaths() const { return srcFilePaths_; }
    QStringList Candidates() const { return candidates_; }
    QList<ELF_SYM_HANDLE> SymbolHandles() const { return symHandles_; }
    QString WindowName() const { return windowName_; }

    static int Mode;
    static CQuickFindWidget* Instance;
    static QRegularExpression SearchExpr;
    static QList<int> SearchStarts;
    static QPoint CurMatchPos;
    static QSize ItemSize;
    /// Where candidates come from; the program file's unless a test installs another.
    static CQuickFindSource* Source;

    int Anchor = 1;
    QPointF AnchorOffset{0, 0};
    QPoint CursorTextPosAtOpen{0, 0};

    // The form.
    QFrame* frameDialog = nullptr;
    QFrame* frameTitleBar = nullptr;
    QLabel* labelTitle = nullptr;
    QFrame* frameModelButtons = nullptr;
    QToolButton* buttonFindText = nullptr;
    QToolButton* buttonFindFunc = nullptr;
    QToolButton* buttonFindGlobalData = nullptr;
    QToolButton* buttonFindSrcFile = nullptr;
    QFrame* frameArrowButtons = nullptr;
    QToolButton* buttonFindPrev = nullptr;
    QToolButton* buttonFindNext = nullptr;
    QFrame* frameLineEdit = nullptr;
    QLineEdit* lineEdit = nullptr;
    QLabel* labelMatchInfo = nullptr;
    QFrame* frameOptions = nullptr;
    QLabel* labelMatches = nullptr;
    QFrame* frameOptionButtons = nullptr;
    QToolButton* buttonMatchCase = nullptr;
    QToolButton* buttonMatchWord = nullptr;
    QToolButton* buttonUseWildcards = nullptr;
    QToolButton* buttonUseRegexp = nullptr;
    QToolButton* buttonSearchInlineAsm = nullptr;
    QFrame* frameViewButtons = nullptr;
    QToolButton* buttonShowMatches = nullptr;
    QToolButton* buttonShowCurrentMatch = nullptr;
    QFrame* frameMatchList = nullptr;
    CListView* listView = nullptr;
    QFrame* frameCurrentMatch = nullptr;
    QLabel* labelCurrentMatch = nullptr;
    QListWidget* listWidgetContext = nullptr;
    CCompletionModel* completionModel = nullptr;

signals:
    void MatchSelected(uint32_t fileNo, QPoint textPos, int matchLen);

public slots:
    bool OnLineEditKeyPressed(QKeyEvent* event);
    bool OnKeyPressed(QKeyEvent* event);
    void OnMouseButtonPressed(QMouseEvent* event);
    void OnMouseMoved(QMouseEvent* event);
    void OnDisplayModeChanged();
    void OnMatchListItemActivated();
    void OnMatchListSelectionChanged();
    void OnDataLayoutChanged();
    void OnLineEditReturnPressed();
    void OnLineEditTextChanged();
    void OnButtonMatchWordPressed();
    void OnButtonUseWildcardsPressed();
    void OnButtonUseRegexpPressed();
    void OnSearchSettingChanged();
    void OnButtonSearchInlineAsmToggled();
    void OnButtonFindFuncPressed();
    void OnButtonFindGlobalDataPressed();
    void OnButtonFindSrcFilePressed();
    void OnButtonFindTextPressed();
    void OnButtonFindNextPressed();
    void OnButtonFindPrevPressed();
    void OnButtonMatchListToggled();
    void OnButtonCurrentMatchToggled();
    void OnShow();

private:
    void InitWidgets();
    // InitWidgets' parts, each adding its frame to the dialog frame's layout.
    void BuildTitleBar(QVBoxLayout* verticalLayout2);
    void BuildLineEdit(QVBoxLayout* verticalLayout2);
    void BuildOptions(QVBoxLayout* verticalLayout2);
    void BuildMatchLists(QVBoxLayout* verticalLayout2);
    void ConnectSignals();
    void PlaceSizeGrips();
    void OnModeButton(int mode);
    void ExclusiveOption(QToolButton* own);
    void CollectSymbols();
    void CollectDocRows();
    void UpdateSrcFileNames();
    void SelectRowToShow();
    void ShowSymbol();
    void ShowElfSymbol();
    void OpenSrcFile();
    QString AddressText(uint64_t addr) const;

    bool dragging_ = false;
    bool byShortcut_ = false;
    bool ready_ = false;
    QSizeGrip* gripRight_ = nullptr;
    QSizeGrip* gripLeft_ = nullptr;
    QPoint pressGlobal_;
    QPoint posAtPress_;
    QSize storedSize_;
    QPoint matchPos_{-1, -1};
    QString windowName_;
    QStringListModel* stringModel_ = nullptr;
    QStringList srcFilePaths_;
    QStringList srcFileNames_;
    QStringList docRows_;
    QList<int> indents_;
    QList<int> matchCounts_;
    QStringList candidates_;
    QList<ELF_SYM_HANDLE> symHandles_;
};
