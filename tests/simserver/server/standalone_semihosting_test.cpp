// The standalone semihosting service through its own interface, on a real
// simulator instance whose memory the test prepares: every served operation,
// the console handles, file-root confinement, command line and exit codes.
#include "standalone_semihosting.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "kelvo_test_support.h"
#include "memory_map.h"
#include "sim_facade.h"
#include "simulator.h"

namespace {

namespace fs = std::filesystem;
using kelvo::test::ReadFile;
using kelvo::test::TempDir;
using kelvo::test::WriteFile;

constexpr uint64_t kRam = 0x20000000;
constexpr uint32_t kRamSize = 0x10000;
constexpr uint64_t kFail = ~0ull;
constexpr uint64_t kUnmapped = 0x70000000;

SimInstance* CreateInstance(uint32_t type) { return SIM_Create(type); }

/// A simulator (ARM32 or RV64) with RAM at 0x20000000 and the service on it.
class SemihostTest : public ::testing::TestWithParam<uint32_t> {
protected:
    void SetUp() override {
        instance_ = CreateInstance(GetParam());
        ASSERT_NE(instance_, nullptr);
        ASSERT_EQ(SIM_AddMemorySegment(instance_, kRam, kRamSize, 3), 0);
        const std::vector<uint8_t> zeros(kRamSize, 0);
        ASSERT_EQ(SIM_WriteMemory(instance_, kRam, kRamSize, zeros.data()), 0);
        service_ = std::make_unique<SemihostService>(instance_);
        service_->SetOutput(
            [](const char* text, void* context) { static_cast<std::string*>(context)->append(text); }, &output_);
    }
    void TearDown() override {
        service_.reset();
        if (instance_) SIM_Destroy(instance_);
    }

    uint64_t PointerSize() const { return GetParam() == 3 ? 8 : 4; }

