#pragma once
/// The session-file stream as the utilities see it. Session files and snapshot
/// progress belong to the project layer above; it registers its functions here
/// at start-up (`PROJECT_RegisterServices`) and tests register fakes. Until a
/// stream is registered every read and write fails (-1), progress and error
/// texts go nowhere.

#include <cstdint>

/// Handle of an open session file (see the session-file layer).
using SFILE_HANDLE = void*;

/// The operations a session-file section writer or reader needs. Results as the
/// session-file layer gives them: 0 success, -1 failure, -2 from expectTag when
/// the next section carries another tag.
struct UTIL_SESSION_STREAM {
    int (*write)(SFILE_HANDLE file, const void* source, uint32_t count);
    int (*read)(SFILE_HANDLE file, void* destination, uint32_t count);
    int (*expectTag)(SFILE_HANDLE file, uint64_t tag);
    int (*reportProgress)(uint64_t count);  ///< bytes handled, for the save or load progress
    /// Replaces the error text of the snapshot save or load that runs (cut to its buffer).
    void (*setErrorText)(const char* text) = nullptr;
};

/// Installs the stream; a member left null keeps failing (progress, error text: ignored).
void UTIL_SetSessionStream(const UTIL_SESSION_STREAM& stream);
/// The installed stream; every member is callable (unset ones fail).
const UTIL_SESSION_STREAM& UTIL_SessionStream();
