#pragma once
/// The RTOS window's task list as the breakpoints use it: the task filter of a
/// conditional breakpoint and the task choices of the properties dialog.

#include <QList>
#include <QString>

#include <cstdint>

struct BpTaskEntry {
    uint32_t id = 0;
    QString name;
};

/// The tasks in the RTOS window's row order (its list refreshed first when
/// asked) and the row of the current task (-1: none); false without an RTOS window.
bool BpRtosTasks(bool refresh, QList<BpTaskEntry>* tasks, int* currentRow);

/// Whether a hit in the current task passes a breakpoint's task filter: the
/// name is a task id (C number forms) or a task name; a name that no task
/// carries stands for the first task. Passes when there is no RTOS window.
bool BpTaskFilterPasses(const QString& taskName);
