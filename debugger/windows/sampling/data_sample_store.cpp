/*
 * Keeps sampled expression values in a ring buffer of fixed-size records and turns raw sample
 * blocks into those records. DataRebuildLayout comes first: it fixes the memory ranges to sample,
 * the decoding of each column and the record size, and empties the store. DataStoreSamples then
 * extends each raw time stamp, converts each value to a double and appends the records. The
 * readers take logical indices, where 0 is the oldest record held, and work on the same globals
 * without any locking here. Stored stamps are in microseconds, while the times handed out are in
 * picoseconds.
 */
#include "data_sample_store.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "elf_location.h"
#include "elfw_sym_queries.h"
#include "expression.h"
#include "msg_catalogue.h"
#include "symbol.h"
#include "sysvar.h"
#include "util_numtext.h"

TraceFifo DataSampleFifo;
// In picoseconds; added only when a time is formatted, so index and time lookups do not see it.
int64_t DataTimeOffset = 0;
int64_t DataSamplePeriod = 0;
// The FIFO's total when the period was last worked out; RefreshPeriod recomputes only when the two
// differ.
uint64_t DataPeriodTotal = 0;
bool DataUniformSpacing = false;
QList<AddrRange> SampledRanges;
uint32_t DataSampleBytes = 0;
// What is added to a raw 32-bit stamp to get the 64-bit one; DataExtendTimeStamp raises it
// whenever the raw stamp falls.
uint64_t DataTimeStampBase = 0;
uint32_t DataLastRawTimeStamp = 0;
// Optional hook: when set and it returns true, the reference it yields is subtracted from the
// displayed time.
bool (*DataFindTimeRef)(int64_t, int64_t*) = nullptr;

namespace {
std::vector<uint8_t> DataRecordScratch;

// How one expression's value is taken from a raw sample. An expression that is a
// plain scalar in memory (a variable, a member, an element, a cast address) is
// read straight from its bytes in the sample; anything else is evaluated.
struct SampleDecode {
    bool direct = false;
    uint32_t offset = 0;  ///< of the value's bytes behind the time stamp
    uint32_t size = 0;
    bool isFloat = false;
    bool isSigned = false;
};
// One entry per column, in the order of the expressions last given to DataRebuildLayout.
std::vector<SampleDecode> DataDecodes;

// Needs the expression evaluated and SampledRanges already set. The default result, not direct,
// sends the column through EvaluateSample.
SampleDecode DecodeOf(CExpression& e) {
    SampleDecode d;
    const QList<AddrRange>& read = e.GetRangesRead();
    const CSymbol& s = e.GetResult();
    if (read.size() != 1 || s.bitSize != 0 || s.typeTag == 1 || s.type.IsArray()) return d;
    const uint64_t size = s.size;
    // The one range read must be exactly the result's own bytes. A sum of two variables reads more
    // than that, and a converted value may differ in size, so neither can be copied straight out.
    if ((size != 1 && size != 2 && size != 4 && size != 8) || read[0].size != size || s.GetAddress() != read[0].start)
        return d;
    const bool isFloat = s.type.baseType == 11 || s.type.baseType == 12;
    if (isFloat && size != 4 && size != 8) return d;
    uint64_t before = 0;
    // The ranges lie back to back in a sample, so the offset is the size of the earlier ranges
    // plus the distance into this one. With ranges of 4 bytes at 0x20000000 and 8 bytes at
    // 0x20000010, a 4-byte variable at 0x20000014 gets offset 4 + 4 = 8.
    for (const AddrRange& r : SampledRanges) {
        if (read[0].start >= r.start && read[0].start + size <= r.start + r.size) {
            d.direct = true;
            d.offset = static_cast<uint32_t>(before + (read[0].start - r.start));
            d.size = static_cast<uint32_t>(size);
            d.isFloat = isFloat;
            d.isSigned = s.type.isSigned;
            return d;
        }
        before += r.size;
    }
    return d;
}

double DirectValue(const SampleDecode& d, const uint8_t* memory) {
    uint64_t bits = 0;
    // Copying avoids any alignment demand on the offset, and the zeroed upper bytes leave a short
    // unsigned value correct as it is. The copy fills the low bytes first, which relies on
    // little-endian data and host.
    std::memcpy(&bits, memory + d.offset, d.size);
    if (d.isFloat) {
        if (d.size == 4) {
            float f = 0;
            std::memcpy(&f, &bits, 4);
            return f;
        }
        double v = 0;
        std::memcpy(&v, &bits, 8);
        return v;
    }
    if (d.isSigned && d.size < 8) {
        const uint64_t sign = 1ULL << (8 * d.size - 1);
        // Fills the bits above the sign bit: for the single byte 0xFE the sign is 0x80, the mask
        // sets everything above 0xFF, and the result is -2.
        if (bits & sign) bits |= ~((sign << 1) - 1);
    }
    return d.isSigned ? static_cast<double>(static_cast<int64_t>(bits)) : static_cast<double>(bits);
}
constexpr int kVarHssSpeed = 14;

// Byte offset of a logical index, or -1 when the record would not lie in the buffer.
int64_t RecordOffset(uint64_t index) {
    const TraceFifo& f = DataSampleFifo;
    if (f.total == 0 || f.itemSize == 0 || f.capacity == 0 || !f.buffer) return -1;
    // Once the buffer has filled, the oldest record is the one at writePos. With 16-byte records,
    // a capacity of 4 and writePos at 16, s is 1: index 0 maps to offset 16 and index 3 wraps to
    // offset 0.
    const uint64_t s = f.total >= f.size ? f.writePos / f.itemSize : 0;
    const uint64_t offset = f.itemSize * ((index + s) % f.capacity);
    return offset + f.itemSize <= f.size ? static_cast<int64_t>(offset) : -1;
}

QString DataSampleStoreCatalogueText(int id, const QString& argument = QString()) {
    char buffer[512];
    const QByteArray arg = argument.toUtf8();
    return QString::fromUtf8(MSG_GetText(id, buffer, sizeof buffer, arg.constData()));
}

const CSymbol& ResultOf(CExpression& expression) { return expression.GetResult(); }

bool SymbolValid(const CSymbol& s) { return !s.name.isEmpty() || !s.type.GetTypeText(0).isEmpty(); }
}  // namespace

