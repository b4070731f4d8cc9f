#include "callstack_model.h"

#include "call_stack.h"
#include "core_support.h"
#include "elfw_file_queries.h"
#include "elfw_src_queries.h"
#include "elfw_sym_queries.h"
#include "locals_window.h"
#include "number_format.h"
#include "symbol.h"
#include "sysvar.h"

#include <QFileInfo>

namespace {
int DigitsFor(uint64_t largest) { return largest < 10 ? 1 : largest < 100 ? 2 : largest < 1000 ? 3 : 4; }
const CCallFrame& Frame(int row) { return CCallStack::GetFrame(nullptr, row, 0); }
}  // namespace

CCallStackDataModel::CCallStackDataModel(QAbstractItemView* view) : CTableModel(view) {
    setObjectName(QStringLiteral("CallStackDataModel"));
}

int CCallStackDataModel::FrameCount() const { return int(CCallStack::GetInstance()->frames.size()); }

QModelIndex CCallStackDataModel::index(int row, int column, const QModelIndex& parent) const {
    if (parent.isValid() || row < 0 || row >= rowCount() || column < 0 || column >= kColumnCount) return QModelIndex();
    return createIndex(row, column, quintptr(row));
}

int CCallStackDataModel::rowCount(const QModelIndex& parent) const {
    if (parent.isValid()) return 0;
    const int n = FrameCount();
    return n == 0 ? 0 : n + 1;
}

void CCallStackDataModel::Clear() {
    BeginResetModel();
    // The rows are the unwinder's frames: they go with it.
    CCallStack* stack = CCallStack::GetInstance();
    stack->ClearFrames();
    if (stack->workingStack) stack->workingStack->ClearFrames();
    paramTexts_.clear();
    topFunction_ = 0;
    frameCount_ = 0;
    EndResetModel();
    CTableModel::Clear();
}

QString CCallStackDataModel::Hex(uint64_t value, bool copy) const {
    const int digits = int(2 * (CORE_AddrSize ? CORE_AddrSize : 4));
    if (copy) return UtilFormatHex(value, digits, true, false, false);
    return UtilFormatHex(value, digits, false, SYSVAR_GetValueU64(PREF_HEX_BLOCK_SEPARATOR) != 0, true);
}

QString CCallStackDataModel::GetFunctionText(int row) const {
    const CCallFrame& f = Frame(row);
    const QString name = f.GetFunctionName();
    const QString params = paramTexts_.value(row);
    if (f.pluginUnwound) return name;
    // The frames inside this one that the program reader did not read (they nest
    // past its depth bound) are missing: the frame says so.
    const QString cut = f.unreadExpansion ? QStringLiteral(" <deeper frames not read>") : QString();
    if (params == QLatin1String("?")) return name + QStringLiteral("()") + cut;
    if (!params.isEmpty()) return name + QStringLiteral(" (") + params + QLatin1Char(')') + cut;
    return name + cut;
}

QString CCallStackDataModel::CellText(const QModelIndex& index, bool copy) const {
    if (!index.isValid()) return QString();
    const int row = index.row();
    CCallStack* stack = CCallStack::GetInstance();
    if (row == FrameCount()) return index.column() == kColFunction ? stack->GetStopReasonText() : QString();
    const CCallFrame& f = Frame(row);
    switch (index.column()) {
    case kColFunction:
        return GetFunctionText(row);
    case kColFrame:
        if (f.cfaState != FRAME_VALID) return QStringLiteral("N/A");
        // The blanks that line the sizes up in the window stay out of a copy or an export.
        return QStringLiteral("%1 @ ").arg(f.frameSize, copy ? 0 : DigitsFor(stack->largestFrameSize)) + Hex(f.CFA, copy);
    case kColSource: {
        if (f.pcState == FRAME_VALID) {
            const CSrcLoc loc = f.GetSrcLoc();
            if (loc.line != 0 && loc.file >= 1 && loc.file <= 0xFFFFFFFEu)
                return QFileInfo(ELFW_GetFilePath(loc.file)).fileName() + QLatin1Char(':') + QString::number(loc.line);
        }
        return f.funcHandle ? ELFW_GetSymFileName(f.funcHandle) : QString();
    }
    case kColPc:
        return f.pcState == FRAME_VALID ? Hex(f.PC, copy) : QStringLiteral("N/A");
    case kColReturn:
        return f.GetReturnAddressText(!copy);
    case kColStackUsed:
        return QStringLiteral("%1").arg(stack->GetStackUsage(row), copy ? 0 : DigitsFor(stack->GetStackUsage(0)));
    default:
        return QString();
    }
}

