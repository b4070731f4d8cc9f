/*
 * Looks a device name up in the probe library's database under the host-interface lock and returns
 * its core.
 */
#include "device_core.h"

#include <mutex>

#include "hostif.h"

uint32_t DeviceCoreOf(const QString& device) {
    std::lock_guard<std::mutex> lock(HostInterfaceLock());
    const int index = HostInterfaceApiProbe.HOLVEX_DEVICE_GetIndex(device.toUtf8().constData());
    if (index < 0) return 0;
    HOLVEXARM_DEVICE_INFO info{};
    info.size = sizeof info;
    return HostInterfaceApiProbe.HOLVEX_DEVICE_GetInfo(index, &info) < 0 ? 0 : info.core;
}
