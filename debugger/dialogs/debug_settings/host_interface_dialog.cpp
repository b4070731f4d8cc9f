/*
 * Lets the user choose how the host reaches the target: USB (1), TCP/IP (2), GDB server (4) or
 * simulator (8), the same codes as the ConnectMode key. SetSettingsText fills the widgets from the
 * whole settings text and remembers what it loaded; GetSettingsText builds the "HostInterface"
 * section, taking untouched or hidden values from that memory. UpdateControls derives visibility
 * and the OK button from the checked kind and the field texts. Probe tables and edit fields follow
 * each other through signals, which work only after ConnectSignals has run. The opener learns the
 * outcome from `accepted`.
 */
#include "host_interface_dialog.h"

#include <algorithm>

#include <QApplication>
#include <QButtonGroup>
#include <QCursor>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QStyle>
#include <QVBoxLayout>

#include <cstring>
#include <vector>

#include "debug_settings_text.h"
#include "device.h"
#include "gui_widgets.h"
#include "preference_fonts.h"
#include "sim_memory_table.h"
#include "sysvar.h"

namespace {

// Where a simulator listens unless the settings name another port (the device
// configuration's default address).
const QString kDefaultSimulatorAddress = QStringLiteral("localhost:2331");

constexpr int kFontApp = 0;

// The table is created without a parent; the layout it is added to later gives it one, and with it
// an owner.
QTableWidget* MakeProbeTable(const char* name, const QStringList& headers) {
    auto* t = new QTableWidget(0, int(headers.size()));
    t->setObjectName(QLatin1String(name));
    t->setHorizontalHeaderLabels(headers);
    t->setEditTriggers(QAbstractItemView::NoEditTriggers);
    t->setSelectionBehavior(QAbstractItemView::SelectRows);
    t->setSelectionMode(QAbstractItemView::SingleSelection);
    t->setFocusPolicy(Qt::StrongFocus);
    // Tab leaves the table instead of stepping through its cells, which the dialog's tab order
    // relies on.
    t->setTabKeyNavigation(false);
    t->verticalHeader()->hide();
    t->horizontalHeader()->setHighlightSections(false);
    t->horizontalHeader()->setStretchLastSection(true);
    const int height = GuiUtil::GetLineHeight(kFontApp) + 7;
    t->verticalHeader()->setDefaultSectionSize(height);
    t->horizontalHeader()->setMaximumHeight(height);
    return t;
}

// A decimal number that fits 32 bits unsigned.
bool ReadSerialNo(const QString& text, uint32_t* value) {
    // An empty text is no number here; callers that allow an empty field test for that themselves.
    // On failure `*value` is left untouched.
    if (text.isEmpty()) return false;
    // isDigit also accepts the digits of other scripts, hence the second test. Signs and blanks
    // are refused too, although toULongLong would accept some of them.
    for (QChar c : text)
        if (!c.isDigit() || c.unicode() > '9') return false;
    bool ok = false;
    const qulonglong v = text.toULongLong(&ok, 10);
    // 4294967295 is the largest number accepted; 4294967296 fits the 64-bit result but is refused.
    if (!ok || v > 0xFFFFFFFFull) return false;
    *value = uint32_t(v);
    return true;
}

bool EnumerationAllowed() { return SYSVAR_GetValueU64(VAR_ALLOW_ENUMERATE_EMUS) != 0; }

void CentreOnActiveWindow(QWidget* dialog) {
    // Without an active window, or when the dialog itself is the active one, the mouse position
    // serves as the centre.
    QWidget* active = QApplication::activeWindow();
    const QPoint centre = active && active != dialog ? active->geometry().center() : QCursor::pos();
    const int titleBar = dialog->style()->pixelMetric(QStyle::PM_TitleBarHeight);
    // move() places the window frame while rect() covers only the inside, so the title bar and a
    // small border are subtracted. For a centre of (800, 500), a 620 x 620 dialog and a title bar
    // of 24, the frame goes to (488, 164).
    dialog->move(centre - dialog->rect().center() - QPoint(3, 3 + titleBar));
}

}  // namespace