QVariant CCallStackDataModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return QVariant();
    const bool endRow = index.row() == FrameCount();
    const CCallFrame& f = Frame(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return CellText(index, false);
    case ROLE_EXPORT_TEXT:
        return CellText(index, true);
    case ROLE_RAW_VALUE:
        if (endRow) return QVariant();
        if (index.column() == kColPc) return QVariant::fromValue<quint64>(f.PC);
        if (index.column() == kColReturn) return QVariant::fromValue<quint64>(f.RA);
        if (index.column() == kColStackUsed) return QVariant::fromValue<quint64>(CCallStack::GetInstance()->GetStackUsage(index.row()));
        return QVariant();
    case ROLE_SORT_FIRST:
        return !endRow;
    case ROLE_TOTAL_VALUE:
        return index.column() == kColStackUsed && !endRow
                   ? QVariant::fromValue<quint64>(CCallStack::GetInstance()->GetStackUsage(index.row()))
                   : QVariant();
    case ROLE_TOOLTIP_TITLE_COLUMN:
        return 0;
    default:
        return CTableModel::data(index, role);
    }
}

QVariant CCallStackDataModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= kColumnCount)
        return CTableModel::headerData(section, orientation, role);
    static const char* const kTitles[kColumnCount] = {"Function", "Stack Frame", "Source", "PC", "Return Address", "Stack Used"};
    static const int kKinds[kColumnCount] = {1, 3, 1, 12, 3, 20};
    if (role == Qt::DisplayRole) return QString::fromLatin1(kTitles[section]);
    if (role == ROLE_COLUMN_FLAGS) return kKinds[section];
    return CTableModel::headerData(section, orientation, role);
}

void CCallStackDataModel::UpdateParamTexts(bool currentOnly) {
    if (!currentOnly) paramTexts_.clear();
    const bool names = SYSVAR_GetValueU64(PREF_CALLSTACK_SHOW_PARAM_NAMES) != 0;
    const bool values = SYSVAR_GetValueU64(PREF_CALLSTACK_SHOW_PARAM_VALUES) != 0;
    const bool types = SYSVAR_GetValueU64(PREF_CALLSTACK_SHOW_PARAM_TYPES) != 0;
    if (!names && !values && !types) return;
    const int n = currentOnly ? std::min(1, FrameCount()) : FrameCount();
    for (int i = 0; i < n; ++i) {
        SymbolList params;
        // Values are formatted in the frame they were read in.
        const CCallFrameScope scope(i);
        const int count = CLocalsWindow::GetFrameParams(i, params);
        QString text;
        if (count < 0) {
            text = QStringLiteral("?");
        } else if (count == 0) {
            text = QStringLiteral("void");
        }
        for (const auto& p : params) {
            QString one;
            if (types) one = p->GetTypeText(1);
            if (names) one += (one.isEmpty() ? QString() : QStringLiteral(" ")) + p->GetName();
            if (values) one += (names ? QStringLiteral("=") : one.isEmpty() ? QString() : QStringLiteral(" ")) +
                               p->FormatValueText(0, true, true, true, true);
            if (!text.isEmpty()) text += QStringLiteral(", ");
            text += one;
        }
        if (currentOnly) {
            if (paramTexts_.isEmpty())
                paramTexts_ << text;
            else
                paramTexts_[0] = text;
            break;
        }
        paramTexts_ << text;
    }
    EmitDataChanged(QModelIndex(), QModelIndex());
}

bool CCallStackDataModel::SyncWithCallStack() {
    const int n = FrameCount();
    const uint64_t top = Frame(0).funcHandle;
    const bool topChanged = top != topFunction_;
    topFunction_ = top;
    if (n != frameCount_) {
        frameCount_ = n;
        BeginResetModel();
        UpdateParamTexts(false);
        EndResetModel();
        return true;
    }
    UpdateParamTexts(!topChanged);
    EmitDataChanged(QModelIndex(), QModelIndex());
    return topChanged;
}
