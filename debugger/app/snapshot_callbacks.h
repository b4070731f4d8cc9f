#pragma once
/// The application's side of debug snapshots: the operations of
/// `SnapshotAppApi` that keep the list of items to save (or just loaded), read
/// and write memory through the device data manager and registers through the
/// register source, compare loaded flash contents with the program image, move
/// the console, terminal and data-sampling texts, describe the session, show
/// the progress and run the project's OnSnapshotSave / OnSnapshotLoad events.
///
/// The windows whose texts a snapshot carries register small hooks here when
/// they exist; a window that has registered nothing gives an empty text and
/// ignores a loaded one.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <utility>
#include <vector>

#include "snapshot.h"

/// Installs the operations into g_SnapshotAppApi (at start-up).
void SNAP_InstallAppApi();

/// A text window (console, terminal): clear it, append one line, its whole text.
struct SnapshotTextWindow {
    void (*clear)();
    void (*addLine)(const QString& line);
    QString (*text)();
};
void SNAP_SetConsoleWindow(const SnapshotTextWindow* window);
void SNAP_SetTerminalWindow(const SnapshotTextWindow* window);

/// The data-sampling window: clear its expressions, add one, list them.
struct SnapshotSamplingWindow {
    void (*clear)();
    void (*addExpression)(const QString& expression);
    QStringList (*expressions)();
};
void SNAP_SetSamplingWindow(const SnapshotSamplingWindow* window);

/// What a load asks of other windows: clear the timeline and select no RTOS
/// task. Either may be null.
struct SnapshotSessionHooks {
    void (*clearTimeline)();
    void (*selectNoTask)();
};
void SNAP_SetSessionHooks(const SnapshotSessionHooks& hooks);

/// Shows the diagnostics a load or save collected (the main window installs a
/// warnings dialog); without a viewer they go to the application log.
void SNAP_SetDiagnosticsViewer(void (*viewer)(const QStringList& warnings));
/// The application's viewer: the warnings dialog titled "Snapshot Load Diagnostics".
void SNAP_ShowWarningsDialog(const QStringList& warnings);
/// The diagnostics of the last save or load.
QStringList SNAP_GetDiagnostics();
/// Adds a text to those diagnostics (a script's snapshot command that found no data).
void SNAP_AddDiagnostic(const QString& text);

// The pending item list (also used by the snapshot script commands).
void SNAP_AddItem(const SnapshotItem& item, const QByteArray& stored = QByteArray());
void SNAP_ClearItems();
void SNAP_ClearStoredData();
/// 1 and the query's bytes when a pending item holds them, else 0.
int SNAP_FindStoredItem(const SnapshotItem& query, QByteArray* bytes);

/// The register window's selection of memory-mapped registers (address and
/// size of each range) that a save stores beside the CPU registers; empty
/// until that window selects some.
void SNAP_SetPeripheralSelection(const std::vector<std::pair<uint64_t, uint64_t>>& ranges);

/// Rebuilds the instruction information after a load without a target: the
/// instruction cache is emptied when the program image changed since it was
/// last built, then the program's code ranges (the ELF file's code sections,
/// else the program image) are analysed again through the core-support layer.
/// The number of ranges that gave instructions; 0 without an initialised layer.
int SNAP_RebuildInstructionInfo();
/// Told when a load rebuilt instructions (the main window emits InstCacheUpdated).
void SNAP_SetInstCacheListener(void (*listener)());
/// The program-image time stamp the instruction cache was last built for.
extern int64_t g_InstCacheStamp;

/// Set at the end of every load; the main window clears it at its next
/// execution-state notification and tells the windows.
extern bool g_SnapshotLoadedNotify;
