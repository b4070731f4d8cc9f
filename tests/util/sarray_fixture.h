#pragma once
// A chunked array set up as its owners do, for the array's tests here and the
// session-file tests of the project layer.

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "sarray.h"

namespace kelvo::test {

/// An array of 8-byte keys as the debug-information reader sets one up.
struct Array8 {
    SARRAY a{};
    explicit Array8(uint32_t chunkBytes, uint32_t elemSize = 8) {
        a.chunkBytes = chunkBytes;
        a.elemSize = elemSize;
        a.compare = SARRAY_CompareI64;
        a.floorSlot = &SARRAY_FloorSlot;
    }
    ~Array8() { SARRAY_Free(&a); }
    void Append(std::initializer_list<int64_t> values) {
        for (int64_t v : values) ASSERT_EQ(SARRAY_Append(&a, static_cast<uint64_t>(v)), 0);
    }
    int64_t Find(int64_t key) { return SARRAY_Find(&a, &key, a.compare); }
    std::vector<int64_t> All() {
        std::vector<int64_t> v(static_cast<size_t>(a.count));
        if (!v.empty()) {
            EXPECT_EQ(SARRAY_GetRange(&a, 0, a.count, v.data()), a.count);
        }
        return v;
    }
};

}  // namespace kelvo::test
