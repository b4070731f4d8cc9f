#include "cmdline_options.h"

#include <QCoreApplication>

#include "file_finder.h"
#include "text_util.h"

const CCmdLineOptions g_DefaultCmdLineOptions{};
CCmdLineOptions g_CmdLineOptions = g_DefaultCmdLineOptions;

namespace {

enum class Value { Required, Optional, None };

struct OptionRow {
    const char* name;
    Value value;
    bool path;
    void (*apply)(CCmdLineOptions& o, const QString* value);  // value null: given without one
};

void SetKind(CCmdLineOptions& o, const QString* value, const char* kind) {
    o.hostInterfaceKind = QLatin1String(kind);
    if (value) o.hostInterfaceValue = *value;
}

// "-select kind[=text]": the kind is recognised without regard to case and stored in
// its own spelling; the text after the first '=' (up to a second one) is stored apart.
void ApplySelect(CCmdLineOptions& o, const QString* value) {
    const QStringList parts = value->split(QLatin1Char('='));
    static const char* const kKinds[] = {"USB", "IP", "GDB_Server", "Simulator"};
    for (const char* kind : kKinds)
        if (parts[0].compare(QLatin1String(kind), Qt::CaseInsensitive) == 0) o.hostInterfaceKind = QLatin1String(kind);
    if (parts.size() > 1) o.hostInterfaceValue = UtilUnquote(parts[1]).trimmed();
}

// Compared in this order, case ignored; the first match applies.
const OptionRow kOptions[] = {
    {"device", Value::Required, false, [](CCmdLineOptions& o, const QString* v) { o.device = *v; }},
    {"select", Value::Required, false, ApplySelect},
    {"usb", Value::Optional, false, [](CCmdLineOptions& o, const QString* v) { SetKind(o, v, "USB"); }},
    {"ip", Value::Optional, false, [](CCmdLineOptions& o, const QString* v) { SetKind(o, v, "IP"); }},
    {"gdb_server", Value::Optional, false, [](CCmdLineOptions& o, const QString* v) { SetKind(o, v, "GDB_Server"); }},
    {"simulator", Value::Optional, false, [](CCmdLineOptions& o, const QString* v) { SetKind(o, v, "Simulator"); }},
    {"if", Value::Required, false, [](CCmdLineOptions& o, const QString* v) { o.targetInterface = *v; }},
    {"speed", Value::Required, false, [](CCmdLineOptions& o, const QString* v) { o.speed = *v; }},
    {"datafile", Value::Required, true, [](CCmdLineOptions& o, const QString* v) { o.programFile = *v; }},
    {"programfile", Value::Required, true, [](CCmdLineOptions& o, const QString* v) { o.programFile = *v; }},
    {"project", Value::Required, true, [](CCmdLineOptions& o, const QString* v) { o.projectFile = *v; }},
    {"tessar", Value::None, false,
     [](CCmdLineOptions& o, const QString*) {
         o.device = QStringLiteral("MK66FN2M0XXX18");
         o.targetInterface = QStringLiteral("SWD");
         o.speed = QString::number(2000);
     }},
    {"logfile", Value::Required, true, [](CCmdLineOptions& o, const QString* v) { o.logFile = *v; }},
    {"loginterval", Value::Required, false, [](CCmdLineOptions& o, const QString* v) { o.logInterval = *v; }},
    {"holvexscriptfile", Value::Required, false, [](CCmdLineOptions& o, const QString* v) { o.probeScriptFile = *v; }},
    {"jtagconfig", Value::Required, false, [](CCmdLineOptions& o, const QString* v) { o.jtagConfig = *v; }},
    {"logtimestamps", Value::Required, true, [](CCmdLineOptions& o, const QString* v) { o.timestampLogFile = *v; }},
    {"debug", Value::None, false, [](CCmdLineOptions& o, const QString*) { o.debug = true; }},
    {"port", Value::Required, false, [](CCmdLineOptions& o, const QString* v) { o.automationPort = *v; }},
    {"trustproject", Value::None, false, [](CCmdLineOptions& o, const QString*) { o.trustProject = true; }},
    {"unattended", Value::None, false, [](CCmdLineOptions& o, const QString*) { o.unattended = true; }},
};

}  // namespace

CCmdLineOptions& ParseCommandLine(CCmdLineOptions& options, const QStringList& arguments) {
    options = g_DefaultCmdLineOptions;
    for (int i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        // Values never begin with '-', so skipping every plain argument skips the
        // program path and every value an option took.
        if (!argument.startsWith(QLatin1Char('-'))) continue;
        int dashes = 0;
        while (dashes < argument.size() && argument[dashes] == QLatin1Char('-')) ++dashes;
        const QString name = argument.mid(dashes);
        const bool hasValue = i + 1 < arguments.size() && !arguments[i + 1].startsWith(QLatin1Char('-'));
        for (const OptionRow& row : kOptions) {
            if (name.compare(QLatin1String(row.name), Qt::CaseInsensitive) != 0) continue;
            if (row.value == Value::None || !hasValue) {
                if (row.value != Value::Required) row.apply(options, nullptr);
                break;
            }
            QString value = UtilUnquote(arguments[i + 1]).trimmed();
            if (row.path) value = CFileFinder::CleanPath(value);
            row.apply(options, &value);
            break;
        }
    }
    return options;
}

CCmdLineOptions& ParseCommandLine(CCmdLineOptions& options) {
    return ParseCommandLine(options, QCoreApplication::arguments());
}
