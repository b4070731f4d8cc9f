#include "power_sample_store.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "sysvar.h"
#include "util_numtext.h"

TraceFifo PowerSampleFifo;
TraceFifo PowerAverageFifo;
int PowerAvgFilterLen = 0;
bool PowerUniformSpacing = false;
int64_t PowerTimeOffset = 0;
int64_t PowerSamplePeriod = 0;
uint64_t PowerPeriodTotal = 0;
uint32_t PowerTimeStampBias = 0;
int PowerCurrentScale = 0;
bool PowerFirstBatch = false;
uint64_t PowerTimeStampHigh = 0;
bool (*PowerFindTimeRef)(int64_t, int64_t*) = nullptr;

namespace {
constexpr int kVarPowerSamplingSpeed = 15;
constexpr uint64_t kNone = ~0ULL;
uint32_t LastTimeStamp = 0;
uint64_t PendingSample = kNone;
std::vector<uint64_t> PowerReadScratch;

uint32_t Low(uint64_t w) { return static_cast<uint32_t>(w); }
uint32_t High(uint64_t w) { return static_cast<uint32_t>(w >> 32); }
uint64_t Word(uint32_t low, uint32_t high) { return static_cast<uint64_t>(high) << 32 | low; }

void InitFifo(TraceFifo& f) {
    f.itemSize = 8;
    f.layout0 = 0;
    f.layout1 = 4;
}
}  // namespace

uint64_t PowerSampleCount(const TraceFifo& f) {
    if (f.itemSize == 0) return 0;
    return std::min(f.total / f.itemSize, f.capacity);
}

uint64_t PowerElementAt(const TraceFifo& f, uint64_t index) {
    if (f.total == 0 || f.itemSize == 0 || f.capacity == 0 || !f.buffer || index >= PowerSampleCount(f)) return 0;
    const uint64_t s = f.total >= f.size ? f.writePos / f.itemSize : 0;
    const uint64_t offset = f.itemSize * ((index + s) % f.capacity);
    if (offset + 8 > f.size) return 0;
    uint64_t w = 0;
    std::memcpy(&w, f.buffer + offset, 8);
    return w;
}

uint64_t PowerTimeStampAt(uint64_t index) { return Low(PowerElementAt(PowerSampleFifo, index)); }

double PowerValueAt(bool avg, uint64_t index) {
    double v = 0;
    if (avg) {
        const uint32_t bits = High(PowerElementAt(PowerAverageFifo, index));
        float f = 0;
        std::memcpy(&f, &bits, 4);
        v = f;
    } else {
        v = High(PowerElementAt(PowerSampleFifo, index));
    }
    return PowerCurrentScale == 1000000 ? v / 1000.0 : v;
}

QString PowerFormatValue(bool avg, uint64_t index, bool withUnit) {
    QString text = QString::number(PowerValueAt(avg, index), 'f', 3);
    if (withUnit && !text.isEmpty()) text += QStringLiteral(" mA ");
    return text;
}

void PowerUpdateSamplePeriod() {
    const uint64_t c = PowerSampleCount();
    if (c == 0) {
        PowerSamplePeriod = 1000000000000LL;
        return;
    }
    const int64_t d = std::llabs(static_cast<int64_t>(PowerTimeStampAt(c - 1)) - static_cast<int64_t>(PowerTimeStampAt(0)));
    const double a = static_cast<double>(d / static_cast<int64_t>(c));
    double choice = 0;
    bool first = true;
    for (uint64_t f : SYSVAR_GetOptionValuesU64(SYSVAR_GetById(kVarPowerSamplingSpeed))) {
        const double period = f == 0 ? std::numeric_limits<double>::infinity() : 1e6 / static_cast<double>(f);
        if (first || std::fabs(period - a) < std::fabs(choice - a)) choice = period;
        first = false;
    }
    PowerSamplePeriod = std::isfinite(choice) ? static_cast<int64_t>(choice) * 1000000 : 1000000000000LL;
}

namespace {
void PowerSampleStoreRefreshPeriod() {
    if (PowerSampleFifo.total != PowerPeriodTotal) {
        PowerUpdateSamplePeriod();
        PowerPeriodTotal = PowerSampleFifo.total;
    }
}
}  // namespace

