#pragma once
/// The debug settings text: the device controller's configuration as XML (root
/// "HolvexSettings", sections "HostInterface", "TargetDevice", "TargetInterface").
/// Its reading rules, the one-line summaries the debug settings dialog shows,
/// the splicing of one edited section into the whole text, the sections the
/// host- and target-interface dialogs hand back, and the script commands that
/// carry the settings. No widgets here.

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <cstdint>

/// The settings read from one debug settings text. A missing key, or a number
/// that does not read, takes the default of its key (ConnectMode 1 USB,
/// TargetIF 1 SWD, every other number 0, texts empty).
struct DebugSettingsRecord {
    int ConnectMode = 1;
    int UseSerialNo = 0;
    int USBSerialNo = 0;
    int CoreIndex = 0;
    int Endian = 0;
    int TargetIF = 1;
    int DRPre = 0;
    int IRPre = 0;
    int Speed = 0;  ///< Hz: kHz x 1000; 65535 when adaptive, else 0 when automatic
    bool MultipleTargets = false;
    bool UseAdaptive = false;
    bool UseMaxSpeed = false;
    QString HostName;           ///< double quotes removed, trimmed
    QString GdbServerHostName;  ///< double quotes removed, trimmed
    QString DeviceName;         ///< double quotes removed, trimmed
    QString SimCore;            ///< as it stands
    QString SimMemory;          ///< as it stands
    QString SimAddCmd;          ///< as it stands
    uint32_t SpeedKHz = 0;      ///< the `Speed` key as written (0 also for "Automatic")
};

namespace DebugSettings {

/// The number a key's text gives: "0x" hexadecimal, a leading 0 octal, else
/// decimal, kept to 32 bits; `fallback` when the key is missing or does not read.
uint32_t ReadNumber(const QString& settingsText, const char* key, uint32_t fallback);
/// A key's text as it stands (empty when missing).
QString ReadText(const QString& settingsText, const char* key);

DebugSettingsRecord ParseSettings(const QString& settingsText);

/// "JTAG", "SWD", "FINE", "cJTAG"; empty for other codes.
QString TargetIFName(int code);
/// "USB", "IP", "GDB_Server", "Simulator"; empty for other kinds.
QString HostIFName(int kind);

// The three summaries of the dialog (numbers in decimal).
QString GetTargetDeviceText(const QString& settingsText);
QString GetTargetInterfaceText(const QString& settingsText);
QString GetHostInterfaceText(const QString& settingsText);

/// Largest section text that fits the device controller's 1,024-byte buffer
/// (the terminating zero included), in UTF-8 bytes.
constexpr int kMaxSectionBytes = 1023;

/// One section element printed one key a line ("&quot;" written as '"');
/// empty when its UTF-8 text is longer than kMaxSectionBytes.
QString WriteSection(const char* name, const QList<QPair<QString, QString>>& keys);
/// "0x" and the fewest upper-case hexadecimal digits.
QString Number(uint64_t value);

/// Replaces, in `settingsText`, the text from the first occurrence of the
/// section's first 14 characters to the last occurrence of its last 14 by the
/// section. False, with the text unchanged, when the section is empty or not
/// one element, either end is not found, or the end lies before the start.
bool ReplaceSettingsSection(QString* settingsText, const QString& section);

/// The values of the "HostInterface" section the host interface dialog writes.
struct HostInterfaceValues {
    int connectMode = 1;
    uint32_t usbSerialNo = 0;
    QString hostName;
    QString gdbServerHostName;
    bool useSerialNo = false;
    QString simCore;
    QString simMemory;
    QString simAddCmd;
};
QString WriteHostInterfaceSection(const HostInterfaceValues& values);

/// The values of the "TargetInterface" section the target interface dialog writes.
struct TargetInterfaceValues {
    int targetIF = 1;
    uint32_t drPre = 0;
    uint32_t irPre = 0;
    bool multipleTargets = false;
    uint32_t speedKHz = 0;  ///< "Automatic" for 0, "Adaptive" for 65535, else decimal
    bool useAdaptive = false;
    bool useMaxSpeed = false;
};
QString WriteTargetInterfaceSection(const TargetInterfaceValues& values);

// The commands that carry the settings: each builder stores the arguments on
// its actions and returns the action ids in order.
QList<int> GetTargetDeviceSettings(const QString& settingsText);
QList<int> GetHostInterfaceSettings(const QString& settingsText);
QList<int> GetTargetInterfaceSettings(const QString& settingsText);
QList<int> GetHolvexScriptSettings(const QString& scriptPath);
/// The script lines of all four lists, in that order.
QStringList GetSettingsCommandLines(const QString& settingsText, const QString& scriptPath);

/// Which groups of settings differ between two texts (values compared, not texts).
struct ChangedGroups {
    bool device = false;
    bool targetInterface = false;
    bool hostInterface = false;
};
ChangedGroups CompareSettings(const QString& now, const QString& before);

}  // namespace DebugSettings

namespace DebugSettings {
/// The probe library's version number as the dialog shows it: major.minor in
/// two digits and a revision letter ("7.82a" for 78201, "5.04" for 50400).
QString ProbeLibVersionText(uint32_t version);
/// The texts of one probe-list record: product, nickname, serial number, IP address.
QStringList ProbeRecordTexts(const uint8_t* record);
}  // namespace DebugSettings
