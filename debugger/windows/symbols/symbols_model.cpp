/*
 * Serves a tree of symbols to an item view: the top-level rows are symbols the model owns, and the
 * rows below are their members, made on demand and carried as the pointer inside each index.
 * RequestItemData starts a row's read, which ends in OnValueRead or OnMemoryRead, at once or after
 * the listener's answer, and these mark the row as current. setData parses typed text and writes
 * it to memory, to a symbol's location or to a register. ReleaseChildRows frees member rows that
 * fetchMore later brings back, with released_ recording which are gone. The proxy model hides rows
 * and bounds how deep the filter searches.
 */
#include "symbols_model.h"

#include "app_log.h"
#include "device.h"
#include "gui_widgets.h"
#include "device_data_manager.h"
#include "elfw_scope_names.h"
#include "elfw_sym_queries.h"
#include "msg_catalogue.h"
#include "number_format.h"
#include "register_services.h"
#include "symbol.h"
#include "sysvar.h"
#include "text_util.h"
#include "typed_value.h"

#include <algorithm>
#include <cstring>

namespace {
// The tags that typeTag is compared with; their values match DWARF's DW_TAG numbers, written in
// decimal.
constexpr uint32_t kTagArray = 1;
constexpr uint32_t kTagPointer = 15;
constexpr uint32_t kTagReference = 16;
constexpr uint32_t kTagStruct = 19;
constexpr uint32_t kTagUnion = 23;
constexpr uint32_t kTagBaseType = 36;
constexpr int kMsgInvalidInput = 172;
// An item with 10 ancestors is still searched by the filter, one with 11 is not.
constexpr int kMaxFilterDescendDepth = 10;

bool IsPointerLike(const CSymbol* s) { return s && (s->typeTag == kTagPointer || s->typeTag == kTagReference); }
int ChildCount(const CSymbol* s) { return s ? std::max(0, int(s->memberCount + s->baseCount)) : 0; }
// A symbol with neither a name nor a type text counts as empty: its cells stay blank, no read
// starts for it and it takes no edit.
bool IsNonEmpty(const CSymbol* s) { return s && (!s->name.isEmpty() || !s->type.GetTypeText(2).isEmpty()); }
// Reads the handle without a null test, so callers check the pointer first.
bool IsFunction(const CSymbol* s) { return s->handle != 0 && ELFW_IsFunction(s->handle); }

uint32_t MaxStringLen() { return uint32_t(SYSVAR_GetValueU64(PREF_MAX_STRING_LEN)); }

// Compares at most four pieces, field by field and in order. Two locations without pieces count as
// the same.
bool SameLocation(const ELF_SYM_LOC& a, const ELF_SYM_LOC& b) {
    if (a.count != b.count) return false;
    for (uint32_t i = 0; i < a.count && i < 4; ++i) {
        const ELF_LOC_PIECE& p = a.pieces[i];
        const ELF_LOC_PIECE& q = b.pieces[i];
        if (p.kind != q.kind || p.address != q.address || p.reg != q.reg || p.value != q.value || p.size != q.size ||
            p.offset != q.offset || !ELF_SameBits(p, q))
            return false;
    }
    return true;
}

// The debug information's accessibility of a member (its class's default when it names none).
QString AccessText(ELF_SYM_HANDLE handle) {
    switch (handle ? ELFW_GetAccessibility(handle) : 0) {
    case 1: return QStringLiteral("public");
    case 2: return QStringLiteral("protected");
    case 3: return QStringLiteral("private");
    default: return QString();
    }
}

// The value last read, or the constant while there is none. The reference points into the symbol,
// so it must not outlive it.
const QByteArray& HeldBytes(const CSymbol& s) { return s.value.isEmpty() ? s.constValue : s.value; }

void ReportInvalidInput(const QString& text, const QString& name) {
    char buffer[512];
    const QByteArray t = text.toUtf8(), n = name.toUtf8();
    LogError(QString::fromUtf8(MSG_GetText(kMsgInvalidInput, buffer, sizeof buffer, t.constData(), n.constData())));
}
}  // namespace

CSymbolsDataModel::CSymbolsDataModel(QAbstractItemView* view) : CTableModel(view) {
    setObjectName(QStringLiteral("SymbolsDataModel"));
}

CSymbolsDataModel::~CSymbolsDataModel() = default;

int CSymbolsDataModel::TopLevelRow(const CSymbol* symbol) const {
    // A top-level symbol knows its row: every parent() of a list of thousands
    // asks, so the search of the whole list is only the fallback.
    if (!symbol) return -1;
    // The stored index is just a hint, because members carry one as well. The pointer comparison
    // settles whether this is the top-level symbol at that row.
    const int32_t row = symbol->index;
    if (row >= 0 && size_t(row) < symbols_.size() && symbols_[size_t(row)].get() == symbol) return row;
    for (size_t i = 0; i < symbols_.size(); ++i)
        if (symbols_[i].get() == symbol) return int(i);
    return -1;
}

