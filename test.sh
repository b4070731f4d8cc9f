#!/usr/bin/env bash
# Installs what is missing, checks that the program installs every hook its
# layers offer, builds a Debug build with AddressSanitizer and
# UndefinedBehaviorSanitizer, runs every test through CTest, then builds the
# thread-sensitive tests with ThreadSanitizer and runs those.
set -euo pipefail
cd "$(dirname "$0")"
source tools/setup.sh

kelvo_install_packages
jobs="$(kelvo_jobs)"
# Cheap, so before the build: every hook a lower layer offers is installed by the program.
python3 tools/check_installed_hooks.py

build=build/debug
kelvo_configure "$build" -DCMAKE_BUILD_TYPE=Debug "-DKELVO_SANITIZE=address;undefined"
cmake --build "$build" -j "$jobs"
status=0
# A test that fails is run once more; one that passes then is named at the end.
ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 300 --repeat until-pass:2 || status=$?
if ((status)); then
    python3 tools/ctest_failures.py "$build"
    exit "$status"
fi
python3 tools/ctest_failures.py "$build" --rerun

tsan=build/tsan
kelvo_configure "$tsan" -DCMAKE_BUILD_TYPE=Debug -DKELVO_SANITIZE=thread -DKELVO_BUILD_GUI=OFF -DKELVO_BUILD_BENCHMARKS=OFF
cmake --build "$tsan" -j "$jobs" --target kelvo_tsan_tests
ctest --test-dir "$tsan" --output-on-failure -j "$jobs" -L tsan --timeout 300 --repeat until-pass:2 || status=$?
if ((status)); then
    python3 tools/ctest_failures.py "$tsan"
    exit "$status"
fi
python3 tools/ctest_failures.py "$tsan" --rerun
