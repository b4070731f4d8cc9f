// LZMA decoder: range decoder over a 128-byte input ring, the literal, match and
// repeated-match coding of the format, and a circular window of dictSize bytes.
//
// Every distance is checked against both the dictionary and the bytes produced so
// far, so a corrupt stream can never make the decoder read history that does not
// exist; every input byte comes from the ring, whose emptiness is an error.

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "lzma.h"

namespace {

// Decoding keeps range at or above this value between bits. Whenever range falls below it, one
// byte is shifted in.
constexpr uint32_t kTopValue = 1u << 24;
constexpr int kBitModelTotalBits = 11;
constexpr uint32_t kBitModelTotal = 1u << kBitModelTotalBits;
constexpr int kMoveBits = 5;
constexpr LZMA_PROB kProbInit = kBitModelTotal / 2;

/// Sets n probabilities to one half. The literal table alone holds three million of
/// them, so the pattern is doubled with memcpy instead of written one by one.
void ProbsInit(LZMA_PROB* p, size_t n) {
    // The first 64 entries are written singly, then the filled part is copied behind itself. For n
    // = 200 the filled count goes 64, 128, 200, with the last copy cut to the 72 entries left.
    size_t done = std::min<size_t>(n, 64);
    for (size_t i = 0; i < done; ++i) p[i] = kProbInit;
    while (done < n) {
        const size_t k = std::min(done, n - done);
        std::memcpy(p + done, p, k * sizeof(LZMA_PROB));
        done += k;
    }
}

// An empty ring yields 0 and records the error instead of stopping, so decoding runs on with
// made-up zeros until the caller looks at rc->error. An earlier error code is kept.
uint8_t RingTake(LZMA_RC_DECODER* rc) {
    if (rc->ringCount == 0) {
        if (rc->error == 0) rc->error = LZMA_ERR_DATA;  // input ended inside the stream
        return 0;
    }
    const uint8_t b = rc->ring[rc->ringRead];
    rc->ringRead = (rc->ringRead + 1) % LZMA_RING_SIZE;
    rc->ringCount -= 1;
    return b;
}

// Reads ahead without consuming, so the header can be examined before any byte is taken. The index
// i must stay below ringCount, which is not checked here.
uint8_t RingPeek(const LZMA_RC_DECODER* rc, uint32_t i) {
    return rc->ring[(rc->ringRead + i) % LZMA_RING_SIZE];
}

inline void Normalize(LZMA_RC_DECODER* rc) {
    // One byte is enough. Starting from a range of at least 2^24, a coded bit leaves at least
    // (2^24 >> 11) * 31 = 253,952, and a direct bit leaves half, so a single shift by 8 brings
    // range back above the limit.
    if (rc->range < kTopValue) {
        rc->range <<= 8;
        rc->code = (rc->code << 8) | RingTake(rc);
    }
}

/// One adaptive bit; the hot path of the decoder, kept inline.
inline int DecodeBit(LZMA_RC_DECODER* rc, LZMA_PROB* prob) {
    const uint32_t p = *prob;
    // Splits range in proportion to the chance of a 0 bit. With p = 1024 and range 0xFFFFFFFF,
    // bound is 0x1FFFFF * 1024 = 0x7FFFFC00; a code below it gives 0 and raises p to 1056, any
    // other gives 1 and lowers p to 992. The shift by 5 stops moving p at 31 and at 2017, so
    // neither part of the range can become empty.
    const uint32_t bound = (rc->range >> kBitModelTotalBits) * p;
    int bit;
    if (rc->code < bound) {
        rc->range = bound;
        *prob = static_cast<LZMA_PROB>(p + ((kBitModelTotal - p) >> kMoveBits));
        bit = 0;
    } else {
        rc->code -= bound;
        rc->range -= bound;
        *prob = static_cast<LZMA_PROB>(p - (p >> kMoveBits));
        bit = 1;
    }
    Normalize(rc);
    return bit;
}

inline uint32_t BitTree(LZMA_PROB* probs, int numBits, LZMA_RC_DECODER* rc) {
    // The leading 1 makes m the node index in the tree, so each prefix of bits has its own
    // probability and entry 0 is not used. Bits 1, 0, 1 take m through 3, 6 and 13, and
    // subtracting 8 leaves 5.
    uint32_t m = 1;
    for (int i = 0; i < numBits; ++i) m = (m << 1) + DecodeBit(rc, &probs[m]);
    return m - (1u << numBits);
}

// Reads equiprobable bits, highest first, without touching the model. After halving, a code of at
// least range gives 1 and keeps the subtraction, while a smaller one gives 0 and has range added
// back through the mask t. numBits must be at least 1 because the loop tests it at the end.
uint32_t DecodeDirectBits(LZMA_RC_DECODER* rc, int numBits) {
    uint32_t res = 0;
    do {
        rc->range >>= 1;
        rc->code -= rc->range;
        const uint32_t t = 0u - (rc->code >> 31);  // all ones when code went "negative"
        rc->code += rc->range & t;
        if (rc->code == rc->range) rc->error = LZMA_ERR_DATA;  // cannot happen in a valid stream
        Normalize(rc);
        res = (res << 1) + (t + 1);
    } while (--numBits);
    return res;
}

uint8_t PrevByte(const LZMA_DECODER* dec) {
    // The first literal has no predecessor, so its context is built from 0, as the encoder does.
    if (dec->totalPos == 0) return 0;
    return dec->window[(dec->windowPos == 0 ? dec->dictSize : dec->windowPos) - 1];
}

uint8_t ByteBehind(const LZMA_DECODER* dec, uint32_t distance) {  // distance >= 1, validated
    // dictSize is added before distance is subtracted, so the index cannot go below zero. With
    // windowPos 2, dictSize 1024 and distance 5 it is 1021.
    uint32_t i = dec->windowPos + (distance <= dec->windowPos ? 0 : dec->dictSize) - distance;
    return dec->window[i];
}

// The only place where output is produced, which keeps window, counters and the caller's buffer in
// step. The caller must have made sure that outAvail is above 0.
void PutByte(LZMA_DECODER* dec, LZMA_STREAM* stream, uint8_t b) {
    dec->window[dec->windowPos] = b;
    if (++dec->windowPos == dec->dictSize) dec->windowPos = 0;
    dec->remaining -= 1;
    dec->totalPos += 1;
    *stream->outNext++ = b;
    stream->outAvail -= 1;
}

/// A distance (rep + 1) may reach back over the bytes produced and within the dictionary.
bool DistanceValid(const LZMA_DECODER* dec, uint32_t rep) {
    // Comparing rep itself, not rep + 1, avoids a wrap to 0 for 0xFFFFFFFF. With nothing produced
    // yet history is 0, and every distance is refused.
    const uint64_t history = std::min<uint64_t>(dec->totalPos, dec->dictSize);
    return static_cast<uint64_t>(rep) < history;
}

void Fail(LZMA_DECODER* dec, int32_t code) {
    if (dec->rc.error == 0) dec->rc.error = code;
    dec->step = LZMA_DEC_FAILED;
}

}  // namespace

