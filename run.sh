#!/usr/bin/env bash
# Installs what is missing, builds a Release build and runs the main job:
# kelvo-sim running demofirm on its own (standalone, semihosting on the console).
# demofirm reports its result and then keeps computing for ever: stop it with Ctrl-C.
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
exec "$build/bin/kelvo-sim" --standalone + arm-cortex-m4 \
    --mem RX,08000000,40000 --mem RW,20000000,10000 "$firmware"
