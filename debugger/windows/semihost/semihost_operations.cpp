// The single semihosting operations: host files (confined to the root folder
// unless the user agrees for that one file), console output and input, the
// features file, clock, command line and exit.
#include <QDateTime>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "semihost_service.h"
#include "semihost_settings.h"
#include "sys_targetpath.h"

namespace fs = std::filesystem;

namespace {

constexpr uint64_t kSemihostOperationsNone = ~uint64_t{0};
// The features file's handle is positive: newlib's open takes every negative handle
// for a failure, and never learns of the extended exit. Host descriptors (the other
// handles) stay far below it.
constexpr uint32_t kTtyHandle = 0xFFFFFF00u, kFeaturesHandle = 0x7FFFFFF0u;
// "SHFB", then feature byte 0: bit 0 extended exit (the exit code reaches the host on
// 32-bit targets), bit 1 ":tt" opens standard output and error (without it newlib 3.3
// leaves them unopened).
constexpr uint8_t kFeatures[6] = {0x53, 0x48, 0x46, 0x42, 0x03, 0x00};
constexpr uint32_t kReadPiece = 32767, kWritePiece = 4095, kLineSize = 256;

bool IsConsole(uint32_t h) { return h <= 2 || h == kTtyHandle; }

/// Target bytes as text: up to the first zero byte, 8-bit characters.
QString Latin1Text(const uint8_t* data, size_t n) {
    size_t end = 0;
    while (end < n && data[end]) ++end;
    return QString::fromLatin1(reinterpret_cast<const char*>(data), qsizetype(end));
}

/// The host flags of an ARM open mode: O_ flags, and the permission bits.
bool MapOpenMode(uint32_t mode, bool exists, int* flags, int* hostMode) {
    switch (mode) {
    case 0: case 1: *flags = O_RDONLY, *hostMode = SH_MODE_READ; break;
    case 2: case 3: *flags = O_RDWR, *hostMode = SH_MODE_READ | SH_MODE_WRITE; break;
    case 4: case 5: *flags = O_WRONLY | O_CREAT | O_TRUNC, *hostMode = SH_MODE_WRITE | SH_MODE_TRUNCATE; break;
    case 6: case 7: *flags = O_RDWR | O_CREAT | O_TRUNC, *hostMode = SH_MODE_READ | SH_MODE_WRITE | SH_MODE_TRUNCATE; break;
    case 8: case 9: *flags = O_WRONLY | O_CREAT | O_APPEND, *hostMode = SH_MODE_WRITE | SH_MODE_APPEND; break;
    // "a+": reads anywhere, writes at the end (as the C library and QEMU do).
    case 10: case 11: *flags = O_RDWR | O_CREAT | O_APPEND, *hostMode = SH_MODE_READ | SH_MODE_WRITE | SH_MODE_APPEND; break;
    default: *hostMode = 0; return false;
    }
    if (mode <= 3 && !exists) {
        *hostMode = 0;
        return false;
    }
    return true;
}

}  // namespace