bool CSymbolsDataModel::IsTopLevel(const CSymbol* symbol) const { return TopLevelRow(symbol) >= 0; }

CSymbol* CSymbolsDataModel::SymbolOf(const QModelIndex& index) const {
    // A valid index can still hold a null pointer (see index), so callers test the result and not
    // just the index.
    return index.isValid() ? static_cast<CSymbol*>(index.internalPointer()) : nullptr;
}

// Picks the symbol whose members are the rows below this one. A pointer to a structure with three
// members lists those three directly, without a row for the target; a pointer to a plain number
// keeps one row, the target itself.
CSymbol* CSymbolsDataModel::ChildSource(CSymbol* symbol) const {
    if (IsPointerLike(symbol) && ChildCount(symbol) > 0) symbol->GetMember(0, false);  // the target, made
    return MadeChildSource(symbol);
}

QModelIndex CSymbolsDataModel::index(int row, int column, const QModelIndex& parent) const {
    if (row < 0 || column < 0 || column >= kColumnCount) return QModelIndex();
    if (!parent.isValid()) {
        if (row >= int(symbols_.size())) return QModelIndex();
        return createIndex(row, column, symbols_[size_t(row)].get());
    }
    CSymbol* p = SymbolOf(parent);
    if (!p) return QModelIndex();
    CSymbol* source = ChildSource(p);
    if (row >= ChildCount(source)) return QModelIndex();
    CSymbol& member = source->GetMember(row, source->typeTag == kTagArray);
    // The shared invalid symbol stands for a member that could not be made. It gets a null pointer
    // instead, so that no row shares that object.
    if (!member.IsValid() && &member == &CSymbol::GetInvalid()) return createIndex(row, column, nullptr);
    return createIndex(row, column, &member);
}

QModelIndex CSymbolsDataModel::parent(const QModelIndex& index) const {
    CSymbol* s = SymbolOf(index);
    if (!s || IsTopLevel(s)) return QModelIndex();
    CSymbol* p = s->parent;
    if (!p) return QModelIndex();
    // The members of a pointed-to object hang directly under the pointer row.
    if (!IsPointerLike(p) && p->parent && IsPointerLike(p->parent) && !IsTopLevel(p)) p = p->parent;
    // Parents are given in column 0, the column under which rowCount and hasChildren report
    // members.
    if (const int row = TopLevelRow(p); row >= 0) return createIndex(row, 0, p);
    // A member's index is its row below its own parent; a negative one is taken as row 0.
    return createIndex(std::max(0, int(p->index)), 0, p);
}

int CSymbolsDataModel::rowCount(const QModelIndex& parent) const {
    if (!parent.isValid()) return int(symbols_.size());
    if (parent.column() > 0) return 0;
    CSymbol* s = SymbolOf(parent);
    if (!s) return 0;
    CSymbol* source = ChildSource(s);
    // Released members count as no rows, while hasChildren still answers true. A view can thus
    // keep offering to expand the row and get the members back through canFetchMore and fetchMore.
    return released_.count(source) ? 0 : ChildCount(source);
}

bool CSymbolsDataModel::hasChildren(const QModelIndex& parent) const {
    if (!parent.isValid()) return true;
    if (parent.column() > 0) return false;
    CSymbol* s = SymbolOf(parent);
    return s && ChildCount(ChildSource(s)) > 0;
}

bool CSymbolsDataModel::canFetchMore(const QModelIndex& parent) const {
    // None while a removal or a fetch is still being told: an observer that fetches
    // in its slot would insert the rows inside that change.
    CSymbol* s = rowsChanging_ ? nullptr : SymbolOf(parent);
    return s && released_.count(ChildSource(s)) != 0;
}

void CSymbolsDataModel::fetchMore(const QModelIndex& parent) {
    CSymbol* s = SymbolOf(parent);
    if (!s) return;
    CSymbol* source = ChildSource(s);
    if (rowsChanging_ || !released_.count(source)) return;
    const int rows = ChildCount(source);
    // With nothing to insert, the range would end at -1. The entry is dropped so that canFetchMore
    // stops answering true for this row.
    if (rows <= 0) {
        released_.erase(source);
        return;
    }
    // The members are made again as the view asks for them (the rows it shows).
    rowsChanging_ = true;
    BeginInsertRows(parent.siblingAtColumn(0), 0, rows - 1);
    // Erased between begin and end, so that rowCount goes from 0 to the full number exactly within
    // the announced insertion.
    released_.erase(source);
    EndInsertRows();
    rowsChanging_ = false;
}

// Does the same as ChildSource but makes no target: a pointer whose target was not made yet stands
// for itself. ForgetMembers relies on this to walk the tree without creating symbols.
CSymbol* CSymbolsDataModel::MadeChildSource(CSymbol* symbol) const {
    if (!IsPointerLike(symbol) || ChildCount(symbol) == 0) return symbol;
    const auto it = symbol->members.find(0);
    if (it == symbol->members.end()) return symbol;
    return ChildCount(it->second.get()) > 0 ? it->second.get() : symbol;
}

