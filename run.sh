#!/usr/bin/env bash
# Installs what is missing, builds a Release build and runs the main job:
# Kelvo's main window opens on demofirm with the simulator as its host
# interface; Start (F5) launches kelvo-sim on a free localhost port, downloads demofirm
# and runs it to main, where it halts. Without a display (DISPLAY / WAYLAND_DISPLAY
# unset) kelvo-sim runs demofirm on its own instead (standalone, semihosting on
# the console; demofirm reports its result and then keeps computing: Ctrl-C).
set -euo pipefail
cd "$(dirname "$0")"
source tools/setup.sh

kelvo_install_packages
build=build/release
kelvo_configure "$build" -DCMAKE_BUILD_TYPE=Release -DKELVO_BUILD_TESTS=OFF -DKELVO_BUILD_BENCHMARKS=OFF
cmake --build "$build" -j "$(kelvo_jobs)"

"$build/bin/kelvo" --version
firmware="$build/demo/demofirm.elf"
if [ ! -f "$firmware" ]; then
    echo "demofirm was not built (arm-none-eabi-gcc missing?)" >&2
    exit 1
fi
# The memory map of demofirm's part: 256 KiB flash, 64 KiB RAM.
target=(+ arm-cortex-m4 --mem RX,08000000,40000 --mem RW,20000000,10000 "$firmware")
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    echo "No display: running demofirm on kelvo-sim standalone instead of Kelvo's window." >&2
    exec "$build/bin/kelvo-sim" --standalone "${target[@]}"
fi
# The device is demofirm's part of the probe library's database: the simulator
# takes its core and memory map from it.
# The simulator's port: one the system has free now, so that another session on
# this machine (or a test run) is never met.
port="$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"
exec "$build/bin/kelvo" -device STM32F401CB -if SWD -simulator "localhost:$port" -programfile "$firmware"
