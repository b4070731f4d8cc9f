#pragma once
/// TCP sockets of the system library: the layer under kelvo-sim's GDB server,
/// its semihosting and terminal channels, and the debugger's GDB client.
///
/// A socket is an int (-1 invalid). IPv4 addresses and ports cross this
/// interface in host byte order; IPv6 addresses as 16 bytes in network order.
/// Every socket has TCP_NODELAY on (the GDB protocol exchanges many small
/// packets). Sends never raise SIGPIPE: a peer that went away is an error
/// result. Waits use poll() and sleep; nothing spins.
///
/// Results: 0 or more success (a socket, a byte count or 0); -1 error; -2 the
/// call would block or a wait ran out of time; -3 the connection timed out;
/// -4 the peer reset the connection.

#include <cstdint>

/// Time-out value of the waits that waits without limit.
constexpr uint32_t SYS_IP_INFINITE = 0xFFFFFFFFu;

/// The socket functions are always present on Linux; nothing to load.
void SYS_IP_Init();
/// Counterpart of unloading the libraries loaded on demand; nothing to unload.
/// Sockets stay open: callers close them first.
void SYS_IP_Exit();

/// A new IPv4 TCP socket, or -1.
int SYS_IP_OpenTCP();
/// A new IPv6 TCP socket that accepts IPv6 peers only, or -1.
int SYS_IP_OpenTCPV6();

/// Binds the socket to the address (0: any interface) and port and listens:
/// 0, or -1 (for instance when another socket listens on that port already).
int SYS_IP_Listen(int sock, uint32_t address, uint16_t port, int backlog);
/// As SYS_IP_Listen for IPv6 (all zero: any interface; ::1 loopback).
int SYS_IP_ListenV6(int sock, const uint8_t address[16], uint16_t port, int backlog);

/// Waits up to `milliseconds` (0 polls once) for a connection and accepts it:
/// the new socket; -2 when none came in time; -1 on error.
int SYS_IP_AcceptTimeout(int sock, uint32_t milliseconds);

/// Connects to the IPv4 address and port: 0, or -1 (a refused or unreachable
/// peer is -1). A non-blocking socket returns -1 while the connection is still
/// being made; SYS_IP_WaitWritable then tells whether it succeeded.
int SYS_IP_Connect(int sock, uint32_t address, uint16_t port);

/// Looks up the IPv4 address of a host name (and service text, may be null):
/// 0 and the address, or -1.
int SYS_IP_Resolve(const char* host, const char* service, uint32_t* address);

/// The peer's IPv4 address (always written; 0 on failure) and port (only when
/// `port` is not null): 0, or -1.
int SYS_IP_GetPeerAddr(int sock, uint32_t* address, uint16_t* port);
/// The peer's IPv6 address (16 bytes) and port: 0, or -1.
int SYS_IP_GetPeerAddrV6(int sock, uint8_t address[16], uint16_t* port);

/// Waits up to `milliseconds` (0 polls once) until the socket can be read
/// (data, the peer's close or an error wait there): positive when readable,
/// 0 on time-out, -1 on error.
int SYS_IP_WaitReadable(int sock, uint32_t milliseconds);

/// Waits up to `milliseconds` (0 polls once) until the socket can be written:
/// positive when writable, 0 on time-out, -1 on error, including a connection
/// attempt that failed (refused, unreachable).
int SYS_IP_WaitWritable(int sock, uint32_t milliseconds);

/// Polls once whether the connection is broken (reset by the peer or failed),
/// whatever it sent before that still waits unread: 1 when so, 0 otherwise. A peer
/// that only shut down its sending side (it still reads) is not broken.
int SYS_IP_ConnectionBroken(int sock);

/// One receive: bytes received (0: the peer closed the connection), or -1, -2,
/// -3, -4.
int SYS_IP_Receive(int sock, void* buffer, uint32_t size);

/// With spin 0, one SYS_IP_Receive in the socket's current mode. Otherwise it
/// waits up to `spinMs` for data and then receives in blocking mode, so it
/// returns only when data, a close or an error arrived; the socket is blocking
/// afterwards. Results as SYS_IP_Receive.
int SYS_IP_ReceiveTimeout(int sock, void* buffer, uint32_t size, uint32_t spinMs);

/// One send: bytes sent (possibly fewer than size), -2 when a non-blocking
/// socket would block, -1 on error (also a closed or reset peer).
int SYS_IP_Send(int sock, const void* data, uint32_t size);

/// Blocking mode on: 0, or -1.
int SYS_IP_SetBlocking(int sock);
/// Non-blocking mode on (calls return -2 instead of blocking): 0, or -1.
int SYS_IP_SetNonBlocking(int sock);
/// SO_KEEPALIVE on: 0, or -1.
int SYS_IP_SetKeepAlive(int sock);

/// Shuts the socket down in both directions and closes it. The shutdown wakes
/// any thread still blocked in a receive or accept on it.
void SYS_IP_Close(int sock);