int64_t PowerIndexToTime(uint64_t index) {
    if (PowerUniformSpacing) {
        PowerSampleStoreRefreshPeriod();
        return static_cast<int64_t>(index) * PowerSamplePeriod;
    }
    if (PowerSampleCount() == 0) return 0;
    const uint32_t delta = static_cast<uint32_t>(PowerTimeStampAt(index) - PowerTimeStampAt(0));
    return static_cast<int64_t>(delta) * 1000000;
}

namespace {
// Bisection over the stored keys (time stamps). `last`: the last key below K or
// the one equal to it; otherwise the first at or after K.
uint64_t SearchKey(uint64_t key, bool last) {
    const uint64_t n = std::min<uint64_t>(PowerSampleCount(), 4294967295ULL);
    if (n < 1) return 0;
    uint64_t lo = 0, hi = n, loKey = 0, hiKey = 0, step = n;
    while (step != 0) {
        if (last ? loKey == key : hiKey == key) break;
        const uint64_t mid = (lo + hi) / 2;
        const uint64_t k = PowerTimeStampAt(mid);
        if (k < key) {
            lo = mid;
            loKey = k;
        } else {
            hi = mid;
            hiKey = k;
        }
        step /= 2;
    }
    if (loKey == key) return lo;
    if (last) return hiKey == key ? hi : lo;
    return hi;
}
}  // namespace

uint64_t PowerTimeToIndex(uint64_t t) {
    if (PowerUniformSpacing) {
        PowerSampleStoreRefreshPeriod();
        const double p = PowerSamplePeriod != 0 ? static_cast<double>(PowerSamplePeriod) : 1.0;
        return static_cast<uint64_t>(static_cast<double>(t) / p);
    }
    return SearchKey(t / 1000000 + PowerTimeStampAt(0), true);
}

uint64_t PowerRowAtTime(int64_t timeUs) {
    if (PowerSampleCount() < 1) return 0;
    const int64_t key = timeUs - PowerTimeOffset / 1000000 + static_cast<int64_t>(PowerTimeStampAt(0));
    if (key < 0) return 0;
    return SearchKey(static_cast<uint64_t>(key), false);
}

QString PowerFormatTime(uint64_t index) {
    int64_t t = PowerIndexToTime(index) + PowerTimeOffset;
    int64_t reference = 0;
    if (PowerFindTimeRef && PowerFindTimeRef(t, &reference)) t -= reference;
    const uint64_t magnitude = t < 0 ? 0ULL - static_cast<uint64_t>(t) : static_cast<uint64_t>(t);
    return (t < 0 ? QString(QChar(0x2212)) : QString()) +
           QString::fromLatin1(UTIL_FormatTimestamp(magnitude / 1000000, 1, 0, 1));
}

void PowerAppendAverages(uint32_t n, const uint64_t* samples, bool incremental) {
    const int N = PowerAvgFilterLen;
    if (N <= 0) return;
    const int64_t g = static_cast<int64_t>(PowerSampleCount());
    const float fn = static_cast<float>(N);
    for (uint32_t i = 0; i < n; ++i) {
        const uint64_t k = PowerSampleCount(PowerAverageFifo);
        float u = 0;
        if (k > 0) {
            const uint32_t bits = High(PowerElementAt(PowerAverageFifo, k - 1));
            std::memcpy(&u, &bits, 4);
        }
        // The sample that leaves the window (a one-sample window has nothing to keep).
        if (N > 1) {
            if (static_cast<int>(i) < N) {
                const int64_t j = g + static_cast<int64_t>(i) - N;
                if (j >= 0 && incremental) {
                    const float w = static_cast<float>(High(PowerElementAt(PowerSampleFifo, static_cast<uint64_t>(j))));
                    u = (fn * u - w) / (fn - 1);
                }
            } else {
                const float w = static_cast<float>(High(samples[i - N]));
                u = (fn * u - w) / (fn - 1);
            }
        }
        const float x = static_cast<float>(High(samples[i]));
        const float divisor = static_cast<float>(std::min<uint64_t>(static_cast<uint64_t>(N - 1), k) + 1);
        const float avg = u + (x - u) / divisor;
        uint32_t bits = 0;
        std::memcpy(&bits, &avg, 4);
        const uint64_t word = Word(Low(samples[i]), bits);
        PowerAverageFifo.Write(&word, 8);
    }
}