CSemiHost::Status CSemiHost::Run(int op, uint64_t p) {
    switch (op) {
    case SH_OP_IS_CONNECTED: return {1, 0};
    case SH_OP_OPEN: return SysOpen(p);
    case SH_OP_CLOSE: return SysClose(p);
    case SH_OP_WRITEC: return SysWriteC(p);
    case SH_OP_WRITE0: return SysWrite0(p);
    case SH_OP_WRITE: return SysWrite(p);
    case SH_OP_READ: return SysRead(p);
    case SH_OP_READC: return SysReadC();
    case SH_OP_ISERROR: return {0, 0};
    case SH_OP_ISTTY: return SysIsTty(p);
    case SH_OP_SEEK: return SysSeek(p);
    case SH_OP_FLEN: return SysFlen(p);
    case SH_OP_TMPNAM:
        Error(QStringLiteral("Command SYS_TMPNAM failed: declined for security reasons."));
        return {kSemihostOperationsNone, 0};
    case SH_OP_REMOVE: return SysRemove(p);
    case SH_OP_RENAME: return SysRename(p);
    case SH_OP_CLOCK:
        // Hundredths of a second since the service started: small enough for a
        // 32-bit target for well over a year.
        return {uint64_t(QDateTime::currentMSecsSinceEpoch() - startMs_) / 10, 0};
    case SH_OP_TIME: return {uint64_t(QDateTime::currentSecsSinceEpoch()), 0};
    case SH_OP_SYSTEM:
        Error(QStringLiteral("Command SYS_SYSTEM failed: target tries to pass a command to host command "
                             "interpreter. Declined for security reasons."));
        return {kSemihostOperationsNone, 0};
    case SH_OP_ERRNO: return {uint64_t(errno_), 0};
    case SH_OP_GET_CMDLINE: return SysGetCmdLine(p);
    case SH_OP_HEAPINFO: Error(QStringLiteral("Command SYS_HeapInfo not implemented.")); return {0, 0};
    case SH_OP_EXIT: return SysExit(p);
    case SH_OP_EXIT_EXTENDED: return SysExitExtended(p);
    case SH_OP_ELAPSED: Error(QStringLiteral("Command SYS_ELAPSED failed: command is not supported.")); return {kSemihostOperationsNone, 0};
    case SH_OP_TICKFREQ: Error(QStringLiteral("Command SYS_TICKFREQ failed: command not supported.")); return {kSemihostOperationsNone, 0};
    case SH_OP_WRITEF: return SysWriteF(p);
    default:
        Error(QStringLiteral("unsupported semihosting opcode ") + QString::number(op));
        return {kSemihostOperationsNone, 0};
    }
}

// ---- target memory ---------------------------------------------------------------------

bool CSemiHost::ReadWords(uint64_t addr, int count, uint64_t* words) {
    const uint32_t size = target_->WordSize() == 8 ? 8 : 4;
    for (int i = 0; i < count; ++i) {
        if (aborted_) return false;
        uint8_t b[8] = {};
        if (!target_->Read(addr + uint64_t(i) * size, b, size)) return false;
        uint64_t v = 0;
        const bool big = target_->BigEndian();
        for (uint32_t k = 0; k < size; ++k) v = v << 8 | b[big ? k : size - 1 - k];
        words[i] = v;
    }
    return true;
}

bool CSemiHost::WriteWord(uint64_t addr, uint64_t value) {
    const uint32_t size = target_->WordSize() == 8 ? 8 : 4;
    uint8_t b[8];
    const bool big = target_->BigEndian();
    for (uint32_t k = 0; k < size; ++k) b[big ? size - 1 - k : k] = uint8_t(value >> (8 * k));
    return target_->Write(addr, b, size);
}

bool CSemiHost::ReadName(uint64_t addr, uint64_t length, QByteArray* name) {
    QByteArray bytes(qsizetype(length), '\0');
    if (length && !target_->Read(addr, reinterpret_cast<uint8_t*>(bytes.data()), uint32_t(length))) return false;
    const qsizetype zero = bytes.indexOf('\0');
    *name = zero >= 0 ? bytes.left(zero) : bytes;
    return true;
}

// ---- host paths ----------------------------------------------------------------------

bool CSemiHost::HostPath(int op, const QByteArray& name, const QString& phrase, fs::path* path) {
    const fs::path root = FileRoot();
    const std::string n = name.toStdString();
    fs::path resolved;
    if (!root.empty() && SYS_ConfineTargetPath(root, n, resolved, op == SH_OP_REMOVE)) {
        *path = resolved;
        return true;
    }
    // Outside the root (or no root): only for this one file, when the user agrees.
    const QString shown = EscapeSemihostName(QString::fromLocal8Bit(name));
    const QString rootText = root.empty() ? QStringLiteral("(none)") : QString::fromStdString(root.string());
    if (!sink_->ConfirmOutsideRoot(phrase, shown, rootText)) {
        Error(QStringLiteral("Command ") + SemihostOpName(op) + QStringLiteral(" not executed: \"") + shown +
              QStringLiteral("\" lies outside ") + rootText + QStringLiteral(", rejected by user."));
        return false;
    }
    const fs::path given(n);
    *path = given.is_absolute() || root.empty() ? given : root / given;
    return true;
}

