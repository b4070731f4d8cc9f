// LZMA encoder: a hash-chain match finder with greedy choice feeding literals and
// plain matches (never repeated-distance matches) to the range encoder.
//
// The match finder keeps history and lookahead in one circular window of
// dictSize + 1 bytes. Lookahead bytes overwrite the oldest history, which is why
// candidates must lie less than dictSize - maxMatch behind the current position:
// anything further may already hold newer bytes. Hash heads and chain links are
// window positions; a stale link therefore points at current window content and
// can only cost a wasted comparison, never a wrong match.

#include <algorithm>
#include <cstring>

#include "lzma.h"

namespace {

constexpr uint32_t kLzmaEncoderTopValue = 1u << 24;
constexpr int kLzmaEncoderBitModelTotalBits = 11;
constexpr uint32_t kLzmaEncoderBitModelTotal = 1u << kLzmaEncoderBitModelTotalBits;
constexpr int kLzmaEncoderMoveBits = 5;

// --- output -----------------------------------------------------------------

/// Emits count copies of b: straight to the caller's buffer while it has room and
/// nothing waits before them, else as a run in the overflow queue.
void Emit(LZMA_ENCODER* enc, uint8_t b, uint64_t count) {
    LZMA_STREAM* s = enc->out;
    if (enc->overflowCount == 0 && s) {
        const uint64_t n = std::min<uint64_t>(count, s->outAvail);
        std::memset(s->outNext, b, n);
        s->outNext += n;
        s->outAvail -= static_cast<uint32_t>(n);
        count -= n;
    }
    if (count == 0) return;
    if (enc->overflowCount > 0) {
        LZMA_OUT_RUN& last = enc->overflow[(enc->overflowHead + enc->overflowCount - 1) % LZMA_OVERFLOW_RUNS];
        if (last.byte == b) {
            last.count += count;
            return;
        }
    }
    if (enc->overflowCount == LZMA_OVERFLOW_RUNS) {
        enc->error = LZMA_ERR_USAGE;  // cannot happen with the bound above; never write past the queue
        return;
    }
    enc->overflow[(enc->overflowHead + enc->overflowCount) % LZMA_OVERFLOW_RUNS] = {b, count};
    enc->overflowCount += 1;
}

void DrainOverflow(LZMA_ENCODER* enc, LZMA_STREAM* s) {
    while (enc->overflowCount > 0 && s->outAvail > 0) {
        LZMA_OUT_RUN& run = enc->overflow[enc->overflowHead];
        const uint64_t n = std::min<uint64_t>(run.count, s->outAvail);
        std::memset(s->outNext, run.byte, n);
        s->outNext += n;
        s->outAvail -= static_cast<uint32_t>(n);
        run.count -= n;
        if (run.count == 0) {
            enc->overflowHead = (enc->overflowHead + 1) % LZMA_OVERFLOW_RUNS;
            enc->overflowCount -= 1;
        }
    }
}

// --- range encoder ----------------------------------------------------------

inline void EncodeBit(LZMA_ENCODER* enc, LZMA_PROB* prob, uint32_t bit) {
    LZMA_RC_ENCODER* rc = &enc->rc;
    const uint32_t p = *prob;
    const uint32_t bound = (rc->range >> kLzmaEncoderBitModelTotalBits) * p;
    if (bit == 0) {
        rc->range = bound;
        *prob = static_cast<LZMA_PROB>(p + ((kLzmaEncoderBitModelTotal - p) >> kLzmaEncoderMoveBits));
    } else {
        rc->low += bound;
        rc->range -= bound;
        *prob = static_cast<LZMA_PROB>(p - (p >> kLzmaEncoderMoveBits));
    }
    if (rc->range < kLzmaEncoderTopValue) {
        rc->range <<= 8;
        LZMA_RcShiftLow(enc);
    }
}

void EncodeDirectBits(LZMA_ENCODER* enc, uint32_t value, int numBits) {
    LZMA_RC_ENCODER* rc = &enc->rc;
    do {
        rc->range >>= 1;
        if ((value >> --numBits) & 1) rc->low += rc->range;
        if (rc->range < kLzmaEncoderTopValue) {
            rc->range <<= 8;
            LZMA_RcShiftLow(enc);
        }
    } while (numBits);
}

void BitTreeEncode(LZMA_ENCODER* enc, LZMA_PROB* probs, int numBits, uint32_t value) {
    uint32_t m = 1;
    for (int i = numBits - 1; i >= 0; --i) {
        const uint32_t bit = (value >> i) & 1;
        EncodeBit(enc, &probs[m], bit);
        m = (m << 1) | bit;
    }
}

// --- match finder helpers ---------------------------------------------------

inline uint32_t Wrap(const LZMA_MATCH_FINDER* mf, uint32_t pos) {
    return pos >= mf->windowSize ? pos - mf->windowSize : pos;
}

inline uint32_t HashLength(const LZMA_MATCH_FINDER* mf) { return mf->hashLength; }

/// The hash of the bytes at pos. The bytes themselves form a key of up to 24 bits;
/// with a full-size table it is the index, with a smaller one it is folded by a
/// multiplicative hash so that only 2^hashBits heads are touched.
inline uint32_t HashAt(const LZMA_MATCH_FINDER* mf, uint32_t pos) {
    uint32_t key = 0;
    if (pos + mf->hashLength <= mf->windowSize) {
        for (uint32_t i = 0; i < mf->hashLength; ++i) key = (key << 8) | mf->window[pos + i];
    } else {
        for (uint32_t i = 0; i < mf->hashLength; ++i) key = (key << 8) | mf->window[Wrap(mf, pos + i)];
    }
    if (mf->hashBits >= 8 * mf->hashLength) return key;
    return (key * 2654435761u) >> (32 - mf->hashBits);
}

/// Head-table bits for a dictionary: the table stays a few times larger than the
/// positions a dictionary can hold, so that small dictionaries (session files use
/// 1 KiB) keep their heads in the cache instead of spreading over 64 MiB.
uint32_t HashBitsFor(uint32_t dictSize) {
    uint32_t bits = 16;
    while (bits < LZMA_HASH_BITS && (1u << (bits - 4)) < dictSize) ++bits;
    return bits;
}

/// Length of the common run at a and b, up to limit, wrapping in the window.
uint32_t MatchLength(const LZMA_MATCH_FINDER* mf, uint32_t a, uint32_t b, uint32_t limit) {
    const uint8_t* w = mf->window;
    uint32_t len = 0;
    // Fast path: 8 bytes at a time while neither side wraps.
    while (len + 8 <= limit && a + len + 8 <= mf->windowSize && b + len + 8 <= mf->windowSize) {
        uint64_t x, y;
        std::memcpy(&x, w + a + len, 8);
        std::memcpy(&y, w + b + len, 8);
        const uint64_t diff = x ^ y;
        if (diff) return len + static_cast<uint32_t>(__builtin_ctzll(diff) >> 3);
        len += 8;
    }
    while (len < limit && w[Wrap(mf, a + len)] == w[Wrap(mf, b + len)]) ++len;
    return len;
}

/// Passes one position: links curPos into its hash chain, stores the next input
/// byte (or shrinks the lookahead when the input has ended) and moves on.
void Advance(LZMA_MATCH_FINDER* mf, int nextByte) {
    if (mf->lookahead >= HashLength(mf)) {
        const uint32_t h = HashAt(mf, mf->insertPos);
        mf->chain[mf->insertPos] = mf->head[h];
        mf->head[h] = static_cast<int32_t>(mf->insertPos);
    }
    mf->insertPos = Wrap(mf, mf->insertPos + 1);
    if (nextByte >= 0 && nextByte < 256) {
        mf->window[Wrap(mf, mf->curPos + mf->lookahead)] = static_cast<uint8_t>(nextByte);
        if (mf->windowFill < mf->windowSize) mf->windowFill += 1;
    } else {
        mf->lookahead -= 1;
    }
    mf->curPos = Wrap(mf, mf->curPos + 1);
    if (--mf->advanceLeft == 0) mf->step = LZMA_MF_DECIDING;
}

void MatchFinderInit(LZMA_MATCH_FINDER* mf, const LZMA_ENC_PARAMS* p) {
    mf->step = LZMA_MF_FILLING;
    mf->minMatch = p->minMatch;
    mf->maxMatch = p->maxMatch;
    mf->dictSize = p->dictSize;
    mf->level = p->level;
    mf->windowSize = p->dictSize + 1;
    mf->hashLength = std::min<uint32_t>(p->minMatch, 3);
    mf->hashBits = HashBitsFor(p->dictSize);
    mf->curPos = mf->insertPos = 1 % mf->windowSize;
    mf->windowFill = 0;
    mf->advanceLeft = 0;
    mf->lookahead = 0;
    mf->bestDistance = mf->bestLength = 0;
    mf->maxDistanceUsed = mf->maxLengthUsed = 0;
    std::memset(mf->head, 0xFF, sizeof(int32_t) << mf->hashBits);
    std::memset(mf->chain, 0xFF, sizeof(int32_t) * mf->windowSize);
    std::memset(mf->window, 0, mf->windowSize);
}

}  // namespace

