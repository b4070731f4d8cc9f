/*
 * Merges the device's lists of code breakpoints, data breakpoints and tracepoints with extras kept
 * on the host, such as conditions and messages, and presents the result as a tree for the item
 * view. Line breakpoints live in locMap_ by line key and address breakpoints in addrMap_ by
 * address; a line's addresses become child rows under it. Update() copies the device lists,
 * refreshes both maps and then has BuildRows() make the rows that the item-model methods read.
 * Setters that change a map leave the rows as they are until the next Update(). Ticking a row's
 * box runs a debugger action instead of writing to the model.
 */
#include "breakpoints_model.h"

#include <QCryptographicHash>
#include <QSize>

#include "action_invocation.h"
#include "action_ids.h"
#include "app_log.h"
#include "bp_locations.h"
#include "device.h"
#include "elfw_func_lookup.h"
#include "elfw_src_queries.h"
#include "elfw_sym_queries.h"
#include "gui_widgets.h"
#include "instinfo.h"
#include "msg_catalogue.h"
#include "point_entries.h"
#include "preference_colors.h"
#include "table_roles.h"

namespace {


// Packs the kind and the raw bytes of each field into one key. The kind comes first so that an
// address breakpoint and a tracepoint at the same address stay distinct. Fields must be plain
// values without padding or pointers, since their memory is compared byte for byte.
template <typename... Fields>
QByteArray Identity(uint32_t kind, const Fields&... fields) {
    QByteArray id(reinterpret_cast<const char*>(&kind), sizeof kind);
    (id.append(reinterpret_cast<const char*>(&fields), qsizetype(sizeof fields)), ...);
    return id;
}

// 64-bit item id of an identity; distinct identities practically never share one.
U64 KeyOf(const QByteArray& identity) {
    const QByteArray h = QCryptographicHash::hash(identity, QCryptographicHash::Sha1);
    U64 key = 0;
    // The first 8 of the digest's 20 bytes become the id. Lookups in this model compare the full
    // identity, so a shared id could not make them return the wrong point.
    std::memcpy(&key, h.constData(), sizeof key);
    return key;
}

// Logged when an edit names a line or address that the maps do not hold; the callers then drop the
// edit.
void WarnNotSet() {
    char text[256];
    LogWarning(QString::fromUtf8(MSG_GetPlainText(148, text, sizeof text)) + u'.');
}

// The instruction at a breakpoint's address, decoded with its function so that
// the walk starts on an instruction boundary.
QString InstructionText(U64 addr) {
    if (!INSTINFO_HasCachedDisasm(addr)) {
        const ELF_SYM_HANDLE func = ELFW_GetFuncByAddr(addr, false);
        // Falls back to the single address when no function covers it, when decoding the function
        // fails, or when the walk did not stop at this address, for instance because it lies
        // inside an instruction. The returned size is dropped; the text is read from the cache
        // afterwards.
        if (!func || INSTINFO_DecodeFuncInsts(func) < 0 || !INSTINFO_HasCachedDisasm(addr)) INSTINFO_GetInstSize(addr);
    }
    // Runs of blanks and tabs shrink to one space, so column padding in the disassembly does not
    // reach the record.
    return INSTINFO_GetCachedDisasmText(addr).simplified();
}

}  // namespace

QString CBreakpointsDataModel::InstructionTextAt(U64 addr) { return InstructionText(addr); }

CBreakpointsDataModel::CBreakpointsDataModel(QAbstractItemView* view) : CTableModel(view) {}
CBreakpointsDataModel::~CBreakpointsDataModel() = default;

// ---- records -----------------------------------------------------------------------------

CBreakpoint CBreakpointsDataModel::RefreshFromDevice(CBreakpoint bp, const std::vector<BP>& table) const {
    // Starting from "off, no hits" means that an address missing from the table does not keep the
    // values of an earlier refresh.
    bp.State = BP_STATE_OFF;
    bp.ActualImpl = 0;
    bp.HitCount = 0;
    for (const BP& e : table)
        if (e.Addr == bp.Address) {
            bp.State = e.State;
            bp.ActualImpl = int32_t(e.ImplType);
            bp.HitCount = e.HitCnt;
            break;
        }
    // Any earlier text is overwritten, so the record follows the code now found at the address.
    bp.SourceText = InstructionText(bp.Address);
    return bp;
}

