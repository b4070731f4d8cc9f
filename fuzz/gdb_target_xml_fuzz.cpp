// The GDB server's target description (qXfer:features:read, target.xml) and memory
// map (qXfer:memory-map:read) as Kelvo's GDB client reads them into its register
// list and memory regions. Without a connection an xi:include is not fetched.
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "gdb_client.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    kelvo::fuzz::Init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    ParseTargetXml(text);
    ParseMemoryMapXml(text);
    ClearRegisterList();
    ClearMemoryMap();
    return 0;
}
