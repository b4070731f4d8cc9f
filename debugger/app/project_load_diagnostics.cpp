// The application's side of the project load diagnostics: what the collection
// needs to know of the device controller, the core-support plug-in and the
// windows, and the "Project Load Diagnostics" dialog with its four buttons.

#include <QFileInfo>
#include <QPushButton>

#include <algorithm>
#include <initializer_list>
#include <iterator>

#include <elf.h>

#include "action_ids.h"
#include "action_invocation.h"
#include "app_log.h"
#include "core_layer.h"
#include "core_plugin.h"
#include "device.h"
#include "dialog.h"
#include "elf_file.h"
#include "elf_query.h"
#include "elf_riscv_attrs.h"
#include "file_finder.h"
#include "hfile.h"
#include "load_diagnostics.h"
#include "main_window.h"
#include "os_plugin_host.h"
#include "plugin_script.h"
#include "plugin_script_manager.h"
#include "project.h"
#include "register_services.h"
#include "sim_memory_text.h"
#include "script_host.h"
#include "unattended_gate.h"
#include "warnings_dialog.h"

namespace {

constexpr uint32_t kElfMachineArm = 40, kElfMachineRiscV = 243, kElfMachineAArch64 = 183;

QString MachineName(uint32_t machine) {
    switch (machine) {
    case kElfMachineArm: return QStringLiteral("ARM");
    case kElfMachineRiscV: return QStringLiteral("RISC-V");
    case kElfMachineAArch64: return QStringLiteral("AArch64");
    default: return QStringLiteral("ELF machine %1").arg(machine);
    }
}

LoadDiagnosticsTarget CollectTargetFacts() {
    LoadDiagnosticsTarget facts;
    CDevice* device = CDevice::GetInstance();
    facts.coreId = int32_t(device->CoreId());
    facts.deviceName = QString::fromUtf8(device->Config().deviceName);
    facts.corePluginReady = CORE_PluginInitialised();
    // An RTOS is known to the debugger through a native OS plug-in or an RTOS plug-in script.
    facts.rtosAwareness = !OSPLUGIN_GetName().empty() || CJavaScriptManager::Instance()->HasScripts(PluginScriptRTOS);
    // Looked for as Project.SetOSPlugin resolves it (a script, else a library), without a report.
    const QString freeRtos = CWarningsDialog::FreeRtosPluginName(int(int8_t(uint32_t(facts.coreId) >> 24)));
    facts.freeRtosPluginFound = CFileFinder::Instance()->OsPluginExists(freeRtos);
    // The register windows read the core registers from the core's description
    // file: when it is missing the session has none.
    facts.coreRegistersLoaded = false;
    if (facts.coreId > 0) facts.coreRegisterFile = RegisterServices::GetCoreRegisterFilePath(uint32_t(facts.coreId));
    uint32_t machine = 0, order = 0;
    if (CORE_InspectElfHeader(&machine, &order) == 0) {
        facts.programDataOrder = facts.programCodeOrder = int(order);
        facts.targetDataOrder = device->DataEndian();
        facts.targetCodeOrder = device->CodeEndian();
        facts.programFileUnsuitable = !ProgramCoreMismatch().isEmpty();
    }
    return facts;
}

}  // namespace