    /// Stores pointer-sized little-endian words (a parameter block) at an address.
    void PutWords(uint64_t address, std::initializer_list<uint64_t> words) {
        for (uint64_t w : words) {
            uint8_t bytes[8];
            for (int i = 0; i < 8; ++i) bytes[i] = static_cast<uint8_t>(w >> (8 * i));
            ASSERT_EQ(SIM_WriteMemory(instance_, address, static_cast<int>(PointerSize()), bytes), 0);
            address += PointerSize();
        }
    }
    void Put32(uint64_t address, uint32_t value) {
        uint8_t bytes[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
        ASSERT_EQ(SIM_WriteMemory(instance_, address, 4, bytes), 0);
    }
    void Put64(uint64_t address, uint64_t value) {
        Put32(address, static_cast<uint32_t>(value));
        Put32(address + 4, static_cast<uint32_t>(value >> 32));
    }
    void PutString(uint64_t address, const std::string& text) {
        ASSERT_EQ(SIM_WriteMemory(instance_, address, static_cast<int>(text.size() + 1), text.c_str()), 0);
    }
    std::string GetBytes(uint64_t address, size_t n) {
        std::string s(n, '\0');
        EXPECT_EQ(SIM_ReadMemory(instance_, address, static_cast<int>(n), s.data()), static_cast<int>(n));
        return s;
    }
    uint64_t GetWord(uint64_t address) {
        const std::string b = GetBytes(address, PointerSize());
        uint64_t v = 0;
        for (size_t i = 0; i < b.size(); ++i) v |= uint64_t(uint8_t(b[i])) << (8 * i);
        return v;
    }

    /// Serves one operation; `stop` receives the service's continue/stop answer.
    uint64_t Call(uint32_t op, uint64_t parameter, int* stop = nullptr) {
        uint64_t result = 0;
        const int s = service_->HandleOperation(op, parameter, &result);
        if (stop) *stop = s;
        return result;
    }
    /// SYS_OPEN of a name with a mode; the name goes to 0x20001000.
    uint64_t Open(const std::string& name, uint64_t mode) {
        PutString(kRam + 0x1000, name);
        PutWords(kRam + 0x100, {kRam + 0x1000, mode, name.size()});
        return Call(SEMIHOST_SYS_OPEN, kRam + 0x100);
    }
    uint64_t Remove(const std::string& name) {
        PutString(kRam + 0x1000, name);
        PutWords(kRam + 0x100, {kRam + 0x1000, name.size()});
        return Call(SEMIHOST_SYS_REMOVE, kRam + 0x100);
    }
    uint64_t HandleCall(uint32_t op, uint64_t handle) {
        PutWords(kRam + 0x100, {handle});
        return Call(op, kRam + 0x100);
    }
    uint64_t Transfer(uint32_t op, uint64_t handle, uint64_t buffer, uint64_t length) {
        PutWords(kRam + 0x100, {handle, buffer, length});
        return Call(op, kRam + 0x100);
    }

    SimInstance* instance_ = nullptr;
    std::unique_ptr<SemihostService> service_;
    std::string output_;
};

TEST_P(SemihostTest, ConsoleOutput) {
    PutString(kRam + 0x200, "hello\nworld");
    EXPECT_EQ(Call(SEMIHOST_SYS_WRITEC, kRam + 0x200), 0u);
    EXPECT_EQ(Call(SEMIHOST_SYS_WRITE0, kRam + 0x200), 0u);
    EXPECT_EQ(output_, "hhello\nworld");
    // Unreadable: WRITEC answers 0 and WRITE0 -1, neither prints.
    EXPECT_EQ(Call(SEMIHOST_SYS_WRITEC, kUnmapped), 0u);
    EXPECT_EQ(Call(SEMIHOST_SYS_WRITE0, kUnmapped), kFail);
    // A text that runs into the end of memory without a NUL is not printed.
    std::string tail(40, 'x');
    ASSERT_EQ(SIM_WriteMemory(instance_, kRam + kRamSize - tail.size(), static_cast<int>(tail.size()), tail.data()), 0);
    EXPECT_EQ(Call(SEMIHOST_SYS_WRITE0, kRam + kRamSize - tail.size()), kFail);
    EXPECT_EQ(output_, "hhello\nworld");

    // SYS_WRITE to the console handles goes to standard output, never to the
    // output function; handle 0 and unknown handles fail.
    testing::internal::CaptureStdout();
    EXPECT_EQ(Transfer(SEMIHOST_SYS_WRITE, 1, kRam + 0x200, 5), 0u);
    EXPECT_EQ(Transfer(SEMIHOST_SYS_WRITE, 2, kRam + 0x206, 5), 0u);
    EXPECT_EQ(Transfer(SEMIHOST_SYS_WRITE, 1, kRam + 0x200, 0), 0u);
    EXPECT_EQ(Transfer(SEMIHOST_SYS_WRITE, 0, kRam + 0x200, 5), kFail);
    EXPECT_EQ(Transfer(SEMIHOST_SYS_WRITE, 7, kRam + 0x200, 5), kFail);
    EXPECT_EQ(Transfer(SEMIHOST_SYS_WRITE, 11, kRam + 0x200, 5), kFail);
    EXPECT_EQ(Transfer(SEMIHOST_SYS_WRITE, 1, kUnmapped, 5), kFail);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "helloworld");
    EXPECT_EQ(output_, "hhello\nworld");
    // Console input is kelvo-sim's standard input (standalone_qemu_test.cpp, against
    // QEMU); handle 0 is no handle for reading either.
    EXPECT_EQ(Transfer(SEMIHOST_SYS_READ, 0, kRam + 0x200, 5), kFail);
}

TEST_P(SemihostTest, FilesInsideTheRoot) {
    TempDir root;
    // Without a root nothing opens, but ":tt" does in any mode.
    EXPECT_EQ(Open("data.bin", 4), kFail);
    EXPECT_EQ(Open(":tt", 0), 1u);
    EXPECT_EQ(Open(":tt", 99), 1u);
    service_->SetFileRoot(root.path());

    const uint64_t h = Open("data.bin", 5);  // "wb"
    EXPECT_EQ(h, 10u);                        // the highest free slot
    std::string content;
    for (int i = 0; i < 370; ++i) content += static_cast<char>('A' + i % 26);
    ASSERT_EQ(SIM_WriteMemory(instance_, kRam + 0x2000, static_cast<int>(content.size()), content.data()), 0);
    EXPECT_EQ(Transfer(SEMIHOST_SYS_WRITE, h, kRam + 0x2000, content.size()), 0u);
    EXPECT_EQ(HandleCall(SEMIHOST_SYS_FLEN, h), 370u);
    EXPECT_EQ(HandleCall(SEMIHOST_SYS_CLOSE, h), 0u);
    EXPECT_EQ(HandleCall(SEMIHOST_SYS_CLOSE, h), kFail);
    EXPECT_EQ(HandleCall(SEMIHOST_SYS_CLOSE, 1), kFail);
    EXPECT_EQ(ReadFile(root / "data.bin"), content);

    const uint64_t r = Open("data.bin", 1);  // "rb"
    ASSERT_EQ(r, 10u);
    EXPECT_EQ(Transfer(SEMIHOST_SYS_READ, r, kRam + 0x4000, 250), 0u);
    EXPECT_EQ(GetBytes(kRam + 0x4000, 250), content.substr(0, 250));
    // 250 asked, 120 left: 130 not read, 120 written.
    EXPECT_EQ(Transfer(SEMIHOST_SYS_READ, r, kRam + 0x5000, 250), 130u);
    EXPECT_EQ(GetBytes(kRam + 0x5000, 120), content.substr(250));
    EXPECT_EQ(Transfer(SEMIHOST_SYS_READ, r, kRam + 0x5000, 0), 0u);
    EXPECT_EQ(HandleCall(SEMIHOST_SYS_FLEN, r), 370u);
    EXPECT_EQ(HandleCall(SEMIHOST_SYS_FLEN, 9), kFail);
    EXPECT_EQ(Transfer(SEMIHOST_SYS_WRITE, r, kRam + 0x2000, 10), kFail);  // opened for reading
    EXPECT_EQ(HandleCall(SEMIHOST_SYS_CLOSE, r), 0u);

    // Subfolders are fine; modes outside 0..11 are not.
    fs::create_directory(root / "sub");
    const uint64_t s = Open("sub/x.txt", 4);
    EXPECT_EQ(s, 10u);
    EXPECT_EQ(HandleCall(SEMIHOST_SYS_CLOSE, s), 0u);
    EXPECT_TRUE(fs::exists(root / "sub" / "x.txt"));
    EXPECT_EQ(Open("sub/y.txt", 12), kFail);
    EXPECT_EQ(Open("missing/y.txt", 4), kFail);
    EXPECT_EQ(Open("sub", 0), kFail);  // a folder is no file

    // Nine opens: 10, 9, ... 3, then none left.
    std::vector<uint64_t> handles;
    for (int i = 0; i < 9; ++i) handles.push_back(Open("data.bin", 0));
    EXPECT_EQ(handles.front(), 10u);
    EXPECT_EQ(handles[7], 3u);
    EXPECT_EQ(handles[8], kFail);

    // Remove: only regular files.
    EXPECT_EQ(Remove("sub"), kFail);
    EXPECT_EQ(Remove("nothing"), kFail);
    EXPECT_EQ(Remove("sub/x.txt"), 0u);
    EXPECT_FALSE(fs::exists(root / "sub" / "x.txt"));
}

TEST_P(SemihostTest, FeaturesFile) {
    // What newlib and picolibc ask before they exit: open, length, magic, seek to the
    // feature byte, read it, close. Served without a file root.
    const uint64_t h = Open(":semihosting-features", 1);
    ASSERT_NE(h, kFail);
    EXPECT_LT(h, 0x80000000u);  // newlib takes a negative handle for a failed open
    EXPECT_EQ(HandleCall(SEMIHOST_SYS_FLEN, h), 6u);
    EXPECT_EQ(Transfer(SEMIHOST_SYS_READ, h, kRam + 0x3000, 4), 0u);
    EXPECT_EQ(GetBytes(kRam + 0x3000, 4), "SHFB");
    PutWords(kRam + 0x100, {h, 4});
    EXPECT_EQ(Call(SEMIHOST_SYS_SEEK, kRam + 0x100), 0u);
    EXPECT_EQ(Transfer(SEMIHOST_SYS_READ, h, kRam + 0x3000, 1), 0u);
    EXPECT_EQ(GetBytes(kRam + 0x3000, 1), std::string(1, '\x03'));  // extended exit, stdout/stderr
    // Reading past the end fills what is left and reports the rest as not read.
    EXPECT_EQ(Transfer(SEMIHOST_SYS_READ, h, kRam + 0x3000, 8), 7u);
    PutWords(kRam + 0x100, {h, 6});
    EXPECT_EQ(Call(SEMIHOST_SYS_SEEK, kRam + 0x100), kFail);
    EXPECT_EQ(HandleCall(SEMIHOST_SYS_CLOSE, h), 0u);
    // Read-only; a reopen reads from the start again.
    EXPECT_EQ(Open(":semihosting-features", 4), kFail);
    EXPECT_EQ(Transfer(SEMIHOST_SYS_READ, Open(":semihosting-features", 0), kRam + 0x3000, 6), 0u);
    EXPECT_EQ(GetBytes(kRam + 0x3000, 6), std::string("SHFB\x03\0", 6));
}

TEST_P(SemihostTest, FileRootConfinement) {
    TempDir outside;
    TempDir root;
    WriteFile(outside / "secret.txt", "secret");
    fs::create_directory(root / "inner");
    WriteFile(root / "inner" / "ok.txt", "ok");
    fs::create_symlink(outside / "secret.txt", root / "escape.txt");
    fs::create_directory_symlink(outside.path(), root / "escape-dir");
    fs::create_symlink(outside / "new.txt", root / "dangling.txt");
    fs::create_symlink(root / "inner" / "ok.txt", root / "inside-link.txt");
    service_->SetFileRoot(root.path());

    const char* refused[] = {
        "../secret.txt",  "inner/../../x", "inner/../ok.txt", "..",           "/etc/passwd",
        "\\etc\\passwd",  "C:\\x.txt",     "c:x.txt",         "..\\x.txt",    "escape.txt",
        "escape-dir/secret.txt", "inner/",  "",
    };
    for (const char* name : refused) {
        EXPECT_EQ(Open(name, 0), kFail) << name;
        EXPECT_EQ(Remove(name), kFail) << name;
    }
    // Creating through a dangling link that points outside must not create the file.
    EXPECT_EQ(Open("dangling.txt", 4), kFail);
    EXPECT_FALSE(fs::exists(outside / "new.txt"));
    EXPECT_EQ(ReadFile(outside / "secret.txt"), "secret");
    EXPECT_TRUE(fs::exists(outside / "secret.txt"));

    // A link that stays inside the root may be opened, but is never removed.
    const uint64_t h = Open("inside-link.txt", 0);
    EXPECT_EQ(h, 10u);
    EXPECT_EQ(HandleCall(SEMIHOST_SYS_CLOSE, h), 0u);
    EXPECT_EQ(Remove("inside-link.txt"), kFail);
    EXPECT_TRUE(fs::is_symlink(root / "inside-link.txt"));
    // Backslashes separate like slashes.
    const uint64_t b = Open("inner\\ok.txt", 0);
    EXPECT_EQ(b, 10u);
    EXPECT_EQ(HandleCall(SEMIHOST_SYS_CLOSE, b), 0u);

    // A root that is itself reached through a link still confines.
    TempDir links;
    fs::create_directory_symlink(root.path(), links / "root-link");
    service_->SetFileRoot(links / "root-link");
    EXPECT_EQ(Open("inner/ok.txt", 0), 10u);
    EXPECT_EQ(Open("escape.txt", 0), kFail);
}

TEST_P(SemihostTest, CommandLine) {
    service_->SetArguments({"app.elf", "one", "two"});
    const uint64_t buffer = kRam + 0x3000;
    const uint64_t block = kRam + 0x100;
    PutWords(block, {buffer, 64});
    EXPECT_EQ(Call(SEMIHOST_SYS_GET_CMDLINE, block), 0u);
    EXPECT_EQ(GetBytes(buffer, 16), std::string("app.elf one two\0", 16));
    EXPECT_EQ(GetWord(block + PointerSize()), 15u);

    PutWords(block, {buffer, 8});  // cut to size - 1
    EXPECT_EQ(Call(SEMIHOST_SYS_GET_CMDLINE, block), 0u);
    EXPECT_EQ(GetBytes(buffer, 8), std::string("app.elf\0", 8));
    EXPECT_EQ(GetWord(block + PointerSize()), 7u);

    PutString(buffer, "zzzz");
    PutWords(block, {buffer, 1});  // only the NUL
    EXPECT_EQ(Call(SEMIHOST_SYS_GET_CMDLINE, block), 0u);
    EXPECT_EQ(GetBytes(buffer, 2), std::string("\0z", 2));
    EXPECT_EQ(GetWord(block + PointerSize()), 0u);

    PutWords(block, {buffer, 0});
    EXPECT_EQ(Call(SEMIHOST_SYS_GET_CMDLINE, block), 0u);
    EXPECT_EQ(GetWord(block + PointerSize()), 0u);

    const HaltInfo before = *SIM_GetHaltInfo(instance_);
    EXPECT_EQ(Call(SEMIHOST_SYS_GET_CMDLINE, kUnmapped), kFail);
    PutWords(block, {kUnmapped, 64});
    EXPECT_EQ(Call(SEMIHOST_SYS_GET_CMDLINE, block), kFail);
    // A bad pointer fails the request but leaves no halt behind.
    EXPECT_EQ(SIM_GetHaltInfo(instance_)->code, before.code);
    EXPECT_EQ(SIM_GetHaltInfo(instance_)->value, before.value);
}

TEST_P(SemihostTest, ArgumentVector) {
    service_->SetArguments({"app", "one", "three"});
    const uint64_t buffer = kRam + 0x3000;
    PutWords(kRam + 0x100, {buffer, 64});
    EXPECT_EQ(Call(SEMIHOST_ARGV, kRam + 0x100), 3u);
    const uint64_t p = PointerSize();
    // Strings from the end downwards, the first argument highest.
    EXPECT_EQ(GetWord(buffer), buffer + 64 - 4);
    EXPECT_EQ(GetWord(buffer + p), buffer + 64 - 4 - 4);
    EXPECT_EQ(GetWord(buffer + 2 * p), buffer + 64 - 8 - 6);
    EXPECT_EQ(GetWord(buffer + 3 * p), 0u);
    EXPECT_EQ(GetBytes(buffer + 64 - 14, 14), std::string("three\0one\0app\0", 14));

    PutWords(kRam + 0x100, {buffer, 31});
    EXPECT_EQ(Call(SEMIHOST_ARGV, kRam + 0x100), 0u);
    service_->SetArguments({"a-rather-long-argument-text", "another-long-one"});
    PutWords(kRam + 0x100, {buffer, 40});
    EXPECT_EQ(Call(SEMIHOST_ARGV, kRam + 0x100), 0u);  // strings would reach the pointers
    EXPECT_EQ(Call(SEMIHOST_ARGV, kUnmapped), 0u);
}

TEST_P(SemihostTest, ExitCodes) {
    struct Case {
        uint64_t parameter;
        uint64_t code;
    } values[] = {{0x20026, 0}, {0x20023, 1}, {0x20020, 1}, {0x20029, 1}, {42, 42}, {0, 0}, {0xFF, 0xFF}};
    for (const Case& c : values) {
        int stop = 0;
        EXPECT_EQ(Call(SEMIHOST_SYS_EXIT, c.parameter, &stop), c.code) << std::hex << c.parameter;
        EXPECT_EQ(stop, 1);
    }
    // An address: the int there, or the subcode of a {reason, subcode} block.
    Put32(kRam + 0x400, 7);
    EXPECT_EQ(Call(SEMIHOST_SYS_EXIT, kRam + 0x400), 7u);
    PutWords(kRam + 0x500, {0x20026, 3});
    EXPECT_EQ(Call(SEMIHOST_SYS_EXIT, kRam + 0x500), 3u);
    PutWords(kRam + 0x500, {0x20026, 0x1FF});
    EXPECT_EQ(Call(SEMIHOST_SYS_EXIT, kRam + 0x500), 0x1FFu);
    PutWords(kRam + 0x500, {0x20024, 9});
    EXPECT_EQ(Call(SEMIHOST_SYS_EXIT, kRam + 0x500), 1u);
    EXPECT_EQ(Call(SEMIHOST_SYS_EXIT, kUnmapped), 0xFFu);
    // The extended exit always passes a block.
    int stop = 0;
    PutWords(kRam + 0x500, {0x20026, 0});
    EXPECT_EQ(Call(SEMIHOST_SYS_EXIT_EXTENDED, kRam + 0x500, &stop), 0u);
    EXPECT_EQ(stop, 1);
    PutWords(kRam + 0x500, {0x20026, 256});
    EXPECT_EQ(Call(SEMIHOST_SYS_EXIT_EXTENDED, kRam + 0x500), 256u);
    PutWords(kRam + 0x500, {0x20023, 5});
    EXPECT_EQ(Call(SEMIHOST_SYS_EXIT_EXTENDED, kRam + 0x500), 1u);
    EXPECT_EQ(Call(SEMIHOST_SYS_EXIT_EXTENDED, kUnmapped), 0xFFu);
    // Every other operation continues with -1.
    EXPECT_EQ(Call(0x30, 0, &stop), kFail);
    EXPECT_EQ(stop, 0);
}

TEST_P(SemihostTest, ExitThroughTheSimulator) {
    // The core's semihosting call reaches the service as the installed
    // handler; an exit records halt 10 with the exit code as its value.
    PutWords(kRam + 0x500, {0x20026, 3});
    try {
        instance_->simulator->Semihost(SEMIHOST_SYS_EXIT, kRam + 0x500, false);
        ADD_FAILURE() << "an exit must leave through the halt signal";
    } catch (const HaltSignal& signal) {
        EXPECT_EQ(signal.code, 1);
    }
    EXPECT_EQ(SIM_GetHaltInfo(instance_)->code, static_cast<uint32_t>(HALT_APPLICATION_EXIT));
    EXPECT_EQ(SIM_GetHaltInfo(instance_)->value, 3u);
    EXPECT_EQ(instance_->simulator->Semihost(SEMIHOST_SYS_CLOSE, kUnmapped, false), kFail);
    // Without the service the call is not served.
    service_.reset();
    EXPECT_EQ(instance_->simulator->Semihost(SEMIHOST_SYS_WRITE0, kRam, false), ~0ull);
}

TEST_P(SemihostTest, FormattedPrint) {
    const uint64_t fmt = kRam + 0x600;
    const uint64_t list = kRam + 0x700;
    const uint64_t args = kRam + 0x800;
    auto print = [&](const std::string& format) {
        output_.clear();
        PutString(fmt, format);
        PutWords(list, {args});
        PutWords(kRam + 0x100, {fmt, list});
        EXPECT_EQ(Call(SEMIHOST_PRINTF, kRam + 0x100), kFail);
        return output_;
    };
    PutString(kRam + 0x900, "text");
    Put32(args, static_cast<uint32_t>(-3));
    Put32(args + 4, 255);
    if (PointerSize() == 8) {
        Put64(args + 8, kRam + 0x900);
    } else {
        Put32(args + 8, kRam + 0x900);
    }
    EXPECT_EQ(print("%5d|%-4x|%s"), "   -3|ff  |text");
    EXPECT_EQ(print("%q%d"), "%q%d");
    EXPECT_EQ(print("100%% %u%"), "100% 4294967293%");
    EXPECT_EQ(print("a%5%b"), "a%5%b");
    Put32(args + 12, 'A');
    EXPECT_EQ(print("%+d %#o %X %c"), "-3 0377 20000900 A");

    // 64-bit arguments are aligned to 8.
    Put32(args, 1);
    Put64(args + 8, 0x123456789ull);
    EXPECT_EQ(print("%d %llx"), "1 123456789");
    double d = 1.5;
    uint64_t raw;
    std::memcpy(&raw, &d, 8);
    Put64(args + 8, raw);
    EXPECT_EQ(print("%d %.2f %lf"), "1 1.50 0.000000");  // "l" does nothing for f
    // long follows the target: 32 bits on ARM, 64 on RV64.
    Put64(args, 0xFFFFFFFF00000005ull);
    EXPECT_EQ(print("%ld"), PointerSize() == 8 ? "-4294967291" : "5");
    EXPECT_EQ(print("%llld"), "%llld");
    EXPECT_EQ(print("% d"), "% d");
    EXPECT_EQ(print("%i"), "%i");
    EXPECT_EQ(print("tail %"), "tail %");
    // A failed argument read copies the rest unchanged.
    PutWords(list, {kUnmapped});
    output_.clear();
    PutString(fmt, "x=%d y");
    PutWords(kRam + 0x100, {fmt, list});
    Call(SEMIHOST_PRINTF, kRam + 0x100);
    EXPECT_EQ(output_, "x=%d y");
    // Each conversion is cut to 299 characters.
    EXPECT_EQ(print("%400d").size(), 299u);

    // A format of 600 characters without a NUL in reach prints nothing.
    std::string longText(600, 'y');
    ASSERT_EQ(SIM_WriteMemory(instance_, kRam + kRamSize - 600, 600, longText.data()), 0);
    output_.clear();
    PutWords(kRam + 0x100, {kRam + kRamSize - 600, list});
    Call(SEMIHOST_PRINTF, kRam + 0x100);
    EXPECT_EQ(output_, "");
    // 513 characters with a NUL after them are too many as well; 512 are fine.
    std::string s512(512, 'z');
    PutString(kRam + 0x2000, s512);
    std::string read;
    EXPECT_TRUE(service_->ReadTargetString(kRam + 0x2000, read));
    EXPECT_EQ(read, s512);
    // The limit is checked after each 32-byte chunk without a NUL.
    PutString(kRam + 0x2000, s512 + "zz");
    EXPECT_TRUE(service_->ReadTargetString(kRam + 0x2000, read));
    PutString(kRam + 0x2000, s512 + std::string(40, 'z'));
    EXPECT_FALSE(service_->ReadTargetString(kRam + 0x2000, read));
}

INSTANTIATE_TEST_SUITE_P(Cores, SemihostTest, ::testing::Values(0u, 3u),
                         [](const testing::TestParamInfo<uint32_t>& info) {
                             return info.param == 0 ? std::string("Arm32") : std::string("Rv64");
                         });

}  // namespace
