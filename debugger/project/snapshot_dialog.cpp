// The snapshot dialog.
#include "snapshot_dialog.h"

#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QPushButton>
#include "gui_util.h"
#include "settings_access.h"
#include <QVBoxLayout>

#include "app_log.h"
#include "script_host.h"
#include "snapshot.h"
#include "text_util.h"

namespace {

// Project setting that holds the mask from GetFlags; LoadSettings and SaveSettings must use the
// same key.
const QString kFlagsKey = QStringLiteral("AppData/SnapshotDialog/Flags");

// The prefix is added after toUpper, so the x stays lower case: 536870912 becomes 0x20000000.
// ConfigureUser can read this form back, as base 16 parsing accepts the prefix.
QString Hex(uint64_t v) { return QStringLiteral("0x") + QString::number(v, 16).toUpper(); }

// Selection dialogs installed from outside. While one is null, its Select button does nothing.
CSnapshotDialog::SelectionDialogFn g_regionDialog = nullptr;
CSnapshotDialog::SelectionDialogFn g_registerDialog = nullptr;

}  // namespace

// Builds one dialog for both saving and loading; SetMode later shows either the part boxes or the
// info labels. LoadSettings runs last because it changes the file text and the boxes, and the
// slots this triggers use the OK button and the Select All box.
CSnapshotDialog::CSnapshotDialog(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("SnapshotDialog"));
    resize(309, 421);
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(8, 8, 8, 8);

    m_saveFrame = new QWidget(this);
    auto* saveGrid = new QGridLayout(m_saveFrame);
    selectAll = new QCheckBox(tr("Select All"), m_saveFrame);
    saveGrid->addWidget(selectAll, 0, 0);
    auto* target = new QGroupBox(tr("Target State"), m_saveFrame);
    auto* targetGrid = new QGridLayout(target);
    auto* session = new QGroupBox(tr("Session Data"), m_saveFrame);
    auto* sessionGrid = new QGridLayout(session);
    // The order is a contract: index i stands for bit i of the SNAP_SAVE_NO_ flags, so Memory
    // Regions is 1 and Console Log is 64. Inserting or moving a name would change the meaning of
    // stored settings and of the mask given to a save.
    const char* names[] = {"Memory Regions", "Registers", "Trace", "Power Graphs", "Data Graphs", "Terminal Log", "Console Log"};
    for (const char* n : names) {
        // Created without a parent; adding the box to a group's layout below hands over ownership.
        auto* box = new QCheckBox(tr(n));
        box->setChecked(true);
        partBoxes << box;
        connect(box, &QCheckBox::stateChanged, this, &CSnapshotDialog::UpdateCheckboxSelectAll);
    }
    partBoxes[0]->setToolTip(tr("Target RAM areas"));
    partBoxes[1]->setToolTip(tr("Base and floating-point CPU registers"));
    targetGrid->addWidget(partBoxes[0], 0, 0);
    buttonSelectMem = new QPushButton(tr("Select..."), target);
    buttonSelectMem->setObjectName(QStringLiteral("buttonSelectMem"));
    connect(buttonSelectMem, &QPushButton::clicked, this, &CSnapshotDialog::OnButtonSelectRegionsClicked);
    targetGrid->addWidget(buttonSelectMem, 0, 1);
    targetGrid->addWidget(partBoxes[1], 1, 0);
    buttonSelectRegs = new QPushButton(tr("Select..."), target);
    buttonSelectRegs->setObjectName(QStringLiteral("buttonSelectRegs"));
    connect(buttonSelectRegs, &QPushButton::clicked, this, &CSnapshotDialog::OnButtonSelectRegsClicked);
    targetGrid->addWidget(buttonSelectRegs, 1, 1);
    // Display order differs from bit order here, so the indexes are deliberately not consecutive.
    sessionGrid->addWidget(partBoxes[2], 0, 0);
    sessionGrid->addWidget(partBoxes[5], 0, 1);
    sessionGrid->addWidget(partBoxes[4], 1, 0);
    sessionGrid->addWidget(partBoxes[6], 1, 1);
    sessionGrid->addWidget(partBoxes[3], 2, 0);
    saveGrid->addWidget(target, 1, 0);
    saveGrid->addWidget(session, 2, 0);
    grid->addWidget(m_saveFrame, 0, 0, 1, 2);

    m_fileGroup = new QGroupBox(tr("Output File"), this);
    auto* fileRow = new QHBoxLayout(m_fileGroup);
    m_file = new QLineEdit(m_fileGroup);
    fileRow->addWidget(m_file);
    grid->addWidget(m_fileGroup, 2, 0, 1, 2);

    m_infoGroup = new QGroupBox(tr("Snapshot Info"), this);
    auto* infoRow = new QHBoxLayout(m_infoGroup);
    labelProperty = new QLabel(m_infoGroup);
    labelValue = new QLabel(m_infoGroup);
    for (QLabel* l : {labelProperty, labelValue}) {
        l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        l->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        infoRow->addWidget(l);
    }
    grid->addWidget(m_infoGroup, 3, 0, 1, 2);
    grid->setRowStretch(4, 1);
    buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    grid->addWidget(buttons, 5, 0, 1, 2);

    connect(m_file, &QLineEdit::textChanged, this, &CSnapshotDialog::OnFilePathInputChanged);
    connect(buttons, &QDialogButtonBox::accepted, this, &CSnapshotDialog::OnButtonOkClicked);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(selectAll, &QCheckBox::stateChanged, this, &CSnapshotDialog::OnCheckboxSelectAllToggled);
    LoadSettings();
}

