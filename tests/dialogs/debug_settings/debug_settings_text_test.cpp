// The debug settings text: its reading rules and defaults, the dialog's three
// summaries, the commands that carry each group of settings, the splicing of a
// section, the sections the interface dialogs write (well-formed for xmllint,
// refused when they do not fit 1,024 bytes), and the comparison OK makes.
#include <gtest/gtest.h>

#include <QAction>
#include <QWidget>

#include "action_ids.h"
#include "action_table.h"
#include "debug_settings_text.h"
#include "device_config.h"
#include "gui_actions.h"
#include "kelvo_test_support.h"

// Feeds small XML settings texts to the DebugSettings functions and compares the summaries, parsed
// values, command lines and changed groups with fixed answers, mostly in tables run by one loop.
// The section tests go the other way: they fill a values struct, write a section from it, and
// check that literally, through xmllint, or by splicing it into the device controller's text. No
// dialog is opened; the tests share only the action links, which LinkSettingsActions sets up
// before command lines are built. PrintTo stands outside the unnamed namespace so that gtest finds
// it through its QString argument and prints failed comparisons as quoted text.
void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace {

using namespace DebugSettings;

// The commands carry their arguments on their actions, as in the main window.
void LinkSettingsActions() {
    // Guards against a second round of linking within one process. The owner is kept until the
    // process ends, so its child actions stay valid for later tests.
    static QWidget* owner = nullptr;
    if (owner) return;
    owner = new QWidget;
    // One id for each command that the expected lines below contain; a settings group that gains a
    // command needs its id added here.
    for (int id : {ID_SET_DEVICE, ID_SET_HOLVEX_SCRIPT, ID_SET_HOST_INTERFACE, ID_SET_TARGET_INTERFACE,
                   ID_SET_TIF_SPEED, ID_SET_JTAG_CONFIG, ID_PROJ_SET_SIM_CORE, ID_PROJ_SET_SIM_MEMORY,
                   ID_PROJ_SET_SIM_ADD_CMD, ID_TARGET_SET_ENDIANESS}) {
        auto* action = new QAction(owner);
        action->setObjectName(GetActionInfoRef(id).objectName);
        LinkAction(id, action);
    }
}

// The three arguments go in as raw XML, so a case can pass several elements at once and must
// escape special characters itself. An empty argument leaves its group present but without keys,
// which exercises the defaults. The three texts are replaced in one call, so a percent sign inside
// one of them is not taken for a placeholder.
QString Settings(const QString& host, const QString& device, const QString& target) {
    return QStringLiteral("<HolvexSettings>\n<HostInterface>%1</HostInterface>\n<TargetDevice>%2</TargetDevice>\n"
                          "<TargetInterface>%3</TargetInterface>\n</HolvexSettings>\n")
        .arg(host, device, target);
}

// One text with all three summaries expected from it, so each case also shows that a key of one
// group leaves the other two summaries alone.
struct SummaryCase {
    const char* name;
    QString text;
    QString device, targetInterface, hostInterface;
};

// Speed is in kHz in the text, so 4000 reads "4 MHz" and 12000 reads "12 MHz"; a missing speed
// reads "Automatic". With both speed flags set the summary says auto, whereas the command lines
// further down say Adaptive for the same pair. A missing ConnectMode counts as USB, but the value
// 16 gives an empty host summary.
TEST(DebugSettingsText, SummariesFollowTheReadingRules) {
    // The chain part appears as soon as DRPre is 2, with the missing IRPre printed as 0. A serial
    // number is shown only when UseSerialNo is set: 0x75BCD15 becomes 123456789, while 55 without
    // the flag is dropped.
    const SummaryCase cases[] = {
        {"empty text", QString(), "", "SWD: Automatic", "USB"},
        {"no ConnectMode, no TargetIF", Settings("", "<DeviceName>STM32F401CB</DeviceName>", "<Speed>4000</Speed>"),
         "STM32F401CB", "SWD: 4 MHz", "USB"},
        {"not XML", QStringLiteral("<HolvexSettings><Host"), "", "SWD: Automatic", "USB"},
        {"core and byte order",
         Settings("<ConnectMode>8</ConnectMode>",
                  "<CoreIndex>0x1</CoreIndex><Endian>1</Endian><DeviceName>\"My Device\"</DeviceName>",
                  "<TargetIF>0</TargetIF><Speed>12000</Speed>"),
         "My Device, Core #1, Big Endian", "JTAG: 12 MHz", "Simulator"},
        {"auto and adaptive: auto wins the summary",
         Settings("<ConnectMode>2</ConnectMode><HostName>  10.0.0.7 </HostName>", "",
                  "<TargetIF>7</TargetIF><UseAdaptive>1</UseAdaptive><UseMaxSpeed>1</UseMaxSpeed>"),
         "", "cJTAG: auto speed", "TCP/IP: 10.0.0.7"},
        {"adaptive", Settings("<ConnectMode>4</ConnectMode><GdbServerHostName>localhost:2331</GdbServerHostName>", "",
                              "<TargetIF>1</TargetIF><UseAdaptive>1</UseAdaptive>"),
         "", "SWD: adaptive speed", "GDB Server: localhost:2331"},
        {"chain shown without MultipleTargets",
         Settings("<ConnectMode>1</ConnectMode><UseSerialNo>1</UseSerialNo><USBSerialNo>0x75BCD15</USBSerialNo>", "",
                  "<TargetIF>0</TargetIF><DRPre>2</DRPre><Speed>Automatic</Speed>"),
         "", "JTAG: Automatic, DRPre=2, IRPre=0", "USB: SN=123456789"},
        {"serial number not used", Settings("<ConnectMode>1</ConnectMode><USBSerialNo>55</USBSerialNo>", "", ""), "",
         "SWD: Automatic", "USB"},
        {"unknown kinds", Settings("<ConnectMode>16</ConnectMode>", "", "<TargetIF>3</TargetIF>"), "",
         "FINE: Automatic", ""},
    };
    for (const SummaryCase& c : cases) {
        EXPECT_EQ(GetTargetDeviceText(c.text), c.device) << c.name;
        EXPECT_EQ(GetTargetInterfaceText(c.text), c.targetInterface) << c.name;
        EXPECT_EQ(GetHostInterfaceText(c.text), c.hostInterface) << c.name;
    }
}

// Host names and the device name lose their quotation marks, inner ones included, and the host
// names lose their outer spaces too. The simulator's core and options keep their spaces exactly,
// since options are free text.
TEST(DebugSettingsText, TextsAreCleanedOnlyWhereTheRulesSay) {
    const DebugSettingsRecord r = ParseSettings(
        Settings("<HostName> \"host\" </HostName><GdbServerHostName> a\"b </GdbServerHostName>"
                 "<SimCore> Cortex-M4 </SimCore><SimAddCmd>  --trace  </SimAddCmd>",
                 "<DeviceName>\"STM32 \"F4\"\"</DeviceName>", "<Speed>4000</Speed><UseAdaptive>1</UseAdaptive>"));
    EXPECT_EQ(r.HostName, "host");
    EXPECT_EQ(r.GdbServerHostName, "ab");
    EXPECT_EQ(r.DeviceName, "STM32 F4");
    EXPECT_EQ(r.SimCore, " Cortex-M4 ");
    EXPECT_EQ(r.SimAddCmd, "  --trace  ");
    // The record has no separate speed for adaptive clocking: 0xFFFF takes the place of the
    // frequency, and the 4000 in the text is lost.
    EXPECT_EQ(r.Speed, 0xFFFF) << "adaptive wins over the kHz value";
}

// The device controller's own text reads back as the record it was written from.
TEST(DebugSettingsText, ReadsTheDeviceControllersText) {
    // Starting from the defaults means that only the fields set below differ, and a field left
    // alone shows the controller's own default after the round trip. Writer and reader are
    // separate code, so a key changed in just one of them fails here.
    DEV_CONFIG c = DefaultDeviceConfig();
    c.hostIF = 8;
    c.targetIF = 0;
    // This is 12 MHz in Hz, and the parsed record must return the same number, although a settings
    // text counts speed in kHz.
    c.speed = 12000000;
    c.coreIndex = 2;
    c.endian = 1;
    c.drPre = 3;
    c.irPre = 12;
    c.multipleTargets = 1;
    std::snprintf(c.deviceName, sizeof c.deviceName, "%s", "My Device");
    std::snprintf(c.simMemory, sizeof c.simMemory, "%s", "RX,0x08000000,0x00100000");
    const QString text = QString::fromStdString(WriteDeviceConfigXml(c));
    const DebugSettingsRecord r = ParseSettings(text);
    EXPECT_EQ(r.ConnectMode, 8);
    EXPECT_EQ(r.TargetIF, 0);
    EXPECT_EQ(r.Speed, 12000000);
    EXPECT_EQ(r.CoreIndex, 2);
    EXPECT_EQ(r.Endian, 1);
    EXPECT_EQ(r.DRPre, 3);
    EXPECT_EQ(r.IRPre, 12);
    EXPECT_TRUE(r.MultipleTargets);
    EXPECT_EQ(r.DeviceName, "My Device");
    // The host name was not set above: this is the default, and it is read back even though host
    // kind 8 is the simulator.
    EXPECT_EQ(r.HostName, "192.168.0.1");
    EXPECT_EQ(r.SimMemory, "RX,0x08000000,0x00100000");
    EXPECT_EQ(GetTargetDeviceText(text), "My Device, Core #2, Big Endian");
}

// The script path is passed beside the text, not inside it; an empty one yields no SetHolvexScript
// line.
struct CommandsCase {
    const char* name;
    QString text;
    QString script;
    // Compared as a whole list, so the order and the number of lines count as much as their
    // wording.
    QStringList lines;
};

// The order is device, byte order, host, simulator lines, target interface, speed, chain, script.
// Missing values mostly drop their line: no device name gives no SetDevice, and no Endian key
// gives no SetEndianess. The simulator's options are different, as an empty element still gives
// SetSimulatorAddCmd with an empty string.
TEST(DebugSettingsText, CommandLinesOfEachGroup) {
    LinkSettingsActions();
    // SetJTAGConfig needs MultipleTargets: DRPre 2 and IRPre 8 with the flag give (2, 8), while
    // DRPre 2 without it gives no line, although the summary would still show it. The USB serial
    // number 55 without UseSerialNo becomes an empty second argument. An unknown host kind drops
    // SetHostIF but leaves the target lines in place.
    const CommandsCase cases[] = {
        {"usb without serial number, big endian",
         Settings("<ConnectMode>1</ConnectMode><USBSerialNo>55</USBSerialNo>",
                  "<Endian>1</Endian><DeviceName>\"STM32F401CB\"</DeviceName>",
                  "<TargetIF>1</TargetIF><Speed>4000</Speed>"),
         QString(),
         {"Project.SetDevice (\"STM32F401CB\");", "Target.SetEndianess (1);", "Project.SetHostIF (\"USB\", \"\");",
          "Project.SetTargetIF (\"SWD\");", "Project.SetTIFSpeed (\"4 MHz\");"}},
        {"usb serial number, adaptive and auto, chain",
         Settings("<ConnectMode>1</ConnectMode><UseSerialNo>1</UseSerialNo><USBSerialNo>0x75BCD15</USBSerialNo>",
                  "<DeviceName>STM32F401CB</DeviceName>",
                  "<TargetIF>0</TargetIF><MultipleTargets>1</MultipleTargets><DRPre>2</DRPre><IRPre>8</IRPre>"
                  "<UseAdaptive>1</UseAdaptive><UseMaxSpeed>1</UseMaxSpeed>"),
         QStringLiteral("/tmp/probe.pex"),
         {"Project.SetDevice (\"STM32F401CB\");", "Project.SetHostIF (\"USB\", \"123456789\");",
          "Project.SetTargetIF (\"JTAG\");", "Project.SetTIFSpeed (\"Adaptive\");", "Project.SetJTAGConfig (2, 8);",
          "Project.SetHolvexScript (\"/tmp/probe.pex\");"}},
        {"chain values without MultipleTargets, no device",
         Settings("<ConnectMode>2</ConnectMode><HostName>10.0.0.7</HostName>", "",
                  "<TargetIF>0</TargetIF><DRPre>2</DRPre><UseMaxSpeed>1</UseMaxSpeed>"),
         QString(),
         {"Project.SetHostIF (\"IP\", \"10.0.0.7\");", "Project.SetTargetIF (\"JTAG\");",
          "Project.SetTIFSpeed (\"Automatic\");"}},
        {"gdb server", Settings("<ConnectMode>4</ConnectMode><GdbServerHostName>localhost:2331</GdbServerHostName>",
                                "<DeviceName>STM32F401CB</DeviceName>", "<TargetIF>1</TargetIF><Speed>50000</Speed>"),
         QString(),
         {"Project.SetDevice (\"STM32F401CB\");", "Project.SetHostIF (\"GDB_Server\", \"localhost:2331\");",
          "Project.SetTargetIF (\"SWD\");", "Project.SetTIFSpeed (\"50 MHz\");"}},
        {"simulator",
         Settings("<ConnectMode>0x8</ConnectMode><SimCore>Cortex-M4</SimCore>"
                  "<SimMemory>RX,0x08000000,0x00100000;RWX,0x20000000,0x00020000</SimMemory><SimAddCmd/>",
                  "<DeviceName>STM32F401CB</DeviceName>", "<TargetIF>1</TargetIF><Speed>4000</Speed>"),
         QString(),
         {"Project.SetDevice (\"STM32F401CB\");", "Project.SetHostIF (\"Simulator\", \"\");",
          "Project.SetSimulatorCore (SIM_CORE_CORTEX_M4);",
          "Project.SetSimulatorMemory (\"RX,0x08000000,0x00100000;RWX,0x20000000,0x00020000\");",
          "Project.SetSimulatorAddCmd (\"\");", "Project.SetTargetIF (\"SWD\");", "Project.SetTIFSpeed (\"4 MHz\");"}},
        {"unknown host kind: no host lines", Settings("<ConnectMode>16</ConnectMode>", "", "<TargetIF>7</TargetIF>"),
         QString(), {"Project.SetTargetIF (\"cJTAG\");", "Project.SetTIFSpeed (\"Automatic\");"}},
    };
    for (const CommandsCase& c : cases) EXPECT_EQ(GetSettingsCommandLines(c.text, c.script), c.lines) << c.name;
}

// The comparison works on parsed values, so hexadecimal against decimal, quotes, outer spaces, and
// a flag that is absent against one that is 0 do not count as changes. Otherwise a section
// rewritten by a dialog with the same values would look like a change.
TEST(DebugSettingsText, ValuesAreComparedNotTexts) {
    const QString device = Settings("<ConnectMode>0x1</ConnectMode><HostName>h</HostName>",
                                    "<CoreIndex>0x0</CoreIndex><Endian>0x1</Endian><DeviceName>\"A B\"</DeviceName>",
                                    "<TargetIF>0x1</TargetIF><Speed>4000</Speed>");
    const QString sameValues = Settings("<ConnectMode>1</ConnectMode><HostName> h </HostName>",
                                        "<CoreIndex>0</CoreIndex><Endian>1</Endian><DeviceName>A B</DeviceName>",
                                        "<TargetIF>1</TargetIF><Speed>4000</Speed><UseMaxSpeed>0</UseMaxSpeed>");
    ChangedGroups c = CompareSettings(sameValues, device);
    EXPECT_FALSE(c.device || c.targetInterface || c.hostInterface);
    // The replacement runs on a copy because QString::replace changes the string in place, and
    // device must stay the baseline for the later comparisons.
    c = CompareSettings(QString(device).replace("<CoreIndex>0x0", "<CoreIndex>0x1"), device);
    EXPECT_TRUE(c.device) << "another core of the same device is a device change";
    EXPECT_FALSE(c.targetInterface || c.hostInterface);
    c = CompareSettings(QString(device).replace("<Speed>4000", "<Speed>4001"), device);
    EXPECT_TRUE(c.targetInterface);
    EXPECT_FALSE(c.device || c.hostInterface);
    c = CompareSettings(QString(device).replace("<HostName>h", "<HostName>g"), device);
    EXPECT_TRUE(c.hostInterface);
}

// The number is major times 10000 plus minor times 100 plus a patch count that becomes a letter.
// 78201 splits into 7, 82 and 1, giving "7.82a"; 60502 gives "6.05b". The minor part keeps two
// digits, and patch 0 adds no letter.
TEST(DebugSettingsText, ProbeLibraryVersionTexts) {
    const std::pair<uint32_t, const char*> cases[] = {{78201, "7.82a"}, {50400, "5.04"}, {69800, "6.98"},
                                                      {62100, "6.21"},  {62101, "6.21a"}, {60500, "6.05"},
                                                      {60502, "6.05b"}, {0, "0.00"}};
    for (const auto& [version, text] : cases) EXPECT_EQ(ProbeLibVersionText(version), text) << version;
}

// ---- sections and splicing ---------------------------------------------------------------

TEST(DebugSettingsSections, WrittenAsTheDeviceControllerReadsThem) {
    // Fields left unset are still written, as an empty element or 0x0, so the section has the same
    // keys in the same order whatever was filled in.
    HostInterfaceValues h;
    h.connectMode = 8;
    h.simCore = "Cortex-M4";
    h.simMemory = "RX,0x08000000,0x00100000;RWX,0x20000000,0x00020000";
    EXPECT_EQ(WriteHostInterfaceSection(h),
              "<HostInterface>\n\t<ConnectMode>0x8</ConnectMode>\n\t<USBSerialNo>0x0</USBSerialNo>\n\t<HostName/>\n"
              "\t<GdbServerHostName/>\n\t<UseSerialNo>0x0</UseSerialNo>\n\t<SimCore>Cortex-M4</SimCore>\n"
              "\t<SimMemory>RX,0x08000000,0x00100000;RWX,0x20000000,0x00020000</SimMemory>\n\t<SimAddCmd/>\n"
              "</HostInterface>");
    TargetInterfaceValues t;
    t.targetIF = 1;
    // Speed is the one number written in decimal; the rest are hexadecimal. It is also written
    // when useMaxSpeed is set, so the chosen frequency is not lost with the automatic mode.
    t.speedKHz = 4000;
    t.useMaxSpeed = true;
    EXPECT_EQ(WriteTargetInterfaceSection(t),
              "<TargetInterface>\n\t<TargetIF>0x1</TargetIF>\n\t<DRPre>0x0</DRPre>\n\t<IRPre>0x0</IRPre>\n"
              "\t<MultipleTargets>0x0</MultipleTargets>\n\t<Speed>4000</Speed>\n\t<UseAdaptive>0x0</UseAdaptive>\n"
              "\t<UseMaxSpeed>0x1</UseMaxSpeed>\n</TargetInterface>");
    // 123456789 is 0x75BCD15: uppercase digits and no leading zeros.
    h.usbSerialNo = 123456789;
    EXPECT_NE(WriteHostInterfaceSection(h).indexOf("<USBSerialNo>0x75BCD15</USBSerialNo>"), -1);
}

// Each entry is 25 characters, such as "RWX,0X20001000,0X00001000" for i = 1, with addresses
// 0x1000 apart. With the separators, n regions take 26n - 1 characters, so the list length can be
// steered closely around the size limit.
QString Regions(int n) {
    QStringList entries;
    for (int i = 0; i < n; ++i) entries << QStringLiteral("RWX,0x%1,0x00001000").arg(0x20000000 + i * 0x1000, 8, 16,
                                                                                       QLatin1Char('0')).toUpper();
    return entries.join(';');
}

// Names and options with XML's special characters, and as many regions as fit,
// make elements that xmllint reads; one region more does not fit and gives nothing.
TEST(DebugSettingsSections, WellFormedForXmllintAndRefusedWhenTooLong) {
    KELVO_REQUIRE_PEER(KELVO_PEER_XMLLINT);
    HostInterfaceValues h;
    h.connectMode = 4;
    h.gdbServerHostName = "a&b<c>:2331";
    h.hostName = "\"quoted\" 'name'";
    h.simAddCmd = "--opt=<1> & more";
    int fitting = 0;
    // Grows the list until the writer refuses by returning an empty section; fitting keeps the
    // last count that was accepted. If nothing were refused, the loop would end at 45 and the
    // check below would fail.
    for (int n = 20; n <= 45; ++n) {
        h.simMemory = Regions(n);
        const QString section = WriteHostInterfaceSection(h);
        if (section.isEmpty()) break;
        fitting = n;
        // The limit is on UTF-8 bytes, so the length is taken after conversion and not from the
        // QString.
        EXPECT_LE(section.toUtf8().size(), 1023);
    }
    ASSERT_GT(fitting, 20);
    // Forty regions alone take 26 * 40 - 1 = 1039 characters, over the limit before the tags are
    // added.
    EXPECT_LT(fitting, 40) << "40 regions must not fit";
    // The loop left simMemory with the list that was refused, so the last fitting one has to be
    // put back before writing the section again.
    h.simMemory = Regions(fitting);
    const QString section = WriteHostInterfaceSection(h);
    // The longest accepted section goes to xmllint on standard input, so this covers both the
    // escaping and an element that was cut off at the limit.
    const auto lint = kelvo::test::RunTool({KELVO_PEER_XMLLINT, "--noout", "-"}, section.toStdString());
    EXPECT_EQ(lint.exitCode, 0) << lint.err;
    // Read back by xmllint's own parser: the texts as given.
    const auto value = kelvo::test::RunTool({KELVO_PEER_XMLLINT, "--xpath", "string(/HostInterface/GdbServerHostName)",
                                             "-"},
                                            section.toStdString());
    // The ampersand and angle brackets return as plain characters only if they were escaped
    // exactly once; the newline is added by xmllint.
    EXPECT_EQ(value.out, "a&b<c>:2331\n");
    const auto name = kelvo::test::RunTool({KELVO_PEER_XMLLINT, "--xpath", "string(/HostInterface/HostName)", "-"},
                                           section.toStdString());
    EXPECT_EQ(name.out, "\"quoted\" 'name'\n");
    TargetInterfaceValues t;
    const auto target = kelvo::test::RunTool({KELVO_PEER_XMLLINT, "--noout", "-"},
                                             WriteTargetInterfaceSection(t).toStdString());
    EXPECT_EQ(target.exitCode, 0) << target.err;
}

// The splice finds its target by the section's own element name. It either replaces that one
// element or returns false and leaves the text as it was.
TEST(DebugSettingsSections, SplicedOrRefusedWithNothingChanged) {
    const QString device = QString::fromStdString(WriteDeviceConfigXml(DefaultDeviceConfig()));
    TargetInterfaceValues t;
    t.targetIF = 7;
    t.speedKHz = 12000;
    QString text = device;
    ASSERT_TRUE(ReplaceSettingsSection(&text, WriteTargetInterfaceSection(t)));
    EXPECT_EQ(GetTargetInterfaceText(text), "cJTAG: 12 MHz");
    EXPECT_EQ(GetHostInterfaceText(text), GetHostInterfaceText(device)) << "the other sections stay";
    EXPECT_EQ(ParseSettings(text).DeviceName, ParseSettings(device).DeviceName);
    // A second element would mean that the new section was added beside the old one instead of
    // replacing it.
    EXPECT_EQ(text.count("<TargetInterface>"), 1);

    // The device selection dialog's section: tags on lines of their own, numbers in decimal.
    QString selected = device;
    // This layout differs from that of the interface dialogs, so the splice must not depend on
    // tabs or hexadecimal. Endian 0 adds nothing to the summary; core 1 adds "Core #1".
    ASSERT_TRUE(ReplaceSettingsSection(
        &selected, "<TargetDevice>\n<CoreIndex>1</CoreIndex>\n<Endian>0</Endian>\n<DeviceName>\"STM32F401CB\"</DeviceName>\n"
                   "</TargetDevice>"));
    EXPECT_EQ(GetTargetDeviceText(selected), "STM32F401CB, Core #1");
    EXPECT_EQ(GetTargetInterfaceText(selected), GetTargetInterfaceText(device));

    HostInterfaceValues h;
    h.simMemory = Regions(40);
    const QString refused[] = {
        WriteHostInterfaceSection(h),  // too long: empty
        QString(),
        QStringLiteral("<Unknown>\n\t<A>1</A>\n</Unknown>"),
        QStringLiteral("<HostInterface>\n\t<ConnectMode>0x2</ConnectMode>"),  // no end tag
        QStringLiteral("plain text that is no element at all"),
    };
    // A fresh copy for each section, so a wrongly accepted one cannot spoil the cases after it.
    for (const QString& section : refused) {
        QString kept = device;
        EXPECT_FALSE(ReplaceSettingsSection(&kept, section)) << section.left(40).toStdString();
        EXPECT_EQ(kept, device);
    }
}

}  // namespace
