// The plug-in commands (Project.SetOSPlugin, Project.SetCorePlugin,
// Project.SetDisassemblyPlugin, Project.SetSmartViewPlugin) and what follows a plug-in script's load,
// reload and unload in the windows that show it.

#include "action_ids.h"
#include "main_window.h"

#include "action_invocation.h"
#include "app_log.h"
#include "command_frame.h"
#include "core_plugin.h"
#include "debug_windows.h"
#include "device.h"
#include "device_core.h"
#include "elfw_state.h"
#include "elfw_sym_queries.h"
#include "enum_names.h"
#include "external_task.h"
#include "file_finder.h"
#include "gui_util.h"
#include "hfile.h"
#include "instinfo.h"
#include "msg_catalogue.h"
#include "os_plugin_host.h"
#include "plugin_script_manager.h"
#include "project.h"
#include "rtos_window.h"
#include "smartview_window.h"

#include <QDockWidget>
#include <QFileInfo>
#include <QMutexLocker>

namespace {

void LogCatalogue(int number, const QString& path = QString()) {
    const QByteArray arg = path.toUtf8();
    const char* text = MSG_GetText(number, nullptr, 0, arg.constData());
    if (number == 73) LogError(QString::fromUtf8(text));
    else LogMessage(text, MSG_FLAGS(0x41));
}

bool Exists(const QString& path) { return HFile::IsVirtualFile(path) || QFileInfo(path).isFile(); }

/// A script named by a project runs only when the project is trusted.
bool Trusted(int actionId, const QString& path) {
    if (ProjectTrust_Allow(QStringLiteral("load the plugin \"%1\"").arg(path))) return true;
    ReportActionError(actionId, QStringLiteral("Plug-in not loaded: ") + ProjectTrust_RefusalText());
    return false;
}
}  // namespace

void CMainWindow::OnActionProjectSetOSPluginTriggered() {
    if (!CheckActionInvocation(ID_PROJ_SET_OS_PLUGIN)) return;
    const QString argument = GetActionParameter(ID_PROJ_SET_OS_PLUGIN);
    CFileFinder* finder = CFileFinder::Instance();
    bool script = false;
    QString path;
    if (GuiUtil::MatchesFileFilter(argument, QStringLiteral("*.js"))) {
        path = finder->ResolvePluginPath(argument), script = true;
    } else if (GuiUtil::MatchesFileFilter(argument, QStringLiteral("*.dll *.so *.dylib"))) {
        path = finder->ResolveNativePluginPath(argument);
    } else {
        path = finder->ResolvePluginPath(argument);
        script = Exists(path);
        if (!script) path = finder->ResolveNativePluginPath(path);
    }
    if (!Exists(path)) return ReportCatalogueError(ID_PROJ_SET_OS_PLUGIN, 42, path);
    if (!Trusted(ID_PROJ_SET_OS_PLUGIN, path)) return;
    UnloadOsPlugin(1);
    CJavaScriptManager* manager = CJavaScriptManager::Instance();
    if (CJavaScript* old = manager->GetRTOSScript()) manager->DeleteScript(old);
    // A file that is there but does not load is named with the loader's reason, not as missing.
    const QString notLoaded = QStringLiteral("RTOS awareness plugin not loaded: ") + path;
    if (!script) {
        if (LoadOsPlugin(path.toUtf8().constData()) != 1) {
            const QString reason = QString::fromStdString(OSPLUGIN_GetLastError());
            return ReportActionError(ID_PROJ_SET_OS_PLUGIN, reason.isEmpty() ? notLoaded : notLoaded + QStringLiteral(": ") + reason);
        }
        LogCatalogue(219, path);
        emit PluginLoaded(path, 1);
        UpdateRtosWindowTitle();
        return;
    }
    // The script's own error is logged by its load.
    if (manager->CreateScript(PluginScriptRTOS, path) != 0) return ReportActionError(ID_PROJ_SET_OS_PLUGIN, notLoaded);
    OnJavaScriptLoaded(path);
    LogCatalogue(219, path);
}

