#pragma once
// A stand-in for the RTOS window as RTOS scripts fill it: one table whose
// columns, rows, task handles and handed-over registers are kept for checks.

#include "plugin_host.h"

#include <QList>
#include <QRegularExpression>
#include <QStringList>

#include <map>

/// The RTOS window's table operations on one task list, recorded.
class RecordingTaskList : public IRtosTableSink {
public:
    QStringList columns;
    QList<QStringList> rows;
    std::map<int, int64_t> handles;
    QList<uint64_t> registers;
    void Clear() override { rows.clear(); }
    int NewTable(const QString&, bool) override { return 0; }
    void ShowTable(const QString&, bool) override {}
    bool HasTable(const QString&) const override { return true; }
    int TableCount() const override { return 1; }
    QString FirstTableName() const override { return QStringLiteral("Task List"); }
    void SetCurrentTable(const QString&) override {}
    int NumRows() const override { return int(rows.size()); }
    int AddRow() override {
        rows.append(QStringList(columns.size()));
        return 0;
    }
    int SetValue(int row, int column, const QString& text) override {
        rows[row][column] = text;
        return 0;
    }
    int RemoveAllColumns() override {
        columns.clear();
        return 0;
    }
    int AddColumn(const QString& name) override {
        columns.append(name);
        return 0;
    }
    void SetSortByNumber(const QString&, bool) override {}
    void SetStatePatterns(const QList<QRegularExpression>&) override {}
    bool IsTableVisible(const QString&) const override { return true; }
    void SetTaskHandle(int row, int64_t handle) override { handles[row] = handle; }
    void SetTaskRegisters(const QList<uint64_t>& r) override { registers = r; }
};
