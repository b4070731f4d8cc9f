/*
 * Filters and sorts the rows of a tree view, with one filter text per column and a comparison
 * chosen by the kind of source model. A changed filter text is parsed at once but applied when a
 * timer runs out: InvalidateFilter then walks the source rows, records accepted or rejected per
 * item id, and has the proxy ask filterAcceptsRow, which just looks the result up. Sorting goes
 * through lessThan, which reads cells through caches indexed by column and row. Those caches are
 * valid for one state of the source, so ForgetSortState must run before rows move or a new sort
 * begins.
 */
#include "sort_filter.h"

#include "item_delegate.h"
#include "number_format.h"
#include "preference_colors.h"
#include "symbol.h"
#include "table_model.h"
#include "table_roles.h"
#include "typed_value.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace {
constexpr int kFilterDelayMs = 500;
constexpr int kMaxFilterDepth = 100;
// As a double this rounds to 2 to the power 63, so every int64 value converted to double still
// lies within an open-ended range.
constexpr double kI64Max = 9223372036854775807.0;
constexpr double kI64Min = -9223372036854775808.0;
// Turns a strict comparison into an inclusive bound for floating columns: >5 gets the lower bound
// 5.00000011920928955.
constexpr double kFloatStep = 1.1920928955078125e-07;
constexpr double kEqualEpsilon = 1.0000000036274937e-15;
constexpr int kColorMatchHighlight = 42;
constexpr uint32_t kDwarfArrayType = 1;  // DW_TAG_array_type

/// The operators in search order; the first one found anywhere in the text wins.
const char* const kOperators[] = {"-", "<=", ">=", ">", "<"};

// A position of -1 says that no operator was found and the whole text is one number.
struct Operator {
    QString op;
    int position = -1;
};

// The order of the list decides, not the place in the text. With <= listed before <, the text <=5
// is split into <= and 5; the other way round, =5 would be left over as the number.
Operator FindFilterOperator(const QString& text) {
    for (const char* op : kOperators) {
        const int pos = static_cast<int>(text.indexOf(QLatin1String(op)));
        if (pos >= 0) return {QLatin1String(op), pos};
    }
    return {};
}

// Bases 16 and 2 are passed on as they are, any other base as 0. The value is written even when
// reading fails, so a caller may use it only after a true result.
bool ReadInt(const QString& text, int base, double& value) {
    bool ok = false;
    int64_t v;
    if (base == 16 || base == 2) {
        v = UtilTextToInt(text.trimmed(), base, &ok);
    } else {
        v = UtilTextToInt(text.trimmed(), 0, &ok);
    }
    value = static_cast<double>(v);
    return ok;
}

bool ReadFloat(const QString& text, double& value) {
    bool ok = false;
    value = UtilTextToDouble(text.trimmed(), UTIL_UNIT_COUNT, &ok);
    // Infinity and not-a-number are turned down, so a bound taken from the text is finite.
    return ok && std::isfinite(value);
}

// Turns a filter text into inclusive bounds. For integers, 10-20 gives 10 to 20, >5 starts at 6,
// <5 ends at 4, and an open side reaches to the end of the int64 range. The number after the
// operator is read first, or the whole text if there is none. Both bounds are left untouched when
// the result is false.
template <typename Reader>
bool ParseRange(const QString& text, bool floating, Reader read, double& lower, double& upper) {
    const Operator op = FindFilterOperator(text);
    const QString right = op.position < 0 ? text : text.mid(op.position + op.op.size());
    double n = 0;
    if (!read(right, n)) return false;
    const double top = floating ? DBL_MAX : kI64Max;
    const double bottom = floating ? -DBL_MAX : kI64Min;
    if (op.position < 0) {
        // A plain number means different things: 5 asks for exactly 5 in an integer column but for
        // 0 to 5 in a floating one.
        lower = floating ? 0 : n;
        upper = n;
    } else if (op.op == QLatin1String("-")) {
        double a = 0;
        if (!read(text.left(op.position), a)) return false;
        lower = a;
        upper = n;
    } else if (op.op == QLatin1String(">=")) {
        lower = n;
        upper = top;
    } else if (op.op == QLatin1String("<=")) {
        lower = bottom;
        upper = n;
    } else if (op.op == QLatin1String(">")) {
        lower = floating ? n + kFloatStep : n + 1;
        upper = top;
    } else {
        lower = bottom;
        upper = floating ? n - kFloatStep : n - 1;
    }
    return true;
}
}  // namespace