// Takes the first button box found anywhere below the dialog. The result is null for a null
// dialog, without a box, or for a box without an OK button, so callers have to check it.
QPushButton* GetDialogOkButton(QWidget* dialog) {
    auto* box = dialog ? dialog->findChild<QDialogButtonBox*>() : nullptr;
    return box ? box->button(QDialogButtonBox::Ok) : nullptr;
}

// Only builds and arranges the widgets. No signal is connected yet, so the initial USB choice made
// here triggers nothing.
CHostInterfaceDialog::CHostInterfaceDialog(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("HostInterfaceDialog"));
    setWindowTitle(QStringLiteral("Host Interface Settings"));
    setWindowIcon(QIcon(QStringLiteral(":/Resources/Icons/plug-connect.png")));
    resize(620, 620);

    auto* hostGroup = new QGroupBox(QStringLiteral("Host Interface"));
    hostGroup->setObjectName(QStringLiteral("groupBoxHostInterface"));
    auto radio = [](const char* name, const char* text) {
        auto* r = new QRadioButton(QLatin1String(text));
        r->setObjectName(QLatin1String(name));
        return r;
    };
    auto field = [](const char* labelName, const char* labelText, const char* editName, QLabel** label,
                    QLineEdit** edit) {
        *label = new QLabel(QLatin1String(labelText));
        (*label)->setObjectName(QLatin1String(labelName));
        *edit = new QLineEdit;
        (*edit)->setObjectName(QLatin1String(editName));
    };
    radioButtonUSB = radio("radioButtonUSB", "USB  ");
    radioButtonIP = radio("radioButtonIP", "TCP/IP  ");
    radioButtonGdbServer = radio("radioButtonGdbServer", "GDB Server  ");
    radioButtonSimulator = radio("radioButtonSimulator", "Simulator");
    radioButtonUSB->setChecked(true);
    field("labelSerialNo", "Serial No:", "lineEditSerialNo", &labelSerialNo, &lineEditSerialNo);
    field("labelHostName", "IP Address: ", "lineEditHostName", &labelHostName, &lineEditHostName);
    field("labelGdbServerHostName", "IP Address:Port Number: ", "lineEditGdbServerHostName", &labelGdbServerHostName,
          &lineEditGdbServerHostName);
    auto* group = new QButtonGroup(this);
    group->setExclusive(true);
    for (QRadioButton* r : {radioButtonUSB, radioButtonIP, radioButtonGdbServer, radioButtonSimulator})
        group->addButton(r);
    // Measured with the widest dotted address in the field's own font, so that an address is not
    // cut off.
    const int fieldWidth = lineEditHostName->fontMetrics().horizontalAdvance(QStringLiteral("999.999.999.999"));
    lineEditHostName->setMinimumWidth(fieldWidth + 20);
    lineEditGdbServerHostName->setMinimumWidth(fieldWidth + 20);
    lineEditSerialNo->setMinimumWidth(fieldWidth);

    auto* hostGrid = new QGridLayout(hostGroup);
    hostGrid->addWidget(radioButtonUSB, 0, 0);
    hostGrid->addWidget(labelSerialNo, 0, 1);
    hostGrid->addWidget(lineEditSerialNo, 0, 2);
    hostGrid->addWidget(radioButtonIP, 1, 0);
    hostGrid->addWidget(labelHostName, 1, 1);
    hostGrid->addWidget(lineEditHostName, 1, 2);
    hostGrid->addWidget(radioButtonGdbServer, 2, 0);
    hostGrid->addWidget(labelGdbServerHostName, 2, 1);
    hostGrid->addWidget(lineEditGdbServerHostName, 2, 2);
    hostGrid->addWidget(radioButtonSimulator, 3, 0);
    // The empty fourth column takes the spare width, which keeps labels and fields together on the
    // left.
    hostGrid->setColumnStretch(3, 1);

    // Taken from the size set by resize() above, since no layout has run yet. It gives 571, so the
    // USB columns are 182 wide each and the IP columns 137; the last column of each table then
    // stretches over the rest.
    const int w = width() - 49;
    tableWidgetUSB = MakeProbeTable("tableWidgetUSB", {QStringLiteral("Product"), QStringLiteral("Nickname"),
                                                       QStringLiteral("Serial No")});
    for (int c = 0; c < 3; ++c) tableWidgetUSB->setColumnWidth(c, int(w * 0.32));
    tableWidgetIP = MakeProbeTable("tableWidgetIP", {QStringLiteral("Product"), QStringLiteral("Nickname"),
                                                     QStringLiteral("Serial No"), QStringLiteral("IP Address")});
    for (int c = 0; c < 4; ++c) tableWidgetIP->setColumnWidth(c, int(w * 0.24));
    groupBoxUSB = new QGroupBox(QStringLiteral("Emulators connected via USB"));
    groupBoxUSB->setObjectName(QStringLiteral("groupBoxUSB"));
    (new QVBoxLayout(groupBoxUSB))->addWidget(tableWidgetUSB);
    groupBoxIP = new QGroupBox(QStringLiteral("Emulators connected via TCP/IP"));
    groupBoxIP->setObjectName(QStringLiteral("groupBoxIP"));
    (new QVBoxLayout(groupBoxIP))->addWidget(tableWidgetIP);
    groupBoxGdbServer = new QGroupBox;
    groupBoxGdbServer->setObjectName(QStringLiteral("groupBoxGdbServer"));

    groupBoxSimulator = new QGroupBox(QStringLiteral("Simulator Configuration"));
    groupBoxSimulator->setObjectName(QStringLiteral("groupBoxSimulator"));
    comboBoxSimulatorCore = new QComboBox;
    comboBoxSimulatorCore->setObjectName(QStringLiteral("comboBoxSimulatorCore"));
    comboBoxSimulatorCore->addItems(SimCoreNames());
    tableWidgetSimulatorMemory = new CSimMemoryTable;
    tableWidgetSimulatorMemory->setObjectName(QStringLiteral("tableWidgetSimulatorMemory"));
    auto* labelAddSimOptions = new QLabel(QStringLiteral("Additional Options"));
    labelAddSimOptions->setObjectName(QStringLiteral("labelAddSimOptions"));
    lineEditAddSimOptions = new QLineEdit;
    lineEditAddSimOptions->setObjectName(QStringLiteral("lineEditAddSimOptions"));
    pushButtonResetSimConfig = new QPushButton(QStringLiteral("Reload device information"));
    pushButtonResetSimConfig->setObjectName(QStringLiteral("pushButtonResetSimConfig"));
    auto* simGrid = new QGridLayout(groupBoxSimulator);
    simGrid->addWidget(comboBoxSimulatorCore, 0, 0);
    simGrid->addWidget(pushButtonResetSimConfig, 0, 1);
    simGrid->addWidget(tableWidgetSimulatorMemory, 1, 0, 1, 2);
    simGrid->addWidget(labelAddSimOptions, 2, 0, 1, 2);
    simGrid->addWidget(lineEditAddSimOptions, 3, 0, 1, 2);

    buttonBox = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, Qt::Horizontal);
    buttonBox->setObjectName(QStringLiteral("buttonBox"));

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(hostGroup);
    layout->addWidget(groupBoxUSB, 1);
    layout->addWidget(groupBoxIP, 1);
    layout->addWidget(groupBoxGdbServer, 1);
    layout->addWidget(groupBoxSimulator, 1);
    layout->addWidget(buttonBox);
    // Qt links only widgets of the same window, so these calls have to follow the layouts, which
    // put the widgets into the dialog.
    setTabOrder(buttonBox, radioButtonUSB);
    setTabOrder(radioButtonUSB, lineEditSerialNo);
    setTabOrder(lineEditSerialNo, radioButtonIP);
    setTabOrder(radioButtonIP, lineEditHostName);
    setTabOrder(lineEditHostName, tableWidgetUSB);
    setTabOrder(tableWidgetUSB, tableWidgetIP);
    GuiUtil::SetTableStyleSheet(this);
}

