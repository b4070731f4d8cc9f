// The invalid-timestamp warning goes out once per process: this program is that
// process, so no other case may reject a record before these run.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "trace_store.h"

namespace {

struct Message {
    std::string text;
    int severity;
};
std::vector<Message> g_messages;

void Collect(const char* text, int severity) { g_messages.push_back({text, severity}); }

uint64_t Append(std::vector<TRC_TIMESTAMP> stamps, bool newRun) {
    const std::vector<uint64_t> addresses(4, 0x80);
    return TRC_AppendTrace(addresses.size(), addresses.data(), stamps.size(), stamps.data(), newRun, false, 0, nullptr);
}

TEST(TraceTimestampWarning, OnlyTheFirstRejectedRecordOfTheProcessIsReported) {
    TRC_InitStore();
    TRC_SetMessageCallback(Collect);
    Append({{500, 0, 0}, {400, 2, 0}}, true);
    EXPECT_TRUE(g_messages.empty()) << "ordered records are accepted silently";

    // The next chunk of the run starts at position 4; its first record's cycles
    // are not below the previous record's.
    Append({{400, 1, 0}, {300, 2, 0}}, false);
    ASSERT_EQ(g_messages.size(), 1u);
    EXPECT_EQ(g_messages[0].severity, 1);
    EXPECT_NE(g_messages[0].text.find("Invalid trace timestamp detected at cycle 400, buffer index 5."),
              std::string::npos)
        << g_messages[0].text;

    // Later rejections, in this run or in a new one, stay silent.
    Append({{250, 0, 0}, {260, 1, 0}}, false);
    Append({{900, 1, 0}, {800, 1, 0}}, true);
    EXPECT_EQ(g_messages.size(), 1u);
    TRC_SetMessageCallback(nullptr);
    TRC_FreeStore();
}

// The previous record survives TRC_FreeStore: only a new run forgets it.
TEST(TraceTimestampWarning, FreeingKeepsThePreviousRecordForTheOrderingCheck) {
    TRC_InitStore();
    Append({{100, 0, 0}}, true);
    TRC_FreeStore();
    Append({{200, 0, 0}}, false);
    EXPECT_EQ(TRC_Timestamps.count, 0) << "200 is not below the previous 100";
    Append({{200, 0, 0}}, true);
    EXPECT_EQ(TRC_Timestamps.count, 1);
    TRC_FreeStore();
}

}  // namespace
