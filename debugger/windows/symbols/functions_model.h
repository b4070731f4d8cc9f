#pragma once
/// `CFunctionsDataModel`: every function of the program (Name, Address, Size,
/// #Insts, Class, Source), the inlined instances of a function as its child
/// rows. Rows are rebuilt when a program opens and recounted when the
/// instruction cache changes.

#include "elf_file.h"
#include "elfw_src_loc.h"
#include "table_model.h"

#include <QList>
#include <memory>

/// One row. SrcLoc and FileName are filled the first time the row's source is
/// asked for (FUNCTION_INFO::Source): a program's functions are listed long
/// before most of their sources are shown.
struct FUNCTION_INFO {
    QString ClassName;
    mutable QString FileName;
    uint64_t Address = 0;
    uint64_t Size = 0;
    mutable CSrcLoc SrcLoc;
    ELF_SYM_HANDLE Handle = 0;
    ELF_SYM_HANDLE InlinedIn = 0;
    QList<std::shared_ptr<FUNCTION_INFO>> Instances;
    FUNCTION_INFO* Parent = nullptr;
    int32_t NumInsts = 0;
    int32_t Index = 0;
    bool IsInlined = false;
    mutable bool SourceKnown = false;

    /// The record with SrcLoc and FileName filled.
    const FUNCTION_INFO& Source() const;
};

class CFunctionsDataModel : public CTableModel {
public:
    enum Column { kColName, kColAddress, kColSize, kColInsts, kColClass, kColSource, kColumnCount };

    explicit CFunctionsDataModel(QAbstractItemView* view);

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& index) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& = QModelIndex()) const override { return kColumnCount; }
    bool hasChildren(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    void Clear() override;
    QString GetDisplayText(const QModelIndex& index) const override { return CellText(index, false); }

    void Init();
    /// The record of one function (its inlined instances included).
    static std::shared_ptr<FUNCTION_INFO> BuildFunctionInfo(ELF_SYM_HANDLE handle);
    /// Counts every row's instructions again.
    void UpdateInstCounts();
    const FUNCTION_INFO* RecordOf(const QModelIndex& index) const;
    const QList<std::shared_ptr<FUNCTION_INFO>>& Rows() const { return rows_; }

private:
    QString CellText(const QModelIndex& index, bool copy) const;
    QList<std::shared_ptr<FUNCTION_INFO>> rows_;
};
