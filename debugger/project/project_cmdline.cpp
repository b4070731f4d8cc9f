#include "project_cmdline.h"

#include "app_log.h"
#include "file_finder.h"
#include "project.h"

namespace {

CoreSvdPathSource g_coreSvdSource = nullptr;

// Text parameters are written quoted; `values` writes the arguments as they stand, for a
// command whose parameters are numbers (a quoted number is no value to the script).
void AddCommandLine(const QString& command, const QString& first, const QString& second, bool twoArguments,
                    QStringList* lines, bool values = false) {
    if (first.isEmpty()) return;
    const auto written = [values](const QString& text) { return values ? text : QuoteCommandArgument(text); };
    QStringList args{written(first)};
    if (twoArguments) args << written(second);
    lines->append(MakeCommandLine(command, args));
}

}  // namespace

void SetCoreSvdPathSource(CoreSvdPathSource source) { g_coreSvdSource = source; }

int GetCmdLineSettingsLines(ProjectCmdLineOptions options, QStringList* lines, bool requiredCheck) {
    if (requiredCheck) {
        const char* missing = options.device.isEmpty()            ? "device"
                              : options.hostInterface.isEmpty()   ? "host interface"
                              : options.targetInterface.isEmpty() ? "target interface"
                                                                  : nullptr;
        if (missing) {
            LogError(QStringLiteral("failed to create project from command line arguments: required argument \"") +
                     QLatin1String(missing) + QStringLiteral("\" is missing."));
            return 0;
        }
    }
    if (options.hostInterfaceValue.isNull()) options.hostInterfaceValue = QLatin1String("");
    QStringList out;
    AddCommandLine(QStringLiteral("Project.SetDevice"), options.device, {}, false, &out);
    AddCommandLine(QStringLiteral("Project.SetHostIF"), options.hostInterface, options.hostInterfaceValue, true, &out);
    AddCommandLine(QStringLiteral("Project.SetTargetIF"), options.targetInterface, {}, false, &out);
    AddCommandLine(QStringLiteral("Project.SetTIFSpeed"), options.speed, {}, false, &out);
    AddCommandLine(QStringLiteral("Project.SetHolvexScript"), options.probeScriptFile, {}, false, &out);
    const QStringList jtag = options.jtagConfig.split(QLatin1Char(','));
    if (!options.jtagConfig.isEmpty() && jtag.size() == 2) {
        AddCommandLine(QStringLiteral("Project.SetJTAGConfig"), jtag[0], jtag[1], true, &out, true);
    }
    if (!options.device.isEmpty() && g_coreSvdSource) {
        const QString svd = CFileFinder::CollapsePath(g_coreSvdSource(options.device), QStringLiteral("$(InstallDir)"));
        AddCommandLine(QStringLiteral("Project.AddSvdFile"), svd, {}, false, &out);
    }
    AddCommandLine(QStringLiteral("File.Open"), options.programFile, {}, false, &out);
    out.removeAll(QString());
    *lines = out;
    return 1;
}

QStringList GetSvdFileLines(const QString& text) {
    QStringList lines;
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        if (line.contains(QLatin1String("Project.AddSvdFile"))) lines << line.trimmed();
    }
    return lines;
}
