#!/usr/bin/env bash
# Installs what is missing, builds a Debug build with AddressSanitizer and
# UndefinedBehaviorSanitizer, runs every test through CTest, then builds the
# thread-sensitive tests with ThreadSanitizer and runs those.
set -euo pipefail
cd "$(dirname "$0")"
source tools/setup.sh

kelvo_install_packages
jobs="$(kelvo_jobs)"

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

# The simulator as users run it: its libraries optimised (Release flags), with its
# lock-step (Unicorn, QEMU) and whole-program tests. Only those targets are built.
release_start=$SECONDS
release=build/release-sim
kelvo_configure "$release" -DCMAKE_BUILD_TYPE=Release -DKELVO_BUILD_GUI=OFF -DKELVO_BUILD_BENCHMARKS=OFF
cmake --build "$release" -j "$jobs" --target kelvo_release_sim_tests
ctest --test-dir "$release" --output-on-failure -j "$jobs" -L release-sim --timeout 600 --repeat until-pass:2 || status=$?
if ((status)); then
    python3 tools/ctest_failures.py "$release"
    exit "$status"
fi
python3 tools/ctest_failures.py "$release" --rerun
echo "Release simulator build and tests: $((SECONDS - release_start)) s"

tsan=build/tsan
kelvo_configure "$tsan" -DCMAKE_BUILD_TYPE=Debug -DKELVO_SANITIZE=thread -DKELVO_BUILD_GUI=OFF -DKELVO_BUILD_BENCHMARKS=OFF
cmake --build "$tsan" -j "$jobs" --target kelvo_tsan_tests
ctest --test-dir "$tsan" --output-on-failure -j "$jobs" -L tsan --timeout 300 --repeat until-pass:2 || status=$?
if ((status)); then
    python3 tools/ctest_failures.py "$tsan"
    exit "$status"
fi
python3 tools/ctest_failures.py "$tsan" --rerun
