#include "disassembly_lines.h"

#include <algorithm>
#include <utility>

#include "core_layer.h"
#include "instinfo.h"

namespace {

QString Hex(uint64_t v, int digits) {
    return QStringLiteral("0x") + QString::number(v, 16).toUpper().rightJustified(digits, QLatin1Char('0'));
}

}  // namespace

CDisassemblyLineTable::CDisassemblyLineTable(DisassemblyTableHooks hooks)
    : hooks_(std::move(hooks)), scratch_(kMaxListed, DASM_NO_ADDR) {}

int CDisassemblyLineTable::Visible() const { return hooks_.visibleRows ? std::max(0, hooks_.visibleRows()) : 0; }

uint32_t CDisassemblyLineTable::MaxInstSize() const { return std::max(1u, CORE_LayerInfo().maxInstLen); }

uint64_t CDisassemblyLineTable::GetAddrOfRow(int row) const {
    return row >= 0 && row < RowCount() ? range_.rows[row].address : DASM_NO_ADDR;
}

bool CDisassemblyLineTable::IsAnnotationRow(int row) const {
    if (row < 0 || row >= RowCount()) return false;
    if (row + 1 == RowCount()) return range_.rows[row].address == DASM_NO_ADDR;
    return range_.rows[row + 1].address == range_.rows[row].address;
}

int CDisassemblyLineTable::GetRowOfAddr(uint64_t addr) const {
    if (addr == DASM_NO_ADDR || range_.rows.isEmpty()) return -1;
    const auto& rows = range_.rows;
    const auto it = std::lower_bound(rows.begin(), rows.end(), addr,
                                     [](const DisassemblyLine& l, uint64_t a) { return l.address < a; });
    if (it == rows.end() || it->address != addr) return -1;
    const int first = int(it - rows.begin());
    int last = first;
    while (last + 1 < RowCount() && rows[last + 1].address == addr) ++last;
    // A run longer than a screen (many labels at one address) keeps its first row.
    return last - first > Visible() ? first : last;
}

int CDisassemblyLineTable::FindAnnotationRow(int row) const {
    if (!hooks_.annotationsWanted || !hooks_.annotationsWanted()) return -1;
    for (int step = 0, r = row; step < Visible() && r >= 0; ++step, --r)
        if (r + 1 < RowCount() && r < RowCount() && range_.rows[r + 1].address == range_.rows[r].address) return r;
    return -1;
}

int CDisassemblyLineTable::GetBlockStartRow(int row) const {
    const uint64_t a = GetAddrOfRow(row);
    if (a == DASM_NO_ADDR) return row;
    int r = row;
    for (int step = 0; step < Visible() && r > 0 && range_.rows[r - 1].address == a; ++step) --r;
    return r;
}

uint64_t CDisassemblyLineTable::ReadjustAddr(uint64_t addr, bool warn) const {
    if (addr == DASM_NO_ADDR) return addr;
    const uint32_t align = std::max(1u, CORE_LayerInfo().instAlign);
    const uint64_t aligned = addr - addr % align;
    if (warn && aligned != addr && hooks_.warn) {
        const int digits = 2 * int(std::max(1u, CORE_LayerInfo().addrSize));
        hooks_.warn(QStringLiteral("Disassembly: input address %1 does not point to start of an instruction or data item. "
                                   "Readjusted to %2.")
                        .arg(Hex(addr, digits), Hex(aligned, 1)));
    }
    return aligned;
}

DisassemblyRange CDisassemblyLineTable::BuildRange(uint64_t start, uint64_t end, bool withAnnotations) const {
    return BuildRows(0, start, end, withAnnotations);
}

DisassemblyRange CDisassemblyLineTable::BuildRows(uint32_t first, uint64_t start, uint64_t end, bool withAnnotations) const {
    DisassemblyRange out;
    if (start >= end) return out;
    const uint32_t color = hooks_.textColor ? hooks_.textColor() : 0;
    for (uint32_t i = first; i < kMaxListed; ++i) {
        const uint64_t a = scratch_[i];
        if (a < start || a >= end) break;  // unfilled entries are all ones
        if (withAnnotations && hooks_.annotations) out.rows += hooks_.annotations(a);
        DisassemblyLine row;
        row.text = QStringLiteral(" ");
        row.foreground = color;
        row.address = a;
        out.rows.append(row);
    }
    if (out.rows.isEmpty()) return out;
    const uint64_t last = out.rows.last().address;
    out.start = out.rows.first().address;
    const uint64_t size = std::max<uint64_t>(std::max(1u, CORE_LayerInfo().minInstLen), CORE_GetInstSize(last));
    const uint64_t endAddr = last + size < last ? DASM_NO_ADDR : last + size;
    out.length = endAddr > out.start ? endAddr - out.start : 0;
    return out;
}

