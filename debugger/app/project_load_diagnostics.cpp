// The application's side of the project load diagnostics: what the collection
// needs to know of the device controller, the core-support plug-in and the
// windows, and the "Project Load Diagnostics" dialog with its four buttons.

#include <QFileInfo>
#include <QPushButton>

#include <elf.h>

#include "action_ids.h"
#include "action_invocation.h"
#include "app_log.h"
#include "core_layer.h"
#include "core_plugin.h"
#include "device.h"
#include "elf_file.h"
#include "elf_query.h"
#include "load_diagnostics.h"
#include "main_window.h"
#include "os_plugin_host.h"
#include "plugin_script.h"
#include "plugin_script_manager.h"
#include "project.h"
#include "register_services.h"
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
