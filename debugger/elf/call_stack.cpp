/*
 * Creates the shared signal object on first call; it is never deleted.
 */
#include "call_stack.h"

CCallStack* CCallStack::GetInstance() {
    static CCallStack* instance = new CCallStack;
    return instance;
}
