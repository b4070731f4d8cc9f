// The core of a device named in the probe library's device database.
#pragma once

#include <QString>

#include <cstdint>

/// The core identifier of a device of the probe library's database; 0 when unknown.
uint32_t DeviceCoreOf(const QString& device);
