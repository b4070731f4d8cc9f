#pragma once
/// LZMA codec (`LZMA_` functions) for the ".lzma" container that session files use:
/// a 13-byte header (properties byte lc + lp*9 + pb*45, little-endian 32-bit
/// dictionary size, little-endian 64-bit uncompressed size) followed by range-coded
/// LZMA data whose first byte is 0. No end marker is written; the decoder stops
/// after the uncompressed size.
///
/// Both coders work on fixed-size state (the structures below hold every table at
/// its largest size), so nothing is allocated while coding. The structures are
/// large (the encoder's hash heads alone take 64 MiB): keep them in static storage
/// or allocate them once per stream.
///
/// Decoding: `LZMA_DecInit`, then repeatedly top up the 128-byte input ring
/// (`LZMA_DecFeed`) and call `LZMA_DecStep` until `step` is `LZMA_DEC_DONE` or
/// `LZMA_DEC_FAILED`. Encoding: `LZMA_EncInit`, `LZMA_EncRun` with input, then with
/// the final flag until it returns 1, then write the header (`LZMA_WriteHeader`)
/// with the encoder's `totalPos`.

#include <cstdint>

constexpr uint32_t LZMA_DICT_MAX = 1u << 20;  ///< largest dictionary either coder accepts
constexpr int LZMA_HEADER_SIZE = 13;
constexpr int LZMA_RING_SIZE = 128;
constexpr int LZMA_MAX_LC_LP = 12;  ///< lc + lp the literal tables are sized for

/// Error codes.
enum : int32_t {
    LZMA_ERR_USAGE = -101,  ///< encoder called without output room, or without input before the final call
    LZMA_ERR_DATA = -102,   ///< truncated or corrupt stream, end marker, distance or length out of range
    LZMA_ERR_PARAM = -103,  ///< properties, dictionary size or encoder parameters outside the limits
};

/// The caller's buffers for one call; the coder advances the pointers and lowers the counts.
struct LZMA_STREAM {
    uint32_t inAvail;
    const uint8_t* inNext;
    uint32_t outAvail;
    uint8_t* outNext;
};

using LZMA_PROB = uint16_t;

constexpr int LZMA_NUM_STATES = 12;
constexpr int LZMA_POS_STATES_MAX = 16;
constexpr int LZMA_LEN_LOW_BITS = 3;
constexpr int LZMA_LEN_MID_BITS = 3;
constexpr int LZMA_LEN_HIGH_BITS = 8;
constexpr int LZMA_LEN_LOW_SYMBOLS = 1 << LZMA_LEN_LOW_BITS;
constexpr int LZMA_LEN_MID_SYMBOLS = 1 << LZMA_LEN_MID_BITS;
constexpr int LZMA_MATCH_LEN_MIN = 2;
constexpr int LZMA_MATCH_LEN_MAX = 273;
constexpr int LZMA_LEN_TO_POS_STATES = 4;
constexpr int LZMA_POS_SLOT_BITS = 6;
constexpr int LZMA_START_POS_MODEL_INDEX = 4;
constexpr int LZMA_END_POS_MODEL_INDEX = 14;
constexpr int LZMA_FULL_DISTANCES = 1 << (LZMA_END_POS_MODEL_INDEX >> 1);
constexpr int LZMA_ALIGN_BITS = 4;
constexpr int LZMA_LITERAL_CODER_SIZE = 0x300;

/// Length coder: choice bits, low and middle trees per position state, one high tree.
struct LZMA_LEN_CODER {
    LZMA_PROB choice;
    LZMA_PROB choice2;
    LZMA_PROB low[LZMA_POS_STATES_MAX][LZMA_LEN_LOW_SYMBOLS];
    LZMA_PROB mid[LZMA_POS_STATES_MAX][LZMA_LEN_MID_SYMBOLS];
    LZMA_PROB high[1 << LZMA_LEN_HIGH_BITS];
};

/// The adaptive probabilities of the LZMA model, shared by both coders.
struct LZMA_MODEL {
    LZMA_PROB isMatch[LZMA_NUM_STATES][LZMA_POS_STATES_MAX];
    LZMA_PROB isRep[LZMA_NUM_STATES];
    LZMA_PROB isRepG0[LZMA_NUM_STATES];
    LZMA_PROB isRepG1[LZMA_NUM_STATES];
    LZMA_PROB isRepG2[LZMA_NUM_STATES];
    LZMA_PROB isRep0Long[LZMA_NUM_STATES][LZMA_POS_STATES_MAX];
    LZMA_PROB posSlot[LZMA_LEN_TO_POS_STATES][1 << LZMA_POS_SLOT_BITS];
    LZMA_PROB posSpecial[1 + LZMA_FULL_DISTANCES - LZMA_END_POS_MODEL_INDEX];
    LZMA_PROB align[1 << LZMA_ALIGN_BITS];
    LZMA_LEN_CODER lenCoder;
    LZMA_LEN_CODER repLenCoder;
    LZMA_PROB literal[LZMA_LITERAL_CODER_SIZE << LZMA_MAX_LC_LP];
};

