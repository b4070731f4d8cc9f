#include "sfile.h"

#include <QFile>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <string>

#include "lzma.h"

int32_t SFILE_LastError = 0;

namespace {

constexpr int kSlots = 10;
constexpr uint32_t kStagingSize = 10000;
constexpr uint32_t kCodedSize = 1000000;
constexpr uint32_t kReadChunk = 16;

/// One open session file. The coder state is allocated once when the file is opened
/// (tens of megabytes, only the one the mode needs), so coding itself allocates nothing.
struct Slot {
    std::unique_ptr<QFile> file;
    uint32_t mode = 0;
    uint64_t byteCount = 0;  ///< writing: body bytes written; reading: body length from the header
    std::string name;
    std::array<uint8_t, kStagingSize> staging{};
    uint32_t staged = 0;
    std::unique_ptr<uint8_t[]> coded;  ///< encoder output, or decoded body bytes
    uint32_t cursor = 0;               ///< reading: next body byte to deliver
    uint32_t decoded = 0;              ///< reading: body bytes held in coded
    uint64_t delivered = 0;            ///< reading: body bytes handed to the reader
    bool fileEnded = false;            ///< reading: no more compressed bytes in the file
    bool sizeKnown = false;
    std::unique_ptr<LZMA_ENCODER> enc;
    std::unique_ptr<LZMA_DECODER> dec;

    bool writing() const { return (mode & 0x02) != 0; }
};

std::array<Slot, kSlots> g_slots;

Slot* Find(SFILE_HANDLE h) {
    if (!h) return nullptr;
    for (Slot& s : g_slots)
        if (s.file && s.file.get() == h) return &s;
    return nullptr;
}

int Fail(int32_t code) {
    SFILE_LastError = code;
    return -1;
}

void Release(Slot& s) {
    if (s.file) s.file->close();
    s.file.reset();
    s.enc.reset();
    s.dec.reset();
    s.coded.reset();
    s.mode = 0;
    s.byteCount = 0;
    s.name.clear();
    s.staged = 0;
    s.cursor = s.decoded = 0;
    s.delivered = 0;
    s.fileEnded = s.sizeKnown = false;
}

/// Encodes the staged bytes (and with finish, ends the stream) and writes the result.
int Flush(Slot& s, bool finish) {
    LZMA_STREAM st{s.staged, s.staging.data(), 0, nullptr};
    while (st.inAvail > 0 || finish) {
        st.outNext = s.coded.get();
        st.outAvail = kCodedSize;
        const int r = LZMA_EncRun(s.enc.get(), &st, finish ? 1 : 0);
        if (r < 0) return Fail(r);
        const qint64 produced = kCodedSize - st.outAvail;
        if (produced > 0 && s.file->write(reinterpret_cast<const char*>(s.coded.get()), produced) != produced)
            return Fail(-1);
        if (r == 1) break;
    }
    if (st.inAvail > 0) return Fail(SFILE_ERR_ENCODE);
    s.staged = 0;
    return 0;
}

/// Decodes more body bytes behind those held in coded. 1 at the end of the body,
/// 0 when bytes were added or more input is needed, -1 on failure.
int Fill(Slot& s) {
    LZMA_DECODER* dec = s.dec.get();
    if (dec->step == LZMA_DEC_DONE) return 1;
    if (dec->step == LZMA_DEC_FAILED) return Fail(dec->rc.error);
    if (s.decoded == kCodedSize) {  // keep the undelivered bytes, make room behind them
        std::memmove(s.coded.get(), s.coded.get() + s.cursor, s.decoded - s.cursor);
        s.decoded -= s.cursor;
        s.cursor = 0;
        if (s.decoded == kCodedSize) return Fail(SFILE_ERR_USAGE);
    }
    if (!s.fileEnded && s.staged == 0) {
        const qint64 n = s.file->read(reinterpret_cast<char*>(s.staging.data()), kReadChunk);
        if (n < 0) return Fail(SFILE_ERR_READ);
        s.staged = static_cast<uint32_t>(n);
        if (n < kReadChunk) s.fileEnded = true;
    }
    LZMA_STREAM st{s.staged, s.staging.data(), kCodedSize - s.decoded, s.coded.get() + s.decoded};
    const uint32_t before = st.outAvail;
    for (;;) {
        LZMA_DecFeed(dec, &st);
        const bool ringFull = dec->rc.ringCount == LZMA_RING_SIZE;
        if (!ringFull && !(s.fileEnded && st.inAvail == 0)) break;  // needs more compressed bytes
        LZMA_DecStep(dec, &st, s.fileEnded && st.inAvail == 0 ? 1 : 0);
        if (dec->step == LZMA_DEC_FAILED) {
            s.staged = 0;
            return Fail(dec->rc.error);
        }
        if (!s.sizeKnown && dec->step != LZMA_DEC_HEADER) {
            s.byteCount = dec->headerSize;
            s.sizeKnown = true;
        }
        if (dec->step == LZMA_DEC_DONE || st.outAvail == 0) break;
    }
    // Bytes that did not fit the ring stay staged for the next call.
    std::memmove(s.staging.data(), st.inNext, st.inAvail);
    s.staged = st.inAvail;
    s.decoded += before - st.outAvail;
    return dec->step == LZMA_DEC_DONE ? 1 : 0;
}

/// Decodes until at least want bytes are held or the body ends. 0 or -1.
int Ensure(Slot& s, uint32_t want) {
    while (s.decoded - s.cursor < want) {
        const int r = Fill(s);
        if (r < 0) return -1;
        if (r == 1 && s.decoded - s.cursor < want) return Fail(SFILE_ERR_PAST_END);
    }
    return 0;
}

}  // namespace

