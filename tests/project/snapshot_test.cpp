// Debug snapshots: save and load through a recording application, the body read by
// xz and Python's lzma, a file written by Python loads, damaged files are refused, items
// bounded in their sum and handed over in parts.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "kelvo_test_support.h"
#include "sfile.h"
#include "snapshot.h"

namespace {

// The application side: items with data, logs and the sampling setup.
struct FakeApp {
    // items and data run in parallel: data[i] holds the bytes of items[i] and must be at least
    // items[i].size long, because ReadItem copies that many.
    std::vector<SnapshotItem> items;
    std::vector<std::vector<uint8_t>> data;
    std::string console, terminal, setup;
    // Filled by a load.
    std::vector<std::pair<SnapshotItem, std::vector<uint8_t>>> written;
    std::string loadedConsole, loadedTerminal, loadedSetup;
    // Returned by each WriteItem call; -1 plays a target that refuses the write.
    int writeResult = 0;
    std::vector<int> events;  // 1 BeginSave, 2 EndSave(0), -2 EndSave(-1), 3 BeginLoad, 4 EndLoad(0), -4 EndLoad(-1)
};
// The callbacks set by Install capture nothing and reach the application through this pointer. It
// does not own the object, so the FakeApp must stay alive while snapshot calls are made.
FakeApp* g_app = nullptr;

// Serves both steps of a text query. Without a buffer it returns the length, not counting the
// terminator. With one it writes at most size - 1 characters and a terminator, but still returns
// the full length: "x;y" with size 3 writes "x;" and returns 3.
int TextOp(const std::string& s, int size, char* buffer) {
    if (!buffer) return static_cast<int>(s.size());
    std::snprintf(buffer, static_cast<size_t>(size), "%s", s.c_str());
    return static_cast<int>(s.size());
}

// Replaces the whole callback table, so a callback that a test adds itself, such as
// TargetMemoryMap, has to be set after this call.
void Install(FakeApp* app) {
    g_app = app;
    SnapshotAppApi api{};
    api.GetItems = [](int n, SnapshotItem* out) {
        // A null array asks for the number of items; otherwise at most n are copied and the number
        // copied is returned.
        if (!out) return static_cast<int>(g_app->items.size());
        int i = 0;
        for (; i < n && i < static_cast<int>(g_app->items.size()); ++i) out[i] = g_app->items[i];
        return i;
    };
    api.ReadItem = [](const SnapshotItem* item, uint8_t* data, uint8_t*, SnapProgressFn progress) {
        for (size_t i = 0; i < g_app->items.size(); ++i) {
            // Items are found by address alone. If several share one address, each match is copied
            // and the last one stays, so such items need data of the same length.
            if (g_app->items[i].address == item->address) std::memcpy(data, g_app->data[i].data(), item->size);
        }
        progress(item->size);
        return 0;
    };
    api.WriteItem = [](const SnapshotItem* item, const uint8_t* data, SnapProgressFn) {
        // The bytes are copied, so the record does not depend on the caller's buffer after the
        // return. A write that is going to be refused is recorded too.
        g_app->written.push_back({*item, std::vector<uint8_t>(data, data + item->size)});
        return g_app->writeResult;
    };
    api.GetConsoleLog = [](int size, char* b) { return TextOp(g_app->console, size, b); };
    api.GetTerminalLog = [](int size, char* b) { return TextOp(g_app->terminal, size, b); };
    api.GetDataSamplingSetup = [](int size, char* b) { return TextOp(g_app->setup, size, b); };
    // The text is taken by its length n and does not rely on a terminator.
    api.SetConsoleLog = [](int n, const char* t) { g_app->loadedConsole.assign(t, static_cast<size_t>(n)); };
    api.SetTerminalLog = [](int n, const char* t) { g_app->loadedTerminal.assign(t, static_cast<size_t>(n)); };
    api.SetDataSamplingSetup = [](int n, const char* t) { g_app->loadedSetup.assign(t, static_cast<size_t>(n)); };
    api.GetTargetDevice = [](int size, char* b) { return TextOp("STM32F407VG", size, b); };
    api.BeginSave = [](uint32_t) { g_app->events.push_back(1); };
    api.EndSave = [](int r) { g_app->events.push_back(r == 0 ? 2 : -2); };
    api.BeginLoad = [](int) { g_app->events.push_back(3); };
    api.EndLoad = [](int r) { g_app->events.push_back(r == 0 ? 4 : -4); };
    g_SnapshotAppApi = api;
}

FakeApp SampleApp() {
    FakeApp app;
    app.items = {{SNAP_ITEM_MEMORY, 0x20000000, 5000}, {SNAP_ITEM_CPUREG, 15, 8}};
    std::vector<uint8_t> ram(5000);
    // i * 7 alone would repeat every 256 bytes; adding i / 256 shifts each block by one. Byte 0 is
    // 0 and byte 256 is 1792 + 1, which is 1 after the cast, so a block stored in the wrong place
    // shows up.
    for (size_t i = 0; i < ram.size(); ++i) ram[i] = static_cast<uint8_t>(i * 7 + i / 256);
    // The register value is 0x12345678, stored little-endian in 8 bytes.
    app.data = {ram, {0x78, 0x56, 0x34, 0x12, 0, 0, 0, 0}};
    app.console = "Connected.\nHalted at main.";
    app.terminal = "prime 2\nprime 3\n";
    app.setup = "counter;buffer[2]";
    return app;
}

std::string Error() {
    char text[256];
    SNAP_GetErrorText(text);
    return text;
}

class SnapshotTest : public ::testing::Test {
protected:
    // Drops the callbacks after each test, because g_app still points at that test's local
    // FakeApp, which no longer exists.
    void TearDown() override { g_SnapshotAppApi = {}; }
    kelvo::test::TempDir dir;
};

TEST_F(SnapshotTest, RoundTripRestoresItemsLogsAndSetup) {
    FakeApp app = SampleApp();
    Install(&app);
    const std::string path = (dir / "s.hsnap").string();
    // Trace and power are left out because Install provides no callbacks for them.
    ASSERT_EQ(SNAP_Save(path.c_str(), SNAP_SAVE_NO_TRACE | SNAP_SAVE_NO_POWER), 0) << Error();
    ASSERT_EQ(SNAP_Load(path.c_str()), 0) << Error();
    ASSERT_EQ(app.written.size(), 2u);
    EXPECT_EQ(app.written[0].first.address, 0x20000000u);
    EXPECT_EQ(app.written[0].second, app.data[0]);
    EXPECT_EQ(app.written[1].first.flags, SNAP_ITEM_CPUREG);
    EXPECT_EQ(app.written[1].second, app.data[1]);
    EXPECT_EQ(app.loadedConsole, app.console);
    EXPECT_EQ(app.loadedTerminal, app.terminal);
    EXPECT_EQ(app.loadedSetup, app.setup);
    // One begin and one successful end for the save, then the same for the load.
    EXPECT_EQ(app.events, (std::vector<int>{1, 2, 3, 4}));
    char info[10000];
    ASSERT_EQ(SNAP_ReadInfo(path.c_str(), info, sizeof info), 0);
    EXPECT_NE(std::strstr(info, "STM32F407VG"), nullptr);
    EXPECT_NE(std::strstr(info, "File size: \t"), nullptr);

    // Everything optional left out: file tag, info, target data, end marker.
    app.items.clear();
    ASSERT_EQ(SNAP_Save(path.c_str(), 0x7F), 0) << Error();
    // Clears what the first load recorded, or the checks below would see the old items and log.
    app.written.clear();
    app.loadedConsole.clear();
    ASSERT_EQ(SNAP_Load(path.c_str()), 0) << Error();
    EXPECT_TRUE(app.written.empty());
    EXPECT_TRUE(app.loadedConsole.empty());
}

// The body as Python's lzma reads it (FORMAT_ALONE), checked section by section.
const char* kPythonCheck = R"(
import lzma, struct, sys
body = lzma.decompress(open(sys.argv[1], 'rb').read(), format=lzma.FORMAT_ALONE)
at = 0
def take(fmt):
    global at
    v = struct.unpack_from('<' + fmt, body, at); at += struct.calcsize('<' + fmt); return v[0]
assert take('Q') == 0xC6F2A1254ABCDBCD
n = take('I'); info = body[at:at + n]; at += n
assert info.startswith(b'Producer:')
assert take('Q') == 0xCFBD1334CABC62AD
n = take('Q'); assert take('I') == n; at += n
for _ in range(2):
    assert take('Q') == 0xCFBD1254CABC62AD
    n = take('I'); at += n
assert take('Q') == 0xCFABCD125462ABCD
size = take('Q'); count = take('I')
total = 4
for _ in range(count):
    flags, addr, n = take('Q'), take('Q'), take('Q'); at += n; total += n + 24
assert size == total, (size, total)
assert take('Q') == 0 and at == len(body)
print(count)
)";

