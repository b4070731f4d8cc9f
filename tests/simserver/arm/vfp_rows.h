#pragma once
// The floating-point decode rows the tests sweep: every row of vfp.tbl with a callback,
// and the moves between a core register and a scalar (with VDUP) of neon.tbl, whose
// callbacks live beside them. Rows whose values are model constants or need the vector
// extension (FPEXC, MVFR0, P0) are left to their own tests.

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "arm_decode_index.h"
#include "arm_decode_tables.h"

namespace armtest {

struct RowInfo {
    std::string name, extension;
};

// Each row of a row file of simserver/arm: fn(name, extension, callback).
template <class F>
void ForEachRow(const char* file, F fn) {
    std::ifstream in(std::string(KELVO_ARM_DECODE_DIR) + "/" + file);
    EXPECT_TRUE(in.good()) << file;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream f(line);
        std::string name, encoding, extension, exclusions, callback;
        if (!(f >> name >> encoding >> extension >> exclusions >> callback)) continue;
        if (name[0] == '#' || name[0] == '[') continue;
        fn(name, extension, callback);
    }
}

// The rows with a callback of the floating-point row file, and the scalar moves of the
// Advanced SIMD file whose callbacks live beside them.
inline std::vector<RowInfo> FloatingPointRows() {
    std::vector<RowInfo> rows;
    std::set<std::string> seen;
    for (const char* file : {"vfp.tbl", "neon.tbl"}) {
        ForEachRow(file, [&](const std::string& name, const std::string& extension, const std::string& callback) {
            if (callback == "DecodeNotSimulated") return;
            if (std::string(file) == "neon.tbl" && name.rfind("VGETLN", 0) != 0 && name.rfind("VSETLN", 0) != 0 &&
                (name.rfind("VDUP", 0) != 0 || name.rfind("VDUPLN", 0) == 0))
                return;
            // Model constants and the vector-extension predicate: tested on their own.
            if (name == "VMRS_FPEXC" || name == "VMSR_FPEXC" || name == "VMRS_MVFR0" || name == "VMRS_MVFR1" ||
                name == "VMRS_MVFR2" || name == "VMRS_FPSID" || name == "VMSR_FPSID" || name == "VMRS_P0" ||
                name == "VMSR_P0")
                return;
            if (seen.insert(name).second) rows.push_back({name, extension});
        });
    }
    return rows;
}

// The Advanced SIMD vector rows of neon.tbl: those whose callback is one of the vector
// callbacks (one per encoding shape).
inline const std::set<std::string>& VectorCallbacks() {
    static const std::set<std::string> callbacks = {
        "Decode_SimdThreeSame", "Decode_SimdStruct", "Decode_SimdShiftImm", "Decode_SimdModImm",
        "Decode_SimdMisc",      "Decode_SimdThreeDiff", "Decode_SimdScalar", "Decode_SimdExt",
        "Decode_SimdTable",     "Decode_SimdDupLane"};
    return callbacks;
}

struct VectorRowInfo {
    std::string name, callback;
};

inline std::vector<VectorRowInfo> VectorRowInfos() {
    std::vector<VectorRowInfo> rows;
    std::set<std::string> seen;
    ForEachRow("neon.tbl", [&](const std::string& name, const std::string&, const std::string& callback) {
        if (VectorCallbacks().count(callback) && seen.insert(name).second) rows.push_back({name, callback});
    });
    return rows;
}

// The rows of a row file without a handler (DecodeNotSimulated), in file order.
inline std::vector<std::string> NotSimulatedRows(const char* file) {
    std::vector<std::string> rows;
    std::set<std::string> seen;
    ForEachRow(file, [&](const std::string& name, const std::string&, const std::string& callback) {
        if (callback == "DecodeNotSimulated" && seen.insert(name).second) rows.push_back(name);
    });
    return rows;
}

inline const DecodeRow* FindIn(const DecodeRow* table, u32 count, const std::string& name) {
    for (u32 i = 1; i <= count; ++i)
        if (name == DecodeRowName(table[i])) return &table[i];
    return nullptr;
}

}  // namespace armtest