// The boxes are child widgets, which the base class deletes only after this body, so their states
// can still be read.
CSnapshotDialog::~CSnapshotDialog() { SaveSettings(); }

void CSnapshotDialog::SetRegionDialog(SelectionDialogFn dialog) { g_regionDialog = dialog; }
void CSnapshotDialog::SetRegisterDialog(SelectionDialogFn dialog) { g_registerDialog = dialog; }

void CSnapshotDialog::OnButtonSelectRegionsClicked() {
    if (g_regionDialog) g_regionDialog(this);
}

void CSnapshotDialog::OnButtonSelectRegsClicked() {
    if (g_registerDialog) g_registerDialog(this);
}

// Created on the first call, without a parent, and shared by all later callers, who must not
// delete it.
CSnapshotDialog* CSnapshotDialog::GetInstance() {
    static CSnapshotDialog* dialog = new CSnapshotDialog();
    return dialog;
}

// The date has day resolution, so a second save on the same day proposes the same name;
// OnButtonOkClicked then asks before replacing the file.
QString CSnapshotDialog::DefaultFileName() {
    const QString name = GuiUtil::GetFileName(GuiUtil::GetPathWithoutExtension(g_ProjectScriptPath));
    return name + QLatin1Char('_') + QDate::currentDate().toString(QStringLiteral("yyMMdd")) +
           QStringLiteral(".hsnap");
}

void CSnapshotDialog::LoadSettings() {
    const QString folder = g_ProjectScriptDir.isEmpty() ? QDir::homePath() : g_ProjectScriptDir;
    // If the folder does not exist, the bare name is used, which resolves against the working
    // directory.
    m_file->setText(QFileInfo(folder).isDir() ? folder + QLatin1Char('/') + DefaultFileName() : DefaultFileName());
    const uint32_t flags = PROJECT_SettingValue(kFlagsKey).toUInt();
    // A set bit means the part is left out: 5 (1 + 4) unchecks Memory Regions and Trace. A value
    // that does not convert to a number gives 0, which checks every box.
    for (int bit = 0; bit < partBoxes.size(); ++bit) partBoxes[bit]->setChecked(!(flags & (1u << bit)));
    // Needed because setChecked signals only real changes: when all boxes were already checked,
    // nothing else would bring Select All up to date.
    UpdateCheckboxSelectAll();
}

void CSnapshotDialog::SaveSettings() const { PROJECT_SetSetting(kFlagsKey, GetFlags()); }

void CSnapshotDialog::SetMode(bool save) {
    m_save = save;
    m_saveFrame->setVisible(save);
    m_infoGroup->setVisible(!save);
    m_fileGroup->setTitle(save ? tr("Output File") : tr("File"));
    setWindowTitle(save ? tr("Save Debug Snapshot") : tr("Load Debug Snapshot"));
    // The same text can be acceptable for saving but not for loading, and switching mode emits no
    // textChanged, so the check is repeated here.
    OnFilePathInputChanged();
}

