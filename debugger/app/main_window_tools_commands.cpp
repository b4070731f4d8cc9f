// The commands that open the new-project wizard and the settings dialogs. Each
// dialog changes settings only through the commands a project script uses;
// none opens without a person to answer it (under -unattended, or for a
// command from a script or the automation port, the command reports an error).

#include "action_ids.h"
#include "action_invocation.h"
#include "app_identity.h"
#include "command_frame.h"
#include "debug_settings_dialog.h"
#include "main_window.h"
#include "external_task.h"
#include "message_box.h"
#include "preferences_dialog.h"
#include "project_wizard.h"
#include "register_services.h"
#include "sysvar.h"
#include "sysvars_dialog.h"
#include "trace_settings_dialog.h"

namespace {

}  // namespace

void CMainWindow::OnActionFileNewProjectWizardTriggered() {
    if (!CheckActionInvocation(ID_FILE_NEW_PROJECT_WIZARD) || RefusedWithoutUser(ID_FILE_NEW_PROJECT_WIZARD)) return;
    SetActionResult(ID_FILE_NEW_PROJECT_WIZARD, 0);
    ProjectWizardServices services;
    services.initCorePlugin = [this](uint32_t core) { InitCoreSupportPlugin(core, true); };
    services.coreRegisterFile = &RegisterServices::GetCoreRegisterFilePath;
    // The register sets are the core register descriptions, which the build
    // puts beside the core-support plug-ins.
    services.cpuConfigDir = GetPluginsDir() + QStringLiteral("Core/");
    services.peripheralsDir = GetPeripheralsDir();
    auto* wizard = new CProjectWizard(this, services);
    connect(wizard, &CProjectWizard::Finished, this, &CMainWindow::OnProjectWizardFinished);
    wizard->exec();
    delete wizard;
}

void CMainWindow::OnProjectWizardFinished(void* coreParameters, const QStringList& commands) {
    CreateProject(QString(), static_cast<const char*>(coreParameters), commands, true);
}

void CMainWindow::OnActionToolsSysVarsTriggered() {
    if (!CheckActionInvocation(ID_TOOLS_SYS_VARS) || RefusedWithoutUser(ID_TOOLS_SYS_VARS)) return;
    SetActionResult(ID_TOOLS_SYS_VARS, 0);
    CSysVarsDialog dialog(this);
    dialog.exec();
}

void CMainWindow::OnActionToolsDebugSettingsTriggered() {
    if (!CheckActionInvocation(ID_TOOLS_DEBUG_SETTINGS) || RefusedWithoutUser(ID_TOOLS_DEBUG_SETTINGS)) return;
    SetActionResult(ID_TOOLS_DEBUG_SETTINGS, 0);
    ClearActionData(ID_TOOLS_DEBUG_SETTINGS);
    DebugSettingsServices services;
    services.initCorePlugin = [this](uint32_t core) { InitCoreSupportPlugin(core, true); };
    services.projectDir = GetProjectDir();
    CDebugSettingsDialog dialog(this, services);
    dialog.exec();
}

void CMainWindow::OnActionToolsTraceSettingsTriggered() {
    if (!CheckActionInvocation(ID_TOOLS_TRACE_SETTINGS) || RefusedWithoutUser(ID_TOOLS_TRACE_SETTINGS)) return;
    SetActionResult(ID_TOOLS_TRACE_SETTINGS, 0);
    CTraceSettingsDialog dialog(this);
    dialog.exec();
}

// "Reset all dialog options" is a one-shot request: shown as "no" on every
// opening, and set to "yes" it forgets every "Do not show again" answer, and
// every project's trust answer, once the dialog has closed.
void CMainWindow::OnActionToolsPreferencesTriggered() {
    if (!CheckActionInvocation(ID_TOOLS_PREFERENCES) || RefusedWithoutUser(ID_TOOLS_PREFERENCES)) return;
    if (SYSVAR_ENTRY* e = SYSVAR_GetById(PREF_RESET_DIALOG_DNSA)) SYSVAR_SetValue(e, 0, false);
    SetActionResult(ID_TOOLS_PREFERENCES, 0);
    auto* dialog = new CPreferencesDialog(this);
    dialog->exec();
    delete dialog;
    if (SYSVAR_GetValueU64(PREF_RESET_DIALOG_DNSA) != 0) {
        CMessageBox::ResetTimeouts();
        ProjectTrust_Forget();
    }
}
