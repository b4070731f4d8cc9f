#include "hex_view_state.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {
uint32_t g_addressSize = 4;
uint64_t g_maxAddress = 0xFFFFFFFFull;
bool g_addressSizeKnown = false;

uint64_t ClampAdd(uint64_t a, uint64_t n) {  // a + n, at most MaxAddress
    const uint64_t max = g_maxAddress;
    return (a > max || n > max - a) ? max : a + n;
}
}  // namespace

namespace HexAddressSpace {
void Set(int bytes) {
    if (bytes != 1 && bytes != 2 && bytes != 4 && bytes != 8) bytes = 4;
    g_addressSize = uint32_t(bytes);
    g_maxAddress = bytes == 8 ? ~0ull : (1ull << (8 * bytes)) - 1;
    g_addressSizeKnown = true;
}
bool Known() { return g_addressSizeKnown; }
uint32_t Size() { return g_addressSize; }
uint64_t Max() { return g_maxAddress; }
}  // namespace HexAddressSpace

uint32_t HexChangeColour(int age) {
    switch (age) {
        case 1: return 0xFFFF0000u;
        case 2: return 0xFFAA0000u;
        case 3: return 0xFF770000u;
        default: return 0;
    }
}

QList<HexPendingWrite> CoalescePendingWrites(QList<HexPendingWrite> writes) {
    std::stable_sort(writes.begin(), writes.end(),
                     [](const HexPendingWrite& a, const HexPendingWrite& b) { return a.Address < b.Address; });
    QList<HexPendingWrite> spans;
    for (const HexPendingWrite& w : std::as_const(writes)) {
        if (w.Data.isEmpty()) continue;
        if (!spans.isEmpty()) {
            HexPendingWrite& span = spans.last();
            const uint64_t end = span.Address + uint64_t(span.Data.size());
            if (w.Address <= end) {
                const qsizetype offset = qsizetype(w.Address - span.Address);
                const qsizetype needed = offset + w.Data.size();
                if (needed > span.Data.size()) span.Data.resize(needed);
                std::memcpy(span.Data.data() + offset, w.Data.constData(), size_t(w.Data.size()));
                continue;
            }
        }
        spans << w;
    }
    return spans;
}

// ---- geometry ----------------------------------------------------------------

uint32_t HexViewState::BytesPerRow() const {
    if (CharWidth <= 0 || ItemSize == 0) return 0;
    const uint32_t cols = uint32_t(uint16_t(ViewWidth)) / uint32_t(CharWidth);
    if (cols <= 24) return 0;
    const uint32_t a = HexAddressSpace::Size();
    const float divisor = 1.0f / float(GroupBytes ? GroupBytes : 1) + (1.0f / float(ItemSize) + 3.0f);
    const uint32_t r = uint32_t(float(cols - 2 * a - 3) / divisor);
    if (r >= 65536) return r;
    uint32_t p = 1;
    while (p * 2 <= r) p *= 2;
    return p;
}

int HexViewState::FullRows() const { return LineHeight > 0 ? int(uint16_t(ViewHeight)) / LineHeight : 0; }

int HexViewState::VisibleRows() const { return Visible ? FullRows() + 1 : 0; }

int HexViewState::CharColumnStart() const {
    const int a = int(HexAddressSpace::Size());
    const uint32_t b = BytesPerRow();
    const uint32_t n = ItemSize ? b / ItemSize : 0;
    if (ItemSize == 0 || n == 0) return 2 * a + 4;
    const uint32_t x = GroupBytes && b / GroupBytes > 0 ? b / GroupBytes - 1 : 0;
    return int(2 * a + 3 + 2 * b + n + x);
}

uint64_t HexViewState::RowOffset(uint64_t a) const {
    const uint64_t b = BytesPerRow();
    return b ? (a - Top % b) % b : 0;
}

int HexViewState::RowOf(uint64_t a) const {
    const uint64_t b = BytesPerRow();
    if (b == 0 || a < Top) return -1;
    const uint64_t q = (a - Top) / b;
    return q <= 0x7FFFFFFF ? int(q) : -1;
}

int HexViewState::DisplayIndexOf(uint64_t a) const {
    if (ItemSize == 0) return 0;
    const int inItem = int(RowOffset(a) % ItemSize);
    return BigEndian ? inItem : ItemSize - 1 - inItem;
}

int HexViewState::HexColumnOf(uint64_t a, int sub) const {
    if (ItemSize == 0) return 0;
    const uint64_t o = RowOffset(a);
    const int i = int(o / ItemSize);
    const int d = DisplayIndexOf(a);
    const int g = GroupBytes ? int(o / GroupBytes) : 0;
    return sub + 2 * (int(HexAddressSpace::Size()) + ItemSize * i + d + 1) + g + i;
}

