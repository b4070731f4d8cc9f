// Program image loaders: objcopy's Intel HEX, S-record and binary images of each
// fixture load to the bytes of its loadable segments; bad records fail the load
// naming their line (the last one too); block boundaries, merging, base
// addresses and the memory-item conversions.

#include <gtest/gtest.h>

#include <QFile>

#include <algorithm>
#include <map>
#include <random>

#include "elf_file.h"
#include "elf_open.h"
#include "elf_program_tables.h"
#include "elf_query.h"
#include "elf_test_util.h"
#include "elfw_state.h"
#include "file_worker.h"

using namespace elftest;
using HFile::CFileWorker;
using kelvo::test::TempDir;
using kelvo::test::WriteFile;

namespace {

using ByteMap = std::map<uint64_t, uint8_t>;

ByteMap Bytes(const DataSegmentList& segments) {
    ByteMap m;
    for (const DataSegment& s : segments) {
        EXPECT_EQ(s.size, static_cast<uint64_t>(s.data.size()));
        for (qsizetype i = 0; i < s.data.size(); i++) m[s.address + i] = static_cast<uint8_t>(s.data[i]);
    }
    return m;
}

// Every byte of the image is the ELF's byte there; the ELF's bytes the image
// leaves out are alignment padding between sections (zero). A flat binary also
// fills the gaps between segments with zeros.
void ExpectSameBytes(const ByteMap& image, const ByteMap& elf, bool zeroGaps) {
    size_t diffs = 0;
    for (const auto& [a, b] : image) {
        auto it = elf.find(a);
        if (it == elf.end() && zeroGaps && b == 0) continue;
        if (it == elf.end() || it->second != b) {
            if (diffs++ < 5) ADD_FAILURE() << "byte at 0x" << std::hex << a << " differs";
        }
    }
    size_t covered = 0;
    for (const auto& [a, b] : elf) {
        if (image.count(a)) {
            covered++;
        } else if (b != 0 && diffs++ < 5) {
            ADD_FAILURE() << "image lacks 0x" << std::hex << a;
        }
    }
    EXPECT_EQ(diffs, 0u);
    EXPECT_GT(covered, elf.size() / 2);
}

class Images : public ::testing::TestWithParam<ElfFixture> {
protected:
    LoadProgressLog& progress = LoadProgressLog::Record();
};

TEST_P(Images, ObjcopyImagesLoadToTheElfSegments) {
    const ElfFixture& fx = GetParam();
    ELFTEST_REQUIRE(fx, objcopy);
    ParserSession session(fx.codeAlignment);
    LogCapture log;
    TempDir dir;
    CFileWorker* worker = CFileWorker::GetInstance();
    const DataSegmentList elf = worker->LoadFile(QString::fromUtf8(fx.path), CFileWorker::kNoBase);
    ASSERT_FALSE(elf.isEmpty());
    const ByteMap elfBytes = Bytes(elf);
    uint64_t lowest = ~0ull;
    for (const DataSegment& s : elf)
        if (s.size) lowest = std::min(lowest, s.address);
    EXPECT_EQ(ELF_FileSlots[0], nullptr);  // opened for the moment only
    EXPECT_EQ(ELF_FileSlots[1], nullptr);

    const struct {
        const char* file;
        std::vector<std::string> args;
    } images[] = {
        {"image.hex", {"-O", "ihex"}},
        {"image.srec", {"-O", "srec"}},
        {"image.mot", {"-O", "srec", "--srec-forceS3"}},
        {"image.bin", {"-O", "binary"}},
    };
    for (const auto& image : images) {
        SCOPED_TRACE(image.file);
        const std::string path = (dir / image.file).string();
        std::vector<std::string> argv = {PeersOf(fx).objcopy};
        argv.insert(argv.end(), image.args.begin(), image.args.end());
        argv.insert(argv.end(), {fx.path, path});
        RunPeer(argv);
        const bool bin = std::string(image.file) == "image.bin";
        const DataSegmentList loaded =
            worker->LoadFile(QString::fromStdString(path), bin ? lowest : CFileWorker::kNoBase);
        ASSERT_FALSE(loaded.isEmpty());
        for (const DataSegment& s : loaded) {
            EXPECT_EQ(s.memorySize, s.size);
            EXPECT_EQ(s.virtualAddress, bin ? 0 : s.address);
            EXPECT_TRUE(s.extra.isEmpty());
        }
        ExpectSameBytes(Bytes(loaded), elfBytes, bin);
    }
    EXPECT_EQ(log.Text(), "");
    EXPECT_TRUE(progress.finished);
    EXPECT_EQ(progress.message, "Reading File....");
}

std::string FixtureName(const ::testing::TestParamInfo<ElfFixture>& info) { return info.param.name; }
INSTANTIATE_TEST_SUITE_P(Fixtures, Images, ::testing::ValuesIn(AllFixtures()), FixtureName);

// ---------------------------------------------------------------------------

class RecordFiles : public ::testing::Test {
protected:
    TempDir dir;
    LogCapture log;
    LoadProgressLog& progress = LoadProgressLog::Record();
    CFileWorker* worker = CFileWorker::GetInstance();

