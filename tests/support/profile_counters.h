#pragma once
// The code profile's four counter stores for a test: made and handed to the
// analysis with the object, released (and the analysis left without stores)
// with it.
#include "code_profile_analysis.h"
#include "counter_store.h"

namespace kelvo::test {

class ScopedProfileCounters {
public:
    ScopedProfileCounters() {
        CPA_COUNTERS c;
        c.fetch1 = MEMBE_SelectOps(4);
        c.fetch2 = MEMBE_SelectOps(4);
        c.skip1 = MEMBE_SelectOps(4);
        c.skip2 = MEMBE_SelectOps(4);
        made_ = c.fetch1 && c.fetch2 && c.skip1 && c.skip2;
        CPA_SetCounters(c);
    }
    ~ScopedProfileCounters() {
        const CPA_COUNTERS c = CPA_Counters();
        for (MEMBE_STORE s : {c.fetch1, c.fetch2, c.skip1, c.skip2})
            if (s) MEMBE_Release(s);
        CPA_SetCounters({});
    }
    ScopedProfileCounters(const ScopedProfileCounters&) = delete;
    ScopedProfileCounters& operator=(const ScopedProfileCounters&) = delete;
    /// Whether all four stores were made.
    bool Made() const { return made_; }

private:
    bool made_ = false;
};

}  // namespace kelvo::test
