#pragma once
/// A debug window of named tables, one above the other in a splitter, that a
/// plug-in fills through table operations (the RTOS and SmartView windows).

#include "window.h"

#include <QMap>
#include <QModelIndex>
#include <QStringList>

class CPluginDataModel;
class QAbstractItemView;
class QKeyEvent;
class QSplitter;

class CPluginWindow : public CWindow {
    Q_OBJECT
public:
    CPluginWindow(QWidget* parent, const QString& name, Qt::WindowFlags flags = {});
    ~CPluginWindow() override;

    bool eventFilter(QObject* object, QEvent* event) override;
    void Clear() override;
    void Repaint() override;
    /// "Showing": the visible tables, kept in the project's user file.
    QList<int> GetUserSettings() const override;
    int GetUserSetting(const QString& name) const override;
    QString GetUserSettingName(int setting) const override;
    QString GetUserSettingValueStr(int setting) const override;
    bool SetUserSetting(const QString& name, const QString& valueStr) override;

    bool IsTableVisible(const QString& name) const;
    int GetPluginValue() const { return pluginValue_; }
    void SetPluginValue(int value) { pluginValue_ = value; }
    QString GetValue(int row, int column) const;
    int GetColumnIndex(const QString& name) const;
    uint32_t GetListViewHandle() const;
    int GetNumColumns() const;
    int GetNumRows() const;
    int GetTableCount() const { return int(tableNames_.size()); }
    QStringList GetVisibleTableNames() const;
    QAbstractItemView* GetTableView(const QString& name) const { return views_.value(name); }
    QAbstractItemView* GetFirstTableView() const;
    QAbstractItemView* GetCurrentTableView() const { return views_.value(currentTable_); }
    CPluginDataModel* GetCurrentModel() const { return models_.value(currentTable_); }
    CPluginDataModel* GetModel(const QString& name) const { return models_.value(name); }
    const QString& GetCurrentTableName() const { return currentTable_; }
    const QStringList& GetTableNames() const { return tableNames_; }

    int AddTable(const QString& name, QAbstractItemView* view, CPluginDataModel* model);
    virtual int NewTable(const QString& name, bool flag);
    int AddRow();
    virtual int AddColumn(const QString& name);
    int AddColumns(const QStringList& names);
    /// The native OS plug-in's table operations by name (case-insensitive).
    /// A call from another thread is queued to the GUI thread and logged.
    void PerformTableOperation(const QString& operation, const QString& v1, const QString& v2, const QString& v3);
    void RemoveAllTables();
    int RemoveAllColumns();
    int RemoveColumn(int position);
    int RemoveRow(int row);
    int RemoveAllRows();
    void ShowTable(const QString& name, bool show);
    void ShowTables(const QStringList& names);
    void SetCurrentTable(const QString& name);
    int SetValue(int row, int column, const QString& text);
    int SetRowValues(int row, const QStringList& texts);
    int SetIcon(int row, int column, const QString& iconName);
    void SetSelectedRow(int row);
    int SetColumnWidth(int column, int width);
    void SetSortByNumber(const QString& columnName, bool on);
    virtual void UpdateTables(bool force);
    /// The visible tables as "#Table: " blocks of comma-separated lines.
    QString ExportText();
    /// Writes an export through a save file to the canonical path (links resolved); false and
    /// the reason, also logged, when the folder is missing or the file cannot be written.
    static bool WriteExportFile(const QString& filePath, const QString& text, QString& errorMessage);

protected slots:
    void OnVisibilityChanged(bool visible) override;
    void OnItemDoubleClicked(const QModelIndex& index);
    virtual void OnItemActivated(QObject* view, const QModelIndex& index);

protected:
    void OnKeyPressed(QObject* view, QKeyEvent* event);
    void ResizeColumns(QAbstractItemView* view);
    QSplitter* splitter_ = nullptr;

private:
    QStringList tableNames_;
    QMap<QString, QAbstractItemView*> views_;
    QMap<QString, CPluginDataModel*> models_;
    QString currentTable_;
    int pluginValue_ = 0;
};
