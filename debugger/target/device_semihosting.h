#pragma once
/// Hooks of the semihosting service that the halt handling asks. Without
/// them semihosting counts as disabled.

#include <cstdint>

struct DEVICE_SEMIHOSTING {
    bool enabled = false;
    /// Checks a halt at pc (all ones: the semihosting breakpoint address):
    /// 1 a request for the GUI, 3 nothing to do (resume), 4 a request after
    /// which the target stays halted; other codes: a plain halt.
    int (*Check)(uint64_t pc, uint64_t* request, uint64_t* arg) = nullptr;
    void (*OnCompleted)(uint64_t code) = nullptr;
};

void DEVICE_SetSemihosting(const DEVICE_SEMIHOSTING* hooks);
/// Where supervisor calls enter (all ones: nowhere to catch them). While the
/// hooks are set, every resume puts a hidden breakpoint there, so a supervisor
/// call halts on entry and the hooks see it as a halt at that address.
void DEVICE_SetSemihostingVector(uint64_t addr);
