#pragma once
/// Session files (`SFILE_` functions): the body of a debug snapshot or trace store is
/// one LZMA stream behind the 13-byte LZMA header. Writers append bytes, readers take
/// them back in order and test for tagged sections; compression happens underneath in
/// blocks of 10,000 bytes.
///
/// Results: 0 for success, -1 for failure (the reason in `SFILE_LastError`), -2 from
/// `SFILE_ExpectTag` when the next section carries another tag.

#include <cstdint>

/// Handle of an open session file; null is no file.
using SFILE_HANDLE = void*;

enum : int32_t {
    SFILE_ERR_USAGE = -101,         ///< "compressor API usage violation"
    SFILE_ERR_BITSTREAM = -102,     ///< "invalid bitstream"
    SFILE_ERR_PARAMS = -103,        ///< "invalid compressor parameter(s)"
    SFILE_ERR_OPEN = -104,          ///< "could not open file"
    SFILE_ERR_TOO_MANY = -105,      ///< "maximum amount of files already open"
    SFILE_ERR_READ = -106,          ///< "could not read from file"
    SFILE_ERR_PAST_END = -107,      ///< "read past end of file"
    SFILE_ERR_SEEK = -109,          ///< "could not seek to file position"
    SFILE_ERR_HEADER = -110,        ///< "could not write file header"
    SFILE_ERR_SETUP = -111,         ///< "could not setup encoder"
    SFILE_ERR_ENCODE = -113,        ///< "could not encode input data"
    SFILE_ERR_FLUSH = -116,         ///< "could not flush to file system"
};

enum : uint32_t {
    SFILE_MODE_READ = 0x01,   ///< open an existing file for reading
    SFILE_MODE_WRITE = 0x32,  ///< write, create, replace an existing file
};

/// Code of the last failure of the layer (0 when none since start or the last clear).
extern int32_t SFILE_LastError;

/// Opens a session file; a name that is already open returns that file's handle.
/// Null when all 10 slots are taken, the file cannot be opened or the coder cannot be set up.
SFILE_HANDLE SFILE_Open(const char* name, uint32_t mode);
/// Appends count bytes to a file open for writing.
int SFILE_Write(SFILE_HANDLE file, const void* source, uint32_t count);
/// Reads exactly count bytes; -1 (error -107) when the body ends first.
int SFILE_Read(SFILE_HANDLE file, void* destination, uint32_t count);
/// 0 when the next 8 body bytes, little-endian, equal tag (they are consumed); -2 when
/// they differ (nothing consumed); -1 when fewer than 8 bytes are left or reading fails.
int SFILE_ExpectTag(SFILE_HANDLE file, uint64_t tag);
/// Writing: the body bytes written so far; reading: the body length of the header
/// (64 bits, known once the first bytes were read). 0 for an unknown handle.
uint64_t SFILE_BodyLength(SFILE_HANDLE file);
/// Reading: the body bytes delivered so far (read and tags consumed). 0 for an unknown handle.
uint64_t SFILE_BodyRead(SFILE_HANDLE file);
/// Ends the file: a writer finishes the stream and writes the header. The slot is freed in every case.
int SFILE_Close(SFILE_HANDLE file);
