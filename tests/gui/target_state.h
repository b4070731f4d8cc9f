#pragma once
// Puts the device controller's view of the target where a test's events say
// it is, so that the windows take those events as current.

#include "device.h"

/// Sets the target's current program counter (and its status) as the device controller reports it.
inline void SetTargetPC(U64 pc, U8 status = kValueValid) {
    U64 sp = 0;
    U8 spStatus = kValueValid;
    CDevice::GetInstance()->SetExecState(&pc, &status, &sp, &spStatus);
}
