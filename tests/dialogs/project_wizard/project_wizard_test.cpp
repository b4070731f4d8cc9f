// The new-project wizard, offscreen: the statements Finish builds for the
// choices of its pages, the initial PC/SP record, navigation and validation,
// the host-interface pages, the simulator set-up read from the probe library
// stand-in's device database, and the choices remembered for the next run.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTest>

#include <cstdlib>

#include "action_ids.h"
#include "action_table.h"
#include "file_finder.h"
#include "gui_actions.h"
#include "project_wizard.h"
#include "project_wizard_result.h"
#include "sim_memory_table.h"
#include "sim_memory_table.h"
#include "small_boxes.h"

// gtest would otherwise print a QString as a container of characters. The function stands outside
// the unnamed namespace because gtest finds it by argument-dependent lookup, in the global
// namespace where QString is declared.
void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace {

// The commands Finish writes carry their arguments on their actions, as in the
// main window: once per process, after the application object exists.
void LinkWizardActions() {
    // Both test suites call this function, and whichever comes first does the work. The owner is
    // kept for the whole process so that the linked actions stay alive for later tests.
    static QWidget* owner = nullptr;
    if (owner) return;
    owner = new QWidget;
    for (int id : {ID_FILE_NEW_PROJECT_WIZARD, ID_FILE_OPEN, ID_SET_DEVICE, ID_SET_FLASH_LOADER,
                   ID_SET_HOLVEX_SCRIPT, ID_SET_HOLVEX_LOG_FILE, ID_PROJ_ADD_SVD_FILE, ID_SET_HOST_INTERFACE,
                   ID_SET_TARGET_INTERFACE, ID_SET_TIF_SPEED, ID_PROJ_SET_CORE_PLUGIN, ID_PROJ_CONFIG_DASM,
                   ID_PROJ_SET_SIM_CORE, ID_PROJ_SET_SIM_MEMORY, ID_PROJ_SET_SIM_ADD_CMD}) {
        auto* action = new QAction(owner);
        // The object name comes from the action table, so the action carries the name that the
        // table gives for its id. A new command that Finish can write needs its id in the list
        // above.
        action->setObjectName(GetActionInfoRef(id).objectName);
        LinkAction(id, action);
    }
}

// ---- statements ------------------------------------------------------------------------

struct StatementsCase {
    // The name is printed when a case fails, as the loop over the cases has no other label.
    const char* name;
    ProjectWizardChoices choices;
    QStringList expected;
};

// The smallest set of choices: a device, host interface, target interface and speed give exactly
// four statements. The cases below change one aspect each, so any further line comes from that
// change.
ProjectWizardChoices Usb() {
    ProjectWizardChoices c;
    c.device = "STM32F401CB";
    c.hostInterface = "USB";
    c.targetInterface = "JTAG";
    c.speed = "4 MHz";
    return c;
}

TEST(ProjectWizardStatements, ChoicesGiveTheProjectLines) {
    LinkWizardActions();
    // The real install folder is needed to see which paths are shortened to $(InstallDir). An
    // empty result would make the expected texts meaningless, hence the assertion.
    const QString install = CFileFinder::ExpandPath("$(InstallDir)");
    ASSERT_FALSE(install.isEmpty());
    // A simulator adds three statements after the speed. The core's name is turned into a
    // constant, "Cortex-M4" into SIM_CORE_CORTEX_M4, while the memory text and the extra options
    // are passed on in quotes.
    ProjectWizardChoices sim = Usb();
    sim.hostInterface = "Simulator";
    sim.simCore = "Cortex-M4";
    sim.simMemory = "RX,0x08000000,0x00020000;RWX,0x20000000,0x00010000";
    sim.simAddCmd = "--verbose";
    ProjectWizardChoices gdb = Usb();
    gdb.hostInterface = "GDB Server";
    gdb.hostOption = "localhost:2331";
    gdb.simCore = "Cortex-M4";  // not a simulator: no simulator lines
    // The core plug-in is written ahead of the device, although the other files follow the speed.
    // SVD files below the install folder are written with $(InstallDir), the program file keeps
    // its full path, and the extension is written as a bare number.
    ProjectWizardChoices files = Usb();
    files.corePluginFile = "/opt/plugins/core.so";
    files.cpuSvdFile = install + "/Config/CPU/cortex_m.xml";
    files.peripheralFile = install + "/Peripherals/stm32f401.svd";
    files.programFile = install + "/demo/demofirm.elf";
    files.probeScriptFile = "/elsewhere/probe.pex";
    files.instSetExtension = "2";
    ProjectWizardChoices loaders = Usb();
    // Each bank has an address and two loader names, and it is named in the statement only if the
    // two differ. Here that is just 0x90000000, written with the second name. The bank above 32
    // bits is unchanged and stays out.
    loaders.flashBanks = {{0x08000000, "Internal", "Internal"}, {0x90000000, "QSPI", "QSPI_Fast"}, {0x100000000ull, "X", "X"}};
    const StatementsCase cases[] = {
        {"usb",
         Usb(),
         {"Project.SetDevice (\"STM32F401CB\");", "Project.SetHostIF (\"USB\", \"\");", "Project.SetTargetIF (\"JTAG\");",
          "Project.SetTIFSpeed (\"4 MHz\");"}},
        {"simulator",
         sim,
         {"Project.SetDevice (\"STM32F401CB\");", "Project.SetHostIF (\"Simulator\", \"\");",
          "Project.SetTargetIF (\"JTAG\");", "Project.SetTIFSpeed (\"4 MHz\");", "Project.SetSimulatorCore (SIM_CORE_CORTEX_M4);",
          "Project.SetSimulatorMemory (\"RX,0x08000000,0x00020000;RWX,0x20000000,0x00010000\");",
          "Project.SetSimulatorAddCmd (\"--verbose\");"}},
        {"gdb server",
         gdb,
         {"Project.SetDevice (\"STM32F401CB\");", "Project.SetHostIF (\"GDB Server\", \"localhost:2331\");",
          "Project.SetTargetIF (\"JTAG\");", "Project.SetTIFSpeed (\"4 MHz\");"}},
        {"files",
         files,
         {"Project.SetCorePlugin (\"/opt/plugins/core.so\");", "Project.SetDevice (\"STM32F401CB\");",
          "Project.SetHostIF (\"USB\", \"\");", "Project.SetTargetIF (\"JTAG\");", "Project.SetTIFSpeed (\"4 MHz\");",
          "Project.AddSvdFile (\"$(InstallDir)/Config/CPU/cortex_m.xml\");",
          "Project.AddSvdFile (\"$(InstallDir)/Peripherals/stm32f401.svd\");",
          "File.Open (\"" + install + "/demo/demofirm.elf\");", "Project.SetHolvexScript (\"/elsewhere/probe.pex\");",
          "Project.ConfigDisassembly (2);"}},
        {"changed loader",
         loaders,
         {"Project.SetDevice (\"STM32F401CB\");", "Project.SetHostIF (\"USB\", \"\");", "Project.SetTargetIF (\"JTAG\");",
          "Project.SetTIFSpeed (\"4 MHz\");", "Project.SetFlashLoader (\"0x90000000 = QSPI_Fast\");"}},
    };
    // Whole lists are compared, so the order of the statements and the absence of extra ones are
    // checked too.
    for (const StatementsCase& c : cases) EXPECT_EQ(BuildProjectWizardCommands(c.choices), c.expected) << c.name;
}

TEST(ProjectWizardStatements, FlashLoaderTextNamesOnlyChangedBanks) {
    // No banks and no changed banks both give an empty text. An address of 0 is an ordinary bank
    // and not a sign for "none".
    EXPECT_EQ(FlashLoaderText({}), "");
    EXPECT_EQ(FlashLoaderText({{0x08000000, "A", "A"}, {0x0, "Default", "Default"}}), "");
    // Addresses that fit in 32 bits are written with 8 hex digits and larger ones with 16, so
    // 0x100000000 becomes 0x0000000100000000. The unchanged bank in the middle leaves no gap in
    // the list, and the surrounding quotes are part of the text.
    EXPECT_EQ(FlashLoaderText({{0x08000000, "A", "B"}, {0x10000000, "C", "C"}, {0x100000000ull, "D", "E"}}),
              "\"0x08000000 = B; 0x0000000100000000 = E\"");
}

TEST(ProjectWizardStatements, LocationTextsAreCutTo511Bytes) {
    CORE_SCRIPT_FUNC_PARAS r{};
    // 600 one-byte characters are cut to 511, and the terminating zero comes after them. A text
    // that fits is stored unchanged.
    SetCoreScriptLocation(r.PCLocation, QString(600, u'a'));
    EXPECT_EQ(std::string(r.PCLocation).size(), 511u);
    SetCoreScriptLocation(r.SPLocation, "0x20001000");
    EXPECT_STREQ(r.SPLocation, "0x20001000");
}

// ---- the dialog ------------------------------------------------------------------------

class ProjectWizardDialog : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The application-wide setup is done once, before the first wizard of this suite is
        // constructed.
        qApp->setProperty("kelvoTestDrivesWizard", true);
        // The path must be in the environment before a wizard looks for the probe library. The
        // last argument replaces a value that is already set, so the machine's own setting does
        // not decide which database is read.
        setenv("KELVO_HOLVEX_INSTALL_PATH", KELVO_HOLVEX_DIR, 1);
        LinkWizardActions();
    }
    // The wizard uses the standard button No as Next and Finish, and Retry as Back. The buttons
    // are looked up by role because the caption of the first one changes.
    QPushButton* Next(CProjectWizard& w) { return w.buttonBox->button(QDialogButtonBox::No); }
    QPushButton* Back(CProjectWizard& w) { return w.buttonBox->button(QDialogButtonBox::Retry); }
};