// ---- files -------------------------------------------------------------------------------

CSemiHost::Status CSemiHost::SysOpen(uint64_t p) {
    uint64_t w[3];
    if (!ReadWords(p, 3, w)) {
        Error(QStringLiteral("Command SYS_OPEN failed: target memory could not be read."));
        return {kSemihostOperationsNone, 0};
    }
    if (w[2] >= 255) {
        Error(QStringLiteral("Command SYS_OPEN failed: max. file name size exceeded."));
        return {kSemihostOperationsNone, 0};
    }
    QByteArray name;
    if (!ReadName(w[0], w[2], &name)) {
        Error(QStringLiteral("Command SYS_OPEN failed: target memory could not be read."));
        return {kSemihostOperationsNone, 0};
    }
    const uint32_t mode = uint32_t(w[1]);
    if (name == ":tt") return {kTtyHandle, 0};
    if (name == ":semihosting-features") {
        if (mode > 1) {
            Error(QStringLiteral("Command SYS_OPEN failed: Invalid mode flags for request of supported features."));
            return {kSemihostOperationsNone, 0};
        }
        featuresPos_ = 0;
        return {kFeaturesHandle, 0};
    }
    // Where the name leads, before anything is asked: whether it exists decides the mode.
    fs::path path;
    const fs::path root = FileRoot();
    const bool inside = !root.empty() && SYS_ConfineTargetPath(root, name.toStdString(), path, false);
    if (!inside) path = fs::path(name.toStdString()).is_absolute() || root.empty() ? fs::path(name.toStdString())
                                                                                  : root / name.toStdString();
    std::error_code ec;
    int flags = 0, hostMode = 0;
    const bool access = MapOpenMode(mode, fs::exists(path, ec), &flags, &hostMode);
    if (SemihostSettings::CheckPermission(SH_OP_OPEN, hostMode, QString::fromLocal8Bit(name), QString()) != 1)
        return {kSemihostOperationsNone, 0};
    int fd = -1;
    if (access) {
        const bool reads = hostMode & SH_MODE_READ, writes = hostMode & SH_MODE_WRITE;
        const QString phrase = QStringLiteral("open a file for ") +
                               (reads && writes ? QStringLiteral("reading and writing")
                                                : reads ? QStringLiteral("reading") : QStringLiteral("writing"));
        if (!inside && !HostPath(SH_OP_OPEN, name, phrase, &path)) return {kSemihostOperationsNone, 0};
        fd = ::open(path.c_str(), flags | O_CLOEXEC, 0666);
    }
    if (fd < 0) {
        errno_ = access ? errno : ENOENT;
        Error(QStringLiteral("Command SYS_OPEN failed: file could not be opened."));
        return {kSemihostOperationsNone, 0};
    }
    if (files_.contains(fd)) ::close(files_.value(fd));
    files_.insert(fd, fd);
    return {uint64_t(uint32_t(fd)), 0};
}

CSemiHost::Status CSemiHost::SysClose(uint64_t p) {
    uint64_t h;
    if (!ReadWords(p, 1, &h)) {
        Error(QStringLiteral("Command SYS_CLOSE failed: target memory could not be read."));
        return {kSemihostOperationsNone, 0};
    }
    const int32_t handle = int32_t(uint32_t(h));
    // The console is never really open: the C library closes it at exit.
    if (uint32_t(handle) == kFeaturesHandle || IsConsole(uint32_t(handle))) return {0, 0};
    if (!files_.contains(handle)) {
        errno_ = EBADF;
        Error(QStringLiteral("Command SYS_CLOSE failed: invalid file handle."));
        return {kSemihostOperationsNone, 0};
    }
    ::close(files_.take(handle));
    return {0, 0};
}

CSemiHost::Status CSemiHost::SysWriteC(uint64_t p) {
    uint8_t c = 0;
    if (!target_->Read(p, &c, 1)) Error(QStringLiteral("Command SYS_WRITEC failed: target memory could not be read."));
    else sink_->Output(Latin1Text(&c, 1), false);
    return {0, 0};
}