namespace FilterSyntax {

// A star counts at either end and is an ordinary character in between. On the cell main.c, the
// pattern *.c matches at position 4 with length 2, ma* at 0 with length 2, and in, like *in*, at 2
// with length 2. Case is ignored. The position and length serve to highlight the matched part.
WildcardMatch MatchWildcard(const QString& pattern, const QString& cell) {
    WildcardMatch m;
    // These patterns ask for nothing, so there is no part to highlight; RowMatches skips such
    // filters before it gets here.
    if (pattern.isEmpty() || pattern == QLatin1String("*")) return m;
    const bool lead = pattern.startsWith(u'*');
    const bool trail = pattern.size() > 1 && pattern.endsWith(u'*');
    const QString text = pattern.mid(lead ? 1 : 0, pattern.size() - (lead ? 1 : 0) - (trail ? 1 : 0));
    if (lead && !trail) {
        if (cell.endsWith(text, Qt::CaseInsensitive)) m = {true, int(cell.size() - text.size()), int(text.size())};
    } else if (trail && !lead) {
        if (cell.startsWith(text, Qt::CaseInsensitive)) m = {true, 0, int(text.size())};
    } else {
        const int pos = static_cast<int>(cell.indexOf(text, 0, Qt::CaseInsensitive));
        if (pos >= 0) m = {true, pos, int(text.size())};
    }
    return m;
}

bool ParseIntRange(const QString& text, int base, double& lower, double& upper) {
    return ParseRange(text, false, [base](const QString& t, double& v) { return ReadInt(t, base, v); }, lower, upper);
}

bool ParseFloatRange(const QString& text, double& lower, double& upper) {
    return ParseRange(text, true, [](const QString& t, double& v) { return ReadFloat(t, v); }, lower, upper);
}

QString DescribeRangeError(const QString& text, bool floating, int base) {
    double lower = 0, upper = 0;
    // The text is parsed again to learn whether it is valid; an empty result means that there is
    // no error.
    if (floating ? ParseFloatRange(text, lower, upper) : ParseIntRange(text, base, lower, upper)) return QString();
    const QString kind = floating ? QStringLiteral("a number") : (base == 16 ? QStringLiteral("a hexadecimal number")
                                                                             : QStringLiteral("an integer"));
    return QStringLiteral("\"%1\" is not %2 or a range (n, a-b, <n, <=n, >n, >=n)").arg(text, kind);
}

}  // namespace FilterSyntax

// May stay null, in which case lessThan takes the call stack as not reversed.
bool (*CSortFilter::g_CallStackReversed)() = nullptr;

// The view becomes the parent and so deletes the proxy. The timer is single-shot and is started
// again by each filter change, so several quick edits lead to one run of InvalidateFilter.
CSortFilter::CSortFilter(QTreeView* view, CTableModel* tableModel)
    : QSortFilterProxyModel(view), view_(view), tableModel_(tableModel) {
    filterTimer_.setParent(this);
    filterTimer_.setSingleShot(true);
    connect(&filterTimer_, &QTimer::timeout, this, &CSortFilter::InvalidateFilter);
}

CSortFilter::~CSortFilter() = default;

void CSortFilter::setSourceModel(QAbstractItemModel* model) {
    // The old model's connections go first, otherwise its changes would keep clearing the caches
    // filled from the new one.
    for (const QMetaObject::Connection& c : std::as_const(sourceConnections_)) disconnect(c);
    sourceConnections_.clear();
    ForgetSortState();
    auto kindOf = [](const QString& name) {
        return name == QLatin1String("SymbolsDataModel")       ? SourceKind::Symbols
               : name == QLatin1String("SrcFilesDataModel")    ? SourceKind::SourceFiles
               : name == QLatin1String("CodeProfileDataModel") ? SourceKind::CodeProfile
               : name == QLatin1String("CallStackDataModel")   ? SourceKind::CallStack
               : name == QLatin1String("FunctionsDataModel")   ? SourceKind::Functions
                                                               : SourceKind::Other;
    };
    // The kind follows from the object name, and a null model gives Other. The name may be set
    // after the model is attached, so the connection below works the kind out again whenever it
    // changes.
    sourceKind_ = kindOf(model ? model->objectName() : QString());
    if (model) {
        sourceConnections_ << connect(model, &QObject::objectNameChanged, this,
                                      [this, kindOf](const QString& name) { sourceKind_ = kindOf(name); });
        // Connected before the proxy's own handlers, so that the texts are
        // forgotten before the proxy sorts the changed rows again.
        auto forget = [this] { ForgetSortState(); };
        sourceConnections_ << connect(model, &QAbstractItemModel::modelAboutToBeReset, this, forget)
                           << connect(model, &QAbstractItemModel::dataChanged, this, forget)
                           << connect(model, &QAbstractItemModel::layoutAboutToBeChanged, this, forget)
                           << connect(model, &QAbstractItemModel::rowsAboutToBeInserted, this, forget)
                           << connect(model, &QAbstractItemModel::rowsAboutToBeRemoved, this, forget)
                           << connect(model, &QAbstractItemModel::rowsAboutToBeMoved, this, forget)
                           << connect(model, &QAbstractItemModel::columnsAboutToBeInserted, this, forget)
                           << connect(model, &QAbstractItemModel::columnsAboutToBeRemoved, this, forget)
                           << connect(model, &QAbstractItemModel::columnsAboutToBeMoved, this, forget)
                           << connect(model, &QAbstractItemModel::headerDataChanged, this, forget);
    }
    QSortFilterProxyModel::setSourceModel(model);
}