// Drops what the model keeps about the members, at all depths made so far, before they are freed.
// released_ holds raw pointers, and an entry left behind could match a new symbol made at the same
// address.
void CSymbolsDataModel::ForgetMembers(CSymbol* source) {
    for (auto& [row, member] : source->members) {
        ClearReadState(createIndex(row, 0, member.get()));
        CSymbol* below = MadeChildSource(member.get());
        // Either the member or its pointed-to target may be the one recorded as released, so both
        // are erased.
        released_.erase(member.get());
        released_.erase(below);
        ForgetMembers(below);
    }
}

void CSymbolsDataModel::ReleaseChildRows(const QModelIndex& parent) {
    CSymbol* s = rowsChanging_ ? nullptr : SymbolOf(parent);
    const int rows = s ? rowCount(parent.siblingAtColumn(0)) : 0;
    if (rows <= 0) return;  // none shown: given back already, or no members
    CSymbol* source = ChildSource(s);
    // The view and the proxy let go of the rows (and of every index below them)
    // before their symbols are freed.
    rowsChanging_ = true;
    beginRemoveRows(parent.siblingAtColumn(0), 0, rows - 1);
    ForgetMembers(source);
    source->members.clear();
    // Recorded before endRemoveRows, so that rowCount already answers 0 when observers ask about
    // the row.
    released_.insert(source);
    ForgetItemIdCache();
    endRemoveRows();
    rowsChanging_ = false;
}

// Takes over the list and numbers its symbols, which lets TopLevelRow find them without a search.
// released_ is emptied because it points into the old list. No model signal is sent here, so the
// caller has to announce the change to the views.
void CSymbolsDataModel::TakeSymbolList(SymbolList list) {
    released_.clear();
    symbols_ = std::move(list);
    for (size_t i = 0; i < symbols_.size(); ++i) symbols_[i]->index = int32_t(i);
}

void CSymbolsDataModel::AppendSymbol(std::unique_ptr<CSymbol> symbol) {
    const int row = int(symbols_.size());
    BeginInsertRows(QModelIndex(), row, row);
    // Numbered before it joins the list, so TopLevelRow finds it directly from the start.
    symbol->index = int32_t(row);
    symbols_.push_back(std::move(symbol));
    EndInsertRows();
}

void CSymbolsDataModel::Clear() {
    BeginResetModel();
    released_.clear();
    symbols_.clear();
    EndResetModel();
    CTableModel::Clear();
}

void CSymbolsDataModel::ClearReadStates() {
    for (auto& s : symbols_) s->ClearValues();
    CTableModel::ClearReadStates();
}

// The copy form passes other formatting arguments for value, location and size; the remaining
// columns read the same in both forms. An empty symbol gives an empty text in each column.
QString CSymbolsDataModel::CellText(const QModelIndex& index, bool copy) const {
    const CSymbol* s = SymbolOf(index);
    if (!IsNonEmpty(s)) return QString();
    const int format = data(index, ROLE_DISPLAY_FORMAT).toInt();
    switch (index.column()) {
    case kColName:
        return IsFunction(s) ? ELFW_GetSymDisplayName(s->handle) : s->GetName();
    case kColValue:
        return copy ? s->FormatValueText(format, true, false, false, true) : s->FormatValueText(format, true, true, true, true);
    case kColLocation:
        return copy ? s->GetLocationText(true, false) : s->GetLocationText(false, true);
    case kColSize:
        // A bit field shows its width in bits, other symbols their size in bytes: a 3-bit member
        // of a 4-byte type shows 3.
        if (s->bitSize != 0) return QString::number(s->bitSize);
        return UtilFormatDecU64(s->size, !copy, 0, 0);
    case kColType:
        return s->GetTypeTextWithBits(language_);
    case kColAccess:
        return AccessText(s->handle);
    case kColScope:
        return s->handle ? ELFW_GetSymBlockScopeName(s->handle) : QString();
    default:
        return QString();
    }
}

quint64 CSymbolsDataModel::CalcItemId(const QModelIndex& index) const {
    if (!index.isValid()) return 0;
    const CSymbol* s = SymbolOf(index);
    if (!s) return CombineId(CalcItemId(index.parent()), quint64(index.row()) + 1);
    // The id comes from the expression and not from the pointer, so a member that is released and
    // made again keeps its id.
    quint64 id = CombineId(0, HashKeyText(s->GetCachedExpressionText()));
    // Two top-level rows may watch one expression: their rows tell them apart.
    if (!index.parent().isValid()) id = CombineId(id, quint64(index.row()));
    return id;
}

QString CSymbolsDataModel::GetDisplayText(const QModelIndex& index) const { return CellText(index, false); }