TEST_F(ProjectWizardDialog, NavigationLabelsAndTheDeviceRule) {
    CProjectWizard w;
    // The text is cleared explicitly because a wizard starts with the device remembered from an
    // earlier run.
    w.SetDeviceText("");
    EXPECT_FALSE(Next(w)->isEnabled()) << "no device, no Next";
    EXPECT_FALSE(Back(w)->isEnabled());
    w.SetDeviceText("STM32F401CB");
    EXPECT_TRUE(Next(w)->isEnabled());
    const char* titles[] = {"Target Device", "Connection Settings", "Program File", "Optional Settings"};
    // Each round checks one page and then moves on. The last page is not clicked, since the same
    // button would finish the wizard there.
    for (int page = 0; page < 4; ++page) {
        EXPECT_EQ(w.stackedWidget->currentIndex(), page);
        EXPECT_EQ(w.labelTitle->text(), titles[page]);
        EXPECT_EQ(Back(w)->isEnabled(), page > 0);
        EXPECT_EQ(Next(w)->text(), page == 3 ? "&Finish" : "&Next >");
        if (page < 3) Next(w)->click();
    }
    // Leaving the last page backwards must turn the caption from Finish into Next again.
    Back(w)->click();
    EXPECT_EQ(Next(w)->text(), "&Next >");
}