void CSortFilter::sort(int column, Qt::SortOrder order) {
    ForgetSortState();
    QSortFilterProxyModel::sort(column, order);
}

void CSortFilter::invalidate() {
    ForgetSortState();
    QSortFilterProxyModel::invalidate();
}

// Slots are found by row and column number, so once rows or columns shift they would describe
// other cells. The column flags go too, since they come from header data that may have changed.
void CSortFilter::ForgetSortState() const {
    sortTexts_.clear();
    sortKeys_.clear();
    sortColumnFlags_.clear();
    fixedRows_.clear();
}

// Returns the cached display text of a cell, reading it on first use. Rows of the same number
// under different parents share a slot; the stored internal id tells them apart, and a mismatch
// reads the text again. The reference holds until the next call, which may grow the tables or
// refill the slot.
const CSortFilter::SortTextSlot& CSortFilter::SortTextOf(const QModelIndex& sourceIndex) const {
    const int row = sourceIndex.row(), column = sourceIndex.column();
    if (size_t(column) >= sortTexts_.size()) sortTexts_.resize(size_t(column) + 1);
    std::vector<SortTextSlot>& texts = sortTexts_[size_t(column)];
    if (size_t(row) >= texts.size())
        texts.resize(std::max(size_t(row) + 1, size_t(std::max(0, sourceModel()->rowCount(sourceIndex.parent())))));
    SortTextSlot& slot = texts[size_t(row)];
    const quintptr id = quintptr(sourceIndex.internalId());
    if (!slot.known || slot.id != id) {
        slot.text = sourceIndex.data(Qt::DisplayRole).toString();
        slot.ascii = std::all_of(slot.text.cbegin(), slot.text.cend(), [](QChar c) { return c.unicode() < 0x80; });
        slot.folded = slot.ascii ? slot.text.toLower() : QString();
        // Packs the first eight lower-case characters into one number, the first in the highest
        // byte and zeros after a short text: Ab becomes 0x6162000000000000. Comparing two such
        // numbers therefore orders the texts as far as these characters go. A text with a
        // non-ASCII character gets 0 and is compared in full.
        slot.head = 0;
        for (qsizetype i = 0; i < 8; ++i)
            slot.head = slot.head << 8 | (slot.ascii && i < slot.folded.size() ? slot.folded[i].unicode() : 0u);
        slot.id = id;
        slot.known = true;
    }
    return slot;
}

QString CSortFilter::SortText(const QModelIndex& sourceIndex) const {
    // A negative row or column cannot index the tables, so the model is asked directly.
    if (sourceIndex.row() < 0 || sourceIndex.column() < 0) return sourceIndex.data(Qt::DisplayRole).toString();
    return SortTextOf(sourceIndex).text;
}

// Gives the slot that holds a cell's sort values, or null for an index the tables cannot hold, in
// which case the callers read the model. The pointer holds until the next call, which may resize
// the tables.
CSortFilter::SortKeySlot* CSortFilter::SortKeySlotOf(const QModelIndex& sourceIndex) const {
    const int row = sourceIndex.row(), column = sourceIndex.column();
    // The proxy sorts by its source's indexes; any other model's are read directly.
    if (row < 0 || column < 0 || sourceIndex.model() != sourceModel()) return nullptr;
    if (size_t(column) >= sortKeys_.size()) sortKeys_.resize(size_t(column) + 1);
    std::vector<SortKeySlot>& keys = sortKeys_[size_t(column)];
    // Sized to the rows at once: grown row by row it would hold up to twice as many.
    if (size_t(row) >= keys.size())
        keys.resize(std::max(size_t(row) + 1, size_t(std::max(0, sourceModel()->rowCount(sourceIndex.parent())))));
    SortKeySlot& slot = keys[size_t(row)];
    const quintptr id = quintptr(sourceIndex.internalId());
    if (!slot.known || slot.id != id) {
        // A slot taken over from a row under another parent starts afresh, so that its values
        // count as unread again.
        slot = SortKeySlot();
        slot.id = id;
        slot.known = true;
    }
    return &slot;
}

bool CSortFilter::SortFirstOf(const QModelIndex& sourceIndex) const {
    SortKeySlot* slot = SortKeySlotOf(sourceIndex);
    if (!slot) return sourceIndex.data(ROLE_SORT_FIRST).toBool();
    // Below zero means not read yet; after that 0 or 1 is kept, so a sort asks the model once per
    // slot filling.
    if (slot->sortFirst < 0) slot->sortFirst = sourceIndex.data(ROLE_SORT_FIRST).toBool() ? 1 : 0;
    return slot->sortFirst == 1;
}