uint64_t DataSampleCount() {
    const TraceFifo& f = DataSampleFifo;
    if (f.itemSize == 0) return 0;
    // The total goes on counting after the buffer is full, so the capacity limits the result.
    return std::min(f.total / f.itemSize, f.capacity);
}

int64_t DataTimeStampAt(uint64_t index) {
    const int64_t offset = RecordOffset(index);
    if (offset < 0) return 0;
    int64_t t = 0;
    std::memcpy(&t, DataSampleFifo.buffer + offset, 8);
    return t;
}

double DataValueAt(int column, uint64_t index) {
    const int64_t offset = RecordOffset(index);
    const uint64_t at = static_cast<uint64_t>(offset) + 8 + 8 * static_cast<uint64_t>(column);
    // A failed lookup has already wrapped in the unsigned sum above, so the offset is tested
    // before anything is read. The last test keeps a column beyond the layout from reading into
    // the next record.
    if (offset < 0 || column < 0 || at + 8 > static_cast<uint64_t>(offset) + DataSampleFifo.itemSize) return 0.0;
    double v = 0;
    std::memcpy(&v, DataSampleFifo.buffer + at, 8);
    return v;
}

void DataUpdateSamplePeriod() {
    const uint64_t n = DataSampleCount();
    if (n == 0) {
        DataSamplePeriod = 1000000000000LL;
        return;
    }
    const int64_t span = std::llabs(DataTimeStampAt(n - 1) - DataTimeStampAt(0));
    // Dividing by n rather than by the n - 1 gaps gives a slightly low average, which snapping to
    // the nearest offered rate absorbs: 1000 samples 1000 us apart span 999000 us, average 999,
    // and choose 1000.
    const double a = static_cast<double>(span / static_cast<int64_t>(n));
    double choice = 0;
    bool first = true;
    for (uint64_t f : SYSVAR_GetOptionValuesU64(SYSVAR_GetById(kVarHssSpeed))) {
        // An option of 0 becomes an infinite period, which loses to any finite candidate; if it is
        // the only one, the period falls back to one second.
        const double candidate = f == 0 ? std::numeric_limits<double>::infinity() : 1000000.0 / static_cast<double>(f);
        if (first || std::fabs(candidate - a) < std::fabs(choice - a)) choice = candidate;
        first = false;
    }
    DataSamplePeriod = std::isfinite(choice) ? static_cast<int64_t>(choice) * 1000000 : 1000000000000LL;
}

namespace {
void RefreshPeriod() {
    if (DataSampleFifo.total != DataPeriodTotal) {
        DataUpdateSamplePeriod();
        DataPeriodTotal = DataSampleFifo.total;
    }
}
}  // namespace

int64_t DataSampleTime(uint64_t index) {
    if (DataUniformSpacing) {
        RefreshPeriod();
        return static_cast<int64_t>(index) * DataSamplePeriod;
    }
    // Relative to the oldest record still held, so the same index can stand for a different stamp
    // once old records are overwritten.
    return (DataTimeStampAt(index) - DataTimeStampAt(0)) * 1000000;
}

