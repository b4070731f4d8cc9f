#pragma once
/// The find dialog of the instruction trace ("Find In Trace"): the text, the
/// options (whole word, case, wildcards, regular expression, which exclude one
/// another except case) and the "Look in" locations; Find Next and Find
/// Previous search from the trace window's anchor and select the match there.
/// Modeless; one per process. Its history and options outlive the program run.

#include <QElapsedTimer>

#include "dialog.h"
#include "find_dialog_placement.h"
#include "trace_search.h"

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class CInstTraceWindow;
class CSettingsGroup;

class CFindInTraceDialog : public CDialog {
    Q_OBJECT
public:
    explicit CFindInTraceDialog(QWidget* parent);
    /// The dialog, made on first use under the main window.
    static CFindInTraceDialog* Instance();

    ITRACE_SEARCH& Options() { return options_; }
    /// The widgets from the options.
    void UpdateWidgets();
    /// Searches from start in the direction given; selects the match in the trace
    /// window, else reports that there is none. True when a match was found.
    bool Find(const QString& text, TRIPLE start, bool backward);
    /// Find next / previous from the trace window's anchor.
    bool FindNext();
    bool FindPrevious();
    /// Find next of the trace window's selected text or word under the cursor, in every location.
    bool FindNextUnderCursor();
    /// Every match from the oldest line to the newest into a new tab of the find
    /// results window (the dialog hides first); the number of matches.
    int FindAll();
    /// The texts found during this program run, first found first.
    const QStringList& FoundTexts() const { return found_; }
    /// The history's items, newest first.
    QStringList HistoryItems() const;
    ~CFindInTraceDialog() override;

public slots:
    void OnButtonFindNextClicked() { FindNext(); }
    void OnButtonFindPrevClicked() { FindPrevious(); }
    void OnButtonFindAllClicked() { FindAll(); }

    /// Escape and the close button: the find text becomes the first text found.
    void reject() override;
    /// Close: remembers where the dialog stands beside the main window.
    void accept() override;
    bool FindOptionsVisible() const { return findOptionsVisible_; }
    bool LocationOptionsVisible() const { return locationOptionsVisible_; }
    const ITRACE_ANCHOR& Anchor() const { return anchor_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void moveEvent(QMoveEvent* event) override;

private:
    /// Where the dialog keeps its history and options ("AppData/FindInTraceDialog").
    static CSettingsGroup Settings();
    void ReadWidgets();
    void RecordFound();
    /// Toggle pixmaps and visibility of the two option frames.
    void UpdateOptionFrames();
    QRect FrameInParent() const;
    void RememberAnchor();
    /// Moves along with the main window (unless it would stand clear of it).
    void FollowParent();
    TRIPLE AnchorStart(bool next) const;
    ITRACE_SEARCH options_;
    QComboBox* findWhat_ = nullptr;
    QCheckBox *wholeWord_ = nullptr, *matchCase_ = nullptr, *wildcards_ = nullptr, *regexp_ = nullptr;
    QCheckBox* look_[5] = {};
    bool updating_ = false;
    QStringList found_;
    QLabel *findToggle_ = nullptr, *locationToggle_ = nullptr;
    QFrame *findFrame_ = nullptr, *locationFrame_ = nullptr;
    bool findOptionsVisible_ = true, locationOptionsVisible_ = true, following_ = false;
    ITRACE_ANCHOR anchor_;
    QElapsedTimer lastShowTime_;
};
