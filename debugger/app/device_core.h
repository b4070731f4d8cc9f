#pragma once

#include <cstdint>

#include <QString>

/// The core identifier of a device of the probe library's database; 0 when unknown.
uint32_t DeviceCoreOf(const QString& device);
