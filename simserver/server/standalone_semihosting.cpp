/*
 * Answers a simulated program's semihosting requests from the host: files, console, time, command
 * line, exit codes and a printf. The constructor registers a static handler with the simulator,
 * which passes each request to HandleOperation, and that picks a method by operation number. Most
 * methods read their arguments from a block of words in target memory through ParameterBlock,
 * whose accesses run under Guarded so that a bad pointer fails the request and not the run. Open
 * hands out handles for slots in files_, which the other file methods look up again. Host errors
 * are kept in errno_ through Failed until the program asks for them.
 */
#include "standalone_semihosting.h"
#include "sys_targetpath.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <system_error>

#include "semihost_features.h"
#include "sim_facade.h"

namespace fs = std::filesystem;

namespace {

constexpr int64_t kFail = -1;
// Target strings are fetched in pieces of this size, since their length is unknown until the zero
// byte turns up.
constexpr size_t kStringChunk = 32;
// Checked after a whole piece has been added, so it is a threshold and not an exact limit. With
// full 32-byte pieces, 512 bytes still pass, a 17th piece is read, and only 544 bytes without a
// zero byte fail.
constexpr size_t kMaxStringLength = 512;
constexpr size_t kCopyChunk = 100;
constexpr size_t kMaxConversionLength = 299;
constexpr uint64_t kApplicationExit = 0x20026;  // ADP_Stopped_ApplicationExit
constexpr uint64_t kFirstStopReason = 0x20020;
constexpr uint64_t kLastStopReason = 0x20029;
constexpr uint32_t kArchFlagRv64 = 0x80;

// Indexed by the mode number of the open request, so the order is fixed; Open refuses numbers
// above 11 before it looks here.
const char* const kOpenModes[12] = {"r", "rb", "r+", "r+b", "w", "wb", "w+", "w+b", "a", "ab", "a+", "a+b"};

bool IsStopReason(uint64_t value) { return value >= kFirstStopReason && value <= kLastStopReason; }

// Runs a target-memory access of the argument layer. An address outside
// memory faults there like a target load: inside a run the halt signal comes
// through, outside one the access fails with the halt recorded. A semihosting
// request with a bad pointer must fail for the target instead of ending the
// run, so the signal is caught and the halt record is put back either way.
template <typename F>
bool Guarded(SimInstance* instance, F&& access) {
    HaltInfo* record = SIM_GetHaltInfo(instance);
    // Copied before the access, because the access itself may overwrite the record.
    const HaltInfo saved = record ? *record : HaltInfo{};
    bool ok = false;
    try {
        ok = access();
    } catch (const HaltSignal&) {
        ok = false;
    }
    // Only a failure restores the record; after a success it stays as the access left it.
    if (!ok && record) *record = saved;
    return ok;
}

// Walks a parameter block of pointer-sized words in target memory.
class ParameterBlock {
public:
    // Every read goes through the one cursor, so fields must be read in the order they have in the
    // block. Callers chain the reads with ||, which keeps that order and stops at the first
    // failure.
    ParameterBlock(SimInstance* instance, uint64_t address) : instance_(instance), cursor_(address) {}
    /// The next word narrowed to the target's int.
    bool Int(uint64_t& out) {
        return Guarded(instance_, [&] { return SIM_ReadWordArgAsInt(instance_, &cursor_, 0, &out) == 0; });
    }
    /// The next word, whole.
    bool Pointer(uint64_t& out) {
        return Guarded(instance_, [&] { return SIM_ReadPointerArg(instance_, &cursor_, 0, &out) == 0; });
    }
    // The address of the word that would be read next; GetCommandLine uses it to write a result
    // back into the block.
    uint64_t Cursor() const { return cursor_; }

private:
    SimInstance* instance_;
    uint64_t cursor_;
};


}  // namespace

namespace {
/// SYS_TICKFREQ: SYS_ELAPSED counts nanoseconds.
constexpr uint64_t kTicksPerSecond = 1000000000;

// The monotonic clock is used because a change of the host's wall clock must not make elapsed time
// jump or run backwards.
uint64_t MonotonicNs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<uint64_t>(t.tv_sec) * kTicksPerSecond + static_cast<uint64_t>(t.tv_nsec);
}
}  // namespace

