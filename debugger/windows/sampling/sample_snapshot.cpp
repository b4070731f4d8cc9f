/*
 * Carries the two sample rings through a debug snapshot. Saving writes the live store directly,
 * while loading reads into a pending ring and leaves the store alone until EndSampleSectionLoad
 * swaps it in or discards it, so a load that breaks off costs no samples. Every load has to finish
 * with that call, which also empties both pending rings.
 */
#include "sample_snapshot.h"

#include <algorithm>
#include <cstdint>

#include "app_log.h"
#include "data_sample_store.h"
#include "data_sampling_window.h"
#include "power_sample_store.h"
#include "power_sampling_window.h"
#include "snapshot.h"
#include "sysvar.h"

namespace {
TraceFifo g_pending[2];
bool g_hasPending[2] = {false, false};


TraceFifo& Store(int which) { return which == 0 ? PowerSampleFifo : DataSampleFifo; }

uint64_t Saturating(uint64_t a, uint64_t factor) { return a > UINT64_MAX / factor ? UINT64_MAX : a * factor; }

// A loaded ring may be as large as the preferences allow the store to grow
// (the data store rounds up to whole records), never what a file merely asks.
uint64_t LoadLimit(int which) {
    // For power the preference counts samples, hence the factor 8 to get bytes: 1,000,000 samples
    // allow 8,000,000 bytes, plus the 65,536 bytes of slack added below. A store that is already
    // larger sets the limit itself.
    const uint64_t allowed = which == 0 ? Saturating(SYSVAR_GetValueU64(PREF_MAX_POWER_SAMPLES), 8)
                                        : Saturating(SYSVAR_GetValueU64(PREF_DATA_SAMPLING_DATA_LIMIT), 1000);
    const uint64_t limit = std::max(allowed, Store(which).size);
    return limit > UINT64_MAX - 65536 ? UINT64_MAX : limit + 65536;
}
bool Valid(int which) { return which == 0 || which == 1; }

void DropPending() {
    for (int i = 0; i < 2; ++i) {
        g_pending[i].Resize(0);
        g_pending[i].itemSize = 0;
        g_hasPending[i] = false;
    }
}
}  // namespace

int SaveSampleSection(int which, void* file) {
    if (!Valid(which)) return -1;
    return Store(which).Save(file);
}

int LoadSampleSection(int which, void* file) {
    if (!Valid(which)) return -1;
    TraceFifo& pending = g_pending[which];
    pending.Resize(0);
    pending.itemSize = 0;
    pending.loadLimit = LoadLimit(which);
    const int result = pending.Load(file);
    // Any nonzero result, -2 for another section included, leaves the flag off, so the store keeps
    // its samples when the load ends.
    g_hasPending[which] = result == 0;
    return result;
}

void EndSampleSectionLoad(bool apply) {
    if (apply && g_hasPending[0]) {
        // Power records are one 64-bit word each (time stamp, raw current).
        if (g_pending[0].itemSize == 8 || g_pending[0].total == 0) {
            g_pending[0].itemSize = 8;
            // The swap moves the old samples into the pending slot, where DropPending empties them
            // at the end.
            PowerSampleFifo.Swap(g_pending[0]);
            PowerSetAvgFilterLen(PowerAvgFilterLen);
            PowerUpdateSamplePeriod();
        } else {
            LogWarning(QStringLiteral("The power samples of the snapshot have records of %1 bytes, not 8; they are not loaded")
                           .arg(g_pending[0].itemSize));
        }
        if (CPowerSamplingWindow* w = CPowerSamplingWindow::Existing()) w->OnSamplesLoaded();
    }
    if (apply && g_hasPending[1]) {
        // The record size is the one the store has now, so the expressions must be set up before
        // this call. A size of 0 accepts nothing, and an empty ring of the wrong size is dropped
        // without a warning.
        const uint64_t expected = DataSampleFifo.itemSize;
        if (g_pending[1].itemSize == expected && expected != 0) {
            DataSampleFifo.Swap(g_pending[1]);
            DataUpdateSamplePeriod();
        } else if (g_pending[1].total != 0) {
            LogWarning(QStringLiteral("The data samples of the snapshot have records of %1 bytes, but its expressions "
                                      "need %2; they are not loaded")
                           .arg(g_pending[1].itemSize)
                           .arg(expected));
        }
        if (CDataSamplingWindow* w = CDataSamplingWindow::Existing()) w->OnSamplesLoaded();
    }
    DropPending();
}

void RegisterSampleSnapshotSections() {
    g_SnapshotAppApi.SaveSamples = SaveSampleSection;
    g_SnapshotAppApi.LoadSamples = LoadSampleSection;
    g_SnapshotAppApi.EndSampleLoad = EndSampleSectionLoad;
}