// To be called once per dialog; a second call would connect each slot again and run it twice per
// signal.
void CHostInterfaceDialog::ConnectSignals() {
    connect(lineEditSerialNo, &QLineEdit::textChanged, this, &CHostInterfaceDialog::OnTextBoxSerialNoEdited);
    connect(lineEditHostName, &QLineEdit::textChanged, this, &CHostInterfaceDialog::OnTextBoxHostNameEdited);
    connect(lineEditGdbServerHostName, &QLineEdit::textChanged, this,
            &CHostInterfaceDialog::OnTextBoxGdbServerHostNameEdited);
    // `clicked` comes from the user only, not from setChecked(). Loading settings therefore
    // neither resets the address field nor queries the probes through this slot.
    for (QRadioButton* r : {radioButtonUSB, radioButtonIP, radioButtonGdbServer, radioButtonSimulator})
        connect(r, &QRadioButton::clicked, this, &CHostInterfaceDialog::OnRadioButtonHostIFClicked);
    connect(buttonBox, &QDialogButtonBox::accepted, this, &CHostInterfaceDialog::OnAcceptButtonClicked);
    connect(buttonBox, &QDialogButtonBox::rejected, this, &CHostInterfaceDialog::OnRejectButtonClicked);
    connect(tableWidgetIP, &QTableWidget::currentCellChanged, this, &CHostInterfaceDialog::OnTableWidgetIPCellChanged);
    connect(tableWidgetUSB, &QTableWidget::currentCellChanged, this,
            &CHostInterfaceDialog::OnTableWidgetUSBCellChanged);
    // A second slot on the same signal. Slots run in the order of connection, so visibility and
    // the OK button are updated before the matching table row is looked up.
    for (QLineEdit* e : {lineEditSerialNo, lineEditHostName, lineEditGdbServerHostName})
        connect(e, &QLineEdit::textChanged, this, &CHostInterfaceDialog::OnEditBoxHostOptionTextChanged);
    connect(pushButtonResetSimConfig, &QPushButton::released, this,
            &CHostInterfaceDialog::OnButtonResetSimConfigPressed);
}