void LZMA_RcShiftLow(LZMA_ENCODER* enc) {
    LZMA_RC_ENCODER* rc = &enc->rc;
    if (static_cast<uint32_t>(rc->low) < 0xFF000000u || (rc->low >> 32) != 0) {
        // The byte in the cache and the 0xFF bytes behind it are final now; a carry
        // out of low turns them into cache + 1 and 0x00 bytes.
        const uint8_t carry = static_cast<uint8_t>(rc->low >> 32);
        Emit(enc, static_cast<uint8_t>(rc->cache + carry), 1);
        if (rc->cacheSize > 1) Emit(enc, static_cast<uint8_t>(0xFF + carry), rc->cacheSize - 1);
        rc->cacheSize = 0;
        rc->cache = static_cast<uint8_t>(rc->low >> 24);
    }
    rc->cacheSize += 1;
    rc->low = (rc->low & 0x00FFFFFFu) << 8;
}

void LZMA_RcEncodeBit(LZMA_ENCODER* enc, LZMA_PROB* prob, uint32_t bit) { EncodeBit(enc, prob, bit); }

void LZMA_BitTreeReverseEncode(LZMA_ENCODER* enc, LZMA_PROB* probs, int numBits, uint32_t value) {
    uint32_t m = 1;
    for (int i = 0; i < numBits; ++i) {
        const uint32_t bit = value & 1;
        value >>= 1;
        EncodeBit(enc, &probs[m], bit);
        m = (m << 1) | bit;
    }
}

