#pragma once
// The server side of the in-process GDB server tests: one simulated Cortex-M4F
// (the K66 chip) with Thumb code in its flash and the simulator's run thread,
// as kelvo-sim sets it up, and connections served by the real connection loop
// over socket pairs.

#include <sys/socket.h>

#include <atomic>
#include <cstring>
#include <new>
#include <thread>
#include <vector>

#include "gdb_client.h"
#include "gdb_server.h"
#include "sim_facade.h"
#include "sim_setup.h"
#include "target_access.h"

namespace kelvo::test {

inline constexpr uint32_t kCode = 0x100;
inline constexpr uint32_t kRam = 0x20000000;

// Straight-line Thumb code the core executes today, ended by an undefined
// instruction.
inline const std::vector<uint16_t> kProgram = {
    0x2001,          // 0x100 movs r0, #1
    0x2102,          // 0x102 movs r1, #2
    0x1842,          // 0x104 adds r2, r0, r1
    0xF241, 0x2334,  // 0x106 movw r3, #0x1234
    0xF2C5, 0x6378,  // 0x10A movt r3, #0x5678
    0x011C,          // 0x10E lsls r4, r3, #4
    0xDE00,          // 0x110 udf #0
};

class ServerFixture {
public:
    ServerFixture() {
        SetupOptions options;
        options.chip = "K66P144M180SF5RMV2";
        ChipSelection selection;
        if (SelectChipAndArchitecture(options, selection) != 0 || SetUpSimulator(options, selection) != 0) return;
        std::vector<uint8_t> image(0x200, 0);
        const uint32_t vectors[2] = {kRam + 0x4000, kCode | 1};
        std::memcpy(image.data(), vectors, sizeof vectors);
        std::memcpy(image.data() + kCode, kProgram.data(), kProgram.size() * 2);
        SIM_WriteMemory(g_SimInstance, 0, static_cast<int>(image.size()), image.data());
        SIM_Reset(g_SimInstance);
        SIM_StartRunThread(g_SimInstance);
        GDBS_ResetStatus();
        TA_Attach();
        ready = true;
    }
    bool ready = false;
};

inline ServerFixture& Server() {
    static ServerFixture fixture;
    return fixture;
}

/// One connection served by the real packet loop on its own thread.
class Connection {
public:
    Connection() {
        int fds[2];
        socketpair(AF_UNIX, SOCK_STREAM, 0, fds);
        client.~GdbClient();
        new (&client) GdbClient(fds[0]);
        conn_ = GDBS_CreateConnection(fds[1]);
        GDBS_RegisterConnection(conn_);
        thread_ = std::thread([this] {
            GDBS_ServeConnection(conn_);
            if (conn_->breakpointsSet) TA_RemoveAllBreakpoints();
            GDBS_UnregisterConnection(conn_);
            GDBS_CloseConnection(conn_);
            GDBS_FreeConnection(conn_);
            done_ = true;
        });
    }
    ~Connection() {
        client.Close();
        thread_.join();
    }
    bool done() const { return done_; }

    GdbClient client;

private:
    GdbConnection* conn_ = nullptr;
    std::thread thread_;
    std::atomic<bool> done_{false};
};

}  // namespace kelvo::test
