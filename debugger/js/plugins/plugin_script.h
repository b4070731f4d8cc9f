#pragma once
/// A loaded plug-in script: one engine context with the host classes, the
/// script file run once, the functions of its kind found, and afterwards those
/// functions called by name. Every call runs under the engine lock and under a
/// time and step budget; a script error, an abandoned run or an engine failure
/// is reported (console and log, with file and line) and never reaches the
/// debugger as anything but a failed call.

#include "es_context.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QVariant>

#include <cstdint>

enum PluginScriptKind : int32_t {
    PluginScriptRTOS = 0,
    PluginScriptDasm = 1,
    PluginScriptSmartView = 2,
};

/// The functions a plug-in script of a kind may define.
enum PluginFunctionId : int32_t {
    PF_RTOS_INIT = 1,
    PF_RTOS_UPDATE = 2,
    PF_RTOS_GETREGS = 3,
    PF_RTOS_GETTLS = 4,
    PF_RTOS_GETNAME = 5,
    PF_RTOS_GETOSNAME = 6,
    PF_RTOS_GETCTXSWITCHADDRS = 7,
    PF_RTOS_SETACTIVETASK = 8,
    PF_DASM_INIT = 11,
    PF_DASM_PRINTINSTASM = 12,
    PF_DASM_GETINSTINFO = 13,
    PF_SV_INIT = 16,
    PF_SV_GETNAME = 17,
    PF_SV_GETPAGES = 18,
    PF_SV_GETCOLHEADERS = 19,
    PF_SV_GETFIRSTROW = 20,
    PF_SV_GETNEXTROW = 21,
    PF_SV_ONTARGETCHANGED = 22,
};

/// Host-class indices of a script.
enum PluginClassIndex : int32_t { PCI_THREADS = 0, PCI_DEBUG = 1, PCI_TARGET = 2, PCI_DASM = 3 };

class CJavaScriptClass;

/// The context of a plug-in script: the user's time limit, read at every poll
/// so that a change applies at once, under the engine's hard ceilings.
class CAbortableJSContext : public ESContext {
public:
    bool Poll() override;
    void LoadRefused(const QString& name) override;
    int64_t startTime = 0;
};

class CJavaScript {
public:
    CJavaScript(int32_t kind, const QString& fileName);
    virtual ~CJavaScript();
    CJavaScript(const CJavaScript&) = delete;
    CJavaScript& operator=(const CJavaScript&) = delete;

    virtual bool Load() { return LoadScript(); }
    virtual bool IsValid() const { return uint32_t(m_kind) <= 2; }
    virtual int Refresh() { return 0; }
    virtual bool LoadScript();
    virtual bool InstallClasses();
    virtual int Unload();
    virtual bool FindFunctions();
    virtual void UpdateName() { m_name = m_fileName; }
    virtual void GetFunctionIdRange(int* first, int* last) const { *first = *last = -1; }
    virtual int GetInitFunctionId() const { return -1; }

    static QString GetFunctionName(int id);
    static QString BuildCall(int id, const QStringList& arguments);
    /// An ECMAScript string literal of a text (double quotes, escapes).
    static QString QuoteArgument(const QString& text);

    /// 0: completed; -1: threw, timed out or failed (reported), or no context.
    int Execute(const QString& source, ESCompletion* result);
    /// -2 when the id is outside the kind's range, else Execute of the call.
    int Invoke(int id, const QStringList& arguments, ESCompletion* result);
    /// -2 when the script lacks the function, -1 when the call failed, 0 otherwise.
    int CallFunction(int id, const QStringList& arguments, QVariant* result);
    /// Set once a call ended at a limit: the script is called no more until reloaded.
    bool StoppedAtLimit() const { return m_stoppedAtLimit; }
    int CallInit();
    bool HasFunction(int id) const { return m_found.contains(id); }

    int32_t Kind() const { return m_kind; }
    const QString& Name() const { return m_name; }
    const QString& FileName() const { return m_fileName; }
    CAbortableJSContext* Context() const { return m_context; }
    CJavaScriptClass* Class(int index) const { return m_classes.value(index); }
    ESObject* ClassObject(int index) const { return m_classObjects.value(index); }
    const QList<int>& FoundFunctions() const { return m_found; }
    /// The heap size past which a script's context is made anew at the start of its
    /// next refresh (RTOS update, SmartView first row), logged.
    static void SetRecreateThreshold(size_t bytes);
    static constexpr size_t kRecreateBytes = size_t(32) << 20;

protected:
    /// Sets the name from the kind's name function (RTOS, SmartView).
    void UpdateNameFrom(int id);
    int32_t m_kind;
    QString m_name;
    QString m_fileName;

private:
    /// A new context with the script run and its functions found (no checks).
    bool LoadContext();
    void RecreateContextIfGrown(int id);
    uint32_t CallTimeLimitMs() const;
    void StopAtLimit();
    bool m_stoppedAtLimit = false;
    static inline size_t s_recreateBytes = kRecreateBytes;
    /// Turns a completion value into the caller's variant (see CallFunction).
    void ConvertResult(const ESValue& value, QVariant* out);

    CAbortableJSContext* m_context = nullptr;
    QMap<int, CJavaScriptClass*> m_classes;
    QMap<int, ESObject*> m_classObjects;
    QList<int> m_found;
};

struct ESPluginLimits;
/// The ceilings every plug-in call runs under, also when the user set no time
/// limit (the engine's defaults unless changed).
void PLUGIN_SetCeilings(const ESPluginLimits& limits);

/// Texts for argument errors.
QString GetValueTypeName(int32_t type);

/// The elements of a script Array as unsigned 64-bit values (non-numbers as
/// numbers; NaN and infinities 0). Raises the script error "array argument
/// expected" for anything else. Task registers keep their full width.
QList<uint64_t> PLUGIN_ArrayToU64(ESContext* cx, const ESValue& value);
