#pragma once
/// The disassembly window's line table: one contiguous address range of target
/// code as rows, each instruction or data item preceded by its annotation rows
/// (the labels that name its address and the source lines that start there).
/// The disassembly text is not stored: rows are painted from the instruction
/// cache. This class holds the table with the view state that moves with it
/// (top row, cursor, selection anchor, pending growth, navigation history) and
/// knows no widgets; the window keeps one process-wide instance and does the
/// painting and scrolling around it.

#include <QList>
#include <QString>
#include <QVector>

#include <cstdint>
#include <functional>
#include <vector>

#include "elfw_src_loc.h"

constexpr uint64_t DASM_NO_ADDR = ~uint64_t{0};

/// One row: an annotation row (label or source line) or an instruction row
/// (text " "). background 0: none; 1..42 an index into the preference colour
/// table; above 42 an RGB value.
struct DisassemblyLine {
    QString text;
    uint32_t foreground = 0;
    uint32_t background = 0;
    uint64_t address = DASM_NO_ADDR;
    CSrcLoc srcLoc;
};

/// The table: start, length in bytes and rows ordered by address.
struct DisassemblyRange {
    uint64_t start = 0;
    uint64_t length = 0;
    QVector<DisassemblyLine> rows;
};

struct DisassemblyHistoryEntry {
    uint64_t top = DASM_NO_ADDR;
    uint64_t cursor = DASM_NO_ADDR;
    bool operator==(const DisassemblyHistoryEntry&) const = default;
};

/// What the table needs of the window and the program around it.
struct DisassemblyTableHooks {
    std::function<int()> visibleRows;          ///< rows that fit the window
    std::function<bool()> annotationsWanted;   ///< Show Source or Show Labels checked
    std::function<QVector<DisassemblyLine>(uint64_t)> annotations;  ///< label and source rows of an address
    std::function<uint32_t()> textColor;       ///< RGB of the default text colour
    std::function<uint64_t()> pc;              ///< the PC, DASM_NO_ADDR when not valid
    std::function<void(const QString&)> warn;  ///< a warning for the log and console
};

class CDisassemblyLineTable {
public:
    /// Entries of the scratch address list: the most instructions one request lists.
    static constexpr uint32_t kMaxListed = 10000;

    explicit CDisassemblyLineTable(DisassemblyTableHooks hooks);

    // ---- the table -------------------------------------------------------------------------
    const DisassemblyRange& Range() const { return range_; }
    int RowCount() const { return int(range_.rows.size()); }
    /// Address of a row; DASM_NO_ADDR outside the table.
    uint64_t GetAddrOfRow(int row) const;
    uint64_t GetFirstAddr() const { return GetAddrOfRow(0); }
    /// True when the next row exists and has the same address.
    bool IsAnnotationRow(int row) const;
    /// The instruction row of an address (after its annotation rows); -1.
    int GetRowOfAddr(uint64_t addr) const;
    /// The nearest row at or above `row` (at most a screen up) that annotates
    /// the next row; -1 when none or annotations are off.
    int FindAnnotationRow(int row) const;
    /// First row of the run of rows above `row` that share its address.
    int GetBlockStartRow(int row) const;

    /// The address rounded down to the instruction alignment; with warn, a
    /// warning names both when they differ.
    uint64_t ReadjustAddr(uint64_t addr, bool warn) const;

    /// Rows for the listed addresses inside [start, end).
    DisassemblyRange BuildRange(uint64_t start, uint64_t end, bool withAnnotations) const;
    static DisassemblyRange MergeRanges(const DisassemblyRange& front, const DisassemblyRange& back);

    /// Lists the instruction addresses of [start, end) into the scratch list and
    /// takes the result over (replace, prepend or append by the pending extension).
    /// False when the listing failed (the table stays).
    bool RequestRange(uint64_t start, uint64_t end);

    /// Replaces the table around addr and puts the top row so that addr shows
    /// with its annotations: false when addr is DASM_NO_ADDR. The caller puts the
    /// cursor on GetRowOfAddr(ReadjustAddr(addr)).
    bool ShowAddr(uint64_t addr, bool fromDisasmStart, bool recordHistory);
    /// Moves the top row so that `row` is in view with its annotations.
    void ScrollToRow(int row);
    /// One tick of the work timer: prepends or appends rows until the view is
    /// covered. True when the timer should run again.
    bool GrowTick();
    /// The empty table, no cursor, top row 0.
    void Clear();

    // ---- view state --------------------------------------------------------------------------
    int top = 0;
    int widest = 0;           ///< widest painted text in pixels
    int pendingExtension = 0; ///< 0 replace, < 0 prepend, > 0 append
    int cursorColumn = -1, cursorRow = -1;
    int anchorColumn = -1, anchorRow = -1;
    uint64_t lastShown = DASM_NO_ADDR;

    /// The cursor's address, else the PC (DASM_NO_ADDR when not valid).
    uint64_t GetCursorAddr() const;
    CSrcLoc GetCursorSrcLoc(const CSrcLoc& pcLoc) const;

    // ---- navigation history ----------------------------------------------------------------
    /// Records the current place (top row and cursor): false when nothing was stored.
    bool PushHistory();
    /// The entries Go Back / Go Forward show, DASM_NO_ADDR top when nothing moves.
    DisassemblyHistoryEntry GoBack();
    DisassemblyHistoryEntry GoForward();
    bool CanGoBack() const { return !history_.isEmpty() && historyPos_ > 0; }
    bool CanGoForward() const { return !history_.isEmpty() && historyPos_ < history_.size() - 1; }
    void ClearHistory() {
        history_.clear();
        historyPos_ = 0;
    }
    const QList<DisassemblyHistoryEntry>& History() const { return history_; }
    int HistoryPos() const { return int(historyPos_); }

private:
    /// Rows of the scratch entries from index `first` that lie in [start, end).
    DisassemblyRange BuildRows(uint32_t first, uint64_t start, uint64_t end, bool withAnnotations) const;
    void TakeOver(uint64_t start, uint64_t end);
    void Failed(uint64_t start, uint64_t end);
    int Visible() const;
    uint32_t MaxInstSize() const;

    DisassemblyTableHooks hooks_;
    DisassemblyRange range_;
    std::vector<uint64_t> scratch_;
    QList<DisassemblyHistoryEntry> history_;
    qsizetype historyPos_ = 0;
};
