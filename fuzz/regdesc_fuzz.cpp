// Register descriptions: a file in the CMSIS-SVD dialect (root "device") or a core
// register file (root "cpu"), loaded into the register tree as the register window
// loads a project's description, then the queries the window and the expression
// operands make of it: names, paths, addresses, register ids, lookups by name, and
// the composition of a write to each field.
#include <QString>

#include <cstdint>
#include <functional>

#include "fuzz_support.h"
#include "reg_tree.h"

namespace {

// Bounds the walk per input: a description of many registers is still one input.
constexpr int kMaxNodes = 3000;

volatile uint64_t g_Sink;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    kelvo::fuzz::Init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString path = kelvo::fuzz::WriteScratchQFile("device.svd", data, size);
    CRegisterTree tree;
    tree.LoadFiles({path});
    uint64_t sink = 0;
    int visited = 0;
    std::function<void(CNode*)> visit = [&](CNode* node) {
        if (++visited > kMaxNodes) return;
        bool valid = false;
        sink += node->GetFullPath().size() + CRegisterTree::GetNodeAddress(node, &valid) + valid;
        sink += uint64_t(CRegisterTree::GetCpuRegIndex(node)) + CRegisterTree::IsMemoryMappedRegister(node);
        sink += CRegisterTree::HasCsrId(node) + CRegisterTree::IsIndexedCpuRegister(node);
        if (visited % 16 == 0) sink += reinterpret_cast<uintptr_t>(tree.FindRegister(node->name, visited % 32 == 0));
        uint64_t composed = 0;
        if (ComposeRegisterWrite(node, 0x5A5A5A5A5A5A5A5Aull, ~0ull, 0, 0x1234, &composed)) sink += composed;
        for (CNode* child : node->children) visit(child);
    };
    for (CNode* top : tree.topNodes) {
        visit(top);
        sink += CRegisterTree::CollectRegisters(top, true).size();
    }
    g_Sink = sink;
    return 0;
}