void LZMA_ModelInit(LZMA_MODEL* m, uint32_t lcPlusLp) {
    // Everything before the literal table is probabilities too.
    ProbsInit(reinterpret_cast<LZMA_PROB*>(m), offsetof(LZMA_MODEL, literal) / sizeof(LZMA_PROB));
    // The clamp keeps the fill inside the literal table, which is sized for this sum.
    if (lcPlusLp > LZMA_MAX_LC_LP) lcPlusLp = LZMA_MAX_LC_LP;
    ProbsInit(m->literal, static_cast<size_t>(LZMA_LITERAL_CODER_SIZE) << lcPlusLp);
}

void LZMA_WriteHeader(uint8_t out[LZMA_HEADER_SIZE], uint32_t lc, uint32_t lp, uint32_t pb, uint32_t dictSize,
                      uint64_t uncompressedSize) {
    // Packs three values into one byte: lc 3, lp 0, pb 2 give 93, which LZMA_ReadHeader splits
    // again into 93 % 9 = 3, 10 % 5 = 0 and 93 / 45 = 2. The ranges are not checked here; larger
    // values would run into each other.
    out[0] = static_cast<uint8_t>(lc + lp * 9 + pb * 45);
    for (int i = 0; i < 4; ++i) out[1 + i] = static_cast<uint8_t>(dictSize >> (8 * i));
    for (int i = 0; i < 8; ++i) out[5 + i] = static_cast<uint8_t>(uncompressedSize >> (8 * i));
}

int LZMA_ReadHeader(const uint8_t in[LZMA_HEADER_SIZE], LZMA_HEADER* h) {
    const uint32_t props = in[0];
    h->lc = props % 9;
    h->lp = (props / 9) % 5;
    h->pb = props / 45;
    h->dictSize = 0;
    for (int i = 0; i < 4; ++i) h->dictSize |= static_cast<uint32_t>(in[1 + i]) << (8 * i);
    h->uncompressedSize = 0;
    for (int i = 0; i < 8; ++i) h->uncompressedSize |= static_cast<uint64_t>(in[5 + i]) << (8 * i);
    // A dictionary of 0 bytes would leave the window without any room to wrap in.
    if (h->pb > 4 || h->lp > 4 || h->lc > 8 || h->dictSize == 0 || h->dictSize > LZMA_DICT_MAX)
        return LZMA_ERR_PARAM;
    return 0;
}