void LZMA_LenEncoderInit(LZMA_LEN_CODER* c) {
    auto* p = reinterpret_cast<LZMA_PROB*>(c);
    for (size_t i = 0; i < sizeof(LZMA_LEN_CODER) / sizeof(LZMA_PROB); ++i) p[i] = kLzmaEncoderBitModelTotal / 2;
}

void LZMA_LenEncode(LZMA_ENCODER* enc, LZMA_LEN_CODER* c, uint32_t lenSymbol, uint32_t posState) {
    if (lenSymbol < LZMA_LEN_LOW_SYMBOLS) {
        EncodeBit(enc, &c->choice, 0);
        BitTreeEncode(enc, c->low[posState], LZMA_LEN_LOW_BITS, lenSymbol);
        return;
    }
    EncodeBit(enc, &c->choice, 1);
    lenSymbol -= LZMA_LEN_LOW_SYMBOLS;
    if (lenSymbol < LZMA_LEN_MID_SYMBOLS) {
        EncodeBit(enc, &c->choice2, 0);
        BitTreeEncode(enc, c->mid[posState], LZMA_LEN_MID_BITS, lenSymbol);
        return;
    }
    EncodeBit(enc, &c->choice2, 1);
    BitTreeEncode(enc, c->high, LZMA_LEN_HIGH_BITS, lenSymbol - LZMA_LEN_MID_SYMBOLS);
}

void LZMA_DistEncode(LZMA_ENCODER* enc, uint32_t dist, uint32_t lenSymbol) {
    LZMA_MODEL* m = &enc->model;
    const uint32_t lenState = std::min<uint32_t>(lenSymbol, LZMA_LEN_TO_POS_STATES - 1);
    if (dist < LZMA_START_POS_MODEL_INDEX) {
        BitTreeEncode(enc, m->posSlot[lenState], LZMA_POS_SLOT_BITS, dist);
        return;
    }
    const uint32_t top = 31 - static_cast<uint32_t>(__builtin_clz(dist));  // dist >= 4, so top >= 2
    const uint32_t slot = (top << 1) | ((dist >> (top - 1)) & 1);
    BitTreeEncode(enc, m->posSlot[lenState], LZMA_POS_SLOT_BITS, slot);
    const int footerBits = static_cast<int>((slot >> 1) - 1);
    const uint32_t base = (2 | (slot & 1)) << footerBits;
    const uint32_t reduced = dist - base;
    if (slot < LZMA_END_POS_MODEL_INDEX) {
        LZMA_BitTreeReverseEncode(enc, m->posSpecial + base - slot, footerBits, reduced);
    } else {
        EncodeDirectBits(enc, reduced >> LZMA_ALIGN_BITS, footerBits - LZMA_ALIGN_BITS);
        LZMA_BitTreeReverseEncode(enc, m->align, LZMA_ALIGN_BITS, reduced & ((1u << LZMA_ALIGN_BITS) - 1));
    }
}

