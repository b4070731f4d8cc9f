#pragma once
/// `CSnapshotDialog`: saves and loads debug snapshots. In save mode seven check boxes
/// give the save flags and the user picks the output file; in load mode the dialog
/// shows the description stored in the chosen file. The memory regions and registers
/// to capture are kept as lists and stored in the project's user file as
/// "SnapshotMemoryRegion" and "SnapshotRegister" lines.
///
/// Built on plain Qt widgets: the region and register selection dialogs of the
/// memory-map and register windows are not part of this folder; their selections
/// are the two lists below. The memory windows install the region dialog and the
/// register windows the register dialog (SetRegionDialog, SetRegisterDialog); the
/// two "Select..." buttons run them.

#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QList>
#include <QStringList>

#include <cstdint>

struct SnapshotRegion {
    QString name;
    uint64_t start;
    uint64_t size;
};

class CSnapshotDialog : public QDialog {
    Q_OBJECT

public:
    explicit CSnapshotDialog(QWidget* parent = nullptr);
    ~CSnapshotDialog() override;
    static CSnapshotDialog* GetInstance();
    /// Runs a selection dialog over the owner's lists: the region one over `regions`
    /// and `regionsSavedToProject`, the register one over `registers` and
    /// `registersSavedToProject`.
    using SelectionDialogFn = void (*)(CSnapshotDialog* owner);
    static void SetRegionDialog(SelectionDialogFn dialog);
    static void SetRegisterDialog(SelectionDialogFn dialog);

    void SetMode(bool save);
    uint32_t GetFlags() const;
    QString FilePath() const { return m_file->text(); }
    void SetFilePath(const QString& path) { m_file->setText(path); }

    /// User-file lines; regions and registers are written when selected for the project.
    QString GetUserConfigStr() const;
    /// Selections a user file restores at most (the lines beyond are passed over;
    /// the main window reports them): more regions than a snapshot takes in practice,
    /// more registers than any core has.
    static constexpr qsizetype kMaxUserFileRegions = 64;
    static constexpr qsizetype kMaxUserFileRegisters = 1024;
    void ConfigureUser(const QStringList& lines);
    /// Forgets the selections and the file of the project before (a project opens or is created).
    void ResetContent();
    /// The default file name: project name, "_", YYMMDD, ".hsnap".
    static QString DefaultFileName();

    QList<SnapshotRegion> regions;
    QStringList registers;
    bool regionsSavedToProject = false;
    bool registersSavedToProject = false;

    QCheckBox* selectAll = nullptr;
    QList<QCheckBox*> partBoxes;  ///< RAM, registers, trace, power, data, terminal, console (flag bit order)
    QLabel* labelProperty = nullptr;
    QLabel* labelValue = nullptr;
    QDialogButtonBox* buttons = nullptr;
    QPushButton* buttonSelectMem = nullptr;
    QPushButton* buttonSelectRegs = nullptr;

public slots:
    void OnFilePathInputChanged();
    void OnCheckboxSelectAllToggled();
    void UpdateCheckboxSelectAll();
    void OnButtonOkClicked();
    void OnButtonSelectRegionsClicked();
    void OnButtonSelectRegsClicked();

private:
    void LoadSettings();
    void SaveSettings() const;

    bool m_save = true;
    bool m_updating = false;
    Qt::CheckState m_selectAllState = Qt::Checked;
    QStringList m_regionLines;
    QStringList m_registerLines;
    QWidget* m_saveFrame = nullptr;
    QGroupBox* m_fileGroup = nullptr;
    QGroupBox* m_infoGroup = nullptr;
    QLineEdit* m_file = nullptr;
};