namespace {

// What an ARM core runs, by the name the device database gives its core: its
// profile and the Tag_CPU_arch values of the programs it executes (an M-profile
// core runs the architectures it extends). Null for a core not listed here.
struct ArmCoreRuns {
    const char* core;
    char profile;
    const char* architecture;  // its own, as the message names it
    std::initializer_list<int> runs;
};
const ArmCoreRuns kArmCoreRuns[] = {
    {"Cortex-M0", 'M', "ARMv6-M", {11, 12}},
    {"Cortex-M0+", 'M', "ARMv6-M", {11, 12}},
    {"Cortex-M1", 'M', "ARMv6-M", {11, 12}},
    {"Cortex-M3", 'M', "ARMv7-M", {10, 11, 12}},
    {"Cortex-M4", 'M', "ARMv7E-M", {10, 11, 12, 13}},
    {"Cortex-M7", 'M', "ARMv7E-M", {10, 11, 12, 13}},
    {"Cortex-M23", 'M', "ARMv8-M.baseline", {11, 12, 16}},
    {"Cortex-M33", 'M', "ARMv8-M.mainline", {10, 11, 12, 13, 16, 17}},
    {"Cortex-M35P", 'M', "ARMv8-M.mainline", {10, 11, 12, 13, 16, 17}},
    {"Cortex-M52", 'M', "ARMv8.1-M.mainline", {10, 11, 12, 13, 16, 17, 21}},
    {"Cortex-M55", 'M', "ARMv8.1-M.mainline", {10, 11, 12, 13, 16, 17, 21}},
    {"Cortex-M85", 'M', "ARMv8.1-M.mainline", {10, 11, 12, 13, 16, 17, 21}},
};

// The architecture names of Tag_CPU_arch.
QString ArmArchName(int arch) {
    static const char* const kNames[] = {"pre-ARMv4", "ARMv4",   "ARMv4T",  "ARMv5T",  "ARMv5TE", "ARMv5TEJ",
                                         "ARMv6",     "ARMv6KZ", "ARMv6T2", "ARMv6K",  "ARMv7",   "ARMv6-M",
                                         "ARMv6S-M",  "ARMv7E-M", "ARMv8-A", "ARMv8-R", "ARMv8-M.baseline",
                                         "ARMv8-M.mainline", "ARMv8.1-A", "ARMv8.2-A", "ARMv8.3-A",
                                         "ARMv8.1-M.mainline", "ARMv9-A"};
    return arch >= 0 && arch < int(std::size(kNames)) ? QString::fromLatin1(kNames[arch])
                                                       : QStringLiteral("architecture %1").arg(arch);
}

// The cores of the device list without a floating-point unit (the simulator
// runs them so): a program whose Tag_FP_arch asks for one stops at its first
// floating-point instruction there.
const char* const kArmCoresWithoutFpu[] = {"Cortex-M0", "Cortex-M0+", "Cortex-M1", "Cortex-M3", "Cortex-M23",
                                           "Cortex-R4"};

// The floating-point architecture names of Tag_FP_arch.
QString ArmFpArchName(int fpArch) {
    static const char* const kNames[] = {"no floating point", "VFPv1",     "VFPv2",     "VFPv3",
                                         "VFPv3-D16",         "VFPv4",     "VFPv4-D16", "FP ARM v8",
                                         "FPv5/FP-D16 for ARMv8"};
    return fpArch >= 0 && fpArch < int(std::size(kNames)) ? QString::fromLatin1(kNames[fpArch])
                                                           : QStringLiteral("floating-point architecture %1").arg(fpArch);
}

QString ProfileName(char profile) {
    switch (profile) {
    case 'A': return QStringLiteral("A");
    case 'R': return QStringLiteral("R");
    case 'M': return QStringLiteral("M");
    default: return QString();
    }
}

// Why an ARM program's build attributes say it does not run on the device's core; empty when they do not tell.
QString ArmAttributesMismatch(const QString& program, const QString& device) {
    const ArmBuildAttributes a = ELF_GetProgramArmAttributes();
    const QString core = DeviceSimCoreName(device);
    if (!a.present || !core.startsWith(QLatin1String("Cortex-"))) return QString();
    const char coreProfile = core.startsWith(QLatin1String("Cortex-M"))   ? 'M'
                             : core.startsWith(QLatin1String("Cortex-R")) ? 'R'
                                                                          : 'A';
    const QString built = ProfileName(a.profile);
    // An M-profile program on an A or R core, or an A or R program on an M core.
    if (!built.isEmpty() && (a.profile == 'M') != (coreProfile == 'M'))
        return QStringLiteral("the program %1 is built for the %2 profile (its Tag_CPU_arch_profile), which the "
                              "%3-profile core %4 of the device %5 does not run")
            .arg(program, built, ProfileName(coreProfile), core, device);
    if (coreProfile == 'M' && a.cpuArch >= 0) {
        for (const ArmCoreRuns& r : kArmCoreRuns) {
            if (core != QLatin1String(r.core)) continue;
            if (std::find(r.runs.begin(), r.runs.end(), a.cpuArch) != r.runs.end()) break;
            return QStringLiteral("the program %1 is built for %2 (its Tag_CPU_arch), which the core %3 (%4) of the "
                                  "device %5 does not run")
                .arg(program, ArmArchName(a.cpuArch), core, QString::fromLatin1(r.architecture), device);
        }
    }
    const bool noFpu = std::any_of(std::begin(kArmCoresWithoutFpu), std::end(kArmCoresWithoutFpu),
                                   [&core](const char* name) { return core == QLatin1String(name); });
    if (a.fpArch > 0 && noFpu)
        return QStringLiteral("the program %1 is built for %2 (its Tag_FP_arch), which the core %3 (no floating-point "
                              "unit) of the device %4 does not run")
            .arg(program, ArmFpArchName(a.fpArch), core, device);
    return QString();
}

}  // namespace