void CBreakpointsDataModel::Update() {
    BeginResetModel();
    CDevice* dev = CDevice::GetInstance();
    // One copy serves the whole update, so every step below sees the same device state.
    const std::vector<BP> table = dev->CopyBPList();
    // Filled from the device table alone: an address that the device no longer lists drops out
    // together with its extras.
    QMap<U64, CBreakpoint> addrMap;
    for (const BP& e : table) {
        // value() yields a default record for an unknown address, which the next test recognises
        // by its missing line and its kNone64 address. Known addresses keep their extras here.
        CBreakpoint bp = addrMap_.value(e.Addr);
        if (!bp.HasValidSrcLoc() && bp.Address == kNone64) {
            bp = CBreakpoint(e.Addr, BP_STATES(e.State), BP_TYPES(e.Type));
            if (pendingAddrExtras_.contains(e.Addr)) {
                // take() also removes the entry, so remembered extras are used once, when their
                // address first appears in the device table. The remembered record becomes the
                // base and the new one completes it.
                CBreakpoint extras = pendingAddrExtras_.take(e.Addr);
                extras.FillUnset(bp);
                bp = extras;
            }
        }
        // Membership is worked out afresh from locMap_ below. An address whose line breakpoint was
        // removed therefore turns into a top-level row if the device still holds it.
        bp.IsSrcLocMember = 0;
        bp = RefreshFromDevice(bp, table);
        // Hidden points stay out of the map, so they get no row and no query of this model finds
        // them.
        if (bp.State == BP_STATE_ON_HIDDEN) continue;
        addrMap.insert(e.Addr, bp);
    }
    // Has to happen before the loop below, because GetSrcLocAddrBreakpoints() reads addrMap_.
    addrMap_ = addrMap;
    for (auto it = locMap_.begin(); it != locMap_.end(); ++it) {
        const QList<CBreakpoint> members = GetSrcLocAddrBreakpoints(it.value());
        for (const CBreakpoint& m : members) {
            // The addresses of a line carry the line's extras: its hits are decided
            // with the line's condition, skip count and messages.
            CBreakpoint& member = addrMap_[m.Address];
            member.IsSrcLocMember = 1;
            const CBreakpoint& loc = it.value();
            member.Condition = loc.Condition;
            member.TaskName = loc.TaskName;
            member.TriggerOnChange = loc.TriggerOnChange;
            member.SkipCount = loc.SkipCount;
            member.ReloadSkip = loc.ReloadSkip;
            member.ConsoleMsg = loc.ConsoleMsg;
            member.PopupMsg = loc.PopupMsg;
            member.ScriptCallback = loc.ScriptCallback;
        }
        // With none of its addresses set on the device, a line keeps the state and type last
        // stored for it.
        if (members.isEmpty()) continue;
        CBreakpoint& loc = it.value();
        // The line takes the first member's state and implementation, then compares the others
        // with it. With equal implementations and the states on, on, off, the third member
        // differs, the line becomes BP_STATE_MIXED and its box shows as partially checked.
        loc.State = members[0].State;
        loc.ActualImpl = members[0].ActualImpl;
        for (int i = 1; i < members.size(); ++i) {
            if (members[i].State != loc.State) {
                loc.State = BP_STATE_MIXED;
                break;
            }
            if (members[i].ActualImpl != loc.ActualImpl) {
                loc.PermittedImpl = BP_TYPE_MIXED;
                break;
            }
        }
    }
    // The device entry may have been made anew (cleared and set again): its
    // host-check flag follows the record's extras.
    for (const BP& e : table)
        if (addrMap_.contains(e.Addr) && bool(e.HostCheck) != addrMap_.value(e.Addr).NeedsHostCheck())
            dev->SetBPHostCheck(e.Addr, addrMap_.value(e.Addr).NeedsHostCheck());
    // Data breakpoints and tracepoints carry no host-side extras here, so their lists are simply
    // replaced by the device's.
    dataBreakpoints_.clear();
    for (const WP& w : dev->CopyWPList()) dataBreakpoints_.append(w);
    tracepoints_.clear();
    for (const TP& t : dev->CopyTPList()) tracepoints_.append(t);
    // Must run after all four containers are final and inside the model reset: it frees the old
    // rows, whose addresses are stored in the indexes handed out so far.
    BuildRows();
    EndResetModel();
}

