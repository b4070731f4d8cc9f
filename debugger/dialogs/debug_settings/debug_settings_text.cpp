/*
 * Turns the debug settings XML into values, one-line summaries and script commands, and turns
 * edited values back into XML sections. Each reading function parses the text anew, so no state is
 * kept here between calls. On the way back WriteSection prints one section and
 * ReplaceSettingsSection splices it into the whole text; an empty section from the first is
 * refused by the second. The command builders return only action ids and leave the arguments on
 * the actions, so a later run of the same builder overwrites what an earlier id list referred to.
 */
#include "debug_settings_text.h"
#include "action_ids.h"

#include "action_invocation.h"
#include "app_log.h"
#include "call_format.h"
#include "device_config.h"
#include "speed_text.h"
#include "xml_doc.h"

#include <QRegularExpression>

#include <cstring>
#include <utility>
#include <vector>

namespace {

// One parse of the text; keys are searched from the document root.
class Reader {
public:
    explicit Reader(const QString& text) {
        const QByteArray utf8 = text.toUtf8();
        if (!utf8.isEmpty()) doc_.ParseBuffer(utf8.constData(), utf8.size());
    }
    uint32_t Number(const char* key, uint32_t fallback) {
        CXmlDoc::Node* node = CXmlDoc::FindNode(doc_.Document(), key);
        if (!node) return fallback;
        // All 64 bits set serves as the mark for "did not read", because a real 0 has to stay
        // distinguishable from a failure. Other values keep their low 32 bits, so 0x100000005
        // gives 5.
        const uint64_t unset = ~uint64_t(0);
        const uint64_t v = CXmlDoc::GetNodeUInt(node, unset);
        return v == unset ? fallback : uint32_t(v);
    }
    QString Text(const char* key) {
        // The length comes from the node, so the value needs no terminating zero.
        CXmlDoc::Node* node = CXmlDoc::FindNode(doc_.Document(), key);
        return node ? QString::fromUtf8(node->value(), int(node->value_size())) : QString();
    }
    // Quotes go first, then the blanks, so blanks just inside the quotes are dropped too: `" X1 "`
    // becomes `X1`.
    QString Name(const char* key) { return Text(key).remove(QLatin1Char('"')).trimmed(); }

private:
    CXmlDoc doc_;
};

QString SpeedText(uint32_t hz) { return QString::fromLatin1(SpeedToText(int32_t(hz), true)); }

}  // namespace

