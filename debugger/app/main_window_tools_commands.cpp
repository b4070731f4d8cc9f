// The commands that open the new-project wizard and the settings dialogs. Each
// dialog changes settings only through the commands a project script uses;
// none opens without a person to answer it (under -unattended, or for a
// command from a script or the automation port, the command reports an error).

#include "action_invocation.h"
#include "app_identity.h"
#include "command_frame.h"
#include "main_window.h"
#include "project_wizard.h"
#include "register_services.h"

namespace {

enum : int {
    ID_FILE_NEW_PROJECT_WIZARD = 1,
};

}  // namespace

void CMainWindow::OnActionFileNewProjectWizardTriggered() {
    if (!CheckActionInvocation(ID_FILE_NEW_PROJECT_WIZARD) || RefusedWithoutUser(ID_FILE_NEW_PROJECT_WIZARD)) return;
    SetActionResult(ID_FILE_NEW_PROJECT_WIZARD, 0);
    ProjectWizardServices services;
    services.initCorePlugin = [this](uint32_t core) { InitCoreSupportPlugin(core, true); };
    services.coreRegisterFile = &RegisterServices::GetCoreRegisterFilePath;
    services.cpuConfigDir = GetCpuConfigDir();
    services.peripheralsDir = GetPeripheralsDir();
    auto* wizard = new CProjectWizard(this, services);
    connect(wizard, &CProjectWizard::Finished, this, &CMainWindow::OnProjectWizardFinished);
    wizard->exec();
    delete wizard;
}

void CMainWindow::OnProjectWizardFinished(void* coreParameters, const QStringList& commands) {
    CreateProject(QString(), static_cast<const char*>(coreParameters), commands, true);
}