/// Resets every probability of the model to 1024 of 2048; the literal table only
/// for the lc + lp contexts in use.
void LZMA_ModelInit(LZMA_MODEL* model, uint32_t lcPlusLp);

/// Header fields of a stream.
struct LZMA_HEADER {
    uint32_t lc, lp, pb;
    uint32_t dictSize;
    uint64_t uncompressedSize;  ///< all ones: unknown size (such streams end with an end marker)
};

/// Writes the 13-byte header. The size is written in full 64 bits.
void LZMA_WriteHeader(uint8_t out[LZMA_HEADER_SIZE], uint32_t lc, uint32_t lp, uint32_t pb, uint32_t dictSize,
                      uint64_t uncompressedSize);
/// Reads the 13-byte header; 0, or `LZMA_ERR_PARAM` for values outside the decoder's limits
/// (pb or lp above 4, lc above 8, dictionary size 0 or above `LZMA_DICT_MAX`). The fields
/// are filled in either case.
int LZMA_ReadHeader(const uint8_t in[LZMA_HEADER_SIZE], LZMA_HEADER* header);

// ---------------------------------------------------------------------------
// Decoder

struct LZMA_RC_DECODER {
    uint32_t range;   ///< starts 0xFFFFFFFF
    uint32_t code;
    int32_t error;    ///< 0 or a negative code
    uint8_t ring[LZMA_RING_SIZE];
    uint32_t ringCount;  ///< bytes held
    uint32_t ringRead;   ///< read position, wrapping at 128
};

enum : int32_t {
    LZMA_DEC_HEADER = 0,  ///< reading the header
    LZMA_DEC_SYMBOL = 1,  ///< decode the next symbol
    LZMA_DEC_COPY = 2,    ///< copying match bytes
    LZMA_DEC_DONE = 3,    ///< the uncompressed size was produced
    LZMA_DEC_FAILED = 4,  ///< `rc.error` tells why
};

struct LZMA_DECODER {
    LZMA_RC_DECODER rc;
    int32_t step;
    uint32_t state;  ///< 0-11
    uint32_t rep0, rep1, rep2, rep3;
    uint32_t pendingLength;  ///< bytes of the current match still to copy
    uint32_t lc, lp, pb;
    uint32_t pbMask, lpMask;
    uint32_t dictSize;
    uint64_t remaining;   ///< bytes still to produce
    uint64_t headerSize;  ///< uncompressed size from the header
    uint64_t totalPos;    ///< bytes produced
    uint32_t windowPos;   ///< next write position in the window (wraps at dictSize)
    uint8_t window[LZMA_DICT_MAX];
    LZMA_MODEL model;
};

/// Resets the decoder for a new stream; `step` 0.
void LZMA_DecInit(LZMA_DECODER* dec);
/// Moves bytes from the stream's input into the ring while it has room; returns the count moved.
uint32_t LZMA_DecFeed(LZMA_DECODER* dec, LZMA_STREAM* stream);
/// One step: the header, one symbol, or match bytes up to `outAvail`. Call with a full ring
/// (128 bytes) until the input has ended, then with `final` set. `step` and `rc.error` tell
/// the outcome.
void LZMA_DecStep(LZMA_DECODER* dec, LZMA_STREAM* stream, int final);
/// Decodes one literal or match (the work of step 1).
void LZMA_DecSymbol(LZMA_DECODER* dec, LZMA_STREAM* stream);
int LZMA_RcDecodeBit(LZMA_RC_DECODER* rc, LZMA_PROB* prob);
uint32_t LZMA_BitTreeDecode(LZMA_PROB* probs, int numBits, LZMA_RC_DECODER* rc);
uint32_t LZMA_BitTreeReverseDecode(LZMA_PROB* probs, int numBits, LZMA_RC_DECODER* rc);
void LZMA_LenDecoderInit(LZMA_LEN_CODER* coder);
uint32_t LZMA_LenDecode(LZMA_LEN_CODER* coder, LZMA_RC_DECODER* rc, uint32_t posState);
uint32_t LZMA_DistDecode(LZMA_DECODER* dec, uint32_t lenSymbol);

// ---------------------------------------------------------------------------
// Encoder

struct LZMA_ENC_PARAMS {
    uint32_t lc;        ///< 0-8
    uint32_t lp;        ///< 0-4
    uint32_t pb;        ///< 0-4
    uint32_t minMatch;  ///< 2-273
    uint32_t maxMatch;  ///< minMatch-273
    uint32_t dictSize;  ///< 1 to LZMA_DICT_MAX and greater than maxMatch
    uint32_t level;     ///< 0-9: chain depth max(2, dictSize >> (9 - level)) - 1
};

struct LZMA_RC_ENCODER {
    uint64_t low;
    uint32_t range;
    uint8_t cache;
    uint64_t cacheSize;  ///< bytes held back for a possible carry, the cache byte included
};