// Forgets the points and the extras still waiting for an address, without touching the device.
// Refusal texts are kept; SetRefusal() with an empty text removes one.
void CBreakpointsDataModel::Clear() {
    BeginResetModel();
    addrMap_.clear();
    locMap_.clear();
    dataBreakpoints_.clear();
    tracepoints_.clear();
    rows_.clear();
    pendingAddrExtras_.clear();
    EndResetModel();
}

void CBreakpointsDataModel::SetBreakpointOnSrcLoc(const CSrcLoc& loc, BP_STATES state, BP_TYPES type) {
    const U64 key = loc.LineKey();
    // Starting from the stored record keeps its condition, messages and other extras when a line
    // is set again; an unknown line starts from a default record.
    CBreakpoint bp = locMap_.value(key);
    bp.SrcLoc = loc;
    // A line record carries no address of its own; its addresses are looked up from the line
    // whenever they are needed.
    bp.Address = kNone64;
    bp.State = state;
    bp.PermittedImpl = type;
    locMap_.insert(key, bp);
}

// The line's address records stay in addrMap_, still marked as members, until the next Update()
// clears the mark or drops them.
void CBreakpointsDataModel::RemoveSrcLocBreakpoint(const CSrcLoc& loc) { locMap_.remove(loc.LineKey()); }

void CBreakpointsDataModel::RemoveAllSrcLocBreakpoints() { locMap_.clear(); }

// Replaces the extras of a line breakpoint that is already set and passes them on to its
// addresses, so that a hit on any of them is judged by the new values without waiting for
// Update().
void CBreakpointsDataModel::UpdateSrcLocBreakpoint(const CBreakpoint& bp) {
    if (!bp.HasValidSrcLoc()) return;
    const U64 key = bp.SrcLoc.LineKey();
    if (!locMap_.contains(key)) {
        WarnNotSet();
        return;
    }
    CBreakpoint stored = bp;
    stored.Address = kNone64;
    if (stored.SourceText.isEmpty()) stored.SourceText = locMap_.value(key).SourceText;
    locMap_.insert(key, stored);
    for (U64 addr : BpLineStartAddrs(bp.SrcLoc)) {
        CBreakpoint member = bp;
        member.Address = addr;
        // Without its line the copy counts as an address record, which is how rows and identities
        // tell the two kinds apart.
        member.SrcLoc = CSrcLoc{};
        // Addresses of the line that are not set are skipped here; UpdateAddrBreakpoint() would
        // log a warning for each.
        if (addrMap_.contains(addr)) UpdateAddrBreakpoint(member);
    }
}

void CBreakpointsDataModel::UpdateAddrBreakpoint(const CBreakpoint& bp) {
    if (bp.Address == kNone64) return;
    auto it = addrMap_.find(bp.Address);
    if (it == addrMap_.end()) {
        WarnNotSet();
        return;
    }
    CBreakpoint stored = bp;
    // Membership, hit count, implementation and state come from the device or from Update(). The
    // caller's copy may be older, so the stored values win and only the extras change.
    stored.IsSrcLocMember = it->IsSrcLocMember;
    stored.HitCount = it->HitCount;
    stored.ActualImpl = it->ActualImpl;
    stored.State = it->State;
    if (stored.SourceText.isEmpty()) stored.SourceText = it->SourceText;
    *it = stored;
    // The device entry has to learn at once whether hits at this address need a decision on the
    // host, since the edit may have added or removed a condition.
    CDevice::GetInstance()->SetBPHostCheck(bp.Address, stored.NeedsHostCheck());
}

