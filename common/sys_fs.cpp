#include "sys_fs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace {

// Folders created for one path nest at most this deep; the call for the
// existing ancestor counts too.
constexpr int kMaxDirDepth = 128;

// The folder part of a path, without its trailing separators ("" when the
// path has no separator, "/" for a name in the root folder).
std::string ParentOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return {};
    size_t end = slash;
    while (end > 0 && path[end - 1] == '/') --end;
    return end == 0 ? std::string("/") : path.substr(0, end);
}

std::string WithoutTrailingSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

// The depth is counted per call chain (not in a process-wide counter), so
// threads creating folders at the same time do not eat into each other's limit.
int CreateDirPath(const std::string& path, int depth) {
    if (depth > kMaxDirDepth) return -1;
    if (path.empty() || path == "/") return 0;
    struct stat st{};
    if (stat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode) ? 0 : -1;
    if (errno != ENOENT) return -1;
    // A relative name without separator has no parent to create: the current
    // folder exists, so only the name itself is made.
    const std::string parent = ParentOf(path);
    if (!parent.empty() && CreateDirPath(parent, depth + 1) < 0) return -1;
    if (mkdir(path.c_str(), 0777) == 0) return 0;
    // Another process may have made it meanwhile.
    return errno == EEXIST && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? 0 : -1;
}

}  // namespace

SYS_FS_HANDLE SYS_FS_Open(const char* name, SYS_FS_FLAGS flags) {
    if (!name) return SYS_FS_INVALID_HANDLE;
    int oflags = O_CLOEXEC;
    const bool read = flags & SYS_FS_READ, write = flags & SYS_FS_WRITE;
    oflags |= write ? (read ? O_RDWR : O_WRONLY) : O_RDONLY;
    if (flags & SYS_FS_CREATE) {
        oflags |= O_CREAT;
        if (flags & SYS_FS_NEW)
            oflags |= O_EXCL;
        else if (flags & SYS_FS_TRUNCATE)
            oflags |= O_TRUNC;
    } else if (flags & SYS_FS_TRUNCATE) {
        oflags |= O_TRUNC;
    }
    int fd;
    do {
        fd = open(name, oflags, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return SYS_FS_INVALID_HANDLE;
    struct stat st{};
    if (!(flags & SYS_FS_FOLDER) && fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        close(fd);
        errno = EISDIR;
        return SYS_FS_INVALID_HANDLE;
    }
    if ((flags & SYS_FS_APPEND) && lseek(fd, 0, SEEK_END) < 0) {
        close(fd);
        return SYS_FS_INVALID_HANDLE;
    }
    return fd;
}

SYS_FS_HANDLE SYS_FS_OpenRegularForRead(const char* name, uint64_t* size) {
    if (!name) return SYS_FS_INVALID_HANDLE;
    int fd;
    do {
        fd = open(name, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return SYS_FS_INVALID_HANDLE;
    struct stat st{};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        errno = EINVAL;
        return SYS_FS_INVALID_HANDLE;
    }
    // Reads of a regular file never wait; the flag goes so that they need no retry either.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    if (size) *size = static_cast<uint64_t>(st.st_size);
    return fd;
}

SYS_FS_HANDLE SYS_FS_OpenEx(const char* name, SYS_FS_FLAGS flags) {
    if (!name || !*name) return SYS_FS_INVALID_HANDLE;
    if (flags & SYS_FS_CREATE) {
        const std::string parent = ParentOf(name);
        if (!parent.empty() && SYS_FS_CreateDirPath(parent.c_str()) != 0) return SYS_FS_INVALID_HANDLE;
    }
    return SYS_FS_Open(name, flags);
}

int32_t SYS_FS_Read(SYS_FS_HANDLE file, void* buffer, uint32_t count) {
    ssize_t n;
    do {
        n = read(file, buffer, count);
    } while (n < 0 && errno == EINTR);
    return n < 0 ? -1 : static_cast<int32_t>(n);
}

int32_t SYS_FS_Write(SYS_FS_HANDLE file, const void* buffer, uint32_t count) {
    ssize_t n;
    do {
        n = write(file, buffer, count);
    } while (n < 0 && errno == EINTR);
    return n < 0 ? -1 : static_cast<int32_t>(n);
}

uint32_t SYS_FS_Seek(SYS_FS_HANDLE file, int32_t distance, int origin) {
    const int whence = origin == 1 ? SEEK_CUR : origin == 2 ? SEEK_END : SEEK_SET;
    const off_t pos = lseek(file, distance, whence);
    return pos < 0 ? 0xFFFFFFFFu : static_cast<uint32_t>(pos);
}

uint32_t SYS_FS_GetSize(SYS_FS_HANDLE file) {
    struct stat st{};
    if (fstat(file, &st) != 0) return 0xFFFFFFFFu;
    return static_cast<uint32_t>(st.st_size);
}

int SYS_FS_Close(SYS_FS_HANDLE file) { return close(file) == 0 ? 1 : 0; }

int SYS_FS_CreateDirPath(const char* path) {
    if (!path) return -1;
    return CreateDirPath(WithoutTrailingSlashes(path), 1);
}