CSemiHost::Status CSemiHost::SysWrite0(uint64_t p) {
    uint64_t at = p;
    for (bool done = false; !done && !aborted_;) {
        QByteArray line;
        // A piece that cannot be read whole (the text ends near the end of
        // readable memory) is tried again at half the size.
        uint32_t piece = 128;
        bool failed = false;
        while (line.size() < qsizetype(kLineSize)) {
            uint8_t b[128];
            const uint32_t n = std::min<uint32_t>(piece, kLineSize - uint32_t(line.size()));
            if (!target_->Read(at, b, n)) {
                if (piece == 1) {
                    failed = true;
                    break;
                }
                piece /= 2;
                continue;
            }
            const uint8_t* zero = static_cast<const uint8_t*>(std::memchr(b, 0, n));
            line.append(reinterpret_cast<const char*>(b), zero ? qsizetype(zero - b) : qsizetype(n));
            at += n;
            if (zero) {
                done = true;
                break;
            }
        }
        if (!line.isEmpty()) sink_->Output(QString::fromLatin1(line), false);
        if (failed) break;
    }
    return {0, 0};
}

CSemiHost::Status CSemiHost::SysWrite(uint64_t p) {
    uint64_t w[3];
    if (!ReadWords(p, 3, w)) {
        Error(QStringLiteral("Command SYS_WRITE failed: target memory could not be read."));
        return {kSemihostOperationsNone, 0};
    }
    const uint32_t handle = uint32_t(w[0]);
    const int64_t length = int64_t(int32_t(uint32_t(w[2])));
    if (target_->WordSize() == 8 ? int64_t(w[2]) <= 0 : length <= 0) return {0, 0};
    const bool console = IsConsole(handle);
    if (!console && !files_.contains(int32_t(handle))) {
        errno_ = EBADF;
        Error(QStringLiteral("Command SYS_WRITE failed: invalid file handle."));
        return {kSemihostOperationsNone, 0};
    }
    uint64_t left = target_->WordSize() == 8 ? w[2] : uint64_t(length);
    uint64_t at = w[1];
    std::vector<uint8_t> buffer(kWritePiece);
    while (left && !aborted_) {
        const uint32_t n = uint32_t(std::min<uint64_t>(left, kWritePiece));
        if (!target_->Read(at, buffer.data(), n)) {
            Error(QStringLiteral("Command SYS_WRITE failed: target memory could not be read."));
            return {kSemihostOperationsNone, 0};
        }
        if (console) {
            sink_->Output(Latin1Text(buffer.data(), n), handle == 2);
        } else {
            const ssize_t written = ::write(files_.value(int32_t(handle)), buffer.data(), n);
            if (written < 0) errno_ = errno;
            if (written > 0) left -= uint64_t(written), at += uint64_t(written);
            if (written != ssize_t(n)) break;
            continue;
        }
        left -= n;
        at += n;
    }
    return {left, 0};
}