// Extras may arrive before the device lists the address. They wait in pendingAddrExtras_ until
// Update() meets it; a second call for the same address replaces the first.
void CBreakpointsDataModel::RememberAddrExtras(const CBreakpoint& bp) {
    if (addrMap_.contains(bp.Address)) UpdateAddrBreakpoint(bp);
    else pendingAddrExtras_.insert(bp.Address, bp);
}

// A set breakpoint takes precedence over waiting extras; with neither, the result is a default
// record.
CBreakpoint CBreakpointsDataModel::GetAddrBreakpointOrExtras(U64 addr) const {
    if (addrMap_.contains(addr)) return addrMap_.value(addr);
    return pendingAddrExtras_.value(addr);
}

void CBreakpointsDataModel::SetRefusal(U64 addr, const QString& text) {
    if (text.isEmpty()) refusals_.remove(addr);
    else refusals_.insert(addr, text);
}

void CBreakpointsDataModel::StoreLastValue(U64 addr, std::optional<U64> value) {
    // An unknown address is ignored. The value is held per address: Update() copies a line's
    // extras to its members but leaves LastValue alone, so two addresses of one line do not
    // overwrite each other's value.
    auto it = addrMap_.find(addr);
    if (it != addrMap_.end()) it->LastValue = value;
}

// Line breakpoints come first, then all address records, including those that belong to a line.
// Pass the list through RemoveSrcLocMembers() where a line and its addresses must not both count.
QList<CBreakpoint> CBreakpointsDataModel::GetBreakpoints() const {
    QList<CBreakpoint> list = locMap_.values();
    list += addrMap_.values();
    return list;
}

QList<CBreakpoint> CBreakpointsDataModel::RemoveSrcLocMembers(const QList<CBreakpoint>& list) {
    QList<CBreakpoint> out;
    for (const CBreakpoint& bp : list)
        if (!bp.IsSrcLocMember) out.append(bp);
    return out;
}

// Returns copies in the order of the line's start addresses, leaving out those not set. An empty
// list means an invalid line or one with nothing set.
QList<CBreakpoint> CBreakpointsDataModel::GetSrcLocAddrBreakpoints(const CBreakpoint& bp) const {
    QList<CBreakpoint> out;
    if (!bp.HasValidSrcLoc()) return out;
    for (U64 addr : BpLineStartAddrs(bp.SrcLoc))
        if (addrMap_.contains(addr)) out.append(addrMap_.value(addr));
    return out;
}

CBreakpoint CBreakpointsDataModel::GetBreakpointAtSrcLoc(const CSrcLoc& loc) const {
    return loc.IsValid() ? locMap_.value(loc.LineKey()) : CBreakpoint();
}

CBreakpoint CBreakpointsDataModel::GetBreakpointAtAddr(U64 addr) const { return addrMap_.value(addr); }

const BreakpointRow* CBreakpointsDataModel::RowAt(const QModelIndex& index) const {
    // The model check matters because an index of another model, such as a proxy, holds a
    // different internal pointer. The row returned lives until the next Update() or Clear().
    return index.isValid() && index.model() == this ? static_cast<const BreakpointRow*>(index.internalPointer())
                                                     : nullptr;
}

CBreakpoint CBreakpointsDataModel::GetBreakpointAtIndex(const QModelIndex& index) const {
    const BreakpointRow* row = RowAt(index);
    if (!row) return CBreakpoint();
    // Rows hold no link to their record, so each record's row is built again and compared by
    // identity. That includes symbol lookups, which makes this a poor choice for inner loops. A
    // record removed since the last Update() is not found and gives a default record.
    for (const CBreakpoint& bp : locMap_)
        if (row->Kind == SrcLocBreakpoint && MakeCodeRow(bp)->Identity == row->Identity) return bp;
    if (row->Kind == AddrBreakpoint)
        for (const CBreakpoint& bp : addrMap_)
            if (MakeCodeRow(bp)->Identity == row->Identity) return bp;
    return CBreakpoint();
}