// Fills both number forms whatever the type, so a comparison can take the floating form even if
// one of its two cells holds an integer.
CSortFilter::RawKey CSortFilter::ReadRawKey(const QModelIndex& index, int role) {
    const QVariant v = index.data(role);
    CSortFilter::RawKey key;
    key.valid = v.isValid();
    if (!key.valid) return key;
    key.floating = v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Float;
    key.integer = v.toLongLong();
    key.number = v.toDouble();
    return key;
}

CSortFilter::RawKey CSortFilter::RawValueOf(const QModelIndex& sourceIndex) const {
    SortKeySlot* slot = SortKeySlotOf(sourceIndex);
    if (!slot) return ReadRawKey(sourceIndex, ROLE_RAW_VALUE);
    if (slot->raw < 0) {
        const RawKey key = ReadRawKey(sourceIndex, ROLE_RAW_VALUE);
        // Packs two facts into one small number: 0 is a cell without a value, 1 an integer and 3 a
        // floating value, while a negative number means not read yet. So 7 is kept as 1 and 2.5 as
        // 3, and the test for bit 2 below finds the floating one.
        slot->raw = int8_t(key.valid ? 1 + (key.floating ? 2 : 0) : 0);
        slot->rawInteger = key.integer;
        slot->rawNumber = key.number;
    }
    RawKey key;
    key.valid = slot->raw != 0;
    key.floating = (slot->raw & 2) != 0;
    key.integer = slot->rawInteger;
    key.number = slot->rawNumber;
    return key;
}

// The slot keeps just the validity and the floating form of the second value, so callers must not
// rely on the integer or the type flag of this key.
CSortFilter::RawKey CSortFilter::RawValue2Of(const QModelIndex& sourceIndex) const {
    SortKeySlot* slot = SortKeySlotOf(sourceIndex);
    if (!slot) return ReadRawKey(sourceIndex, ROLE_RAW_VALUE_2);
    if (slot->raw2 < 0) {
        const RawKey key = ReadRawKey(sourceIndex, ROLE_RAW_VALUE_2);
        slot->raw2 = key.valid ? 1 : 0;
        slot->raw2Number = key.number;
    }
    RawKey key;
    key.valid = slot->raw2 != 0;
    key.number = slot->raw2Number;
    return key;
}

// The mark is read from column 0 whichever column is being sorted, so one slot per row is enough.
// As with the texts, the id guards against rows of the same number under another parent.
bool CSortFilter::IsFixedRow(const QModelIndex& sourceIndex) const {
    const int row = sourceIndex.row();
    if (row < 0 || sourceIndex.model() != sourceModel()) return sourceIndex.siblingAtColumn(0).data(ROLE_FIXED_ROW).toBool();
    if (size_t(row) >= fixedRows_.size()) fixedRows_.resize(size_t(row) + 1);
    FixedRowSlot& slot = fixedRows_[size_t(row)];
    const quintptr id = quintptr(sourceIndex.internalId());
    if (slot.fixed < 0 || slot.id != id) {
        slot.fixed = sourceIndex.siblingAtColumn(0).data(ROLE_FIXED_ROW).toBool() ? 1 : 0;
        slot.id = id;
    }
    return slot.fixed == 1;
}

int CSortFilter::SortColumnFlags(int column) const {
    if (column < 0) return GetColumnFlags(column);
    if (size_t(column) >= sortColumnFlags_.size()) sortColumnFlags_.resize(size_t(column) + 1, -1);
    int& flags = sortColumnFlags_[size_t(column)];
    // A flag value of -1 stands for not read yet. Asking the header once per column matters
    // because each comparison of a sort needs the flags.
    if (flags < 0) flags = GetColumnFlags(column);
    return flags;
}

int CSortFilter::GetColumnFlags(int column) const {
    // Without a table model each column counts as a name column, so it is filtered and compared as
    // text.
    return tableModel_ ? tableModel_->headerData(column, Qt::Horizontal, ROLE_COLUMN_FLAGS).toInt() : COL_NAME;
}

int CSortFilter::GetColumnFormat(int column) const {
    return tableModel_ ? tableModel_->headerData(column, Qt::Horizontal, ROLE_DISPLAY_FORMAT).toInt() : 0;
}

// A column without a filter gets a description made up from its header, with * as text; it is not
// stored, so asking does not change what is filtered.
ColumnFilter CSortFilter::GetColumnFilter(int column) const {
    const auto it = filters_.constFind(column);
    if (it != filters_.constEnd()) return it.value();
    ColumnFilter f;
    f.flags = GetColumnFlags(column);
    f.format = GetColumnFormat(column);
    f.numeric = (f.flags & COL_NUMERIC) ? 1 : 0;
    f.text = QStringLiteral("*");
    return f;
}

QString CSortFilter::GetFilterText(int column) const {
    const auto it = filters_.constFind(column);
    if (it == filters_.constEnd() || it->text.isEmpty()) return QStringLiteral("*");
    return it->text;
}