// The library loads through the native plug-in gate, which asks before it
// loads one from outside the application's and the user's folders.
void CMainWindow::OnActionProjectSetCorePluginTriggered() {
    if (!CheckActionInvocation(ID_PROJ_SET_CORE_PLUGIN)) return;
    const QString path = CFileFinder::Instance()->ResolveNativePluginPath(GetActionParameter(ID_PROJ_SET_CORE_PLUGIN));
    if (!Exists(path)) return ReportCatalogueError(ID_PROJ_SET_CORE_PLUGIN, 42, path);
    CProject* project = CProject::Instance();
    if (path == project->corePluginFile) {
        if (CORE_PluginInitialised()) return;
    } else {
        project->corePluginFile = path;
    }
    // The selected device's core; without a device the path waits for the
    // device selection, which sets the plug-in up then.
    const DEV_CONFIG config = CDevice::GetInstance()->Config();
    uint32_t core = config.deviceName[0] ? DeviceCoreOf(QString::fromUtf8(config.deviceName)) : 0;
    if (!core) core = corePluginCore_;
    if (core) InitCoreSupportPlugin(core, false);
}

int CMainWindow::SetPluginScript(int actionId, int kind, const QString& argument) {
    const QString path = CFileFinder::Instance()->ResolvePluginPath(argument);
    if (!Exists(path)) {
        ReportCatalogueError(actionId, 42, path);
        return -1;
    }
    if (!Trusted(actionId, path)) return -1;
    const bool dasm = kind == PluginScriptDasm;
    CJavaScriptManager* manager = CJavaScriptManager::Instance();
    int message;
    if (CJavaScript* registered = manager->FindScript(path)) {
        if (registered->Kind() == kind) {
            message = ReloadPluginScript(path) == 0 ? (dasm ? 224 : 230) : (dasm ? 225 : 231);
        } else {
            LogCatalogue(73, path);
            message = dasm ? 222 : 227;
        }
    } else if (manager->CreateScript(kind, path) != 0) {
        message = dasm ? 222 : 227;
    } else {
        OnJavaScriptLoaded(path);
        message = dasm ? 221 : 226;
    }
    LogCatalogue(message, path);
    // Not loaded (or only unloaded): the command fails, its line naming the file.
    if (message == 221 || message == 224 || message == 226 || message == 230) return 0;
    const QByteArray arg = path.toUtf8();
    QString text = QString::fromUtf8(MSG_GetText(message, nullptr, 0, arg.constData()));
    if (text.endsWith(QLatin1Char('.'))) text.chop(1);
    if (!text.contains(path)) text += QStringLiteral(": ") + path;
    ReportActionError(actionId, text);
    return -1;
}

void CMainWindow::OnActionProjectSetDasmPluginTriggered() {
    if (!CheckActionInvocation(ID_PROJ_SET_DASM_PLUGIN)) return;
    SetPluginScript(ID_PROJ_SET_DASM_PLUGIN, PluginScriptDasm, GetActionParameter(ID_PROJ_SET_DASM_PLUGIN));
}

void CMainWindow::OnActionProjectSetSmartViewPluginTriggered() {
    if (!CheckActionInvocation(ID_PROJ_SET_SMART_VIEW_PLUGIN)) return;
    SetPluginScript(ID_PROJ_SET_SMART_VIEW_PLUGIN, PluginScriptSmartView, GetActionParameter(ID_PROJ_SET_SMART_VIEW_PLUGIN));
}

void CMainWindow::UpdateRtosWindowTitle() {
    CRTOSWindow* window = CRTOSWindow::Instance();
    if (!window) return;
    const QString name = window->GetName();
    if (QAction* show = findChild<QAction*>(QStringLiteral("actionWindowShowOS"))) show->setText(QStringLiteral("&") + name);
    if (auto* dock = qobject_cast<QDockWidget*>(window->parentWidget())) dock->setWindowTitle(name);
    window->SetWindowTitle(name);
    window->UpdateTables(false);
}

void CMainWindow::OnJavaScriptLoaded(const QString& path) {
    if (CJavaScript* script = CJavaScriptManager::Instance()->FindScript(path)) {
        script->CallInit();
        switch (script->Kind()) {
        case PluginScriptRTOS: UpdateRtosWindowTitle(); break;
        case PluginScriptDasm:
            INSTINFO_ClearCaches();
            INSTINFO_FreeCache();
            INSTINFO_RefreshCache(true);
            break;
        case PluginScriptSmartView: UpdateSmartViewWindows(path, false); break;
        default: break;
        }
    }
    UpdateActionStates();
}

void CMainWindow::UpdateSmartViewWindows(const QString& path, bool unloaded) {
    for (CWindow* window : MultiWindows(MW_SMARTVIEW)) {
        auto* smartView = qobject_cast<CSmartViewWindow*>(window);
        if (!smartView) continue;
        if (unloaded) {
            smartView->OnPluginScriptUnloaded(path);
            continue;
        }
        smartView->OnPluginScriptChanged(path);
        smartView->RebuildFromPlugin();
        smartView->UpdateTables(false);
    }
}

