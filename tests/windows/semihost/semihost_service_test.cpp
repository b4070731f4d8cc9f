// The semihosting service against a memory image and recording windows: the
// operations with their results and messages, host files inside a root folder
// and what happens to names that lead out of it (checked on disk), terminal
// input, the command line, exit codes, 32- and 64-bit and big-endian blocks.
#include <gtest/gtest.h>

#include <QDateTime>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "app_log.h"
#include "kelvo_test_support.h"
#include "semihost_service.h"
#include "semihost_settings.h"

namespace fs = std::filesystem;
using kelvo::test::ReadFile;
using kelvo::test::TempDir;
using kelvo::test::WriteFile;

namespace {

// Runs CSemiHost in-process, with FakeTarget and FakeSink in place of the device and the windows.
// A test lays a parameter block into Memory, sends the request through Op() or directly to
// OnDeviceSemihostingRequest(), then checks the result, the target bytes, the collected messages
// and the files on disk. The fakes keep no state of their own: they work on the Memory and Windows
// objects of the fixture, which therefore survive a change of service. The addresses here keep the
// block, the name, the data and the read buffer apart, with the buffer last because one test fills
// nearly 70000 bytes from there.
constexpr uint64_t kBlock = 0x1000, kName = 0x2000, kData = 0x3000, kBuffer = 0x4000;
// A failure arrives as -1 in the full 64 bits even from a target with 4-byte words, so results are
// compared with this and not with 0xFFFFFFFF. The ":tt" handle, 0xFFFFFF00, is by contrast a
// 32-bit value.
constexpr uint64_t kFail = ~uint64_t{0};
constexpr uint64_t kHighBlock = 0x20001000;  // SYS_EXIT takes parameters from 0x200000 up as block addresses

struct Memory {
    // Sparse on purpose: an address that was never written is absent and can't be read. That is
    // how the tests get unreadable memory, for example at 0x9000.
    std::map<uint64_t, uint8_t> bytes;
    uint32_t wordSize = 4;
    bool big = false;
    // Results in the order in which the requests were completed. A request waiting for input shows
    // up as no new entry.
    std::vector<uint64_t> completed;
    uint64_t stopPoint = 0;
    uint64_t svcVector = 0;
    int ends = 0;
    bool endHalted = false;
};

// The service's target side on top of Memory. Stop point, vector and end of session are recorded
// and not acted on, since no program runs behind this target.
class FakeTarget : public SemihostTarget {
public:
    explicit FakeTarget(Memory* m) : m_(m) {}
    // Fails at the first absent byte. The bytes in front of it have been copied into `data` by
    // then, as they might be in a partial read.
    bool Read(uint64_t addr, uint8_t* data, uint32_t n) override {
        for (uint32_t i = 0; i < n; ++i) {
            auto it = m_->bytes.find(addr + i);
            if (it == m_->bytes.end()) return false;
            data[i] = it->second;
        }
        return true;
    }
    // Creates the bytes it writes, so a region nobody filled before becomes readable through the
    // service's own writes.
    bool Write(uint64_t addr, const uint8_t* data, uint32_t n) override {
        for (uint32_t i = 0; i < n; ++i) m_->bytes[addr + i] = data[i];
        return true;
    }
    uint32_t WordSize() override { return m_->wordSize; }
    bool BigEndian() override { return m_->big; }
    // The 64-bit cases therefore run as a target that isn't RISC-V too.
    bool RiscV() override { return false; }
    void Complete(uint64_t result) override { m_->completed.push_back(result); }
    int StartPlugin(const QString&) override { return 0; }
    void StopPlugin() override {}
    void SetStopPoint(uint64_t addr) override { m_->stopPoint = addr; }
    void SetSvcVector(uint64_t addr) override { m_->svcVector = addr; }
    // Any name resolves to this address, so Start() finds a stop point without a BPAddress
    // setting; StartSetsTheStopPoint relies on the value.
    uint64_t SymbolAddress(const QString&) override { return 0x08000100; }
    QString TrapText() override { return QString(); }
    void Resume() override {}
    void EndAfterExit(bool halt) override {
        ++m_->ends;
        m_->endHalted = halt;
    }

private:
    Memory* m_;
};

// What the service showed, next to the answers it will get. Unless a test changes them, names
// outside the root are refused, overwriting is accepted and the popup counts as cancelled.
struct Windows {
    QString out, err;
    QStringList errors, notes;
    int waits = 0;
    int outsideAsked = 0;
    bool outsideAnswer = false;
    bool overwriteAnswer = true;
    QString popupLine;
    bool popupOk = false;
};

class FakeSink : public SemihostSink {
public:
    explicit FakeSink(Windows* w) : w_(w) {}
    void Output(const QString& text, bool error) override { (error ? w_->err : w_->out) += text; }
    // Class 14 is collected as an error and any other class as a note. Tests often compare the
    // whole list, so one message too many of the same kind fails as well.
    void Message(const QString& text, int cls) override { (cls == 14 ? w_->errors : w_->notes) << text; }
    void WaitForInput() override { ++w_->waits; }
    void StatusMessage(const QString&) override {}
    // The text is set whatever the return value is; false stands for a cancelled popup.
    bool AskLine(int, QString* text) override {
        *text = w_->popupLine;
        return w_->popupOk;
    }
    // An empty popup line gives a null character together with the popup's return value.
    bool AskChar(QChar* c) override {
        *c = w_->popupLine.isEmpty() ? QChar() : w_->popupLine[0];
        return w_->popupOk;
    }
    bool ConfirmOverwrite(const QString&) override { return w_->overwriteAnswer; }
    // Counted before the answer is given, so refused names count like accepted ones.
    bool ConfirmOutsideRoot(const QString&, const QString&, const QString&) override {
        ++w_->outsideAsked;
        return w_->outsideAnswer;
    }
    bool AskDisableOnTrap(const QString&) override { return false; }

private:
    Windows* w_;
};

// Held outside the fixture because Permission() is a plain function and can't reach the fixture's
// members. SetUp() puts both back to their starting values.
SemihostAnswer g_permission{true, false};
int g_permissionAsks = 0;
// Answers the permission question through the ask hook. Counting the calls lets a test show that a
// request failed without anyone being asked.
SemihostAnswer Permission(const QString&, const QString&, const QString&) {
    ++g_permissionAsks;
    return g_permission;
}

// Gives a test a started service over empty memory, with a temporary folder as its file root.
// Requests run on the test's own thread, so results and messages can be checked as soon as a call
// returns.
class Service : public ::testing::Test {
protected:
    void SetUp() override {
        SemihostSettings::Clear();
        SemihostSetAskHook(&Permission);
        g_permission = {true, false};
        g_permissionAsks = 0;
        // Last in SetUp(), because Reset() starts the service and Start() reads the settings that
        // were cleared above.
        Reset();
    }
    void TearDown() override {
        service_.reset();
        SemihostSetAskHook(nullptr);
        SemihostSettings::Clear();
    }
    void Reset() {
        // The old service is destroyed before the new one is built. Assigning straight over it
        // would leave two services alive for a moment on the same Memory and Windows.
        service_.reset();
        service_ = std::make_unique<CSemiHost>(std::make_unique<FakeTarget>(&mem_), std::make_unique<FakeSink>(&win_));
        // The root is set before Start(), so the service doesn't run without the temporary folder
        // as its limit.
        service_->SetFileRoot(root_.path());
        service_->Start();
    }
    // Lays out consecutive words in the target's word size and byte order. With 4-byte words
    // 0x20026 becomes 26 00 02 00 on a little-endian target and 00 02 00 26 on a big-endian one;
    // bits beyond the word size are dropped.
    void PutWords(uint64_t at, std::initializer_list<uint64_t> words) {
        for (uint64_t w : words) {
            for (uint32_t i = 0; i < mem_.wordSize; ++i)
                mem_.bytes[at + (mem_.big ? mem_.wordSize - 1 - i : i)] = uint8_t(w >> (8 * i));
            at += mem_.wordSize;
        }
    }
    void PutBytes(uint64_t at, const std::string& s) {
        for (size_t i = 0; i < s.size(); ++i) mem_.bytes[at + i] = uint8_t(s[i]);
    }
    // A byte never written comes back as '?', so a gap shows in the comparison. The count() check
    // also matters because operator[] alone would insert the byte, and the address would become
    // readable for later requests.
    std::string Bytes(uint64_t at, size_t n) {
        std::string s;
        for (size_t i = 0; i < n; ++i) s += char(mem_.bytes.count(at + i) ? mem_.bytes[at + i] : '?');
        return s;
    }
    /// Runs one request; its result (the last completion).
    uint64_t Op(int op, uint64_t parameter) {
        // The result must be there when the call returns, so Op() doesn't suit a request that
        // waits for terminal input. Those tests call OnDeviceSemihostingRequest() themselves.
        const size_t before = mem_.completed.size();
        service_->OnDeviceSemihostingRequest(uint64_t(op), parameter);
        EXPECT_EQ(mem_.completed.size(), before + 1) << "operation " << op << " was not completed";
        // After a request that wasn't completed this is the result of an earlier one, or 0 when
        // there is none; the check above has reported the failure by then.
        return mem_.completed.empty() ? 0 : mem_.completed.back();
    }
    // The name is stored with a zero byte, but the length in the block leaves it out: "data.txt"
    // passes 8. The block holds name address, mode and length in that order.
    uint64_t Open(const std::string& name, int mode) {
        PutBytes(kName, name + '\0');
        PutWords(kBlock, {kName, uint64_t(mode), name.size()});
        return Op(SH_OP_OPEN, kBlock);
    }
    uint64_t Write(uint64_t handle, const std::string& data) {
        PutBytes(kData, data);
        PutWords(kBlock, {handle, kData, data.size()});
        return Op(SH_OP_WRITE, kBlock);
    }
    // Returns the number of bytes that could not be filled, not the number read: asking for 10
    // with 6 left gives 4.
    uint64_t Read(uint64_t handle, uint64_t length) {
        PutWords(kBlock, {handle, kBuffer, length});
        return Op(SH_OP_READ, kBlock);
    }
    // Returns the block's address so that it can stand directly as a parameter, as in
    // Op(SH_OP_CLOSE, Word(h)). It overwrites the first word of whatever block was laid out
    // before.
    uint64_t Word(uint64_t parameter) {
        PutWords(kBlock, {parameter});
        return kBlock;
    }
    int64_t Signed(uint64_t v) const { return mem_.wordSize == 4 ? int64_t(int32_t(uint32_t(v))) : int64_t(v); }