TEST_F(ProjectWizardDialog, DeviceNameWithoutItsRemark) {
    CProjectWizard w;
    w.SetDeviceText("STM32F401CB (Big Endian)");
    EXPECT_EQ(w.GetDeviceName(), "STM32F401CB");
    // The remark at the end is removed together with the blank before it. Cutting at the first
    // bracket would leave "Part", so brackets inside the name have to survive.
    w.SetDeviceText("Part (A) rev (Big Endian)");
    EXPECT_EQ(w.GetDeviceName(), "Part (A) rev");
}

TEST_F(ProjectWizardDialog, HostInterfaceShowsItsGroups) {
    CProjectWizard w;
    // isVisible() is true only if every parent is visible too, so the wizard must be shown and the
    // connection page must be the current one.
    w.show();
    w.stackedWidget->setCurrentIndex(1);
    // One option field serves all host interfaces. Its text has to survive each switch, even the
    // one that hides the field.
    w.editBoxHostOption->setText("123456");
    struct Look {
        const char* host;
        const char* label;
        bool option, usb, ip, sim, tif;
    };
    // The simulator hides the option and the target interface and shows its own frame. "GDB
    // Server" keeps the option field alone, with a label that asks for a port as well.
    const Look looks[] = {{"Simulator", "", false, false, false, true, false},
                          {"USB", "Serial No (optional)", true, true, false, false, true},
                          {"IP", "IP Address", true, false, true, false, true},
                          {"GDB Server", "IP Address:Port Number", true, false, false, false, false}};
    for (const Look& l : looks) {
        w.comboBoxHostInterface->setCurrentText(l.host);
        EXPECT_EQ(w.labelHostOption->text(), l.label) << l.host;
        EXPECT_EQ(w.editBoxHostOption->isVisible(), l.option) << l.host;
        EXPECT_EQ(w.frameUSB->isVisible(), l.usb) << l.host;
        EXPECT_EQ(w.frameIP->isVisible(), l.ip) << l.host;
        EXPECT_EQ(w.frameSimulator->isVisible(), l.sim) << l.host;
        EXPECT_EQ(w.frameTargetInterface->isVisible(), l.tif) << l.host;
        EXPECT_EQ(w.editBoxHostOption->text(), "123456") << "the option text stays";
    }
}

