#pragma once
/// `CSourceFilesDataModel`: the table of the program's source files (one row
/// per file the debug information names, compiler pseudo-files left out, paths
/// that normalise alike merged into the row with the most code; rows in path
/// order, so that rows the view sorts alike keep one order) in five
/// columns: File, Status, Size, #Insts, Path. It is also the debugger's table of
/// source files: `GetFileInfo` answers the row of a file id. Editing a Path cell
/// asks for a file alias (Project.AddFileAlias); the model changes only when the
/// rows are refreshed.

#include "source_file_row.h"
#include "table_model.h"

#include <QHash>
#include <QList>
#include <memory>

class CSourceFilesDataModel : public CTableModel {
public:
    enum Column { kColFile, kColStatus, kColSize, kColInsts, kColPath, kColumnCount };

    explicit CSourceFilesDataModel(QAbstractItemView* view);
    ~CSourceFilesDataModel() override;

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex&) const override { return QModelIndex(); }
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& = QModelIndex()) const override { return kColumnCount; }
    bool hasChildren(const QModelIndex& parent = QModelIndex()) const override { return !parent.isValid(); }
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    void Clear() override;
    QString GetDisplayText(const QModelIndex& index) const override;
    QVariant GetDecoration(const QModelIndex& index) const override;

    /// Rebuilds the rows from the program file's list of source paths.
    void Init();
    /// Re-resolves missing files and re-reads every row's counts; rows keep their order.
    void Update();
    /// The row of a file id; the default entry (file id 0, empty path) for ids no row has.
    const SourceFileRow& GetFileInfo(uint32_t fileId) const;
    /// The row of a model index; an empty entry outside the list.
    const SourceFileRow& GetItem(const QModelIndex& index) const;
    /// Every row whose path is `oldPath` takes `newPath`.
    void RenamePath(const QString& oldPath, const QString& newPath);
    /// The paths of all rows, in row order.
    QStringList GetPaths() const;

    /// Whether the instruction count of a file with code may be stale: a zero
    /// while the start-up has not completed or the instruction cache does not
    /// hold the code's first instruction (code in RAM not yet initialised).
    static bool IsUnconfirmedZero(const SourceFileRow& row);

private:
    QList<std::shared_ptr<SourceFileRow>> rows_;
    QHash<uint32_t, int> rowOfId_;
};