int CHostInterfaceDialog::GetHostInterface() const {
    if (radioButtonIP->isChecked()) return 2;
    if (radioButtonGdbServer->isChecked()) return 4;
    if (radioButtonSimulator->isChecked()) return 8;
    // USB is the answer when none of the other three is checked.
    return 1;
}

// Can be called at any time and as often as needed: it works everything out from the checked
// button and the field texts and changes no text the user entered.
void CHostInterfaceDialog::UpdateControls() {
    const int k = GetHostInterface();
    labelSerialNo->setVisible(k == 1);
    lineEditSerialNo->setVisible(k == 1);
    labelHostName->setVisible(k == 2);
    lineEditHostName->setVisible(k == 2);
    // The simulator is a GDB server too: its field names the port Kelvo starts it on.
    labelGdbServerHostName->setVisible(k == 4 || k == 8);
    lineEditGdbServerHostName->setVisible(k == 4 || k == 8);
    labelGdbServerHostName->setText(k == 8 ? QStringLiteral("localhost:Port Number: ")
                                           : QStringLiteral("IP Address:Port Number: "));
    // On the row of the kind it belongs to.
    if (auto* grid = qobject_cast<QGridLayout*>(labelGdbServerHostName->parentWidget()->layout())) {
        // addWidget moves a widget that the layout already holds, so the one label and field pair
        // changes between the two rows instead of existing twice.
        const int row = k == 8 ? 3 : 2;
        grid->addWidget(labelGdbServerHostName, row, 1);
        grid->addWidget(lineEditGdbServerHostName, row, 2);
    }
    groupBoxSimulator->setVisible(k == 8);
    groupBoxUSB->setVisible(k == 1);
    groupBoxIP->setVisible(k == 2);
    groupBoxGdbServer->setVisible(k == 4);
    uint32_t serial = 0;
    // The simulator has no test of its own, so OK stays enabled for it even with an empty address.
    bool ok = true;
    // An empty serial number is valid and means that none is prescribed. Anything else has to be a
    // 32-bit decimal number.
    if (k == 1) ok = lineEditSerialNo->text().isEmpty() || ReadSerialNo(lineEditSerialNo->text(), &serial);
    if (k == 2) ok = !lineEditHostName->text().isEmpty();
    if (k == 4) ok = !lineEditGdbServerHostName->text().isEmpty();
    // Disabling OK is what keeps a malformed serial number from being accepted; GetSettingsText
    // would quietly write 0 for it.
    if (QPushButton* okButton = GetDialogOkButton(this)) okButton->setEnabled(ok);
}