namespace DebugSettings {

uint32_t ReadNumber(const QString& settingsText, const char* key, uint32_t fallback) {
    // Parses the whole text for one key; ParseSettings reads all its keys from a single parse.
    return Reader(settingsText).Number(key, fallback);
}

QString ReadText(const QString& settingsText, const char* key) { return Reader(settingsText).Text(key); }

DebugSettingsRecord ParseSettings(const QString& settingsText) {
    Reader r(settingsText);
    DebugSettingsRecord s;
    s.ConnectMode = int(r.Number("ConnectMode", 1));
    s.UseSerialNo = int(r.Number("UseSerialNo", 0));
    s.USBSerialNo = int(r.Number("USBSerialNo", 0));
    s.CoreIndex = int(r.Number("CoreIndex", 0));
    s.Endian = int(r.Number("Endian", 0));
    s.TargetIF = int(r.Number("TargetIF", 1));
    s.DRPre = int(r.Number("DRPre", 0));
    s.IRPre = int(r.Number("IRPre", 0));
    s.MultipleTargets = r.Number("MultipleTargets", 0) != 0;
    s.UseAdaptive = r.Number("UseAdaptive", 0) != 0;
    s.UseMaxSpeed = r.Number("UseMaxSpeed", 0) != 0;
    s.SpeedKHz = r.Number("Speed", 0);
    // The two flags outrank the number, adaptive before automatic. With neither set, a `Speed` of
    // 4000 gives 4000000 Hz; with UseAdaptive set the same text gives 65535.
    s.Speed = s.UseAdaptive ? 0xFFFF : s.UseMaxSpeed ? 0 : int(s.SpeedKHz * 1000u);
    s.HostName = r.Name("HostName");
    s.GdbServerHostName = r.Name("GdbServerHostName");
    s.DeviceName = r.Name("DeviceName");
    s.SimCore = r.Text("SimCore");
    s.SimMemory = r.Text("SimMemory");
    s.SimAddCmd = r.Text("SimAddCmd");
    return s;
}

QString TargetIFName(int code) {
    switch (code) {
    case 0: return QStringLiteral("JTAG");
    case 1: return QStringLiteral("SWD");
    case 3: return QStringLiteral("FINE");
    case 7: return QStringLiteral("cJTAG");
    default: return {};
    }
}

QString HostIFName(int kind) {
    switch (kind) {
    case 1: return QStringLiteral("USB");
    case 2: return QStringLiteral("IP");
    case 4: return QStringLiteral("GDB_Server");
    case 8: return QStringLiteral("Simulator");
    default: return {};
    }
}

QString GetTargetDeviceText(const QString& settingsText) {
    const DebugSettingsRecord s = ParseSettings(settingsText);
    QString text = s.DeviceName;
    // Core 0 and little endian are the defaults and add nothing. CoreIndex 1 with Endian 1 gives
    // the device name followed by ", Core #1, Big Endian".
    if (s.CoreIndex != 0) text += QStringLiteral(", Core #") + QString::number(s.CoreIndex);
    if (s.Endian != 0) text += QStringLiteral(", Big Endian");
    return text;
}

QString GetTargetInterfaceText(const QString& settingsText) {
    const DebugSettingsRecord s = ParseSettings(settingsText);
    QString text = TargetIFName(s.TargetIF) + QStringLiteral(": ");
    if (s.UseMaxSpeed)
        text += QStringLiteral("auto speed");
    else if (s.UseAdaptive)
        text += QStringLiteral("adaptive speed");
    else
        text += SpeedText(s.SpeedKHz * 1000u);
    // A nonzero prefix is shown even when MultipleTargets is off, so a value left in the settings
    // stays visible.
    if (s.MultipleTargets || s.DRPre != 0 || s.IRPre != 0)
        text += QStringLiteral(", DRPre=%1, IRPre=%2").arg(s.DRPre).arg(s.IRPre);
    return text;
}

QString GetHostInterfaceText(const QString& settingsText) {
    const DebugSettingsRecord s = ParseSettings(settingsText);
    switch (s.ConnectMode) {
    case 1:
        return s.UseSerialNo != 0 ? QStringLiteral("USB: SN=") + QString::number(s.USBSerialNo) : QStringLiteral("USB");
    case 2: return QStringLiteral("TCP/IP: ") + s.HostName;
    case 4: return QStringLiteral("GDB Server: ") + s.GdbServerHostName;
    case 8: return QStringLiteral("Simulator");
    default: return {};
    }
}

// For example 26 gives "0x1A"; ReadNumber takes this form back.
QString Number(uint64_t value) { return QString::fromStdString(DeviceConfigNumber(int64_t(value))); }

QString WriteSection(const char* name, const QList<QPair<QString, QString>>& keys) {
    std::vector<std::pair<std::string, std::string>> children;
    for (const auto& key : keys) children.emplace_back(key.first.toStdString(), key.second.toStdString());
    QString text = QString::fromStdString(WriteDeviceConfigSection(name, children, 0)).trimmed();
    // A plain double quote is legal in element text, and each replacement saves five bytes. It
    // therefore comes before the size check, so that only the text really handed back is measured.
    text.replace(QStringLiteral("&quot;"), QStringLiteral("\""));
    // Counted in UTF-8 bytes, not characters: a non-ASCII letter in a name takes two or more. The
    // empty result is the only sign of the failure, so callers have to test for it.
    if (text.toUtf8().size() > kMaxSectionBytes) return {};
    return text;
}

bool ReplaceSettingsSection(QString* settingsText, const QString& section) {
    // A section is one element: it starts with its opening tag and ends with its closing tag.
    const QString trimmed = section.trimmed();
    // The tag name ends at the first blank, slash or ">". An empty section gives -1 and "<>" gives
    // 1, and both are refused by the `nameEnd <= 1` test below.
    const int nameEnd = trimmed.indexOf(QRegularExpression(QStringLiteral("[\\s/>]")));
    if (!trimmed.startsWith(QLatin1Char('<')) || nameEnd <= 1) return false;
    const QString name = trimmed.mid(1, nameEnd - 1);
    // A self-closing element fails here, as it has no closing tag. The 14 characters are the
    // length of the two search keys taken below.
    if (!trimmed.endsWith(QStringLiteral("</") + name + QLatin1Char('>')) || section.size() < 14) return false;
    // For the host section the key is "<HostInterface", and for the target interface it is
    // "<TargetInterfa", so the two cannot match each other's tag. The keys come from the untrimmed
    // section, so blanks around it would have to occur in the settings text as well.
    const int start = settingsText->indexOf(section.left(14));
    if (start < 0) return false;
    // The last occurrence is wanted because the tail, such as "HostInterface>", also occurs in the
    // opening tag.
    const int last = settingsText->lastIndexOf(section.right(14));
    if (last < start) return false;
    // The 14 characters of the tail belong to the replaced part. With start 20 and last 300, 294
    // characters go, from 20 up to and including 313.
    settingsText->replace(start, last + 14 - start, section);
    return true;
}

QString WriteHostInterfaceSection(const HostInterfaceValues& v) {
    return WriteSection("HostInterface", {{QStringLiteral("ConnectMode"), Number(uint32_t(v.connectMode))},
                                          {QStringLiteral("USBSerialNo"), Number(v.usbSerialNo)},
                                          {QStringLiteral("HostName"), v.hostName},
                                          {QStringLiteral("GdbServerHostName"), v.gdbServerHostName},
                                          {QStringLiteral("UseSerialNo"), Number(v.useSerialNo ? 1 : 0)},
                                          {QStringLiteral("SimCore"), v.simCore},
                                          {QStringLiteral("SimMemory"), v.simMemory},
                                          {QStringLiteral("SimAddCmd"), v.simAddCmd}});
}

QString WriteTargetInterfaceSection(const TargetInterfaceValues& v) {
    // The two words do not read as numbers, so ParseSettings gets 0 for `Speed` from either. What
    // tells the modes apart on reading is UseAdaptive and UseMaxSpeed, which must be set to match.
    // Unlike the other numbers of the section, a plain speed is written in decimal.
    const QString speed = v.speedKHz == 0        ? QStringLiteral("Automatic")
                          : v.speedKHz == 0xFFFF ? QStringLiteral("Adaptive")
                                                 : QString::number(v.speedKHz);
    return WriteSection("TargetInterface", {{QStringLiteral("TargetIF"), Number(uint32_t(v.targetIF))},
                                            {QStringLiteral("DRPre"), Number(v.drPre)},
                                            {QStringLiteral("IRPre"), Number(v.irPre)},
                                            {QStringLiteral("MultipleTargets"), Number(v.multipleTargets ? 1 : 0)},
                                            {QStringLiteral("Speed"), speed},
                                            {QStringLiteral("UseAdaptive"), Number(v.useAdaptive ? 1 : 0)},
                                            {QStringLiteral("UseMaxSpeed"), Number(v.useMaxSpeed ? 1 : 0)}});
}

QList<int> GetTargetDeviceSettings(const QString& settingsText) {
    const DebugSettingsRecord s = ParseSettings(settingsText);
    QList<int> ids;
    // Without a name only the device command is left out; the endianness below is still handled.
    if (s.DeviceName.isEmpty()) {
        LogToFile(QStringLiteral("HolvexSettingsDialog::GetTargetDeviceSettings: invalid device name"));
    } else {
        SetActionArguments(ID_SET_DEVICE, s.DeviceName);
        ids << ID_SET_DEVICE;
    }
    // Little endian yields no command, so the list holds the endianness id only for a nonzero
    // value.
    if (s.Endian != 0) {
        SetActionArguments(ID_TARGET_SET_ENDIANESS, s.Endian);
        ids << ID_TARGET_SET_ENDIANESS;
    }
    return ids;
}

QList<int> GetHostInterfaceSettings(const QString& settingsText) {
    const DebugSettingsRecord s = ParseSettings(settingsText);
    QString identifier;
    switch (s.ConnectMode) {
    // USBSerialNo is held as a signed int; the cast prints serial numbers from 2147483648 upwards
    // without a minus sign. Without UseSerialNo the identifier stays empty.
    case 1: identifier = s.UseSerialNo != 0 ? QString::number(uint32_t(s.USBSerialNo)) : QString(); break;
    case 2: identifier = s.HostName; break;
    case 4: identifier = s.GdbServerHostName; break;
    // The simulator's port, unless none was named (or the dialog's default).
    case 8:
        identifier = s.GdbServerHostName == QLatin1String("localhost:2331") || s.GdbServerHostName == QLatin1String("localhost")
                         ? QString()
                         : s.GdbServerHostName;
        break;
    // An unknown mode returns before any argument is stored, so the actions keep what they had.
    default: return {};
    }
    SetActionArguments(ID_SET_HOST_INTERFACE, HostIFName(s.ConnectMode), identifier);
    QList<int> ids{ID_SET_HOST_INTERFACE};
    // The three simulator commands follow the host interface command and are produced only for the
    // simulator, even if the text holds such keys for another mode.
    if (s.ConnectMode == 8) {
        SetActionArguments(ID_PROJ_SET_SIM_CORE, s.SimCore);
        SetActionArguments(ID_PROJ_SET_SIM_MEMORY, s.SimMemory);
        SetActionArguments(ID_PROJ_SET_SIM_ADD_CMD, s.SimAddCmd);
        ids << ID_PROJ_SET_SIM_CORE << ID_PROJ_SET_SIM_MEMORY << ID_PROJ_SET_SIM_ADD_CMD;
    }
    return ids;
}

QList<int> GetTargetInterfaceSettings(const QString& settingsText) {
    const DebugSettingsRecord s = ParseSettings(settingsText);
    SetActionArguments(ID_SET_TARGET_INTERFACE, TargetIFName(s.TargetIF));
    // Uses Speed rather than SpeedKHz, so that 65535 for adaptive and 0 for automatic reach the
    // conversion instead of the bare number from the text.
    SetActionArguments(ID_SET_TIF_SPEED, SpeedText(uint32_t(s.Speed)));
    QList<int> ids{ID_SET_TARGET_INTERFACE, ID_SET_TIF_SPEED};
    // The scan chain prefixes go out only for several targets, in the order DRPre, IRPre.
    if (s.MultipleTargets) {
        SetActionArguments(ID_SET_JTAG_CONFIG, s.DRPre, s.IRPre);
        ids << ID_SET_JTAG_CONFIG;
    }
    return ids;
}

QList<int> GetHolvexScriptSettings(const QString& scriptPath) {
    // No script means no command, and the argument stored earlier is left alone.
    if (scriptPath.isEmpty()) return {};
    SetActionArguments(ID_SET_HOLVEX_SCRIPT, scriptPath);
    return {ID_SET_HOLVEX_SCRIPT};
}

// All four builders run, left to right, while the braced list is being built, and the lines are
// produced afterwards. This works because no two builders store arguments under the same id; a new
// builder has to keep to that.
QStringList GetSettingsCommandLines(const QString& settingsText, const QString& scriptPath) {
    QStringList lines;
    // Each list is turned into lines before the next builder stores its arguments.
    for (const QList<int>& ids :
         {GetTargetDeviceSettings(settingsText), GetHostInterfaceSettings(settingsText),
          GetTargetInterfaceSettings(settingsText), GetHolvexScriptSettings(scriptPath)})
        for (int id : ids) lines << GetCommandUsage(id);
    return lines;
}

ChangedGroups CompareSettings(const QString& now, const QString& before) {
    // Comparing parsed values makes "0x10" and "16" equal, as well as a missing key and its
    // written default. The kHz number counts only through Speed, so changing it while adaptive
    // speed is on is no change.
    const DebugSettingsRecord n = ParseSettings(now), o = ParseSettings(before);
    ChangedGroups c;
    c.device = n.DeviceName != o.DeviceName || n.Endian != o.Endian || n.CoreIndex != o.CoreIndex;
    c.targetInterface = n.TargetIF != o.TargetIF || n.Speed != o.Speed || n.UseAdaptive != o.UseAdaptive ||
                        n.UseMaxSpeed != o.UseMaxSpeed || n.MultipleTargets != o.MultipleTargets ||
                        n.DRPre != o.DRPre || n.IRPre != o.IRPre;
    c.hostInterface = n.USBSerialNo != o.USBSerialNo || n.ConnectMode != o.ConnectMode ||
                      n.UseSerialNo != o.UseSerialNo || n.HostName != o.HostName ||
                      n.GdbServerHostName != o.GdbServerHostName || n.SimCore != o.SimCore ||
                      n.SimMemory != o.SimMemory || n.SimAddCmd != o.SimAddCmd;
    return c;
}

}  // namespace DebugSettings

