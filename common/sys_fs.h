#pragma once
/// Handle-based file access of the system library: open with one flag word that
/// encodes access, sharing and creation; read, write, seek, size and close;
/// creation of a whole folder path. Sizes, counts and positions are 32-bit.
/// Paths are UTF-8 with '/' as the separator.

#include <cstdint>

/// A file handle (a file descriptor); SYS_FS_INVALID_HANDLE means failure.
typedef int SYS_FS_HANDLE;
constexpr SYS_FS_HANDLE SYS_FS_INVALID_HANDLE = -1;

/// The open flag word; only the low 11 bits are read.
typedef uint32_t SYS_FS_FLAGS;
enum : uint32_t {
    SYS_FS_READ = 0x001,          ///< read access
    SYS_FS_WRITE = 0x002,         ///< write access
    SYS_FS_SHARE_READ = 0x004,    ///< others may read (Linux has no share modes: always so)
    SYS_FS_SHARE_WRITE = 0x008,   ///< others may write (always so)
    SYS_FS_CREATE = 0x010,        ///< create a missing file; SYS_FS_OpenEx also creates missing folders
    SYS_FS_TRUNCATE = 0x020,      ///< truncate an existing file
    SYS_FS_APPEND = 0x040,        ///< position at the end after a successful open
    SYS_FS_NEW = 0x080,           ///< with SYS_FS_CREATE: fail when the file exists
    SYS_FS_SHARE_DELETE = 0x100,  ///< others may delete or rename (always so)
    SYS_FS_OVERLAPPED = 0x200,    ///< asynchronous I/O; has no effect here
    SYS_FS_FOLDER = 0x400,        ///< allows opening a folder
};

/// Opens a file. Creation: CREATE|NEW makes a new file only; CREATE|TRUNCATE
/// creates or empties; CREATE opens or creates; TRUNCATE alone empties an
/// existing file; neither opens an existing file. A folder opens only with
/// SYS_FS_FOLDER. The handle, or SYS_FS_INVALID_HANDLE.
SYS_FS_HANDLE SYS_FS_Open(const char* name, SYS_FS_FLAGS flags);

/// Opens an existing regular file for reading without ever waiting, its size in
/// *size. A named pipe, a device or a socket is refused with errno EINVAL: opening
/// a pipe waits for its writer, and a device such as /dev/zero has no end, so a
/// reader of outside input takes only files whose size says what they hold.
SYS_FS_HANDLE SYS_FS_OpenRegularForRead(const char* name, uint64_t* size);

/// As SYS_FS_Open; with SYS_FS_CREATE the missing folders of the name are
/// created first. An empty name fails.
SYS_FS_HANDLE SYS_FS_OpenEx(const char* name, SYS_FS_FLAGS flags);

/// Bytes read (0 at the end of the file), or -1.
int32_t SYS_FS_Read(SYS_FS_HANDLE file, void* buffer, uint32_t count);

/// Bytes written, or -1.
int32_t SYS_FS_Write(SYS_FS_HANDLE file, const void* buffer, uint32_t count);

/// Moves the position by `distance` from origin 0 the start, 1 the current
/// position, 2 the end (any other value: the start). The new position (low 32
/// bits), or 0xFFFFFFFF.
uint32_t SYS_FS_Seek(SYS_FS_HANDLE file, int32_t distance, int origin);

/// The file's size (low 32 bits), or 0xFFFFFFFF.
uint32_t SYS_FS_GetSize(SYS_FS_HANDLE file);

/// Closes the file: non-zero on success, 0 on failure.
int SYS_FS_Close(SYS_FS_HANDLE file);

/// Creates the folder and every missing folder above it: 0 when the folder
/// exists afterwards, -1 on failure (a plain file in the way, no permission,
/// more than 128 nested levels to create). A trailing '/' is allowed.
int SYS_FS_CreateDirPath(const char* path);