    QString Write(const std::string& name, const std::string& text) {
        WriteFile(dir / name, text);
        return QString::fromStdString((dir / name).string());
    }
    // A well-formed S-record image of the RV32 program.
    std::string SrecOfFixture(const char* fmt = "srec") {
        const ElfFixture& fx = Fixture("rv32");
        if (!*fx.path || PeersOf(fx).objcopy.empty()) return {};
        const std::string out = (dir / "fixture.out").string();
        RunPeer({PeersOf(fx).objcopy, "-O", fmt, fx.path, out});
        return kelvo::test::ReadFile(out);
    }
};

std::vector<std::string> Lines(const std::string& text) { return kelvo::test::SplitLines(text); }

std::string Join(const std::vector<std::string>& lines, const std::string& end) {
    std::string s;
    for (size_t i = 0; i < lines.size(); i++) s += lines[i] + (i + 1 < lines.size() ? end : "");
    return s;
}

// Flips the last checksum digit of a record line.
std::string BadChecksum(std::string line) {
    char& c = line.back();
    c = c == '0' ? '1' : '0';
    return line;
}

bool Reports(const std::string& log, const QString& path, int line) {
    const std::string want = "Could not open file " + path.toStdString() +
                             ": file contains corrupt data record at line " + std::to_string(line) + ".";
    return log.find(want) != std::string::npos;
}

TEST_F(RecordFiles, BadRecordNamesItsLineAndLoadsNothing) {
    const std::string srec = SrecOfFixture();
    if (srec.empty()) KELVO_SKIP_WITHOUT_PEER("needs the RISC-V fixture and objcopy");
    std::vector<std::string> lines = Lines(srec);
    ASSERT_GT(lines.size(), 6u);
    // The third line, with blank lines and CR LF around: blank lines do not count.
    std::vector<std::string> third = lines;
    third[2] = BadChecksum(third[2]);
    third.insert(third.begin() + 1, "");
    const QString p3 = Write("third.srec", "\r\n\r\n" + Join(third, "\r\n") + "\r\n");
    EXPECT_TRUE(worker->LoadFile(p3, CFileWorker::kNoBase).isEmpty());
    EXPECT_TRUE(Reports(log.Text(), p3, 3)) << log.Text();
    EXPECT_NE(log.Text().find("ParseMotFileRecord: invalid record"), std::string::npos);

    // The last line, with and without a line end after it.
    for (const char* end : {"\n", ""}) {
        log.Clear();
        std::vector<std::string> last = lines;
        last.back() = BadChecksum(last.back());
        const QString p = Write("last.srec", Join(last, "\n") + end);
        int32_t bad = 0;
        EXPECT_FALSE(worker->LoadRecordFile(p, &bad).isEmpty());  // the records before it
        EXPECT_EQ(bad, static_cast<int32_t>(lines.size()));
        EXPECT_TRUE(worker->LoadFile(p, CFileWorker::kNoBase).isEmpty());
        EXPECT_TRUE(Reports(log.Text(), p, static_cast<int>(lines.size()))) << log.Text();
    }
}

TEST_F(RecordFiles, FinalLineWithoutLineEndIsRead) {
    const std::string hex = SrecOfFixture("ihex");
    if (hex.empty()) KELVO_SKIP_WITHOUT_PEER("needs the RISC-V fixture and objcopy");
    const DataSegmentList whole = worker->LoadFile(Write("whole.hex", hex), CFileWorker::kNoBase);
    ASSERT_FALSE(whole.isEmpty());
    // Without its end-of-file record the last line is a data record; no line end follows it.
    std::vector<std::string> lines = Lines(hex);
    while (!lines.empty() && lines.back().rfind(":00000001", 0) != 0) lines.pop_back();
    lines.pop_back();
    while (lines.back().substr(7, 2) != "00") lines.pop_back();  // end on a data record
    const DataSegmentList full = worker->LoadFile(Write("full.hex", Join(lines, "\n") + "\n"), CFileWorker::kNoBase);
    const DataSegmentList cut = worker->LoadFile(Write("cut.hex", Join(lines, "\n")), CFileWorker::kNoBase);
    EXPECT_EQ(Bytes(cut), Bytes(full));
    EXPECT_EQ(Bytes(full), Bytes(whole));
    EXPECT_EQ(log.Text(), "");
}

TEST_F(RecordFiles, LinesAcrossBlockBoundaries) {
    // 1.2 MB of bytes as Intel HEX (well over three 1,000,000-byte blocks) and as
    // S-records with Windows line ends.
    const ElfFixture& fx = Fixture("arm_le");
    if (!*fx.path || PeersOf(fx).objcopy.empty()) KELVO_SKIP_WITHOUT_PEER("needs objcopy");
    std::string data(1200000, '\0');
    std::mt19937 rng(11);
    for (char& c : data) c = static_cast<char>(rng());
    WriteFile(dir / "data.raw", data);
    for (const char* fmt : {"ihex", "srec"}) {
        SCOPED_TRACE(fmt);
        const std::string out = (dir / (std::string("data.") + (fmt[0] == 'i' ? "hex" : "mot"))).string();
        RunPeer({PeersOf(fx).objcopy, "-I", "binary", "-O", fmt, "--change-addresses", "0x08000000",
                 (dir / "data.raw").string(), out});
        std::string text = kelvo::test::ReadFile(out);
        if (fmt[0] == 's') text = Join(Lines(text), "\r\n") + "\r\n";
        WriteFile(out, text);
        ASSERT_GT(text.size(), 2u * 1000000);
        const DataSegmentList segments = worker->LoadFile(QString::fromStdString(out), CFileWorker::kNoBase);
        ASSERT_EQ(segments.size(), 1);
        EXPECT_EQ(segments[0].address, 0x08000000u);
        EXPECT_EQ(segments[0].size, data.size());
        EXPECT_TRUE(segments[0].data == QByteArray::fromStdString(data));
    }
    EXPECT_EQ(log.Text(), "");
}

TEST_F(RecordFiles, MergingAndRecordKinds) {
    // 0x100 + 16 and 0x110 + 16 touch: one segment of 32; 0x120 apart: two.
    const std::string a = ":10010000000102030405060708090A0B0C0D0E0F77\n";
    const std::string b = ":10011000101112131415161718191A1B1C1D1E1F67\n";
    const std::string c = ":10012000202122232425262728292A2B2C2D2E2F57\n";
    DataSegmentList one = worker->LoadFile(Write("one.hex", a + b), CFileWorker::kNoBase);
    ASSERT_EQ(one.size(), 1);
    EXPECT_EQ(one[0].address, 0x100u);
    EXPECT_EQ(one[0].size, 32u);
    DataSegmentList two = worker->LoadFile(Write("two.hex", c + a), CFileWorker::kNoBase);
    ASSERT_EQ(two.size(), 2);
    EXPECT_EQ(two[0].address, 0x100u);
    EXPECT_EQ(two[1].address, 0x120u);
    // The same bytes twice: one copy.
    DataSegmentList twice = worker->LoadFile(Write("twice.hex", a + a + ":00000001FF\n"), CFileWorker::kNoBase);
    ASSERT_EQ(twice.size(), 1);
    EXPECT_EQ(twice[0].size, 16u);
    // Overlapping records: the later one in address order wins where they overlap.
    DataSegmentList list;
    DataSegment x, y;
    x.address = 0x10;
    x.data = QByteArray(8, 'x');
    y.address = 0x14;
    y.data = QByteArray(8, 'y');
    list = {y, x};
    MergeDataSegments(list);
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(list[0].data, QByteArray("xxxxyyyyyyyy"));

    // S0 header, S1 data, S5 count, S9 start: only the data.
    const QString s = Write("kinds.srec", "S00600004844521B\nS1040000AA51\nS5030001FB\nS9030000FC\n");
    DataSegmentList srec = worker->LoadFile(s, CFileWorker::kNoBase);
    ASSERT_EQ(srec.size(), 1);
    EXPECT_EQ(srec[0].data, QByteArray("\xAA", 1));
    // Names without an extension are told apart by their first byte.
    EXPECT_EQ(worker->LoadFile(Write("plainhex", a), CFileWorker::kNoBase).size(), 1);
    EXPECT_EQ(worker->LoadFile(Write("plainsrec", "S1040000AA51\n"), CFileWorker::kNoBase).size(), 1);
    // A file that starts with a line end loads (the blank line is skipped).
    EXPECT_EQ(worker->LoadFile(Write("lead.hex", "\n\n" + a), CFileWorker::kNoBase).size(), 1);
    EXPECT_EQ(log.Text(), "");

    const QString txt = Write("image.txt", a);
    EXPECT_TRUE(worker->LoadFile(txt, CFileWorker::kNoBase).isEmpty());
    EXPECT_EQ(log.Lines(), std::vector<std::string>{"Not a supported data file type: " + txt.toStdString()});
    EXPECT_TRUE(worker->LoadFile(QString::fromStdString((dir / "missing.hex").string()), 0).isEmpty());
}

TEST_F(RecordFiles, BinaryFilesAndBaseAddresses) {
    std::string data(2500000, '\0');
    for (size_t i = 0; i < data.size(); i++) data[i] = static_cast<char>(i * 7);
    const QString p = Write("big.bin", data);
    DataSegmentList s = worker->LoadFile(p, CFileWorker::kNoBase);
    ASSERT_EQ(s.size(), 1);
    EXPECT_EQ(s[0].address, 0u);
    EXPECT_EQ(s[0].size, 2500000u);
    EXPECT_EQ(s[0].memorySize, 2500000u);
    EXPECT_TRUE(s[0].data == QByteArray::fromStdString(data));
    EXPECT_EQ(progress.value, 2500000);
    s = worker->LoadFile(p, 0x08000000);
    EXPECT_EQ(s[0].address, 0x08000000u);
    EXPECT_EQ(s[0].virtualAddress, 0u);
    s = worker->LoadFile(p, 0);  // equal to the lowest address: unchanged
    EXPECT_EQ(s[0].address, 0u);
    s = worker->LoadFile(Write("empty.bin", ""), CFileWorker::kNoBase);
    ASSERT_EQ(s.size(), 1);
    EXPECT_EQ(s[0].size, 0u);
}

TEST_F(RecordFiles, ItemsRoundTrip) {
    const QString p = Write("items.hex", ":10010000000102030405060708090A0B0C0D0E0F77\n:10012000202122232425262728292A2B2C2D2E2F57\n");
    const DataSegmentList segments = worker->LoadFile(p, CFileWorker::kNoBase);
    ASSERT_EQ(segments.size(), 2);
    SNAP_MEM_ITEM items[2] = {};
    EXPECT_EQ(worker->SegmentsToItems(segments, 1, items), -1);
    EXPECT_EQ(items[0].address, 0u);  // nothing written
    EXPECT_EQ(worker->SegmentsToItems(segments, 2, nullptr), -1);
    ASSERT_EQ(worker->SegmentsToItems(segments, 2, items), 2);
    EXPECT_EQ(items[1].address, 0x120u);
    EXPECT_EQ(items[1].size, 16u);
    EXPECT_EQ(items[1].data, reinterpret_cast<const uint8_t*>(segments[1].data.constData()));

    // The snapshot layer's store keeps copies of such items (tests/project).
    const DataSegmentList back = worker->SegmentsFromItems(2, items);
    ASSERT_EQ(back.size(), 2);
    EXPECT_EQ(back[1].data.constData(), reinterpret_cast<const char*>(items[1].data));  // not copied
    EXPECT_EQ(Bytes(back), Bytes(segments));
    EXPECT_TRUE(worker->SegmentsFromItems(2, nullptr).isEmpty());
}

// ---------------------------------------------------------------------------

TEST(ElfImages, SegmentsStartAtTheirFirstSection) {
    const ElfFixture& fx = Fixture("rv32");  // its first segment carries the headers
    KELVO_REQUIRE_PEER(std::string(fx.path));
    ParserSession session(2);
    const DataSegmentList s = CFileWorker::GetInstance()->LoadFile(QString::fromUtf8(fx.path), CFileWorker::kNoBase);
    ASSERT_FALSE(s.isEmpty());
    ELF_FILE* f = ELF_Open(fx.path, 0);
    const uint32_t text = static_cast<uint32_t>(ELF_FindSectionByName(f, ".text"));
    EXPECT_EQ(s[0].address, ELF_GetSectionAddr(f, text));
    EXPECT_EQ(s[0].virtualAddress, ELF_GetSectionAddr(f, text));
    EXPECT_EQ(std::memcmp(s[0].data.constData(), ELF_GetSectionData(f, text), 16), 0);
}

TEST(ElfImages, ZeroSizedSegmentsGiveNothing) {
    const ElfFixture& fx = Fixture("rv32");
    KELVO_REQUIRE_PEER(std::string(fx.path));
    ParserSession session(2);
    ELF_FILE* f = ELF_Open(fx.path, 0);
    ASSERT_NE(f, nullptr);
    std::string bytes = elftest::Bytes(fx.path);
    const uint64_t phoff = f->header->e_phoff;
    const uint32_t n = f->header->e_phnum;
    ELF_Close(f);
    for (uint32_t i = 0; i < n; i++) {  // every program header: no file bytes, no memory
        std::memset(&bytes[phoff + 32 * i + 16], 0, 8);
    }
    TempDir dir;
    WriteFile(dir / "empty.elf", bytes);
    LogCapture log;
    EXPECT_TRUE(CFileWorker::GetInstance()->LoadFile(QString::fromStdString((dir / "empty.elf").string()), 0).isEmpty());
    EXPECT_EQ(log.Text(), "");
}

TEST(ElfImages, LoadingASecondImageKeepsTheProgramFile) {
    const ElfFixture& prog = Fixture("arm_le");
    const ElfFixture& other = Fixture("arm_c_O2");
    KELVO_REQUIRE_PEER(std::string(prog.path));
    KELVO_REQUIRE_PEER(std::string(other.path));
    ParserSession session(2);
    ELF_FILE* f = ELF_Open(prog.path, 1);
    ASSERT_NE(f, nullptr);
    {
        QMutexLocker lock(&ELFW_Mutex);
        ELFW_File = f;
        ELFW_ProgramPath = QString::fromUtf8(prog.path);
    }
    const uint32_t segments = ELF_SegmentCount, code = ELF_CodeSectionCount;
    const uint64_t codeEnd = ELF_CodeEnd;
    CFileWorker* worker = CFileWorker::GetInstance();

    const DataSegmentList image = worker->LoadFile(QString::fromUtf8(other.path), CFileWorker::kNoBase);
    EXPECT_FALSE(image.isEmpty());
    EXPECT_EQ(ELF_LastOpenedFile, f);  // restored
    EXPECT_EQ(ELF_FileSlots[1], nullptr);
    EXPECT_EQ(ELF_SegmentCount, segments);
    EXPECT_EQ(ELF_CodeSectionCount, code);
    EXPECT_EQ(ELF_CodeEnd, codeEnd);
    EXPECT_TRUE(ELF_IsFileValid(f));
    EXPECT_NE(ELF_GetFileDataByAddr(ELF_Segments[0].vaddr, ELF_Segments[0].vaddr + 4), nullptr);

    // The program file's own path reads its open image; nothing is opened.
    const DataSegmentList own = worker->LoadFile(QString::fromUtf8(prog.path), CFileWorker::kNoBase);
    EXPECT_FALSE(own.isEmpty());
    EXPECT_EQ(ELF_FileSlots[1], nullptr);
    EXPECT_EQ(ELF_TablesFile, f);

    {
        QMutexLocker lock(&ELFW_Mutex);
        ELFW_File = nullptr;
        ELFW_ProgramPath.clear();
    }
}

}  // namespace