QVariant CSymbolsDataModel::data(const QModelIndex& index, int role) const {
    CSymbol* s = SymbolOf(index);
    switch (role) {
    case Qt::DisplayRole:
        return CellText(index, false);
    case Qt::EditRole:
        if (!IsNonEmpty(s)) return QString();
        if (index.column() == kColValue) return s->GetPlainValueText(data(index, ROLE_DISPLAY_FORMAT).toInt());
        return CellText(index, false);
    case ROLE_RAW_VALUE: {
        if (index.column() == kColLocation) return s ? QVariant::fromValue<quint64>(s->GetAddress()) : QVariant();
        if (index.column() == kColSize) return s ? QVariant::fromValue<quint64>(s->size) : QVariant();
        // Columns past the value hold no number apart from location and size, which is why those
        // two are answered first.
        if (index.column() > kColValue) return QVariant();
        bool ok = false;
        const uint64_t v = s ? s->ReadValue(&ok) : 0;
        // A failed read gives a signed -1 rather than an empty variant, so callers cannot take an
        // empty result as the sign of failure in this column.
        return ok ? QVariant::fromValue<quint64>(v) : QVariant::fromValue<qint64>(-1);
    }
    case Qt::DecorationRole:
        return index.column() == kColName && HasDataBreakpoint(s) ? QVariant(GuiUtil::GetIcon(QStringLiteral("watchpoint-small.png")))
                                                                   : QVariant();
    case ROLE_FILTER_DESCEND:
        return FilterDescendMode(index);
    case ROLE_SORT_FIRST:
        return true;
    case ROLE_KEY_TEXT:
        if (!IsNonEmpty(s)) return QString();
        // The name column is keyed by the whole expression, since members of different structures
        // can share a bare name.
        return index.column() == kColName ? s->GetCachedExpressionText() : CellText(index, false);
    case ROLE_EXPORT_TEXT: {
        const QString text = CellText(index, true);
        return text.isEmpty() ? CellText(index, false) : text;
    }
    case ROLE_TOTAL_VALUE:
        if (index.column() == kColName) return 1;
        // A bit field counts with its full byte size here, although its cell shows bits.
        if (index.column() == kColSize && s) return QVariant::fromValue<quint64>(s->size);
        return QVariant();
    case ROLE_SYNTAX:
        if (index.column() == kColType || index.column() == kColAccess) return language_ == 5 ? 5 : 2;
        return QVariant();
    case ROLE_FIXED_ROW:
        // Top-level rows without a symbol are fixed, as is the row just past the list: with three
        // symbols, row 3.
        return !index.parent().isValid() && (!s || index.row() == int(symbols_.size()));
    case ROLE_CHANGE_HIGHLIGHT:
        return index.column() == kColValue;
    case ROLE_TOOLTIP_TITLE_COLUMN:
        return 0;
    default:
        // A row without a symbol gets nothing from the base class except its read state.
        if (index.isValid() && !s && role != ROLE_READ_STATE) return QVariant();
        return CTableModel::data(index, role);
    }
}

QVariant CSymbolsDataModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= kColumnCount)
        return CTableModel::headerData(section, orientation, role);
    // Both tables are looked up by section, so their entries must stay in column order. A new
    // column needs an entry in each, or it gets an empty title and a kind of 0.
    static const char* const kTitles[kColumnCount] = {"Name", "Value", "Location", "Size", "Refresh", "Type", "Access", "Scope"};
    static const int kKinds[kColumnCount] = {1, 4, 12, 20, 4, 3, 3, 1};
    if (role == Qt::DisplayRole) return QString::fromLatin1(kTitles[section]);
    if (role == ROLE_COLUMN_FLAGS) return kKinds[section];
    return CTableModel::headerData(section, orientation, role);
}

bool CSymbolsDataModel::HasDataBreakpoint(const CSymbol* s) {
    CDevice* device = CDevice::Instance();
    // The count is tested before the list is copied, because this runs for each name cell that
    // asks for its decoration.
    if (!IsNonEmpty(s) || !device || device->WpCount() == 0) return false;
    const uint64_t address = s->GetAddress();
    // An address of all ones means that the symbol has none in memory. The match below is on the
    // start address alone: a watchpoint at 0x20000004 does not mark a structure that starts at
    // 0x20000000.
    if (address == ~0ull) return false;
    for (const WP& w : device->CopyWPList())
        if (w.Addr == address && w.State == 1) return true;
    return false;
}

int CSymbolsDataModel::FilterDescendMode(const QModelIndex& index) const {
    // How the filter searches below an item: 1 all members, 2 the first element
    // of an array (its siblings look alike), 0 not at all (pointers: their
    // targets may loop back).
    const CSymbol* s = SymbolOf(index);
    if (!s || s->typeTag == kTagPointer) return 0;
    int depth = 0;
    for (QModelIndex p = index.parent(); p.isValid(); p = p.parent())
        if (++depth > kMaxFilterDescendDepth) return 0;
    return s->typeTag == kTagArray ? 2 : 1;
}