void LZMA_LenDecoderInit(LZMA_LEN_CODER* c) {
    // Fills the structure as one flat array, which works only while every member is an LZMA_PROB.
    // LZMA_ModelInit relies on the same for all fields before the literal table.
    ProbsInit(reinterpret_cast<LZMA_PROB*>(c), sizeof(LZMA_LEN_CODER) / sizeof(LZMA_PROB));
}

void LZMA_DecInit(LZMA_DECODER* dec) {
    dec->rc.range = 0xFFFFFFFFu;
    dec->rc.code = 0;
    dec->rc.error = 0;
    dec->rc.ringCount = 0;
    dec->rc.ringRead = 0;
    dec->step = LZMA_DEC_HEADER;
    dec->state = 0;
    dec->rep0 = dec->rep1 = dec->rep2 = dec->rep3 = 0;
    dec->pendingLength = 0;
    dec->lc = dec->lp = dec->pb = 0;
    dec->pbMask = dec->lpMask = 0;
    dec->dictSize = 0;
    dec->remaining = dec->headerSize = 0;
    dec->totalPos = 0;
    dec->windowPos = 0;
    std::memset(dec->window, 0, sizeof dec->window);
    // The literal table is reset for the header's lc + lp once the header is read.
    LZMA_ModelInit(&dec->model, 0);
}

uint32_t LZMA_DecFeed(LZMA_DECODER* dec, LZMA_STREAM* stream) {
    LZMA_RC_DECODER* rc = &dec->rc;
    uint32_t moved = 0;
    while (rc->ringCount < LZMA_RING_SIZE && stream->inAvail > 0) {
        const uint32_t at = (rc->ringRead + rc->ringCount) % LZMA_RING_SIZE;
        // Copies only up to the physical end of the ring, and the loop then goes on at index 0.
        // With ringRead 100 and 20 bytes held, at is 120, so the first pass moves at most 8 bytes
        // and the next at most 100.
        const uint32_t n = std::min({stream->inAvail, LZMA_RING_SIZE - rc->ringCount, LZMA_RING_SIZE - at});
        std::memcpy(&rc->ring[at], stream->inNext, n);
        stream->inNext += n;
        stream->inAvail -= n;
        rc->ringCount += n;
        moved += n;
    }
    return moved;
}

int LZMA_RcDecodeBit(LZMA_RC_DECODER* rc, LZMA_PROB* prob) { return DecodeBit(rc, prob); }

uint32_t LZMA_BitTreeDecode(LZMA_PROB* probs, int numBits, LZMA_RC_DECODER* rc) {
    return BitTree(probs, numBits, rc);
}

// The first bit read is the lowest of the result, while the tree is still walked from its root.
// Bits 1, 0, 0 give 1 here, but 4 in LZMA_BitTreeDecode.
uint32_t LZMA_BitTreeReverseDecode(LZMA_PROB* probs, int numBits, LZMA_RC_DECODER* rc) {
    uint32_t m = 1, symbol = 0;
    for (int i = 0; i < numBits; ++i) {
        const uint32_t bit = DecodeBit(rc, &probs[m]);
        m = (m << 1) + bit;
        symbol |= bit << i;
    }
    return symbol;
}

// Returns the length minus LZMA_MATCH_LEN_MIN: 0-7 from the low tree, 8-15 from the middle one,
// 16-271 from the high one. The caller adds the 2 back, which gives at most 273.
uint32_t LZMA_LenDecode(LZMA_LEN_CODER* c, LZMA_RC_DECODER* rc, uint32_t posState) {
    if (DecodeBit(rc, &c->choice) == 0) return BitTree(c->low[posState], LZMA_LEN_LOW_BITS, rc);
    if (DecodeBit(rc, &c->choice2) == 0)
        return LZMA_LEN_LOW_SYMBOLS + BitTree(c->mid[posState], LZMA_LEN_MID_BITS, rc);
    return LZMA_LEN_LOW_SYMBOLS + LZMA_LEN_MID_SYMBOLS + BitTree(c->high, LZMA_LEN_HIGH_BITS, rc);
}

