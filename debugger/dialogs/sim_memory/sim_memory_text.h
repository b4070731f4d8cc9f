#pragma once
/// The text forms of the simulator configuration: the `SimMemory` region list
/// ("RX,0x08000000,0x00020000;RWX,0x20000000,0x00010000") that kelvo-sim's
/// `--mem` options are made from, the numbers of a region cell, and the
/// defaults a target device gives (its core name and its flash and RAM areas).

#include <QString>
#include <QStringList>
#include <QVector>

#include <cstdint>

/// One memory region of the simulator.
struct SimMemoryRegion {
    QString type;  ///< "R", "RW", "RWX" or "RX"
    uint64_t address = 0;
    uint64_t size = 0;
};

/// The region types a user may choose, in list order.
QStringList SimMemoryTypes();

/// Reads the number of a region cell or a `SimMemory` field: spaces removed,
/// "0x" hexadecimal, a leading "0" octal, else decimal, with an optional size
/// suffix k, M, G, T or P (any case) taken as a binary multiple (64k = 0x10000).
/// A fraction, an exponent, a sign or any other text is refused: false.
bool ReadSimMemoryNumber(const QString& text, uint64_t* value);

/// "0x" and 8 upper-case hexadecimal digits, 16 when `wide`.
QString SimMemoryHex(uint64_t value, bool wide);

/// The `SimMemory` text of the regions: both numbers of an entry in hexadecimal
/// with 8 digits, or 16 when one of them needs more than 32 bits.
QString FormatSimMemoryText(const QVector<SimMemoryRegion>& regions);

/// A number of a `SimMemory` entry as kelvo-sim reads it: hexadecimal digits
/// with an optional "0x" ("08000000" is 0x08000000); other texts as
/// `ReadSimMemoryNumber` reads them (a size suffix: "64k").
bool ReadSimMemoryField(const QString& text, uint64_t* value);

/// The regions of a `SimMemory` text, its numbers read by `ReadSimMemoryField`;
/// an entry "type,start-end" covers start to end. Another entry with fewer than
/// three fields is skipped; a number that cannot be read gives false (the
/// regions read so far are kept in `regions`).
bool ParseSimMemoryText(const QString& text, QVector<SimMemoryRegion>* regions);

/// Why a `SimMemory` text cannot be given to kelvo-sim, naming the entry ("\"XYZ,
/// 80000000,8000000\": the type XYZ is none of R, RW, RWX, RX"); empty when every
/// entry is "type,start,size" or "type,start-end" with a known type, readable
/// numbers, a size from 1 byte to 4 GB and an end inside the 64-bit address space
/// (what kelvo-sim takes; it would read an unknown type as another). Empty
/// entries (";;") are allowed.
QString SimMemoryTextError(const QString& text);

/// The device's flash areas (type "RX") then RAM areas ("RWX") from the probe
/// library's device database, in database order; none for an unknown device.
QVector<SimMemoryRegion> DeviceSimMemoryRegions(const QString& deviceName);

/// The name of the device's core as the probe library spells it ("Cortex-M4"),
/// empty for an unknown device.
QString DeviceSimCoreName(const QString& deviceName);

/// The simulator core names, in value order ("None", "Cortex-A12", ... "RV64").
QStringList SimCoreNames();