SFILE_HANDLE SFILE_Open(const char* name, uint32_t mode) {
    if (!name) return nullptr;
    for (Slot& s : g_slots)
        if (s.file && s.name == name) return s.file.get();
    Slot* slot = nullptr;
    for (Slot& s : g_slots)
        if (!s.file) {
            slot = &s;
            break;
        }
    if (!slot) {
        SFILE_LastError = SFILE_ERR_TOO_MANY;
        return nullptr;
    }
    Slot& s = *slot;
    auto file = std::make_unique<QFile>(QString::fromUtf8(name));
    const bool writing = (mode & 0x02) != 0;
    if (!file->open(writing ? (QIODevice::WriteOnly | QIODevice::Truncate) : QIODevice::ReadOnly)) {
        SFILE_LastError = SFILE_ERR_OPEN;
        return nullptr;
    }
    try {
        s.coded.reset(new uint8_t[kCodedSize]);
        if (writing)
            s.enc.reset(new LZMA_ENCODER);
        else
            s.dec.reset(new LZMA_DECODER);
    } catch (...) {
        s.coded.reset();
        s.enc.reset();
        SFILE_LastError = SFILE_ERR_SETUP;
        return nullptr;
    }
    s.file = std::move(file);
    s.mode = mode;
    s.name = name;
    s.byteCount = 0;
    s.staged = 0;
    s.cursor = s.decoded = 0;
    s.delivered = 0;
    s.fileEnded = s.sizeKnown = false;
    if (writing) {
        if (LZMA_EncInit(s.enc.get(), &LZMA_SESSION_PARAMS) != 0) {
            Release(s);
            SFILE_LastError = SFILE_ERR_SETUP;
            return nullptr;
        }
        // The header's place stays free until the body length is known.
        if (!s.file->seek(LZMA_HEADER_SIZE)) {
            Release(s);
            SFILE_LastError = SFILE_ERR_SEEK;
            return nullptr;
        }
    } else {
        LZMA_DecInit(s.dec.get());
    }
    return s.file.get();
}

int SFILE_Write(SFILE_HANDLE file, const void* source, uint32_t count) {
    Slot* s = Find(file);
    if (!s || !s->writing()) return -1;
    if (count == 0) return 0;
    if (!source) return Fail(SFILE_ERR_USAGE);
    const auto* src = static_cast<const uint8_t*>(source);
    uint32_t left = count;
    while (left > 0) {
        const uint32_t chunk = std::min(left, kStagingSize);
        if (s->staged + chunk > kStagingSize && Flush(*s, false) != 0) return -1;
        std::memcpy(s->staging.data() + s->staged, src, chunk);
        s->staged += chunk;
        src += chunk;
        left -= chunk;
    }
    s->byteCount += count;
    return 0;
}

int SFILE_Read(SFILE_HANDLE file, void* destination, uint32_t count) {
    Slot* s = Find(file);
    if (!s || s->writing()) return -1;
    if (count == 0) return 0;
    auto* dst = static_cast<uint8_t*>(destination);
    while (count > 0) {
        if (s->decoded == s->cursor) {
            s->decoded = s->cursor = 0;
            if (Ensure(*s, 1) != 0) return -1;
        }
        const uint32_t n = std::min(count, s->decoded - s->cursor);
        std::memcpy(dst, s->coded.get() + s->cursor, n);
        s->cursor += n;
        s->delivered += n;
        dst += n;
        count -= n;
    }
    return 0;
}

int SFILE_ExpectTag(SFILE_HANDLE file, uint64_t tag) {
    Slot* s = Find(file);
    if (!s || s->writing()) return -1;
    if (Ensure(*s, 8) != 0) return -1;
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v |= static_cast<uint64_t>(s->coded[s->cursor + i]) << (8 * i);
    if (v != tag) return -2;
    s->cursor += 8;
    s->delivered += 8;
    return 0;
}

int SFILE_Close(SFILE_HANDLE file) {
    Slot* s = Find(file);
    if (!s) return -1;
    int result = 0;
    if (s->writing()) {
        // The stream is always finished, also for an empty body, so that every
        // closed file decodes (an empty one to zero bytes).
        if (Flush(*s, true) != 0) {
            result = -1;
        } else if (s->enc->overflowCount != 0) {
            result = Fail(SFILE_ERR_FLUSH);
        } else {
            uint8_t header[LZMA_HEADER_SIZE];
            const LZMA_ENC_PARAMS& p = s->enc->params;
            LZMA_WriteHeader(header, p.lc, p.lp, p.pb, p.dictSize, s->enc->totalPos);
            if (!s->file->seek(0) ||
                s->file->write(reinterpret_cast<const char*>(header), LZMA_HEADER_SIZE) != LZMA_HEADER_SIZE ||
                !s->file->flush())
                result = Fail(SFILE_ERR_HEADER);
        }
    }
    Release(*s);
    return result;
}

uint64_t SFILE_BodyLength(SFILE_HANDLE file) {
    Slot* s = Find(file);
    return s ? s->byteCount : 0;
}

uint64_t SFILE_BodyRead(SFILE_HANDLE file) {
    Slot* s = Find(file);
    return s && !s->writing() ? s->delivered : 0;
}