enum : int32_t {
    LZMA_MF_FILLING = 0,
    LZMA_MF_DECIDING = 1,
    LZMA_MF_ADVANCING = 2,
    LZMA_MF_ENDING = 3,
    LZMA_MF_ENDED = 4,
};

enum : int32_t {
    LZMA_EVENT_NONE = 0,
    LZMA_EVENT_LITERAL = 1,
    LZMA_EVENT_MATCH = 2,
    LZMA_EVENT_END = 3,
};

/// What the match finder decided for one position.
struct LZMA_MF_EVENT {
    int32_t kind;
    uint32_t position;  ///< window position the decision was made at
    uint8_t literal;
    uint8_t prevByte;   ///< byte before position (read before the window moves on)
    uint32_t distance;  ///< 1-based
    uint32_t length;
};

constexpr int LZMA_HASH_BITS = 24;

struct LZMA_MATCH_FINDER {
    int32_t step;
    uint32_t curPos;       ///< position being decided (circular in the window)
    uint32_t insertPos;    ///< next position to link into the hash chains
    uint32_t windowFill;   ///< bytes held in the window, at most windowSize
    uint32_t advanceLeft;  ///< positions still to pass for the last decision
    uint32_t lookahead;    ///< bytes read ahead of curPos (curPos included)
    uint32_t bestDistance;
    uint32_t bestLength;
    uint32_t minMatch, dictSize, maxMatch, level;
    uint32_t windowSize;  ///< dictSize + 1
    uint32_t hashLength;  ///< bytes hashed per position: min(minMatch, 3)
    uint32_t hashBits;    ///< head-table index bits in use (the table is sized for 24)
    uint32_t maxDistanceUsed, maxLengthUsed;
    int32_t head[1u << LZMA_HASH_BITS];  ///< newest position per hash (first 2^hashBits used), -1 = empty
    int32_t chain[LZMA_DICT_MAX + 1];    ///< previous position with the same hash, -1 = end
    uint8_t window[LZMA_DICT_MAX + 1];
};

/// One run of equal bytes waiting for output room.
struct LZMA_OUT_RUN {
    uint8_t byte;
    uint64_t count;
};

/// Runs held when the output is full. One coded event releases at most one run pair
/// per range-coder shift (at most 48 shifts per event, 5 for the final flush), and the
/// overflow is empty whenever an event starts, so 128 runs always suffice.
constexpr int LZMA_OVERFLOW_RUNS = 128;

struct LZMA_ENCODER {
    LZMA_ENC_PARAMS params;
    uint32_t pbMask, lpMask;
    uint32_t state;
    uint32_t rep0;
    uint64_t totalPos;  ///< bytes coded (the uncompressed size for the header)
    LZMA_MODEL model;
    LZMA_RC_ENCODER rc;
    LZMA_OUT_RUN overflow[LZMA_OVERFLOW_RUNS];
    uint32_t overflowHead, overflowCount;
    LZMA_STREAM* out;  ///< stream of the current call
    int32_t error;
    LZMA_MATCH_FINDER mf;
};

/// 0, or `LZMA_ERR_PARAM` for parameters outside the ranges of `LZMA_ENC_PARAMS`.
int LZMA_EncInit(LZMA_ENCODER* enc, const LZMA_ENC_PARAMS* params);
/// Codes the available input. 1 when final and everything is out, 0 when more calls are
/// needed, `LZMA_ERR_USAGE` without output room, without input before the final call,
/// or with input after the stream has ended.
int LZMA_EncRun(LZMA_ENCODER* enc, LZMA_STREAM* stream, int final);
/// Takes one byte (256 = input has ended) and reports what it decided.
int32_t LZMA_MatchFinderStep(LZMA_MATCH_FINDER* mf, LZMA_MF_EVENT* event, int nextByte);
/// Best length and distance at curPos (into bestLength, bestDistance).
void LZMA_FindMatch(LZMA_MATCH_FINDER* mf);
void LZMA_RcShiftLow(LZMA_ENCODER* enc);
/// One adaptive bit (the twin of `LZMA_RcDecodeBit`).
void LZMA_RcEncodeBit(LZMA_ENCODER* enc, LZMA_PROB* prob, uint32_t bit);
void LZMA_BitTreeReverseEncode(LZMA_ENCODER* enc, LZMA_PROB* probs, int numBits, uint32_t value);
void LZMA_LenEncoderInit(LZMA_LEN_CODER* coder);
void LZMA_LenEncode(LZMA_ENCODER* enc, LZMA_LEN_CODER* coder, uint32_t lenSymbol, uint32_t posState);
void LZMA_DistEncode(LZMA_ENCODER* enc, uint32_t distance, uint32_t lenSymbol);

/// The parameters session files use: lc 0, lp 0, pb 0, minMatch 3, maxMatch 273,
/// dictionary 1,024 bytes, level 0.
constexpr LZMA_ENC_PARAMS LZMA_SESSION_PARAMS = {0, 0, 0, 3, 273, 1024, 0};
