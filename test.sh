#!/usr/bin/env bash
# Installs what is missing, checks that the program installs every hook its
# layers offer, builds a Debug build with AddressSanitizer and
# UndefinedBehaviorSanitizer (clang), runs every test through CTest, then builds the
# simulator optimised (Release) and runs its lock-step and whole-program tests
# against it, configures the default build (a plain `cmake -S . -B build`, static
# libraries) and links and runs there the test program that carries a build of a
# library of its own, then builds the thread-sensitive tests with ThreadSanitizer and
# runs those, and last runs each fuzz target (built in the sanitizer tree) briefly on
# its corpus (fuzz/README.md). The optimised simulator and the ThreadSanitizer tests
# are built beside the sanitizer tests, on the processor time those leave idle. The
# time of each phase is printed at the end.
set -euo pipefail
cd "$(dirname "$0")"
source tools/setup.sh
trap 'kelvo_stop_beside_tests; kelvo_phase_report' EXIT

kelvo_phase "install packages" kelvo_install_packages
jobs="$(kelvo_jobs)"
build_jobs="$(kelvo_build_jobs)"
# Cheap, so before the build: every hook a lower layer offers is installed by the program.
# (That no action id is written as a number is checked by the build's first steps.)
python3 tools/check_installed_hooks.py
# Every slot of the windows is connected and every window class constructed, or listed with the reason.
python3 tools/check_unreached_gui.py
# Every code name of the design notes and the folders' READMEs exists in the code.
python3 tools/check_doc_names.py --root . doc/design/*.md $(git ls-files '*README.md')
# Every mutable file-scope g_ variable is listed in its folder's README, with the thread that writes it.
python3 tools/check_globals_listed.py
# Every user preference of the system-variable table is read by the product, by its name.
python3 tools/check_prefs_read.py
# Every word a user reads is spelt right (aspell's English dictionaries and the product's word list).
python3 tools/check_spelling.py
# Every circle of units within a folder is one the known-cycles file names and explains.
python3 tools/include_graph.py --circles >/dev/null

# A test that fails is run once more; one that passes then is named at the end.
# run_ctest <build dir> <parallel tests> <ctest args...>
run_ctest() {
    local dir="$1" parallel="$2"; shift 2
    local status=0
    kelvo_seed_test_costs "$dir"
    ctest --test-dir "$dir" --output-on-failure -j "$parallel" --timeout 300 --repeat until-pass:2 "$@" || status=$?
    if ((status)); then
        python3 tools/ctest_failures.py "$dir"
        return "$status"
    fi
    python3 tools/ctest_failures.py "$dir" --rerun
}

# The test builds carry line tables only (-g1): a sanitizer report, symbolized by
# tools/ctest_failures.py, still names each frame's function, file and line, and a
# clean build compiles about a tenth faster. (A developer's Debug build, and the
# cross-built programs the tests debug, keep full debug information.)
line_tables=(-DCMAKE_C_FLAGS_DEBUG=-g1 -DCMAKE_CXX_FLAGS_DEBUG=-g1)

build=build/debug
# The benchmarks measure an optimised build (bench/README.md) and no test runs
# them: the test build leaves them out. The sanitizer build is clang's: it compiles
# the tests and the windows in about half of GCC's time (most of this script's time on
# a small machine). GCC builds the optimised simulator, the default configuration and
# the ThreadSanitizer tests below.
# Its unity batches are 64 sources instead of a developer's 8 (quicker to
# rebuild one file): each library's shared headers and inline code are compiled
# a few times instead of once per eight files, 30 % less CPU for the libraries.
# The fuzz targets are built here too (KELVO_FUZZ): their coverage counters cost the
# build nothing and the tests a few percent, where a fuzz tree of its own compiled the
# product a second time (a tenth of this script's processor time).
# The product's code is compiled at -O1 (KELVO_PRODUCT_OPTIMIZE; the tests and the
# generated instruction handlers stay at -O0): the tests then take about a quarter
# less processor time for a quarter more of this build.
kelvo_phase "configure" kelvo_configure "$build" -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
    -DCMAKE_BUILD_TYPE=Debug "-DKELVO_SANITIZE=address;undefined" -DKELVO_FUZZ=ON -DKELVO_PRODUCT_OPTIMIZE=-O1 \
    -DKELVO_SHARED_LIBS=ON -DKELVO_BUILD_BENCHMARKS=OFF -DKELVO_UNITY_BATCH_SIZE=64 "${line_tables[@]}"
kelvo_phase "build (ASan)" cmake --build "$build" -j "$build_jobs" --target all kelvo_fuzz

# The simulator as users run it: its libraries optimised (Release flags), with its
# lock-step (Unicorn, QEMU) and whole-program tests. Only those targets are built.
release=build/release-sim
kelvo_phase "configure (Release sim)" kelvo_configure "$release" -DCMAKE_BUILD_TYPE=Release \
    -DKELVO_BUILD_GUI=OFF -DKELVO_BUILD_BENCHMARKS=OFF
# Unity batches of 64 as in the ASan build (an unoptimised build: the batches only
# save parsing). The optimised simulator above keeps a user's batches of 8.
tsan=build/tsan
kelvo_phase "configure (TSan)" kelvo_configure "$tsan" -DCMAKE_BUILD_TYPE=Debug -DKELVO_SANITIZE=thread -DKELVO_SHARED_LIBS=ON \
    -DKELVO_BUILD_GUI=OFF -DKELVO_BUILD_BENCHMARKS=OFF -DKELVO_UNITY_BATCH_SIZE=64 "${line_tables[@]}"
# Those two builds run beside the sanitizer tests, in the idle scheduling class: they
# take only the processor time the tests leave unused (a tenth of it on two cores, where
# the tests wait on their peers), so the tests' timing is theirs. After the tests the
# script waits for what is left of them.
kelvo_beside_tests "$build/beside-tests-builds.log" \
    cmake --build "$release" -j "$jobs" --target kelvo_release_sim_tests \; \
    cmake --build "$tsan" -j "$jobs" --target kelvo_tsan_tests
kelvo_phase "tests (ASan)" run_ctest "$build" "$(kelvo_test_jobs)"
kelvo_phase "builds beside the tests (rest)" kelvo_wait_beside_tests

kelvo_phase "tests (Release sim)" run_ctest "$release" "$jobs" -L release-sim

# The default configuration (a plain `cmake -S . -B build`: Debug, static libraries).
# Shared libraries let a function defined both in a program and in a library it links
# pass; static ones refuse it. kelvo_add_gtest refuses a product source in a test
# program whenever a build is configured; here the one program that links a build of a
# library of its own (the checking block layer) is linked against the static libraries
# and run. A whole default build is left out: it takes as long as the test build.
default=build/default
kelvo_phase "configure (default)" kelvo_configure "$default"
kelvo_phase "build (default, static link)" cmake --build "$default" -j "$build_jobs" --target kelvo_common_memcheck_tests
kelvo_phase "tests (default, static link)" run_ctest "$default" "$jobs" -R '^MemCheck\.'

kelvo_phase "tests (TSan)" run_ctest "$tsan" "$jobs" -L tsan

# Each fuzz target on its corpus, the inputs of faults fixed before included, then a
# fixed number of inputs mutated from a fixed seed (fuzz/fixed_runs.tsv): the same tree
# gives the same result, whatever a run's speed. A crash, a sanitizer report or an input
# that hangs fails the run. One target a core at once: an input's limit of 1 s
# (fuzz/README.md) is wall-clock time, and four targets a core took three quarters of it
# from the targets that open a program with the windows. The random exploration runs
# apart (tools/run_fuzz.py without --fixed).
kelvo_phase "fuzz" python3 tools/run_fuzz.py "$build" --fixed --jobs "$jobs"

# Last, the tests of every pass that passed only when run again ("none" for each pass
# that was green at its first run): each is a fault to trace, not a pass.
for dir in "$build" "$release" "$default" "$tsan"; do
    python3 tools/ctest_failures.py "$dir" --rerun --names
done
