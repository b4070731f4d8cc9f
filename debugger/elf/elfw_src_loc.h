#pragma once
/// A place in the program's sources: file number of the program file's file
/// table, line, column and a status word. Line 0 and file 0 or 0xFFFFFFFF mean
/// unknown. The status says why a text gave no place (CSrcLoc::Status).
///
/// Text forms: the id string "3: 120: 7" (display and keys only), the name form
/// "main.c:120:7", the path form "/src/main.c:120:7" and the descriptor (the
/// name form when one file of the program has that name, else the path form).
/// The name, path and descriptor forms read back through Parse. The texts that
/// ask the program's tables (Parse, FromText, the name, path and descriptor
/// forms) are answered in elfw_src_loc_text.cpp.

#include <QHash>
#include <QMetaType>
#include <QString>
#include <cstdint>

struct CSrcLoc {
    /// Why a text gave no location; 1..5 are message catalogue rows 162..166.
    enum Status : uint32_t {
        STATUS_OK = 0,
        STATUS_BAD_DESCRIPTOR = 1,
        STATUS_BAD_FILE = 2,
        STATUS_BAD_LINE = 3,
        STATUS_ADDR_WITHOUT_LINE = 4,
        STATUS_SYMBOL_WITHOUT_LINE = 5,
    };

    uint32_t file = 0;
    uint32_t line = 0;
    uint32_t column = 0;
    uint32_t status = 0;
    bool operator==(const CSrcLoc&) const = default;

    /// Line not 0 and file in 1..0xFFFFFFFE.
    bool IsValid() const { return line != 0 && file - 1u <= 0xFFFFFFFDu; }
    /// The 32-bit key file x 31 + line + 22103 (wrapping) that files and other
    /// tools of the debugger use. Not unique (file 1 line 40 = file 2 line 9):
    /// maps inside the program key by LineKey.
    uint32_t Key() const { return file * 31u + line + 22103u; }
    /// A unique key of (file, line).
    uint64_t LineKey() const { return (uint64_t(file) << 32) | line; }

    /// Parses "file:line[:column]" (file a number, a name or a path; numbers
    /// with 0x / leading-zero prefixes). On failure gives the zero location and
    /// writes 2 (no such file) or 3 (no line number) to *status; a text without
    /// a line part leaves *status untouched.
    /// `warnBadColumn` false: a column that is no number is taken as 0 without
    /// the warning (for a caller that only shows the text, such as the echo of a
    /// command whose own parse warns).
    static CSrcLoc Parse(const QString& text, uint32_t* status, bool warnBadColumn = true);
    /// Resolves a typed location: a descriptor, a hexadecimal code address, or
    /// with `evaluate` an expression naming a symbol (which wins over an
    /// address). An invalid result carries the reason in `status`.
    static CSrcLoc FromText(const QString& text, bool evaluate);

    QString ToIdString() const;
    /// prefix + ":" + line, then ":" + column when the column is not 0.
    QString FormatWithPrefix(const QString& prefix) const;
    QString ToNameString() const;
    QString ToPathString() const;
    QString ToDescriptor() const;

    /// The text of the location's file as the source window holds it (loaded
    /// without a tab first when `openIfNeeded` and the file exists); an empty
    /// text when no source window answers.
    const QString& GetDocumentText(bool openIfNeeded) const;
    /// Character offset of the location in that text, -1 when the line lies
    /// beyond the text's last line break.
    int GetTextOffset() const;

    /// The symbol an expression text names, as a program-file handle (0 when
    /// the text does not evaluate). The symbol layer installs it at start-up.
    using ExpressionSymbolFn = uint64_t (*)(const QString& text);
    static void SetExpressionSymbolSource(ExpressionSymbolFn fn);
    /// The source window's document texts (by location, open-if-needed),
    /// installed by the application's start-up.
    using DocumentTextFn = const QString& (*)(const CSrcLoc& loc, bool openIfNeeded);
    static void SetDocumentTextSource(DocumentTextFn fn);
};
Q_DECLARE_METATYPE(CSrcLoc)

inline size_t qHash(const CSrcLoc& loc, size_t seed = 0) { return qHash(loc.LineKey(), seed); }
