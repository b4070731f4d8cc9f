// The application's side of the project load diagnostics: what the collection
// needs to know of the device controller, the core-support plug-in and the
// windows, and the "Project Load Diagnostics" dialog with its four buttons.

#include <QPushButton>

#include "action_ids.h"
#include "action_invocation.h"
#include "app_log.h"
#include "core_layer.h"
#include "core_plugin.h"
#include "device.h"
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

constexpr uint32_t kElfMachineArm = 40, kElfMachineRiscV = 243;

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
        // The program suits the target when it was built for the core's architecture.
        const int arch = facts.coreId > 0 ? CORE_GetArchOfCoreId(uint32_t(facts.coreId)) : 0;
        if (arch == 1) facts.programFileUnsuitable = machine != kElfMachineArm;
        else if (arch == 2) facts.programFileUnsuitable = machine != kElfMachineRiscV;
    }
    return facts;
}

}  // namespace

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
