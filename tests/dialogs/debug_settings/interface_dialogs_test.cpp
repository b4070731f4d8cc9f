// The host- and target-interface dialogs, offscreen: what a settings text
// loads, which input enables OK, the section each writes back, the probe
// tables, and the simulator set-up from the probe library stand-in's database.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "debug_settings_text.h"
#include "device.h"
#include "host_interface_dialog.h"
#include "sim_memory_table.h"
#include "sysvar.h"
#include "target_interface_dialog.h"

namespace {

using DebugSettings::ReadNumber;
using DebugSettings::ReadText;

// Drives the two interface dialogs through their widgets: SetSettingsText loads a text, clicks and
// typed input change the state, and the section from GetSettingsText is read back with ReadNumber
// and ReadText. Host and Target wrap bare keys in the elements the dialogs expect, and Host can
// add a device for the simulator defaults. OK and the table selection follow input through
// signals, so the fixtures call ConnectSignals and UpdateControls before a test relies on them.
// Probe tables are filled from hand-made records, and exec is run only where the accepted flag
// matters.
QString Host(const QString& keys, const QString& device = QString()) {
    return QStringLiteral("<HolvexSettings><HostInterface>%1</HostInterface><TargetDevice>%2</TargetDevice>"
                          "</HolvexSettings>")
        .arg(keys, device);
}

// gtest builds a new fixture for each test, so d_ starts untouched and typed text does not carry
// over.
class HostInterfaceDialogTest : public ::testing::Test {
protected:
    // Runs before the first fixture is constructed, and so before d_ exists. The last argument
    // overwrites a path already set in the environment.
    static void SetUpTestSuite() { setenv("KELVO_HOLVEX_INSTALL_PATH", KELVO_HOLVEX_DIR, 1); }
    void SetUp() override {
        d_.ConnectSignals();
        d_.UpdateControls();
    }
    bool OkEnabled() { return GetDialogOkButton(&d_)->isEnabled(); }
    CHostInterfaceDialog d_;
};

TEST_F(HostInterfaceDialogTest, LoadsTheKindAndOnlyItsField) {
    struct Case {
        const char* keys;
        // A pointer to member, because the table is built before the dialogs are: each row names a
        // button that is then looked up in that row's own dialog.
        QRadioButton* CHostInterfaceDialog::*radio;
        const char* serial;
        const char* host;
        const char* server;
    };
    // The first row carries two host names, and only the one belonging to TCP/IP may appear. A
    // serial number with UseSerialNo 0 stays hidden. Kind 16 falls back to USB, and its host name
    // is not shown.
    const Case cases[] = {
        {"<ConnectMode>0x2</ConnectMode><HostName>10.0.0.7</HostName><GdbServerHostName>x:1</GdbServerHostName>",
         &CHostInterfaceDialog::radioButtonIP, "", "10.0.0.7", ""},
        {"<ConnectMode>1</ConnectMode><UseSerialNo>1</UseSerialNo><USBSerialNo>0x75BCD15</USBSerialNo>",
         &CHostInterfaceDialog::radioButtonUSB, "123456789", "", ""},
        {"<ConnectMode>1</ConnectMode><UseSerialNo>0</UseSerialNo><USBSerialNo>55</USBSerialNo>",
         &CHostInterfaceDialog::radioButtonUSB, "", "", ""},
        {"<ConnectMode>4</ConnectMode><GdbServerHostName>localhost:2331</GdbServerHostName>",
         &CHostInterfaceDialog::radioButtonGdbServer, "", "", "localhost:2331"},
        // The simulator shows the port it is started on, its default when none is named.
        {"<ConnectMode>8</ConnectMode>", &CHostInterfaceDialog::radioButtonSimulator, "", "", "localhost:2331"},
        {"<ConnectMode>8</ConnectMode><GdbServerHostName>localhost:4000</GdbServerHostName>",
         &CHostInterfaceDialog::radioButtonSimulator, "", "", "localhost:4000"},
        {"<ConnectMode>16</ConnectMode><HostName>h</HostName>", &CHostInterfaceDialog::radioButtonUSB, "", "", ""},
        {"", &CHostInterfaceDialog::radioButtonUSB, "", "", ""},
    };
    for (const Case& c : cases) {
        // A new dialog for each row, so a field that should be empty cannot be hiding a text from
        // the row before.
        CHostInterfaceDialog d;
        d.ConnectSignals();
        d.SetSettingsText(Host(QLatin1String(c.keys)));
        EXPECT_TRUE((d.*c.radio)->isChecked()) << c.keys;
        EXPECT_EQ(d.lineEditSerialNo->text(), QLatin1String(c.serial)) << c.keys;
        EXPECT_EQ(d.lineEditHostName->text(), QLatin1String(c.host)) << c.keys;
        EXPECT_EQ(d.lineEditGdbServerHostName->text(), QLatin1String(c.server)) << c.keys;
        // The dialog is not shown here, so isVisible would be false for the group in each case;
        // isVisibleTo tells whether it would appear along with the dialog.
        EXPECT_EQ(d.groupBoxSimulator->isVisibleTo(&d), (d.*c.radio) == d.radioButtonSimulator) << c.keys;
    }
}

TEST_F(HostInterfaceDialogTest, OkFollowsTheFieldOfTheChosenKind) {
    struct Case {
        const char* serial;
        bool ok;
    };
    // The serial number must fit 32 unsigned bits: 4294967295 passes and 4294967296 does not. An
    // empty field is accepted, as it means that no particular probe is asked for.
    for (const Case& c : {Case{"", true}, Case{"0", true}, Case{"4294967295", true}, Case{"abc", false},
                          Case{"4294967296", false}, Case{"-1", false}, Case{"12 3", false}}) {
        d_.lineEditSerialNo->setText(QLatin1String(c.serial));
        EXPECT_EQ(OkEnabled(), c.ok) << c.serial;
    }
    // The serial field still holds "12 3" from the loop, so OK coming back once "h" is typed shows
    // that only the chosen kind's field is judged.
    d_.radioButtonIP->click();
    EXPECT_FALSE(OkEnabled()) << "TCP/IP without a host name";
    d_.lineEditHostName->setText("h");
    EXPECT_TRUE(OkEnabled());
    d_.radioButtonGdbServer->click();
    EXPECT_FALSE(OkEnabled());
    d_.radioButtonSimulator->click();
    EXPECT_TRUE(OkEnabled()) << "the simulator whatever the fields hold";
    d_.radioButtonIP->click();
    EXPECT_EQ(d_.lineEditHostName->text(), "h") << "switching kinds keeps the typed host name";
}

TEST_F(HostInterfaceDialogTest, WritesEveryFieldWhateverTheKind) {
    // Loaded as TCP/IP and then switched to USB: the host name must still be in the section, so
    // changing the kind does not throw away the other kind's value.
    d_.SetSettingsText(Host("<ConnectMode>2</ConnectMode><HostName>10.0.0.7</HostName>"));
    d_.radioButtonUSB->click();
    d_.lineEditSerialNo->setText("123456789");
    const QString section = d_.GetSettingsText();
    EXPECT_EQ(ReadNumber(section, "ConnectMode", 0), 1u);
    EXPECT_EQ(ReadNumber(section, "USBSerialNo", 0), 123456789u);
    // UseSerialNo has no widget of its own in this test; it follows from the serial field, 1 when
    // filled and 0 when cleared.
    EXPECT_EQ(ReadNumber(section, "UseSerialNo", 0), 1u);
    EXPECT_EQ(ReadText(section, "HostName"), "10.0.0.7");
    EXPECT_NE(section.indexOf("<USBSerialNo>0x75BCD15</USBSerialNo>"), -1);
    d_.lineEditSerialNo->clear();
    EXPECT_NE(d_.GetSettingsText().indexOf("<UseSerialNo>0x0</UseSerialNo>"), -1);
    EXPECT_NE(d_.GetSettingsText().indexOf("<USBSerialNo>0x0</USBSerialNo>"), -1);
}

TEST_F(HostInterfaceDialogTest, SimulatorFromTheTextOrTheDevice) {
    // The text wins over the device: the named core is Cortex-M33, while this device alone would
    // give Cortex-M4, as the next dialog shows.
    d_.SetSettingsText(Host("<ConnectMode>8</ConnectMode><SimCore>cortex-m33</SimCore>"
                            "<SimMemory>RX,0x0,0x80000;RWX,0x20000000,0x10000</SimMemory><SimAddCmd> -v </SimAddCmd>",
                            "<DeviceName>\"STM32F401CB\"</DeviceName>"));
    EXPECT_EQ(d_.comboBoxSimulatorCore->currentText(), "Cortex-M33") << "any case";
    // The table writes addresses and sizes with eight hexadecimal digits, so 0x80000 comes back as
    // 0x00080000.
    EXPECT_EQ(d_.tableWidgetSimulatorMemory->GetSimMemoryText(), "RX,0x00000000,0x00080000;RWX,0x20000000,0x00010000");
    EXPECT_EQ(d_.lineEditAddSimOptions->text(), " -v ");
    const QString section = d_.GetSettingsText();
    EXPECT_EQ(ReadText(section, "SimCore"), "Cortex-M33");
    EXPECT_EQ(ReadText(section, "SimAddCmd"), " -v ");

    // Nothing of the simulator in the text: the device's core and areas.
    CHostInterfaceDialog fresh;
    fresh.SetSettingsText(Host("<ConnectMode>8</ConnectMode>", "<DeviceName>\"STM32F401CB\"</DeviceName>"));
    EXPECT_EQ(fresh.comboBoxSimulatorCore->currentText(), "Cortex-M4");
    EXPECT_FALSE(fresh.tableWidgetSimulatorMemory->Regions().isEmpty());
    // "None" with regions: the device's core, not None.
    CHostInterfaceDialog none;
    // "None" counts as no choice of core even when regions are given. The text names no
    // ConnectMode either, so the simulator fields are filled although the dialog is on USB.
    none.SetSettingsText(Host("<SimCore>None</SimCore><SimMemory>RX,0x0,0x1000</SimMemory>",
                              "<DeviceName>STM32F401CB</DeviceName>"));
    EXPECT_EQ(none.comboBoxSimulatorCore->currentText(), "Cortex-M4");
}

TEST_F(HostInterfaceDialogTest, FortyRegionsDoNotFit) {
    QStringList entries;
    // The sizes are short here, but the table pads them: 40 entries of 25 characters and 39
    // separators make 1039 characters, over the 1,023 bytes a section may have.
    for (int i = 0; i < 40; ++i) entries << QStringLiteral("RWX,0x%1,0x1000").arg(0x20000000 + i * 0x1000, 0, 16);
    d_.SetSettingsText(Host("<ConnectMode>8</ConnectMode><SimCore>Cortex-M4</SimCore><SimMemory>" + entries.join(';') +
                            "</SimMemory>"));
    // The table itself takes all 40 regions; the refusal comes only when the section is written,
    // as an empty text.
    EXPECT_EQ(d_.tableWidgetSimulatorMemory->Regions().size(), 40);
    EXPECT_TRUE(d_.GetSettingsText().isEmpty());
}

// Builds the raw record array that FillProbeTable reads. It takes at most 100 serial numbers,
// since the buffer is fixed at that many records.
std::vector<uint8_t> ProbeRecords(const std::vector<uint32_t>& serials) {
    // The buffer has its full size however few serial numbers are given, and the unused records
    // stay zero.
    std::vector<uint8_t> records(100 * kProbeListRecordSize);
    for (size_t i = 0; i < serials.size(); ++i) {
        // The serial number lies at offset 0 in the machine's byte order and the address at offset
        // 12, first octet first. The texts at 50 and 82 have 32 bytes each, terminator included.
        // For i = 4 the address is 10.0.0.5.
        uint8_t* r = records.data() + i * kProbeListRecordSize;
        std::memcpy(r, &serials[i], 4);
        const uint8_t ip[4] = {10, 0, 0, uint8_t(i + 1)};
        std::memcpy(r + 12, ip, 4);
        std::snprintf(reinterpret_cast<char*>(r + 50), 32, "Probe PRO");
        std::snprintf(reinterpret_cast<char*>(r + 82), 32, "bench %zu", i);
    }
    return records;
}

// The steps build on each other: each fill meets the rows, current row and selection left by the
// one before, so their order matters.
TEST_F(HostInterfaceDialogTest, ProbeTablesRefillOrRebuild) {
    QTableWidget* usb = d_.tableWidgetUSB;
    std::vector<uint8_t> five = ProbeRecords({11, 22, 33, 44, 55});
    FillProbeTable(usb, 5, five.data());
    ASSERT_EQ(usb->rowCount(), 5);
    EXPECT_EQ(usb->item(1, 0)->text(), "Probe PRO");
    EXPECT_EQ(usb->item(1, 1)->text(), "bench 1");
    EXPECT_EQ(usb->item(1, 2)->text(), "22");
    FillProbeTable(d_.tableWidgetIP, 5, five.data());
    EXPECT_EQ(d_.tableWidgetIP->item(4, 3)->text(), "10.0.0.5");

    // Typing a listed serial number selects its row; a digit less clears the selection.
    d_.lineEditSerialNo->setText("33");
    // The selection follows the whole number, not its beginning: "33" selects row 2, and "3"
    // matches no probe although 33 starts with it.
    ASSERT_EQ(usb->selectionModel()->selectedRows().size(), 1);
    EXPECT_EQ(usb->selectionModel()->selectedRows().first().row(), 2);
    d_.lineEditSerialNo->setText("3");
    EXPECT_TRUE(usb->selectionModel()->selectedRows().isEmpty());
    // Picking a row fills the field.
    usb->setCurrentCell(3, 0);
    // The link works both ways: moving to row 3 writes its serial number, 44, into the field.
    EXPECT_EQ(d_.lineEditSerialNo->text(), "44");

    // An equal count rewrites the cells in place, which is why row 3 stays current while the last
    // row changes from 55 to 66. The records are a temporary that ends with this statement, so the
    // table must have copied the texts by then.
    FillProbeTable(usb, 5, ProbeRecords({11, 22, 33, 44, 66}).data());
    EXPECT_EQ(usb->currentRow(), 3) << "the same count keeps the current row";
    EXPECT_EQ(usb->item(4, 2)->text(), "66");
    FillProbeTable(usb, 0, nullptr);
    EXPECT_EQ(usb->rowCount(), 5) << "nothing found keeps the list";
    // Going from 5 rows to 3 takes the rebuild path, which must leave no row of the longer list
    // behind.
    FillProbeTable(usb, 3, ProbeRecords({7, 8, 9}).data());
    EXPECT_EQ(usb->rowCount(), 3);
    EXPECT_EQ(usb->item(2, 2)->text(), "9");
    // A negative count differs from 0: the three rows remain, but their texts are blanked.
    FillProbeTable(usb, -1, nullptr);
    EXPECT_EQ(usb->rowCount(), 3) << "a failed query keeps the rows";
    EXPECT_EQ(usb->item(2, 2)->text(), "");

    // The library counts more probes than the list holds: the full list shows, no blank rows.
    std::vector<uint32_t> serials(100);
    for (size_t i = 0; i < serials.size(); ++i) serials[i] = uint32_t(1000 + i);
    // The record buffer ends after 100 entries, so a count of 250 must be cut to 100 before it is
    // used as an index range. Row 99 showing 1099 proves that the last real record was still read.
    for (const int counted : {100, 101, 250}) {
        FillProbeTable(usb, counted, ProbeRecords(serials).data());
        ASSERT_EQ(usb->rowCount(), 100) << counted << " probes counted";
        EXPECT_EQ(usb->item(99, 2)->text(), "1099") << counted << " probes counted";
    }
}

TEST_F(HostInterfaceDialogTest, NoProbeQueryWhileEnumerationIsOff) {
    SYSVAR_ENTRY* e = SYSVAR_GetById(VAR_ALLOW_ENUMERATE_EMUS);
    ASSERT_NE(e, nullptr);
    SYSVAR_SetValue(e, 0, false);
    // Filling by hand is not blocked by the variable. The two rows serve as a marker: a query
    // started by the click could replace them.
    FillProbeTable(d_.tableWidgetUSB, 2, ProbeRecords({1, 2}).data());
    d_.radioButtonUSB->click();  // a click refreshes only while enumeration is allowed
    EXPECT_EQ(d_.tableWidgetUSB->rowCount(), 2);
    EXPECT_EQ(d_.tableWidgetIP->rowCount(), 0);
}

TEST_F(HostInterfaceDialogTest, EscapeLeavesTheAcceptedFlagFalse) {
    // exec blocks until the dialog closes, so the key press is queued first and is delivered once
    // the dialog's own event loop runs.
    QTimer::singleShot(0, [&] { QTest::keyClick(&d_, Qt::Key_Escape); });
    d_.exec();
    EXPECT_FALSE(d_.accepted);
    // The same dialog is run a second time, so the flag has to follow the latest way of closing.
    QTimer::singleShot(0, [&] { GetDialogOkButton(&d_)->click(); });
    d_.exec();
    EXPECT_TRUE(d_.accepted);
}

// ---- target interface --------------------------------------------------------------------

QString Target(const QString& keys) {
    return QStringLiteral("<HolvexSettings><TargetInterface>%1</TargetInterface></HolvexSettings>").arg(keys);
}

class TargetInterfaceDialogTest : public ::testing::Test {
protected:
    // Connects and updates before loading, so the loaded text already passes through live signals.
    // It suits only the unconnected state, since connected has to be set before UpdateControls.
    void Load(const QString& keys) {
        d_.ConnectSignals();
        d_.UpdateControls();
        d_.UpdateControls();
        d_.SetSettingsText(Target(keys));
    }
    bool OkEnabled() { return GetDialogOkButton(&d_)->isEnabled(); }
    CTargetInterfaceDialog d_;
};

// Needs neither a settings text nor signals: the list is there once the dialog is constructed. Its
// order counts too, and only these speeds can be chosen when a text is loaded.
TEST(TargetInterfaceSpeeds, TheListOfTheSystemVariable) {
    CTargetInterfaceDialog d;
    QStringList items;
    for (int i = 0; i < d.comboBoxSpeed->count(); ++i) items << d.comboBoxSpeed->itemText(i);
    EXPECT_EQ(items, QStringList({"1 kHz", "2 kHz", "5 kHz", "10 kHz", "20 kHz", "50 kHz", "100 kHz", "200 kHz",
                                  "500 kHz", "1 MHz", "2 MHz", "3 MHz", "4 MHz", "5 MHz", "8 MHz", "10 MHz", "12 MHz",
                                  "15 MHz", "20 MHz", "25 MHz", "50 MHz"}));
}

TEST_F(TargetInterfaceDialogTest, LoadsInterfaceSpeedAndChain) {
    struct Case {
        const char* keys;
        const char* tif;
        const char* speed;
        // Names the speed mode button by member pointer, for the same reason as in the host
        // dialog's table.
        QRadioButton* CTargetInterfaceDialog::*mode;
        bool chain;
        const char* position;
        const char* irPre;
    };
    // A speed that is not in the list, such as 4001, falls back to 1 MHz, and so does the word
    // Automatic. An unknown TargetIF 3 gives JTAG, but a missing one gives SWD. With both speed
    // flags set the dialog picks adaptive, unlike the summary text. A nonzero DRPre or IRPre ticks
    // the chain group even without MultipleTargets.
    const Case cases[] = {
        {"<TargetIF>1</TargetIF><Speed>4000</Speed>", "SWD", "4 MHz", &CTargetInterfaceDialog::radioButtonSpeedManual,
         false, "0", "0"},
        {"<TargetIF>7</TargetIF><Speed>4001</Speed>", "cJTAG", "1 MHz",
         &CTargetInterfaceDialog::radioButtonSpeedManual, false, "0", "0"},
        {"<TargetIF>3</TargetIF>", "JTAG", "1 MHz", &CTargetInterfaceDialog::radioButtonSpeedManual, false, "0", "0"},
        {"<TargetIF>0</TargetIF><Speed>Automatic</Speed><UseMaxSpeed>1</UseMaxSpeed>", "JTAG", "1 MHz",
         &CTargetInterfaceDialog::radioButtonSpeedAuto, false, "0", "0"},
        {"<UseAdaptive>1</UseAdaptive><UseMaxSpeed>1</UseMaxSpeed><Speed>50000</Speed>", "SWD", "50 MHz",
         &CTargetInterfaceDialog::radioButtonSpeedAdaptive, false, "0", "0"},
        {"<TargetIF>0</TargetIF><DRPre>3</DRPre><IRPre>7</IRPre>", "JTAG", "1 MHz",
         &CTargetInterfaceDialog::radioButtonSpeedManual, true, "3", "7"},
        {"<TargetIF>0</TargetIF><DRPre>40</DRPre><IRPre>0</IRPre>", "JTAG", "1 MHz",
         &CTargetInterfaceDialog::radioButtonSpeedManual, true, "40", "0"},
    };
    for (const Case& c : cases) {
        CTargetInterfaceDialog d;
        d.ConnectSignals();
        d.SetSettingsText(Target(QLatin1String(c.keys)));
        EXPECT_EQ(d.comboBoxTargetIF->currentText(), QLatin1String(c.tif)) << c.keys;
        EXPECT_EQ(d.comboBoxSpeed->currentText(), QLatin1String(c.speed)) << c.keys;
        EXPECT_TRUE((d.*c.mode)->isChecked()) << c.keys;
        EXPECT_EQ(d.groupBoxMultipleTargets->isChecked(), c.chain) << c.keys;
        EXPECT_EQ(d.comboBoxDRPre->currentText(), QLatin1String(c.position)) << c.keys;
        EXPECT_EQ(d.lineEditIRPre->text(), QLatin1String(c.irPre)) << c.keys;
    }
}

TEST_F(TargetInterfaceDialogTest, WritesTheSectionTheDeviceReads) {
    // The automatic mode does not erase the frequency: the section carries Speed 4000 together
    // with UseMaxSpeed 1.
    Load("<TargetIF>1</TargetIF><Speed>4000</Speed><UseMaxSpeed>1</UseMaxSpeed>");
    EXPECT_EQ(d_.GetSettingsText(),
              "<TargetInterface>\n\t<TargetIF>0x1</TargetIF>\n\t<DRPre>0x0</DRPre>\n\t<IRPre>0x0</IRPre>\n"
              "\t<MultipleTargets>0x0</MultipleTargets>\n\t<Speed>4000</Speed>\n\t<UseAdaptive>0x0</UseAdaptive>\n"
              "\t<UseMaxSpeed>0x1</UseMaxSpeed>\n</TargetInterface>");
    d_.comboBoxTargetIF->setCurrentText("cJTAG");
    // cJTAG is written as its interface number 7, not as its position in the combo box.
    EXPECT_EQ(ReadNumber(d_.GetSettingsText(), "TargetIF", 99), 7u);

    CTargetInterfaceDialog both;
    both.SetSettingsText(Target("<UseAdaptive>1</UseAdaptive><UseMaxSpeed>1</UseMaxSpeed>"));
    // The fallback 9 is neither 0 nor 1, so a key missing from the section cannot pass for a
    // cleared flag. Of the two flags loaded, only adaptive is written back.
    EXPECT_EQ(ReadNumber(both.GetSettingsText(), "UseAdaptive", 9), 1u);
    EXPECT_EQ(ReadNumber(both.GetSettingsText(), "UseMaxSpeed", 9), 0u);

    CTargetInterfaceDialog far;
    far.SetSettingsText(Target("<DRPre>40</DRPre>"));
    // 40 is 0x28: a large chain position must survive loading and writing without being clipped to
    // a smaller one.
    EXPECT_NE(far.GetSettingsText().indexOf("<DRPre>0x28</DRPre>"), -1);

    // Every listed speed survives a write and a read.
    for (int i = 0; i < d_.comboBoxSpeed->count(); ++i) {
        // Goes through the text in both directions, so a listed speed that is written in a form
        // the loader cannot match would come back as 1 MHz and fail.
        d_.comboBoxSpeed->setCurrentIndex(i);
        CTargetInterfaceDialog again;
        again.SetSettingsText(Target(d_.GetSettingsText()));
        EXPECT_EQ(again.comboBoxSpeed->currentText(), d_.comboBoxSpeed->currentText());
    }
    // The two ends of the list check the unit: the section counts in kHz, so "1 kHz" is 1 and "50
    // MHz" is 50000.
    d_.comboBoxSpeed->setCurrentText("1 kHz");
    EXPECT_EQ(ReadText(d_.GetSettingsText(), "Speed"), "1");
    d_.comboBoxSpeed->setCurrentText("50 MHz");
    EXPECT_EQ(ReadText(d_.GetSettingsText(), "Speed"), "50000");
}

TEST_F(TargetInterfaceDialogTest, ChainPositionIRPreAndOk) {
    Load("<TargetIF>0</TargetIF><MultipleTargets>1</MultipleTargets>");
    // Choosing position 3 also fills IRPre, here with 3 * 4 = 12, so the user need not work it
    // out.
    d_.comboBoxDRPre->setCurrentIndex(3);
    EXPECT_EQ(d_.lineEditIRPre->text(), "12");
    // Unlike the serial number, an empty IRPre is refused while the chain is in use; the upper
    // limit is again 32 unsigned bits.
    for (const char* bad : {"", "abc", "4294967296"}) {
        d_.lineEditIRPre->setText(QLatin1String(bad));
        EXPECT_FALSE(OkEnabled()) << bad;
    }
    d_.groupBoxMultipleTargets->setChecked(false);
    EXPECT_FALSE(OkEnabled()) << "unchecking the group alone does not apply the rules";
    // A click runs the rules again. IRPre still holds 4294967296, but with the chain group
    // unticked it no longer counts.
    d_.radioButtonSpeedAuto->click();
    EXPECT_TRUE(OkEnabled());
    QTimer::singleShot(0, [&] { GetDialogOkButton(&d_)->click(); });
    d_.exec();
    EXPECT_TRUE(d_.accepted);
    // Position 3 and the bad IRPre are still in the widgets, yet the section has 0 for all three
    // keys because the group is unticked. The fallback 9 shows that the zeros were really written.
    const QString section = d_.GetSettingsText();
    EXPECT_EQ(ReadNumber(section, "DRPre", 9), 0u);
    EXPECT_EQ(ReadNumber(section, "IRPre", 9), 0u);
    EXPECT_EQ(ReadNumber(section, "MultipleTargets", 9), 0u);
}

TEST_F(TargetInterfaceDialogTest, ConnectedLocksAllButTheSpeed) {
    // Load is not used, because connected must be set between connecting the signals and the first
    // UpdateControls.
    d_.ConnectSignals();
    d_.connected = true;
    d_.UpdateControls();
    d_.SetSettingsText(Target("<TargetIF>1</TargetIF><Speed>4000</Speed>"));
    EXPECT_FALSE(d_.groupBoxTargetIF->isEnabled());
    EXPECT_FALSE(d_.groupBoxMultipleTargets->isEnabled());
    EXPECT_TRUE(d_.groupBoxSpeed->isEnabled());
    // The speed can still be changed while connected, and the new value must reach the section: 12
    // MHz becomes 12000.
    d_.comboBoxSpeed->setCurrentText("12 MHz");
    EXPECT_EQ(ReadText(d_.GetSettingsText(), "Speed"), "12000");
    QTimer::singleShot(0, [&] { QTest::keyClick(&d_, Qt::Key_Escape); });
    d_.exec();
    EXPECT_FALSE(d_.accepted);
}

}  // namespace
