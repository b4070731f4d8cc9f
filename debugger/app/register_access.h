#pragma once
/// How commands and snapshots reach target registers by name or by index.
/// The register window's model registers itself as the source once it exists;
/// until then registers are named by the core's register description and read
/// and written through the device controller.

#include <QString>

#include <cstdint>

/// A register source: the index of a name (case ignored, -1 when unknown), a
/// read (true when the value was read) and a write (true when the write was
/// accepted; it may be queued as a register-write job).
struct REGISTER_SOURCE {
    int (*findByName)(const QString& name);
    bool (*read)(uint32_t index, uint64_t* value);
    bool (*write)(uint32_t index, uint64_t value);
};

/// Installs the register window's source; null goes back to the built-in one.
void SetRegisterSource(const REGISTER_SOURCE* source);

/// The register's id, kNoRegisterIndex for an empty or unknown name. A
/// memory-mapped register's id is its address, negative as an int from
/// 0x80000000 on (the Cortex-M system space): only -1 means "not found".
constexpr int kNoRegisterIndex = -1;
int FindRegisterIndex(const QString& name);
bool ReadRegisterByIndex(uint32_t index, uint64_t* value);
bool WriteRegisterByIndex(uint32_t index, uint64_t value);

/// Target.SetReg's helper: -1 for an empty or unknown name or a failed write,
/// -2 when the device cannot take it now (closing, no worker, target running;
/// the last logs a warning), 0 when written.
int WriteRegisterByName(const QByteArray& name, uint64_t value);

class CWindow;
class QWidget;
/// A new register window (the main window's "Registers N"); the first one also
/// installs the register window's services: the register source above, the
/// expression evaluator's register operands and the DWARF register names.
CWindow* APP_CreateRegisterWindow(QWidget* parent, const QString& name);
