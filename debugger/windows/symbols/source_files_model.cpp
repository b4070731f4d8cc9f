#include "source_files_model.h"
#include "action_ids.h"

#include "action_invocation.h"
#include "elfw_file_ids.h"
#include "elfw_file_queries.h"
#include "file_finder.h"
#include "gui_util.h"
#include "gui_widgets.h"
#include "hfile.h"
#include "unconfirmed_count.h"
#include "number_format.h"

#include <QCursor>
#include <QFileInfo>

#include "source_file.h"
#include "tool_tip.h"

#include <algorithm>

namespace {

// A missing file the file finder can place: the path it found, else "".
QString ResolvedPath(const QString& path) {
    const QString found = CFileFinder::Instance()->ResolveFile(path, true);
    if (found.isEmpty()) return QString();
    if (HFile::IsVirtualFile(found) || QFileInfo(found).isFile()) return found;
    return QString();
}

bool IsPseudoFile(const QString& path) {
    return path.isEmpty() || path.endsWith(QLatin1String("<built-in>")) || path.endsWith(QLatin1String("<stdin>"));
}

QString GroupedDecimal(uint64_t value) { return UtilFormatDecU64(value, true, 0, 0); }

}  // namespace

CSourceFilesDataModel::CSourceFilesDataModel(QAbstractItemView* view) : CTableModel(view) {
    setObjectName(QStringLiteral("SrcFilesDataModel"));
}

CSourceFilesDataModel::~CSourceFilesDataModel() = default;

QModelIndex CSourceFilesDataModel::index(int row, int column, const QModelIndex& parent) const {
    if (parent.isValid() || row < 0 || row >= rows_.size() || column < 0 || column >= kColumnCount) return QModelIndex();
    return createIndex(row, column, rows_[row].get());
}

int CSourceFilesDataModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(rows_.size()); }

void CSourceFilesDataModel::Clear() {
    BeginResetModel();
    rows_.clear();
    rowOfId_.clear();
    EndResetModel();
}

void CSourceFilesDataModel::Init() {
    const GuiUtil::FileExistenceMemo existence;
    // The finder's look at the program's files and the rows' share one look on disk each.
    CFileFinder::Instance()->ResolveProgramSourcePaths();
    BeginResetModel();
    // In path order, the same description wins the merge and rows the view
    // finds equal (one file name in several folders) keep the order of their
    // paths, every run alike.
    const QStringList paths = ELFW_GetFileList();
    rows_.clear();
    rowOfId_.clear();
    // One row per normalised path: the description with the most code wins,
    // the first of equal ones stays.
    QList<QString> order;
    QHash<QString, std::shared_ptr<SourceFileRow>> byCleanPath;
    for (const QString& path : paths) {
        if (IsPseudoFile(path)) continue;
        auto row = std::make_shared<SourceFileRow>(path);
        if (!row->Exists && !row->IsExternal) {
            const QString found = ResolvedPath(path);
            if (!found.isEmpty()) row = std::make_shared<SourceFileRow>(found);
        }
        auto it = byCleanPath.find(row->CleanPath);
        if (it == byCleanPath.end()) {
            order << row->CleanPath;
            byCleanPath.insert(row->CleanPath, row);
        } else if ((*it)->CodeSize < row->CodeSize) {
            *it = row;
        }
    }
    std::sort(order.begin(), order.end(), ELFW_PathLess);
    for (const QString& key : order) rows_ << byCleanPath.value(key);
    for (int i = 0; i < rows_.size(); ++i) rowOfId_.insert(rows_[i]->FileId, i);
    EndResetModel();
}

void CSourceFilesDataModel::Update() {
    const GuiUtil::FileExistenceMemo existence;
    BeginResetModel();
    for (auto& row : rows_) {
        if (!row->Exists) {
            const QString found = ResolvedPath(row->Path);
            if (!found.isEmpty()) row = std::make_shared<SourceFileRow>(found);
        }
        row->RefreshCounts();
    }
    EndResetModel();
}

const SourceFileRow& CSourceFilesDataModel::GetFileInfo(uint32_t fileId) const {
    const int row = rowOfId_.value(fileId, -1);
    if (row < 0 || row >= rows_.size()) return SourceFileRow::Default();
    return *rows_[row];
}

const SourceFileRow& CSourceFilesDataModel::GetItem(const QModelIndex& index) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= rows_.size()) return SourceFileRow::Default();
    return *rows_[index.row()];
}

