// The terminal channel: "SEMIThread" listens on the terminal port, greets one
// client at a time, sends it the semihosting console output and feeds its
// typed bytes to the console input. The listener is reopened after every
// client; socket failures only make the thread start over.

#include "telnet.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "console.h"
#include "gdb_server.h"
#include "server_log.h"
#include "server_settings.h"
#include "sys_ip.h"
#include "sys_ringbuf.h"
#include "sys_thread.h"

namespace {

constexpr int32_t kOutputStorage = 65537;  // one byte stays free: 65,536 usable
constexpr uint32_t kTransferSize = 0x100000;
constexpr uint32_t kTelnetLoopback = 0x7F000001;

std::mutex g_ChannelMutex;
RINGBUF g_Output;
uint8_t* g_OutputStorage = nullptr;
std::atomic<int> g_ListenSock{-1};
std::atomic<int> g_ClientSock{-1};
SYS_HANDLE g_Thread = nullptr;
std::atomic<uint8_t> g_Finished{0};

bool ShutdownRequested() { return g_GdbServerStatus.shutdownRequested.load() != 0; }

void CloseSocket(std::atomic<int>& sock) {
    const int s = sock.exchange(-1);
    if (s >= 0) SYS_IP_Close(s);
}

/// Serves one connected client until it goes, sends Ctrl-C, or shutdown.
void TelnetServe(int client, char* transfer) {
    SYS_IP_SetKeepAlive(client);
    SYS_IP_SetNonBlocking(client);
    char greeting[160];
    const int n = std::snprintf(greeting, sizeof greeting, "%s - Terminal output channel\r\n", CONSOLE_GetBanner());
    if (SYS_IP_Send(client, greeting, static_cast<uint32_t>(n)) != n) return;
    while (!ShutdownRequested()) {
        if (!g_SemihostSettings.enabled.load()) {
            SYS_Sleep(1);
            continue;
        }
        int pending = 0;
        {
            std::lock_guard<std::mutex> lock(g_ChannelMutex);
            if (g_OutputStorage) pending = RINGBUF_Read(&g_Output, transfer, static_cast<int>(kTransferSize));
        }
        if (pending > 0) {
            int sent = 0;
            while (sent < pending) {
                const int r = SYS_IP_Send(client, transfer + sent, static_cast<uint32_t>(pending - sent));
                if (r == -2) {
                    SYS_IP_WaitWritable(client, 100);
                    if (ShutdownRequested()) return;
                    continue;
                }
                if (r <= 0) return;
                sent += r;
            }
        }
        for (;;) {
            uint8_t byte = 0;
            const int r = SYS_IP_Receive(client, &byte, 1);
            if (r == -2) {
                SYS_IP_WaitReadable(client, 1);
                break;
            }
            if (r <= 0 || byte == 0x03) return;
            GDBS_ConsoleInputPut(byte);
        }
    }
}

int Thread(void*) {
    char* transfer = static_cast<char*>(std::malloc(kTransferSize));
    while (transfer && !ShutdownRequested()) {
        const int listener = SYS_IP_OpenTCP();
        g_ListenSock = listener;
        const int port = g_ServerSettings.telnetPort;
        if (listener >= 0 &&
            SYS_IP_Listen(listener, g_ServerSettings.localhostOnly ? kTelnetLoopback : 0, static_cast<uint16_t>(port), 1) == 0) {
            int client = -1;
            while (!ShutdownRequested() && client < 0) {
                const int l = g_ListenSock.load();
                if (l < 0) break;
                const int r = SYS_IP_AcceptTimeout(l, 100);
                if (r >= 0) client = r;
            }
            if (client >= 0) {
                g_ClientSock = client;
                TelnetServe(client, transfer);
            }
        }
        CloseSocket(g_ClientSock);
        CloseSocket(g_ListenSock);
        if (ShutdownRequested()) break;
        SYS_Sleep(10);
    }
    std::free(transfer);
    g_Finished = 1;
    return 0;
}

}  // namespace

void TELNET_Start() {
    if (!g_Thread) {
        g_Finished = 0;
        g_Thread = SYS_THREAD_CreateEx(Thread, nullptr, nullptr, "SEMIThread", 0);
    }
    std::lock_guard<std::mutex> lock(g_ChannelMutex);
    if (!g_OutputStorage) {
        g_OutputStorage = new uint8_t[kOutputStorage];
        RINGBUF_Init(&g_Output, g_OutputStorage, kOutputStorage);
    }
}

void TELNET_CloseListener() { CloseSocket(g_ListenSock); }
void TELNET_CloseClient() { CloseSocket(g_ClientSock); }

void TELNET_Stop() {
    if (!g_Thread) return;
    GDBS_EndThread(
        g_Thread, [](void*) { return g_Finished.load() != 0; }, nullptr, 10, 20,
        "SEMI thread did not close itself correctly.");
    g_Thread = nullptr;
    std::lock_guard<std::mutex> lock(g_ChannelMutex);
    delete[] g_OutputStorage;
    g_OutputStorage = nullptr;
}

void TELNET_Write(const void* data, uint32_t length) {
    std::lock_guard<std::mutex> lock(g_ChannelMutex);
    if (g_OutputStorage && length) RINGBUF_WriteTail(&g_Output, data, static_cast<int>(length));
}