// The nearest item with a text in its first column wins, starting with the row itself, so members
// take the zone of the row they hang under. Null means that no zone was named.
const char* CSymbolsDataModel::ZoneOf(const QModelIndex& index) const {
    for (QModelIndex i = index; i.isValid(); i = i.parent()) {
        const QString zone = data(i.siblingAtColumn(0), ROLE_ITEM_TEXT).toString();
        if (!zone.isEmpty()) return UtilToUtf8(zone);
    }
    return nullptr;
}

// Lists the pointers above a row, the nearest first: for a.p->q->x that is q, then p.
QModelIndexList CSymbolsDataModel::GetPointerAncestors(const QModelIndex& index) const {
    QModelIndexList list;
    for (QModelIndex i = index.parent(); i.isValid(); i = i.parent())
        if (IsPointerLike(SymbolOf(i))) list << i.siblingAtColumn(0);
    return list;
}

void CSymbolsDataModel::MarkCurrent(const QModelIndex& index) {
    const QModelIndex first = index.siblingAtColumn(0);
    // The read state is held on column 0 for the whole row, while the change is announced for all
    // its columns.
    CTableModel::setData(first, READ_STATE_VALID, ROLE_READ_STATE);
    EmitDataChanged(first, first.siblingAtColumn(kColumnCount - 1));
}

// A read the data manager ends at once, answered from its cache or refused, may reach no
// row: its window delivers answers to the rows in view, and a refusal is no answer. The
// row ends its read here, from the cache. Left asked for, the window counted as updating
// until its watchdog gave up on the row (each export waited 2 s).
bool CSymbolsDataModel::IsStillRequested(const QModelIndex& item) const {
    return data(item, ROLE_READ_STATE).toInt() == READ_STATE_REQUESTED;
}

// Starts the read of one row. A row ends up current, or stays requested until the listener's
// answer comes, or keeps its state because something else has to happen first: the target must
// halt or a pointer above must be read. In the last case the row has to be asked for again later.
void CSymbolsDataModel::RequestItemData(const QModelIndex& index) {
    CSymbol* s = SymbolOf(index);
    if (!IsNonEmpty(s)) return;
    // A window may read while the target runs only with background access (its flag 2).
    CDevice* device = CDevice::Instance();
    const bool running = device && device->connected.load() && device->haltConfirmed.load() != 1;
    // Returns without touching the state, so the row is not taken as read.
    if (running && !GetSynchronousData()) return;
    // Members of pointed-to objects wait for the pointer's value.
    for (const QModelIndex& p : GetPointerAncestors(index)) {
        const int state = data(p, ROLE_READ_STATE).toInt();
        if (state == READ_STATE_REQUESTED) return;
        if (state == READ_STATE_NONE) {
            // The recursion climbs to the outermost unread pointer: for a.p->q->x with nothing
            // read, x asks for q, q asks for p, and p alone is read in this call.
            RequestItemData(p);
            return;
        }
    }
    const QModelIndex item = index.siblingAtColumn(0);
    const ELF_SYM_LOC loc = s->GetLocation();
    // Without a location there is nothing to read. The held value and text are emptied, and the
    // row is marked so that it does not stay waiting.
    if (loc.count == 0) {
        s->CompareValue(QByteArray());
        s->FormatCharText(QByteArray());
        MarkCurrent(item);
        return;
    }
    // Structures, unions and arrays not shown as text have no value of their own; their members
    // are read as separate rows.
    if (s->typeTag == kTagStruct || s->typeTag == kTagUnion || (s->typeTag == kTagArray && !s->ShowsText())) {
        MarkCurrent(item);
        return;
    }
    CDeviceDataManager* ddm = CDeviceDataManager::GetInstance();
    const char* zone = ZoneOf(item);
    // A computed binary128 holds its bytes (no piece holds 16).
    if (s->IsQuad() && loc.count == 1 && loc.pieces[0].kind == ELF_LOC_VALUE) {
        MarkCurrent(item);
        return;
    }
    // A character array's text, or the 16 bytes of RISC-V's binary128 long double
    // in memory (the symbol data reads hold numbers of up to 8 bytes): a block read.
    const bool quad = s->IsQuad() && s->GetAddress() != ~0ull;
    if (s->typeTag == kTagArray || quad) {
        // Text is capped by the string length preference: with a limit of 256, an array of 1000
        // characters reads 256 bytes.
        const uint32_t n = quad ? 16 : uint32_t(std::min<uint64_t>(s->size, MaxStringLen()));
        const uint64_t address = s->GetAddress();
        // Set before the read starts. If an answer finishes the row inside the call,
        // IsStillRequested turns false and the row is not read a second time.
        CTableModel::setData(item, READ_STATE_REQUESTED, ROLE_READ_STATE);
        // The text now: read (from the cache when it holds it), or failed.
        const auto textNow = [&](bool read) {
            // A status byte other than 0 marks a failed byte. Filling it with 1 makes OnMemoryRead
            // treat the whole block as failed.
            QByteArray bytes(int(n), 0), status(int(n), read ? 0 : 1);
            if (read && ddm->ReadMem(address, n, 0, zone, reinterpret_cast<uint8_t*>(bytes.data()),
                                     reinterpret_cast<uint8_t*>(status.data())) < int(n))
                status.fill(1);
            OnMemoryRead(item, bytes, status);
        };
        // Without a listener nobody could take a later answer, so the read is done here. Otherwise
        // a pending read is left to the listener, and a request that ended at once is completed
        // from the cache or as failed.
        if (GetSynchronousData() || !listener_) textNow(true);
        else if (const int state = ddm->ReadMemBlock(listener_, address, n, zone, 0);
                 state != CACHE_PENDING && IsStillRequested(item))
            textNow(state != CACHE_FAILED);
        return;
    }
    // The limit of 8 is the size of the buffer below. Functions and other sizes fall through to
    // MarkCurrent with nothing read.
    if (s->size >= 1 && s->size <= 8 && !IsFunction(s)) {
        CTableModel::setData(item, READ_STATE_REQUESTED, ROLE_READ_STATE);
        // The value now: read (from the cache when it holds it), or failed.
        const auto valueNow = [&](bool read) {
            uint8_t bytes[8] = {};
            const int r = read ? ddm->ReadSymData(loc, uint32_t(s->size), zone, bytes) : -1;
            // Empty bytes stand for a failed read, here and in OnValueRead.
            OnValueRead(item, r < 0 ? QByteArray() : QByteArray(reinterpret_cast<const char*>(bytes), int(s->size)));
        };
        // Follows the same pattern as the block read, but here CACHE_VALID alone leads to a read;
        // other states that are not pending count as failed.
        if (GetSynchronousData() || !listener_) valueNow(true);
        else if (const int state = ddm->ReadSymDataAsync(listener_, loc, uint32_t(s->size), 0, zone);
                 state != CACHE_PENDING && IsStillRequested(item))
            valueNow(state == CACHE_VALID);
        return;
    }
    MarkCurrent(item);
}

