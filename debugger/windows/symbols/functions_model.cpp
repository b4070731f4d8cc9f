/*
 * Serves a two-level tree: functions at the top, their inlined instances below. Init builds one
 * record per function through BuildFunctionInfo, merges the instances of like-named functions, and
 * only then sets the Parent and Index links that parent() relies on. Each model index carries a
 * raw pointer to its record, kept alive by the shared pointers in rows_ and Instances, so the
 * records may be replaced only inside a model reset. Cell texts, raw values and totals are read
 * from the record, while its source location is looked up on first use.
 */
#include "functions_model.h"

#include "core_support.h"
#include "elfw_file_queries.h"
#include "elfw_func_lookup.h"
#include "elfw_inst_queries.h"
#include "elfw_src_queries.h"
#include "elfw_sym_queries.h"
#include "elfw_sym_search.h"
#include "unconfirmed_count.h"
#include "number_format.h"
#include "sysvar.h"

#include <QFileInfo>
#include <QHash>

namespace {
constexpr uint32_t kKindInlined = 29;

bool IsValidLoc(const CSrcLoc& loc) { return loc.line != 0 && loc.file >= 1 && loc.file <= 0xFFFFFFFEu; }

bool IsUnconfirmedZero(const FUNCTION_INFO& f) { return IsUnconfirmedZeroCount(uint64_t(f.NumInsts), f.Size != 0, f.Address); }
}  // namespace

CFunctionsDataModel::CFunctionsDataModel(QAbstractItemView* view) : CTableModel(view) {
    setObjectName(QStringLiteral("FunctionsDataModel"));
}

const FUNCTION_INFO* CFunctionsDataModel::RecordOf(const QModelIndex& index) const {
    return index.isValid() ? static_cast<const FUNCTION_INFO*>(index.internalPointer()) : nullptr;
}

// The record's address travels in the index, so RecordOf needs no walk through the lists. A
// top-level row is looked up in rows_, a child row in the Instances of its parent's record, and
// the row is checked against whichever list was chosen.
QModelIndex CFunctionsDataModel::index(int row, int column, const QModelIndex& parent) const {
    if (row < 0 || column < 0 || column >= kColumnCount) return QModelIndex();
    const QList<std::shared_ptr<FUNCTION_INFO>>* list = &rows_;
    if (parent.isValid()) {
        const FUNCTION_INFO* p = RecordOf(parent);
        if (!p) return QModelIndex();
        list = &p->Instances;
    }
    if (row >= list->size()) return QModelIndex();
    return createIndex(row, column, (*list)[row].get());
}

// The parent's Index is its row in rows_, which holds only once Init has linked the records.
// Column 0 is used because rowCount gives children to that column alone.
QModelIndex CFunctionsDataModel::parent(const QModelIndex& index) const {
    const FUNCTION_INFO* f = RecordOf(index);
    if (!f || !f->Parent) return QModelIndex();
    return createIndex(f->Parent->Index, 0, f->Parent);
}

int CFunctionsDataModel::rowCount(const QModelIndex& parent) const {
    if (!parent.isValid()) return int(rows_.size());
    const FUNCTION_INFO* f = RecordOf(parent);
    return f && parent.column() == 0 ? int(f->Instances.size()) : 0;
}

// The root answers true even while rows_ is empty, so only rowCount tells whether there are
// functions.
bool CFunctionsDataModel::hasChildren(const QModelIndex& parent) const {
    if (!parent.isValid()) return true;
    const FUNCTION_INFO* f = RecordOf(parent);
    return f && !f->Instances.isEmpty();
}

void CFunctionsDataModel::Clear() {
    BeginResetModel();
    rows_.clear();
    EndResetModel();
    CTableModel::Clear();
}

const FUNCTION_INFO& FUNCTION_INFO::Source() const {
    if (!SourceKnown && Handle) {
        // An inlined instance stands at its call; a function at its own first line.
        SrcLoc = IsInlined ? ELFW_GetSymSrcLoc(Handle) : ELFW_GetFuncSrcLoc(Handle);
        FileName = QFileInfo(ELFW_GetSymFileName(Handle)).fileName();
    }
    // Set even when there was no handle to ask, so a row without a source is not looked up again
    // at every repaint.
    SourceKnown = true;
    return *this;
}

// Handle 0 gives a blank record, not a null pointer. Parent and Index keep their defaults here;
// Init sets them for the rows it lists.
std::shared_ptr<FUNCTION_INFO> CFunctionsDataModel::BuildFunctionInfo(ELF_SYM_HANDLE handle) {
    auto f = std::make_shared<FUNCTION_INFO>();
    if (handle == 0) return f;
    f->Handle = handle;
    f->IsInlined = ELFW_GetSymKind(handle) == kKindInlined;
    const AddrRange range = ELFW_GetSymAddrRange(handle);
    f->Address = range.start;
    f->Size = range.size;
    f->NumInsts = int32_t(ELFW_GetFuncInstCount(handle));
    if (!f->IsInlined) {
        for (ELF_SYM_HANDLE instance : ELFW_GetInlineExpansions(handle)) {
            auto i = BuildFunctionInfo(instance);
            // The enclosing function is found from the instance's start address; the Name column
            // shows it in place of the instance's own name.
            i->InlinedIn = ELFW_GetFuncByAddr(i->Address, true);
            f->Instances << i;
        }
    }
    return f;
}