CBreakpoint CBreakpointsDataModel::GetBreakpointByText(const QString& text) const {
    U64 addr = 0;
    // The address reading is tried first; text that parses as an address is not looked up as a
    // line, even when no breakpoint is set there.
    if (BpParseAddrText(text, &addr)) return addrMap_.value(addr);
    const CSrcLoc loc = BpParseSrcLocText(text);
    if (!loc.IsValid()) return CBreakpoint();
    return locMap_.value(loc.LineKey());
}

WP CBreakpointsDataModel::GetDataBreakpointAtIndex(const QModelIndex& index) const {
    const BreakpointRow* row = RowAt(index);
    if (row && row->Kind == DataBreakpoint)
        for (const WP& w : dataBreakpoints_)
            if (MakeDataRow(w)->Identity == row->Identity) return w;
    // Stands for "none": an invalid index, a row of another kind, or a point that has left the
    // list.
    return WpEmpty();
}

QList<WP> CBreakpointsDataModel::GetMatchingDataBreakpoints(const QStringList& args) const {
    QList<WP> out;
    for (const WP& w : dataBreakpoints_)
        if (WpMatchesCommandArgs(w, args)) out.append(w);
    return out;
}

TP CBreakpointsDataModel::GetTracepointAtIndex(const QModelIndex& index) const {
    const BreakpointRow* row = RowAt(index);
    if (row && (row->Kind == TraceStart || row->Kind == TraceStop))
        for (const TP& t : tracepoints_)
            if (MakeTraceRow(t)->Identity == row->Identity) return t;
    return TpEmpty();
}

TP CBreakpointsDataModel::GetTracepointByText(const QString& text) const {
    U64 addr = 0;
    const bool isAddr = BpParseAddrText(text, &addr);
    const CSrcLoc loc = isAddr ? CSrcLoc{} : BpParseSrcLocText(text);
    // Returns the first match, comparing either the address or the file and line, depending on how
    // the text was read.
    for (const TP& t : tracepoints_) {
        if (isAddr && t.Addr == addr) return t;
        if (!isAddr && loc.IsValid() && t.FileId == loc.file && t.Line == loc.line) return t;
    }
    return TpEmpty();
}

// ---- rows --------------------------------------------------------------------------------

std::unique_ptr<BreakpointRow> CBreakpointsDataModel::MakeCodeRow(const CBreakpoint& bp) const {
    auto row = std::make_unique<BreakpointRow>();
    const bool byLine = bp.HasValidSrcLoc();
    row->Kind = byLine ? SrcLocBreakpoint : AddrBreakpoint;
    // State and extras are left out of the identity, so enabling a point or editing its condition
    // keeps its row's place and item id.
    row->Identity = byLine ? Identity(row->Kind, bp.SrcLoc.file, bp.SrcLoc.line) : Identity(row->Kind, bp.Address);
    row->Key = KeyOf(row->Identity);
    row->State = bp.State;
    row->KindName = QStringLiteral("Code");
    if (byLine) {
        const U64 first = ELFW_GetAddrBySrcLoc(bp.SrcLoc);
        const ELF_SYM_HANDLE func = ELFW_GetFuncBySrcLoc(bp.SrcLoc);
        // A line whose first address is the entry of its function is shown by the function's name;
        // other lines are shown as a short file location.
        if (func && first != kNone64 && ELFW_GetSymAddr(func, 0) == first)
            row->LocationText = ELFW_GetSymDisplayName(func);
        else
            row->LocationText = BpShortLocationText(bp.SrcLoc);
    } else {
        row->LocationText = BpDisplayAddrText(bp.Address);
    }
    row->LocationPath = bp.GetLocationText();
    row->Extras = bp.GetDescription(&row->Formats);
    // A point the target refused says so first, in its row.
    QString refusal = refusals_.value(bp.Address);
    if (byLine)
        for (U64 addr : BpLineStartAddrs(bp.SrcLoc))
            if (refusal.isEmpty()) refusal = refusals_.value(addr);
    if (!refusal.isEmpty()) {
        const QString prefix = QStringLiteral("Target: ") + refusal + (row->Extras.isEmpty() ? QString() : QStringLiteral(", "));
        // Existing colour ranges move right by the prefix before the refusal's range is put in
        // front, or that one would move too. For the refusal "No slot" and non-empty extras the
        // prefix is "Target: No slot, " with 17 characters: a range starting at 0 now starts at
        // 17, and the new range covers the first 15, without the comma and blank.
        for (TextColorRange& r : row->Formats) r.Start += int32_t(prefix.size());
        row->Formats.prepend(TextColorRange{0, int32_t(prefix.size() - (row->Extras.isEmpty() ? 0 : 2)), 0xFFC62828u});
        row->Extras.prepend(prefix);
    }
    return row;
}