// The simulator keeps a raw pointer to this object, so the service must stay at its address until
// the destructor removes the handler. startNs_ is the zero point of SYS_CLOCK and SYS_ELAPSED:
// 2,500,000,000 ns later SYS_CLOCK answers 250.
SemihostService::SemihostService(SimInstance* instance) : instance_(instance), startNs_(MonotonicNs()) {
    SIM_SetSemihostingHandler(instance_, &SemihostService::OnSemihost, this);
}

SemihostService::~SemihostService() {
    // The handler goes first, so that no request can arrive for an object whose files are being
    // closed.
    SIM_SetSemihostingHandler(instance_, nullptr, nullptr);
    for (FILE*& f : files_) {
        if (f) std::fclose(f);
        f = nullptr;
    }
}

void SemihostService::SetFileRoot(const fs::path& root) { fileRoot_ = root; }

void SemihostService::SetArguments(const std::vector<std::string>& arguments) { arguments_ = arguments; }

void SemihostService::SetOutput(OutputFunction function, void* context) {
    output_ = function;
    outputContext_ = context;
}

// The simulator takes a plain function; the context given at registration is the service itself.
int SemihostService::OnSemihost(uint32_t operation, uint64_t parameter, uint64_t* result, void* context) {
    return static_cast<SemihostService*>(context)->HandleOperation(operation, parameter, result);
}

// The result starts as all ones, which is -1 to the target, so an unknown operation is answered as
// a failure. The return value is separate from it: 1 for the two exit operations and 0 for the
// rest.
int SemihostService::HandleOperation(uint32_t operation, uint64_t parameter, uint64_t* result) {
    *result = ~0ull;
    switch (operation) {
        case SEMIHOST_SYS_OPEN: *result = static_cast<uint64_t>(Open(parameter)); return 0;
        case SEMIHOST_SYS_CLOSE: *result = static_cast<uint64_t>(Close(parameter)); return 0;
        case SEMIHOST_SYS_WRITEC: *result = static_cast<uint64_t>(WriteC(parameter)); return 0;
        case SEMIHOST_SYS_WRITE0: *result = static_cast<uint64_t>(Write0(parameter)); return 0;
        case SEMIHOST_SYS_WRITE: *result = static_cast<uint64_t>(Write(parameter)); return 0;
        case SEMIHOST_SYS_READ: *result = static_cast<uint64_t>(Read(parameter)); return 0;
        case SEMIHOST_SYS_READC: *result = static_cast<uint64_t>(ReadC()); return 0;
        case SEMIHOST_SYS_ISERROR: *result = static_cast<uint64_t>(IsError(parameter)); return 0;
        // The stored error is not cleared by reading it or by later successes; it is the last one
        // that Failed recorded.
        case SEMIHOST_SYS_ERRNO: *result = static_cast<uint64_t>(errno_); return 0;
        case SEMIHOST_SYS_SEEK: *result = static_cast<uint64_t>(Seek(parameter)); return 0;
        case SEMIHOST_SYS_FLEN: *result = static_cast<uint64_t>(FileLength(parameter)); return 0;
        case SEMIHOST_SYS_REMOVE: *result = static_cast<uint64_t>(Remove(parameter)); return 0;
        case SEMIHOST_SYS_GET_CMDLINE: *result = static_cast<uint64_t>(GetCommandLine(parameter)); return 0;
        case SEMIHOST_SYS_ISTTY: *result = static_cast<uint64_t>(IsTty(parameter)); return 0;
        // The time, as the host has it and as the program has run: centiseconds and
        // nanoseconds since the run began.
        case SEMIHOST_SYS_CLOCK: *result = (MonotonicNs() - startNs_) / (kTicksPerSecond / 100); return 0;
        case SEMIHOST_SYS_TIME: *result = static_cast<uint64_t>(std::time(nullptr)); return 0;
        case SEMIHOST_SYS_ELAPSED: *result = static_cast<uint64_t>(Elapsed(parameter)); return 0;
        case SEMIHOST_SYS_TICKFREQ: *result = kTicksPerSecond; return 0;
        // For an exit, the result carries the program's exit code and not an answer to the target.
        case SEMIHOST_SYS_EXIT: *result = ExitCode(parameter); return 1;
        case SEMIHOST_SYS_EXIT_EXTENDED: *result = ExtendedExitCode(parameter); return 1;
        // Gives no result of its own, so the target sees the initial all-ones value.
        case SEMIHOST_PRINTF: Printf(parameter); return 0;
        case SEMIHOST_ARGV: *result = static_cast<uint64_t>(ArgumentVector(parameter)); return 0;
        default: return 0;
    }
}