DisassemblyRange CDisassemblyLineTable::MergeRanges(const DisassemblyRange& front, const DisassemblyRange& back) {
    if (front.rows.isEmpty()) return back;
    if (back.rows.isEmpty()) return front;
    DisassemblyRange out;
    out.start = front.start;
    const uint64_t backEnd = back.start + back.length < back.start ? DASM_NO_ADDR : back.start + back.length;
    out.length = backEnd > front.start ? backEnd - front.start : 0;
    const uint64_t cut = back.rows.first().address;
    out.rows = front.rows;
    while (!out.rows.isEmpty() && out.rows.last().address >= cut) out.rows.removeLast();
    out.rows += back.rows;
    return out;
}

bool CDisassemblyLineTable::RequestRange(uint64_t start, uint64_t end) {
    std::fill(scratch_.begin(), scratch_.end(), DASM_NO_ADDR);
    if (INSTINFO_ListInsts(start, end, kMaxListed, scratch_.data()) < 0) {
        Failed(start, end);
        return false;
    }
    TakeOver(start, end);
    return true;
}

void CDisassemblyLineTable::TakeOver(uint64_t start, uint64_t end) {
    const bool annotations = hooks_.annotationsWanted && hooks_.annotationsWanted();
    const int visible = Visible();
    if (pendingExtension == 0) {
        const uint64_t anchorAddr = GetAddrOfRow(anchorRow), cursorAddr = GetAddrOfRow(cursorRow);
        range_ = BuildRange(start, end, annotations);
        top = 0;
        if (top + visible >= RowCount()) top = RowCount() - visible;
        if (anchorRow != -1 || cursorRow != -1) {
            anchorRow = GetRowOfAddr(anchorAddr);
            cursorRow = GetRowOfAddr(cursorAddr);
        }
    } else if (pendingExtension < 0) {
        const DisassemblyRange front = BuildRange(start, end, annotations);
        range_ = MergeRanges(front, range_);
        const int n = int(front.rows.size());
        top += n;
        // A cursor above the first row (row -1) moves with its rows too.
        if (anchorRow != -1 || anchorColumn != -1) anchorRow += n;
        if (cursorRow != -1 || cursorColumn != -1) cursorRow += n;
    } else {
        // Appended in place: copying the whole table for every step would make
        // scrolling through a large program quadratic. Where the new listing meets
        // the table's last instruction, the rows before it are the table's own:
        // only the rows from there on are built.
        const uint64_t last = GetAddrOfRow(RowCount() - 1);
        uint32_t from = 0;
        while (from < kMaxListed && scratch_[from] < last && scratch_[from] >= start) ++from;
        const bool inStep = from < kMaxListed && scratch_[from] == last && from > 0;
        DisassemblyRange back = BuildRows(inStep ? from : 0, inStep ? last : start, end, annotations);
        if (range_.rows.isEmpty()) {
            range_ = std::move(back);
        } else if (!back.rows.isEmpty()) {
            const uint64_t cut = back.rows.first().address;
            while (!range_.rows.isEmpty() && range_.rows.last().address >= cut) range_.rows.removeLast();
            const uint64_t backEnd = back.start + back.length < back.start ? DASM_NO_ADDR : back.start + back.length;
            range_.length = backEnd > range_.start ? backEnd - range_.start : 0;
            range_.rows += back.rows;
        }
        if (top + visible >= RowCount()) top = RowCount() - visible;
    }
    pendingExtension = 0;
}

void CDisassemblyLineTable::Failed(uint64_t start, uint64_t end) {
    const int visible = Visible();
    if (end - start == uint64_t(4) * uint64_t(visible)) {
        top = 0;
    } else if (!range_.rows.isEmpty() && GetFirstAddr() < start) {
        if (top + visible >= RowCount()) top = RowCount() - visible;
    } else {
        top = 0;
        if (cursorRow < 0 && cursorColumn >= 0) cursorRow = 0;
    }
    pendingExtension = 0;
}