void PowerRebaseSample(uint64_t* sample, bool runStart) {
    const uint32_t t = Low(*sample);
    if (runStart) {
        const uint64_t c = PowerSampleCount();
        if (c > 0) {
            const uint32_t last = static_cast<uint32_t>(PowerTimeStampAt(c - 1));
            PowerTimeStampBias = t - last;
            *sample = Word(last, High(*sample));
        } else {
            PowerTimeStampBias = t;
            *sample = Word(0, High(*sample));
        }
    } else {
        *sample = Word(t - PowerTimeStampBias, High(*sample));
    }
}

uint64_t PowerAddSamples(const uint64_t* samples, uint32_t n) {
    if (PowerReadScratch.size() < n) PowerReadScratch.assign(n, 0);
    uint32_t m = 0;
    for (uint32_t i = 0; i < n; ++i) {
        uint64_t sample = samples[i];
        const uint32_t t = Low(sample);
        if (PowerFirstBatch && i == 0) {
            LastTimeStamp = t;
            PendingSample = sample;
        }
        if (t <= LastTimeStamp) {
            // A 32-bit microsecond stamp wraps after 71.6 minutes: a fall by more than
            // half the range is that wrap, not a stale sample.
            if (LastTimeStamp - t <= 0x80000000u || (PowerFirstBatch && i == 0)) continue;
        }
        if (PendingSample != kNone) {
            PowerRebaseSample(&PendingSample, true);
            PowerReadScratch[m++] = PendingSample;
            PendingSample = kNone;
        }
        LastTimeStamp = t;
        PowerReadScratch[m++] = Word(t - PowerTimeStampBias, High(sample));
    }
    if (PowerAvgFilterLen > 0) PowerAppendAverages(m, PowerReadScratch.data(), true);
    const uint64_t bytes = static_cast<uint64_t>(m) * 8;
    TraceFifo& f = PowerSampleFifo;
    if (f.buffer && f.size != 0 && bytes != 0) f.Write(PowerReadScratch.data(), std::min(bytes, f.size));
    return bytes;
}

void PowerSetAvgFilterLen(int n) {
    PowerAvgFilterLen = n;
    TraceFifo& a = PowerAverageFifo;
    InitFifo(a);
    if (n != 0) {
        uint64_t size = PowerSampleFifo.size;
        if (size % 8) size += 8 - size % 8;
        if (size != a.size) a.Resize(size);
        else if (a.buffer) std::memset(a.buffer, 0, a.size);
        a.total = a.valid = a.readPos = a.writePos = 0;
        const uint64_t count = PowerSampleCount();
        std::vector<uint64_t> all(count);
        for (uint64_t i = 0; i < count; ++i) all[i] = PowerElementAt(PowerSampleFifo, i);
        PowerAppendAverages(static_cast<uint32_t>(count), all.data(), false);
    } else {
        a.Resize(0);
        a.capacity = 0;
    }
}

int PowerResizeStore(uint64_t count) {
    InitFifo(PowerSampleFifo);
    InitFifo(PowerAverageFifo);
    const uint64_t bytes = count > UINT64_MAX / 8 ? UINT64_MAX : count * 8;
    int result = PowerSampleFifo.Resize(bytes);
    if (PowerAvgFilterLen > 0 && result == 0) result = PowerAverageFifo.Resize(bytes);
    if (result != 0) PowerAverageFifo.Resize(0);
    return result;
}

void PowerClearStore() {
    for (TraceFifo* f : {&PowerSampleFifo, &PowerAverageFifo}) {
        // A store nothing was written to since it was made or cleared is clear:
        // zeroing it again would only make every page of it resident.
        if (f->buffer && f->total != 0) std::memset(f->buffer, 0, f->size);
        f->total = f->valid = f->readPos = f->writePos = 0;
    }
}

void PowerResetRunState() {
    LastTimeStamp = 0;
    PendingSample = kNone;
    PowerTimeStampBias = 0;
    PowerTimeStampHigh = 0;
}