void CFunctionsDataModel::Init() {
    BeginResetModel();
    const QList<ELF_SYM_HANDLE> functions = ELFW_GetFuncList();
    rows_.clear();
    QHash<QString, int> rowOfName;
    for (int i = 0; i < functions.size(); ++i) {
        const QString name = ELFW_GetSymName(functions[i]).trimmed();
        // Unnamed symbols and those whose name starts with '$' get no row.
        if (name.isEmpty() || name.startsWith(u'$')) continue;
        auto record = BuildFunctionInfo(functions[i]);
        const auto known = rowOfName.constFind(name);
        // Instances of one inline function described in several units gather under one row.
        if (!record->Instances.isEmpty() && known != rowOfName.constEnd()) {
            // Only the instances move over; the record built for this description is dropped. A
            // like-named function without instances is not merged: it gets a row of its own, and
            // later instances go to the newest such row. With "f" at rows 3 and 7, they join row
            // 7.
            rows_[*known]->Instances << record->Instances;
            continue;
        }
        rowOfName[name] = int(rows_.size());
        rows_ << record;
    }
    // Linking waits until all merging is done, since a merge lengthens a row's list: two instances
    // joined by three more are numbered 0 to 4, and all five must point to the surviving row.
    for (int r = 0; r < rows_.size(); ++r) {
        rows_[r]->Index = r;
        rows_[r]->Parent = nullptr;
        for (int k = 0; k < rows_[r]->Instances.size(); ++k) {
            rows_[r]->Instances[k]->Parent = rows_[r].get();
            rows_[r]->Instances[k]->Index = k;
        }
    }
    EndResetModel();
}

// The counts are overwritten in place without a reset, so indexes that views hold stay valid.
void CFunctionsDataModel::UpdateInstCounts() {
    for (auto& row : rows_) {
        row->NumInsts = int32_t(ELFW_GetFuncInstCount(row->Handle));
        for (auto& instance : row->Instances) instance->NumInsts = int32_t(ELFW_GetFuncInstCount(instance->Handle));
    }
    EmitDataChanged(QModelIndex(), QModelIndex());
}

QString CFunctionsDataModel::CellText(const QModelIndex& index, bool copy) const {
    const FUNCTION_INFO* f = RecordOf(index);
    if (!f) return QString();
    // Two hex digits per address byte: size 4 gives 8 digits, size 8 gives 16. An unknown size of
    // 0 is treated as 4.
    const int digits = int(2 * (CORE_AddrSize ? CORE_AddrSize : 4));
    switch (index.column()) {
    case kColName:
        if (f->IsInlined) return QStringLiteral("inlined in:  ") + ELFW_GetSymDisplayName(f->InlinedIn);
        return ELFW_GetSymDisplayName(f->Handle);
    case kColAddress:
        // A function without code has no address worth showing, so the cell stays blank.
        if (f->Size == 0) return QString();
        return copy ? UtilFormatHex(f->Address, digits, true, false, false)
                    : UtilFormatHex(f->Address, digits, false, SYSVAR_GetValueU64(PREF_HEX_BLOCK_SEPARATOR) != 0, true);
    case kColSize:
        return UtilFormatDecU64(f->Size, !copy, 0, 0);
    case kColInsts:
        return UtilFormatDecI32(f->NumInsts, !copy, true, 0);
    case kColClass:
        return f->ClassName;
    case kColSource: {
        const FUNCTION_INFO& s = f->Source();
        if (IsValidLoc(s.SrcLoc))
            return QFileInfo(ELFW_GetFilePath(s.SrcLoc.file)).fileName() + u':' + QString::number(s.SrcLoc.line);
        // Without a valid line the symbol's file name stands alone, with no line number.
        return s.FileName;
    }
    default:
        return QString();
    }
}

QVariant CFunctionsDataModel::data(const QModelIndex& index, int role) const {
    const FUNCTION_INFO* f = RecordOf(index);
    if (!f) return role == Qt::DisplayRole ? QVariant(QString()) : QVariant();
    const int column = index.column();
    switch (role) {
    case Qt::DisplayRole:
        return CellText(index, false);
    case Qt::ToolTipRole:
        if (column == kColInsts && IsUnconfirmedZero(*f)) return UnconfirmedCountToolTip();
        return CTableModel::data(index, role);
    case ROLE_RAW_VALUE:
        if (column == kColAddress) return QVariant::fromValue<quint64>(f->Address);
        if (column == kColSize) return QVariant::fromValue<quint64>(f->Size);
        if (column == kColInsts) return f->NumInsts;
        return QVariant();
    case ROLE_EXPORT_TEXT: {
        const QString text = CellText(index, true);
        return text.isEmpty() ? CellText(index, false) : text;
    }
    case ROLE_TOTAL_VALUE:
        // Each row counts as 1, so summing the Name column gives a number of rows.
        if (column == kColName) return 1;
        if (column == kColSize) return QVariant::fromValue<quint64>(f->Size);
        if (column == kColInsts) return f->NumInsts;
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

QVariant CFunctionsDataModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= kColumnCount)
        return CTableModel::headerData(section, orientation, role);
    // Titles and column kinds are both indexed by the Column enum, so a new or moved column must
    // change in all three places.
    static const char* const kTitles[kColumnCount] = {"Name", "Address", "Size", "#Insts", "Class", "Source"};
    static const int kKinds[kColumnCount] = {1, 12, 20, 20, 1, 1};
    if (role == Qt::DisplayRole) return QString::fromLatin1(kTitles[section]);
    if (role == ROLE_COLUMN_FLAGS) return kKinds[section];
    return CTableModel::headerData(section, orientation, role);
}
