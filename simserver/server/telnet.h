#pragma once
/// The terminal channel of the GDB server: one thread ("SEMIThread") serves one
/// telnet client at a time on the terminal port, sending the target program's
/// semihosting console output and putting typed bytes into the console input.

#include <cstdint>

/// Starts the thread and creates the output ring buffer.
void TELNET_Start();
void TELNET_CloseListener();
void TELNET_CloseClient();
/// Waits briefly for the thread to end (after the sockets were closed).
void TELNET_Stop();
/// Semihosting console output for the terminal; the oldest bytes are dropped
/// when more than the ring holds are waiting.
void TELNET_Write(const void* data, uint32_t length);