uint64_t DataSampleIndexAt(uint64_t time) {
    if (DataUniformSpacing) {
        RefreshPeriod();
        // The period is still 0 before the first sample, because RefreshPeriod sees no change in
        // the total; 1.0 avoids dividing by it.
        const double p = DataSamplePeriod != 0 ? static_cast<double>(DataSamplePeriod) : 1.0;
        return static_cast<uint64_t>(static_cast<double>(time) / p);
    }
    if (time == 0) return 0;
    const uint64_t target = static_cast<uint64_t>(DataTimeStampAt(0)) + time / 1000000;
    const uint64_t n = std::min<uint64_t>(DataSampleCount(), 4294967295ULL);
    if (n < 1) return 0;
    uint64_t lo = 0, hi = n, keyLo = 0, keyHi = 0, steps = n;
    // Halving search that needs stamps in rising order; steps bounds the rounds. Without an exact
    // match it returns the last record before the target: for stamps 100, 200, 300, 400 and a time
    // of 250 us, the target is 350 and the result is index 2.
    do {
        const uint64_t mid = (lo + hi) / 2;
        const uint64_t k = static_cast<uint64_t>(DataTimeStampAt(mid));
        if (keyLo == target) return lo;
        steps /= 2;
        if (k < target) {
            lo = mid;
            keyLo = k;
        } else {
            hi = mid;
            keyHi = k;
        }
    } while (steps != 0);
    if (keyLo == target) return lo;
    if (keyHi == target) return hi;
    return lo;
}

QString FormatSampleTime(uint64_t index) {
    int64_t t = DataSampleTime(index) + DataTimeOffset;
    int64_t reference = 0;
    if (DataFindTimeRef && DataFindTimeRef(t, &reference)) t -= reference;
    // Negating in unsigned arithmetic stays defined even for the lowest 64-bit value.
    const uint64_t magnitude = t < 0 ? 0ULL - static_cast<uint64_t>(t) : static_cast<uint64_t>(t);
    return (t < 0 ? QString(QChar(0x2212)) : QString()) +
           QString::fromLatin1(UTIL_FormatTimestamp(magnitude / 1000000, 1, 0, 1));
}

int DataResizeStore(uint64_t kilobytes) {
    // A kilobyte is 1000 bytes here, and a product that would overflow is held at the maximum.
    const uint64_t bytes = kilobytes > UINT64_MAX / 1000 ? UINT64_MAX : kilobytes * 1000;
    return DataSampleFifo.Resize(bytes);  // raised to whole records there
}

void DataClearStore() {
    TraceFifo& f = DataSampleFifo;
    // A store nothing was written to since it was made or cleared is clear:
    // zeroing it again would only make every page of it resident.
    if (f.buffer && f.total != 0) std::memset(f.buffer, 0, f.size);
    f.total = f.valid = f.readPos = f.writePos = 0;
    // With the last raw stamp at 0 the next one cannot count as a fall, so the base carries over
    // unchanged.
    DataLastRawTimeStamp = 0;
}

// Sets the error text only when it returns false; the first failing check decides the message.
bool CanSampleExpression(const QString& text, QString& error) {
    if (text.trimmed().isEmpty()) {
        error = DataSampleStoreCatalogueText(35);
        return false;
    }
    CExpression expression(text);
    expression.Evaluate(CSrcLoc());
    const CSymbol& s = ResultOf(expression);
    const bool function = s.handle != 0 && ELFW_IsFunction(s.handle);
    // Arrays, classes and structures have no scalar value (DWARF tags 1, 2, 19).
    const bool aggregate = s.typeTag == 1 || s.typeTag == 2 || s.typeTag == 19;
    if (s.size > 8 || aggregate || function) {
        error = DataSampleStoreCatalogueText(141, text);
        return false;
    }
    if (expression.HasRegisterOperand()) {
        error = DataSampleStoreCatalogueText(142, text);
        return false;
    }
    // The ranges are collected once per layout and reused for every sample, so an address that
    // moves between samples could not be followed.
    if (!expression.HasConstantOffsets()) {
        error = DataSampleStoreCatalogueText(144, text);
        return false;
    }
    if (!ELF_IsLocationComplete(s.GetLocation())) {
        error = DataSampleStoreCatalogueText(143, text);
        return false;
    }
    return true;
}

void DataRebuildLayout(const QList<CExpression*>& expressions) {
    QList<AddrRange> ranges;
    for (CExpression* e : expressions) {
        e->Evaluate(CSrcLoc());
        ranges += e->GetRangesRead();
    }
    CoalesceAddrRanges(ranges, 0);
    SampledRanges = ranges;
    DataSampleBytes = 0;
    for (const AddrRange& r : SampledRanges) DataSampleBytes += static_cast<uint32_t>(r.size);
    DataDecodes.clear();
    // A second pass, because the offsets depend on the complete, coalesced ranges.
    for (CExpression* e : expressions) DataDecodes.push_back(DecodeOf(*e));
    TraceFifo& f = DataSampleFifo;
    const uint64_t elem = 8 * (static_cast<uint64_t>(expressions.size()) + 1);
    f.itemSize = elem;
    f.layout0 = 0;
    f.layout1 = 8;
    uint64_t size = f.size;
    // Whole records only, so that none is split at the wrap. Two expressions make 24-byte records,
    // and a size of 1000 grows to 1008, which holds 42.
    if (size % elem != 0) size += elem - size % elem;
    if (size != f.size) f.Resize(size);
    f.capacity = f.size / elem;
    // Emptied, but the raw time line goes on: stamps stay increasing across layouts.
    if (f.buffer) std::memset(f.buffer, 0, f.size);
    f.total = f.valid = f.readPos = f.writePos = 0;
}