// Text goes to the callback if one is set, else to stdout, flushed each time so that a prompt
// without a newline shows at once.
void SemihostService::Output(const std::string& text) {
    if (output_) {
        output_(text.c_str(), outputContext_);
    } else {
        std::fwrite(text.data(), 1, text.size(), stdout);
        std::fflush(stdout);
    }
}

// Returns false if memory ends before a zero byte or the string grows too long; out may then hold
// a part and must not be used. A short read is no error: the loop goes on behind the bytes it got.
bool SemihostService::ReadTargetString(uint64_t address, std::string& out) {
    out.clear();
    char chunk[kStringChunk];
    for (;;) {
        const int got = SIM_ReadMemory(instance_, address, static_cast<int>(sizeof chunk), chunk);
        if (got <= 0) return false;
        const void* nul = std::memchr(chunk, '\0', static_cast<size_t>(got));
        if (nul) {
            out.append(chunk, static_cast<size_t>(static_cast<const char*>(nul) - chunk));
            return true;
        }
        out.append(chunk, static_cast<size_t>(got));
        address += static_cast<uint64_t>(got);
        if (out.size() > kMaxStringLength) return false;
    }
}

// The range check comes before the index, and the slot of a closed file holds null, so unknown and
// stale handles both give null. Callers turn that into EBADF.
FILE* SemihostService::FileForHandle(uint64_t handle) const {
    if (handle < kFirstFileHandle || handle >= kFirstFileHandle + kFileSlots) return nullptr;
    return files_[handle - kFirstFileHandle];
}

// Open and Remove both pass target names through here before they touch the host's files; a false
// becomes EACCES.
bool SemihostService::ResolveTargetPath(const std::string& name, fs::path& resolved, bool forRemoval) const {
    return SYS_ConfineTargetPath(fileRoot_, name, resolved, forRemoval);
}

// The special names are tested before path checks, as they stand for no host file. For real files
// the mode, the path and a free slot are all settled before fopen, since opening with a "w" mode
// would already empty the file.
int64_t SemihostService::Open(uint64_t parameter) {
    ParameterBlock block(instance_, parameter);
    uint64_t nameAddress = 0, mode = 0;
    if (!block.Pointer(nameAddress) || !block.Int(mode)) return kFail;
    std::string name;
    if (!ReadTargetString(nameAddress, name)) return kFail;
    // The console name gives handle 1 whatever the mode, even for reading; Read and Write both
    // accept that handle.
    if (name == ":tt") return 1;
    if (name == kSemihostFeaturesName) {
        // Read-only: modes r and rb.
        if (mode > 1) return kFail;
        // There is one position for the feature bytes, shared by all opens, so opening the name
        // again rewinds it.
        featuresPosition_ = 0;
        return kFeaturesHandle;
    }
    if (mode > 11) return Failed(EINVAL);
    fs::path path;
    if (!ResolveTargetPath(name, path, false)) return Failed(EACCES);
    // The search runs from the last slot down and ends at -1 when all are taken. The first file
    // opened thus gets the highest handle.
    int slot = kFileSlots - 1;
    while (slot >= 0 && files_[slot]) --slot;
    if (slot < 0) return Failed(EMFILE);
    FILE* f = std::fopen(path.c_str(), kOpenModes[mode]);
    if (!f) return Failed(errno);
    // The slot is taken only once fopen has succeeded, so a failed open uses none up.
    files_[slot] = f;
    return slot + kFirstFileHandle;
}

int64_t SemihostService::Close(uint64_t parameter) {
    ParameterBlock block(instance_, parameter);
    uint64_t handle = 0;
    if (!block.Int(handle)) return kFail;
    // The feature data has no host file behind it, so there is nothing to release.
    if (handle == kFeaturesHandle) return 0;
    FILE* f = FileForHandle(handle);
    if (!f) return Failed(EBADF);
    std::fclose(f);
    // Frees the slot for the next open and keeps a second close from reaching a closed FILE.
    files_[handle - kFirstFileHandle] = nullptr;
    return 0;
}

// The parameter is the character's address itself, not a parameter block. An unreadable address
// prints nothing and still returns 0.
int64_t SemihostService::WriteC(uint64_t parameter) {
    char c[2] = {0, 0};
    if (SIM_ReadMemory(instance_, parameter, 1, c) != 1) return 0;
    Output(std::string(c, 1));
    return 0;
}