int LZMA_EncInit(LZMA_ENCODER* enc, const LZMA_ENC_PARAMS* p) {
    if (!enc || !p) return LZMA_ERR_PARAM;
    if (p->lc > 8 || p->lp > 4 || p->pb > 4 || p->minMatch < 2 || p->minMatch > 273 || p->maxMatch < p->minMatch ||
        p->maxMatch > 273 || p->dictSize < 1 || p->dictSize > LZMA_DICT_MAX || p->dictSize <= p->maxMatch ||
        p->level > 9)
        return LZMA_ERR_PARAM;
    enc->params = *p;
    enc->pbMask = (1u << p->pb) - 1;
    enc->lpMask = (1u << p->lp) - 1;
    enc->state = 0;
    enc->rep0 = 0;
    enc->totalPos = 0;
    LZMA_ModelInit(&enc->model, p->lc + p->lp);
    enc->rc.low = 0;
    enc->rc.range = 0xFFFFFFFFu;
    enc->rc.cacheSize = 1;
    enc->rc.cache = 0;
    enc->overflowHead = enc->overflowCount = 0;
    enc->out = nullptr;
    enc->error = 0;
    MatchFinderInit(&enc->mf, p);
    return 0;
}

void LZMA_FindMatch(LZMA_MATCH_FINDER* mf) {
    mf->bestLength = 0;
    mf->bestDistance = 0;
    if (mf->lookahead < HashLength(mf)) return;
    const uint32_t limit = std::min({mf->lookahead, mf->maxMatch, mf->windowFill});
    const uint32_t maxDistance = mf->dictSize - mf->maxMatch;  // candidates must lie below this
    const uint32_t depth = std::max<uint32_t>(2, mf->dictSize >> (9 - mf->level)) - 1;
    const uint8_t* w = mf->window;
    const uint32_t cur = mf->curPos;
    const bool exactHash = mf->hashBits >= 8 * mf->hashLength;

    int32_t cand = mf->head[HashAt(mf, cur)];
    for (uint32_t visited = 0; visited < depth && cand >= 0; ++visited) {
        const uint32_t c = static_cast<uint32_t>(cand);
        const uint32_t distance = c <= cur ? cur - c : cur + mf->windowSize - c;
        cand = mf->chain[c];
        if (distance == 0 || distance >= maxDistance) continue;
        // With the bytes themselves as hash, a different first byte means the chain has
        // run into positions overwritten since they were linked: nothing older is useful.
        // With a folded hash a differing byte may be a collision and only skips this one.
        if (exactHash) {
            if (w[c] != w[cur]) break;
        } else if (w[c] != w[cur] || (mf->hashLength >= 2 && w[Wrap(mf, c + 1)] != w[Wrap(mf, cur + 1)]) ||
                   (mf->hashLength == 3 && w[Wrap(mf, c + 2)] != w[Wrap(mf, cur + 2)])) {
            continue;
        }
        if (mf->bestLength > 0 &&
            w[Wrap(mf, c + mf->bestLength - 1)] != w[Wrap(mf, cur + mf->bestLength - 1)])
            continue;
        const uint32_t len = MatchLength(mf, c, cur, limit);
        if (len > mf->bestLength || (len == mf->bestLength && len > 0 && distance < mf->bestDistance)) {
            mf->bestLength = len;
            mf->bestDistance = distance;
        }
        if (len >= mf->maxMatch) break;
    }
}

int32_t LZMA_MatchFinderStep(LZMA_MATCH_FINDER* mf, LZMA_MF_EVENT* event, int nextByte) {
    event->kind = LZMA_EVENT_NONE;
    const bool haveByte = nextByte >= 0 && nextByte < 256;
    for (;;) {
        switch (mf->step) {
        case LZMA_MF_FILLING:
            if (mf->lookahead <= mf->maxMatch && haveByte) {
                mf->window[Wrap(mf, mf->curPos + mf->lookahead)] = static_cast<uint8_t>(nextByte);
                mf->lookahead += 1;
                if (mf->windowFill < mf->windowSize) mf->windowFill += 1;
                return event->kind;
            }
            mf->step = LZMA_MF_DECIDING;
            continue;
        case LZMA_MF_DECIDING:
            if (mf->lookahead == 0) {
                mf->step = LZMA_MF_ENDING;
                continue;
            }
            LZMA_FindMatch(mf);
            event->position = mf->curPos;
            event->prevByte = mf->window[mf->curPos ? mf->curPos - 1 : mf->windowSize - 1];
            if (mf->bestLength < mf->minMatch || (mf->bestLength == 3 && mf->bestDistance >= 512)) {
                event->kind = LZMA_EVENT_LITERAL;
                event->literal = mf->window[mf->curPos];
                mf->advanceLeft = 1;
            } else {
                event->kind = LZMA_EVENT_MATCH;
                event->distance = mf->bestDistance;
                event->length = mf->bestLength;
                mf->advanceLeft = mf->bestLength;
                mf->maxDistanceUsed = std::max(mf->maxDistanceUsed, mf->bestDistance);
                mf->maxLengthUsed = std::max(mf->maxLengthUsed, mf->bestLength);
            }
            mf->step = LZMA_MF_ADVANCING;
            Advance(mf, nextByte);
            return event->kind;
        case LZMA_MF_ADVANCING:
            Advance(mf, nextByte);
            return event->kind;
        case LZMA_MF_ENDING:
            mf->step = LZMA_MF_ENDED;
            event->kind = LZMA_EVENT_END;
            return event->kind;
        default:
            return event->kind;
        }
    }
}