QString ProgramCoreMismatch() {
    const uint32_t coreId = CDevice::GetInstance()->CoreId();
    const int arch = coreId > 0 && int32_t(coreId) > 0 ? CORE_GetArchOfCoreId(coreId) : 0;
    const ELF_FILE* file = ELF_GetProgramFile();
    if (arch == 0 || !file || !CORE_PluginInitialised()) return QString();
    const uint32_t machine = ELF_GetMachine();
    const QString core = QString::fromUtf8(CDevice::GetInstance()->Config().deviceName).trimmed();
    const QString program = QFileInfo(CProject::Instance()->programFile).fileName();
    const uint32_t wanted = arch == 1 ? kElfMachineArm : kElfMachineRiscV;
    if (machine != wanted)
        return QStringLiteral("the program %1 is built for %2, which does not match the %3 core of the device %4")
            .arg(program, MachineName(machine), MachineName(wanted), core);
    // A core's registers are as wide as the programs it runs: an RV64 program on
    // an RV32 core (or the other way round) only looks as if it ran.
    // The probe's RISC-V core identifiers carry 0xFF in bits 23..16 for RV32
    // only; the ARM cores debugged here are all 32-bit.
    const int bits = ELF_GetFileClass(file) == ELFCLASS64 ? 64 : 32;
    const int coreBits = arch == 2 && ((coreId >> 16) & 0xFF) != 0xFF ? 64 : 32;
    if (bits != coreBits)
        return QStringLiteral("the program %1 is a %2-bit ELF file, which does not match the %3-bit core of the device %4")
            .arg(program, QString::number(bits), QString::number(coreBits), core);
    // The build attributes tell the profile and architecture an ARM program needs.
    if (machine == kElfMachineArm) return ArmAttributesMismatch(program, core);
    return QString();
}

int ShowLoadDiagnosticsDialog() {
    CProject* project = CProject::Instance();
    QList<int32_t> ids;
    QStringList args;
    project->CollectLoadDiagnostics(&ids, &args);
    if (Unattended::ModalBlocked()) {
        // Without a person the diagnostics are only logged (they were); the load goes on.
        Unattended::AnswerWithoutAsking(QStringLiteral("Project Load Diagnostics"),
                                        QStringLiteral("%1 diagnostics").arg(ids.size()), QStringLiteral("Continue"), 1);
        return 1;
    }
    auto* dialog = new CWarningsDialog(CMainWindow::GetInstance());
    dialog->buttonBox->setStandardButtons(QDialogButtonBox::Open | QDialogButtonBox::Retry | QDialogButtonBox::Ignore |
                                          QDialogButtonBox::Cancel);
    dialog->buttonBox->button(QDialogButtonBox::Open)->setText(QStringLiteral(" Edit Project File "));
    dialog->buttonBox->button(QDialogButtonBox::Retry)->setText(QStringLiteral(" Reload Project "));
    dialog->buttonBox->button(QDialogButtonBox::Ignore)->setText(QStringLiteral(" Continue "));
    dialog->buttonBox->button(QDialogButtonBox::Ignore)->setDefault(true);
    for (int i = 0; i < ids.size(); ++i) dialog->AddWarning(LoadDiagnosticText(ids[i], args[i]));
    WaitForBoxesInFront();
    dialog->Exec(QStringLiteral("Project Load Diagnostics"), QStringLiteral("Project Load Diagnostics:"));
    const int button = dialog->ClickedButton();
    delete dialog;
    switch (button) {
    case QDialogButtonBox::Open: RunAction(ID_FILE_OPEN_PROJECT_IN_EDITOR); break;
    case QDialogButtonBox::Retry: RunAction(ID_FILE_OPEN, g_ProjectScriptPath); break;
    case QDialogButtonBox::Cancel: RunAction(ID_FILE_NEW_PROJECT); break;
    default: break;
    }
    return button == QDialogButtonBox::Ignore || button == QDialogButtonBox::Cancel ? 1 : 0;
}

void InstallLoadDiagnostics() {
    PROJECT_SetLoadDiagnosticsTargetSource(CollectTargetFacts);
    PROJECT_SetLoadDiagnosticsDialog(ShowLoadDiagnosticsDialog);
}
