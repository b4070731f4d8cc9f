#pragma once
/// `CSymbolsDataModel`: the tree of `CSymbol` values behind the watch, locals
/// and globals windows, in eight columns (Name, Value, Location, Size, Refresh,
/// Type, Access, Scope). Members of structures, arrays and pointed-to objects
/// are made only when the view asks for them (the symbol keeps them, so a row
/// stays the same item across value updates); a pointer's target members show
/// directly under the pointer row. A collapsed row gives its members back (the
/// symbols below it are freed) and has no child rows until the view fetches
/// them again on its next expand. Values are read on demand (the owning window
/// routes the read completions back to `OnValueRead`/`OnMemoryRead`) and an
/// edited Value cell is written to the target.
/// `CSymbolsDataProxyModel` limits the shown elements of large arrays, hides
/// C++ member functions on request and bounds how deep the filter searches.

#include "elf_location.h"
#include "sort_filter.h"
#include "table_model.h"

#include <memory>
#include <unordered_set>
#include <vector>

class CDeviceEventListener;
class CSymbol;

using SymbolList = std::vector<std::unique_ptr<CSymbol>>;

class CSymbolsDataModel : public CTableModel {
public:
    enum Column { kColName, kColValue, kColLocation, kColSize, kColRefresh, kColType, kColAccess, kColScope, kColumnCount };

    explicit CSymbolsDataModel(QAbstractItemView* view);
    ~CSymbolsDataModel() override;

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& index) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& = QModelIndex()) const override { return kColumnCount; }
    bool hasChildren(const QModelIndex& parent = QModelIndex()) const override;
    /// A row whose members were given back is fetched again on its expand.
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;
    /// Frees the members made below the row (their whole tree) with their read states.
    void ReleaseChildRows(const QModelIndex& parent) override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    bool removeRows(int, int, const QModelIndex& = QModelIndex()) override { return false; }
    void Clear() override;
    void ClearReadStates() override;
    void RequestItemData(const QModelIndex& index) override;
    QString GetDisplayText(const QModelIndex& index) const override;
    /// Items are known by their expression text ("s.a[3]"), which no value or
    /// display format changes, so expansion and formats survive updates.
    quint64 CalcItemId(const QModelIndex& index) const override;

    /// The symbol a row shows; null for the root, a placeholder or the entry row.
    CSymbol* SymbolOf(const QModelIndex& index) const;
    /// The top-level symbols, row by row.
    const SymbolList& Symbols() const { return symbols_; }
    /// Replaces the top-level list (rows renumbered); the caller resets the model around it.
    void TakeSymbolList(SymbolList list);
    /// One more top-level row after the others (rows inserted, not a reset).
    void AppendSymbol(std::unique_ptr<CSymbol> symbol);
    /// The index of a top-level symbol's row (column 0).
    QModelIndex TopLevelIndex(int row) const { return index(row, 0); }
    /// The window whose listener slots receive this model's read completions.
    void SetListener(CDeviceEventListener* listener) { listener_ = listener; }
    /// The source language whose type texts are shown (2: C++).
    void SetLanguage(int language) { language_ = language; }
    int Language() const { return language_; }

    /// Value bytes arrived for an item (empty: the read failed).
    void OnValueRead(const QModelIndex& index, const QByteArray& bytes);
    /// String bytes arrived for an item; any non-zero status byte discards them.
    void OnMemoryRead(const QModelIndex& index, const QByteArray& data, const QByteArray& status);

    /// The location records of the lists differ (count, or any symbol's location).
    bool IsSymbolListChanged(const SymbolList& list) const;
    /// As IsSymbolListChanged, or a value along any parent chain differs.
    bool IsValueListChanged(const SymbolList& list) const;
    /// The existing symbols take the values of the new ones (rows and per-item data stay).
    void TakeValues(const SymbolList& list);
    /// Two locations name the same place (same pieces, byte for byte).
    static bool IsSameLocation(const ELF_SYM_LOC& a, const ELF_SYM_LOC& b);
    /// The bytes a value object holds: its value, else its constant value.
    static const QByteArray& ValueBytes(const CSymbol& s);
    /// Pointer and reference ancestors of an item, nearest first.
    QModelIndexList GetPointerAncestors(const QModelIndex& index) const;
    /// The memory zone an item is read through (inherited from its parent); null for the default.
    const char* ZoneOf(const QModelIndex& index) const;
    /// The device holds an active data breakpoint at the symbol's address.
    static bool HasDataBreakpoint(const CSymbol* s);

protected:
    /// Text of a cell; `copy` gives the plain form (no grouping, no decorations).
    QString CellText(const QModelIndex& index, bool copy) const;
    /// Whether the item is a top-level row of the list.
    bool IsTopLevel(const CSymbol* symbol) const;
    /// The row of a top-level symbol; -1 for any other item.
    int TopLevelRow(const CSymbol* symbol) const;
    void MarkCurrent(const QModelIndex& index);
    /// Whether the item's read is still asked for (no answer has come).
    bool IsStillRequested(const QModelIndex& item) const;
    /// The symbol whose members are a row's children: a pointer's target when it has members.
    CSymbol* ChildSource(CSymbol* symbol) const;
    int FilterDescendMode(const QModelIndex& index) const;
    /// The symbol whose members a row shows, as ChildSource, without making a pointer's target.
    CSymbol* MadeChildSource(CSymbol* symbol) const;
    /// Forgets the read states and released marks of the members made below a row.
    void ForgetMembers(CSymbol* source);
    /// An edit of a register named in an expression (`typed`: the text as the
    /// value's type reads it, isText when it did not).
    bool WriteRegisterOperand(const QModelIndex& index, const CSymbol& s, const QString& text, int base,
                              const QByteArray& typed, bool isText);

    SymbolList symbols_;
    /// Symbols whose members were given back: they show no rows until fetched again.
    std::unordered_set<const CSymbol*> released_;
    /// A release's removal or a fetch's insertion is being told to the proxy and the views.
    bool rowsChanging_ = false;
    CDeviceEventListener* listener_ = nullptr;
    int language_ = 1;
};

class CSymbolsDataProxyModel : public CSortFilter {
public:
    CSymbolsDataProxyModel(QTreeView* view, CSymbolsDataModel* model);

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;
    /// Stops at PREF_MAX_STRUCT_DEPTH and at a symbol that repeats one of its ancestors.
    void UpdateRowFilterState(const QModelIndex& sourceIndex, int depth) override;

private:
    /// With PREF_HIDE_MEMBER_FUNCS set: a member function, or anything below one.
    bool IsHiddenMemberFunction(int sourceRow, const QModelIndex& sourceParent) const;

    CSymbolsDataModel* symbols_;
};