// Loads the whole settings text, not only the host section, because the simulator defaults depend
// on the device name. In each branch the radio button is set before its field, since the slot
// behind the field's signal picks the probe table by the checked button.
void CHostInterfaceDialog::SetSettingsText(const QString& text) {
    using namespace DebugSettings;
    const uint32_t mode = ReadNumber(text, "ConnectMode", 1);
    const QString simCore = ReadText(text, "SimCore"), simMemory = ReadText(text, "SimMemory");
    // Has to be set before the simulator part below, which looks up the device's core and memory
    // by this name.
    deviceName_ = ReadText(text, "DeviceName").remove(QLatin1Char('"'));
    if (mode == 2) {
        radioButtonIP->setChecked(true);
        lineEditHostName->setText(ReadText(text, "HostName"));
    } else if (mode == 1) {
        radioButtonUSB->setChecked(true);
        lineEditSerialNo->setText(ReadNumber(text, "UseSerialNo", 0) != 0
                                      ? QString::number(ReadNumber(text, "USBSerialNo", 0))
                                      : QString());
    } else if (mode == 4) {
        radioButtonGdbServer->setChecked(true);
        lineEditGdbServerHostName->setText(ReadText(text, "GdbServerHostName"));
    } else if (mode == 8) {
        radioButtonSimulator->setChecked(true);
        const QString address = ReadText(text, "GdbServerHostName");
        lineEditGdbServerHostName->setText(address.isEmpty() ? kDefaultSimulatorAddress : address);
    } else {
        // An unknown mode shows USB, but loadedMode_ keeps the unknown number. GetSettingsText
        // then sees a changed kind and takes its values from the widgets.
        radioButtonUSB->setChecked(true);
    }
    // Settings without any simulator data start from the values of the device. If only one of the
    // two is there, it is used and the other one is filled from the device.
    if (simCore.isEmpty() && simMemory.isEmpty()) {
        OnButtonResetSimConfigPressed();
    } else {
        QString core = simCore.trimmed();
        if (core.startsWith(QLatin1Char('"'))) core.remove(0, 1);
        if (core.endsWith(QLatin1Char('"'))) core.chop(1);
        // MatchFixedString compares whole names without regard to case.
        const int index = comboBoxSimulatorCore->findText(core, Qt::MatchFixedString);
        const int fallback = comboBoxSimulatorCore->findText(DeviceSimCoreName(deviceName_));
        // The named core is used when it is found beyond the first entry, otherwise the device's
        // own core, and the first entry when that is not in the list either.
        comboBoxSimulatorCore->setCurrentIndex(index > 0 ? index : fallback < 0 ? 0 : fallback);
        QVector<SimMemoryRegion> regions;
        if (simMemory.isEmpty())
            regions = DeviceSimMemoryRegions(deviceName_);
        else
            ParseSimMemoryText(simMemory, &regions);
        tableWidgetSimulatorMemory->SetRegions(regions, false);
    }
    lineEditAddSimOptions->setText(ReadText(text, "SimAddCmd"));
    loadedSimMemory_ = simMemory;
    // Read back from the table instead of keeping the parsed list, so that GetSettingsText later
    // compares two results of the same Regions() call. This must therefore come after the table is
    // filled.
    loadedRegions_ = simMemory.isEmpty() ? QVector<SimMemoryRegion>() : tableWidgetSimulatorMemory->Regions();
    loadedMode_ = mode;
    loadedText_ = text;
    // Needed even though the fields signal their changes: setText() with an unchanged text emits
    // nothing, and the signals may not be connected yet.
    UpdateControls();
}