void CSymbolsDataModel::OnValueRead(const QModelIndex& index, const QByteArray& bytes) {
    CSymbol* s = SymbolOf(index);
    if (!s) return;
    // CompareValue stores the new bytes and tells whether they differ, which decides below whether
    // the text and the members are out of date.
    const bool changed = s->CompareValue(bytes);
    MarkCurrent(index);
    if (s->typeTag != kTagPointer) return;
    // A character pointer shows the text it points to: read again only when it moved.
    if (s->ShowsText() && (changed || (s->text.isEmpty() && s->constValue.isEmpty()))) {
        bool ok = false;
        const uint64_t target = s->ReadValue(&ok);
        // A null pointer is not followed.
        if (ok && target != 0) {
            const uint32_t n = MaxStringLen();
            CDeviceDataManager* ddm = CDeviceDataManager::GetInstance();
            if (GetSynchronousData() || !listener_) {
                QByteArray data(int(n), 0), status(int(n), 0);
                // A short read is dropped, and the row keeps the text it had.
                if (ddm->ReadMem(target, n, 0, ZoneOf(index), reinterpret_cast<uint8_t*>(data.data()),
                                 reinterpret_cast<uint8_t*>(status.data())) == int(n))
                    OnMemoryRead(index, data, status);
            } else {
                // The row already counts as read at this point; the text follows through the
                // listener.
                ddm->ReadMemBlock(listener_, target, n, ZoneOf(index), 0);
            }
        }
    }
    // The pointed-to members are stale now.
    if (changed) {
        const QModelIndex item = index.siblingAtColumn(0);
        // Released members count as zero rows, so the loop does not make them again just to clear
        // their state.
        for (int r = 0; r < rowCount(item); ++r) ClearReadState(this->index(r, 0, item));
    }
}

void CSymbolsDataModel::OnMemoryRead(const QModelIndex& index, const QByteArray& data, const QByteArray& status) {
    CSymbol* s = SymbolOf(index);
    if (!s) return;
    // One failed byte spoils the whole block: no partial text or number is shown.
    const bool failed = std::any_of(status.begin(), status.end(), [](char c) { return c != 0; });
    // Sixteen bytes of a quad are a number and not text, so they take the value path.
    if (s->IsQuad()) return OnValueRead(index, failed ? QByteArray() : data);
    s->FormatCharText(failed ? QByteArray() : data);
    MarkCurrent(index);
}