// Inverse of LoadSettings: unchecked boxes set bits. With only Registers and Console Log unchecked
// the result is 2 + 64 = 66.
uint32_t CSnapshotDialog::GetFlags() const {
    uint32_t flags = 0;
    for (int bit = 0; bit < partBoxes.size(); ++bit) {
        if (!partBoxes[bit]->isChecked()) flags |= 1u << bit;
    }
    return flags;
}

// Decides whether OK is enabled. Saving needs only a non-empty path; loading needs a regular file
// whose description can be read. In load mode the file is therefore opened again on every edit of
// the path.
void CSnapshotDialog::OnFilePathInputChanged() {
    bool ok = !m_file->text().isEmpty();
    if (!m_save) {
        // SNAP_ReadInfo is specified for a buffer of 10,000 bytes.
        QByteArray info(10000, 0);
        if (SNAP_ReadInfo(m_file->text().toUtf8().constData(), info.data(), static_cast<int>(info.size())) == 0) {
            QStringList properties, values;
            for (const QString& line : QString::fromUtf8(info.constData()).split(QLatin1Char('\n'))) {
                // Text before the first tab goes left, the rest right. A line without a tab still
                // adds an empty value, so both labels keep the same number of lines and the rows
                // stay aligned.
                properties << line.section(QLatin1Char('\t'), 0, 0).trimmed();
                values << line.section(QLatin1Char('\t'), 1).trimmed();
            }
            labelProperty->setText(properties.join(QLatin1Char('\n')));
            labelValue->setText(values.join(QLatin1Char('\n')));
        } else {
            labelValue->clear();
            labelProperty->setText(tr("not a valid snapshot file"));
            ok = false;
        }
        ok = ok && QFileInfo(m_file->text()).isFile();
    }
    buttons->button(QDialogButtonBox::Ok)->setEnabled(ok);
}

// Works from the state before the click, kept in m_selectAllState, because the box has already
// moved on when the signal arrives, possibly to the partial state. Unchecked leads to checking
// all; checked or partial leads to clearing all.
void CSnapshotDialog::OnCheckboxSelectAllToggled() {
    if (m_updating) return;
    const bool check = m_selectAllState == Qt::Unchecked;
    // Without this guard each setChecked would run UpdateCheckboxSelectAll in mid-loop, and
    // setting Select All would re-enter this slot.
    m_updating = true;
    for (QCheckBox* box : partBoxes) {
        // Disabled boxes can be cleared but are not checked.
        if (box->isEnabled() || !check) box->setChecked(check);
    }
    selectAll->setCheckState(check ? Qt::Checked : Qt::Unchecked);
    m_updating = false;
    m_selectAllState = selectAll->checkState();
}

// Derives Select All from the parts: 7 of 7 gives checked, 0 unchecked, 3 partial. The guard keeps
// setCheckState from triggering OnCheckboxSelectAllToggled, which would overwrite the parts.
void CSnapshotDialog::UpdateCheckboxSelectAll() {
    if (m_updating) return;
    int checked = 0;
    for (QCheckBox* box : partBoxes) checked += box->isChecked() ? 1 : 0;
    m_updating = true;
    selectAll->setCheckState(checked == partBoxes.size() ? Qt::Checked : checked == 0 ? Qt::Unchecked : Qt::PartiallyChecked);
    m_updating = false;
    m_selectAllState = selectAll->checkState();
}

void CSnapshotDialog::OnButtonOkClicked() {
    if (m_save && QFileInfo::exists(m_file->text())) {
        const auto answer = QMessageBox::question(this, windowTitle(),
                                                  tr("%1 already exists.\nDo you want to replace it?").arg(QFileInfo(m_file->text()).fileName()));
        // Anything but Yes leaves the dialog open, so another name can be entered.
        if (answer != QMessageBox::Yes) return;
    }
    accept();
}