// The wizard writes the region cells as they read, where the settings dialog
// writes the numbers anew: a size typed as 64k stays 64k.
TEST_F(ProjectWizardDialog, RegionCellsGoIntoTheMemoryTextAsTyped) {
    CProjectWizard w;
    w.SetDeviceText("STM32F401CB");
    // Setting the text does not load the device's data in these tests, so the handler is called
    // directly with the core of the new device. The order matters, because the core is looked up
    // from the text.
    w.OnCoreSelectionChanged(int(w.GetDeviceCore()));
    CSimMemoryTable* table = w.tableWidgetSimulatorMemory;
    ASSERT_EQ(table->rowCount(), 3) << "two regions of the part and the empty row";
    // The edits build on each other, all in the second region: the third case still shows the
    // 0x8000 typed in the second. Column 1 is the address and column 2 the size.
    const struct {
        int column;
        const char* typed;
        const char* text;
    } cases[] = {
        {2, "64k", "RX,0x08000000,0x00020000;RWX,0x20000000,64k"},
        {2, "0x8000", "RX,0x08000000,0x00020000;RWX,0x20000000,0x8000"},
        {1, "0x2000 0000", "RX,0x08000000,0x00020000;RWX,0x20000000,0x8000"},  // spaces go
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        table->item(1, c.column)->setText(QString::fromLatin1(c.typed));
        EXPECT_EQ(w.GetSimMemoryText(), QString::fromLatin1(c.text));
        // The table's own text is built from the parsed regions, with the size as eight upper-case
        // hex digits. A cell typed as 0x8000 therefore reads 0x00008000 here and 0x8000 in the
        // wizard's text.
        EXPECT_EQ(table->GetSimMemoryText(), "RX,0x08000000,0x00020000;RWX,0x20000000,0x" +
                                                 QString::number(table->Regions().value(1).size, 16).toUpper().rightJustified(8, u'0'))
            << "the settings dialog's form: numbers";
    }
}

TEST_F(ProjectWizardDialog, SimulatorSetUpFromTheDeviceDatabase) {
    CProjectWizard w;
    w.SetDeviceText("STM32F401CB");
    w.OnCoreSelectionChanged(int(w.GetDeviceCore()));
    EXPECT_EQ(w.GetDeviceCore(), 0x0E0000FFu);
    // The core, the memory regions and the flash bank all come from the one database entry, so
    // they are checked together.
    EXPECT_EQ(w.comboBoxSimulatorCore->currentText(), "Cortex-M4");
    EXPECT_EQ(w.GetSimMemoryText(), "RX,0x08000000,0x00020000;RWX,0x20000000,0x00010000");
    ASSERT_EQ(w.tableWidgetFlashBanks->rowCount(), 1);
    // The digits are separated by the character U+2008 and not by an ordinary blank. A comparison
    // with plain "0x08000000" would fail.
    EXPECT_EQ(w.tableWidgetFlashBanks->item(0, 0)->text(), QString::fromUtf8("0x0800\u20080000")) << "in blocks of four";
    EXPECT_EQ(w.tableWidgetFlashBanks->item(0, 1)->text(), "Internal Flash");
    // A device the database does not know leaves the previous set-up.
    w.lineEditAddSimOptions->setText("--trace");
    // Selecting an unknown device is not treated as an empty set-up: the core and the bank of the
    // previous part remain in place.
    w.SetDeviceText("NoSuchPart");
    w.OnCoreSelectionChanged(int(w.GetDeviceCore()));
    EXPECT_EQ(w.comboBoxSimulatorCore->currentText(), "Cortex-M4");
    EXPECT_EQ(w.tableWidgetFlashBanks->rowCount(), 1);
    // The reload button with an unknown device leaves only the empty row.
    w.pushButtonResetSimConfig->click();
    EXPECT_EQ(w.GetSimMemoryText(), "");
    EXPECT_EQ(w.lineEditAddSimOptions->text(), "--trace");
}