// Edits go one of three ways: a register operand to WriteRegisterOperand, text to memory, and
// numbers to the symbol's location. False means that nothing was written, including when the typed
// value equals the held one.
bool CSymbolsDataModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (role != Qt::EditRole || index.column() != kColValue) return CTableModel::setData(index, value, role);
    CSymbol* s = SymbolOf(index);
    const QString text = value.toString();
    if (!IsNonEmpty(s) || text.isEmpty()) return false;
    int base = data(index, ROLE_DISPLAY_FORMAT).toInt();
    // A prefix in the text overrides the row's display format: b' selects base 2 and 0x base 16.
    // Otherwise the format decides, and a pointer without one is parsed in base 16, so a typed 20
    // means 0x20 there.
    if (text.contains(QLatin1String("b'")))
        base = 2;
    else if (text.contains(QLatin1String("0x")))
        base = 16;
    else if (base == 0)
        base = s->typeTag == kTagPointer ? 16 : 0;
    bool isText = false;
    QByteArray bytes = s->TextToValueBytes(text, base, &isText);
    CDevice* device = CDevice::Instance();
    // Without a connected device the edit is refused before a message about the input can appear.
    if (!device || !device->connected.load()) return false;
    // A long double takes numbers only (no text stands in for one).
    if (bytes.isEmpty() && s->IsQuad()) ReportInvalidInput(text, s->GetName());
    if (bytes.isEmpty()) return false;
    if (RegisterServices::IsRegisterOperand(*s)) return WriteRegisterOperand(index, *s, text, base, bytes, isText);
    CDeviceDataManager* ddm = CDeviceDataManager::GetInstance();
    const char* zone = ZoneOf(index);
    if (isText) {
        // A string or character literal stands for its characters, not its quotes.
        const QString t = text.trimmed();
        // At least two characters are required, so that a lone quote is not taken as both ends. A
        // quoted "abc" leaves the three bytes abc.
        if (t.size() >= 2 && (t.front() == u'"' || t.front() == u'\'') && t.back() == t.front())
            bytes = t.mid(1, t.size() - 2).toLatin1();
        // A plain number takes no more characters than it has bytes: two characters for a one-byte
        // value are refused with a message.
        if (s->typeTag == kTagBaseType && s->size < uint64_t(bytes.size())) {
            ReportInvalidInput(text, s->GetName());
            return false;
        }
        uint64_t address = ~0ull;
        uint64_t room = ~0ull;
        // Text typed into a pointer goes to the memory it points to and leaves the pointer as it
        // is. An array or a one-byte value takes the text in place, with its own size as the room.
        // Other symbols keep the address of all ones and are refused below.
        if (s->typeTag == kTagPointer) {
            bool ok = false;
            address = s->ReadValue(&ok);
            if (!ok) address = ~0ull;
        } else if (s->typeTag == kTagArray || s->size == 1) {
            address = s->GetAddress();
            room = s->size;
        }
        // A terminating zero is added except for plain numbers and for text equal to what is held.
        // In an array of 4, abc becomes 4 bytes and fits, while a new abcd becomes 5 and is
        // refused.
        if (s->typeTag != kTagBaseType && bytes != s->text && !bytes.endsWith('\0')) bytes.append('\0');
        // Never past the array: a text that does not fit (with its end) writes nothing.
        if (address == ~0ull || uint64_t(bytes.size()) > room) {
            ReportInvalidInput(text, s->GetName());
            return false;
        }
        return ddm->WriteMem(address, uint32_t(bytes.size()), reinterpret_cast<const uint8_t*>(bytes.constData()), 0, 0,
                             zone) == 0;
    }
    if (bytes == HeldBytes(*s)) return false;
    const ELF_SYM_LOC loc = s->GetLocation();
    const uint32_t n = s->IsQuad() ? 16 : uint32_t(std::min<uint64_t>(s->size, 8));
    if (n == 0 || loc.count == 0) return false;
    bytes.resize(int(n));
    const int r = ddm->WriteSymDataAsync(loc, n, zone, 0, reinterpret_cast<const uint8_t*>(bytes.constData()));
    // Clearing the state makes the row be read again, so it shows what the target holds and not
    // what was typed.
    if (r == 0) ClearReadState(index.siblingAtColumn(0));
    return r == 0;
}

// A register named in an expression is written as the Registers window writes
// it: a number is taken whole (one past the value's type too, so that the
// register's width refuses it rather than a cut or a text), and the register's
// write check has the last word.
bool CSymbolsDataModel::WriteRegisterOperand(const QModelIndex& index, const CSymbol& s, const QString& text, int base,
                                             const QByteArray& typed, bool isText) {
    QByteArray bytes = typed;
    // Input taken as text is parsed again as a 64-bit number, since a register takes numbers
    // alone.
    if (isText) bytes = UtilTextToValue(text, nullptr, BT_ULONGLONG, base);
    if (bytes.isEmpty()) {
        ReportInvalidInput(text, s.GetName());
        return false;
    }
    uint64_t v = 0;
    // v starts at zero, so shorter input is zero-extended: on a little-endian host the bytes 34 12
    // give 0x1234.
    std::memcpy(&v, bytes.constData(), size_t(std::min<qsizetype>(bytes.size(), 8)));
    if (!RegisterServices::WriteRegisterOperand(s, v)) return false;
    ClearReadState(index.siblingAtColumn(0));
    return true;
}