int HexViewState::CharColumnOf(uint64_t a) const { return CharColumnStart() + int(RowOffset(a)); }

uint64_t HexViewState::AlignToItem(uint64_t a) const {
    if (ItemSize == 0) return a;
    const uint64_t back = RowOffset(a) % ItemSize;
    return a >= back ? a - back : 0;
}

uint64_t HexViewState::AddressAt(int row, int col) const {
    const int64_t a = HexAddressSpace::Size(), s = ItemSize, b = BytesPerRow();
    const int64_t n = s ? b / s : 0;
    int64_t e = 0, f = 0, g = -1;
    if (col >= 2 * a + 2) {
        e = col - 2 * a - 2;
        g = col - 2 * a - 4;
        const int64_t h = 2 * s + 1;
        if (s != 0 && n != 0) g = col - CharColumnStart();
        if (s != 0) {
            const int64_t p = (int64_t(GroupBytes) / s) * h + 1;
            if (p > 0) e -= e / p;
        }
        f = int64_t(float(e) / float(h));
        e %= h;
    }
    const int64_t q = BigEndian ? e : 2 * s - e - 1;
    const int64_t d = s * f + q / 2;
    const int64_t offset = d < b ? d : g;
    const uint64_t base = Top + uint64_t(int64_t(row) * b);
    if (offset < 0) return base >= uint64_t(-offset) ? base - uint64_t(-offset) : 0;
    return ClampAdd(base, uint64_t(offset));
}

int HexViewState::SubPositionAt(int col) const {
    const int a = int(HexAddressSpace::Size());
    if (col < 2 * a + 2 || col >= CharColumnStart()) return 1;
    int x = col - 2 * a - 2;
    const int h = 2 * ItemSize + 1;
    if (ItemSize) {
        const int p = int(GroupBytes / ItemSize) * h + 1;
        if (p > 0) x -= x / p;
    }
    if ((x + 1) % h == 0) return 1;
    return (x % h) % 2;
}

void HexViewState::CellAt(int x, int y, int* row, int* col) const {
    if (LineHeight <= 0 || CharWidth <= 0) {
        *row = 0, *col = -1;
        return;
    }
    *row = y / LineHeight;
    *col = (x - TextMargin) / CharWidth;
    if (x - TextMargin < 0) *col = -1;
}

// ---- cache -------------------------------------------------------------------

void HexViewState::ResetViewCache() {
    Data.fill(0);
    Status.fill(char(HEX_BYTE_NOT_READ));
}

HexMemRequest HexViewState::MakeRequest(uint64_t address, uint64_t size) const {
    HexMemRequest r;
    std::memset(&r, 0, sizeof r);
    r.Address = address;
    r.Size = size;
    r.ChunkSize = BytesPerRow();
    r.AccessWidth = AccessWidth;
    r.Forced = (ForcedRefresh || AutoRefreshActive) ? 1 : 0;
    std::strncpy(r.Zone, ZoneName.left(63).constData(), 63);
    return r;
}

void HexViewState::ReloadView() {
    const uint64_t max = HexAddressSpace::Max();
    uint64_t l = VisibleBytes();
    if (Top > max) l = 0;  // past the end of the address space: nothing to read
    else if (max - l < Top) l = max - Top + 1;
    if (l == 0) {
        MarkAllRowsDirty();
        return;
    }
    const HexMemRequest request = MakeRequest(Top, l);
    if (Api.ReadMemoryAsync) {
        Api.ReadMemoryAsync(AsyncOwner, &request);
        return;
    }
    QByteArray data = QByteArray(qsizetype(l), '\0');
    QByteArray status = QByteArray(qsizetype(l), char(HEX_BYTE_NOT_READ));
    if (Api.ReadMemory)
        Api.ReadMemory(&request, reinterpret_cast<uint8_t*>(data.data()), reinterpret_cast<uint8_t*>(status.data()));
    StoreMemoryData(Top, l, reinterpret_cast<const uint8_t*>(data.constData()),
                    reinterpret_cast<const uint8_t*>(status.constData()));
}