int LZMA_EncRun(LZMA_ENCODER* enc, LZMA_STREAM* s, int final) {
    if (!enc || !s || s->outAvail == 0 || !s->outNext) return LZMA_ERR_USAGE;
    if (s->inAvail == 0 && !final) return LZMA_ERR_USAGE;
    if (enc->error) return enc->error;
    if (enc->mf.step == LZMA_MF_ENDED && s->inAvail > 0) return LZMA_ERR_USAGE;  // input after the end
    DrainOverflow(enc, s);
    enc->out = s;

    LZMA_MODEL* m = &enc->model;
    LZMA_MATCH_FINDER* mf = &enc->mf;
    const uint32_t lc = enc->params.lc;
    while (s->outAvail > 0 && mf->step != LZMA_MF_ENDED) {
        int next;
        if (s->inAvail > 0) {
            next = *s->inNext;
        } else if (final) {
            next = 256;
        } else {
            break;
        }
        LZMA_MF_EVENT ev;
        const int32_t kind = LZMA_MatchFinderStep(mf, &ev, next);
        // Every step but the end takes the byte it was given.
        if (next < 256 && kind != LZMA_EVENT_END) {
            s->inNext += 1;
            s->inAvail -= 1;
        }
        const uint32_t posState = static_cast<uint32_t>(enc->totalPos) & enc->pbMask;
        if (kind == LZMA_EVENT_LITERAL) {
            EncodeBit(enc, &m->isMatch[enc->state][posState], 0);
            const uint8_t prev = enc->totalPos ? ev.prevByte : 0;
            const uint32_t ctx = ((static_cast<uint32_t>(enc->totalPos) & enc->lpMask) << lc) + (prev >> (8 - lc));
            LZMA_PROB* probs = &m->literal[LZMA_LITERAL_CODER_SIZE * ctx];
            uint32_t symbol = ev.literal | 0x100;
            if (enc->state >= 7) {
                // Matched literal against the byte rep0 + 1 behind, until the first differing bit.
                const uint32_t back = enc->rep0 + 1;
                uint32_t matchByte = mf->window[ev.position >= back ? ev.position - back
                                                                   : ev.position + mf->windowSize - back];
                uint32_t offs = 0x100;
                uint32_t sym = 1;
                for (int i = 7; i >= 0; --i) {
                    matchByte <<= 1;
                    const uint32_t matchBit = matchByte & offs;
                    const uint32_t bit = (symbol >> i) & 1;
                    EncodeBit(enc, &probs[offs + matchBit + sym], bit);
                    sym = (sym << 1) | bit;
                    offs &= ~(matchByte ^ (bit ? 0xFFFFFFFFu : 0u));
                }
            } else {
                BitTreeEncode(enc, probs, 8, ev.literal);
            }
            enc->totalPos += 1;
            enc->state = enc->state < 4 ? 0 : (enc->state < 10 ? enc->state - 3 : enc->state - 6);
        } else if (kind == LZMA_EVENT_MATCH) {
            EncodeBit(enc, &m->isMatch[enc->state][posState], 1);
            EncodeBit(enc, &m->isRep[enc->state], 0);
            const uint32_t lenSymbol = ev.length - LZMA_MATCH_LEN_MIN;
            LZMA_LenEncode(enc, &m->lenCoder, lenSymbol, posState);
            LZMA_DistEncode(enc, ev.distance - 1, lenSymbol);
            enc->state = enc->state < 7 ? 7 : 10;
            enc->rep0 = ev.distance - 1;
            enc->totalPos += ev.length;
        } else if (kind == LZMA_EVENT_END) {
            for (int i = 0; i < 5; ++i) LZMA_RcShiftLow(enc);
        }
        if (enc->error) break;
    }
    enc->out = nullptr;
    if (enc->error) return enc->error;
    if (mf->step == LZMA_MF_ENDED && enc->overflowCount == 0) return 1;
    return 0;
}