bool CSortFilter::GetFilterRange(int column, double& lower, double& upper) const {
    const auto it = filters_.constFind(column);
    // A range exists only where the text was parsed as one. Otherwise the two outputs keep what
    // the caller put in them.
    if (it == filters_.constEnd() || !it->active || it->numeric != 1) return false;
    lower = it->lower;
    upper = it->upper;
    return true;
}

QString CSortFilter::GetFilterError(int column) const {
    const auto it = filters_.constFind(column);
    if (it == filters_.constEnd() || !it->active || it->numeric == 1) return QString();
    const int flags = GetColumnFlags(column);
    // Name columns are matched as text and columns that are not numeric are not checked, so
    // neither can have a range error.
    if (!tableModel_ || (flags & COL_NAME) || !(flags & COL_NUMERIC)) return QString();
    return FilterSyntax::DescribeRangeError(it->text, (it->flags & COL_FLOAT) != 0, it->format);
}

// Empty input means *, and * removes the entry, so an empty map means that nothing is filtered. A
// text equal to the present one returns early and does not start the timer again.
void CSortFilter::SetColumnFilter(int column, const QString& input) {
    const QString text = input.isEmpty() ? QStringLiteral("*") : input;
    if (text == GetFilterText(column)) return;
    if (text == QLatin1String("*")) {
        filters_.remove(column);
    } else {
        ColumnFilter f;
        f.active = true;
        f.format = GetColumnFormat(column);
        f.flags = GetColumnFlags(column);
        f.text = text;
        bool ok = false;
        if (f.flags & COL_FLOAT)
            ok = FilterSyntax::ParseFloatRange(text, f.lower, f.upper);
        else if (f.flags & COL_NUMERIC)
            ok = FilterSyntax::ParseIntRange(text, f.format, f.lower, f.upper);
        // If parsing fails, the filter is still stored, but RangeMatch then turns down every cell
        // of the column and GetFilterError explains why.
        if (ok) f.numeric = 1;
        filters_.insert(column, f);
    }
    // Rows are not filtered here; each further change within the delay starts the wait again.
    filterTimer_.start(kFilterDelayMs);
}

// States and highlights are filed under this id rather than under an index, because an index loses
// its meaning when rows move.
quint64 CSortFilter::ItemId(const QModelIndex& sourceIndex) const {
    if (tableModel_) return tableModel_->GetItemId(sourceIndex);
    return sourceIndex.data(ROLE_ITEM_ID).toULongLong();
}

int CSortFilter::GetFilterState(const QModelIndex& sourceIndex) const {
    // 0 means that the last filter run did not examine the row.
    return filterStates_.value(ItemId(sourceIndex.siblingAtColumn(0)), 0);
}

// ---- matching ----------------------------------------------------------------

bool CSortFilter::TextMatch(const QModelIndex& cell, const ColumnFilter& filter) {
    const FilterSyntax::WildcardMatch m = FilterSyntax::MatchWildcard(filter.text, cell.data(Qt::DisplayRole).toString());
    if (m.matched && view_) {
        if (auto* delegate = qobject_cast<CItemDelegate*>(view_->itemDelegate())) {
            MatchHighlight h;
            h.position = m.position;
            h.length = m.length;
            // The mask drops the alpha byte and leaves red, green and blue.
            h.rgb = GuiUtil::GetPreferenceColor(kColorMatchHighlight).rgb() & 0xFFFFFF;
            delegate->AddHighlight(CItemDelegate::HighlightKey(ItemId(cell), cell.column()), h);
        }
    }
    return m.matched;
}

// Compares the raw value where the model offers one and otherwise the number read from the
// displayed text. Both bounds belong to the range, as strict operators were already moved inwards
// during parsing. A cell that has neither a raw value nor a readable number fails.
bool CSortFilter::RangeMatch(const QModelIndex& cell, const ColumnFilter& filter) const {
    if (filter.numeric != 1) return false;
    const int flags = GetColumnFlags(cell.column());
    const bool floating = (flags & COL_FLOAT) != 0;
    double value = 0;
    const QVariant raw = cell.data(ROLE_RAW_VALUE);
    if (raw.isValid()) {
        value = floating ? raw.toDouble() : static_cast<double>(raw.toLongLong());
    } else {
        bool ok = false;
        const QString text = cell.data(Qt::DisplayRole).toString();
        value = floating ? UtilTextToDouble(text, UTIL_UNIT_COUNT, &ok)
                         : static_cast<double>(UtilTextToInt(text, (flags & COL_HEX) ? 16 : 10, &ok));
        if (!ok) return false;
    }
    return filter.lower <= value && value <= filter.upper;
}

