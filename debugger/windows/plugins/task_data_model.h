#pragma once
/// The model of an RTOS window table: the plug-in's cells, plus state icons
/// in the state column and the selection marker in column 0 of the task list.

#include "plugin_data_model.h"

#include <QList>
#include <QRegularExpression>

/// The eight task-state icons (square in the state column, arrow as the
/// selection marker) for ready, running, waiting and other states.
struct TaskStateIcons {
    enum State { Ready = 0, Running = 1, Waiting = 2, Other = 3 };
    QPixmap square[4];
    QPixmap arrow[4];
    /// Made from the preference colours (again after a colour change).
    void Create();
};

class CTaskDataModel : public CPluginDataModel {
    Q_OBJECT
public:
    CTaskDataModel(QAbstractItemView* view, bool taskList, const TaskStateIcons* icons, const int* selectedRow);
    QPixmap GetCellIcon(int row, int column) const override;
    void SetStatePatterns(const QList<QRegularExpression>& patterns);
    bool IsTaskList() const { return taskList_; }
    /// The state a cell text shows by the patterns 1-3 (Other when none matches).
    TaskStateIcons::State StateOf(const QString& text) const;
    /// The column whose header matches pattern 0, -1 when none.
    int StateColumn() const;

    static QList<QRegularExpression> DefaultPatterns();

private:
    QList<QRegularExpression> patterns_;
    bool taskList_;
    const TaskStateIcons* icons_;
    const int* selectedRow_;
};
