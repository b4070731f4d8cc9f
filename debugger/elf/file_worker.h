#pragma once
/// Program image loaders: raw binary, Motorola S-record, Intel HEX and ELF files
/// become one list of DataSegments (target address, size and the bytes to place
/// there). The main window downloads such a list (optionally placed at a base
/// address); the program-file interface builds its program data segment table
/// from it. The same class converts a list to and from the plain memory items
/// of the snapshot layer's program-data store.
///
/// Files are read in blocks of 1,000,000 bytes; the registered progress sink
/// (the status bar) shows the progress. A record file with a bad record loads
/// nothing: the log names the file and the line of the first bad record (the
/// last line too, whether or not a line end follows it). GUI thread only.

#include <QObject>
#include <QString>

#include <cstdint>

#include "data_segment.h"

struct ELF_FILE;

/// Joins touching and overlapping segments in place: sorted by address, each
/// group of records whose address is not above the running end becomes one
/// segment; where records overlap, the later one in address order wins. Gaps
/// between groups stay: each contiguous run of bytes is its own segment.
void MergeDataSegments(DataSegmentList& list);

namespace HFile {

/// Where the loaders show a load's progress. The main window's status bar sits
/// in a layer above; it registers itself at start-up (`GUI_RegisterServices`)
/// and tests register fakes. A member left null ignores its calls.
struct LOAD_PROGRESS {
    void (*setMessage)(const QString& text);  ///< temporary status message
    void (*start)(int minimum, int maximum);  ///< range shown, value := minimum
    void (*setValue)(int value);
    void (*end)();                            ///< the load is over
};

/// Installs the progress sink of every loader.
void SetLoadProgress(const LOAD_PROGRESS& progress);
/// The sink installed now.
LOAD_PROGRESS GetLoadProgress();

class CFileWorker : public QObject {
    Q_OBJECT
public:
    /// Block size of every file read.
    static constexpr qint64 kBlockSize = 1000000;
    /// Base address meaning "no base address".
    static constexpr uint64_t kNoBase = ~0ull;

    /// The one instance, created without parent on first use.
    static CFileWorker* GetInstance();

    /// Loads any supported file; with a base address other than kNoBase the
    /// segments are moved so that the lowest one starts there (virtual
    /// addresses stay). Empty when the file does not exist.
    DataSegmentList LoadFile(const QString& path, uint64_t base);
    /// Chooses the loader: "bin" extension, then ELF, then S-record or Intel HEX;
    /// anything else is logged as not supported.
    DataSegmentList LoadDataFile(const QString& path);
    /// The whole file as one segment at address 0.
    DataSegmentList LoadBinFile(const QString& path);
    /// S-record or Intel HEX data records, merged. `badLine` (may be null) gets
    /// the number of the first record that failed (blank lines do not count),
    /// or -1.
    DataSegmentList LoadRecordFile(const QString& path, int32_t* badLine);
    /// The loadable segments of an ELF file (the program file's own image when
    /// the path is the program file's, else the file opened for a moment).
    DataSegmentList LoadElfFile(const QString& path);
    /// The PT_LOAD segments of a file the parser holds open, each starting at its
    /// first allocated section, with the file bytes it holds.
    DataSegmentList GetElfSegments(ELF_FILE* file);
    /// Fills items[i] from segment i (data pointers point into the list's bytes).
    /// The number of segments, or -1 when items is null or capacity too small.
    int SegmentsToItems(const DataSegmentList& list, int capacity, SNAP_MEM_ITEM* items);
    /// One segment per item; the bytes are referred to, not copied, so the list
    /// is valid while the items stay unchanged.
    DataSegmentList SegmentsFromItems(int count, const SNAP_MEM_ITEM* items);

private:
    explicit CFileWorker(QObject* parent = nullptr) : QObject(parent) {}
};

}  // namespace HFile
