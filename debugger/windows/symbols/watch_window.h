#pragma once
/// `CWatchWindow` ("Watched Data N"): watched expressions as rows of the symbol
/// tree, evaluated in the selected call frame after every halt, with an entry
/// row to type a new expression. `CWatchDataModel` keeps one entry (expression
/// text and refresh check state) beside each top-level symbol.

#include "symbols_window.h"

struct WatchEntry {
    QString expression;
    int refreshState = Qt::Checked;
};

class CWatchDataModel : public CSymbolsDataModel {
public:
    explicit CWatchDataModel(QAbstractItemView* view) : CSymbolsDataModel(view) {}

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    void Clear() override;

    void SetEntryRow(bool on) { entryRow_ = on; }
    bool HasEntryRow() const { return entryRow_; }
    QList<WatchEntry>& Entries() { return entries_; }
    const QList<WatchEntry>& Entries() const { return entries_; }
    /// Moves one top-level row (entry and symbol together).
    void MoveItem(int from, int to);
    /// Called with the text typed into the entry row.
    std::function<void(const QString&)> onEntryTyped;

private:
    bool entryRow_ = false;
    QList<WatchEntry> entries_;
};

class CWatchWindow : public CSymbolsWindow {
public:
    CWatchWindow(QWidget* parent, const QString& name, Qt::WindowFlags flags = {});

    CWatchDataModel* WatchModel() const { return watch_; }
    /// Adds an expression at the end (Window.Add, Watch.Add).
    void AddItem(const QString& text) override { InsertItem(text, -1); }
    /// Inserts an expression before a row (at the end for a row outside the list).
    void InsertItem(const QString& text, int row) override;
    /// Removes the expression: the same text, or one that names it through a scope ("ns::counter").
    void RemoveItem(const QString& text) override;
    void SetItemText(const QModelIndex& index, const QString& text) override;
    void Clear() override;
    /// Evaluates every expression again in the selected frame.
    void Evaluate();
    QStringList Expressions() const;

    void Update(quint64 newPc, quint8 statusPc) override;
    void OnCallFrameEvaluated(int stackPos, quint32 count, quint64* values, quint8* status) override;
    QString GetEmptyWindowText(int) const override { return QString(); }

private:
    CWatchDataModel* watch_ = nullptr;
};
