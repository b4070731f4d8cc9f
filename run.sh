#!/usr/bin/env bash
# Installs what is missing, builds a Release build and runs the main job.
set -euo pipefail
cd "$(dirname "$0")"
source tools/setup.sh

kelvo_install_packages
build=build/release
kelvo_configure "$build" -DCMAKE_BUILD_TYPE=Release -DKELVO_BUILD_TESTS=OFF -DKELVO_BUILD_BENCHMARKS=OFF
cmake --build "$build" -j "$(kelvo_jobs)"

"$build/bin/kelvo-sim" --version
"$build/bin/kelvo" --version
if [ -f "$build/demo/demofirm.elf" ]; then
    echo "demofirm: $build/demo/demofirm.elf"
fi
