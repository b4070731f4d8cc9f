#pragma once
/// `CFindResultsWindow`: one tab per Find All, each a list of match rows
/// between a header and a "Matching Lines" footer, shown by one text viewer.
/// Showing a row sends its match to the source window.

#include <QList>
#include <QPoint>

#include "elfw_src_loc.h"
#include "window.h"

class CTextViewer;
class CTextViewerStore;
class QTabWidget;

class CFindResultsWindow : public CWindow {
    Q_OBJECT
public:
    struct ResultTab {
        QWidget* page = nullptr;
        CTextViewerStore* store = nullptr;
        QString title;
        int kind = 0;  ///< 0 source search, 1 trace search
    };

    CFindResultsWindow(QWidget* parent, const QString& name);
    ~CFindResultsWindow() override;
    static CFindResultsWindow* Instance();
    static CFindResultsWindow* GetOrCreate(QWidget* parent = nullptr,
                                           const QString& name = QStringLiteral("Find Results"));

    void AddResultTab(const QString& findWhat, const QString& headerText, bool isSource);
    void AddSourceFinding(const CSrcLoc& loc, QPoint textPos, int len, const QString& lineText, bool showFilePaths);
    /// A match in the trace: the searched text of the line (an instruction's text or
    /// a header line), the position (run, line, column in that text), its length and
    /// the text before it (the instruction's timestamp, empty for a header).
    void AddTraceFinding(const QString& lineText, int item, int line, int column, int length, const QString& prefix);
    void FinishResultTab();
    /// Closes every tab of trace matches (the trace they point into is gone); source tabs stay.
    void CloseTraceTabs();
    int GetTextLineCnt() const;
    int TabCount() const { return int(tabs_.size()); }
    const ResultTab* CurrentTab() const { return current_; }
    CTextViewer* Viewer() const { return viewer_; }

    void Clear() override;
    bool IsEmpty() const override { return tabs_.isEmpty(); }
    QString GetClearAllPostfix() const override { return QStringLiteral("Find Results"); }
    QString GetSelectedText() const override;
    void SelectAll() override;
    /// Drops the viewer's selection (its anchor moves to its cursor).
    void UnselectAll() override;
    void CancelOperation() override { UnselectAll(); }
    QString GetEmptyWindowText(int) const override { return QStringLiteral("no find results"); }
    QPoint GetContextMenuPos(QContextMenuEvent* event) const override;
    /// The rows are source lines: they take the source code font.
    void SetFont(int fontId, const QFont& font) override;
    /// The entries of the menu last opened (object names or texts, "-" for a separator), for checks.
    QStringList LastContextMenuEntries() const { return lastMenuEntries_; }

signals:
    void MatchSelectedSrc(uint32_t FileNo, QPoint TextPos, int Len);
    /// A trace match was shown: its run, line, column and length.
    void MatchSelectedTrace(int item, int line, int column, int length);

public slots:
    /// Sends the match of the row under the viewer's cursor.
    void ShowSelectedResult();
    /// The next or previous row, then shows it (Show.NextResult / Show.PrevResult).
    void ShowNextResult();
    void ShowPrevResult();
    void OnTabCloseRequested(int index);
    void OnCurrentTabChanged(int index);
    /// The viewer's menu (copy, select all, clear, the show actions) at a point of the viewer.
    void OnViewerContextMenuRequested(QPoint pos);
    /// The tab menu (close, close all but this, close all) at a point of the tab widget.
    void OnTabContextMenuRequested(QPoint pos);
    /// A tab menu entry by its index: 0 closes the current tab, 1 all others, 2 all.
    void OnTabMenuActionTriggered(QAction* action);
    /// Closes every tab but the current one.
    void CloseAllButCurrent();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void OnContextMenuRequested(const QPoint& pos) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void MoveAndShow(int delta);
    void ExecMenu(QWidget* from, QPoint pos, class QMenu* menu);

    QTabWidget* tabWidget_ = nullptr;
    CTextViewer* viewer_ = nullptr;
    QList<ResultTab*> tabs_;
    ResultTab* current_ = nullptr;
    QStringList lastMenuEntries_;
};
