#pragma once
/// The configuration print-out that kelvo-sim shows once after a successful
/// set-up: simulator settings, memory segments, and the standalone or GDB
/// server settings. Every line goes through CONSOLE_Info.

void PrintConfiguration();