uint32_t LZMA_DistDecode(LZMA_DECODER* dec, uint32_t lenSymbol) {
    LZMA_MODEL* m = &dec->model;
    // Lengths 2, 3 and 4 have slot trees of their own; all longer ones share the last.
    const uint32_t lenState = std::min<uint32_t>(lenSymbol, LZMA_LEN_TO_POS_STATES - 1);
    const uint32_t slot = BitTree(m->posSlot[lenState], LZMA_POS_SLOT_BITS, &dec->rc);
    if (slot < LZMA_START_POS_MODEL_INDEX) return slot;
    const int directBits = static_cast<int>((slot >> 1) - 1);
    // A slot gives the top two bits of the distance and the number of bits below them. Slot 10 has
    // directBits 4 and base 2 << 4 = 32, so it covers 32 to 47.
    uint32_t dist = (2 | (slot & 1)) << directBits;
    if (slot < LZMA_END_POS_MODEL_INDEX) {
        // The trees of slots 4 to 13 are packed into one array. Tree indexes start at 1, so slot 4
        // uses entry 1, and slot 13, with base 96, reaches 96 - 13 + 31 = 114, the last entry.
        dist += LZMA_BitTreeReverseDecode(m->posSpecial + dist - slot, directBits, &dec->rc);
    } else {
        dist += DecodeDirectBits(&dec->rc, directBits - LZMA_ALIGN_BITS) << LZMA_ALIGN_BITS;
        dist += LZMA_BitTreeReverseDecode(m->align, LZMA_ALIGN_BITS, &dec->rc);
    }
    return dist;
}

void LZMA_DecSymbol(LZMA_DECODER* dec, LZMA_STREAM* stream) {
    LZMA_MODEL* m = &dec->model;
    LZMA_RC_DECODER* rc = &dec->rc;
    const uint32_t posState = static_cast<uint32_t>(dec->totalPos) & dec->pbMask;
    const uint32_t state = dec->state;

    if (DecodeBit(rc, &m->isMatch[state][posState]) == 0) {
        // Joins the low lp bits of the position with the top lc bits of the previous byte. With lc
        // 3 and lp 0, a previous byte of 0x65 selects context 3.
        const uint32_t ctx = ((static_cast<uint32_t>(dec->totalPos) & dec->lpMask) << dec->lc) +
                             (PrevByte(dec) >> (8 - dec->lc));
        LZMA_PROB* probs = &m->literal[LZMA_LITERAL_CODER_SIZE * ctx];
        uint32_t symbol = 1;
        // States 7 and up mean that the last symbol was a match or a repeat. Its distance was
        // checked then, so rep0 can be used here without another check.
        if (state >= 7) {
            // Matched literal: coded against the byte at rep0 + 1 behind until the first difference.
            uint32_t matchByte = ByteBehind(dec, dec->rep0 + 1);
            do {
                const uint32_t matchBit = (matchByte >> 7) & 1;
                matchByte <<= 1;
                const uint32_t bit = DecodeBit(rc, &probs[((1 + matchBit) << 8) + symbol]);
                symbol = (symbol << 1) | bit;
                if (matchBit != bit) break;
            } while (symbol < 0x100);
        }
        while (symbol < 0x100) symbol = (symbol << 1) | DecodeBit(rc, &probs[symbol]);
        // Checked before PutByte, so a literal decoded from an exhausted ring never reaches the
        // output.
        if (rc->error) return Fail(dec, rc->error);
        PutByte(dec, stream, static_cast<uint8_t>(symbol));
        dec->state = state < 4 ? 0 : (state < 10 ? state - 3 : state - 6);
        return;
    }

    uint32_t len;
    if (DecodeBit(rc, &m->isRep[state]) != 0) {
        if (dec->totalPos == 0) return Fail(dec, LZMA_ERR_DATA);
        if (DecodeBit(rc, &m->isRepG0[state]) == 0) {
            if (DecodeBit(rc, &m->isRep0Long[state][posState]) == 0) {
                // Short rep: one byte from rep0.
                if (rc->error) return Fail(dec, rc->error);
                if (!DistanceValid(dec, dec->rep0)) return Fail(dec, LZMA_ERR_DATA);
                dec->state = state < 7 ? 9 : 11;
                dec->pendingLength = 1;
                dec->step = LZMA_DEC_COPY;
                return;
            }
        } else {
            uint32_t dist;
            if (DecodeBit(rc, &m->isRepG1[state]) == 0) {
                dist = dec->rep1;
            } else {
                if (DecodeBit(rc, &m->isRepG2[state]) == 0) {
                    dist = dec->rep2;
                } else {
                    dist = dec->rep3;
                    dec->rep3 = dec->rep2;
                }
                dec->rep2 = dec->rep1;
            }
            // Moves the chosen distance to the front and keeps the order of the others. From A, B,
            // C, D, choosing rep2 gives C, A, B, D and choosing rep3 gives D, A, B, C.
            dec->rep1 = dec->rep0;
            dec->rep0 = dist;
        }
        len = LZMA_LenDecode(&m->repLenCoder, rc, posState);
        dec->state = state < 7 ? 8 : 11;
    } else {
        // The history has to shift before LZMA_DistDecode's result replaces rep0, or the previous
        // distance would be lost.
        dec->rep3 = dec->rep2;
        dec->rep2 = dec->rep1;
        dec->rep1 = dec->rep0;
        len = LZMA_LenDecode(&m->lenCoder, rc, posState);
        dec->state = state < 7 ? 7 : 10;
        dec->rep0 = LZMA_DistDecode(dec, len);
        if (dec->rep0 == 0xFFFFFFFFu) return Fail(dec, LZMA_ERR_DATA);  // end marker: sizes are always known here
    }
    if (rc->error) return Fail(dec, rc->error);
    len += LZMA_MATCH_LEN_MIN;
    // A match may not run past the announced size; otherwise remaining would wrap below zero
    // during the copy.
    if (!DistanceValid(dec, dec->rep0) || len > dec->remaining) return Fail(dec, LZMA_ERR_DATA);
    dec->pendingLength = len;
    dec->step = LZMA_DEC_COPY;
}

