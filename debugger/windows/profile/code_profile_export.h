#pragma once
/// The code profile export: a fixed-width text report (coverage and profile
/// tables) or a CSV table of functions, source lines or instructions, written
/// from a complete code profile tree grouped by files, limited to the items a
/// list of names selects. Widget-free; the export command and the export dialog
/// drive it. The file is written through a temporary file: on any failure nothing
/// (or the old file) is left, never a truncated one.

#include <QHash>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>

#include "code_profile_tree.h"

enum CP_EXPORT_FLAGS : uint32_t {
    CP_EXPORT_FILE_PATHS = 0x01,
    CP_EXPORT_CSV = 0x02,
    CP_EXPORT_CSV_FUNCS = 0x04,
    CP_EXPORT_CSV_LINES = 0x08,
    CP_EXPORT_CSV_INSTS = 0x10,
    CP_EXPORT_SCOPE_SELECTED = 0x20,
    CP_EXPORT_SCOPE_APP = 0x40,
};

/// The export's selection: tri-state check marks by identity key over the first
/// two levels (files and functions), set from names or by the user.
class CCodeProfileSelection {
public:
    explicit CCodeProfileSelection(const CCodeProfileTree& tree) : tree_(tree) {}
    int GetCheckState(const CP_NODE& node) const;
    /// Checks or unchecks the item and every item below it that counts.
    void SetNodeCheckState(const CP_NODE& node, int state);
    /// The item's own stored state alone (the export dialog's tree sets each shown row).
    void SetState(const CP_NODE& node, int state) { states_.insert(CP_GetKey(node), state); }
    void Clear() { states_.clear(); }
    /// Checks the items the names denote (display text, scoped key text, file name).
    void SelectByNames(const QStringList& names, const CP_NODE& node, int depth);
    /// The key texts of the topmost checked items.
    QStringList GetSelectedNames() const;
    int CountChecked() const;

private:
    void CollectNames(const CP_NODE& node, int depth, QStringList& names) const;
    const CCodeProfileTree& tree_;
    QHash<uint32_t, int> states_;
};

struct CP_EXPORT_CONTEXT {
    QString projectPath;      ///< the open project's file ("" when none)
    QString applicationPath;  ///< the open program file
    /// Progress while writing (value, maximum); pending events may be processed.
    std::function<void(int value, int maximum)> progress;
};

/// Writes the export of the tree (built completely, grouped by files) to path:
/// 0 when written, -1 when the file cannot be written (nothing left behind).
/// `error` receives the reason. An empty path writes an in-memory file; `written`
/// receives the name of the file written (the generated one for an empty path).
int CP_Export(CCodeProfileTree& tree, const QString& path, uint32_t options, const QStringList& names,
              const CP_EXPORT_CONTEXT& ctx, QString* error = nullptr, QString* written = nullptr);

/// Rows of one table of the text report (for tests): a cell of width w with its
/// covered / total / percent fields.
QString CP_ReportCoverageCell(uint64_t covered, uint64_t total, int width);
/// A count as the report writes it: groups of three separated by blanks.
QString CP_ReportCount(uint64_t value);