std::unique_ptr<BreakpointRow> CBreakpointsDataModel::MakeDataRow(const WP& w) const {
    auto row = std::make_unique<BreakpointRow>();
    row->Kind = DataBreakpoint;
    // Copied into fixed-width integers because Identity() takes each field's bytes at the size of
    // its type.
    const int32_t access = w.AccessType, size = w.AccessSize;
    // Address, data, their masks, access type and size together name a data breakpoint, so
    // changing one of them makes a new row, while switching it on or off does not.
    row->Identity = Identity(row->Kind, w.Addr, w.AddrMask, w.Data, w.DataMask, access, size);
    row->Key = KeyOf(row->Identity);
    row->State = uint32_t(w.State);
    row->KindName = QStringLiteral("Data");
    row->LocationText = WpFormatLocation(w);
    row->LocationPath = WpGetLocationText(w);
    row->Extras = WpGetDescription(w);
    return row;
}

std::unique_ptr<BreakpointRow> CBreakpointsDataModel::MakeTraceRow(const TP& t) const {
    auto row = std::make_unique<BreakpointRow>();
    // Any kind other than the stop operation is shown as a trace start.
    row->Kind = t.Kind == TP_OP_STOP_TRACE ? TraceStop : TraceStart;
    row->Identity = Identity(row->Kind, t.Addr);
    row->Key = KeyOf(row->Identity);
    row->State = t.State;
    row->KindName = row->Kind == TraceStop ? QStringLiteral("Trace Stop") : QStringLiteral("Trace Start");
    row->LocationText = TpGetLocationText(t);
    row->LocationPath = TpGetRawLocationText(t);
    return row;
}

void CBreakpointsDataModel::BuildRows() {
    std::vector<std::unique_ptr<BreakpointRow>> fresh;
    for (const CBreakpoint& bp : locMap_) {
        auto row = MakeCodeRow(bp);
        // Child rows follow the order of the line's addresses and are built anew each time; the
        // merge below applies to top-level rows.
        for (const CBreakpoint& member : GetSrcLocAddrBreakpoints(bp)) row->Children.push_back(MakeCodeRow(member));
        fresh.push_back(std::move(row));
    }
    for (const CBreakpoint& bp : addrMap_)
        if (!bp.IsSrcLocMember) fresh.push_back(MakeCodeRow(bp));
    for (const WP& w : dataBreakpoints_) fresh.push_back(MakeDataRow(w));
    for (const TP& t : tracepoints_) fresh.push_back(MakeTraceRow(t));

    // Rows keep their places: old rows first in their old order, new rows after,
    // then grouped by kind. Each new row is taken once, so no row is held twice.
    std::vector<std::unique_ptr<BreakpointRow>> merged;
    // With old rows A, B and fresh rows B, C, A the result is A, B, C. A row that has been taken
    // leaves a null pointer behind, which the test for row skips.
    for (const auto& old : rows_)
        for (auto& row : fresh)
            if (row && row->Identity == old->Identity) {
                merged.push_back(std::move(row));
                break;
            }
    for (auto& row : fresh)
        if (row) merged.push_back(std::move(row));
    // The old rows are freed here, after their identities have served for the comparison.
    rows_.clear();
    // Each pair is a range of Kind values: code breakpoints first, then data breakpoints, then
    // tracepoints. A new kind needs a place in these ranges, since a row outside them is dropped.
    for (auto group : {std::pair<uint32_t, uint32_t>{1, 2}, {3, 3}, {4, 5}})
        for (auto& row : merged)
            if (row && row->Kind >= group.first && row->Kind <= group.second) rows_.push_back(std::move(row));
    // Positions and parent links are set last, once the order is final; parent() and
    // ROLE_RAW_VALUE rely on them. The links stay valid because the rows are heap objects that do
    // not move with the vector.
    for (size_t i = 0; i < rows_.size(); ++i) {
        rows_[i]->Position = int(i);
        rows_[i]->Parent = nullptr;
        for (size_t c = 0; c < rows_[i]->Children.size(); ++c) {
            rows_[i]->Children[c]->Position = int(c);
            rows_[i]->Children[c]->Parent = rows_[i].get();
        }
    }
}