void LZMA_DecStep(LZMA_DECODER* dec, LZMA_STREAM* stream, int final) {
    switch (dec->step) {
    case LZMA_DEC_HEADER: {
        LZMA_RC_DECODER* rc = &dec->rc;
        // Waits for the 13 header bytes plus the 5 that start the range coder. Nothing is consumed
        // until all 18 are there, so the step can simply be repeated after more input. Only this
        // step looks at final; later ones treat an empty ring as an error, so the ring must be
        // topped up between calls.
        if (rc->ringCount < LZMA_HEADER_SIZE + 5) {
            if (final) Fail(dec, LZMA_ERR_DATA);
            return;  // wait for more input
        }
        uint8_t hdr[LZMA_HEADER_SIZE];
        for (int i = 0; i < LZMA_HEADER_SIZE; ++i) hdr[i] = RingPeek(rc, i);
        LZMA_HEADER h;
        const int hr = LZMA_ReadHeader(hdr, &h);
        if (RingPeek(rc, LZMA_HEADER_SIZE) != 0) return Fail(dec, LZMA_ERR_DATA);
        uint32_t code = 0;
        for (int i = 1; i <= 4; ++i) code = (code << 8) | RingPeek(rc, LZMA_HEADER_SIZE + i);
        // The decoder needs code below range, and range is still 0xFFFFFFFF here, so only that one
        // value is refused.
        if (code == rc->range) return Fail(dec, LZMA_ERR_DATA);
        for (int i = 0; i < LZMA_HEADER_SIZE + 5; ++i) RingTake(rc);
        if (hr != 0) return Fail(dec, hr);
        rc->code = code;
        dec->lc = h.lc;
        dec->lp = h.lp;
        dec->pb = h.pb;
        dec->pbMask = (1u << h.pb) - 1;
        dec->lpMask = (1u << h.lp) - 1;
        dec->dictSize = h.dictSize;
        dec->remaining = dec->headerSize = h.uncompressedSize;
        LZMA_ModelInit(&dec->model, h.lc + h.lp);
        dec->step = LZMA_DEC_SYMBOL;
        return;
    }
    case LZMA_DEC_SYMBOL:
        // Tested before the output room, so an empty stream, or one whose last byte just filled
        // the buffer, can still finish. Completion takes one more call after the last byte.
        if (dec->remaining == 0) {
            dec->step = LZMA_DEC_DONE;
            return;
        }
        if (stream->outAvail == 0 || !stream->outNext) return;  // no room: nothing to do yet
        LZMA_DecSymbol(dec, stream);
        return;
    case LZMA_DEC_COPY: {
        if (!stream->outNext) return;
        const uint32_t distance = dec->rep0 + 1;
        // Goes byte by byte because source and destination may overlap: with distance 1 each byte
        // written is the source of the next, which repeats it. If the output fills up, step, rep0
        // and pendingLength stay as they are and the next call resumes the copy.
        while (dec->pendingLength > 0 && stream->outAvail > 0) {
            PutByte(dec, stream, ByteBehind(dec, distance));
            dec->pendingLength -= 1;
        }
        if (dec->pendingLength == 0) dec->step = LZMA_DEC_SYMBOL;
        return;
    }
    default:
        return;
    }
}
