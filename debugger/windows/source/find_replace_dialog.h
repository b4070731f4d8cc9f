#pragma once
/// `CFindReplaceDialog`, "Find In Files": the search text, its options and the
/// scope (current document, all open documents, the program's source files);
/// step-wise search (Find Next / Find Prev, the source window's F3 commands)
/// and Find All into a tab of the Find Results window. One per application,
/// modeless; its options and history live in the settings under
/// "AppData/FindReplaceDialog".

#include <QPoint>
#include <QStringList>

#include "dialog.h"
#include "source_find.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;

class CFindReplaceDialog : public CDialog {
    Q_OBJECT
public:
    explicit CFindReplaceDialog(QWidget* parent, Qt::WindowFlags flags = {});
    ~CFindReplaceDialog() override;
    static CFindReplaceDialog* Instance();
    static CFindReplaceDialog* GetOrCreate();

    void SetCurrentDocument(const QString& filePath) { CurrentDocPaths = QStringList{filePath}; }
    QStringList GetScopePaths() const;
    /// Step-wise search from `startPos` of `filePath`; the length of the match or 0.
    int FindNext(const QString& findWhat, const QString& filePath, QPoint startPos);
    void FindAll();
    void FindAllAndClose();
    void RestoreOptions();
    QString GetResultHeader() const;
    SrcFindOptions Options() const { return {MatchCase, MatchWholeWord, UseWildcards, UseRegexp}; }
    QComboBox* FindWhatBox() const { return comboBoxFindWhat_; }
    QComboBox* LookInBox() const { return comboBoxLookIn_; }

    QStringList SearchedTexts;
    QString SearchText;
    QStringList OpenDocPaths, ProjectFilePaths, CurrentDocPaths;
    QPoint SearchPos;
    int LookIn = 0;
    int DocIndex = -1;
    bool SearchBackward = false;
    bool SearchInlineAsmCode = false, MatchWholeWord = false, MatchCase = false, UseWildcards = false, UseRegexp = false;
    bool ShowFilePaths = true;
    /// Whether the "Find Options" and "Result Options" sections are unfolded.
    bool FindOptionsVisible = false, ResultOptionsVisible = false;

signals:
    void MatchFound(uint32_t FileNo, QPoint TextPos, int Len);

public slots:
    /// Return or Enter in the "Find what" box: find all.
    void OnComboboxFindWhatReturnPressed();
    void OnButtonFindNextClicked();
    void OnButtonFindPrevClicked();
    /// Folds or unfolds a section of options (a press on its toggle picture).
    void OnButtonFindOptionsClicked();
    void OnButtonResultOptionsClicked();
    void reject() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    int FindInScope();
    void AddToHistory();
    void LoadSettings();
    void SaveSettings() const;
    /// Each section shown as its flag says, its toggle picture to match.
    void UpdateOptionFrames();

    QComboBox* comboBoxFindWhat_ = nullptr;
    QComboBox* comboBoxLookIn_ = nullptr;
    QCheckBox* checkBoxSearchAsmCode_ = nullptr;
    QCheckBox* checkBoxMatchCase_ = nullptr;
    QCheckBox* checkBoxMatchWholeWord_ = nullptr;
    QCheckBox* checkBoxUseWildcards_ = nullptr;
    QCheckBox* checkBoxUseRegexp_ = nullptr;
    QCheckBox* checkBoxShowFilePaths_ = nullptr;
    QLabel* buttonFindOptions_ = nullptr;
    QLabel* buttonResultOptions_ = nullptr;
    bool suppressTextSync_ = false;
};
