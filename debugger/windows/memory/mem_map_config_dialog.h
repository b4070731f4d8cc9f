#pragma once
/// "Edit Memory Regions": a table of named address ranges (name, base address,
/// size). The memory usage window edits the memory map's segments with it and
/// applies the accepted list; the snapshot dialog keeps one to choose the regions
/// a snapshot saves. Rows come from the generic memory dialog (Add), from the
/// defaults (the map's segments, or the device's flash and RAM and the program's
/// sections) or from an imported memory-map file; "Save to Project" also writes
/// them as Target.AddMemorySegment lines into the project file. Cancel, Escape and
/// closing restore the rows the dialog was shown with.

#include <QList>
#include <QStringList>

#include "addr_range.h"
#include "dialog.h"

class QAction;
class QDialogButtonBox;
class QFrame;
class QPushButton;
class QTableWidget;

class CMemMapConfigDialog : public CDialog {
    Q_OBJECT
public:
    enum { ButtonNone = -1, ButtonOk = 0x400, ButtonSave = 0x800, ButtonCancel = 0x400000 };

    explicit CMemMapConfigDialog(QWidget* parent = nullptr, Qt::WindowFlags flags = {});

    void UpdateTable();
    void LoadRegionsFromMemoryMap();
    void LoadRegionsFromDevice();
    void LoadRegionsFromProgramSections();
    /// The map's segments for a dialog of the main window; else device and program.
    void LoadDefaultRegions();
    /// Appends the file's segments: their number, 0 for an unreadable file, -1 at a bad element.
    int ImportMemoryMapFile(const QString& path);
    /// Writes the rows as Target.AddMemorySegment lines into the project file: 0, or the project's error.
    int SaveRegionsToProject();
    /// The memory usage window's Edit Segments: runs a dialog over the map's segments
    /// and applies what is accepted (saving it to the project after Save to Project).
    static void EditMemorySegments(QWidget* parent);
    /// The ranges become the map's memory segments (those of size 0 are dropped).
    static void ApplySegments(const QList<AddrRange>& regions, const QStringList& names);
    /// Start-up: the folder the import starts in, and this dialog as the snapshot
    /// dialog's region selection.
    static void InstallServices(const QString& importFolder);

    QList<AddrRange> Regions;
    QStringList RegionNames;
    QList<AddrRange> SavedRegions;
    QStringList SavedRegionNames;
    int ClickedButton = ButtonNone;
    bool TableEditable = true;

    QFrame* frame = nullptr;
    QTableWidget* tableWidget = nullptr;
    QFrame* frameToolButtons = nullptr;
    QPushButton* buttonAdd = nullptr;
    QPushButton* buttonRemove = nullptr;
    QPushButton* buttonRemoveAll = nullptr;
    QPushButton* buttonImport = nullptr;
    QPushButton* buttonLoadDefault = nullptr;
    QFrame* frameButtons = nullptr;
    QDialogButtonBox* buttonBox = nullptr;
    QAction* actionAdd = nullptr;
    QAction* actionRemove = nullptr;
    QAction* actionRemoveAll = nullptr;
    QAction* actionImport = nullptr;
    QAction* actionLoadDefault = nullptr;

public slots:
    void reject() override;
    void showEvent(QShowEvent* event) override;
    void OnButtonSaveToProjectClicked();
    void OnButtonOkClicked();
    void OnButtonCancelClicked();
    void OnTableCellEditingDone(int row, int column);
    void OnContextMenuRequested(const QPoint& pos);
    void OnActionTriggered();
    void OnActionButtonPressed();

private:
    void SetupUi();
    void AddRegionByDialog();
    QString AskImportFileName();
    void Append(uint64_t start, uint64_t size, const QString& name);
};
