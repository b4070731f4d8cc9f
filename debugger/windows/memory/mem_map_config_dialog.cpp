/*
 * Edits named address ranges kept in two parallel lists, Regions and RegionNames; the table is
 * only a view of them that UpdateTable rebuilds. Tool buttons trigger actions, and the actions
 * change the lists in OnActionTriggered, while cell edits go through OnTableCellEditingDone.
 * Showing the dialog copies both lists and reject puts the copies back, so callers fill in the
 * rows before exec. Accepting only records which button was used: EditMemorySegments then replaces
 * the map's segments and may write the project, while the snapshot callback copies the rows to its
 * owner.
 */
#include "mem_map_config_dialog.h"

#include <QAction>
#include <QDialogButtonBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMainWindow>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "app_log.h"
#include "core_support.h"
#include "device.h"
#include "elf_query.h"
#include "elfw_state.h"
#include "file_dialogs.h"
#include "generic_memory_dialog.h"
#include "gui_util.h"
#include "gui_widgets.h"
#include "mem_range_boxes.h"
#include "memory_map.h"
#include "msg_catalogue.h"
#include "number_format.h"
#include "popup_menu.h"
#include "preference_colors.h"
#include "project.h"
#include "script_host.h"
#include "snapshot_dialog.h"
#include "table_fonts.h"
#include "typed_value.h"
#include "unattended_gate.h"

namespace {
// Filled by InstallServices and handed to the open-file dialog as its folder; empty until then.
QString g_importFolder;

// A size is kept only when the range does not wrap past all ones; otherwise 0.
uint64_t StoredSize(uint64_t start, uint64_t size) { return size > ~0ull - start ? 0 : size; }

QString Catalogue(int id) { return QString::fromUtf8(MSG_GetText(id, nullptr, 0)); }
}  // namespace