CSemiHost::Status CSemiHost::SysRead(uint64_t p) {
    uint64_t w[3];
    if (!ReadWords(p, 3, w)) {
        Error(QStringLiteral("Semihosting Command SYS_READ failed: target memory could not be read."));
        return {kSemihostOperationsNone, 0};
    }
    const uint32_t handle = uint32_t(w[0]);
    const uint64_t addr = w[1];
    const uint64_t length = target_->WordSize() == 8 ? w[2] : uint64_t(int64_t(int32_t(uint32_t(w[2]))));
    if (int64_t(length) <= 0) return {0, 0};
    if (IsConsole(handle)) {
        if (!inputRest_.isEmpty()) return {TakeInput(addr, length), 0};
        if (SemihostSettings::GetNumber(QStringLiteral("InputViaTerminal")) == 1) {
            pendingAddr_ = addr;
            pendingLength_ = length;
            waitingForInput_ = true;
            Note(QStringLiteral("Semihosting input request started"));
            sink_->WaitForInput();
            return {0, 1};
        }
        QString text;
        if (!sink_->AskLine(int(std::min<uint64_t>(length, 0x7FFFFFFF)), &text) || text.isEmpty()) return {kSemihostOperationsNone, 0};
        return {uint64_t(WriteInputText(text.toUtf8(), addr, length)), 0};
    }
    if (handle == kFeaturesHandle) {
        const uint64_t n = std::min<uint64_t>(length, sizeof kFeatures - featuresPos_);
        if (n) target_->Write(addr, kFeatures + featuresPos_, uint32_t(n));
        featuresPos_ += uint32_t(n);
        return {length - n, 0};
    }
    if (!files_.contains(int32_t(handle))) {
        errno_ = EBADF;
        Error(QStringLiteral("Command SYS_READ failed: invalid file handle."));
        return {kSemihostOperationsNone, 0};
    }
    const int fd = files_.value(int32_t(handle));
    uint64_t left = length, at = addr;
    std::vector<uint8_t> buffer(kReadPiece);
    while (left && !aborted_) {
        const ssize_t got = ::read(fd, buffer.data(), size_t(std::min<uint64_t>(left, kReadPiece)));
        if (got < 0) errno_ = errno;
        if (got <= 0) break;
        target_->Write(at, buffer.data(), uint32_t(got));
        left -= uint64_t(got);
        at += uint64_t(got);
    }
    return {left, 0};
}

CSemiHost::Status CSemiHost::SysReadC() {
    if (!inputRest_.isEmpty()) return {TakeInputChar(), 0};
    if (SemihostSettings::GetNumber(QStringLiteral("InputViaTerminal")) == 1) {
        waitingForInput_ = true;
        Note(QStringLiteral("Semihosting input request started"));
        sink_->WaitForInput();
        return {0, 1};
    }
    QChar c;
    if (!sink_->AskChar(&c) || c.isNull()) return {kSemihostOperationsNone, 0};
    return {LineCharacter(QString(c)), 0};
}

CSemiHost::Status CSemiHost::SysIsTty(uint64_t p) {
    uint64_t h;
    if (!ReadWords(p, 1, &h)) {
        Error(QStringLiteral("Command SysIsTty failed: target memory could not be read."));
        return {kSemihostOperationsNone, 0};
    }
    const uint32_t handle = uint32_t(h);
    return {handle == kTtyHandle || handle == 1 ? 1u : 0u, 0};
}

CSemiHost::Status CSemiHost::SysSeek(uint64_t p) {
    uint64_t w[2];
    if (!ReadWords(p, 2, w)) {
        Error(QStringLiteral("Command SYS_SEEK failed: target memory could not be read."));
        return {kSemihostOperationsNone, 0};
    }
    const uint32_t handle = uint32_t(w[0]);
    if (handle == kFeaturesHandle) {
        if (w[1] < sizeof kFeatures) {
            featuresPos_ = uint32_t(w[1]);
            return {0, 0};
        }
        Error(QStringLiteral("Command SYS_SEEK failed. Could not seek position."));
        return {kSemihostOperationsNone, 0};
    }
    if (!files_.contains(int32_t(handle))) {
        errno_ = EBADF;
        Error(QStringLiteral("Command SYS_SEEK failed: invalid file handle."));
        return {kSemihostOperationsNone, 0};
    }
    if (::lseek(files_.value(int32_t(handle)), off_t(w[1]), SEEK_SET) < 0) {
        errno_ = errno;
        Error(QStringLiteral("Command SYS_SEEK failed. Could not seek position."));
        return {kSemihostOperationsNone, 0};
    }
    return {0, 0};
}

CSemiHost::Status CSemiHost::SysFlen(uint64_t p) {
    uint64_t h;
    if (!ReadWords(p, 1, &h)) {
        Error(QStringLiteral("Command SYS_FLEN failed: target memory could not be read."));
        return {kSemihostOperationsNone, 0};
    }
    const uint32_t handle = uint32_t(h);
    if (IsConsole(handle)) return {0, 0};
    if (handle == kFeaturesHandle) return {sizeof kFeatures, 0};
    struct stat st {};
    if (!files_.contains(int32_t(handle)) || ::fstat(files_.value(int32_t(handle)), &st) != 0) {
        errno_ = EBADF;
        Error(QStringLiteral("Command SYS_FLEN failed: invalid file handle."));
        return {kSemihostOperationsNone, 0};
    }
    return {uint64_t(uint32_t(st.st_size)), 0};
}