bool CDisassemblyLineTable::ShowAddr(uint64_t addr, bool fromDisasmStart, bool recordHistory) {
    if (addr == DASM_NO_ADDR) return false;
    if (recordHistory) PushHistory();
    const uint64_t c = ReadjustAddr(addr, false);
    lastShown = c;
    const uint64_t start = fromDisasmStart ? INSTINFO_GetDisasmStart(c) : c;
    const uint64_t span = uint64_t(MaxInstSize()) * uint64_t(std::max(1, Visible()));
    const uint64_t end = c + span < c ? DASM_NO_ADDR : c + span;
    pendingExtension = 0;
    RequestRange(start, end);
    widest = 0;
    const int g = GetRowOfAddr(c);
    const int a = FindAnnotationRow(g);
    top = std::max(0, GetBlockStartRow(a == -1 ? g : a));
    return true;
}

void CDisassemblyLineTable::ScrollToRow(int row) {
    const int visible = Visible();
    const int annotation = FindAnnotationRow(row);
    const int b = GetBlockStartRow(annotation == -1 ? row : annotation);
    if (b - top < 0 || b - top >= visible - 1) {
        top = b;
    } else if (row - top >= 0 && row - top < visible - 1) {
        // already in view
    } else {
        top = row - b < visible - 2 ? b : row;
    }
}

bool CDisassemblyLineTable::GrowTick() {
    if (range_.rows.isEmpty()) return false;
    const uint32_t maxInst = MaxInstSize();
    const int visible = Visible();
    bool applied = false;
    const int rowsBefore = RowCount();
    const uint64_t first = GetFirstAddr();
    if (top < 0 && first != DASM_NO_ADDR) {
        const uint64_t bytes = uint64_t(-int64_t(top)) * maxInst;
        const uint64_t from = INSTINFO_GetDisasmStart(first < bytes ? 0 : first - bytes);
        pendingExtension = -int((first - std::min(from, first)) / maxInst);
        RequestRange(from, first);
        applied = true;
    }
    const uint64_t last = GetAddrOfRow(RowCount() - 1);
    if (RowCount() < top + visible && last != DASM_NO_ADDR) {
        // The end of the address space of the core, not only of 32-bit cores.
        const uint64_t limit = CORE_LayerInfo().addrSize == 8 ? DASM_NO_ADDR : 0xFFFFFFFFull;
        const uint64_t from = INSTINFO_GetDisasmStart(last);
        const uint64_t want = uint64_t(top + visible - RowCount() + 1) * maxInst;
        const uint64_t end = last > limit - std::min(want, limit) ? limit : last + want;
        pendingExtension = std::max(1, int((end - std::min(end, last)) / maxInst));
        RequestRange(from, end);
        applied = true;
    }
    // At the ends of the address space a request adds nothing: stop there.
    return applied && (RowCount() != rowsBefore || top < 0);
}

void CDisassemblyLineTable::Clear() {
    cursorColumn = cursorRow = anchorColumn = anchorRow = -1;
    top = 0;
    widest = 0;
    pendingExtension = 0;
    range_ = DisassemblyRange{};
}

uint64_t CDisassemblyLineTable::GetCursorAddr() const {
    if (cursorRow == -1 && cursorColumn == -1) return hooks_.pc ? hooks_.pc() : DASM_NO_ADDR;
    return GetAddrOfRow(cursorRow);
}

CSrcLoc CDisassemblyLineTable::GetCursorSrcLoc(const CSrcLoc& pcLoc) const {
    if (cursorRow == -1 && cursorColumn == -1) return pcLoc;
    return cursorRow >= 0 && cursorRow < RowCount() ? range_.rows[cursorRow].srcLoc : CSrcLoc{};
}

bool CDisassemblyLineTable::PushHistory() {
    const DisassemblyHistoryEntry entry{GetAddrOfRow(top), GetCursorAddr()};
    if (historyPos_ < history_.size()) {
        // Inside the history: the entry at the position already holds this place.
        history_.resize(historyPos_ + 1);
        historyPos_ = history_.size();
        return true;
    }
    const bool stored = history_.isEmpty() || !(history_.last() == entry);
    if (stored) history_.append(entry);
    historyPos_ = history_.size();
    return stored;
}

DisassemblyHistoryEntry CDisassemblyLineTable::GoBack() {
    if (history_.isEmpty()) return {};
    if (historyPos_ >= history_.size()) {
        const bool stored = PushHistory();
        historyPos_ = history_.size() - (stored ? 2 : 1);
    } else {
        --historyPos_;
    }
    historyPos_ = std::max<qsizetype>(0, historyPos_);
    return history_[historyPos_];
}

DisassemblyHistoryEntry CDisassemblyLineTable::GoForward() {
    if (history_.isEmpty()) return {};
    ++historyPos_;
    if (historyPos_ < history_.size()) return history_[historyPos_];
    historyPos_ = history_.size();
    return {};
}