namespace DebugSettings {

// The decimal digits are split in pairs from the right: 78201 gives 7, 82 and 1, and 1 becomes "a"
// because 96 + 1 is its character code. Revision 0 adds no letter.
QString ProbeLibVersionText(uint32_t v) {
    QString text = QStringLiteral("%1.%2").arg(v / 10000).arg((v / 100) % 100, 2, 10, QLatin1Char('0'));
    if (v % 100 != 0) text += QChar(char16_t(96 + v % 100));
    return text.left(7);
}

QStringList ProbeRecordTexts(const uint8_t* record) {
    uint32_t serial = 0;
    // Copied rather than read through a cast pointer, since the record is a plain byte buffer
    // without guaranteed alignment. The bytes are taken in the machine's own order.
    std::memcpy(&serial, record, 4);
    // Reads at most `size` bytes and stops at the first zero, so a field filled to its last byte
    // does not run on into the next one.
    auto text = [&](size_t at, size_t size) {
        const char* t = reinterpret_cast<const char*>(record + at);
        return QString::fromUtf8(t, int(qstrnlen(t, size)));
    };
    const uint8_t* ip = record + 12;
    // The order is that of the probe table columns. The USB table has only the first three, so the
    // address must stay last.
    return {text(50, 32), text(82, 32), QString::number(serial),
            QStringLiteral("%1.%2.%3.%4").arg(ip[0]).arg(ip[1]).arg(ip[2]).arg(ip[3])};
}

}  // namespace DebugSettings