// Compares by position, so the same symbols in another order count as changed. Both the stored
// location and the one GetLocation works out are checked, as either may differ alone.
bool CSymbolsDataModel::IsSymbolListChanged(const SymbolList& list) const {
    if (list.size() != symbols_.size()) return true;
    for (size_t i = 0; i < list.size(); ++i) {
        if (!SameLocation(list[i]->location, symbols_[i]->location)) return true;
        if (!SameLocation(list[i]->GetLocation(), symbols_[i]->GetLocation())) return true;
    }
    return false;
}

bool CSymbolsDataModel::IsValueListChanged(const SymbolList& list) const {
    if (IsSymbolListChanged(list)) return true;
    // The sizes are equal here, because IsSymbolListChanged has already returned true for lists of
    // different length. What is compared is the bytes of the parents, from the nearest up; the
    // symbols' own bytes are left out.
    for (size_t i = 0; i < list.size(); ++i) {
        const CSymbol* a = symbols_[i]->GetParent();
        const CSymbol* b = list[i]->GetParent();
        for (; a && b; a = a->GetParent(), b = b->GetParent())
            if (HeldBytes(*a) != HeldBytes(*b)) return true;
    }
    return false;
}

bool CSymbolsDataModel::IsSameLocation(const ELF_SYM_LOC& a, const ELF_SYM_LOC& b) { return ::SameLocation(a, b); }

const QByteArray& CSymbolsDataModel::ValueBytes(const CSymbol& s) { return ::HeldBytes(s); }

// Copies the values of a new list, and of its parents, into the symbols already shown. These stay
// the same objects, so existing indexes keep pointing at them. No change is announced to the views
// here.
void CSymbolsDataModel::TakeValues(const SymbolList& list) {
    for (size_t i = 0; i < list.size() && i < symbols_.size(); ++i) {
        symbols_[i]->CompareValue(HeldBytes(*list[i]));
        CSymbol* a = const_cast<CSymbol*>(symbols_[i]->GetParent());
        const CSymbol* b = list[i]->GetParent();
        for (; a && b; a = const_cast<CSymbol*>(a->GetParent()), b = b->GetParent()) a->CompareValue(HeldBytes(*b));
    }
}

CSymbolsDataProxyModel::CSymbolsDataProxyModel(QTreeView* view, CSymbolsDataModel* model)
    : CSortFilter(view, model), symbols_(model) {}

bool CSymbolsDataProxyModel::IsHiddenMemberFunction(int sourceRow, const QModelIndex& sourceParent) const {
    // Top-level rows are kept whatever the preference says; hiding applies to members alone.
    if (!sourceParent.isValid() || SYSVAR_GetValueU64(PREF_HIDE_MEMBER_FUNCS) == 0) return false;
    const CSymbol* parent = symbols_->SymbolOf(sourceParent);
    if (!parent) return false;
    // Whatever hangs below a function is hidden too.
    if (IsFunction(parent)) return true;
    const CSymbol* member = symbols_->SymbolOf(symbols_->index(sourceRow, 0, sourceParent.siblingAtColumn(0)));
    return member && IsFunction(member);
}

bool CSymbolsDataProxyModel::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const {
    // This test and the limit below come before the text filter, so a matching text cannot bring
    // such a row back. With a limit of 100, rows 0 to 99 can pass.
    if (IsHiddenMemberFunction(sourceRow, sourceParent)) return false;
    // Elements beyond the member limit are not shown (large arrays).
    if (sourceParent.isValid() && uint64_t(sourceRow) >= SYSVAR_GetValueU64(PREF_MAX_SYMBOL_MEMBERS)) return false;
    return CSortFilter::filterAcceptsRow(sourceRow, sourceParent);
}

void CSymbolsDataProxyModel::UpdateRowFilterState(const QModelIndex& sourceIndex, int depth) {
    // With a limit of 3, depths 0, 1 and 2 are searched.
    if (uint64_t(depth) >= SYSVAR_GetValueU64(PREF_MAX_STRUCT_DEPTH)) return;
    // A structure that holds its own type again (through a member of the same
    // declaration) is searched once, not endlessly.
    if (const CSymbol* s = symbols_->SymbolOf(sourceIndex); s && s->handle != 0) {
        // Looks for the same handle among the ancestors. Symbols with handle 0 skip this search,
        // since an equal 0 would not show that two of them share a declaration.
        for (QModelIndex p = sourceIndex.parent(); p.isValid(); p = p.parent()) {
            const CSymbol* a = symbols_->SymbolOf(p);
            if (a && a->handle == s->handle) return;
        }
    }
    CSortFilter::UpdateRowFilterState(sourceIndex, depth);
}
