#pragma once
/// What a hex editor needs from its host: a table of plain callbacks (reading
/// and writing target memory, zones, messages, settings, navigation to other
/// windows, address evaluation) and the request record of a memory access. The
/// editor knows nothing of the debugger; the memory window fills the table, the
/// tests fill it with a file.

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <cstdint>

class QObject;

/// One read or write of target memory, built zeroed on the stack for each call.
struct HexMemRequest {
    uint64_t Address;
    uint64_t Size;       ///< bytes
    uint64_t ChunkSize;  ///< the editor's bytes per row; a short read is completed in pieces of this size
    uint8_t AccessWidth;  ///< 0 automatic, 1, 2, 4, 8
    uint8_t Forced;       ///< read even while the target runs (refresh now, periodic refresh)
    char Zone[70];        ///< memory zone, NUL-terminated; empty: the default zone
};

/// Every slot may be null; the editor then falls back as its commands say.
struct HexEditorApi {
    /// Fills up to Size data and status bytes synchronously; bytes delivered.
    int (*ReadMemory)(const HexMemRequest* request, uint8_t* data, uint8_t* status);
    /// Writes Size bytes; negative on failure.
    int (*WriteMemory)(const HexMemRequest* request, const uint8_t* data);
    /// Zone names separated by ",", NUL-terminated; the number of zones.
    int (*GetMemoryZones)(char* buffer, uint64_t bufferSize);
    /// kind 1 information, 2 failure.
    int (*ShowMessage)(const QString& text, int kind);
    int (*ShowDisassembly)(uint64_t address);
    int (*ShowSource)(uint64_t address);
    int (*HasSourceInfo)(uint64_t address);
    int (*SaveSettings)(const QString& group, const QStringList& keys, const QList<QVariant>& values);
    /// Appends one value per key (invalid for a key never stored).
    int (*LoadSettings)(const QString& group, const QStringList& keys, QList<QVariant>* values);
    /// 0 with an address (and a byte size, 0 when none) for a valid text; -1 otherwise.
    int (*EvalAddressText)(const QString& text, uint64_t* address, int32_t* size);
    /// Starts a background read whose bytes come back through the editor's StoreMemoryData.
    int (*ReadMemoryAsync)(QObject* editor, const HexMemRequest* request);
    /// > 0: go on writing the file; otherwise stop.
    int (*ConfirmOverwrite)(const QString& path);
    QString (*ExpandPath)(const QString& path);
    /// ExpandPath for a file to write: empty with *error set for a folder macro with no value.
    QString (*ExpandPathToWrite)(const QString& path, QString* error);
    /// The cursor, selection or view position changed.
    void (*NotifyStateChanged)();
};

/// Byte states of the view: read, unreadable (dashes), not read yet (dots).
enum : uint8_t { HEX_BYTE_VALID = 0, HEX_BYTE_UNREADABLE = 1, HEX_BYTE_NOT_READ = 3 };