void HexViewState::StoreMemoryData(uint64_t a, uint64_t n, const uint8_t* data, const uint8_t* status) {
    if (n == 0 || n > 0x7FFFFFFF || !data || !status) return;
    const uint64_t max = HexAddressSpace::Max();
    const uint64_t last = ClampAdd(a, n - 1);
    const uint32_t v = VisibleBytes();
    if (v != 0) {
        const bool overlaps = !Data.isEmpty() && Top <= max && a <= ClampAdd(Top, uint64_t(Data.size()) - 1) && last >= Top;
        if (uint32_t(Data.size()) == v && !overlaps) return;
        if (uint32_t(Data.size()) != v) {
            const qsizetype old = Data.size();
            Data.resize(v);
            Status.resize(v);
            if (qsizetype(v) > old) {
                std::memset(Data.data() + old, 0, size_t(qsizetype(v) - old));
                std::memset(Status.data() + old, HEX_BYTE_NOT_READ, size_t(qsizetype(v) - old));
            }
        }
    } else {
        Data.clear();
        Status.clear();
        ClearChangedBytes();
        return;
    }
    if (Top > max) return;
    const uint64_t cacheLast = ClampAdd(Top, uint64_t(Data.size()) - 1);
    const uint64_t from = std::max(a, Top), to = std::min(last, cacheLast);
    QSet<int> dirty = DirtyRows;
    const uint64_t b = BytesPerRow();
    for (int i = 0; i < VisibleRows() && b; ++i) {
        const uint64_t rowStart = ClampAdd(Top, uint64_t(i) * b), rowEnd = ClampAdd(rowStart, b - 1);
        const uint64_t lo = std::max(rowStart, from), hi = std::min(rowEnd, to);
        if (lo > hi || from > to) continue;
        for (uint64_t x = lo; x <= hi; ++x) {
            const uint8_t cached = uint8_t(Status[qsizetype(x - Top)]);
            if (cached == HEX_BYTE_NOT_READ || cached == HEX_BYTE_UNREADABLE ||
                uint8_t(Data[qsizetype(x - Top)]) != data[x - a]) {
                dirty.insert(i);
                break;
            }
            if (x == hi) break;
        }
    }
    if (from <= to) {
        for (uint64_t x = from;; ++x) {
            const qsizetype c = qsizetype(x - Top);
            if (status[x - a] == HEX_BYTE_VALID && uint8_t(Status[c]) == HEX_BYTE_VALID && uint8_t(Data[c]) != data[x - a])
                ChangedBytes[x] = 1;
            Data[c] = char(data[x - a]);
            Status[c] = char(status[x - a]);
            if (x == to) break;
        }
    }
    DirtyRows = dirty;
}

void HexViewState::ShiftViewCache(int64_t n) {
    const int64_t size = Data.size();
    if (n == 0 || size == 0) return;
    const int64_t requested = n;
    if (size < std::llabs(n)) n = n > 0 ? size : -size;
    if (n > 0 && HexAddressSpace::Max() < uint64_t(n)) n = int64_t(HexAddressSpace::Max());
    if (n <= 0 && Top < uint64_t(std::llabs(requested))) n = -int64_t(Top);
    const int64_t k = std::llabs(n), keep = size - k;
    if (k == 0) return;
    if (n > 0) {
        Top += uint64_t(n);
        std::memmove(Data.data(), Data.constData() + k, size_t(keep));
        std::memmove(Status.data(), Status.constData() + k, size_t(keep));
        std::memset(Data.data() + keep, 0, size_t(k));
        std::memset(Status.data() + keep, HEX_BYTE_NOT_READ, size_t(k));
    } else {
        Top -= uint64_t(k);
        std::memmove(Data.data() + k, Data.constData(), size_t(keep));
        std::memmove(Status.data() + k, Status.constData(), size_t(keep));
        std::memset(Data.data(), 0, size_t(k));
        std::memset(Status.data(), HEX_BYTE_NOT_READ, size_t(k));
    }
}

int HexViewState::CopyRowFromCache(uint64_t a, uint32_t n, QByteArray* data, QByteArray* status) const {
    data->fill(0, n);
    status->fill(char(HEX_BYTE_NOT_READ), n);
    if (n == 0xFFFFFFFFu) return -1;
    bool all = true;
    for (uint32_t i = 0; i < n; ++i) {
        const uint64_t x = a + i;
        if (x >= Top && x - Top < uint64_t(Data.size())) {
            (*data)[i] = Data[qsizetype(x - Top)];
            (*status)[i] = Status[qsizetype(x - Top)];
        } else {
            all = false;
        }
    }
    return all ? 0 : -1;
}

bool HexViewState::ItemValueAt(uint64_t a, uint32_t size, uint64_t* value) const {
    *value = 0;
    if (Data.isEmpty() || a < Top || size == 0 || size > 8) return false;
    if (a - Top + size > uint64_t(Data.size())) return false;
    uint64_t v = 0;
    for (uint32_t i = 0; i < size; ++i) {
        const uint32_t k = BigEndian ? i : size - 1 - i;  // most significant first
        v = v << 8 | uint8_t(Data[qsizetype(a - Top + k)]);
    }
    *value = v;
    return true;
}

