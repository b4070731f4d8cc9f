/*
 * Owns the loaded plug-in scripts, keyed by file name, and finds them by file, kind or engine
 * context. It also words the error reports. A script is entered only once its load has succeeded,
 * so during loading the lookups miss it and reports take the file name from the caller or the
 * context.
 */
#include "plugin_script_manager.h"

#include "app_log.h"
#include "plugin_dasm.h"
#include "plugin_rtos.h"
#include "plugin_smartview.h"

// The manager is never deleted, so it can still be used while other statics are destroyed at exit.
// Scripts are freed only through DeleteScript or DeleteAll.
CJavaScriptManager* CJavaScriptManager::Instance() {
    static CJavaScriptManager* manager = new CJavaScriptManager;
    return manager;
}

int CJavaScriptManager::CreateScript(int kind, const QString& fileName) {
    std::unique_ptr<CJavaScript> script;
    switch (kind) {
    case PluginScriptRTOS: script = std::make_unique<CJavaScriptRTOS>(fileName); break;
    case PluginScriptDasm: script = std::make_unique<CJavaScriptDasm>(fileName); break;
    case PluginScriptSmartView: script = std::make_unique<CJavaScriptSmartView>(fileName); break;
    default: ReportError(fileName, QStringLiteral("unknown plugin kind %1").arg(kind)); return -1;
    }
    // Registration has to come after Load: CJavaScript::LoadScript refuses a file that is
    // registered, and would refuse this one. A script that fails to load is destroyed on return.
    if (!script->Load()) return -1;
    m_scripts[fileName] = std::move(script);
    return 0;
}

// Compares pointers, not names, as Unload clears a script's file name. The pointer is invalid
// afterwards. A script that is not registered also gives 0.
int CJavaScriptManager::DeleteScript(CJavaScript* script) {
    if (!script) return -1;
    for (auto it = m_scripts.begin(); it != m_scripts.end();) {
        if (it->second.get() == script) it = m_scripts.erase(it);
        else ++it;
    }
    return 0;
}

void CJavaScriptManager::DeleteAll() {
    // One by one: a script's destructor may look the registry up.
    while (!m_scripts.empty()) m_scripts.erase(m_scripts.begin());
}

bool CJavaScriptManager::HasScripts(int kind) const {
    for (const auto& entry : m_scripts)
        if (entry.second->Kind() == kind) return true;
    return false;
}

CJavaScript* CJavaScriptManager::FindScript(const QString& fileName) const {
    const auto it = m_scripts.find(fileName);
    return it == m_scripts.end() ? nullptr : it->second.get();
}

// Null when there is no RTOS script and also when there are several, as none of them could then be
// preferred.
CJavaScript* CJavaScriptManager::GetRTOSScript() const {
    const QList<CJavaScript*> rtos = GetScripts(PluginScriptRTOS);
    return rtos.size() == 1 ? rtos.first() : nullptr;
}

QList<CJavaScript*> CJavaScriptManager::GetScripts(int kind) const {
    QList<CJavaScript*> out;
    for (const auto& entry : m_scripts)
        if (entry.second->Kind() == kind) out.append(entry.second.get());
    return out;
}

CJavaScript* CJavaScriptManager::FindScriptByContext(const ESContext* cx) const {
    // A registered script can be without a context, for instance after a failed rebuild, and a
    // null argument would match it.
    if (!cx) return nullptr;
    for (const auto& entry : m_scripts)
        if (entry.second->Context() == cx) return entry.second.get();
    return nullptr;
}

void CJavaScriptManager::ReportError(const QString& fileName, const QString& text) {
    // A registered script gets the shorter form with the current line; for others the full file
    // name is logged.
    if (CJavaScript* script = FindScript(fileName)) return ReportScriptError(script, text);
    LogError(fileName.isEmpty() ? QStringLiteral("script error: ") + text
                                : QStringLiteral("script error: ") + fileName + QLatin1Char(':') + text);
}

void CJavaScriptManager::ReportContextError(const ESContext* cx, const QString& text) {
    if (CJavaScript* script = FindScriptByContext(cx)) return ReportScriptError(script, text);
    const QString file = cx ? cx->fileName : QString();
    LogError(file.isEmpty() ? QStringLiteral("script error:") + text
                            : QStringLiteral("script error:") + file + QLatin1Char(':') + text);
}

void CJavaScriptManager::ReportScriptError(const CJavaScript* script, const QString& text) {
    QString shown = script->FileName();
    // Either separator may occur. With neither, the result is -1 and mid(0) keeps the whole name.
    const int slash = std::max(shown.lastIndexOf(QLatin1Char('/')), shown.lastIndexOf(QLatin1Char('\\')));
    shown = shown.mid(slash + 1);
    if (shown.isEmpty()) shown = script->Name();
    if (shown.isEmpty()) {
        LogError(QStringLiteral("Script Error:") + text);
        return;
    }
    const ESContext* cx = script->Context();
    if (cx && cx->currentLine > 0) LogError(shown + QLatin1Char(':') + QString::number(cx->currentLine) + QLatin1Char(':') + text);
    else LogError(shown + QLatin1Char(':') + text);
}