// Starts with what the widgets hold and then puts back loaded values where the user could not have
// meant a change.
QString CHostInterfaceDialog::GetSettingsText() const {
    DebugSettings::HostInterfaceValues v;
    v.connectMode = GetHostInterface();
    uint32_t serial = 0;
    v.usbSerialNo = ReadSerialNo(lineEditSerialNo->text(), &serial) ? serial : 0;
    v.hostName = lineEditHostName->text();
    v.gdbServerHostName = lineEditGdbServerHostName->text();
    // The flag follows from the field alone: any text means that a particular probe is wanted.
    v.useSerialNo = !lineEditSerialNo->text().isEmpty();
    v.simCore = comboBoxSimulatorCore->currentText();
    v.simMemory = tableWidgetSimulatorMemory->GetSimMemoryText();
    v.simAddCmd = lineEditAddSimOptions->text();
    // What the user left alone keeps its own text.
    const QVector<SimMemoryRegion> regions = tableWidgetSimulatorMemory->Regions();
    // Regions count as unchanged when number, order, type, address and size all agree. The loaded
    // text is then returned as it was, which keeps its spelling of the numbers.
    const bool sameRegions =
        !loadedSimMemory_.isEmpty() && regions.size() == loadedRegions_.size() &&
        std::equal(regions.begin(), regions.end(), loadedRegions_.begin(), [](const auto& a, const auto& b) {
            return a.type == b.type && a.address == b.address && a.size == b.size;
        });
    if (sameRegions) v.simMemory = loadedSimMemory_;
    // The same kind: the fields the dialog does not show (the simulator's
    // address, the other kinds' fields) stay as loaded. A simulator newly
    // chosen gets its default port.
    if (v.connectMode == int(loadedMode_)) {
        using DebugSettings::ReadNumber;
        using DebugSettings::ReadText;
        // With TCP/IP loaded and still chosen, for example, the host name comes from its field,
        // while the serial number and the GDB server address come from the loaded text. After a
        // change of kind this block is skipped, and the hidden fields are written as they stand.
        if (v.connectMode != 1) {
            v.usbSerialNo = ReadNumber(loadedText_, "USBSerialNo", 0);
            v.useSerialNo = ReadNumber(loadedText_, "UseSerialNo", 0) != 0;
        }
        if (v.connectMode != 2) v.hostName = ReadText(loadedText_, "HostName");
        if (v.connectMode != 4 && v.connectMode != 8) v.gdbServerHostName = ReadText(loadedText_, "GdbServerHostName");
    }
    // Empty when the section exceeds kMaxSectionBytes, for instance through a long memory list, so
    // the caller has to check the result.
    return DebugSettings::WriteHostInterfaceSection(v);
}

// `records` must hold at least as many records as are shown, that is n, capped at
// kProbeListMaxRecords. A negative n stands for a failed query and reads no record.
void FillProbeTable(QTableWidget* table, int n, const uint8_t* records) {
    if (n == 0) return;  // nothing found: the list stays as it is
    // The library counts every probe it finds, but only the records it filled have texts.
    n = std::min(n, kProbeListMaxRecords);
    // A negative n never equals a row count, so a failed query always enters this block: five rows
    // stay five rows, but with blank cells, and the return below ends the work.
    if (n != table->rowCount()) {
        // Another count: new empty cells (a failed query keeps the rows, without texts).
        table->clearContents();
        if (n > 0) table->setRowCount(n);
        for (int row = 0; row < table->rowCount(); ++row)
            for (int column = 0; column < table->columnCount(); ++column) {
                auto* cell = new QTableWidgetItem;
                cell->setTextAlignment(Qt::AlignCenter);
                table->setItem(row, column, cell);
            }
        if (n < 0) return;
    }
    // The same count: the cells are reused, so the current row and the selection stay.
    for (int row = 0; row < n; ++row) {
        // Each record yields four texts. The USB table has three columns and so drops the IP
        // address.
        const QStringList texts = DebugSettings::ProbeRecordTexts(records + size_t(row) * kProbeListRecordSize);
        for (int column = 0; column < table->columnCount(); ++column)
            if (QTableWidgetItem* cell = table->item(row, column)) cell->setText(texts.value(column));
    }
}

void CHostInterfaceDialog::UpdateList(QTableWidget* table, int kind) {
    // Sized for the maximum, because the number of probes is known only after the call. The bytes
    // start as zero, so a record that was not filled shows empty names.
    std::vector<uint8_t> records(kProbeListMaxRecords * kProbeListRecordSize);
    FillProbeTable(table, CDevice::GetInstance()->GetProbeList(U32(kind), records.data()), records.data());
}

void CHostInterfaceDialog::UpdateUSBList() { UpdateList(tableWidgetUSB, 1); }
void CHostInterfaceDialog::UpdateIPList() { UpdateList(tableWidgetIP, 2); }

void CHostInterfaceDialog::RefreshCheckedList() {
    // Probe searches can be switched off by a system variable. The tables then keep their present
    // content, and the user types the address or serial number by hand.
    if (!EnumerationAllowed()) return;
    if (radioButtonIP->isChecked())
        UpdateIPList();
    else if (radioButtonUSB->isChecked())
        UpdateUSBList();
}