    // The order of these members matters: they are destroyed from the last to the first, so a
    // service still alive goes before the Memory and Windows its fakes point to.
    TempDir root_;
    Memory mem_;
    Windows win_;
    std::unique_ptr<CSemiHost> service_;
};

// All rows pass parameter 0, where no memory exists. SYS_GetCmdLine still reports the missing
// command line and not unreadable memory, so that check comes before the block is read.
TEST_F(Service, OperationsWithoutFilesTable) {
    struct Case {
        int op;
        uint64_t result;
        const char* error;
    } cases[] = {
        {SH_OP_IS_CONNECTED, 1, ""},
        {SH_OP_ISERROR, 0, ""},
        {SH_OP_TMPNAM, kFail, "Command SYS_TMPNAM failed: declined for security reasons."},
        {SH_OP_SYSTEM, kFail, "Command SYS_SYSTEM failed: target tries to pass a command to host command interpreter. Declined for security reasons."},
        {SH_OP_HEAPINFO, 0, "Command SYS_HeapInfo not implemented."},
        {SH_OP_ELAPSED, kFail, "Command SYS_ELAPSED failed: command is not supported."},
        {SH_OP_TICKFREQ, kFail, "Command SYS_TICKFREQ failed: command not supported."},
        {99, kFail, "unsupported semihosting opcode 99"},
        {SH_OP_ENTER_SVC, kFail, "unsupported semihosting opcode 23"},  // answered: the target would hang
        {SH_OP_GET_CMDLINE, kFail, "Command SYS_GetCmdLine failed: command line was not specified."},
    };
    for (const Case& c : cases) {
        win_.errors.clear();
        EXPECT_EQ(Op(c.op, 0), c.result) << c.op;
        if (*c.error) EXPECT_EQ(win_.errors, QStringList{QString::fromUtf8(c.error)}) << c.op;
        else EXPECT_TRUE(win_.errors.isEmpty()) << c.op;
        // A refused or unknown operation must not stay pending either; -1 stands for no operation.
        EXPECT_EQ(service_->PendingOperation(), -1);
    }
}

TEST_F(Service, ConsoleOutput) {
    PutBytes(kData, "A");
    EXPECT_EQ(Op(SH_OP_WRITEC, kData), 0u);
    // SYS_WRITE0 over several 256-byte lines.
    const std::string longText(600, 'x');
    // The string takes two full pieces of 256 and one of 88 characters. Its zero byte has to be
    // stored too, since SYS_WRITE0 passes no length and finds the end by it.
    PutBytes(kData, longText + '\0');
    EXPECT_EQ(Op(SH_OP_WRITE0, kData), 0u);
    EXPECT_EQ(win_.out, QString::fromStdString("A" + longText));
    // Handles 1 and ":tt" go to the output, 2 to the error stream; the result is the count not written.
    win_.out.clear();
    EXPECT_EQ(Write(1, "out\n"), 0u);
    EXPECT_EQ(Write(2, "err\n"), 0u);
    const uint64_t tt = Open(":tt", 4);
    EXPECT_EQ(tt, 0xFFFFFF00u);
    EXPECT_EQ(Write(tt, "tt\n"), 0u);
    EXPECT_EQ(win_.out, QStringLiteral("out\ntt\n"));
    EXPECT_EQ(win_.err, QStringLiteral("err\n"));
    EXPECT_EQ(Op(SH_OP_ISTTY, Word(tt)), 1u);
    EXPECT_EQ(Op(SH_OP_ISTTY, Word(1)), 1u);
    // The error stream takes output like handle 1 but doesn't count as a terminal.
    EXPECT_EQ(Op(SH_OP_ISTTY, Word(2)), 0u);
    EXPECT_EQ(Op(SH_OP_FLEN, Word(tt)), 0u);
    // The C library closes the console at exit: that succeeds, and says nothing.
    win_.errors.clear();
    EXPECT_EQ(Op(SH_OP_CLOSE, Word(tt)), 0u);
    EXPECT_EQ(Op(SH_OP_CLOSE, Word(0)), 0u);
    EXPECT_TRUE(win_.errors.isEmpty()) << win_.errors.join('\n').toStdString();
    // Closing the console takes nothing away: the same handle still accepts output afterwards.
    EXPECT_EQ(Write(tt, "tt\n"), 0u);
    EXPECT_EQ(Op(SH_OP_CLOSE, Word(77)), kFail);
    EXPECT_EQ(win_.errors, QStringList{"Command SYS_CLOSE failed: invalid file handle."});
    // Length 0 is done before the handle is looked at; a bad handle sets error number 9.
    PutWords(kBlock, {77, kData, 0});
    EXPECT_EQ(Op(SH_OP_WRITE, kBlock), 0u);
    EXPECT_EQ(Write(77, "x"), kFail);
    EXPECT_EQ(Op(SH_OP_ERRNO, 0), 9u);
    // Unreadable memory.
    win_.errors.clear();
    // SYS_WRITEC gives 0 even though the character could not be read, so the message is the only
    // sign of it. SYS_WRITE below reports the same trouble in its result as well.
    EXPECT_EQ(Op(SH_OP_WRITEC, 0x9000), 0u);
    PutWords(kBlock, {1, 0x9000, 4});
    EXPECT_EQ(Op(SH_OP_WRITE, kBlock), kFail);
    EXPECT_EQ(win_.errors, (QStringList{"Command SYS_WRITEC failed: target memory could not be read.",
                                        "Command SYS_WRITE failed: target memory could not be read."}));
}

// Takes one file through its whole life, so the steps build on each other: "hello" grows to "hello
// world!", moves over other.txt and is removed under that name. The four settings at 1 keep the
// permission question out of it.
TEST_F(Service, FilesWriteAppendReadSeekLengthRenameRemove) {
    SemihostSettings::Parse(QStringLiteral("AllowOpenRead=1,AllowOpenWrite=1,AllowRename=1,AllowRemove=1"));
    const uint64_t h = Open("data.txt", 4);  // "w"
    ASSERT_NE(h, kFail) << win_.errors.join("|").toStdString();
    EXPECT_EQ(Write(h, "hello"), 0u);
    EXPECT_EQ(Op(SH_OP_CLOSE, Word(h)), 0u);
    EXPECT_EQ(ReadFile(root_ / "data.txt"), "hello");

    // "a+": writes go to the end whatever the position, reads from anywhere.
    const uint64_t a = Open("data.txt", 10);
    ASSERT_NE(a, kFail);
    EXPECT_EQ(Write(a, " world"), 0u);
    PutWords(kBlock, {a, 0});
    EXPECT_EQ(Op(SH_OP_SEEK, kBlock), 0u);
    // The position was just set to 0, yet the "!" lands behind "hello world": 11 bytes become the
    // 12 checked next, and the "h" stays.
    EXPECT_EQ(Write(a, "!"), 0u);
    EXPECT_EQ(Op(SH_OP_FLEN, Word(a)), 12u);
    PutWords(kBlock, {a, 6});
    EXPECT_EQ(Op(SH_OP_SEEK, kBlock), 0u);
    EXPECT_EQ(Read(a, 10), 4u);  // "world!": 6 of 10 bytes
    EXPECT_EQ(Bytes(kBuffer, 6), "world!");
    EXPECT_EQ(Op(SH_OP_CLOSE, Word(a)), 0u);
    EXPECT_EQ(ReadFile(root_ / "data.txt"), "hello world!");

    // Rename over an existing file asks; remove.
    WriteFile(root_ / "other.txt", "old");
    PutBytes(kName, "data.txt");
    PutBytes(kData, "other.txt");
    // Old name with length 8, new name with length 9. "other.txt" is stored without a zero byte,
    // so its end comes from the length alone.
    PutWords(kBlock, {kName, 8, kData, 9});
    win_.overwriteAnswer = false;
    // Renaming is allowed by the settings, but replacing an existing file is a question of its
    // own, and a No leaves both files to the second try below.
    EXPECT_EQ(Op(SH_OP_RENAME, kBlock), kFail);
    EXPECT_TRUE(win_.errors.contains("Command SYS_RENAME rejected by user."));
    win_.overwriteAnswer = true;
    EXPECT_EQ(Op(SH_OP_RENAME, kBlock), 0u);
    EXPECT_EQ(ReadFile(root_ / "other.txt"), "hello world!");
    EXPECT_FALSE(fs::exists(root_ / "data.txt"));
    PutWords(kBlock, {kData, 9});
    EXPECT_EQ(Op(SH_OP_REMOVE, kBlock), 0u);
    EXPECT_FALSE(fs::exists(root_ / "other.txt"));
    // The file is gone by now, and removing a missing file is a failure, not a success with
    // nothing to do.
    EXPECT_EQ(Op(SH_OP_REMOVE, kBlock), kFail);
    EXPECT_EQ(service_->OpenFileCount(), 0);
}

TEST_F(Service, ReadFillsTheBufferAndCountsWhatIsLeft) {
    SemihostSettings::Parse(QStringLiteral("AllowOpenRead=1"));
    std::string content(70000, 'a');
    // The alphabet makes a misplaced piece visible: 32767 is no multiple of 26, so a piece that is
    // skipped, repeated or stored at the wrong offset shifts the letters.
    for (size_t i = 0; i < content.size(); ++i) content[i] = char('a' + i % 26);
    WriteFile(root_ / "big.bin", content);
    const uint64_t h = Open("big.bin", 1);
    ASSERT_NE(h, kFail);
    // The pieces are 32767, 32767 and 4456 bytes, which add up to 69990. The service must keep
    // reading until the target's buffer is full and not report a short read after the first piece.
    EXPECT_EQ(Read(h, 69990), 0u);  // three host reads of at most 32767
    EXPECT_EQ(Bytes(kBuffer, 69990), content.substr(0, 69990));
    EXPECT_EQ(Read(h, 100), 90u);   // 10 left in the file
    EXPECT_EQ(Bytes(kBuffer, 10), content.substr(69990));
    EXPECT_EQ(Op(SH_OP_FLEN, Word(h)), 70000u);
    PutWords(kBlock, {h, 0});
    EXPECT_EQ(Op(SH_OP_SEEK, kBlock), 0u);
    EXPECT_EQ(Read(h, 3), 0u);
    EXPECT_EQ(Bytes(kBuffer, 3), "abc");
}

TEST_F(Service, FeaturesFile) {
    // A handle newlib's open takes for a success: positive as a 32-bit value.
    const uint64_t f = Open(":semihosting-features", 0);
    EXPECT_EQ(f, 0x7FFFFFF0u);
    // The file consists of the four bytes "SHFB" and two more, of which the first is checked
    // below.
    EXPECT_EQ(Op(SH_OP_FLEN, Word(f)), 6u);
    EXPECT_EQ(Read(f, 4), 0u);
    EXPECT_EQ(Bytes(kBuffer, 4), "SHFB");
    PutWords(kBlock, {f, 4});
    EXPECT_EQ(Op(SH_OP_SEEK, kBlock), 0u);
    EXPECT_EQ(Read(f, 2), 0u);
    EXPECT_EQ(uint8_t(Bytes(kBuffer, 1)[0]), 0x03);  // extended exit, ":tt" for stdout and stderr
    EXPECT_EQ(Read(f, 5), 5u);  // at the end
    // Position 6 equals the length. Reading can reach the end, as the line before shows, but
    // seeking to it is refused.
    PutWords(kBlock, {f, 6});
    EXPECT_EQ(Op(SH_OP_SEEK, kBlock), kFail);
    EXPECT_EQ(Op(SH_OP_CLOSE, Word(f)), 0u);
    win_.errors.clear();
    EXPECT_EQ(Open(":semihosting-features", 4), kFail);
    EXPECT_EQ(win_.errors, QStringList{"Command SYS_OPEN failed: Invalid mode flags for request of supported features."});
}

TEST_F(Service, OpenModesAndPermissions) {
    // A missing file for reading fails without a question; for writing it is asked and created.
    EXPECT_EQ(Open("missing.txt", 0), kFail);
    EXPECT_EQ(g_permissionAsks, 0);
    EXPECT_TRUE(win_.errors.contains("Command SYS_OPEN failed: file could not be opened."));
    // Mode 4 writes. With no AllowOpenWrite setting the question goes to the hook, which says yes
    // here, and the count rises from 0 to 1.
    const uint64_t h = Open("new.txt", 4);
    EXPECT_NE(h, kFail);
    EXPECT_EQ(g_permissionAsks, 1);
    EXPECT_TRUE(fs::exists(root_ / "new.txt"));
    Op(SH_OP_CLOSE, Word(h));
    // Refused by the user: nothing is created.
    g_permission = {false, false};
    EXPECT_EQ(Open("refused.txt", 4), kFail);
    EXPECT_FALSE(fs::exists(root_ / "refused.txt"));
    // Name lengths: 254 is taken, 255 is refused before anything else.
    SemihostSettings::Parse(QStringLiteral("AllowOpenWrite=1"));
    // Common Linux file systems take names of up to 255 bytes, so there the limit of 254 is the
    // service's own.
    const std::string n254(254, 'n'), n255(255, 'n');
    const uint64_t l = Open(n254, 4);
    EXPECT_NE(l, kFail) << win_.errors.join("|").toStdString();
    Op(SH_OP_CLOSE, Word(l));
    win_.errors.clear();
    EXPECT_EQ(Open(n255, 4), kFail);
    EXPECT_EQ(win_.errors, QStringList{"Command SYS_OPEN failed: max. file name size exceeded."});
    // Mode 12 and above: no access.
    EXPECT_EQ(Open("new.txt", 12), kFail);
}

TEST_F(Service, NamesOutsideTheRootAreAskedForEachFileAndNeverRemembered) {
    // With everything allowed, the permission hook has no part in a refusal here, and what follows
    // depends on the question about the root alone.
    SemihostSettings::Parse(QStringLiteral("AllowOpenRead=1,AllowOpenWrite=1,AllowRename=1,AllowRemove=1"));
    TempDir outside;
    WriteFile(outside / "secret.txt", "secret");
    // A name through this link is relative and has no ".." in it. Text alone doesn't show that it
    // leads out; the path has to be resolved on disk.
    fs::create_symlink(outside.path(), root_ / "link");
    const fs::path parentOfRoot = root_.path().parent_path();
    const std::string absolute = (outside / "abs.txt").string();
    struct Case {
        std::string name;
        fs::path whereItWouldLand;
    } cases[] = {
        {"../escape.txt", parentOfRoot / "escape.txt"},
        {absolute, outside / "abs.txt"},
        {"link/via-link.txt", outside / "via-link.txt"},
        {"sub/../../up.txt", parentOfRoot / "up.txt"},
    };
    for (const Case& c : cases) {
        win_.outsideAsked = 0;
        win_.outsideAnswer = false;
        EXPECT_EQ(Open(c.name, 4), kFail) << c.name;
        EXPECT_EQ(win_.outsideAsked, 1) << c.name;
        EXPECT_FALSE(fs::exists(c.whereItWouldLand)) << c.name;
    }
    // Reading out through a link, removing and renaming out: asked and refused.
    win_.outsideAsked = 0;
    EXPECT_EQ(Open("link/secret.txt", 0), kFail);
    PutBytes(kName, "link/secret.txt");
    PutWords(kBlock, {kName, 15});
    EXPECT_EQ(Op(SH_OP_REMOVE, kBlock), kFail);
    EXPECT_TRUE(fs::exists(outside / "secret.txt"));
    WriteFile(root_ / "in.txt", "in");
    PutBytes(kData, "../moved.txt");
    PutBytes(kName, "in.txt");
    // The old name lies inside the root and the new one outside. One outside name is enough for
    // the question.
    PutWords(kBlock, {kName, 6, kData, 12});
    EXPECT_EQ(Op(SH_OP_RENAME, kBlock), kFail);
    EXPECT_FALSE(fs::exists(parentOfRoot / "moved.txt"));
    // One question each for opening, removing and renaming.
    EXPECT_EQ(win_.outsideAsked, 3);

    // Yes for one file: that one is written, and the next one is asked again.
    win_.outsideAnswer = true;
    win_.outsideAsked = 0;
    const uint64_t h = Open(absolute, 4);
    ASSERT_NE(h, kFail);
    Write(h, "ok");
    Op(SH_OP_CLOSE, Word(h));
    EXPECT_EQ(ReadFile(outside / "abs.txt"), "ok");
    win_.outsideAnswer = false;
    EXPECT_EQ(Open((outside / "second.txt").string(), 4), kFail);
    EXPECT_EQ(win_.outsideAsked, 2);
    EXPECT_FALSE(fs::exists(outside / "second.txt"));
    // The Yes given above must not turn up as a setting either; the text is the one parsed at the
    // start.
    EXPECT_EQ(SemihostSettings::ToText(), QStringLiteral("AllowOpenRead=1,AllowOpenWrite=1,AllowRename=1,AllowRemove=1"));
}

// A line end is an ordinary character in the name: the whole name has to reach the disk as it is,
// and the check against the root has to see it as one name inside the folder.
TEST_F(Service, NamesWithLineEndsStayInsideTheRoot) {
    SemihostSettings::Parse(QStringLiteral("AllowOpenWrite=1"));
    const uint64_t h = Open("two\nlines.txt", 4);
    ASSERT_NE(h, kFail);
    Op(SH_OP_CLOSE, Word(h));
    EXPECT_TRUE(fs::exists(root_ / "two\nlines.txt"));
    EXPECT_EQ(win_.outsideAsked, 0);
}

TEST_F(Service, TerminalInputAnswersReadAndReadC) {
    SemihostSettings::Parse(QStringLiteral("InputViaTerminal=1"));
    // The result counts the unfilled bytes of the buffer, with the line end included in what was
    // filled. "abc" makes 4 bytes and leaves 6; "123456789" makes exactly 10 and leaves no room
    // for a zero byte. "abcdefghijkl" makes 13, of which 10 are delivered and "kl" with its line
    // end is kept.
    struct Case {
        const char* line;
        uint64_t length;
        std::string buffer;
        uint64_t result;
    } cases[] = {
        {"abc", 10, std::string("abc\n\0", 5), 6},      // the line end comes with the line
        {"", 10, std::string("\n\0", 2), 9},             // an empty line is a line end
        {"123456789", 10, "123456789\n", 0},
        {"abcdefghijkl", 10, "abcdefghij", 0},           // cut, no zero byte; the rest is kept
    };
    for (const Case& c : cases) {
        // Marks the buffer first, so a byte the service should have written but didn't shows up as
        // '?'.
        for (uint64_t i = 0; i < 16; ++i) mem_.bytes[kBuffer + i] = '?';
        const size_t before = mem_.completed.size();
        PutWords(kBlock, {0, kBuffer, c.length});
        service_->OnDeviceSemihostingRequest(SH_OP_READ, kBlock);
        // No completion yet: the request stays open, and the target with it, until AnswerInput()
        // delivers a line.
        EXPECT_EQ(mem_.completed.size(), before) << "waits for the line";
        EXPECT_TRUE(service_->WaitingForInput());
        EXPECT_EQ(service_->PendingOperation(), SH_OP_READ);
        EXPECT_TRUE(service_->AnswerInput(QString::fromUtf8(c.line)));
        ASSERT_EQ(mem_.completed.size(), before + 1) << c.line;
        EXPECT_EQ(mem_.completed.back(), c.result) << c.line;
        EXPECT_EQ(Bytes(kBuffer, c.buffer.size()), c.buffer) << c.line;
    }
    // The next read takes the rest of the line at once, as from a console.
    PutWords(kBlock, {0, kBuffer, 10});
    // Op() works here because the kept "kl" and its line end answer at once: 3 bytes of 10,
    // leaving 7. The count of waits below therefore stays at 4.
    EXPECT_EQ(Op(SH_OP_READ, kBlock), 7u);
    EXPECT_EQ(Bytes(kBuffer, 4), std::string("kl\n\0", 4));
    EXPECT_EQ(win_.waits, 4);
    EXPECT_TRUE(win_.notes.contains("Semihosting input request started"));
    // With no request open the line is turned down and not stored for a later read.
    EXPECT_FALSE(service_->AnswerInput(QStringLiteral("nobody waits")));

    // SYS_READC takes a line's first character, its 8-bit code sign-extended
    // (0 for an empty line and beyond Latin-1), and keeps nothing: every read waits.
    const struct {
        const char* line;
        // The e-acute has code 0xE9, which is 233 and as a signed 8-bit value 233 - 256 = -23. The
        // comparison below uses its 64-bit form, so the sign must be extended over the whole
        // result.
        int64_t code;
    } chars[] = {{"xy", 'x'}, {"\xc3\xa9", -23}, {"", 0}, {"\xe2\x82\xac", 0}};  // e-acute, euro sign
    for (const auto& c : chars) {
        const size_t before = mem_.completed.size();
        service_->OnDeviceSemihostingRequest(SH_OP_READC, 0);
        EXPECT_EQ(mem_.completed.size(), before) << c.line << ": waits for the line";
        ASSERT_TRUE(service_->WaitingForInput()) << c.line;
        EXPECT_TRUE(service_->AnswerInput(QString::fromUtf8(c.line)));
        ASSERT_EQ(mem_.completed.size(), before + 1) << c.line;
        EXPECT_EQ(mem_.completed.back(), uint64_t(c.code)) << c.line;
        EXPECT_FALSE(service_->WaitingForInput());
    }
    // Cancelled reads complete with 0 and -1.
    PutWords(kBlock, {0, kBuffer, 10});
    // A cancelled SYS_READ gives 0, the value of a completely filled buffer, while a cancelled
    // SYS_READC gives -1.
    service_->OnDeviceSemihostingRequest(SH_OP_READ, kBlock);
    EXPECT_TRUE(service_->CancelInput());
    EXPECT_EQ(mem_.completed.back(), 0u);
    service_->OnDeviceSemihostingRequest(SH_OP_READC, 0);
    EXPECT_TRUE(service_->CancelInput());
    EXPECT_EQ(mem_.completed.back(), kFail);
    EXPECT_TRUE(win_.notes.contains("Semihosting input request canceled"));
    EXPECT_EQ(win_.waits, 10);  // four reads, four characters, two cancelled
}

// What a read left of a line serves the next reads of the same session only:
// a reset or a new connection drops it, and the next read asks again.
TEST_F(Service, ARestOfALineEndsWithTheResetOrConnection) {
    SemihostSettings::Parse(QStringLiteral("InputViaTerminal=1"));
    // The first pass ends the input with a reset, the second with a new connection. Each takes
    // "abcd" from the line, so "ef" and its line end are what must disappear.
    for (int end = 0; end < 2; ++end) {
        PutWords(kBlock, {0, kBuffer, 4});
        service_->OnDeviceSemihostingRequest(SH_OP_READ, kBlock);
        ASSERT_TRUE(service_->AnswerInput(QStringLiteral("abcdef")));
        EXPECT_EQ(Bytes(kBuffer, 4), "abcd");
        if (end == 0) service_->OnDeviceResetDone(0, RESET_MODES(0));
        else service_->OnDeviceConnectDone(CONNECT_MODES(0));
        // Both kinds of read are tried, since a surviving rest could answer either at once.
        // Cancelling closes the first request before the second is sent.
        for (const int op : {SH_OP_READ, SH_OP_READC}) {
            const size_t before = mem_.completed.size();
            service_->OnDeviceSemihostingRequest(op, kBlock);
            EXPECT_EQ(mem_.completed.size(), before) << (end ? "connection" : "reset") << ": op " << op << " waits";
            EXPECT_TRUE(service_->CancelInput());
        }
    }
}

// InputViaTerminal isn't set, so the input comes from the popup. The popup answers within the
// request, which is why Read() can be used here.
TEST_F(Service, PopupInput) {
    win_.popupOk = true;
    win_.popupLine = QStringLiteral("hi");
    // "hi" fills 2 of 8 bytes. Unlike a line from the terminal, the popup's text gets no line end,
    // only a zero byte where there is room.
    EXPECT_EQ(Read(0, 8), 6u);
    EXPECT_EQ(Bytes(kBuffer, 3), std::string("hi\0", 3));
    win_.popupOk = false;
    win_.popupLine.clear();
    // A cancelled popup fails the read with -1, where a cancelled terminal read gives 0.
    EXPECT_EQ(Read(0, 8), kFail);
    EXPECT_EQ(Op(SH_OP_READC, 0), kFail);
}

TEST_F(Service, CommandLine) {
    SemihostSettings::Parse(QStringLiteral("TargetCmdLine=prog -v data.txt"));
    // The block holds the buffer's address and size. On success the size word is replaced by the
    // length of the line.
    PutWords(kBlock, {kBuffer, 64});
    EXPECT_EQ(Op(SH_OP_GET_CMDLINE, kBlock), 0u);
    EXPECT_EQ(Bytes(kBuffer, 17), std::string("prog -v data.txt\0", 17));
    EXPECT_EQ(Bytes(kBlock + 4, 1)[0], char(16));  // the length of the line without its zero byte
    // Too small for the line and its zero byte: refused, nothing written.
    for (uint64_t i = 0; i < 20; ++i) mem_.bytes[kBuffer + i] = '?';
    // Sixteen bytes would hold the line itself but not its zero byte; 17 is the smallest size that
    // works.
    PutWords(kBlock, {kBuffer, 16});
    EXPECT_EQ(Op(SH_OP_GET_CMDLINE, kBlock), kFail);
    EXPECT_EQ(Bytes(kBuffer, 4), "????");
    EXPECT_TRUE(win_.errors.contains("Command SYS_GetCmdLine failed: invalid buffer size."));
}

TEST_F(Service, ExitCodesAndTheEndOfTheSession) {
    // With SYS_EXIT the parameter 0x20026 lies below 0x200000 and is itself the code. From a
    // block, reason 0x20026 yields the second word, here 3, while 0x20023 is reported as it
    // stands. SYS_EXIT_EXTENDED reads a block and takes 42, or 0x2A, from it; with another reason
    // it fails and gives no note.
    struct Case {
        int op;
        std::initializer_list<uint64_t> block;  // empty: the parameter is the code
        uint64_t parameter;
        uint64_t result;
        const char* note;
    } cases[] = {
        {SH_OP_EXIT, {}, 0x20026, 0x20026, "Target application exited with exit code (0x20026)."},
        {SH_OP_EXIT, {0x20026, 3}, kHighBlock, 3, "Target application exited with exit code (0x3)."},
        {SH_OP_EXIT, {0x20023, 0}, kHighBlock, 0x20023, "Target application exited with exit code (0x20023)."},
        {SH_OP_EXIT_EXTENDED, {0x20026, 42}, kHighBlock, 42, "Target application exited with code (0x2A)."},
        {SH_OP_EXIT_EXTENDED, {0x20010, 1}, kHighBlock, kFail, ""},
    };
    int ends = 0;
    for (const Case& c : cases) {
        win_.notes.clear();
        // A row without a block leaves the memory alone, as its parameter isn't meant as an
        // address.
        if (c.block.size()) PutWords(kHighBlock, c.block);
        EXPECT_EQ(Op(c.op, c.parameter), c.result);
        if (*c.note) EXPECT_EQ(win_.notes, QStringList{QString::fromUtf8(c.note)});
        else EXPECT_TRUE(win_.notes.isEmpty());
        // The session ends once for each request, including the last row, whose result is a
        // failure.
        EXPECT_EQ(mem_.ends, ++ends);
        EXPECT_FALSE(mem_.endHalted);
    }
    // A 64-bit target always passes the block {reason, subcode}, low in memory too.
    mem_.wordSize = 8;
    win_.notes.clear();
    PutWords(kBlock, {0x20026, 3});
    EXPECT_EQ(Op(SH_OP_EXIT, kBlock), 3u);
    EXPECT_EQ(win_.notes, QStringList{"Target application exited with exit code (0x3)."});
    mem_.wordSize = 4;
    SemihostSettings::Parse(QStringLiteral("ExitMode=1"));
    Op(SH_OP_EXIT, 0);
    // ExitMode=1 makes the end of the session leave the target halted; in all the rows above it
    // was let go.
    EXPECT_TRUE(mem_.endHalted);
}

TEST_F(Service, ClockCountsFromTheStart) {
    const uint64_t clock = Op(SH_OP_CLOCK, 0);
    // The bound is one hour in hundredths of a second, far below what a count since 1970 would
    // give.
    EXPECT_LT(clock, 100u * 3600);  // hundredths of a second since the service started, not since 1970
    const uint64_t now = uint64_t(QDateTime::currentSecsSinceEpoch());
    const uint64_t time = Op(SH_OP_TIME, 0);
    // The second may change between the two readings, so one more is accepted. The next line adds
    // 5 on the left side because subtracting from an unsigned time could wrap.
    EXPECT_LE(time, now + 1);
    EXPECT_GE(time + 5, now);
}

TEST_F(Service, FormattedOutput) {
    // The explicit length 11 covers the ten characters and the zero byte, which a plain literal
    // conversion would leave out.
    PutBytes(kData, std::string("n=%d s=%s\n\0", 11));
    PutBytes(kName, std::string("ok\0", 3));
    PutWords(kBuffer, {42, kName});        // the arguments
    // There is one step more than it seems: the block's second word points to this pointer, and
    // the pointer leads to the arguments 42 and the address of "ok".
    PutWords(kBuffer + 0x100, {kBuffer});  // the argument pointer
    PutWords(kBlock, {kData, kBuffer + 0x100});
    // Here the result is the number of characters printed, "n=42 s=ok" and its line end, and not a
    // count of what is left as with SYS_WRITE.
    EXPECT_EQ(Op(SH_OP_WRITEF, kBlock), 10u);
    EXPECT_EQ(win_.out, QStringLiteral("n=42 s=ok\n"));
    PutWords(kBlock, {kData, 0x9000});
    EXPECT_EQ(Op(SH_OP_WRITEF, kBlock), kFail);
    EXPECT_TRUE(win_.errors.contains(
        "Command SYS_WRITEF failed: argument block address could not be read from target memory @ 0x1000"));
}

TEST_F(Service, SixtyFourBitAndBigEndianBlocks) {
    SemihostSettings::Parse(QStringLiteral("AllowOpenWrite=1,AllowOpenRead=1"));
    // The same steps run with 8-byte little-endian and 4-byte big-endian words. The block helpers
    // follow the word size and order in mem_, so the rest of the test needs no cases.
    for (const auto& [wordSize, big] : {std::pair{8u, false}, std::pair{4u, true}}) {
        // Assigning into mem_ keeps its address, so the running service's pointer stays valid;
        // Reset() then starts a new service under the new word size and order.
        mem_ = Memory{};
        mem_.wordSize = wordSize;
        mem_.big = big;
        Reset();
        // The passes share one root folder, so the files are named apart: w8le and w4be.
        const std::string name = "w" + std::to_string(wordSize) + (big ? "be" : "le");
        const uint64_t h = Open(name, 6);  // "w+"
        ASSERT_NE(h, kFail) << name;
        EXPECT_EQ(Write(h, "12345"), 0u);
        PutWords(kBlock, {h, 1});
        EXPECT_EQ(Op(SH_OP_SEEK, kBlock), 0u);
        EXPECT_EQ(Read(h, 3), 0u);
        EXPECT_EQ(Bytes(kBuffer, 3), "234");
        EXPECT_EQ(Op(SH_OP_FLEN, Word(h)), 5u);
        EXPECT_EQ(Op(SH_OP_CLOSE, Word(h)), 0u);
        // No Start() follows: the command line is taken from the settings when the request
        // arrives.
        SemihostSettings::Parse(QStringLiteral("AllowOpenWrite=1,AllowOpenRead=1,TargetCmdLine=ab"));
        PutWords(kBlock, {kBuffer, 10});
        EXPECT_EQ(Op(SH_OP_GET_CMDLINE, kBlock), 0u);
        // Puts the block's second word together again from all its bytes, the reverse of
        // PutWords(), so a length written in the wrong width or order doesn't pass as 2.
        uint64_t length = 0;
        for (uint32_t i = 0; i < wordSize; ++i)
            length |= uint64_t(uint8_t(Bytes(kBlock + wordSize + (big ? wordSize - 1 - i : i), 1)[0])) << (8 * i);
        EXPECT_EQ(length, 2u) << name;
    }
}

TEST_F(Service, DisconnectAbortsAndLaterRequestsAreIgnored) {
    SemihostSettings::Parse(QStringLiteral("InputViaTerminal=1"));
    PutWords(kBlock, {0, kBuffer, 10});
    service_->OnDeviceSemihostingRequest(SH_OP_READ, kBlock);
    service_->OnDeviceAboutToDisconnect();
    EXPECT_FALSE(service_->WaitingForInput());
    // Counted after the disconnect, so this check is about the new request only and says nothing
    // of how the aborted read ended.
    const size_t before = mem_.completed.size();
    service_->OnDeviceSemihostingRequest(SH_OP_IS_CONNECTED, 0);
    EXPECT_EQ(mem_.completed.size(), before);
    // A new connection is enough to have requests answered again; Start() isn't called a second
    // time.
    service_->OnDeviceConnectDone(CONNECT_MODES(0));
    EXPECT_EQ(Op(SH_OP_IS_CONNECTED, 0), 1u);
}

// SetUp() has started the service with empty settings, so the first check sees the symbol's
// address. An explicit BPAddress takes its place, and ModeBP=1 sets all ones, which means no stop
// point.
TEST_F(Service, StartSetsTheStopPoint) {
    EXPECT_EQ(mem_.stopPoint, 0x08000100u);  // the program's halt function
    SemihostSettings::Parse(QStringLiteral("BPAddress=0x20000400"));
    service_->Start();
    EXPECT_EQ(mem_.stopPoint, 0x20000400u);
    SemihostSettings::Parse(QStringLiteral("ModeBP=1"));
    service_->Start();
    EXPECT_EQ(mem_.stopPoint, kFail);
    service_->Stop();
    EXPECT_FALSE(service_->Active());
}

// Supervisor calls are caught at the given vector unless the SVC form is off.
TEST_F(Service, StartCatchesSupervisorCallsOnlyAtAGivenVector) {
    // Without a Vector nothing is caught, whatever the mode. With one, ModeSVC=2 still turns it
    // off, while ModeSVC=1 and a missing ModeSVC let it through.
    const struct {
        const char* settings;
        uint64_t vector;
    } cases[] = {
        {"", kFail},
        {"Vector=0x8", 0x8},
        {"ModeSVC=1,Vector=0x40000008", 0x40000008},
        {"ModeSVC=2,Vector=0x8", kFail},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.settings);
        SemihostSettings::Parse(QString::fromLatin1(c.settings));
        // No row expects 0, so a Start() that sets no vector at all can't pass on the value of the
        // row before.
        mem_.svcVector = 0;
        service_->Start();
        EXPECT_EQ(mem_.svcVector, c.vector);
        service_->Stop();
        // Stop() takes the vector back, so supervisor calls are no longer caught once the service
        // is off.
        EXPECT_EQ(mem_.svcVector, kFail);
    }
}

}  // namespace