// The parameter points straight at the text. Unlike ReadTargetString this sets no length limit,
// and it prints only after the zero byte was found, so a string that runs out of memory prints
// nothing.
int64_t SemihostService::Write0(uint64_t parameter) {
    std::string text;
    char chunk[kStringChunk];
    uint64_t address = parameter;
    for (;;) {
        const int got = SIM_ReadMemory(instance_, address, static_cast<int>(sizeof chunk), chunk);
        if (got <= 0) return kFail;
        const void* nul = std::memchr(chunk, '\0', static_cast<size_t>(got));
        if (nul) {
            text.append(chunk, static_cast<size_t>(static_cast<const char*>(nul) - chunk));
            break;
        }
        text.append(chunk, static_cast<size_t>(got));
        address += static_cast<uint64_t>(got);
    }
    Output(text);
    return 0;
}

// Returns 0 when all bytes were written and -1 otherwise, not a count. Pieces written before a
// failure stay written.
int64_t SemihostService::Write(uint64_t parameter) {
    ParameterBlock block(instance_, parameter);
    uint64_t handle = 0, buffer = 0, length = 0;
    if (!block.Int(handle) || !block.Pointer(buffer) || !block.Int(length)) return kFail;
    FILE* out = nullptr;
    // Handles 1 and 2 both end up on the host's stdout, directly and not through Output.
    if (handle == 1 || handle == 2) {
        out = stdout;
    } else {
        out = FileForHandle(handle);
    }
    if (!out) return Failed(EBADF);
    // Tested after the handle, so an empty write to a bad handle still fails.
    if (length == 0) return 0;
    char chunk[kCopyChunk];
    while (length > 0) {
        // A request of 250 bytes goes in pieces of 100, 100 and 50. The loop advances by what was
        // really read, so a shorter piece is also handled.
        const int want = static_cast<int>(std::min<uint64_t>(length, sizeof chunk));
        const int got = SIM_ReadMemory(instance_, buffer, want, chunk);
        if (got <= 0) return kFail;
        // A host file that takes fewer bytes (opened for reading, disk full)
        // must not be reported to the target as written.
        if (std::fwrite(chunk, 1, static_cast<size_t>(got), out) != static_cast<size_t>(got)) return Failed(errno);
        buffer += static_cast<uint64_t>(got);
        length -= static_cast<uint64_t>(got);
    }
    std::fflush(out);
    return 0;
}

// The result is the number of bytes not read: 0 means that the buffer was filled, and the full
// length means that nothing came, as at the end of a file.
int64_t SemihostService::Read(uint64_t parameter) {
    ParameterBlock block(instance_, parameter);
    uint64_t handle = 0, buffer = 0, length = 0;
    if (!block.Int(handle) || !block.Pointer(buffer) || !block.Int(length)) return kFail;
    if (handle == kFeaturesHandle) {
        // Never takes more than is left of the feature bytes. Seek keeps the position below the
        // size and this line stops it at the size, so the subtraction cannot wrap.
        const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(length, sizeof kSemihostFeatures - featuresPosition_));
        if (n != 0 && SIM_WriteMemory(instance_, buffer, static_cast<int>(n), kSemihostFeatures + featuresPosition_) != 0)
            return static_cast<int64_t>(length);
        // Moves only after the bytes were stored, so a failed read can be repeated from the same
        // place.
        featuresPosition_ += n;
        return static_cast<int64_t>(length - n);
    }
    if (handle == 1 || handle == 2) return ReadConsole(buffer, length);
    FILE* f = FileForHandle(handle);
    if (!f) return Failed(EBADF);
    char chunk[kCopyChunk];
    uint64_t left = length;
    while (left > 0) {
        const size_t want = static_cast<size_t>(std::min<uint64_t>(left, sizeof chunk));
        const size_t got = std::fread(chunk, 1, want, f);
        if (got > 0) {
            // Bytes that cannot be stored in target memory count as not read.
            if (SIM_WriteMemory(instance_, buffer, static_cast<int>(got), chunk) != 0) break;
            buffer += got;
            left -= got;
        }
        // A short fread means end of file or an error, so asking again is pointless. If 250 bytes
        // are wanted and the file has 130, the pieces are 100 and 30, and the result is 120.
        if (got < want) break;
    }
    return static_cast<int64_t>(left);
}