// SetupUi has to run first, since it creates the widgets and actions used in the rest of the
// constructor.
CMemMapConfigDialog::CMemMapConfigDialog(QWidget* parent, Qt::WindowFlags flags) : CDialog(parent, flags) {
    SetupUi();
    GuiUtil::SetTableStyleSheet(this);
    // Adding the actions to the dialog makes their shortcuts work in it, and actions() later
    // supplies the context menu with them in this order.
    for (QAction* a : {actionAdd, actionRemove, actionRemoveAll, actionImport, actionLoadDefault}) addAction(a);
    // The table.
    tableWidget->setFocusPolicy(Qt::StrongFocus);
    tableWidget->setContextMenuPolicy(Qt::CustomContextMenu);
    // Tab leaves the table for the next control instead of stepping through the cells.
    tableWidget->setTabKeyNavigation(false);
    tableWidget->setSelectionMode(QAbstractItemView::SingleSelection);
    tableWidget->setSelectionBehavior(QAbstractItemView::SelectRows);
    // A row number is used directly as an index into Regions and RegionNames, so the view must not
    // reorder the rows.
    tableWidget->setSortingEnabled(false);
    tableWidget->verticalHeader()->hide();
    tableWidget->horizontalHeader()->setStretchLastSection(true);
    tableWidget->horizontalHeader()->setHighlightSections(false);
    tableWidget->setColumnCount(3);
    tableWidget->setHorizontalHeaderLabels({tr("Region Name"), tr("Base Address"), tr("Size")});
    // With the width of 502 set in SetupUi, a column gets (502 - 20) / 3 = 160 pixels; the last
    // one then stretches over the rest.
    for (int c = 0; c < 3; ++c) tableWidget->setColumnWidth(c, (width() - 20) / 3);
    tableWidget->horizontalHeader()->setFixedHeight(TableFonts::GetLineHeight(FONT_ITEM_NAME) + 7);
    tableWidget->verticalHeader()->setDefaultSectionSize(TableFonts::GetRowHeight());
    QPalette palette = tableWidget->palette();
    palette.setColor(QPalette::Highlight, GuiUtil::GetPreferenceColor(COLOR_SELECTION_HIGHLIGHT));
    palette.setColor(QPalette::HighlightedText, GuiUtil::GetPreferenceColor(COLOR_SELECTION_HIGHLIGHT_TEXT));
    tableWidget->setPalette(palette);
    UpdateTable();
    // Save, Ok, Cancel.
    buttonBox->setStandardButtons(QDialogButtonBox::Save | QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    // Save and Ok both have the accept role, so the box's accepted signal could not tell them
    // apart. Each button is therefore connected to its own slot, which records the choice.
    QPushButton* save = buttonBox->button(QDialogButtonBox::Save);
    save->setText(tr("  Save to Project  "));
    save->setToolTip(tr("Save configuration to project file"));
    QPushButton* ok = buttonBox->button(QDialogButtonBox::Ok);
    ok->setToolTip(tr("Accept configuration and close dialog"));
    ok->setDefault(true);
    QPushButton* cancel = buttonBox->button(QDialogButtonBox::Cancel);
    cancel->setToolTip(tr("Reject configuration"));
    connect(save, &QPushButton::clicked, this, &CMemMapConfigDialog::OnButtonSaveToProjectClicked);
    connect(ok, &QPushButton::clicked, this, &CMemMapConfigDialog::OnButtonOkClicked);
    connect(cancel, &QPushButton::clicked, this, &CMemMapConfigDialog::OnButtonCancelClicked);
    connect(tableWidget, &QWidget::customContextMenuRequested, this, &CMemMapConfigDialog::OnContextMenuRequested);
    connect(tableWidget, &QTableWidget::cellChanged, this, &CMemMapConfigDialog::OnTableCellEditingDone);
    for (QAction* a : {actionAdd, actionRemove, actionRemoveAll, actionImport, actionLoadDefault})
        connect(a, &QAction::triggered, this, &CMemMapConfigDialog::OnActionTriggered);
    for (QPushButton* b : {buttonAdd, buttonRemove, buttonRemoveAll, buttonImport, buttonLoadDefault})
        connect(b, &QPushButton::pressed, this, &CMemMapConfigDialog::OnActionButtonPressed);
}

void CMemMapConfigDialog::SetupUi() {
    setObjectName(QStringLiteral("MemMapConfigDialog"));
    resize(502, 366);
    setWindowTitle(tr("Edit Memory Regions"));
    auto* layout = new QVBoxLayout(this);
    layout->setObjectName(QStringLiteral("verticalLayout_2"));
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(2);
    frame = new QFrame(this);
    frame->setObjectName(QStringLiteral("frame"));
    layout->addWidget(frame);
    tableWidget = new QTableWidget(this);
    tableWidget->setObjectName(QStringLiteral("tableWidget"));
    layout->addWidget(tableWidget);
    // A null shortcut leaves the action without a key, and an empty tip leaves the tool tip that
    // Qt derives from the text.
    auto action = [this](const char* name, const QString& text, const char* shortcut, const QString& tip,
                         const char* icon) {
        auto* a = new QAction(QIcon(QStringLiteral(":/Resources/Icons/") + QLatin1String(icon)), text, this);
        a->setObjectName(QLatin1String(name));
        if (shortcut) a->setShortcut(QKeySequence(QLatin1String(shortcut)));
        if (!tip.isEmpty()) a->setToolTip(tip);
        return a;
    };
    actionAdd = action("actionAdd", tr("&Add"), "+", tr("Add"), "table-insert-row.png");
    actionRemove = action("actionRemove", tr("&Remove"), "Del", QString(), "table-delete-row.png");
    actionRemoveAll = action("actionRemoveAll", tr("R&emove All"), "Alt+Del", QString(), "broom.png");
    actionImport = action("actionImport", tr("&Import..."), nullptr, QString(), "folder-open-table.png");
    actionLoadDefault =
        action("actionLoadDefault", tr("&Load Default Regions"), nullptr, tr("Load defaults regions"), "reset-program.png");
    frameToolButtons = new QFrame(this);
    frameToolButtons->setObjectName(QStringLiteral("frameToolButtons"));
    auto* tools = new QHBoxLayout(frameToolButtons);
    tools->setContentsMargins(0, 0, 0, 0);
    // Only the icon is taken from the action. The link between the two is made in
    // OnActionButtonPressed, which has to know each button created here.
    auto button = [&](const char* name, const QString& text, QAction* a) {
        auto* b = new QPushButton(a->icon(), text, frameToolButtons);
        b->setObjectName(QLatin1String(name));
        tools->addWidget(b);
        return b;
    };
    buttonAdd = button("buttonAdd", tr(" &Add "), actionAdd);
    buttonRemove = button("buttonRemove", tr(" &Remove "), actionRemove);
    buttonRemoveAll = button("buttonRemoveAll", tr("R&emove All"), actionRemoveAll);
    buttonImport = button("buttonImport", tr("&Import..."), actionImport);
    buttonImport->setToolTip(tr("Import Corvane Memory Map"));
    buttonLoadDefault = button("buttonLoadDefault", tr("  Load Default Regions  "), actionLoadDefault);
    tools->addStretch();
    layout->addWidget(frameToolButtons);
    auto* line = new QFrame(this);
    line->setObjectName(QStringLiteral("line"));
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    layout->addWidget(line);
    frameButtons = new QFrame(this);
    frameButtons->setObjectName(QStringLiteral("frameButtons"));
    auto* buttons = new QHBoxLayout(frameButtons);
    buttons->setContentsMargins(0, 9, 0, 0);
    buttonBox = new QDialogButtonBox(Qt::Horizontal, frameButtons);
    buttonBox->setObjectName(QStringLiteral("buttonBox"));
    buttons->addWidget(buttonBox);
    layout->addWidget(frameButtons);
}

// Rebuilds the rows from the two lists and keeps the selection near its old place. Code that
// changes the lists directly has to call this for the change to show.
void CMemMapConfigDialog::UpdateTable() {
    // setItem makes the table emit cellChanged. While the flag is down OnTableCellEditingDone
    // ignores that signal; otherwise filling a cell would count as an edit and lead back into this
    // method.
    TableEditable = false;
    int row = tableWidget->currentRow();
    tableWidget->clearContents();
    tableWidget->setRowCount(int(Regions.size()));
    // The old row is clamped to the new count: when the last of three rows (row 2) was removed,
    // row 1 is selected. No current row (-1) becomes row 0.
    row = Regions.isEmpty() ? 0 : std::clamp(row, 0, int(Regions.size()) - 1);
    const QFont nameFont = TableFonts::GetFont(FONT_ITEM_NAME), valueFont = TableFonts::GetFont(FONT_ITEM_VALUE);
    for (int i = 0; i < Regions.size(); ++i) {
        const AddrRange& r = Regions[i];
        QString texts[3];
        // A row of size 0 is shown as three blank cells, though its start and name stay in the
        // lists.
        if (r.size != 0) {
            texts[0] = RegionNames.value(i);
            // Twice the address size in digits, more where a start needs them (never cut).
            const int digits = std::max(int(2 * CORE_AddrSize), int(QString::number(r.start, 16).size()));
            // With a 4-byte address size digits is 8 for a start of 0x8000, but 9 for 0x100000000.
            texts[1] = UtilFormatHex(r.start, digits, false, true, true);
            texts[2] = UtilFormatHex(r.size, 0, true, false, false);
        }
        for (int c = 0; c < 3; ++c) {
            auto* item = new QTableWidgetItem(texts[c]);
            item->setFont(c == 0 ? nameFont : valueFont);
            tableWidget->setItem(i, c, item);
        }
    }
    // With an empty list row is 0 and the table has no rows, so nothing is selected.
    if (row < tableWidget->rowCount()) tableWidget->selectRow(row);
    TableEditable = true;
}

// Adds to both lists together, so that their indexes keep matching, and redraws the table. Start
// plus size has to fit 64 bits or the size is stored as 0: from 0xFFFFFFFFFFFFFF00 a size of 0xFF
// is kept, 0x100 is not.
void CMemMapConfigDialog::Append(uint64_t start, uint64_t size, const QString& name) {
    Regions.append({start, StoredSize(start, size)});
    RegionNames.append(name);
    UpdateTable();
}

// Appends copies, so editing a row does not touch the map until ApplySegments runs. Rows already
// present stay.
void CMemMapConfigDialog::LoadRegionsFromMemoryMap() {
    const uint32_t count = MemoryMap::GetRegionCount(REGION_SEGMENT);
    for (uint32_t i = 0; i < count; ++i) {
        MemMapRegion* r = nullptr;
        if (MemoryMap::GetRegion(REGION_SEGMENT, i, &r) != 0) continue;
        const char* name = MemoryMap::GetSegmentName(r->NameIndex);
        Append(r->Start, r->Size, name ? QString::fromUtf8(name) : QString());
    }
}

// The numbering restarts for RAM, so the first areas are called "FLASH0 (auto)" and "RAM0 (auto)".
void CMemMapConfigDialog::LoadRegionsFromDevice() {
    const CDevice* device = CDevice::GetInstance();
    int i = 0;
    for (const auto& [start, size] : device->FlashAreas()) Append(start, size, QStringLiteral("FLASH%1 (auto)").arg(i++));
    i = 0;
    for (const auto& [start, size] : device->RamAreas()) Append(start, size, QStringLiteral("RAM%1 (auto)").arg(i++));
}

// Collects all ranges before appending any, so the region numbers count merged ranges and not
// sections. Without a loaded program nothing is added.
void CMemMapConfigDialog::LoadRegionsFromProgramSections() {
    const ELF_FILE* file = ELFW_File;
    if (!file) return;
    QList<AddrRange> ranges;
    for (uint32_t j = 0; j < ELF_GetNumSections(file); ++j) {
        const uint32_t type = ELF_GetSectionType(file, j);
        if ((type != 1 && type != 8) || !(ELF_GetSectionFlags(file, j) & 2u)) continue;  // PROGBITS/NOBITS, ALLOC
        const uint64_t address = MemoryMap::ProgramToTarget(ELF_GetSectionAddr(file, j));
        // Clips the size so that address plus size stays within 64 bits: 0x20 bytes at
        // 0xFFFFFFFFFFFFFFF0 become 0xF. StoredSize then keeps the clipped size unchanged.
        const uint64_t size = std::min<uint64_t>(ELF_GetSectionSize(file, j), ~0ull - address);
        // Empty sections and those of 0xFFFFFFFF bytes or more get no region.
        if (size < 1 || size > 0xFFFFFFFEull) continue;
        ranges.append({address, StoredSize(address, size)});
    }
    CoalesceAddrRanges(ranges, 0);  // sections that touch or overlap become one region
    // Sections at 0x8000 (0x100 bytes) and 0x8100 (0x40 bytes) touch, so they arrive here as one
    // range at 0x8000 of size 0x140.
    for (int i = 0; i < ranges.size(); ++i)
        Append(ranges[i].start, ranges[i].size, QStringLiteral("Region%1 (ELF)").arg(i));
}

// Only appends; a caller that wants nothing but the defaults clears both lists first, as the
// Default action does. The parent given to the constructor decides which source is used.
void CMemMapConfigDialog::LoadDefaultRegions() {
    if (qobject_cast<QMainWindow*>(parentWidget())) {
        LoadRegionsFromMemoryMap();
        return;
    }
    LoadRegionsFromDevice();
    LoadRegionsFromProgramSections();
}

int CMemMapConfigDialog::ImportMemoryMapFile(const QString& path) {
    // A bad element is reported as a warning.
    MemoryMap::SetMapMessageCallback([](const char* text, uint32_t) { return LogWarning(QString::fromUtf8(text)); });
    // Segments are appended while the file is walked, so those before a bad element stay in the
    // table although the result is -1.
    return MemoryMap::ImportMemoryMapFile(path,
                                          [this](uint64_t start, uint64_t size, const QString& name) { Append(start, size, name); });
}

int CMemMapConfigDialog::SaveRegionsToProject() {
    CProject* project = CProject::Instance();
    if (!project) return -1;
    const QString command = QStringLiteral("Target.AddMemorySegment");
    QStringList lines;
    for (int i = 0; i < Regions.size(); ++i) {
        lines << MakeCommandLine(command, {QuoteCommandArgument(RegionNames.value(i)),
                                           UtilFormatHex(Regions[i].start, 0, true, false, false),
                                           UtilFormatHex(Regions[i].size, 0, true, false, false)});
    }
    // The callback takes the command's existing statements out of the project text, so the new
    // lines replace the earlier segment list instead of adding to it.
    const int rc = project->MergeLines(g_ProjectScriptPath, false, lines, [&](QString& text) {
        CProject::RemoveCommandStatements(text, {command});
    });
    if (rc != 0) return rc;
    // A project without a file keeps the segments for the session only: nothing was written.
    if (!CProject::HasFile(g_ProjectScriptPath)) return 0;
    LogInfo(Catalogue(240));
    emit project->Saved(g_ProjectScriptPath);
    return 0;
}

// Cancel, Escape and closing the window all arrive here, so restoring the lists in this override
// covers them all. The table is not redrawn, as showEvent does that at the next showing.
void CMemMapConfigDialog::reject() {
    Regions = SavedRegions;
    RegionNames = SavedRegionNames;
    QDialog::reject();
}

void CMemMapConfigDialog::showEvent(QShowEvent* event) {
    CDialog::showEvent(event);
    // Taken when the dialog is shown, so the rows a caller filled in beforehand are the ones that
    // reject brings back.
    SavedRegions = Regions;
    SavedRegionNames = RegionNames;
    UpdateTable();
    tableWidget->setCurrentCell(0, 0);
}

// ClickedButton has to be set before accept, because the opener reads it once exec returns.
// Writing the project is left to the opener.
void CMemMapConfigDialog::OnButtonSaveToProjectClicked() {
    ClickedButton = ButtonSave;
    accept();
}

void CMemMapConfigDialog::OnButtonOkClicked() {
    ClickedButton = ButtonOk;
    accept();
}

void CMemMapConfigDialog::OnButtonCancelClicked() {
    ClickedButton = ButtonCancel;
    reject();
}

void CMemMapConfigDialog::OnTableCellEditingDone(int row, int column) {
    // Drops the changes UpdateTable makes itself, and rows that have no entry in Regions.
    if (!TableEditable || row < 0 || row >= Regions.size()) return;
    QTableWidgetItem* item = tableWidget->item(row, column);
    // The text is copied here because UpdateTable at the end deletes the item it came from.
    const QString text = item ? item->text() : QString();
    bool ok = false;
    // Missing names are first filled up with empty strings, so that the new name lands at the
    // index of its row.
    if (column == 0) {
        while (RegionNames.size() <= row) RegionNames.append(QString());
        RegionNames[row] = text;
    } else if (column == 1) {
        const int64_t value = UtilTextToInt(text, 16, &ok);
        // The cast keeps all 64 bits, so a negative result stands for an address in the upper half
        // of the space.
        if (ok) Regions[row].start = uint64_t(value);
    } else if (column == 2) {
        const int64_t value = UtilTextToInt(text, 0, &ok);
        if (ok) Regions[row].size = uint64_t(value);
    }
    UpdateTable();  // a text that does not parse shows the stored value again
}

void CMemMapConfigDialog::OnContextMenuRequested(const QPoint& pos) {
    QMenu menu(this);
    menu.addActions(actions());
    // The position is relative to the viewport and not to the whole table with its header, so the
    // viewport has to map it.
    CPopupMenu::Exec(&menu, tableWidget->viewport()->mapToGlobal(pos));
}

// Picks the command by a word in the action's text, so a label changed in SetupUi has to keep its
// word and must not contain one that is tested earlier. "All" is tested before "Remove" to keep
// removing everything apart from removing one row.
void CMemMapConfigDialog::OnActionTriggered() {
    auto* a = qobject_cast<QAction*>(sender());
    if (!a) return;
    const QString text = a->text();
    if (text.contains(QLatin1String("Add"))) {
        AddRegionByDialog();
    } else if (text.contains(QLatin1String("All"))) {
        Regions.clear();
        RegionNames.clear();
        UpdateTable();
    } else if (text.contains(QLatin1String("Remove"))) {
        const int r = tableWidget->currentRow();
        if (r >= 0 && r < Regions.size()) {
            Regions.removeAt(r);
            // The name list may be shorter than Regions, so its entry is removed only if there is
            // one.
            if (r < RegionNames.size()) RegionNames.removeAt(r);
        }
        UpdateTable();
    } else if (text.contains(QLatin1String("Default"))) {
        Regions.clear();
        RegionNames.clear();
        // LoadDefaultRegions redraws only through Append, so when there are no defaults this call
        // is what empties the table.
        UpdateTable();
        LoadDefaultRegions();
    } else if (text.contains(QLatin1String("Import"))) {
        const QString path = AskImportFileName();
        if (!path.isEmpty()) ImportMemoryMapFile(path);
    }
}

// Triggers the action instead of calling OnActionTriggered directly, because that slot finds its
// command through sender() and needs the action there. An unknown sender is ignored.
void CMemMapConfigDialog::OnActionButtonPressed() {
    QObject* s = sender();
    QAction* a = s == buttonAdd           ? actionAdd
                 : s == buttonRemove      ? actionRemove
                 : s == buttonRemoveAll   ? actionRemoveAll
                 : s == buttonImport      ? actionImport
                 : s == buttonLoadDefault ? actionLoadDefault
                                          : nullptr;
    if (a) a->trigger();
}

void CMemMapConfigDialog::AddRegionByDialog() {
    // In an unattended run no modal dialog may open: the question is answered with Cancel and no
    // row is added.
    if (Unattended::ModalBlocked()) {
        Unattended::AnswerWithoutAsking(tr("Add Memory Region"), tr("Name, address and size of the region"),
                                        tr("Cancel"), 0);
        return;
    }
    CGenericMemoryDialog dialog(this);
    dialog.Mode = CGenericMemoryDialog::ModeAddRegion;
    dialog.SetValueText(QString());
    if (dialog.exec() != QDialog::Accepted) return;
    bool ok = false;
    // An address that is not a hexadecimal number counts as 0. A size that does not parse gives a
    // row of size 0, which shows blank cells.
    const uint64_t start = ParseHexBox(dialog.editBoxAddress->text());
    const uint64_t size = ParseHexBox(dialog.editBoxSize->text(), &ok);
    Append(start, ok ? size : 0, dialog.ValueText);
}

// An empty result means that no file was chosen, and the Import action then leaves the rows alone.
QString CMemMapConfigDialog::AskImportFileName() {
    if (Unattended::ModalBlocked()) {
        Unattended::AnswerWithoutAsking(tr("Import Corvane Memory Map"), tr("Memory-map file to import"), tr("Cancel"), 0);
        return QString();
    }
    const QString filter = tr("XML Files") + QStringLiteral(" (*.xml);;") + GuiUtil::GetAllFilesFilter();
    return GuiUtil::GetOpenFileName(this, GuiUtil::GetMainWindow(), tr("Import Corvane Memory Map"), g_importFolder,
                                    filter);
}

void CMemMapConfigDialog::EditMemorySegments(QWidget* parent) {
    if (Unattended::ModalBlocked()) {
        Unattended::AnswerWithoutAsking(tr("Edit Memory Regions"), tr("Memory segments of the memory map"), tr("Cancel"), 0);
        return;
    }
    CMemMapConfigDialog dialog(parent);
    // Loaded before exec so that showEvent saves these rows. They are the map's segments only if
    // the parent is the main window.
    dialog.LoadDefaultRegions();
    GuiUtil::PlaceOverParent(&dialog);
    if (dialog.exec() != QDialog::Accepted) return;
    // Ok and Save both replace the map's segments; Save then writes the same rows to the project
    // as well.
    ApplySegments(dialog.Regions, dialog.RegionNames);
    if (dialog.ClickedButton == ButtonSave) dialog.SaveRegionsToProject();
}

// Replaces the whole segment list: a segment that is not among the ranges is gone afterwards.
void CMemMapConfigDialog::ApplySegments(const QList<AddrRange>& regions, const QStringList& names) {
    MemoryMap::ClearRegions(REGION_SEGMENT);
    // Ranges of size 0 are refused by the map and so dropped.
    for (int i = 0; i < regions.size(); ++i) MemoryMap::AddMemorySegment(names.value(i), regions[i].start, regions[i].size);
    // AddMemorySegment refreshes the derived values for each segment it takes. When the list is
    // empty or holds only sizes of 0, this call alone brings them in line with the cleared map.
    MemoryMap::FinishMemoryMap();
}

void CMemMapConfigDialog::InstallServices(const QString& importFolder) {
    g_importFolder = importFolder;
    CSnapshotDialog::SetRegionDialog([](CSnapshotDialog* owner) {
        // One dialog is kept and reused between calls. As a child of its owner it is deleted with
        // it; the QPointer then becomes null and the next call creates a new one.
        static QPointer<CMemMapConfigDialog> dialog;
        if (!dialog) {
            dialog = new CMemMapConfigDialog(owner);
            dialog->setWindowTitle(tr("Select Snapshot Memory Regions"));
        }
        // A reused dialog still holds the rows of its last use.
        dialog->Regions.clear();
        dialog->RegionNames.clear();
        for (const SnapshotRegion& r : owner->regions) {
            dialog->Regions.append({r.start, r.size});
            dialog->RegionNames.append(r.name);
        }
        if (owner->regions.isEmpty()) dialog->LoadDefaultRegions();
        dialog->UpdateTable();
        dialog->ClickedButton = ButtonNone;
        // On a cancel the owner's regions and its saved flag stay as they were.
        if (dialog->exec() != QDialog::Accepted) return;
        owner->regions.clear();
        for (int i = 0; i < dialog->Regions.size(); ++i)
            owner->regions.append({dialog->RegionNames.value(i), dialog->Regions[i].start, dialog->Regions[i].size});
        // Save only sets this flag; the callback itself writes nothing to the project.
        owner->regionsSavedToProject = dialog->ClickedButton == ButtonSave;
    });
}