// The flash banks list from the probe library stand-in's database: the K66's
// internal flash offers two loaders, its QSPI flash one, the F401's bank none.
// A loader chosen from the drop-down is what Finish names; the database's
// default is never named.
TEST_F(ProjectWizardDialog, FlashLoaderDropDownOffersTheBanksLoaders) {
    CProjectWizard w;
    w.show();
    // The clicks below go to positions taken from the table's layout, so the window has to be on
    // screen first.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    QTableWidget* table = w.tableWidgetFlashBanks;
    QComboBox* dropDown = reinterpret_cast<QComboBox*>(w.loaderDropDown);
    // The state is read from the list view, because the combo box itself stays hidden even while
    // its list is open.
    const auto popupOpen = [&] { return dropDown->view()->isVisible(); };
    const auto click = [&](int row, int column) {
        // Item rectangles are relative to the viewport. Sent to the table itself, the click would
        // be shifted by the headers.
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualItemRect(table->item(row, column)).center());
    };
    // This builds the statements from the current choices as Finish would, without ending the
    // wizard, so the effect of each pick can be checked in between.
    const auto loaderStatements = [&] {
        QStringList lines;
        for (const QString& line : BuildProjectWizardCommands(w.Choices(w.GetDeviceName())))
            if (line.startsWith("Project.SetFlashLoader")) lines << line;
        return lines;
    };
    w.SetDeviceText("MK66FN2M0XXX18");
    w.OnCoreSelectionChanged(int(w.GetDeviceCore()));
    ASSERT_EQ(table->rowCount(), 2);
    struct Row {
        QString address, name, loader;
        QStringList loaders;
        bool icon;
    };
    // The loader cell carries the full list of loaders in its user data. The icon marks a bank
    // with a real choice, which means more than one loader.
    const Row rows[] = {{QString::fromUtf8("0x0000\u20080000"), "Internal Flash", "Internal", {"Internal", "Internal_Fast"}, true},
                        {QString::fromUtf8("0x6800\u20080000"), "QSPI Flash", "QSPI_SPI", {"QSPI_SPI"}, false}};
    for (int r = 0; r < 2; ++r) {
        SCOPED_TRACE(r);
        EXPECT_EQ(table->item(r, 0)->text(), rows[r].address);
        EXPECT_EQ(table->item(r, 1)->text(), rows[r].name);
        EXPECT_EQ(table->item(r, 2)->text(), rows[r].loader);
        EXPECT_EQ(table->item(r, 2)->data(Qt::UserRole).toStringList(), rows[r].loaders);
        EXPECT_EQ(!table->item(r, 2)->icon().isNull(), rows[r].icon);
        // The cell cannot be typed into, so a loader name can only come from the list.
        EXPECT_FALSE(table->item(r, 2)->flags() & Qt::ItemIsEditable);
    }
    EXPECT_EQ(loaderStatements(), QStringList()) << "the database's defaults";

    click(1, 2);
    EXPECT_FALSE(popupOpen()) << "a bank with one loader opens nothing";
    click(0, 2);
    // The list may open after the click has been handled, so the test waits for it. The
    // single-loader case above is checked directly, since nothing is due to happen there.
    ASSERT_TRUE(QTest::qWaitFor(popupOpen, 5000));
    EXPECT_EQ(UtilComboBoxItems(dropDown), rows[0].loaders);
    EXPECT_EQ(dropDown->currentText(), "Internal") << "the current loader preselected";
    EXPECT_FALSE(dropDown->isVisible()) << "only its list shows";
    // Down moves from "Internal", the preselected entry, to "Internal_Fast", and Return takes it.
    QTest::keyClick(dropDown->view(), Qt::Key_Down);
    QTest::keyClick(dropDown->view(), Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !popupOpen(); }, 5000));
    EXPECT_EQ(table->item(0, 2)->text(), "Internal_Fast");
    // The second bank still has its default and is not named. The first one is at address 0 and is
    // written as 0x00000000.
    EXPECT_EQ(loaderStatements(), QStringList({"Project.SetFlashLoader (\"0x00000000 = Internal_Fast\");"}));

    // To the connection page and back: the choice stays.
    w.buttonBox->button(QDialogButtonBox::No)->click();
    w.buttonBox->button(QDialogButtonBox::Retry)->click();
    ASSERT_EQ(w.stackedWidget->currentIndex(), 0);
    EXPECT_EQ(table->item(0, 2)->text(), "Internal_Fast");

    // A drop-down dismissed without a choice: the next click on the cell only
    // resets, the one after opens it again; a click on the name resets too.
    click(0, 2);
    ASSERT_TRUE(QTest::qWaitFor(popupOpen, 5000));
    EXPECT_EQ(dropDown->currentText(), "Internal_Fast");
    // Closing the list this way makes no choice, so the cell keeps "Internal_Fast".
    dropDown->hidePopup();
    click(0, 2);
    EXPECT_FALSE(popupOpen());
    click(0, 2);
    ASSERT_TRUE(QTest::qWaitFor(popupOpen, 5000));
    // Dismissed once more, but this time the click on the name column uses up the reset, so the
    // very next click on the loader opens the list.
    dropDown->hidePopup();
    click(0, 1);
    click(0, 2);
    ASSERT_TRUE(QTest::qWaitFor(popupOpen, 5000)) << "the name click cleared the flag";
    // Up goes back from "Internal_Fast" to "Internal". Picking the default by hand counts the same
    // as never having changed it.
    QTest::keyClick(dropDown->view(), Qt::Key_Up);
    QTest::keyClick(dropDown->view(), Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !popupOpen(); }, 5000));
    EXPECT_EQ(table->item(0, 2)->text(), "Internal");
    EXPECT_EQ(loaderStatements(), QStringList()) << "the default again: no statement";

    // Another number of banks starts anew: the F401's bank has no loader of its own.
    w.SetDeviceText("STM32F401CB");
    w.OnCoreSelectionChanged(int(w.GetDeviceCore()));
    // The row count drops from two to one, so none of the loaders picked for the other device may
    // carry over.
    ASSERT_EQ(table->rowCount(), 1);
    // "Default" is shown for a bank without loaders in the database. It opens no list, has no icon
    // and adds no statement.
    EXPECT_EQ(table->item(0, 2)->text(), "Default");
    EXPECT_TRUE(table->item(0, 2)->icon().isNull());
    click(0, 2);
    EXPECT_FALSE(popupOpen());
    EXPECT_EQ(loaderStatements(), QStringList());
}

