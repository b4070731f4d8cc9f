#pragma once
/// The state of one hex editor without any widget: the geometry of its rows and
/// columns in character cells, the cache of the bytes on screen with their
/// states, the marks of bytes that changed, cursor, selection, the rows to
/// repaint and the writes waiting to be flushed. Every editor owns one, so no
/// two editors share a cursor or a cache. The view sets the pixel sizes; all
/// reads and writes go through the host's HexEditorApi.

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSet>
#include <QVector>

#include <cstdint>

#include "hex_editor_api.h"

/// The target's address space, shared by every hex editor (the latest
/// SetAddressSize wins): 1, 2, 4 or 8 bytes; another size counts as 4.
namespace HexAddressSpace {
void Set(int bytes);
/// False until the first Set: the size is then 4 only by default.
bool Known();
uint32_t Size();
uint64_t Max();
}  // namespace HexAddressSpace

/// A coloured run of cells of one row (a recently changed item or byte).
struct HexHighlight {
    int Column;
    int Length;
    uint32_t TextColour;  ///< ARGB
    bool OnBase;          ///< drawn on the base colour (not a colour of its own)
};

/// Text colour of a change mark by age (1 newest); 0 for ages drawn normally.
uint32_t HexChangeColour(int age);

struct HexPendingWrite {
    uint64_t Address = 0;
    QByteArray Data;
};
/// Touching and overlapping writes merged into one per contiguous span, in
/// address order; where two overlap, the later in address order wins.
QList<HexPendingWrite> CoalescePendingWrites(QList<HexPendingWrite> writes);

class HexViewState {
public:
    // ---- layout (set by the view) ----
    uint8_t ItemSize = 1;       ///< bytes per displayed item: 1, 2, 4, 8
    uint32_t GroupBytes = 8;    ///< an extra blank after every group of this many bytes
    bool BigEndian = false;     ///< items read most significant byte first from the lowest address
    int CharWidth = 1;          ///< pixels of a character cell
    int LineHeight = 1;         ///< pixels of a row
    int TextMargin = 2;         ///< pixels left of column 0
    int ViewWidth = 0;          ///< pixels of the text area
    int ViewHeight = 0;
    bool Visible = false;       ///< a hidden editor reads and paints nothing

    // ---- access ----
    HexEditorApi Api{};
    QObject* AsyncOwner = nullptr;  ///< handed to ReadMemoryAsync
    QByteArray ZoneName;            ///< empty: default zone (at most 127 characters)
    uint8_t AccessWidth = 0;
    bool ForcedRefresh = false;
    bool AutoRefreshActive = false;

    // ---- cache ----
    uint64_t Top = 0;    ///< address of the first byte of the top row
    QByteArray Data;     ///< cached bytes from Top
    QByteArray Status;   ///< their states (HEX_BYTE_*)
    QHash<uint64_t, uint8_t> ChangedBytes;  ///< address -> age of the last change (1 newest, up to 5)
    QSet<int> DirtyRows;                    ///< rows to repaint; empty: all

    // ---- cursor and selection ----
    uint64_t CursorAddress = 0;
    uint8_t CursorSub = 0;  ///< 0 the byte's left digit, 1 its right digit
    bool CursorInCharColumn = false;
    uint64_t SelAnchor = 0, SelEnd = 0, SelLength = 0;
    bool Selecting = false;

    QList<HexPendingWrite> PendingWrites;

    // ---- geometry (character cells) ----
    uint32_t BytesPerRow() const;
    int FullRows() const;
    int VisibleRows() const;
    uint32_t VisibleBytes() const { return BytesPerRow() * uint32_t(VisibleRows()); }
    int CharColumnStart() const;
    uint64_t RowOffset(uint64_t a) const;
    int RowOf(uint64_t a) const;
    int DisplayIndexOf(uint64_t a) const;
    int HexColumnOf(uint64_t a, int sub) const;
    int CharColumnOf(uint64_t a) const;
    uint64_t AddressAt(int row, int col) const;
    int SubPositionAt(int col) const;
    uint64_t AlignToItem(uint64_t a) const;
    /// The cell of a viewport pixel; column -1 left of the text.
    void CellAt(int x, int y, int* row, int* col) const;

    // ---- cache operations ----
    void ResetViewCache();
    /// Reads the bytes on screen through the host (or asks for them in the background).
    void ReloadView();
    /// Merges read bytes into the cache, marks changed bytes and dirty rows.
    void StoreMemoryData(uint64_t a, uint64_t n, const uint8_t* data, const uint8_t* status);
    void ShiftViewCache(int64_t n);
    /// The cache's bytes of [a, a + n); bytes outside the cache not read. 0 when all were cached.
    int CopyRowFromCache(uint64_t a, uint32_t n, QByteArray* data, QByteArray* status) const;
    /// The item of `size` bytes at a, combined by the byte order; false when not cached.
    bool ItemValueAt(uint64_t a, uint32_t size, uint64_t* value) const;
    /// The scroll bar position (0..100) that shows where Top lies.
    int ScrollBarValue() const;

    void MarkAllRowsDirty();
    void ClearChangedBytes();
    void AgeChangedBytes();
    void MarkBytesChanged(uint64_t a, uint64_t n);
    /// The request record of an access of this view.
    HexMemRequest MakeRequest(uint64_t address, uint64_t size) const;
    /// Writes through the host; a failure is reported as "failed to write target memory".
    int WriteTargetMemory(uint64_t address, uint64_t count, const uint8_t* data);
    /// Writes the pending writes, merged, and forgets them. False when one failed.
    bool FlushPendingWrites();

    // ---- selection ----
    uint64_t SelectionLow() const { return SelAnchor < SelEnd ? SelAnchor : SelEnd; }
    uint64_t SelectionHigh() const { return SelAnchor < SelEnd ? SelEnd : SelAnchor; }
    bool HasSelection() const { return SelLength != 0; }
    void SelectRange(uint64_t a, uint64_t n);
    void ClearSelection();
    void NormaliseSelectionToItems();

    // ---- row text ----
    /// The text of the row at rowAddress with `count` bytes from the cache, and its highlights.
    QByteArray FormatRow(uint64_t rowAddress, uint32_t count, QVector<HexHighlight>* highlights) const;
    /// The hex part for `count` bytes (data null: placeholders); highlights start at `column`.
    void FormatHexItems(QByteArray* out, uint64_t first, uint32_t count, const uint8_t* data, const uint8_t* status,
                        int column, QVector<HexHighlight>* highlights) const;
    /// The character part: printable Latin-1 as itself, the rest as '.'.
    void FormatChars(QByteArray* out, uint64_t first, uint32_t count, const uint8_t* data, const uint8_t* status,
                     QVector<HexHighlight>* highlights) const;
    /// Columns of the selection in a view row: hex part and character part, (-1, -1) when none.
    bool HexSelectionColumns(int row, int* first, int* last) const;
    bool CharSelectionColumns(int row, int* first, int* last) const;

    static constexpr int kMaxHighlights = 256;

private:
    int AgeOf(uint64_t a) const;
};