void CMainWindow::OnJavaScriptReloaded(const QString& path) {
    if (!CJavaScriptManager::Instance()->FindScript(path)) return;
    OnJavaScriptLoaded(path);
}

void CMainWindow::OnJavaScriptUnloaded(const QString& path) {
    UpdateSmartViewWindows(path, true);
    UpdateActionStates();
}

int CMainWindow::ReloadPluginScript(const QString& path) {
    CJavaScriptManager* manager = CJavaScriptManager::Instance();
    CJavaScript* script = manager->FindScript(path);
    if (!script) return -1;
    const int kind = script->Kind();
    manager->DeleteScript(script);
    if (manager->CreateScript(kind, path) != 0) {
        OnJavaScriptUnloaded(path);
        return -1;
    }
    OnJavaScriptReloaded(path);
    return 0;
}

void CMainWindow::UnloadPluginScripts() {
    QStringList smartViewFiles;
    for (CJavaScript* script : CJavaScriptManager::Instance()->GetScripts(PluginScriptSmartView))
        smartViewFiles << script->FileName();
    CJavaScriptManager::Instance()->DeleteAll();
    for (const QString& file : smartViewFiles) UpdateSmartViewWindows(file, true);
    if (CRTOSWindow* window = CRTOSWindow::Instance()) window->RestoreCpuContext();
    UpdateRtosWindowTitle();
}

// ---- native plug-ins --------------------------------------------------------------

namespace {
enum : int { kPluginCoreSupport = 0, kPluginOs = 1 };

// The values a core-support plug-in adds to the enumeration names, so that
// commands accept them from then on. A value that is no number takes its index.
void RegisterCorePluginEnumValues() {
    const CorePluginApi& api = CORE_PluginApi();
    if (!api.GetInstSetExtension) return;
    const int count = api.GetInstSetExtension(-1, nullptr);
    for (int i = 0; i < count; ++i) {
        CORE_INST_SET_EXTENSION entry{};
        if (api.GetInstSetExtension(i, &entry) != 0 || !entry.name || !*entry.name) continue;
        bool numeric = false;
        const qint64 value = QString::fromUtf8(entry.value ? entry.value : "").toLongLong(&numeric, 0);
        RegisterEnumValue(entry.name, entry.name, numeric ? value : i);
    }
}
}  // namespace

void CMainWindow::OnPluginLoaded(const QString& path, int type) {
    if (type == kPluginCoreSupport) {
        LogInfo(QString::fromUtf8(MSG_GetPlainText(217, MSG_TextBuffer, MSG_TEXT_SIZE)) + QStringLiteral(": ") + path);
        RegisterCorePluginEnumValues();
        OnPluginReconfigured(path, kPluginCoreSupport);
    } else if (type == kPluginOs) {
        if (const auto onInit = OSPLUGIN_GetApi().OnInit)
            LogToFile(QStringLiteral("OnInit returns %1").arg(onInit(nullptr)));
        CDevice* device = CDevice::GetInstance();
        if (!device->connected || device->halted) {
            OSPLUGIN_OnDebugEnd();
            OSPLUGIN_OnDebugStart();
        }
        UpdateRtosWindowTitle();
    }
    UpdateActionStates();
}

void CMainWindow::OnPluginUnloaded(const QString& path, int type) {
    if (type == kPluginCoreSupport)
        LogInfo(QString::fromUtf8(MSG_GetPlainText(218, MSG_TextBuffer, MSG_TEXT_SIZE)) + QStringLiteral(": ") + path);
    UpdateActionStates();
}

void CMainWindow::OnPluginReconfigured(const QString& path, int type) {
    (void)path;
    if (type != kPluginCoreSupport) return;
    {
        // The symbol lookups may hold answers of the plug-in's former settings.
        QMutexLocker lock(&ELFW_Mutex);
        ELFW_ClearSymQueryCaches();
    }
    INSTINFO_ClearCaches();
    INSTINFO_FreeCache();
    int updated = 0;
    if (ELFW_File) {
        INSTINFO_FillCache(false);
        if (INSTINFO_CollectCodeRanges() >= 0) updated = INSTINFO_AnalyzeTargetCode();
    } else {
        updated = INSTINFO_AnalyzeFileCode();
    }
    if (updated > 0) TellInstCacheUpdated();
    UpdateActionStates();
}
