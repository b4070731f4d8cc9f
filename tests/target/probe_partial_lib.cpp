// A probe host library that lacks most functions: only the version and the
// open function exist, so the binding's missing-function path can be tested.
#include <cstdint>

extern "C" {
__attribute__((visibility("default"))) uint32_t HOLVEX_GetDLLVersion() { return 12345; }
__attribute__((visibility("default"))) const char* HOLVEX_Open() { return nullptr; }
}
