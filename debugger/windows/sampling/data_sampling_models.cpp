/*
 * Keeps the list of sampled expressions and turns it, the stored records and the curve statistics
 * into table cells. The setup model owns the expression objects; adding or removing one goes
 * through a model reset in which the sampling layout is derived again, so rows, sampled ranges and
 * records change together. Its statistics arrive through a replaceable function pointer. The
 * sample model holds no data: it finds the setup model through a global pointer to get its columns
 * and formats, and asks the store for a value when a cell is read.
 */
#include "data_sampling_models.h"
#include "action_ids.h"

#include <QIcon>
#include <cmath>

#include "action_invocation.h"
#include "data_sample_store.h"
#include "expression.h"
#include "graph_painter.h"
#include "graph_signals.h"
#include "gui_widgets.h"
#include "message_box.h"
#include "number_format.h"
#include "plot_viewport.h"
#include "symbol.h"

// Null until a setup model exists and again after it is destroyed. The sample model copes with
// null by showing just its two fixed columns and empty value texts.
CDataSamplingSetupModel* DataSamplingSetupModelInstance = nullptr;

namespace {
constexpr int kColumns = 9;
const char* const kHeaders[kColumns] = {"Expression", "Type",    "Value",       "Min",        "Max",
                                        "Average",    "# Changes", "Min. Change", "Max. Change"};
// Returned by headerData under ROLE_COLUMN_FLAGS. Entry 0 is not read, because headerData answers
// 1 for section 0 itself.
const int kColumnFlags[kColumns] = {1, 3, 68, 68, 68, 68, 20, 68, 68};

// Stands in for a row without an expression, so that callers of GetExpression can use the result
// without a null check. It is one shared static object: do not delete it or store anything in it.
CExpression& EmptyExpression() {
    static CExpression empty;
    return empty;
}

// The first index 0 selects the same group of curves that the window addresses as GraphSignals[0];
// curve and expression row share one number.
double GraphStatistic(int row, int kind) { return GraphSignalStatistic(0, row, kind); }

// The value class, size and sign of an expression's result for the value formatter.
void ValueShape(const CExpression* e, uint32_t* valueClass, uint32_t* size, bool* isSigned) {
    // The cast is there because GetResult is called through a const pointer. Base types 11 and 12
    // pass through as the value class, any other type becomes class 0, and a result of size 0
    // counts as 8 bytes.
    const CSymbol& s = const_cast<CExpression*>(e)->GetResult();
    *valueClass = s.type.baseType == 11 || s.type.baseType == 12 ? s.type.baseType : 0;
    *size = static_cast<uint32_t>(s.size ? s.size : 8);
    *isSigned = s.type.isSigned;
}
}  // namespace

// May be replaced, even by null: data() then takes 0.0 for the statistics.
double (*CDataSamplingSetupModel::Statistic)(int, int) = GraphStatistic;

QString FormatExportSeconds(int64_t t) {
    // Negates in unsigned arithmetic, since negating the smallest int64_t as a signed number would
    // overflow. For example, -2500000000000 ps has the magnitude 2500000000000 and gives
    // "-2.500000". The sign comes from the input, so a tiny negative time such as -400000 ps reads
    // "-0.000000".
    const uint64_t magnitude = t < 0 ? 0ULL - static_cast<uint64_t>(t) : static_cast<uint64_t>(t);
    return (t < 0 ? QStringLiteral("-") : QString()) + QString::number(static_cast<double>(magnitude) / 1e12, 'f', 6);
}

CDataSamplingSetupModel::CDataSamplingSetupModel(QAbstractItemView* view) : CTableModel(view) {
    setObjectName(QStringLiteral("DataSamplingSetupModel"));
    // The model built last becomes the one the sample model uses.
    DataSamplingSetupModelInstance = this;
}

CDataSamplingSetupModel::~CDataSamplingSetupModel() {
    qDeleteAll(expressions);
    // The pointer is cleared just when it still refers to this object; a model built later stays
    // registered.
    if (DataSamplingSetupModelInstance == this) DataSamplingSetupModelInstance = nullptr;
}

// Accepts one row more than there are expressions: with three of them, rows 0 to 2 carry their
// expression pointer, row 3 is the input row and carries its row number, and row 4 is invalid. The
// stored pointers dangle once an expression is deleted, which is why removal has to happen inside
// a model reset.
QModelIndex CDataSamplingSetupModel::index(int row, int column, const QModelIndex& parent) const {
    if (parent.isValid() || row < 0 || row > ExpressionCount() || column < 0 || column >= kColumns) return QModelIndex();
    if (row == ExpressionCount()) return createIndex(row, column, quintptr(row));
    return createIndex(row, column, expressions[row]);
}

int CDataSamplingSetupModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : ExpressionCount() + 1; }
int CDataSamplingSetupModel::columnCount(const QModelIndex&) const { return kColumns; }
bool CDataSamplingSetupModel::hasChildren(const QModelIndex& parent) const { return !parent.isValid(); }

// The returned object stays owned by the model, or is the shared empty one for a row outside the
// list.
CExpression* CDataSamplingSetupModel::GetExpression(int row) const {
    return row >= 0 && row < ExpressionCount() ? expressions[row] : &EmptyExpression();
}

// List positions equal row numbers; the window relies on this when it uses indexOf on the result
// as a row.
QStringList CDataSamplingSetupModel::GetExpressionTexts() const {
    QStringList texts;
    for (const CExpression* e : expressions) texts << e->GetText();
    return texts;
}

// data() has no case for this role and passes it to the base class. A row without a stored format
// yields 0, because an invalid QVariant converts to 0.
int CDataSamplingSetupModel::GetDisplayFormat(int row) const { return data(index(row, 0), ROLE_DISPLAY_FORMAT).toInt(); }

// Serves both tables, the sample model passing its column minus 2 as the row. With average set, an
// integer of class 0 is formatted as class 11, but it stays class 0 under format 16; class 12 is
// kept under either format. A row outside the list, the input row included, gives an empty string.
QString CDataSamplingSetupModel::FormatValue(int row, bool displayForm, bool average, double value) const {
    if (row < 0 || row >= ExpressionCount()) return QString();
    const int fmt = GetDisplayFormat(row);
    uint32_t valueClass = 0, size = 0;
    bool isSigned = false;
    ValueShape(expressions[row], &valueClass, &size, &isSigned);
    // Averages of integers in decimal keep their fraction.
    if (average && fmt != 16 && valueClass != 12) valueClass = 11;
    return FormatSampleValue(valueClass, size, isSigned, fmt, displayForm, value);
}

QVariant CDataSamplingSetupModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role == ROLE_COLUMN_FLAGS) return section >= 1 && section < kColumns ? kColumnFlags[section] : 1;
    if (role == Qt::DisplayRole && orientation == Qt::Horizontal && section >= 0 && section < kColumns)
        return QString::fromLatin1(kHeaders[section]);
    return CTableModel::headerData(section, orientation, role);
}

QVariant CDataSamplingSetupModel::data(const QModelIndex& index, int role) const {
    // False for the input row as well as for an invalid index. The cases below test it before they
    // touch expressions[row], which has no entry for the input row.
    const bool valid = index.isValid() && index.row() < ExpressionCount();
    const int row = index.row(), column = index.column();
    // The statistic kinds have the same numbers as the columns 2 to 8, so a column can be passed
    // on as a kind.
    const auto stat = [row](int kind) { return Statistic ? Statistic(row, kind) : 0.0; };
    switch (role) {
        case Qt::DisplayRole:
            if (!valid) return QVariant();
            switch (column) {
                case 0: return expressions[row]->GetText();
                case 1: {
                    const CSymbol& s = expressions[row]->GetResult();
                    // A result with neither a name nor a type text has no type to show yet, so the
                    // cell is left to the base class.
                    if (!s.name.isEmpty() || !s.type.GetTypeText(0).isEmpty()) return s.GetTypeText(0);
                    return CTableModel::data(index, role);
                }
                case 2: return FormatValue(row, true, false, stat(2));
                // Before the first sample the extremes hold their starting values: no text.
                case 3:
                    if (std::fabs(stat(3) - kPlotFloatMax) < kPlotEpsilon) return QString();
                    return FormatValue(row, true, false, stat(3));
                case 4:
                    // The maximum starts at the negative limit, hence the sum here where the
                    // minimum takes the difference.
                    if (std::fabs(stat(4) + kPlotFloatMax) < kPlotEpsilon) return QString();
                    return FormatValue(row, true, false, stat(4));
                case 5: return FormatValue(row, true, true, stat(5));
                case 6: return QString::number(stat(6), 'f', 0);
                case 7:
                    // The change columns use the same starting values, but show "N/A" as long as
                    // no change has been recorded.
                    if (std::fabs(stat(7) - kPlotFloatMax) < kPlotEpsilon) return QStringLiteral("N/A");
                    return FormatValue(row, true, false, stat(7));
                case 8:
                    if (std::fabs(stat(8) + kPlotFloatMax) < kPlotEpsilon) return QStringLiteral("N/A");
                    return FormatValue(row, true, false, stat(8));
                default: return QVariant();
            }
        case Qt::DecorationRole:
            if (column == 0 && index.isValid() && row == ExpressionCount()) return GuiUtil::GetIcon(QStringLiteral("control-000-small.png"));
            break;
        case ROLE_RAW_VALUE:
            // Returns the bare number, starting values included: before the first sample column 3
            // yields kPlotFloatMax here, although its display text is empty.
            if (valid && column >= 2 && column <= 8) return stat(column);
            break;
        case ROLE_KEY_TEXT:
            if (column == 0) return valid ? QVariant(expressions[row]->GetText()) : QVariant();
            break;
        case ROLE_TOTAL_VALUE:
            if (column == 0) return 1;
            // Has to come before the range test below, which covers column 6 too and would return
            // nothing for it. Column 0 contributes 1 per row, so a sum over it is a count.
            if (column == 6) return stat(6);
            if (column >= 2 && column <= 8) return QVariant();
            break;
        case ROLE_FIXED_ROW: return index.isValid() && !index.parent().isValid() && row == ExpressionCount();
        case ROLE_TOOLTIP_TITLE_COLUMN: return 0;
        default: break;
    }
    return CTableModel::data(index, role);
}

