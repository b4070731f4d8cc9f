#pragma once
// A session file in memory for the section writers and readers below the
// project layer (the arrays, the trace store, the sample FIFO): installed as
// the session stream, it keeps the bytes written, reads them back from a
// position of its own, and keeps the progress and the last error text
// reported. It reads and expects tags as the session-file layer does: a read
// past the end fails (-1), a tag of another section is left unread (-2).

#include <cstdint>
#include <string>
#include <vector>

namespace kelvo::test {

struct MemorySessionStream {
    std::vector<uint8_t> bytes;
    size_t readAt = 0;
    uint64_t progress = 0;
    std::string errorText;
    int writes = 0;
    int failingWrite = 0;  // the write (counted from 1) that fails; 0: none
};

// Empties the stream and installs it; the state it is in.
MemorySessionStream& InstallMemorySessionStream();
// The installed stream's state.
MemorySessionStream& MemoryStream();
// Reading starts again at the first byte (a file opened again for reading).
void RewindMemoryStream();
// Replaces the bytes with `body` (a file another program wrote) and rewinds.
void SetMemoryStreamBytes(const std::vector<uint8_t>& body);
// No stream installed: every read and write fails again.
void RemoveSessionStream();

}  // namespace kelvo::test