// A row passes when each filtered column matches. Fixed rows return before any filter is looked
// at, so no filter can reject them.
CSortFilter::RowMatch CSortFilter::RowMatches(const QModelIndex& sourceIndex) {
    RowMatch result;
    if (sourceIndex.siblingAtColumn(0).data(ROLE_FIXED_ROW).toBool()) return result;
    for (auto it = filters_.constBegin(); it != filters_.constEnd(); ++it) {
        const ColumnFilter& filter = it.value();
        if (filter.text.isEmpty() || filter.text == QLatin1String("*")) continue;
        const int column = it.key();
        const QModelIndex cell = sourceIndex.siblingAtColumn(column);
        const int flags = GetColumnFlags(column);
        bool ok;
        if (!tableModel_ || (flags & COL_NAME))
            ok = TextMatch(cell, filter);
        else if (flags & COL_NUMERIC)
            ok = RangeMatch(cell, filter);
        else
            ok = true;
        // The loop goes on after a failure: a later column may still report a numeric failure,
        // which decides whether children are searched, and text matches there still add their
        // highlights.
        if (!ok) {
            result.passes = false;
            if (flags & COL_NUMERIC) result.numericFailure = true;
        }
    }
    return result;
}

// Decides a row and, if it fails, searches below it. A passing row's children are not examined and
// so stay without a state, which filterAcceptsRow lets through. Top rows have depth 0, and rows
// deeper than kMaxFilterDepth get no state either.
void CSortFilter::UpdateRowFilterState(const QModelIndex& sourceIndex, int depth) {
    if (depth > kMaxFilterDepth || !sourceIndex.isValid()) return;
    const RowMatch match = RowMatches(sourceIndex);
    if (match.passes) {
        filterStates_.insert(ItemId(sourceIndex), FILTER_ACCEPTED);
        // The ancestors were marked rejected on the way down. A match overwrites that, since the
        // proxy would otherwise hide the matching row together with its parent. If the filter is
        // pc and the row regs fails, its child pc turns regs back to accepted.
        for (QModelIndex p = sourceIndex.parent(); p.isValid(); p = p.parent())
            filterStates_.insert(ItemId(p.siblingAtColumn(sourceIndex.column())), FILTER_ACCEPTED);
        return;
    }
    filterStates_.insert(ItemId(sourceIndex), FILTER_REJECTED);
    // A row that fails on a number is final, so its children are not searched for a match that
    // could bring it back.
    if (match.numericFailure) return;
    const int descend = sourceIndex.data(ROLE_FILTER_DESCEND).toInt();
    if (descend == 0) return;
    QAbstractItemModel* m = sourceModel();
    const QModelIndex first = sourceIndex.siblingAtColumn(0);
    // Rows a collapse gave back are made again for the search, as they were for the first.
    if (m->canFetchMore(first)) m->fetchMore(first);
    // A role value of 2 limits the search to the first child, 0 has already returned, and any
    // other value searches all children.
    const int rows = descend == 2 ? std::min(1, m->rowCount(first)) : m->rowCount(first);
    for (int r = 0; r < rows; ++r) UpdateRowFilterState(m->index(r, sourceIndex.column(), first), depth + 1);
}

// The order matters: old highlights go before matching adds new ones, and all states must be in
// place before invalidateFilter makes the proxy ask filterAcceptsRow. The sort at the end also
// empties the sort caches.
void CSortFilter::InvalidateFilter() {
    if (view_) {
        if (auto* delegate = qobject_cast<CItemDelegate*>(view_->itemDelegate())) delegate->ClearHighlights();
    }
    filterStates_.clear();
    if (QAbstractItemModel* m = sourceModel()) {
        if (!filters_.isEmpty())
            for (int r = 0; r < m->rowCount(); ++r) UpdateRowFilterState(m->index(r, 0), 0);
    }
    invalidateFilter();
    sort(sortColumn(), sortOrder());
}

bool CSortFilter::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const {
    if (filters_.isEmpty()) return true;
    const QModelIndex index = sourceModel()->index(sourceRow, 0, sourceParent);
    // A row without a state is let through, so one that appears after the last run stays visible
    // until the next run judges it.
    return filterStates_.value(ItemId(index), 0) != FILTER_REJECTED;
}

QVariant CSortFilter::data(const QModelIndex& index, int role) const {
    // A view asks for the background when it draws a cell, so this role serves as the sign that a
    // row is on screen and its data is wanted. While step jobs are pending nothing is requested.
    if (index.isValid() && role == Qt::BackgroundRole && tableModel_ && !CTableModel::StepJobsPending()) {
        const QModelIndex source = mapToSource(index);
        if (tableModel_->IsItemDataRequired(source)) tableModel_->RequestItemData(source);
    }
    return QSortFilterProxyModel::data(index, role);
}

// ---- sorting -----------------------------------------------------------------