int64_t SemihostService::Seek(uint64_t parameter) {
    ParameterBlock block(instance_, parameter);
    uint64_t handle = 0, position = 0;
    if (!block.Int(handle) || !block.Int(position)) return kFail;
    if (handle == kFeaturesHandle) {
        // Positions run from 0 to the size minus 1; the end itself is refused.
        if (position >= sizeof kSemihostFeatures) return Failed(EINVAL);
        featuresPosition_ = static_cast<uint32_t>(position);
        return 0;
    }
    FILE* f = FileForHandle(handle);
    if (!f) return Failed(EBADF);
    // The position counts from the start of the file.
    return std::fseek(f, static_cast<long>(position), SEEK_SET) == 0 ? 0 : Failed(errno);
}

// The console's input is kelvo-sim's own: what is there (a line on a terminal), at
// most the length asked; the result is the count not read, as for a file.
int64_t SemihostService::ReadConsole(uint64_t buffer, uint64_t length) {
    char chunk[kCopyChunk];
    // One call delivers at most 100 bytes. If 256 are asked for and a line of 5 bytes is waiting,
    // the result is 251, and the target has to ask again for more.
    const size_t want = static_cast<size_t>(std::min<uint64_t>(length, sizeof chunk));
    // Without this, a read of 0 bytes would go to the host for nothing.
    if (want == 0) return 0;
    // The system call returns as soon as some input is there, where fread would wait for the full
    // count. At the end of the input it gives 0, and the whole length is reported as not read.
    const ssize_t got = ::read(STDIN_FILENO, chunk, want);
    if (got < 0) {
        Failed(errno);
        // A host error looks the same to the target as the end of the input; the cause is only in
        // errno_.
        return static_cast<int64_t>(length);
    }
    if (got > 0 && SIM_WriteMemory(instance_, buffer, static_cast<int>(got), chunk) != 0)
        return static_cast<int64_t>(length);
    return static_cast<int64_t>(length - static_cast<uint64_t>(got));
}

int64_t SemihostService::ReadC() {
    unsigned char c = 0;
    const ssize_t got = ::read(STDIN_FILENO, &c, 1);
    // The byte is unsigned, so 0xFF comes back as 255 and cannot be confused with -1.
    if (got == 1) return c;
    return Failed(got < 0 ? errno : 0);  // the end of the input: -1 as the C library's EOF
}

int64_t SemihostService::IsError(uint64_t parameter) {
    // The status word is pointer-sized: negative at the target's width is an error.
    ParameterBlock block(instance_, parameter);
    uint64_t status = 0;
    if (!block.Pointer(status)) return kFail;
    const bool wide = (SIM_GetArchFlags(instance_) & kArchFlagRv64) != 0;
    // The width decides the sign: a status of 0xFFFFFFFF is -1 and gives 1 on a 32-bit target, but
    // is a large positive number and gives 0 on a 64-bit one.
    return wide ? static_cast<int64_t>(status) < 0 : static_cast<int32_t>(status) < 0;
}

// Lets a method record the host's error and return -1 in one expression. An error of 0 leaves the
// earlier value in place.
int64_t SemihostService::Failed(int error) {
    if (error != 0) errno_ = error;
    return kFail;
}

int64_t SemihostService::FileLength(uint64_t parameter) {
    ParameterBlock block(instance_, parameter);
    uint64_t handle = 0;
    if (!block.Int(handle)) return kFail;
    if (handle == kFeaturesHandle) return sizeof kSemihostFeatures;
    FILE* f = FileForHandle(handle);
    if (!f) return Failed(EBADF);
    // The length is found by seeking to the end, so the program's position is saved first and put
    // back afterwards.
    const long position = std::ftell(f);
    if (position < 0 || std::fseek(f, 0, SEEK_END) != 0) return kFail;
    const long size = std::ftell(f);
    std::fseek(f, position, SEEK_SET);
    return size < 0 ? kFail : size;
}

int64_t SemihostService::Remove(uint64_t parameter) {
    ParameterBlock block(instance_, parameter);
    uint64_t nameAddress = 0;
    if (!block.Pointer(nameAddress)) return kFail;
    std::string name;
    if (!ReadTargetString(nameAddress, name)) return kFail;
    fs::path path;
    if (!ResolveTargetPath(name, path, true)) return Failed(EACCES);
    std::error_code ec;
    // Looks at the name itself and does not follow a symbolic link. A link therefore is not a
    // regular file and is refused with EPERM, as a directory is.
    const fs::file_status status = fs::symlink_status(path, ec);
    if (!fs::exists(status)) return Failed(ENOENT);
    if (!fs::is_regular_file(status)) return Failed(EPERM);
    // A false without an error code means that the file vanished after the check above, which is
    // reported as ENOENT.
    return fs::remove(path, ec) && !ec ? 0 : Failed(ec ? ec.value() : ENOENT);
}

