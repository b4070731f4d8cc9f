#pragma once
// The code profile's four counter stores for the length of a test: created
// empty and handed to the analysis, released and taken back at the end.
#include "code_profile_analysis.h"

class ProfileCounters {
public:
    ProfileCounters() {
        CPA_COUNTERS c;
        c.fetch1 = MEMBE_SelectOps(4);
        c.fetch2 = MEMBE_SelectOps(4);
        c.skip1 = MEMBE_SelectOps(4);
        c.skip2 = MEMBE_SelectOps(4);
        CPA_SetCounters(c);
    }
    ~ProfileCounters() {
        const CPA_COUNTERS c = CPA_Counters();
        for (MEMBE_STORE s : {c.fetch1, c.fetch2, c.skip1, c.skip2})
            if (s) MEMBE_Release(s);
        CPA_SetCounters({});
    }
    ProfileCounters(const ProfileCounters&) = delete;
    ProfileCounters& operator=(const ProfileCounters&) = delete;
    bool Complete() const {
        const CPA_COUNTERS& c = CPA_Counters();
        return c.fetch1 && c.fetch2 && c.skip1 && c.skip2;
    }
};
