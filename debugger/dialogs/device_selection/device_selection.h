#pragma once
/// The device database as the device selection dialog shows it: one item per
/// database device, the flash-size text of a device record, the core names and
/// the case-insensitive sort of the filter boxes.

#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

#include "probe_types.h"

/// One database device, filled before the dialog is built.
struct DeviceSelectionItem {
    char name[128];
    char manufacturer[128];
    char flashSizeText[256];
    uint32_t core;
    uint32_t ramAddr;      ///< not read by the dialog
    uint32_t ramSize;      ///< not read by the dialog
    uint32_t endianness;   ///< not read by the dialog
    uint32_t flashTotal;   ///< bytes, from DeviceInfo_FormatFlashSize
    uint32_t extra;        ///< passed through to the result
};

/// One entry of the device list (the record the list functions fill).
using DeviceListEntry = DeviceSelectionItem;

/// The core families (top byte of a core identifier) the device list admits.
extern const int DeviceListCoreFamilies[13];

/// Number of devices in the probe library's database (0 without the library).
int DeviceDatabaseCount();

/// Fills `entries` (zeroed, room for `capacity`) with the database devices of
/// an admitted core family and, when the device controller knows its supported
/// cores, of such a core, in database order: the number filled, never more
/// than `capacity`.
unsigned BuildDeviceList(DeviceListEntry* entries, unsigned capacity);

/// Replaces the list by the `count` values of `array`, in order.
void IntListFromArray(QList<int>& list, int count, const int32_t* array);

/// What the dialog returns.
struct DeviceSelectionResult {
    bool accepted = false;
    bool bigEndian = false;
    int32_t extra = -1;
    int32_t coreIndex = -1;
    int32_t core = -1;
    int32_t device = -1;
    QString deviceName;
};

/// The flash banks' sizes as byte-size texts joined by " + " (at most 255
/// characters), their sum in `*total`; "-" and 0 without any sized bank.
void DeviceInfo_FormatFlashSize(const HOLVEXARM_DEVICE_INFO& info, char text[256], uint32_t* total);

/// The name of a probe-library core identifier; "???" when it is not known.
QString DeviceCoreName(uint32_t core);

/// Sorted by lower-case text; of texts equal without regard to case the last one stays.
QStringList SortStringsCaseInsensitive(const QStringList& texts);

/// The whole device list (BuildDeviceList sized by the database).
std::vector<DeviceSelectionItem> FillDeviceSelectionItems();