TEST_F(ProjectWizardDialog, FinishEmitsTheStatementsAndTheRecord) {
    CProjectWizard w;
    w.SetDeviceText("STM32F401CB");
    w.OnCoreSelectionChanged(int(w.GetDeviceCore()));
    w.comboBoxHostInterface->setCurrentText("Simulator");
    w.comboBoxTargetInterface->setCurrentText("SWD");
    // The doubled slash is deliberate: the path is tidied before it is written and appears as
    // /tmp/x/demofirm.elf below.
    w.editBoxProgramFile->setText("/tmp/x//demofirm.elf");
    w.radioButtonSetPCToLocation->setChecked(true);
    w.lineEditLocationPC->setText("0x08000101");
    w.radioButtonDoNotSetSP->setChecked(true);
    QStringList commands;
    CORE_SCRIPT_FUNC_PARAS record{};
    // The record arrives as an untyped pointer, so the handler must cast it to the exact type. It
    // is copied at once, which keeps the checks below independent of how long the wizard holds it.
    QObject::connect(&w, &CProjectWizard::Finished, [&](void* r, const QStringList& list) {
        record = *static_cast<CORE_SCRIPT_FUNC_PARAS*>(r);
        commands = list;
    });
    // Finishing is called directly with the device and its core, without walking through the
    // pages.
    w.finish("STM32F401CB", 0x0E0000FF);
    EXPECT_EQ(w.result(), QDialog::Accepted);
    // With the simulator as host, the line for additional options is written even when they are
    // empty. An empty text does not suppress it.
    EXPECT_EQ(commands, QStringList({"Project.SetDevice (\"STM32F401CB\");", "Project.SetHostIF (\"Simulator\", \"\");",
                                     "Project.SetTargetIF (\"SWD\");", "Project.SetTIFSpeed (\"4 MHz\");",
                                     "Project.SetSimulatorCore (SIM_CORE_CORTEX_M4);",
                                     "Project.SetSimulatorMemory (\"RX,0x08000000,0x00020000;RWX,0x20000000,0x00010000\");",
                                     "Project.SetSimulatorAddCmd (\"\");", "File.Open (\"/tmp/x/demofirm.elf\");"}));
    // Mode 4 goes with setting the PC to a typed location and 0 with leaving the SP alone. The SP
    // location stays empty because no text was entered for it.
    EXPECT_EQ(record.PCMode, 4u);
    EXPECT_STREQ(record.PCLocation, "0x08000101");
    EXPECT_EQ(record.SPMode, 0u);
    EXPECT_STREQ(record.SPLocation, "");
}