int64_t SemihostService::GetCommandLine(uint64_t parameter) {
    ParameterBlock block(instance_, parameter);
    uint64_t buffer = 0, size = 0;
    // The buffer is a pointer: read whole, so that a 64-bit target's buffer
    // above 4 GiB is not cut to its low half.
    if (!block.Pointer(buffer)) return kFail;
    // Kept before the size is read, because the same word later receives the length of the text.
    uint64_t sizeWordAddress = block.Cursor();
    if (!block.Int(size)) return kFail;
    std::string commandLine;
    for (const std::string& argument : arguments_) {
        // Arguments are joined by single spaces without quoting, so one that contains a space
        // cannot be told from two.
        if (!commandLine.empty()) commandLine += ' ';
        commandLine += argument;
    }
    uint64_t n = 0;
    // With a size of 0 there is no room even for the zero byte, so nothing is stored and the
    // length reported is 0.
    if (size != 0) {
        // One byte is held back for the zero byte. For "prog ab" and a size of 5, n is 4: the
        // buffer gets "prog" and its zero byte, and the size word becomes 4. Cutting the text
        // short is not an error.
        n = std::min<uint64_t>(commandLine.size(), size - 1);
        std::string bytes = commandLine.substr(0, static_cast<size_t>(n));
        bytes.push_back('\0');
        if (SIM_WriteMemory(instance_, buffer, static_cast<int>(bytes.size()), bytes.data()) != 0) return kFail;
    }
    if (!Guarded(instance_, [&] { return SIM_WritePointerArgAt(instance_, &sizeWordAddress, n) == 0; })) return kFail;
    return 0;
}

int64_t SemihostService::IsTty(uint64_t parameter) {
    ParameterBlock block(instance_, parameter);
    uint64_t handle = 0;
    if (!block.Int(handle)) return kFail;
    // Only the console handles count as a terminal. Open files and the feature data answer 0, and
    // other handles fail.
    if (handle == 1 || handle == 2) return 1;
    return FileForHandle(handle) || handle == kFeaturesHandle ? 0 : Failed(EBADF);
}

int64_t SemihostService::Elapsed(uint64_t parameter) {
    // A 64-bit count: one word on a 64-bit target, the low word then the high one on a 32-bit one.
    const uint64_t ticks = MonotonicNs() - startNs_;
    // The parameter is the address of the result itself, not of a block of arguments.
    uint64_t cursor = parameter;
    const bool wide = (SIM_GetArchFlags(instance_) & kArchFlagRv64) != 0;
    const bool ok = Guarded(instance_, [&] {
        if (wide) return SIM_WritePointerArgAt(instance_, &cursor, ticks) == 0;
        // For 5,000,000,000 ticks, which is 0x12A05F200, the low word is 0x2A05F200 and the high
        // word is 1.
        if (SIM_WritePointerArgAt(instance_, &cursor, ticks & 0xFFFFFFFFu) != 0) return false;
        // Set from the parameter again, so the place of the high word does not depend on how the
        // first write moved the cursor.
        cursor = parameter + 4;
        return SIM_WritePointerArgAt(instance_, &cursor, ticks >> 32) == 0;
    });
    return ok ? 0 : kFail;
}

// The parameter may be a stop reason, a small exit code or an address, and is tested in that
// order. A normal exit reason gives 0, other stop reasons give 1, and values below 0x100 are the
// code itself.
uint64_t SemihostService::ExitCode(uint64_t parameter) {
    if (parameter == kApplicationExit) return 0;
    if (IsStopReason(parameter)) return 1;
    if (parameter < 0x100) return parameter;
    // Otherwise the parameter is an address. 64-bit targets (and 32-bit
    // programs that use the block convention) pass a block {reason, subcode}:
    // its exit code is the subcode, not the reason word that starts it.
    ParameterBlock block(instance_, parameter);
    uint64_t reason = 0;
    // A block {0x20026, 3} gives 3. If the first word is not a stop reason, the block reading is
    // dropped and the word at the address is taken as the code.
    if (block.Pointer(reason) && IsStopReason(reason)) {
        if (reason != kApplicationExit) return 1;
        uint64_t subcode = 0;
        return block.Int(subcode) ? subcode : 0xFF;
    }
    uint64_t code = 0;
    uint64_t cursor = parameter;
    // Starts again from the parameter, since the block's cursor may have moved on. An unreadable
    // address gives 0xFF, so a failed read does not pass for success.
    if (!Guarded(instance_, [&] { return SIM_ReadIntArg(instance_, &cursor, 0, &code) == 0; })) return 0xFF;
    return code;
}

