#pragma once
/// One source file of the program as the Source Files window lists it: its file
/// id, code range, code size, instruction and code-line counts, names and
/// whether it exists. Built from a path through the program-file queries; no
/// widgets.

#include <QString>

#include <cstdint>

struct SourceFileRow {
    uint32_t FileId = 0;
    uint64_t CodeStart = ~0ull;
    uint64_t CodeEnd = ~0ull;
    uint64_t CodeSize = 0;
    uint64_t InstCount = 0;
    QString FileName;
    QString DisplayName;
    QString Path;
    QString CleanPath;
    bool Exists = false;
    /// No code and not a header file: a file the program only names.
    bool IsExternal = false;

    SourceFileRow() = default;
    /// The record of a path: id, code range and counts from the program file,
    /// whether the file is on disk (or a loaded virtual file).
    explicit SourceFileRow(const QString& path);

    bool HasCode() const { return CodeStart != CodeEnd; }
    /// The number of source lines with code in the file's ranges (the program
    /// file's count, kept there): read when asked, as no column shows it and
    /// counting reads the line blocks of each of the file's code ranges.
    uint32_t CodeLineCount() const;
    /// "compiled", "external" or "included".
    QString StatusText() const;
    /// Re-reads the instruction and code-byte counts of the file id.
    void RefreshCounts();
    /// The empty record answered for ids no row has (file id 0, empty path).
    static const SourceFileRow& Default();

private:
    bool countsRead_ = false;  // the counts are the file id's (a path the program names)
};