int HexViewState::ScrollBarValue() const {
    const float denominator = float(HexAddressSpace::Max()) - (float(VisibleBytes()) - float(BytesPerRow()));
    if (denominator <= 0.0f) return 0;
    return std::clamp(int(float(Top) / denominator * 100.0f), 0, 100);
}

void HexViewState::MarkAllRowsDirty() {
    DirtyRows.clear();
    for (int i = 0; i < VisibleRows(); ++i) DirtyRows.insert(i);
}

void HexViewState::ClearChangedBytes() {
    ChangedBytes.clear();
    MarkAllRowsDirty();
}

void HexViewState::AgeChangedBytes() {
    const uint32_t b = BytesPerRow();
    for (auto it = ChangedBytes.begin(); it != ChangedBytes.end(); ++it) {
        if (it.value() <= 4) ++it.value();
        const uint64_t x = it.key();
        if (it.value() <= 4 && b && x >= Top && x - Top < uint64_t(Data.size())) DirtyRows.insert(int((x - Top) / b));
    }
}

void HexViewState::MarkBytesChanged(uint64_t a, uint64_t n) {
    for (uint64_t i = 0; i < n; ++i) ChangedBytes[a + i] = 1;
}

int HexViewState::WriteTargetMemory(uint64_t address, uint64_t count, const uint8_t* data) {
    int result = -1;
    if (Api.WriteMemory && count != 0 && data) {
        const HexMemRequest request = MakeRequest(address, count);
        result = Api.WriteMemory(&request, data);
        if (result >= 0) return result;
    }
    if (Api.ShowMessage) Api.ShowMessage(QStringLiteral("failed to write target memory"), 2);
    return result;
}

bool HexViewState::FlushPendingWrites() {
    const QList<HexPendingWrite> spans = CoalescePendingWrites(PendingWrites);
    PendingWrites.clear();
    bool ok = true;
    for (const HexPendingWrite& span : spans)
        ok = WriteTargetMemory(span.Address, uint64_t(span.Data.size()),
                               reinterpret_cast<const uint8_t*>(span.Data.constData())) >= 0 && ok;
    return ok;
}

// ---- selection ---------------------------------------------------------------

void HexViewState::SelectRange(uint64_t a, uint64_t n) {
    if (n == 0) return;
    SelAnchor = a;
    SelEnd = ClampAdd(a, n - 1);
    SelLength = SelEnd - SelAnchor + 1;
    Selecting = false;
    MarkAllRowsDirty();
}

void HexViewState::ClearSelection() {
    SelAnchor = SelEnd = SelLength = 0;
    Selecting = false;
    MarkAllRowsDirty();
}

void HexViewState::NormaliseSelectionToItems() {
    const uint64_t max = HexAddressSpace::Max();
    if (SelEnd < SelAnchor) {
        SelAnchor = std::min(max, AlignToItem(SelAnchor) + ItemSize - 1);
        SelEnd = AlignToItem(SelEnd);
    } else {
        SelEnd = std::min(max, AlignToItem(SelEnd) + ItemSize - 1);
        SelAnchor = AlignToItem(SelAnchor);
    }
    SelLength = SelectionHigh() - SelectionLow() + 1;
}

bool HexViewState::HexSelectionColumns(int row, int* first, int* last) const {
    *first = *last = -1;
    const uint64_t b = BytesPerRow();
    if (!HasSelection() || b == 0 || row < 0) return false;
    const uint64_t lo = SelectionLow(), hi = SelectionHigh();
    if (hi < Top) return false;
    const uint64_t rowStart = Top + uint64_t(row) * b, rowEnd = rowStart + b - 1;
    if (lo > rowEnd || hi < rowStart) return false;
    const int a = int(HexAddressSpace::Size());
    if (lo <= rowStart && hi >= rowEnd) {
        const uint32_t n = b / ItemSize, x = GroupBytes && b / GroupBytes > 0 ? b / GroupBytes - 1 : 0;
        *first = 2 * a + 2;
        *last = 2 * a + 1 + int(2 * b + (n - 1) + x);
        return true;
    }
    const uint64_t from = std::max(lo, rowStart), to = std::min(hi, rowEnd);
    int mn = INT32_MAX, mx = -1;
    for (uint64_t x = from;; ++x) {
        mn = std::min({mn, HexColumnOf(x, 0), HexColumnOf(x, 1)});
        mx = std::max({mx, HexColumnOf(x, 0), HexColumnOf(x, 1)});
        if (x == to) break;
    }
    *first = mn, *last = mx;
    return true;
}