// ---- item model --------------------------------------------------------------------------

QModelIndex CBreakpointsDataModel::index(int row, int column, const QModelIndex& parent) const {
    if (column < 0 || column >= ColumnCount) return QModelIndex();
    // A null row means the parent is the invisible root or an index of another model; the check
    // after this block tells the two apart.
    if (const BreakpointRow* p = RowAt(parent)) {
        if (row < 0 || row >= int(p->Children.size())) return QModelIndex();
        return createIndex(row, column, p->Children[size_t(row)].get());
    }
    if (parent.isValid() || row < 0 || row >= int(rows_.size())) return QModelIndex();
    return createIndex(row, column, rows_[size_t(row)].get());
}

QModelIndex CBreakpointsDataModel::parent(const QModelIndex& index) const {
    const BreakpointRow* row = RowAt(index);
    if (!row || !row->Parent) return QModelIndex();
    // Qt expects parent indexes in column 0, and rowCount() reports children for that column
    // alone.
    return createIndex(row->Parent->Position, 0, row->Parent);
}

int CBreakpointsDataModel::rowCount(const QModelIndex& parent) const {
    if (!parent.isValid()) return int(rows_.size());
    const BreakpointRow* row = RowAt(parent);
    return row && parent.column() == 0 ? int(row->Children.size()) : 0;
}

bool CBreakpointsDataModel::hasChildren(const QModelIndex& parent) const { return rowCount(parent) > 0; }

Qt::ItemFlags CBreakpointsDataModel::flags(const QModelIndex& index) const {
    Qt::ItemFlags f = CTableModel::flags(index);
    // Child rows get a check box too, so one address of a line can be switched on its own.
    if (index.isValid() && index.column() == ColState) f |= Qt::ItemIsUserCheckable;
    return f;
}

QVariant CBreakpointsDataModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole) {
        static const char* const titles[] = {"", "Type", "Location", "Extras"};
        return section >= 0 && section < ColumnCount ? QString::fromLatin1(titles[section]) : QString();
    }
    if (orientation == Qt::Horizontal && role == ROLE_COLUMN_FLAGS) return section == ColState ? 36 : 1;
    return CTableModel::headerData(section, orientation, role);
}