// Unlike ExitCode this never takes the parameter itself as a code: a value that cannot be read as
// an address gives 0xFF, and any reason but the normal exit gives 1.
uint64_t SemihostService::ExtendedExitCode(uint64_t parameter) {
    // The extended exit always passes a block {reason, subcode}.
    ParameterBlock block(instance_, parameter);
    uint64_t reason = 0, subcode = 0;
    if (!block.Pointer(reason)) return 0xFF;
    if (reason != kApplicationExit) return 1;
    return block.Int(subcode) ? subcode : 0xFF;
}

// Prints nothing at all if the format or the argument list cannot be read.
void SemihostService::Printf(uint64_t parameter) {
    ParameterBlock block(instance_, parameter);
    uint64_t formatAddress = 0, listAddress = 0;
    if (!block.Pointer(formatAddress) || !block.Pointer(listAddress)) return;
    std::string format;
    if (!ReadTargetString(formatAddress, format)) return;
    // The argument-list object holds the address of the first argument in
    // its first pointer-sized word.
    uint64_t firstArgument = 0;
    uint64_t cursor = listAddress;
    if (!Guarded(instance_, [&] { return SIM_ReadPointerArg(instance_, &cursor, 1, &firstArgument) == 0; })) return;
    Output(FormatPrintf(format, firstArgument));
}

// Formats with the host's snprintf, one conversion at a time, fetching each argument from target
// memory at the target's width. The cursor is shared by all conversions, so arguments must be read
// in the order of the format.
std::string SemihostService::FormatPrintf(const std::string& format, uint64_t argumentAddress) {
    std::string out;
    uint64_t cursor = argumentAddress;
    const bool rv64 = (SIM_GetArchFlags(instance_) & kArchFlagRv64) != 0;
    const unsigned longBits = rv64 ? 64 : 32;  // int is 32 bits on every core

    // The number of 'l's selects the read: none is an int, one is a long of the target's width,
    // and two read the same raw 64 bits as a double does.
    auto readArgument = [&](unsigned longs, uint64_t& value, unsigned& bits) {
        return Guarded(instance_, [&] {
            if (longs == 0) {
                bits = 32;
                return SIM_ReadIntArg(instance_, &cursor, 1, &value) == 0;
            }
            if (longs == 1) {
                bits = longBits;
                return SIM_ReadLongArg(instance_, &cursor, 1, &value) == 0;
            }
            bits = 64;
            return SIM_ReadDoubleArg(instance_, &cursor, 1, &value) == 0;
        });
    };

    size_t i = 0;
    while (i < format.size()) {
        const char c = format[i];
        if (c != '%') {
            out += c;
            ++i;
            continue;
        }
        const size_t conversionStart = i++;
        // Collects flags, width and precision but not the 'l's, as values are widened to 64 bits
        // and the host's own "ll" is added later: "%-5ld" becomes "%-5lld". Characters outside the
        // accepted set, such as '*' or a space, end the collection and are then refused as a
        // conversion.
        std::string directive = "%";
        unsigned longs = 0;
        while (i < format.size()) {
            const char f = format[i];
            if (f == 'l') {
                ++longs;
            } else if (f == '+' || f == '-' || f == '.' || f == '#' || (f >= '0' && f <= '9')) {
                directive += f;
            } else {
                break;
            }
            ++i;
        }
        // A format that ends in the middle of a conversion has nothing to convert.
        bool unsupported = i >= format.size();
        // Room for 299 characters and the zero byte; snprintf cuts longer conversions off, so
        // "%400d" yields 299 characters.
        char chunk[kMaxConversionLength + 1] = {};
        if (!unsupported) {
            const char conversion = format[i];
            // Only a bare "%%" is a percent sign; "%5%" ends up as unsupported.
            const bool nothingCollected = i == conversionStart + 1;
            if (conversion == '%' && nothingCollected) {
                std::strcpy(chunk, "%");
            } else if (conversion == 's') {
                uint64_t address = 0;
                std::string text;
                uint64_t pointer = 0;
                const bool ok = Guarded(instance_, [&] { return SIM_ReadPointerArg(instance_, &cursor, 1, &pointer) == 0; });
                address = pointer;
                if (ok && ReadTargetString(address, text)) {
                    std::snprintf(chunk, sizeof chunk, (directive + "s").c_str(), text.c_str());
                } else {
                    unsupported = true;
                }
            } else if (std::strchr("duoxXc", conversion) && conversion != '\0' && longs <= 2) {
                uint64_t value = 0;
                unsigned bits = 32;
                if (!readArgument(longs, value, bits)) {
                    unsupported = true;
                } else {
                    // Clears whatever lies above the argument's width. The test is needed because
                    // shifting a 64-bit value by 64 is undefined.
                    if (bits < 64) value &= (1ull << bits) - 1;
                    if (conversion == 'c') {
                        std::snprintf(chunk, sizeof chunk, (directive + "c").c_str(), static_cast<int>(value & 0xFF));
                    } else if (conversion == 'd') {
                        int64_t signedValue = static_cast<int64_t>(value);
                        // Extends the sign to 64 bits: the 32-bit value 0xFFFFFFFE has bit 31 set,
                        // becomes 0xFFFFFFFFFFFFFFFE and prints as -2.
                        if (bits < 64 && (value >> (bits - 1)) & 1) signedValue = static_cast<int64_t>(value | ~((1ull << bits) - 1));
                        std::snprintf(chunk, sizeof chunk, (directive + "lld").c_str(), static_cast<long long>(signedValue));
                    } else {
                        std::snprintf(chunk, sizeof chunk, (directive + "ll" + conversion).c_str(),
                                      static_cast<unsigned long long>(value));
                    }
                }
            } else if (conversion == 'f') {
                uint64_t raw = 0;
                const bool ok = Guarded(instance_, [&] { return SIM_ReadDoubleArg(instance_, &cursor, 1, &raw) == 0; });
                if (ok) {
                    double d = 0;
                    std::memcpy(&d, &raw, sizeof d);
                    std::snprintf(chunk, sizeof chunk, (directive + "f").c_str(), d);
                } else {
                    unsupported = true;
                }
            } else {
                unsupported = true;
            }
        }
        if (unsupported) {
            // Formatting stops here, because the size of the argument is unknown and later ones
            // could not be located. The rest of the format is copied as it stands: "a=%d b=%q
            // c=%d" ends in "%q c=%d".
            out.append(format, conversionStart, std::string::npos);
            break;
        }
        out += chunk;
        ++i;
    }
    return out;
}

