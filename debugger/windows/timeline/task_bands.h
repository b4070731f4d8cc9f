#pragma once
/// Where the code pane draws its task bands, without widgets: one background
/// band over the data range, one band per task in two alternating tints, the
/// x of every task switch in view (at least 4 pixels apart) and which of them
/// get a "Task Switch" label. Tasks come from the trace analysis: each
/// segment that starts at a context-switch point starts a task.
#include <QList>

#include <cstdint>
#include <functional>

struct TaskBandInput {
    int64_t recordCount = 0;                    ///< tasks, in position order
    std::function<int64_t(int64_t)> recordPos;  ///< first position of task i, ascending
    int64_t positionCount = 0;                  ///< analysed instructions: the last task ends there
    std::function<int64_t(double)> itemTime;    ///< time (ps) of a position
    std::function<int64_t(int64_t)> positionAt; ///< position at a time (ps), truncated
    double pixelWidth = 1;                      ///< ps per pixel (0 counts as 1)
    int64_t viewportLeft = 0;                   ///< time at the plot's left edge
    int plotLeft = 0;                           ///< widget x of the plot's left edge
    int widgetWidth = 0;
    int64_t dataLeft = 0;                       ///< pane start offset plus data left
    int64_t dataRight = 0;
};

struct TaskBand {
    double left = 0, right = 0;  ///< widget x
    bool even = false;           ///< the first tint (0xFFF2F8FF), else the second
};

struct TaskBandLayout {
    bool drawn = false;               ///< at least two tasks: background and bands
    int backgroundLeft = 0, backgroundRight = 0;
    QList<TaskBand> bands;
    QList<int> switchXs;
};

/// One bisection per pixel column, so the cost does not grow with the number
/// of switches. The task already running at the left edge of the data range
/// gets no band of its own.
TaskBandLayout LayoutTaskBands(const TaskBandInput& in);

/// Indices of the switch lines whose label fits between its neighbours;
/// labelWidth is the width of the label drawn last (carried from paint to
/// paint), updated to boxWidth when a label is drawn.
QList<int> TaskSwitchLabels(const QList<int>& xs, int boxWidth, int* labelWidth);
