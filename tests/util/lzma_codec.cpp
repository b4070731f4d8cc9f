/*
 * Runs the streaming LZMA coders over whole buffers, so that tests can vary the chunk sizes and
 * still compare complete results. Encode and Decode each reinitialise one shared coder state
 * before use, so two runs of the same coder must not overlap. Encode loops until the encoder
 * returns non-zero, Decode until the decoder is done, has failed or reaches the output limit.
 */
#include "lzma_codec.h"

#include <algorithm>

namespace kelvo::test {

LZMA_ENCODER& SharedEncoder() {
    static std::unique_ptr<LZMA_ENCODER> enc(new LZMA_ENCODER);
    return *enc;
}

LZMA_DECODER& SharedDecoder() {
    static std::unique_ptr<LZMA_DECODER> dec(new LZMA_DECODER);
    return *dec;
}

Bytes Encode(const Bytes& data, const EncodeOptions& o, int* rcOut) {
    LZMA_ENCODER& enc = SharedEncoder();
    Bytes out(LZMA_HEADER_SIZE);
    int rc = LZMA_EncInit(&enc, &o.params);
    if (rc != 0) {
        if (rcOut) *rcOut = rc;
        return {};
    }
    Bytes room(o.outRoom);
    size_t pos = 0;
    for (;;) {
        const uint32_t chunk = static_cast<uint32_t>(std::min<size_t>(o.inChunk, data.size() - pos));
        // Empty data is final at once, with a chunk of 0.
        const bool final = pos + chunk == data.size();
        LZMA_STREAM s{chunk, data.data() + pos, o.outRoom, room.data()};
        rc = LZMA_EncRun(&enc, &s, final ? 1 : 0);
        pos += chunk - s.inAvail;
        out.insert(out.end(), room.begin(), room.begin() + (o.outRoom - s.outAvail));
        if (rc != 0) break;
    }
    // Written last, into the bytes reserved at the front, because totalPos is the data size only
    // after the run.
    LZMA_WriteHeader(out.data(), o.params.lc, o.params.lp, o.params.pb, o.params.dictSize, enc.totalPos);
    if (rcOut) *rcOut = rc;
    return out;
}

DecodeResult Decode(const Bytes& stream, uint32_t outRoom, size_t outLimit) {
    LZMA_DECODER& dec = SharedDecoder();
    LZMA_DecInit(&dec);
    DecodeResult r;
    size_t produced = 0;
    LZMA_STREAM s{static_cast<uint32_t>(stream.size()), stream.data(), 0, nullptr};
    while (dec.step != LZMA_DEC_DONE && dec.step != LZMA_DEC_FAILED && produced < outLimit) {
        LZMA_DecFeed(&dec, &s);
        const uint32_t room = static_cast<uint32_t>(std::min<size_t>(outRoom, outLimit - produced));
        if (r.out.size() < produced + room) r.out.resize(std::max(produced + room, r.out.size() * 2));
        // Set on every round, because the resize above may have moved the buffer.
        s.outNext = r.out.data() + produced;
        s.outAvail = room;
        LZMA_DecStep(&dec, &s, s.inAvail == 0 ? 1 : 0);
        produced += room - s.outAvail;
    }
    r.out.resize(produced);
    r.step = dec.step;
    r.error = dec.rc.error;
    r.remaining = dec.remaining;
    return r;
}

}  // namespace kelvo::test