// Lays out an argv array in the target's buffer: the pointers from the start upwards, the strings
// from the end downwards. Returns the argument count, or 0 on failure, when part of the buffer may
// already have been written.
int64_t SemihostService::ArgumentVector(uint64_t parameter) {
    ParameterBlock block(instance_, parameter);
    uint64_t buffer = 0, size = 0;
    if (!block.Pointer(buffer) || !block.Int(size)) return 0;
    if (size < 32) return 0;
    const uint64_t pointerSize = (SIM_GetArchFlags(instance_) & kArchFlagRv64) ? 8 : 4;
    const uint64_t count = arguments_.size();
    // Leaves room for the closing null pointer as well. On a 32-bit target with two arguments and
    // a buffer at 0x1000, the pointers end at 0x100C.
    const uint64_t pointerAreaEnd = buffer + (count + 1) * pointerSize;
    uint64_t top = buffer + size;  // strings grow downwards from the end
    for (uint64_t k = 0; k < count; ++k) {
        const std::string& argument = arguments_[k];
        const uint64_t length = argument.size() + 1;
        // The first test keeps top - length from falling below the buffer or wrapping, and the
        // second keeps the strings clear of the pointers.
        if (top - buffer < length || top - length < pointerAreaEnd) return 0;
        // With a size of 64 at 0x1000, "prog" takes 5 bytes and lands at 0x103B, then "x" takes 2
        // and lands at 0x1039.
        top -= length;
        if (SIM_WriteMemory(instance_, top, static_cast<int>(length), argument.c_str()) != 0) return 0;
        uint64_t slot = buffer + k * pointerSize;
        if (!Guarded(instance_, [&] { return SIM_WritePointerArgAt(instance_, &slot, top) == 0; })) return 0;
    }
    // The null pointer behind the last argument ends the array; pointerAreaEnd has kept its place
    // free of strings.
    uint64_t slot = buffer + count * pointerSize;
    if (!Guarded(instance_, [&] { return SIM_WritePointerArgAt(instance_, &slot, 0) == 0; })) return 0;
    return static_cast<int64_t>(count);
}