// The three field slots do the same thing, since each text can decide whether OK is enabled.
void CHostInterfaceDialog::OnTextBoxSerialNoEdited() { UpdateControls(); }
void CHostInterfaceDialog::OnTextBoxHostNameEdited() { UpdateControls(); }
void CHostInterfaceDialog::OnTextBoxGdbServerHostNameEdited() { UpdateControls(); }

void CHostInterfaceDialog::OnRadioButtonHostIFClicked() {
    // The simulator and a GDB server share the address field: each shows its own.
    const int k = GetHostInterface();
    if (k == 4 || k == 8) {
        const QString loaded = DebugSettings::ReadText(loadedText_, "GdbServerHostName");
        // The loaded address belongs to the kind it was loaded with. With mode 4 loaded, a click
        // on the simulator shows the default port and a click back restores the loaded address;
        // whatever was typed in between is replaced.
        const bool own = int(loadedMode_) == k && !loaded.isEmpty();
        lineEditGdbServerHostName->setText(own ? loaded : k == 8 ? kDefaultSimulatorAddress : QString());
    }
    UpdateControls();
    RefreshCheckedList();
}

void CHostInterfaceDialog::OnTableWidgetIPCellChanged(int row, int) {
    // Column 3 is the IP address. Row -1, when there is no current cell, or a missing cell clears
    // the field.
    QTableWidgetItem* cell = row >= 0 ? tableWidgetIP->item(row, 3) : nullptr;
    lineEditHostName->setText(cell ? cell->text() : QString());
}

void CHostInterfaceDialog::OnTableWidgetUSBCellChanged(int row, int) {
    // Column 2 is the serial number. Writing it runs the text slots, which select this row again;
    // that ends there, because setText() with the same text emits no signal.
    QTableWidgetItem* cell = row >= 0 ? tableWidgetUSB->item(row, 2) : nullptr;
    lineEditSerialNo->setText(cell ? cell->text() : QString());
}

void CHostInterfaceDialog::OnEditBoxHostOptionTextChanged(const QString& text) {
    // The table follows from the checked button, not from the field that changed. GDB server and
    // simulator have no table, so nothing is selected for them.
    QTableWidget* table = radioButtonUSB->isChecked() ? tableWidgetUSB
                          : radioButtonIP->isChecked() ? tableWidgetIP
                                                       : nullptr;
    if (!table) return;
    const int column = table == tableWidgetUSB ? 2 : 3;
    // Removes only the selection. The current cell stays, so the cell slots do not run and a
    // half-typed text is not overwritten.
    table->clearSelection();
    for (int row = 0; row < table->rowCount(); ++row) {
        if (table->item(row, column) && table->item(row, column)->text() == text) {
            // Makes the row current as well, which writes the cell's text, equal to the one typed,
            // back into the field. Only the first match is taken.
            table->selectRow(row);
            break;
        }
    }
}

void CHostInterfaceDialog::OnAcceptButtonClicked() {
    // close() does not give the dialog the result Accepted, so the opener has to read this flag
    // instead of the return value of exec().
    accepted = true;
    close();
}

void CHostInterfaceDialog::OnRejectButtonClicked() {
    accepted = false;
    close();
}

void CHostInterfaceDialog::OnButtonResetSimConfigPressed() {
    // Without a device there is nothing to look up, so core and memory table stay as they are.
    if (deviceName_.isEmpty()) return;
    const int core = comboBoxSimulatorCore->findText(DeviceSimCoreName(deviceName_));
    // A core missing from the list selects the first entry. The additional options are not part of
    // the reset.
    comboBoxSimulatorCore->setCurrentIndex(core < 0 ? 0 : core);
    tableWidgetSimulatorMemory->SetRegions(DeviceSimMemoryRegions(deviceName_), true);
}

void CHostInterfaceDialog::showEvent(QShowEvent* event) {
    // The base class comes first, so the dialog has its final size when it is centred. The probe
    // list is then queried at each showing, as probes may have been plugged in or removed
    // meanwhile.
    QDialog::showEvent(event);
    CentreOnActiveWindow(this);
    UpdateControls();
    RefreshCheckedList();
}