// Off the rows, just the drop flag survives. Every cell of the input row can be edited, but on
// expression rows just the expression text, and in both cases only if the base class has the cell
// enabled.
Qt::ItemFlags CDataSamplingSetupModel::flags(const QModelIndex& index) const {
    Qt::ItemFlags f = CTableModel::flags(index);
    if (!index.isValid()) return f & Qt::ItemIsDropEnabled;
    if ((f & Qt::ItemIsEnabled) && (index.row() == ExpressionCount() || index.column() == 0)) f |= Qt::ItemIsEditable;
    return f;
}

bool CDataSamplingSetupModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (role == Qt::EditRole && index.isValid()) {
        const QString text = value.toString().trimmed();
        const bool confirmed = DataSampleCount() == 0 || CMessageBox::ConfirmClearSamplingData() == 1;
        if (index.row() == rowCount() - 1 && !text.isEmpty()) {
            if (confirmed) {
                // The model does not change its own rows here. The edit becomes an action, and
                // false is returned because no value was stored in this index.
                RunAction(ID_WINDOW_ADD, QStringLiteral("Data Sampling"), text);
                return false;
            }
        } else if (index.row() < rowCount() - 1 && index.column() == 0 && !text.isEmpty() &&
                   text != data(index, Qt::DisplayRole).toString()) {
            if (confirmed) {
                // A changed text is a removal followed by an addition. The old text is fetched
                // from the model while the row still exists.
                RunAction(ID_WINDOW_REMOVE, QStringLiteral("Data Sampling"), data(index, Qt::DisplayRole));
                RunAction(ID_WINDOW_ADD, QStringLiteral("Data Sampling"), text);
                return false;
            }
        }
    }
    // Reached for other roles, such as a display format, and for edits that led to no action.
    return CTableModel::setData(index, value, role);
}

// Does not look for duplicates; the window filters them beforehand. The layout is rebuilt inside
// the reset, so that views do not read the new row against the old record layout.
void CDataSamplingSetupModel::AppendExpression(const QString& text) {
    BeginResetModel();
    expressions.append(new CExpression(text));
    RebuildSamplingLayout();
    EndResetModel();
}

void CDataSamplingSetupModel::RemoveExpression(int row) {
    BeginResetModel();
    if (row >= 0 && row < ExpressionCount()) {
        delete expressions.takeAt(row);
        // The curve lists run parallel to the rows but may be shorter, so each is checked by
        // itself. Removing row 1 from colours a, b, c leaves a, c, which keeps the later curves
        // with their expressions.
        if (row < CurveColors.size()) CurveColors.removeAt(row);
        if (row < CurveScales.size()) CurveScales.removeAt(row);
        if (row < CurveShown.size()) CurveShown.removeAt(row);
    }
    RebuildSamplingLayout();
    EndResetModel();
}

void CDataSamplingSetupModel::RebuildSamplingLayout() { DataRebuildLayout(expressions); }

void CDataSamplingSetupModel::Clear() {
    BeginResetModel();
    qDeleteAll(expressions);
    expressions.clear();
    CurveColors.clear();
    CurveScales.clear();
    CurveShown.clear();
    // Drops the ranges and the raw sample size directly, without rebuilding the record layout or
    // touching stored records. The window's Clear does both afterwards.
    SampledRanges.clear();
    DataSampleBytes = 0;
    EndResetModel();
}