// The script walks the decoded body by its stored sizes: file tag, info, sampling setup, two logs,
// target data and the closing zero tag. The target data size counts 4 bytes for the item count and
// 24 bytes of fields plus the data for each item, here 4 + 24 + 5000 + 24 + 8 = 5060. Bytes left
// over after the closing tag fail the check too.
TEST_F(SnapshotTest, BodyReadsWithXzAndPython) {
    FakeApp app = SampleApp();
    Install(&app);
    const std::string path = (dir / "p.hsnap").string();
    ASSERT_EQ(SNAP_Save(path.c_str(), SNAP_SAVE_NO_TRACE | SNAP_SAVE_NO_POWER), 0) << Error();
    // xz is optional here: with an empty tool path this part is passed over and the Python check
    // remains.
    if (std::strlen(KELVO_PEER_XZ)) {
        const auto r = kelvo::test::RunTool({KELVO_PEER_XZ, "--format=lzma", "-dc", path});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        ASSERT_GE(r.out.size(), 16u);
        // The file tag 0xC6F2A1254ABCDBCD is stored little-endian, so its lowest byte, 0xCD, comes
        // first. The cast is needed because 0xCD in a signed char would compare as -51.
        EXPECT_EQ(static_cast<uint8_t>(r.out[0]), 0xCD);
    }
    KELVO_REQUIRE_PEER(KELVO_PEER_PYTHON3);
    const auto p = kelvo::test::RunTool({KELVO_PEER_PYTHON3, "-c", kPythonCheck, path});
    ASSERT_EQ(p.exitCode, 0) << p.err;
    // The script prints the item count once all its asserts have held: one memory item and one
    // register.
    EXPECT_EQ(p.out, "2\n");
}