CSemiHost::Status CSemiHost::SysRemove(uint64_t p) {
    uint64_t w[2];
    QByteArray name;
    if (!ReadWords(p, 2, w)) {
        Error(QStringLiteral("Command SYS_REMOVE failed: target memory could not be read."));
        return {kSemihostOperationsNone, 0};
    }
    if (w[1] >= 255) {
        Error(QStringLiteral("Command SYS_REMOVE failed: max. file name size exceeded."));
        return {kSemihostOperationsNone, 0};
    }
    if (!ReadName(w[0], w[1], &name)) {
        Error(QStringLiteral("Command SYS_REMOVE failed: target memory could not be read."));
        return {kSemihostOperationsNone, 0};
    }
    if (SemihostSettings::CheckPermission(SH_OP_REMOVE, 0, QString::fromLocal8Bit(name), QString()) != 1)
        return {kSemihostOperationsNone, 0};
    fs::path path;
    if (!HostPath(SH_OP_REMOVE, name, QStringLiteral("remove a file"), &path)) return {kSemihostOperationsNone, 0};
    if (::unlink(path.c_str()) != 0) {
        errno_ = errno;
        Error(QStringLiteral("Command SYS_REMOVE failed. File could not be removed, possibly because it does not exist."));
        return {kSemihostOperationsNone, 0};
    }
    return {0, 0};
}

CSemiHost::Status CSemiHost::SysRename(uint64_t p) {
    uint64_t w[4];
    if (!ReadWords(p, 4, w)) {
        Error(QStringLiteral("Command SYS_RENAME failed: target memory could not be read."));
        return {kSemihostOperationsNone, 0};
    }
    if (w[1] > 254 || w[3] > 254) {
        Error(QStringLiteral("Command SYS_RENAME failed: max. file name size exceeded."));
        return {kSemihostOperationsNone, 0};
    }
    QByteArray from, to;
    if (!ReadName(w[0], w[1], &from) || !ReadName(w[2], w[3], &to)) {
        Error(QStringLiteral("Command SYS_RENAME failed: target memory could not be read."));
        return {kSemihostOperationsNone, 0};
    }
    if (SemihostSettings::CheckPermission(SH_OP_RENAME, 0, QString::fromLocal8Bit(to), QString::fromLocal8Bit(from)) != 1)
        return {kSemihostOperationsNone, 0};
    fs::path fromPath, toPath;
    if (!HostPath(SH_OP_RENAME, from, QStringLiteral("rename a file"), &fromPath) ||
        !HostPath(SH_OP_RENAME, to, QStringLiteral("rename a file"), &toPath))
        return {kSemihostOperationsNone, 0};
    std::error_code ec;
    if (fs::exists(toPath, ec)) {
        if (!sink_->ConfirmOverwrite(EscapeSemihostName(QString::fromLocal8Bit(to)))) {
            Error(QStringLiteral("Command SYS_RENAME rejected by user."));
            return {kSemihostOperationsNone, 0};
        }
        ::unlink(toPath.c_str());
    }
    if (::rename(fromPath.c_str(), toPath.c_str()) != 0) {
        errno_ = errno;
        Error(QStringLiteral("Command SYS_RENAME failed. File could not be renamed, possibly because a file with the "
                             "destination name already exists."));
        return {kSemihostOperationsNone, 0};
    }
    return {0, 0};
}

// ---- command line, exit, formatted output -----------------------------------------------