bool HexViewState::CharSelectionColumns(int row, int* first, int* last) const {
    *first = *last = -1;
    const uint64_t b = BytesPerRow();
    if (!HasSelection() || b == 0 || row < 0) return false;
    const uint64_t lo = SelectionLow(), hi = SelectionHigh();
    if (hi < Top) return false;
    const uint64_t rowStart = Top + uint64_t(row) * b, rowEnd = rowStart + b - 1;
    if (lo > rowEnd || hi < rowStart) return false;
    const int c0 = CharColumnStart();
    *first = c0 + int(lo > rowStart ? lo - rowStart : 0);
    *last = c0 + int(b) - 1 - int(hi < rowEnd ? rowEnd - hi : 0);
    return true;
}

// ---- row text ----------------------------------------------------------------

int HexViewState::AgeOf(uint64_t a) const { return ChangedBytes.value(a, 0); }

void HexViewState::FormatHexItems(QByteArray* out, uint64_t first, uint32_t count, const uint8_t* data,
                                  const uint8_t* status, int column, QVector<HexHighlight>* highlights) const {
    static const char kDigits[] = "0123456789ABCDEF";
    const int s = ItemSize ? ItemSize : 1;
    const uint32_t items = count / uint32_t(s);
    for (uint32_t i = 0; i < items; ++i) {
        const uint32_t at = i * uint32_t(s);
        const uint8_t state = data ? status[at] : uint8_t(HEX_BYTE_NOT_READ);
        if (state == HEX_BYTE_NOT_READ || state == HEX_BYTE_UNREADABLE) {
            out->append(2 * s, state == uint8_t(HEX_BYTE_NOT_READ) ? '.' : '-');
        } else {
            for (int k = 0; k < s; ++k) {  // most significant byte first
                const uint8_t byte = data[at + uint32_t(BigEndian ? k : s - 1 - k)];
                out->append(kDigits[byte >> 4]);
                out->append(kDigits[byte & 15]);
            }
            if (highlights) {
                int age = 4;
                for (int k = 0; k < s; ++k) {
                    const int g = AgeOf(first + at + uint32_t(k));
                    if (g != 0) age = std::min(age, g);
                }
                if (HexChangeColour(age) && highlights->size() < kMaxHighlights)
                    highlights->append({column, 2 * s, HexChangeColour(age), true});
            }
        }
        out->append(' ');
        column += 2 * s + 1;
        if (GroupBytes > 0 && i + 1 < items && ((i + 1) * uint32_t(s)) % GroupBytes == 0) {
            out->append(' ');
            ++column;
        }
    }
}

void HexViewState::FormatChars(QByteArray* out, uint64_t first, uint32_t count, const uint8_t* data,
                               const uint8_t* status, QVector<HexHighlight>* highlights) const {
    const int c0 = CharColumnStart();
    for (uint32_t i = 0; i < count; ++i) {
        char c = '.';
        if (data && status[i] == HEX_BYTE_VALID) {
            const uint8_t byte = data[i];
            if (!(byte < 0x20 || byte == 0x7F || (byte >= 0x80 && byte <= 0xA0) || byte == 0xAD)) c = char(byte);
        }
        out->append(c);
        if (highlights && data) {
            const uint32_t colour = HexChangeColour(AgeOf(first + i));
            if (colour && highlights->size() < kMaxHighlights) highlights->append({c0 + int(i), 1, colour, true});
        }
    }
}

QByteArray HexViewState::FormatRow(uint64_t rowAddress, uint32_t count, QVector<HexHighlight>* highlights) const {
    QByteArray text;
    if (count == 0) return text;
    const uint32_t a = HexAddressSpace::Size();
    const uint64_t max = HexAddressSpace::Max();
    text.reserve(int(2 * a + 6 + 5 * count));  // sized from the row, whatever its width
    static const char kDigits[] = "0123456789ABCDEF";
    for (int i = int(2 * a) - 1; i >= 0; --i) text.append(kDigits[(rowAddress >> (4 * i)) & 15]);
    text.append("  ");
    QByteArray data, status;
    const bool available = !(max - count + 1 < rowAddress);
    if (available) CopyRowFromCache(rowAddress, count, &data, &status);
    const auto* d = available ? reinterpret_cast<const uint8_t*>(data.constData()) : nullptr;
    const auto* s = available ? reinterpret_cast<const uint8_t*>(status.constData()) : nullptr;
    FormatHexItems(&text, rowAddress, count, d, s, int(2 * a + 2), highlights);
    text.append(' ');
    FormatChars(&text, rowAddress, count, d, s, highlights);
    return text;
}