TEST_F(ProjectWizardDialog, ChoicesAreRememberedForTheNextRun) {
    {
        // The first wizard is destroyed before the second one is built, so everything the second
        // one shows must have come from the stored settings.
        CProjectWizard w;
        w.SetDeviceText("MK66FN2M0XXX18");
        w.comboBoxTargetInterface->setCurrentText("SWD");
        w.comboBoxHostInterface->setCurrentText("GDB Server");
        // A speed other than 4 MHz is picked on purpose, to show that it is not carried over like
        // the rest.
        w.comboBoxTIFSpeed->setCurrentText("12 MHz");
        w.editBoxProgramFile->setText("/work/a.elf");
        w.editBoxTargetPeripherals->setText("/work/p.svd");
        w.reject();  // Cancel remembers too
    }
    CProjectWizard w;
    EXPECT_EQ(w.GetDeviceName(), "MK66FN2M0XXX18");
    EXPECT_EQ(w.comboBoxTargetInterface->currentText(), "SWD");
    EXPECT_EQ(w.comboBoxHostInterface->currentText(), "GDB Server");
    EXPECT_EQ(w.comboBoxTIFSpeed->currentText(), "4 MHz") << "the speed always starts at 4 MHz";
    EXPECT_EQ(w.editBoxProgramFile->text(), "/work/a.elf");
    EXPECT_EQ(w.editBoxTargetPeripherals->text(), "/work/p.svd");
    // The remembered device is enough to enable Next, so the user can go on without typing it
    // again.
    EXPECT_TRUE(w.buttonBox->button(QDialogButtonBox::No)->isEnabled());
}

TEST_F(ProjectWizardDialog, PcChoiceKeptOnceClickedAndLocationFieldsFollow) {
    CProjectWizard w;
    w.SetDeviceText("STM32F401CB");
    // click() acts like the user and emits clicked, which setChecked() does not. That is what
    // marks the choice as made and lets it survive the change of page below.
    w.radioButtonReadPCFromLocation->click();
    EXPECT_TRUE(w.lineEditReadFromLocationPC->isEnabled());
    // Of the two PC location fields only the one that belongs to the chosen option can be edited.
    // The SP fields follow the same rule further down.
    EXPECT_FALSE(w.lineEditLocationPC->isEnabled());
    // Entering the optional settings page is the step at which an unclicked choice could be
    // preset, so the check comes right after it.
    w.stackedWidget->setCurrentIndex(3);
    EXPECT_TRUE(w.radioButtonReadPCFromLocation->isChecked()) << "a clicked choice is kept";
    w.radioButtonSetSPToLocation->click();
    EXPECT_TRUE(w.lineEditLocationSP->isEnabled());
    EXPECT_FALSE(w.lineEditReadFromLocationSP->isEnabled());
}

}  // namespace
