/*
 * Builds the new project's script from the wizard's choices by handing each command's arguments to
 * the shared action table and reading the finished command text back. Required settings are added
 * whatever they hold, optional files only when named, and the simulator settings only for that
 * host interface. The table holds the arguments just while the list is built, so they are cleared
 * before it is returned.
 */
#include "project_wizard_result.h"
#include "action_ids.h"

#include <cstring>

#include "action_invocation.h"
#include "call_format.h"
#include "file_finder.h"

namespace {

QString InstallRelative(const QString& path) { return CFileFinder::CollapsePath(path, QStringLiteral("$(InstallDir)")); }

}  // namespace

// Zeroing the whole field first supplies the terminator after at most 511 copied bytes and leaves
// nothing of a longer earlier text behind.
void SetCoreScriptLocation(char (&field)[512], const QString& text) {
    QByteArray utf8 = text.toUtf8();
    if (utf8.size() > 511) utf8.truncate(511);
    std::memset(field, 0, sizeof field);
    std::memcpy(field, utf8.constData(), size_t(utf8.size()));
}

QString FlashLoaderText(const QVector<WizardFlashBank>& banks) {
    QString text;
    bool any = false;
    for (const WizardFlashBank& bank : banks) {
        if (bank.chosenLoader == bank.defaultLoader) continue;
        if (any) text += QStringLiteral("; ");
        any = true;
        // 0x8000000 is padded to 0x08000000, while 0x100000000 needs the wide form
        // 0x0000000100000000.
        const int digits = bank.address > 0xFFFFFFFFull ? 16 : 8;
        text += QStringLiteral("0x") + QString::number(bank.address, 16).toUpper().rightJustified(digits, u'0') +
                QStringLiteral(" = ") + bank.chosenLoader;
    }
    return any ? QLatin1Char('"') + text + QLatin1Char('"') : QString();
}

QStringList BuildProjectWizardCommands(const ProjectWizardChoices& c) {
    QStringList lines;
    QList<int> used;
    auto add = [&](int id, const QVariant& a1, const QVariant& a2 = {}) {
        // The arguments must be stored before the usage text is read. An id may come twice, as for
        // the two SVD files: its first line is already captured when the second call replaces the
        // arguments.
        SetActionArguments(id, a1, a2);
        used << id;
        lines << GetCommandUsage(id);
    };
    if (!c.corePluginFile.isEmpty()) add(ID_PROJ_SET_CORE_PLUGIN, c.corePluginFile);
    add(ID_SET_DEVICE, c.device);
    add(ID_SET_HOST_INTERFACE, c.hostInterface, c.hostOption);
    add(ID_SET_TARGET_INTERFACE, c.targetInterface);
    add(ID_SET_TIF_SPEED, c.speed);
    if (c.hostInterface == QLatin1String("Simulator")) {
        add(ID_PROJ_SET_SIM_CORE, c.simCore);
        add(ID_PROJ_SET_SIM_MEMORY, c.simMemory);
        add(ID_PROJ_SET_SIM_ADD_CMD, c.simAddCmd);
    }
    if (!c.cpuSvdFile.isEmpty()) add(ID_PROJ_ADD_SVD_FILE, InstallRelative(c.cpuSvdFile));
    if (!c.peripheralFile.isEmpty()) add(ID_PROJ_ADD_SVD_FILE, InstallRelative(c.peripheralFile));
    if (!c.programFile.isEmpty()) add(ID_FILE_OPEN, c.programFile);
    if (!c.probeScriptFile.isEmpty()) add(ID_SET_HOLVEX_SCRIPT, InstallRelative(c.probeScriptFile));
    if (!c.probeLogFile.isEmpty()) add(ID_SET_HOLVEX_LOG_FILE, InstallRelative(c.probeLogFile));
    if (!c.instSetExtension.isEmpty()) add(ID_PROJ_CONFIG_DASM, c.instSetExtension);
    const QString loaders = FlashLoaderText(c.flashBanks);
    if (!loaders.isEmpty()) add(ID_SET_FLASH_LOADER, loaders);
    for (int id : used) ResetActionInvocation(id);
    return lines;
}
