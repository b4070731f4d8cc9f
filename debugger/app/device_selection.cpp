/*
 * Turns the probe library's device database into items for a selection list, with flash sizes as
 * text. FillDeviceSelectionItems holds the host-interface lock over its whole walk and has
 * DeviceInfo_FormatFlashSize describe each device it keeps.
 */
#include "device_selection.h"

#include <QMap>

#include <cstdio>
#include <cstring>
#include <mutex>

#include "core_plugin.h"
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
        // The record holds the sector table's address as an integer. The table ends at a count of
        // 0, as the bank list ends at a null name.
        const auto* sectors = reinterpret_cast<const HOLVEX_FLASH_SECTORS*>(uintptr_t(bank->sectors));
        if (!sectors) continue;
        ++banks;
        uint64_t size = 0;
        // Sums runs of equal sectors: 4 of 16384 bytes and 1 of 65536 make 131072.
        for (; sectors->count; ++sectors) size += uint64_t(sectors->count) * sectors->size;
        char part[64];
        UTIL_FormatByteSize(size, part);
        if (!joined.empty()) joined += " + ";
        joined += part;
        sum += size;
    }
    // Cut to 255 characters, so that the copy below fits the 256 bytes with its terminator.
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

// The map sorts by the lower-case key and keeps one text per key, so texts that differ only in
// case merge and the later one stays: "b", "A", "a" gives "a", "b".
QStringList SortStringsCaseInsensitive(const QStringList& texts) {
    QMap<QString, QString> byKey;
    for (const QString& t : texts) byKey.insert(t.toLower(), t);
    return byKey.values();
}

std::vector<DeviceSelectionItem> FillDeviceSelectionItems() {
    std::vector<DeviceSelectionItem> items;
    // The database is the probe library's in every host-interface mode.
    std::lock_guard<std::mutex> lock(HostInterfaceLock());
    // Index -1 asks for the number of devices; a negative answer leaves the loop without a pass.
    const int count = HostInterfaceApiProbe.HOLVEX_DEVICE_GetInfo(-1, nullptr);
    for (int i = 0; i < count; ++i) {
        HOLVEXARM_DEVICE_INFO info{};
        info.size = sizeof info;
        if (HostInterfaceApiProbe.HOLVEX_DEVICE_GetInfo(i, &info) < 0) continue;
        // A core without a known architecture is left out, so the list can be shorter than count.
        if (CORE_GetArchOfCoreId(info.core) == 0) continue;
        DeviceSelectionItem item{};
        CopyName(item.name, sizeof item.name, info.name);
        CopyName(item.manufacturer, sizeof item.manufacturer, info.manufacturer);
        item.core = info.core;
        item.ramAddr = info.ramAddr;
        item.ramSize = info.ramSize;
        item.endianness = info.endianness;
        DeviceInfo_FormatFlashSize(info, item.flashSizeText, &item.flashTotal);
        item.extra = 0;
        items.push_back(item);
    }
    return items;
}