CSemiHost::Status CSemiHost::SysGetCmdLine(uint64_t p) {
    const QByteArray line = SemihostSettings::GetText(QStringLiteral("TargetCmdLine")).toUtf8();
    if (line.isEmpty()) {
        Error(QStringLiteral("Command SYS_GetCmdLine failed: command line was not specified."));
        return {kSemihostOperationsNone, 0};
    }
    uint64_t w[2];
    if (!ReadWords(p, 2, w)) {
        Error(QStringLiteral("Command SYS_GetCmdLine failed: target memory could not be read."));
        return {kSemihostOperationsNone, 0};
    }
    // The line and its zero byte must fit: a cut line would be taken for the whole one.
    const uint64_t count = uint64_t(line.size()) + 1;
    if (w[1] < count) {
        Error(QStringLiteral("Command SYS_GetCmdLine failed: invalid buffer size."));
        return {kSemihostOperationsNone, 0};
    }
    const QByteArray bytes = line + '\0';
    target_->Write(w[0], reinterpret_cast<const uint8_t*>(bytes.constData()), uint32_t(bytes.size()));
    WriteWord(p + (target_->WordSize() == 8 ? 8 : 4), uint64_t(line.size()));
    return {0, 0};
}

CSemiHost::Status CSemiHost::SysExit(uint64_t p) {
    uint64_t code = p;
    // A 64-bit target always passes the block {reason, subcode}, wherever it lies.
    if (p >= 0x200000 || target_->WordSize() == 8) {
        uint64_t w[2];
        if (!ReadWords(p, 2, w)) {
            Error(QStringLiteral("Command SysExit failed: target memory could not be read."));
            return {kSemihostOperationsNone, 0};
        }
        code = w[0] == 0x20026 ? w[1] : w[0];
    }
    Note(QStringLiteral("Target application exited with exit code (0x%1).").arg(QString::number(code, 16).toUpper()));
    return {code, 0};
}

CSemiHost::Status CSemiHost::SysExitExtended(uint64_t p) {
    uint64_t w[2];
    if (!ReadWords(p, 2, w)) return {kSemihostOperationsNone, 0};
    uint64_t code;
    if (w[0] == 0x20026) code = w[1];
    else if ((w[0] >= 0x20000 && w[0] <= 0x20007) || (w[0] >= 0x20020 && w[0] <= 0x20029)) code = w[0];
    else return {kSemihostOperationsNone, 0};
    Note(QStringLiteral("Target application exited with code (0x%1).").arg(QString::number(uint32_t(code), 16).toUpper()));
    return {code, 0};
}

CSemiHost::Status CSemiHost::SysWriteF(uint64_t p) {
    uint64_t w[2], argAddr;
    if (!ReadWords(p, 2, w)) return {kSemihostOperationsNone, 0};
    if (!ReadWords(w[1], 1, &argAddr)) {
        Error(QStringLiteral("Command SYS_WRITEF failed: argument block address could not be read from target memory @ 0x") +
              QString::number(p, 16).toUpper());
        return {kSemihostOperationsNone, 0};
    }
    if (!layoutReady_) return {kSemihostOperationsNone, 0};
    char buffer[512] = {};
    struct Context {
        CSemiHost* self;
    } context{this};
    TargetPrintfOutput out{buffer, int32_t(sizeof buffer), 0, 0,
                           [](TargetPrintfOutput* o) {
                               auto* self = static_cast<Context*>(o->context)->self;
                               const QByteArray piece(o->buffer, o->length);
                               const qsizetype zero = piece.indexOf('\0');
                               const QByteArray text = zero >= 0 ? piece.left(zero) : piece;
                               if (!text.isEmpty()) self->sink_->Output(QString::fromLatin1(text), false);
                               return 0;
                           },
                           &context};
    TargetPrintfReader reader{[](void* c, uint64_t addr, uint8_t* dst, uint32_t n) {
                                  return static_cast<Context*>(c)->self->target_->Read(addr, dst, n) ? int(n) : -1;
                              },
                              &context, 100000,
                              target_->BigEndian() ? uint32_t(TP_BIG_ENDIAN) : 0u};
    const int n = TargetPrintf(&out, &reader, &layout_, w[0], argAddr);
    return {n < 0 ? kSemihostOperationsNone : uint64_t(n), 0};
}

void CSemiHost::CloseAllFiles() {
    while (!files_.isEmpty()) ::close(files_.take(files_.firstKey()));
}
