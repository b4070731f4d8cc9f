#pragma once
// Whole-buffer drivers of the streaming LZMA coders, shared by the codec tests.

#include <cstdint>
#include <memory>
#include <vector>

#include "lzma.h"

namespace kelvo::test {

using Bytes = std::vector<uint8_t>;

/// The coder states are tens of megabytes: one of each per test binary.
LZMA_ENCODER& SharedEncoder();
LZMA_DECODER& SharedDecoder();

struct EncodeOptions {
    LZMA_ENC_PARAMS params = LZMA_SESSION_PARAMS;
    uint32_t inChunk = 1u << 20;   ///< input bytes handed over per call
    uint32_t outRoom = 1u << 20;   ///< output room per call
};

/// Encodes data into a complete stream (header included). Returns the last
/// `LZMA_EncRun` result through rc (1 on success).
Bytes Encode(const Bytes& data, const EncodeOptions& options = {}, int* rc = nullptr);

struct DecodeResult {
    int32_t step = 0;    ///< final decoder step (LZMA_DEC_DONE on success)
    int32_t error = 0;   ///< decoder error code
    Bytes out;
    uint64_t remaining = 0;
};

/// Decodes a stream, giving the decoder at most outRoom bytes of room per step and
/// stopping after outLimit bytes of output.
DecodeResult Decode(const Bytes& stream, uint32_t outRoom = 1u << 16, size_t outLimit = 64u << 20);

}  // namespace kelvo::test
