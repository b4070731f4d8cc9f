#include "arm_decode_callbacks.h"

// The forms of these rows are recognised (the decode trace names them) but have no
// execution handler: refusing with a negative result hands the word to the next candidate,
// and without one the instruction halts as illegal.
int DecodeNotSimulated(ARM32Simulator*, DecodedSlot*, u32) { return -1; }