// Python writes a snapshot: header with the body length (high word set when asked),
// a raw LZMA1 stream, and sections of layers this build skips by their sizes.
const char* kPythonWriter = R"(
import lzma, struct, sys
def u64(v): return struct.pack('<Q', v)
def u32(v): return struct.pack('<I', v)
info = b'Producer:\tPython'
body = u64(0xC6F2A1254ABCDBCD) + u32(len(info)) + info
trace = b'\x11' * 40
body += u64(0xCB43CDDD93231053) + u64(len(trace)) + trace
samples = u64(0) + u64(0) + u64(0) + u32(0) + u32(0)
body += u64(0xC4745ABF29951334) + u64(len(samples)) + samples
setup = b'x;y'
body += u64(0xCFBD1334CABC62AD) + u64(len(setup)) + u32(len(setup)) + setup
log = b'console from python'
body += u64(0xCFBD1254CABC62AD) + u32(len(log)) + log
mem = bytes(range(256)) * 4
items = u64(1) + u64(0x08000000) + u64(len(mem)) + mem
body += u64(0xCFABCD125462ABCD) + u64(4 + 24 + len(mem)) + u32(1) + items
body += u64(0)
raw = lzma.compress(body, format=lzma.FORMAT_RAW,
                    filters=[{'id': lzma.FILTER_LZMA1, 'dict_size': 4096, 'lc': 0, 'lp': 0, 'pb': 0}])
length = len(body) + (int(sys.argv[2]) << 32)
open(sys.argv[1], 'wb').write(bytes([0]) + u32(4096) + u64(length) + raw)
)";

