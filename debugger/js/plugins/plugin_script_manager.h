#pragma once
/// The registry of loaded plug-in scripts, keyed by file name, and the one path
/// by which script errors reach the user.

#include "plugin_script.h"

#include <QObject>

#include <map>
#include <memory>

class CJavaScriptManager : public QObject {
public:
    static CJavaScriptManager* Instance();

    /// 0 when the script was created, loaded and registered; -1 otherwise (reported).
    int CreateScript(int kind, const QString& fileName);
    int DeleteScript(CJavaScript* script);
    /// Deletes every registered script (closing a project).
    void DeleteAll();
    bool HasScripts(int kind) const;
    CJavaScript* FindScript(const QString& fileName) const;
    /// The RTOS script when exactly one is registered.
    CJavaScript* GetRTOSScript() const;
    QList<CJavaScript*> GetScripts(int kind) const;
    CJavaScript* FindScriptByContext(const ESContext* cx) const;

    void ReportError(const QString& fileName, const QString& text);
    void ReportContextError(const ESContext* cx, const QString& text);
    void ReportScriptError(const CJavaScript* script, const QString& text);

private:
    CJavaScriptManager() = default;
    std::map<QString, std::unique_ptr<CJavaScript>> m_scripts;
};