void CSourceFilesDataModel::RenamePath(const QString& oldPath, const QString& newPath) {
    for (int i = 0; i < rows_.size(); ++i) {
        if (rows_[i]->Path != oldPath) continue;
        rows_[i]->Path = newPath;
        const QModelIndex cell = index(i, kColPath);
        emit dataChanged(cell, cell);
    }
}

QStringList CSourceFilesDataModel::GetPaths() const {
    QStringList paths;
    for (const auto& row : rows_) paths << row->Path;
    return paths;
}

bool CSourceFilesDataModel::IsUnconfirmedZero(const SourceFileRow& row) {
    return IsUnconfirmedZeroCount(row.InstCount, row.HasCode(), row.CodeStart);
}

QString CSourceFilesDataModel::GetDisplayText(const QModelIndex& index) const {
    const SourceFileRow& row = GetItem(index);
    switch (index.column()) {
    case kColFile:
        return row.DisplayName;
    case kColStatus:
        return row.StatusText();
    case kColSize:
        return row.CodeSize == 0 ? QString() : GroupedDecimal(row.CodeSize);
    case kColInsts:
        return GroupedDecimal(row.InstCount);
    case kColPath:
        return row.CleanPath;
    default:
        return QString();
    }
}

QVariant CSourceFilesDataModel::GetDecoration(const QModelIndex& index) const {
    const SourceFileRow& row = GetItem(index);
    if (index.column() == kColFile) {
        if (!row.Exists) return GuiUtil::GetIcon(QStringLiteral("document--exclamation.png"));
        return GuiUtil::GetIcon(row.HasCode() ? QStringLiteral("document-binary.png") : QStringLiteral("document-empty.png"));
    }
    if (index.column() == kColInsts && IsUnconfirmedZero(row)) return GuiUtil::GetIcon(QStringLiteral("exclamation-small.png"));
    return QVariant();
}

QVariant CSourceFilesDataModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rows_.size()) return QVariant();
    const SourceFileRow& row = *rows_[index.row()];
    const int column = index.column();
    switch (role) {
    case Qt::DisplayRole:
        return GetDisplayText(index);
    case Qt::DecorationRole:
        return GetDecoration(index);
    case Qt::ToolTipRole:
        if (column == kColPath) return GetDisplayText(index);
        if (column == kColInsts && IsUnconfirmedZero(row)) return UnconfirmedCountToolTip();
        // The file's rich tool tip stands in for the view's own.
        if (!row.Path.isEmpty()) {
            CSourceFile(row.Path, row.FileId).ShowInfoToolTip();
            CToolTip::Instance()->ShowAt(QCursor::pos(), 0);
            return QString();
        }
        return CTableModel::data(index, role);
    case ROLE_RAW_VALUE:
        if (column == kColSize) return QVariant::fromValue<quint64>(row.CodeSize);
        if (column == kColInsts) return QVariant::fromValue<quint64>(row.InstCount);
        return QVariant();
    case ROLE_SORT_FIRST:
        return row.Exists;
    case ROLE_TOTAL_VALUE:
        if (column == kColFile) return 1;
        if (column == kColSize) return QVariant::fromValue<quint64>(row.CodeSize);
        if (column == kColInsts) return QVariant::fromValue<quint64>(row.InstCount);
        return QVariant();
    case ROLE_HAS_MENU:
        return column == kColInsts ? QVariant(1) : QVariant();
    case ROLE_TOTAL_ICON:
        return column == kColInsts;
    case ROLE_TOOLTIP_TITLE_COLUMN:
        return 0;
    default:
        return CTableModel::data(index, role);
    }
}

bool CSourceFilesDataModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (index.isValid() && index.column() == kColPath && role == Qt::EditRole) {
        const QString oldText = GetDisplayText(index);
        const QString newText = value.toString();
        if (newText != oldText) RunAction(ID_PROJ_ADD_FILE_ALIAS, oldText, newText);
        return true;
    }
    return CTableModel::setData(index, value, role);
}

QVariant CSourceFilesDataModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= kColumnCount)
        return CTableModel::headerData(section, orientation, role);
    static const char* const kTitles[kColumnCount] = {"File", "Status", "Size", "#Insts", "Path"};
    if (role == Qt::DisplayRole) return QString::fromLatin1(kTitles[section]);
    if (role == ROLE_COLUMN_FLAGS) return section == kColSize || section == kColInsts ? 20 : 1;
    return CTableModel::headerData(section, orientation, role);
}

Qt::ItemFlags CSourceFilesDataModel::flags(const QModelIndex& index) const {
    if (index.isValid() && index.column() == kColPath) return Qt::ItemIsEnabled | Qt::ItemIsEditable;
    return CTableModel::flags(index);
}