// Loads a file that SNAP_Save did not produce. The script builds the header by hand: properties
// byte 0 matches its lc, lp and pb of 0, followed by the dictionary size and the length. Its last
// argument is added to the upper 32 bits of that length, so "0" gives the true length and "1" one
// that is 4 GiB too large.
TEST_F(SnapshotTest, SnapshotWrittenByPythonLoads) {
    KELVO_REQUIRE_PEER(KELVO_PEER_PYTHON3);
    FakeApp app;
    Install(&app);
    const std::string path = (dir / "py.hsnap").string();
    auto r = kelvo::test::RunTool({KELVO_PEER_PYTHON3, "-c", kPythonWriter, path, "0"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    ASSERT_EQ(SNAP_Load(path.c_str()), 0) << Error();
    EXPECT_EQ(app.loadedConsole, "console from python");
    EXPECT_EQ(app.loadedSetup, "x;y");
    ASSERT_EQ(app.written.size(), 1u);
    EXPECT_EQ(app.written[0].first.address, 0x08000000u);
    EXPECT_EQ(app.written[0].second.size(), 1024u);
    // The item is the values 0 to 255 four times over, so byte 300 is 300 - 256 = 44.
    EXPECT_EQ(app.written[0].second[300], 300 % 256);

    // A length above 4 GiB is kept whole by the reader.
    r = kelvo::test::RunTool({KELVO_PEER_PYTHON3, "-c", kPythonWriter, path, "1"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    SFILE_HANDLE f = SFILE_Open(path.c_str(), SFILE_MODE_READ);
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(SFILE_ExpectTag(f, SNAP_TAG_FILE), 0);
    // The length is 2^32 plus the real body size. A reader that kept only the low 32 bits would
    // return just the small part. The test reads no further than the tag, because the stream does
    // not hold that much data.
    EXPECT_GT(SFILE_BodyLength(f), 0x100000000ull);
    SFILE_Close(f);
}

TEST_F(SnapshotTest, DamagedFilesAreRefusedAndChangeNothing) {
    FakeApp app = SampleApp();
    Install(&app);
    const std::string good = (dir / "good.hsnap").string();
    ASSERT_EQ(SNAP_Save(good.c_str(), SNAP_SAVE_NO_TRACE | SNAP_SAVE_NO_POWER), 0) << Error();
    const std::string bytes = kelvo::test::ReadFile(good);
    const std::string bad = (dir / "bad.hsnap").string();

    // A null error means that the message depends on where decoding breaks, so only a nonzero
    // SFILE_LastError is asked for. The code -104 also tells the loop to delete the file instead
    // of writing it.
    struct Case {
        const char* what;
        std::string content;
        const char* error;
        int code;
    };
    std::string bigDict = bytes;
    bigDict[4] = 0x10;  // dictionary of 256 MiB
    std::string badProps = bytes;
    // The properties byte is (pb * 5 + lp) * 9 + lc, at most (4 * 5 + 4) * 9 + 8 = 224, so 225 is
    // the first value out of range.
    badProps[0] = static_cast<char>(225);
    std::string notSnapshot = bytes;
    std::string flipped = bytes;
    // Bytes 40 to 59 lie behind the header and the coder's start bytes, so the header is still
    // accepted and the damage only shows while decoding.
    for (size_t i = 40; i < 60; ++i) flipped[i] = static_cast<char>(flipped[i] ^ 0x5A);
    const Case cases[] = {
        {"dictionary too large", bigDict, "failed to load debug snapshot: invalid compressor parameter(s)", -103},
        {"properties byte too large", badProps, "failed to load debug snapshot: invalid compressor parameter(s)", -103},
        {"missing file", "", "failed to open session file: could not open file", -104},
        {"truncated stream", bytes.substr(0, bytes.size() / 2), nullptr, 0},
        {"damaged stream", flipped, nullptr, 0},
    };
    for (const Case& c : cases) {
        app.written.clear();
        app.loadedConsole.clear();
        if (c.code == -104) {
            // The cases before this one left a file under the same name.
            std::remove(bad.c_str());
        } else {
            kelvo::test::WriteFile(bad, c.content);
        }
        EXPECT_EQ(SNAP_Load(bad.c_str()), -1) << c.what;
        if (c.error) {
            EXPECT_EQ(Error(), c.error) << c.what;
            EXPECT_EQ(SFILE_LastError, c.code) << c.what;
        } else {
            EXPECT_NE(SFILE_LastError, 0) << c.what << ": " << Error();
        }
        // Holds for the truncated and the damaged stream as well: the load must notice the damage
        // before it hands over the first item, or the target would be left half restored.
        EXPECT_TRUE(app.written.empty()) << c.what << ": nothing reaches the target";
        EXPECT_TRUE(app.loadedConsole.empty()) << c.what;
        // The events pile up over all cases, so only the last one is looked at. A load that fails
        // to open its file must report its end as well.
        EXPECT_EQ(app.events.back(), -4);
    }
    // A target that refuses an item fails the load with its message.
    app.writeResult = -1;
    EXPECT_EQ(SNAP_Load(good.c_str()), -1);
    EXPECT_EQ(Error(), "failed to load target data from session file: failed to write data to target");
}

}  // namespace

#include "snap_regcache.h"

namespace {

TEST(RegisterValueCache, RingIndicesAndStatus) {
    uint64_t v = 0;
    // Zero registers turn the cache off. Lookups then return 1, which differs from 3, the result
    // for a name or index that has no value while the cache is on.
    SNAP_ConfigureRegCache(0);
    EXPECT_EQ(SNAP_PushValue("R0", 1), -1);
    EXPECT_EQ(SNAP_LookupName("R0", &v), 1);
    SNAP_ConfigureRegCache(16);
    // djb2 over signed bytes: "a" is 5381 * 33 + 97.
    EXPECT_EQ(SNAP_NameHash("a"), 5381u * 33 + 97);
    // The byte 0xFF counts as -1, giving 177573 - 1 = 177572; read as unsigned it would add 255
    // instead.
    EXPECT_EQ(SNAP_NameHash("\xff"), 5381u * 33 - 1);
    EXPECT_EQ(SNAP_LookupName("PC", &v), 3);
    SNAP_PushValue("PC", 0x100);
    // One PC, 998 values of R1 and one more PC make exactly 1000 entries, which fills the ring
    // without overwriting anything.
    for (int i = 0; i < 998; ++i) SNAP_PushValue("R1", static_cast<uint64_t>(i));
    SNAP_PushValue("PC", 0x200);
    ASSERT_EQ(SNAP_LookupName("PC", &v), 0);
    EXPECT_EQ(v, 0x200u) << "the newest entry of a name first";
    SNAP_PushValue("R2", 5);  // the 1001st push overwrites the oldest (the first PC)
    ASSERT_EQ(SNAP_LookupName("PC", &v), 0);
    EXPECT_EQ(v, 0x200u);
    ASSERT_EQ(SNAP_LookupName("R1", &v), 0);
    // The loop above ends with i = 997, the newest R1.
    EXPECT_EQ(v, 997u);
    const uint32_t idx[] = {3, 15}, vals[] = {7, 9};
    EXPECT_EQ(SNAP_PushU32Values(2, idx, vals), 0);
    // With 16 registers the highest index is 15, so 16 makes the push fail.
    const uint32_t bad[] = {3, 16};
    EXPECT_EQ(SNAP_PushU32Values(2, bad, vals), -1);
    ASSERT_EQ(SNAP_LookupIndex(15, &v), 0);
    EXPECT_EQ(v, 9u);
    SNAP_InvalidateRegCache();
    // Invalidating drops the values but leaves the cache on, hence 3 and not 1.
    EXPECT_EQ(SNAP_LookupIndex(15, &v), 3);
    EXPECT_EQ(SNAP_LookupName("R1", &v), 3);
    // The cache is shared by the whole process, so it is turned off again for later tests.
    SNAP_ConfigureRegCache(0);
}

}  // namespace

namespace {

// The target's memory the application reports for the cases below: 4 MiB of RAM.
std::vector<std::pair<uint64_t, uint64_t>> FourMiBOfRam() { return {{0x20000000, 4 << 20}}; }

// A load's items bounded in their sum before their data is read, and a memory item
// handed over in parts of at most 1 MiB, in order, as the file holds it.
TEST_F(SnapshotTest, ItemsAreBoundedInTheirSumAndHandedOverInParts) {
    struct Case {
        const char* name;
        std::vector<SnapshotItem> items;
        bool mapped;           // the application reports FourMiBOfRam
        const char* refusal;   // nullptr: loads
    };
    // In the case of the sum, each 3 MiB item fits the 4 MiB map by itself and only their 6 MiB
    // together go past it. The same address is used twice, so checking items one at a time would
    // let both through.
    const Case cases[] = {
        {"a 3 MiB item in parts", {{SNAP_ITEM_MEMORY, 0x20000000, 3u << 20}, {SNAP_ITEM_CPUREG, 15, 8}}, true, nullptr},
        {"no map: only the body bounds", {{SNAP_ITEM_MEMORY, 0x60000000, 3u << 20}}, false, nullptr},
        {"an item past the map", {{SNAP_ITEM_MEMORY, 0x60000000, 4096}}, true, "invalid item size"},
        {"items in the map, their sum past it",
         {{SNAP_ITEM_MEMORY, 0x20000000, 3u << 20}, {SNAP_ITEM_MEMORY, 0x20000000, 3u << 20}}, true,
         "invalid item size"},
        {"a register of more than 8 bytes", {{SNAP_ITEM_CPUREG, 15, 16}}, true, "invalid item size"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeApp app;
        app.items = c.items;
        for (const SnapshotItem& item : c.items) {
            std::vector<uint8_t> bytes(item.size);
            for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 13 + i / 4096);
            app.data.push_back(bytes);
        }
        Install(&app);
        const std::string path = (dir / "s.hsnap").string();
        // The save must succeed for the refused cases too, since the limits under test belong to
        // the load.
        ASSERT_EQ(SNAP_Save(path.c_str(), SNAP_SAVE_NO_TRACE | SNAP_SAVE_NO_POWER | SNAP_SAVE_NO_DATA |
                                          SNAP_SAVE_NO_TERMINAL | SNAP_SAVE_NO_CONSOLE),
                  0)
            << Error();
        // Set only now because Install has just replaced the table.
        if (c.mapped) g_SnapshotAppApi.TargetMemoryMap = FourMiBOfRam;
        const int loaded = SNAP_Load(path.c_str());
        if (c.refusal) {
            EXPECT_EQ(loaded, -1);
            EXPECT_EQ(Error(), std::string("failed to load target data from session file: ") + c.refusal);
            EXPECT_TRUE(app.written.empty());  // nothing of a refused file reaches the target
            continue;
        }
        ASSERT_EQ(loaded, 0) << Error();
        // The parts, joined item by item, are the items' bytes; none is above 1 MiB.
        size_t part = 0;
        // part is not reset between items: each item takes parts until its size is reached, and
        // the next item goes on from there. A 3 MiB item needs at least three parts, which for
        // full ones start at 0x20000000, 0x20100000 and 0x20200000.
        for (size_t i = 0; i < c.items.size(); ++i) {
            std::vector<uint8_t> joined;
            uint64_t next = c.items[i].address;
            for (; part < app.written.size() && joined.size() < c.items[i].size; ++part) {
                const auto& [item, bytes] = app.written[part];
                EXPECT_LE(item.size, 1u << 20);
                // The test bytes repeat after 1 MiB (256 blocks of 4096), so it is the address
                // that proves the order of the parts.
                EXPECT_EQ(item.address, next);
                EXPECT_EQ(item.flags, c.items[i].flags);
                next += item.size;
                joined.insert(joined.end(), bytes.begin(), bytes.end());
            }
            EXPECT_EQ(joined, app.data[i]);
        }
        // No part may be left over once all items are complete.
        EXPECT_EQ(part, app.written.size());
    }
}

}  // namespace
