#include "selected_frame.h"

#include "call_stack.h"
#include "elfw_func_lookup.h"
#include "symbol_frame.h"

uint64_t SelectedFramePc() {
    CCallStack* stack = CCallStack::GetInstance();
    if (!stack->frames.empty()) {
        const CCallFrame& f = stack->GetSelectedFrame();
        if (f.pcState == FRAME_VALID) return f.PC;
    }
    return SYM_GetFrame0().pc;
}

uint64_t SelectLocalScopeOfSelectedFrame() {
    const uint64_t pc = SelectedFramePc();
    CCallStack* stack = CCallStack::GetInstance();
    const ELF_SYM_HANDLE function = stack->frames.empty() ? 0 : stack->GetSelectedFrame().funcHandle;
    if (pc != ~0ull) ELFW_SetLocalsScope(pc, function);
    return pc;
}