// The slow path: evaluates the expression against the sample's bytes instead of the target. An
// invalid result or a failed read gives 0.0, which looks the same as a real zero.
double EvaluateSample(CExpression& expression, const uint8_t* memory) {
    CExprItem image;
    image.ranges = SampledRanges;
    image.total = DataSampleBytes;
    image.bytes = memory;
    expression.SetMemoryImage(image);
    expression.Evaluate(CSrcLoc());
    const CSymbol& s = ResultOf(expression);
    double value = 0.0;
    if (SymbolValid(s)) {
        bool ok = false;
        if (s.type.baseType == 11 || s.type.baseType == 12) {
            value = s.GetValueAsDouble(&ok);
        } else if (s.type.isSigned) {
            value = static_cast<double>(s.ReadRawValue(&ok, false));
        } else {
            value = static_cast<double>(s.ReadValue(&ok, true));
        }
        if (!ok) value = 0.0;
    }
    // The image only borrows the caller's buffer, so it must not stay attached after the call.
    expression.SetMemoryImage(CExprItem());
    return value;
}

bool DataDecodesDirectly(int column) {
    return column >= 0 && static_cast<size_t>(column) < DataDecodes.size() && DataDecodes[static_cast<size_t>(column)].direct;
}

// Changes the shared clock state, so call it once per sample, in order of arrival. After
// 0xFFFFFFF0, a stamp of 0x10 adds 2^32 to the base; after 5000, a stamp of 20 with base 0 gives
// 5020.
uint64_t DataExtendTimeStamp(uint32_t ts) {
    if (ts < DataLastRawTimeStamp) {
        // A 32-bit microsecond counter wraps after 71.6 minutes: a fall by more than
        // half the range is that wrap. A smaller fall is a restarted probe clock,
        // which continues after the last time seen.
        if (DataLastRawTimeStamp - ts > 0x80000000u)
            DataTimeStampBase += 0x100000000ULL;
        else
            DataTimeStampBase += DataLastRawTimeStamp;
    }
    DataLastRawTimeStamp = ts;
    return DataTimeStampBase + ts;
}

// Expects the expressions of the last DataRebuildLayout, in the same order, and returns the bytes
// written to the store, not the samples. Two 4-byte values make a 12-byte stride, so a 30-byte
// block gives 2 records, 48 bytes in all, and the 6 bytes left over are dropped.
uint64_t DataStoreSamples(const QList<CExpression*>& expressions, const uint8_t* raw, uint32_t bytes) {
    const uint32_t stride = DataSampleBytes + 4;
    const uint32_t n = bytes / stride;
    const uint64_t columns = static_cast<uint64_t>(expressions.size());
    const uint64_t r = 8 * (columns + 1);
    const uint64_t need = r * n;
    if (need == 0) return 0;
    if (DataRecordScratch.size() < need) DataRecordScratch.assign(need, 0);
    std::memset(DataRecordScratch.data(), 0, need);
    for (uint32_t k = 0; k < n; ++k) {
        const uint8_t* sample = raw + static_cast<uint64_t>(k) * stride;
        uint32_t ts = 0;
        std::memcpy(&ts, sample, 4);
        uint8_t* record = DataRecordScratch.data() + k * r;
        const int64_t stamp = static_cast<int64_t>(DataExtendTimeStamp(ts));
        std::memcpy(record, &stamp, 8);
        for (uint64_t j = 0; j < columns; ++j) {
            // If the decode list does not match the columns, every value is evaluated rather than
            // read at another layout's offset.
            const bool direct = DataDecodes.size() == columns && DataDecodes[j].direct;
            const double v = direct ? DirectValue(DataDecodes[j], sample + 4)
                                    : EvaluateSample(*expressions[static_cast<qsizetype>(j)], sample + 4);
            std::memcpy(record + 8 + 8 * j, &v, 8);
        }
    }
    TraceFifo& f = DataSampleFifo;
    // Tested only after the conversion, so the time line advances even when there is no buffer to
    // write to.
    if (!f.buffer || f.size == 0) return 0;
    const uint64_t m = std::min(need, f.size);  // a block beyond the store keeps its first records
    f.Write(DataRecordScratch.data(), m);
    return m;
}