QVariant CBreakpointsDataModel::data(const QModelIndex& index, int role) const {
    const BreakpointRow* row = RowAt(index);
    if (!row) return QVariant();
    const int col = index.column();
    switch (role) {
    case Qt::DisplayRole:
    case ROLE_EXPORT_TEXT:
        if (col == ColType) return row->KindName;
        if (col == ColLocation) return role == Qt::DisplayRole ? row->LocationText : row->LocationPath;
        // Exported extras contain no commas: "a, b" comes out as "a  b", with two blanks.
        if (col == ColExtras) return role == Qt::DisplayRole ? row->Extras : QString(row->Extras).replace(u',', u' ');
        return QString();
    case Qt::DecorationRole:
        if (col != ColType) return QVariant();
        switch (row->Kind) {
        case SrcLocBreakpoint:
        case AddrBreakpoint: return GuiUtil::GetIcon(QStringLiteral("breakpoint-small.png"));
        case DataBreakpoint: return GuiUtil::GetIcon(QStringLiteral("watchpoint-small.png"));
        case TraceStart: return GuiUtil::GetIcon(QStringLiteral("tracepoint-12-start.png"));
        case TraceStop: return GuiUtil::GetIcon(QStringLiteral("tracepoint-12-stop.png"));
        default: return QVariant();
        }
    case Qt::ForegroundRole:
        if (col == ColLocation && row->Parent) return GuiUtil::ShiftColor(GuiUtil::GetTextColor(true), 115);
        return CTableModel::data(index, role);
    case Qt::CheckStateRole:
        if (col != ColState) return QVariant();
        // States other than on and mixed, off among them, show as unchecked.
        return row->State == BP_STATE_ON ? Qt::Checked : row->State == BP_STATE_MIXED ? Qt::PartiallyChecked : Qt::Unchecked;
    case Qt::SizeHintRole: return col == ColState ? QVariant(QSize(30, 0)) : CTableModel::data(index, role);
    // The position counts within the row's parent, so a child and a top-level row can share it;
    // ROLE_ITEM_ID is the value that tells rows apart.
    case ROLE_RAW_VALUE: return row->Position;
    case ROLE_ITEM_ID: return quint64(row->Key);
    case ROLE_TOOLTIP_TITLE_COLUMN: return 2;
    default: return CTableModel::data(index, role);
    }
}

// Turns a click on the box into an enable or disable action with the point's location as its
// parameter. The row's own state is not written; the box follows once Update() has read the new
// state from the device.
bool CBreakpointsDataModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    const BreakpointRow* row = RowAt(index);
    if (!row || index.column() != ColState || (role != Qt::EditRole && role != Qt::CheckStateRole))
        return CTableModel::setData(index, value, role);
    // A partially checked value counts as off, because only Qt::Checked switches the point on.
    const bool on = role == Qt::CheckStateRole ? value.toInt() == Qt::Checked : value.toBool();
    if (row->Kind == SrcLocBreakpoint || row->Kind == AddrBreakpoint) {
        const CBreakpoint bp = GetBreakpointAtIndex(index);
        // The point may have gone since the rows were built; the click is then accepted and
        // nothing is run.
        if (!bp.IsValid()) return true;
        // A line row switches the whole line, while a child or address row switches its single
        // address.
        const int id = bp.HasValidSrcLoc() ? (on ? ID_BREAK_ENABLE_ON_SRC : ID_BREAK_DISABLE_ON_SRC)
                                           : (on ? ID_BREAK_ENABLE : ID_BREAK_DISABLE);
        RunAction(id, bp.GetLocationText());
    } else if (row->Kind == DataBreakpoint) {
        const WP w = GetDataBreakpointAtIndex(index);
        if (!WpIsUsable(w)) return true;
        // A data breakpoint with a symbol name uses the symbol form of the action, others the data
        // form; both get their arguments from WpGetCommandArgs().
        const bool bySymbol = !WpSymbolName(w).isEmpty();
        const int id = bySymbol ? (on ? ID_BREAK_ENABLE_ON_SYMBOL : ID_BREAK_DISABLE_ON_SYMBOL)
                                : (on ? ID_BREAK_ENABLE_ON_DATA : ID_BREAK_DISABLE_ON_DATA);
        // The parameters have to be in place before the action is triggered.
        SetActionParameters(id, WpGetCommandArgs(w));
        TriggerAction(id);
    } else {
        const TP t = GetTracepointAtIndex(index);
        if (!TpIsValid(t)) return true;
        RunAction(on ? ID_TRACE_ENABLE_POINT : ID_TRACE_DISABLE_POINT, TpGetRawLocationText(t));
    }
    return true;
}