// Regions and registers are handled independently: a selection marked as saved to the project is
// written from the current list, otherwise the lines accepted by ConfigureUser are returned
// verbatim. A selection changed without that mark thus leaves the stored lines alone.
QString CSnapshotDialog::GetUserConfigStr() const {
    QStringList lines;
    if (regionsSavedToProject) {
        for (const SnapshotRegion& r : regions) {
            lines << QStringLiteral("SnapshotMemoryRegion=") + UtilQuote(r.name) + QStringLiteral(", Address=") + Hex(r.start) +
                         QStringLiteral(", Size=") + Hex(r.size);
        }
    } else {
        lines << m_regionLines;
    }
    if (registersSavedToProject) {
        for (const QString& name : registers) lines << QStringLiteral("SnapshotRegister=") + UtilQuote(name);
    } else {
        lines << m_registerLines;
    }
    return lines.join(QLatin1Char('\n'));
}

void CSnapshotDialog::ResetContent() {
    regions.clear();
    registers.clear();
    regionsSavedToProject = false;
    registersSavedToProject = false;
    m_regionLines.clear();
    m_registerLines.clear();
    // Emits textChanged if there was text, which disables OK.
    m_file->clear();
}

// Takes the selection from user file lines and keeps the raw lines for GetUserConfigStr. A list is
// replaced only if matching lines occur; otherwise the earlier selection stays.
void CSnapshotDialog::ConfigureUser(const QStringList& lines) {
    m_regionLines.clear();
    m_registerLines.clear();
    bool firstRegion = true;
    QStringList names;
    qsizetype regionCount = 0, registerCount = 0;
    for (int n = 0; n < lines.size(); ++n) {
        const QString& line = lines[n];
        if (line.startsWith(QLatin1String("SnapshotMemoryRegion"))) {
            // Counted before parsing, so malformed lines use up the limit too. Lines beyond it are
            // neither parsed nor kept.
            if (++regionCount > kMaxUserFileRegions) continue;
            if (firstRegion) regions.clear();
            firstRegion = false;
            // Stored before validation, so a line that fails to parse is still written back
            // unchanged.
            m_regionLines << line;
            QStringList values;
            qsizetype at = 1;
            // Values are taken by position, not by key: each runs from the next equals sign to the
            // next comma or the line end. Name RAM, Address=0x20000000, Size=0x8000 yields those
            // three values in order.
            for (int i = 0; i < 3; ++i) {
                const qsizetype eq = line.indexOf(QLatin1Char('='), at);
                if (eq < 0) break;
                qsizetype end = line.indexOf(QLatin1Char(','), eq + 1);
                if (end < 0) end = line.size();
                values << UtilUnquote(line.mid(eq + 1, end - eq - 1).trimmed());
                at = end;
            }
            if (values.size() < 3) continue;
            bool okStart = false, okSize = false;
            // Base 16 applies with or without the prefix, so 1000 means 4096.
            const uint64_t start = values[1].toULongLong(&okStart, 16);
            uint64_t size = values[2].toULongLong(&okSize, 16);
            if (!okStart || !okSize) {
                LogWarning(QStringLiteral("Invalid argument ") + (!okStart ? values[1] : values[2]) +
                           QStringLiteral(" at user file line ") + QString::number(n));
                continue;
            }
            // A range whose end wraps past 64 bits keeps its entry but gets size 0: start
            // 0xFFFFFFFFFFFFF000 plus 0x2000 gives 0x1000, which is below the start.
            if (size == 0 || start + size < start) size = 0;
            regions.append({values[0], start, size});
        } else if (line.startsWith(QLatin1String("SnapshotRegister"))) {
            if (++registerCount > kMaxUserFileRegisters) continue;
            const qsizetype eq = line.indexOf(QLatin1Char('='));
            if (eq < 0) {
                LogWarning(QStringLiteral("Invalid format at user file line ") + QString::number(n));
                continue;
            }
            const QString name = UtilUnquote(line.mid(eq + 1).trimmed());
            // Unlike regions, a raw register line is kept only when its name is non-empty and new,
            // so duplicates vanish from the written lines as well.
            if (!name.isEmpty() && !names.contains(name)) {
                names << name;
                m_registerLines << line;
            }
        }
    }
    if (!names.isEmpty()) registers = names;
}
