#pragma once
/// The standalone semihosting service: in standalone mode no debugger is
/// attached, so the target's semihosting requests (console output, files
/// below a configured folder, command line and argument vector, a formatted
/// print, exit) are served by kelvo-sim itself. While the service exists it
/// is the simulator's semihosting handler; the core calls it synchronously
/// from the run, on the thread that runs the simulation.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

struct SimInstance;

/// Semihosting operation numbers served here.
enum SemihostOperation : uint32_t {
    SEMIHOST_SYS_OPEN = 0x01,
    SEMIHOST_SYS_CLOSE = 0x02,
    SEMIHOST_SYS_WRITEC = 0x03,
    SEMIHOST_SYS_WRITE0 = 0x04,
    SEMIHOST_SYS_WRITE = 0x05,
    SEMIHOST_SYS_READ = 0x06,
    SEMIHOST_SYS_READC = 0x07,
    SEMIHOST_SYS_ISERROR = 0x08,
    SEMIHOST_SYS_ISTTY = 0x09,
    SEMIHOST_SYS_SEEK = 0x0A,
    SEMIHOST_SYS_FLEN = 0x0C,
    SEMIHOST_SYS_REMOVE = 0x0E,
    SEMIHOST_SYS_CLOCK = 0x10,
    SEMIHOST_SYS_TIME = 0x11,
    SEMIHOST_SYS_ERRNO = 0x13,
    SEMIHOST_SYS_GET_CMDLINE = 0x15,
    SEMIHOST_SYS_EXIT = 0x18,
    SEMIHOST_SYS_EXIT_EXTENDED = 0x20,
    SEMIHOST_SYS_ELAPSED = 0x30,
    SEMIHOST_SYS_TICKFREQ = 0x31,
    SEMIHOST_PRINTF = 0x40,
    SEMIHOST_ARGV = 0x54,
};

class SemihostService {
public:
    /// Receives console output of the target (a NUL-terminated text).
    using OutputFunction = void (*)(const char* text, void* context);

    /// Installs the service as the instance's semihosting handler.
    explicit SemihostService(SimInstance* instance);
    /// Removes the handler; files still open are closed.
    ~SemihostService();
    SemihostService(const SemihostService&) = delete;
    SemihostService& operator=(const SemihostService&) = delete;

    /// The folder that file operations are confined to; empty: no file access.
    void SetFileRoot(const std::filesystem::path& root);
    /// The target's command line (argument 0 first); copied.
    void SetArguments(const std::vector<std::string>& arguments);
    void SetOutput(OutputFunction function, void* context);

    /// Serves one operation; *result is the value for the target. Returns 1
    /// (stop: the application exits with *result as its code) or 0 (continue).
    int HandleOperation(uint32_t operation, uint64_t parameter, uint64_t* result);

    /// Reads a NUL-terminated text in 32-byte chunks; false when a chunk
    /// yields no byte or more than 512 characters collect without a NUL.
    bool ReadTargetString(uint64_t address, std::string& out);
    /// Formats a target format text with arguments from target memory,
    /// starting at `argumentAddress`.
    std::string FormatPrintf(const std::string& format, uint64_t argumentAddress);

    static constexpr int kFileSlots = 8;  ///< handles 3 to 10
    static constexpr int kFirstFileHandle = 3;
    /// Handle of ":semihosting-features": positive, because newlib takes every
    /// negative handle for a failed open.
    static constexpr uint32_t kFeaturesHandle = kFirstFileHandle + kFileSlots;

private:
    static int OnSemihost(uint32_t operation, uint64_t parameter, uint64_t* result, void* context);

    void Output(const std::string& text);
    FILE* FileForHandle(uint64_t handle) const;
    /// The host path of a target file name, confined to the file root;
    /// false when the name may not be used.
    bool ResolveTargetPath(const std::string& name, std::filesystem::path& resolved, bool forRemoval) const;

    int64_t Open(uint64_t parameter);
    int64_t Close(uint64_t parameter);
    int64_t WriteC(uint64_t parameter);
    int64_t Write0(uint64_t parameter);
    int64_t Write(uint64_t parameter);
    int64_t Read(uint64_t parameter);
    int64_t ReadConsole(uint64_t buffer, uint64_t length);
    int64_t ReadC();
    int64_t IsError(uint64_t parameter);
    /// Records the error for SYS_ERRNO (0 keeps the last one) and gives the failure result.
    int64_t Failed(int error);
    int64_t Seek(uint64_t parameter);
    int64_t FileLength(uint64_t parameter);
    int64_t Remove(uint64_t parameter);
    int64_t GetCommandLine(uint64_t parameter);
    int64_t IsTty(uint64_t parameter);
    int64_t Elapsed(uint64_t parameter);
    uint64_t ExitCode(uint64_t parameter);
    uint64_t ExtendedExitCode(uint64_t parameter);
    void Printf(uint64_t parameter);
    int64_t ArgumentVector(uint64_t parameter);

    SimInstance* instance_;
    /// When the service was made (the run's start), on the monotonic clock in
    /// nanoseconds: SYS_CLOCK and SYS_ELAPSED count from it.
    uint64_t startNs_;
    std::vector<std::string> arguments_;
    std::filesystem::path fileRoot_;
    OutputFunction output_ = nullptr;
    void* outputContext_ = nullptr;
    FILE* files_[kFileSlots] = {};
    uint32_t featuresPosition_ = 0;  ///< read position in kFeatures
    /// SYS_ERRNO: the host's error number of the last failed call (EBADF for a handle
    /// that is no file's), 0 before any failure.
    int64_t errno_ = 0;
};