bool CSortFilter::CompareText(const QModelIndex& left, const QModelIndex& right) const {
    // The proxy sorts by its source's indexes; any other model's are read directly.
    if (left.model() != sourceModel() || right.model() != sourceModel())
        return left.data(Qt::DisplayRole).toString().compare(right.data(Qt::DisplayRole).toString(), Qt::CaseInsensitive) < 0;
    if (left.row() < 0 || left.column() < 0 || right.row() < 0 || right.column() < 0)
        return SortText(left).compare(SortText(right), Qt::CaseInsensitive) < 0;
    // Two ASCII texts compare as their lower-case forms do, without folding each
    // character again, and most of them by their first characters alone (a sort of
    // many rows reads no text it would have to fetch from afar).
    const SortTextSlot& first = SortTextOf(left);
    // Both are copied out before the right cell is looked up, as that look-up may move or refill
    // the slot the reference points to.
    const bool leftAscii = first.ascii;
    const uint64_t leftHead = first.head;
    const SortTextSlot& second = SortTextOf(right);
    if (leftAscii && second.ascii && leftHead != second.head) return leftHead < second.head;
    // A copy: the right one's look-up may have grown the table the left one's slot
    // is in, or taken that slot (rows of one number under two parents).
    const SortTextSlot r = second;
    const SortTextSlot& l = SortTextOf(left);
    // Reached with equal heads, as for variable_1 and variable_2, which share their first eight
    // characters. The folded texts are lower case already, so a case-sensitive comparison is
    // enough.
    if (l.ascii && r.ascii) return l.folded.compare(r.folded, Qt::CaseSensitive) < 0;
    return l.text.compare(r.text, Qt::CaseInsensitive) < 0;
}

// Tries the raw values first, then the displayed texts as integers, as floating numbers, then the
// check states, and last as plain text. A step is used only if both cells have what it needs, so a
// number is never set against a missing one.
bool CSortFilter::CompareValues(const QModelIndex& left, const QModelIndex& right, bool symbolTieBreak) const {
    const RawKey l = RawValueOf(left);
    const RawKey r = RawValueOf(right);
    auto tieBreak = [&]() {
        const QModelIndex l0 = left.siblingAtColumn(0), r0 = right.siblingAtColumn(0);
        // In the tie-break both indexes lie in column 0, so a second tie there ends in CompareText
        // instead of coming back here without end.
        if (symbolTieBreak && left.column() != 0) return CompareSymbols(l0, r0);
        return CompareText(l0, r0);
    };
    if (l.valid && r.valid) {
        // The left cell's type decides, which works for a mixed pair because each key also holds
        // its number in floating form.
        if (l.floating) {
            const double a = l.number, b = r.number;
            // Values this close count as equal; the second raw value then decides if the two
            // differ by more than the same limit, and column 0 does otherwise.
            if (std::fabs(a - b) < kEqualEpsilon) {
                const RawKey l2 = RawValue2Of(left), r2 = RawValue2Of(right);
                if (l2.valid && r2.valid && std::fabs(l2.number - r2.number) > kEqualEpsilon) return l2.number < r2.number;
                return tieBreak();
            }
            return a < b;
        }
        const qint64 a = l.integer, b = r.integer;
        if (a != b) return a < b;
        return tieBreak();
    }
    const QString lt = left.data(Qt::DisplayRole).toString(), rt = right.data(Qt::DisplayRole).toString();
    // Two empty cells are equal, and equal cells must give false in both directions for the sort
    // to be consistent.
    if (lt.isEmpty() && rt.isEmpty()) return false;
    bool ok1 = false, ok2 = false;
    const int64_t li = UtilTextToInt(lt, 0, &ok1), ri = UtilTextToInt(rt, 0, &ok2);
    if (ok1 && ok2) return li < ri;
    const double ld = UtilTextToDouble(lt, UTIL_UNIT_COUNT, &ok1), rd = UtilTextToDouble(rt, UTIL_UNIT_COUNT, &ok2);
    if (ok1 && ok2) return ld < rd;
    const QVariant lc = left.data(Qt::CheckStateRole), rc = right.data(Qt::CheckStateRole);
    if (lc.isValid() && rc.isValid()) return lc.toInt() < rc.toInt();
    return CompareText(left, right);
}

// Orders symbol rows so that those marked sort-first stay above the others in both directions.
// Values are compared only between two marked rows; two unmarked ones go by their text.
bool CSortFilter::CompareSymbols(const QModelIndex& left, const QModelIndex& right) const {
    const bool a = SortFirstOf(left), b = SortFirstOf(right);
    // For a descending sort the proxy swaps the two sides, so the answer is turned round as well.
    // With a marked row on the left, ascending gives true and descending false, and the row is
    // placed first both times.
    if (a && !b) return sortOrder() == Qt::AscendingOrder;
    if (b && !a) return sortOrder() == Qt::DescendingOrder;
    if (!a || !b) return CompareText(left, right);
    const int flags = SortColumnFlags(left.column());
    if ((flags & COL_NUMERIC) && !(flags & COL_NAME)) return CompareValues(left, right, true);
    if (flags & COL_NAME) {
        // The symbols model's indexes carry their value objects: elements and
        // members keep their order within the parent in both directions.
        const auto* l = static_cast<const CSymbol*>(left.internalPointer());
        const auto* r = static_cast<const CSymbol*>(right.internalPointer());
        // Checking the left parent is enough, as the proxy sorts only rows of the same parent.
        // Comparing the index backwards in a descending sort cancels the proxy's reversal, so
        // element 0 stays above element 1.
        if (l && r && l->parent && (l->parent->typeTag == kDwarfArrayType || sortColumn() != 0))
            return sortOrder() == Qt::AscendingOrder ? l->index < r->index : r->index < l->index;
    }
    return CompareText(left, right);
}

