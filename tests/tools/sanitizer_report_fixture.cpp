// Reads a heap block after freeing it, so that AddressSanitizer reports it.

#include <cstdio>

namespace {

__attribute__((noinline)) int ReadAfterFree(const int* block) { return block[1]; }

}  // namespace

int main() {
    int* block = new int[4]{1, 2, 3, 4};
    delete[] block;
    std::printf("%d\n", ReadAfterFree(block));
    return 0;
}
