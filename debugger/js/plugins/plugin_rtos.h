#pragma once
/// RTOS-awareness plug-ins: the script that lists the target's tasks in the RTOS
/// window through `Threads` and hands over a task's saved registers.

#include "plugin_classes.h"
#include "plugin_script.h"

#include <QMap>

class CJavaScriptRTOS : public CJavaScript {
public:
    explicit CJavaScriptRTOS(const QString& fileName) : CJavaScript(PluginScriptRTOS, fileName) {}
    bool IsValid() const override { return m_kind == PluginScriptRTOS; }
    /// Refuses while another RTOS script is registered.
    bool LoadScript() override;
    void UpdateName() override { UpdateNameFrom(PF_RTOS_GETOSNAME); }
    void GetFunctionIdRange(int* first, int* last) const override { *first = 0, *last = 9; }
    int GetInitFunctionId() const override { return PF_RTOS_INIT; }

    /// The registers getregs gives for a task handle: 0, or -1 (reported).
    int GetRegs(uint32_t handle, QList<uint64_t>* registers);
    int GetContextSwitchAddrs(QList<uint64_t>* addresses);
};

class CJavaScriptThreadsClass : public CJavaScriptClass {
public:
    explicit CJavaScriptThreadsClass(int32_t kind) : CJavaScriptClass("Threads", kind) {}
    ESObject* Install(ESContext* cx) override;
    void Call(ESContext* cx, ESObject* fn, ESObject* thisObj, int argc, ESValue* args) override;

private:
    void Add(ESContext* cx, int argc, ESValue* args);
    void Add2(ESContext* cx, int argc, ESValue* args);
    void SetColumns(ESContext* cx, int argc, ESValue* args);
    void SetActiveTask(ESContext* cx, int argc, ESValue* args);
    QMap<int, QList<uint64_t>> m_registersByRow;
    QMap<int, int64_t> m_handleByRow;
};
