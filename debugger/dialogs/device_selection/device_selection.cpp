#include "device_selection.h"

#include <QList>
#include <QMap>

#include <algorithm>
#include <iterator>

#include <cstdio>
#include <cstring>
#include <mutex>

#include "device.h"
#include "hostif.h"
#include "util_numtext.h"

namespace {

struct CoreNameRow {
    uint32_t id;
    const char* name;
};

const CoreNameRow kDeviceCoreNames[] = {
#include "device_core_names.inc"
};

constexpr int kMaxFlashBanks = 32;
constexpr size_t kFlashTextSize = 256;

void CopyName(char* out, size_t size, const char* text) {
    std::snprintf(out, size, "%s", text ? text : "");
}

}  // namespace

void DeviceInfo_FormatFlashSize(const HOLVEXARM_DEVICE_INFO& info, char text[256], uint32_t* total) {
    std::string joined;
    uint64_t sum = 0;
    int banks = 0;
    // A record with more banks than the dialog can show gets its first 32 counted.
    for (const HOLVEX_FLASH_BANK* bank = info.flashBanks; bank && bank->name && banks < kMaxFlashBanks; ++bank) {
        const auto* sectors = reinterpret_cast<const HOLVEX_FLASH_SECTORS*>(uintptr_t(bank->sectors));
        if (!sectors) continue;
        ++banks;
        uint64_t size = 0;
        for (; sectors->count; ++sectors) size += uint64_t(sectors->count) * sectors->size;
        char part[64];
        UTIL_FormatByteSize(size, part);
        if (!joined.empty()) joined += " + ";
        joined += part;
        sum += size;
    }
    if (joined.size() > kFlashTextSize - 1) joined.resize(kFlashTextSize - 1);
    if (joined.empty()) {
        std::strcpy(text, "-");
        sum = 0;
    } else {
        std::memcpy(text, joined.c_str(), joined.size() + 1);
    }
    if (total) *total = uint32_t(sum);
}

QString DeviceCoreName(uint32_t core) {
    for (const CoreNameRow& row : kDeviceCoreNames)
        if (row.id == core) return QString::fromLatin1(row.name);
    return QStringLiteral("???");
}

QStringList SortStringsCaseInsensitive(const QStringList& texts) {
    QMap<QString, QString> byKey;
    for (const QString& t : texts) byKey.insert(t.toLower(), t);
    return byKey.values();
}

const int DeviceListCoreFamilies[13] = {6, 1, 3, 14, 7, 9, 10, 11, 15, 8, 12, 20, 19};

void IntListFromArray(QList<int>& list, int count, const int32_t* array) {
    list.clear();
    for (int i = 0; i < count; ++i) list.append(array[i]);
}

// The database is the probe library's in every host-interface mode; each call
// holds the host-interface lock for itself only, so the worker may use the
// probe between two devices.
int DeviceDatabaseCount() {
    std::lock_guard<std::mutex> lock(HostInterfaceLock());
    return HostInterfaceApiProbe.HOLVEX_DEVICE_GetInfo(-1, nullptr);
}

unsigned BuildDeviceList(DeviceListEntry* entries, unsigned capacity) {
    const int count = DeviceDatabaseCount();
    if (count <= 0 || !entries) return 0;
    CDevice* device = CDevice::GetInstance();
    if (device->SupportedCores().empty()) device->UpdateSupportedCoresList();
    QList<int> families, supported;
    IntListFromArray(families, int(std::size(DeviceListCoreFamilies)), DeviceListCoreFamilies);
    const std::vector<U32> cores = device->SupportedCores();
    IntListFromArray(supported, int(cores.size()), reinterpret_cast<const int32_t*>(cores.data()));
    unsigned filled = 0;
    for (int i = 0; i < count && filled < capacity; ++i) {
        HOLVEXARM_DEVICE_INFO info{};
        info.size = sizeof info;
        {
            std::lock_guard<std::mutex> lock(HostInterfaceLock());
            if (HostInterfaceApiProbe.HOLVEX_DEVICE_GetInfo(i, &info) < 0) continue;
        }
        if (!families.isEmpty() && !families.contains(int(info.core >> 24))) continue;
        if (!supported.isEmpty() && !supported.contains(int(info.core))) continue;
        DeviceListEntry& item = entries[filled++];
        item = DeviceListEntry{};
        CopyName(item.name, sizeof item.name, info.name);
        CopyName(item.manufacturer, sizeof item.manufacturer, info.manufacturer);
        item.core = info.core;
        // The probe library's own words, carried to the dialog untouched.
        item.ramAddr = info.ramAddr;
        item.ramSize = info.ramSize;
        item.endianness = info.endianness;
        DeviceInfo_FormatFlashSize(info, item.flashSizeText, &item.flashTotal);
        item.extra = 0;
    }
    return filled;
}

std::vector<DeviceSelectionItem> FillDeviceSelectionItems() {
    std::vector<DeviceSelectionItem> items(size_t(std::max(DeviceDatabaseCount(), 0)));
    items.resize(BuildDeviceList(items.data(), unsigned(items.size())));
    return items;
}