// ---- sample model -------------------------------------------------------------

CDataSamplingModel::CDataSamplingModel() : CTableModel(nullptr) { setObjectName(QStringLiteral("DataSamplingModel")); }

QModelIndex CDataSamplingModel::index(int row, int column, const QModelIndex& parent) const {
    // A query index: the row carries a time in microseconds for role 50.
    if (column == ROLE_SAMPLE_AT_TIME) return createIndex(0, 0, quintptr(static_cast<uint32_t>(row)));
    return QAbstractTableModel::index(row, column, parent);
}

Qt::ItemFlags CDataSamplingModel::flags(const QModelIndex& index) const {
    const Qt::ItemFlags f = CTableModel::flags(index);
    return index.isValid() ? f : f & Qt::ItemIsDropEnabled;
}

// Qt counts rows in int, so a store with more records than INT32_MAX shows just the first
// INT32_MAX of them.
int CDataSamplingModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(std::min<uint64_t>(DataSampleCount(), INT32_MAX));
}

// Two fixed columns, index and time, come before the expressions; expression n is column n + 2.
int CDataSamplingModel::columnCount(const QModelIndex&) const {
    return (DataSamplingSetupModelInstance ? DataSamplingSetupModelInstance->ExpressionCount() : 0) + 2;
}

QVariant CDataSamplingModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role == ROLE_COLUMN_FLAGS) {
        if (section == 1) return 3;
        if (section == 6) return 20;
        if ((section >= 2 && section <= 5) || section == 7 || section == 8) return 68;
        return 1;
    }
    if (role == Qt::TextAlignmentRole) return QVariant();
    if (role == Qt::DisplayRole && orientation == Qt::Horizontal) {
        if (section < 0) return QVariant();
        if (section == 0) return QStringLiteral("Index");
        if (section == 1) return QStringLiteral("Time");
        const CDataSamplingSetupModel* setup = DataSamplingSetupModelInstance;
        // GetExpression falls back to the empty expression, so a section past the last expression
        // is harmless and gives a blank title.
        return QStringLiteral(" ") + (setup ? setup->GetExpression(section - 2)->GetText() : QString());
    }
    return CTableModel::headerData(section, orientation, role);
}

QVariant CDataSamplingModel::data(const QModelIndex& index, int role) const {
    const CDataSamplingSetupModel* setup = DataSamplingSetupModelInstance;
    const int r = index.row(), c = index.column();
    switch (role) {
        case Qt::DisplayRole:
            if (c == 0) return UtilFormatDecI32(r, true, true, 0);
            if (c == 1) return FormatSampleTime(static_cast<uint64_t>(r));
            return setup ? setup->FormatValue(c - 2, true, false, DataValueAt(c - 2, static_cast<uint64_t>(r))) : QString();
        // An invalid value keeps the base class from supplying a font, leaving the choice to the
        // table.
        case Qt::FontRole: return QVariant();
        case ROLE_RAW_VALUE:
            // Raw time is in picoseconds on the common axis, hence the offset added to a time that
            // counts from sample 0.
            if (c == 1) return QVariant::fromValue<qint64>(DataSampleTime(static_cast<uint64_t>(r)) + DataTimeOffset);
            if (c >= 2) return DataValueAt(c - 2, static_cast<uint64_t>(r));
            return 0.0;
        case ROLE_SAMPLE_AT_TIME: {
            // Reverses that offset for a query. For index(2500, 50) and an offset of 0 the time is
            // 2500000000 ps; with an offset of 3000000000 ps it is -500000000, which is clamped to
            // 0 and finds the first sample. The unsigned cast allows times up to 4294967295 us,
            // and the product is formed in 64 bits.
            const int64_t t = static_cast<int64_t>(static_cast<uint32_t>(index.internalId())) * 1000000 - DataTimeOffset;
            return QVariant::fromValue<quint64>(DataSampleIndexAt(t < 0 ? 0 : static_cast<uint64_t>(t)));
        }
        case ROLE_EXPORT_TEXT:
            if (c == 0) return QString::number(r);
            // Exports the time on the common axis, not against a time reference as the display
            // column does.
            if (c == 1) return FormatExportSeconds(DataSampleTime(static_cast<uint64_t>(r)) + DataTimeOffset);
            return setup ? setup->FormatValue(c - 2, false, false, DataValueAt(c - 2, static_cast<uint64_t>(r))) : QString();
        default: break;
    }
    return CTableModel::data(index, role);
}
