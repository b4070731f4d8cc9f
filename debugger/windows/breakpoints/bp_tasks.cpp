/*
 * Copies the RTOS window's rows into a plain list, and compares the running task's id with the one
 * a filter text names; an empty filter passes before the window is even asked.
 */
#include "bp_tasks.h"

#include "rtos_window.h"

bool BpRtosTasks(bool refresh, QList<BpTaskEntry>* tasks, int* currentRow) {
    CRTOSWindow* rtos = CRTOSWindow::Instance();
    if (!rtos) return false;
    if (refresh) rtos->UpdateTables(true);
    tasks->clear();
    for (int row = 0; row < rtos->GetNumRows(); ++row) {
        const RtosTaskInfo info = rtos->GetTaskInfo(row);
        tasks->append({info.id, info.name});
    }
    *currentRow = rtos->RunningRow();
    return true;
}

bool BpTaskFilterPasses(const QString& taskName) {
    QList<BpTaskEntry> tasks;
    int current = -1;
    if (taskName.isEmpty() || !BpRtosTasks(true, &tasks, &current)) return true;
    bool isNumber = false;
    uint32_t wanted = taskName.trimmed().toUInt(&isNumber, 0);  // 0x.. hex, 0.. octal, else decimal
    if (!isNumber) {
        wanted = tasks.isEmpty() ? 0 : tasks.first().id;
        for (const BpTaskEntry& t : tasks)
            if (t.name == taskName) {
                wanted = t.id;
                break;
            }
    }
    // No running task counts as id 0, so with current at -1 a filter of "0" passes and "5" fails.
    const uint32_t currentId = current >= 0 && current < tasks.size() ? tasks[current].id : 0;
    return wanted == currentId;
}