// The sort-first mark has effect in name columns alone; in a numeric column marked and unmarked
// rows are mixed by value.
bool CSortFilter::CompareSourceFiles(const QModelIndex& left, const QModelIndex& right) const {
    const int flags = SortColumnFlags(left.column());
    if (!tableModel_ || (flags & COL_NAME)) {
        const bool a = SortFirstOf(left), b = SortFirstOf(right);
        if (a != b) return a ? sortOrder() == Qt::AscendingOrder : sortOrder() == Qt::DescendingOrder;
        return CompareText(left, right);
    }
    if (flags & COL_NUMERIC) return CompareValues(left, right, false);
    return CompareText(left, right);
}

bool CSortFilter::CompareProfileRows(const QModelIndex& left, const QModelIndex& right) const {
    const bool a = SortFirstOf(left), b = SortFirstOf(right);
    if (a != b) return a ? sortOrder() == Qt::AscendingOrder : sortOrder() == Qt::DescendingOrder;
    if (!a) return CompareText(left, right);
    const int flags = SortColumnFlags(left.column());
    // Raw values on both sides are enough for a comparison by value, even if the column is not
    // flagged as numeric.
    const bool raw = RawValueOf(left).valid && RawValueOf(right).valid;
    if (raw || ((flags & COL_NUMERIC) && !(flags & COL_NAME))) return CompareValues(left, right, false);
    return CompareText(left, right);
}

// Chooses the comparison in steps: no view leaves it to the base class, sorting switched off keeps
// the source order, fixed rows are set apart, and then the kind of source decides.
bool CSortFilter::lessThan(const QModelIndex& left, const QModelIndex& right) const {
    if (!view_) return QSortFilterProxyModel::lessThan(left, right);
    if (!view_->isSortingEnabled()) return left.row() < right.row();
    const bool lf = IsFixedRow(left);
    const bool rf = IsFixedRow(right);
    // Fixed rows stay below the others in both directions. Ascending, a fixed row on the left is
    // not less than an ordinary one; descending, it is, and the proxy's reversal puts it last
    // again.
    if (lf != rf) return lf ? sortOrder() == Qt::DescendingOrder : sortOrder() == Qt::AscendingOrder;
    const int flags = SortColumnFlags(left.column());
    const bool textColumn = !tableModel_ || (flags & COL_NAME) || !(flags & COL_NUMERIC);
    if (sourceKind_ == SourceKind::Symbols) return CompareSymbols(left, right);
    if (sourceKind_ == SourceKind::SourceFiles) return CompareSourceFiles(left, right);
    if (sourceKind_ == SourceKind::CodeProfile) return CompareProfileRows(left, right);
    if (sourceKind_ == SourceKind::CallStack) {
        // The column plays no part here: frames keep their source order, or the opposite one if
        // the hook says so.
        const bool reversed = g_CallStackReversed && g_CallStackReversed();
        return reversed ? right.row() < left.row() : left.row() < right.row();
    }
    if (sourceKind_ == SourceKind::Functions) {
        if (!tableModel_ || (flags & COL_NAME)) {
            const auto* l = static_cast<const FUNCTION_SORT_RECORD*>(left.internalPointer());
            const auto* r = static_cast<const FUNCTION_SORT_RECORD*>(right.internalPointer());
            // Two records that both ask for address order are compared by start address; if either
            // does not, the names decide.
            if (l && r && l->AddrOrder && r->AddrOrder) return l->StartAddr < r->StartAddr;
            return CompareText(left, right);
        }
        return (flags & COL_NUMERIC) ? CompareValues(left, right, false) : CompareText(left, right);
    }
    return textColumn ? CompareText(left, right) : CompareValues(left, right, false);
}

// Condenses a list of start and size pairs into one number that depends on their order. Each pair
// does the work of two steps of multiplying by 31 and adding, which is where 961 comes from. An
// empty list gives 23; one range with start 16 and size 4 gives 23 * 961 + 16 * 31 + 20 = 22619.
quint32 CSortFilter::HashRangeList(const QList<QPair<quint64, quint64>>& ranges) {
    quint32 h = 23;
    for (const auto& [start, size] : ranges) {
        // A sum that wraps past the top of the address space is replaced by the highest address.
        // The line below then takes the low 32 bits of start and end.
        const quint64 end = start + size < start ? ~0ull : start + size;
        h = h * 961u + static_cast<quint32>(start) * 31u + static_cast<quint32>(end);
    }
    return h;
}
