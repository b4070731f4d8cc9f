#!/usr/bin/env bash
# Shared set-up of run.sh and test.sh: install the Debian packages listed in
# tools/packages.txt that are missing. As root they are installed with apt-get;
# otherwise the command to run is printed and the script stops.
set -euo pipefail

kelvo_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

# The build and the tests run the tools the packages installed: a version manager's
# shims earlier in a user's PATH are the user's choice, not the project's (a pyenv
# shim runs some twenty shell processes before the interpreter, 0.15 s of processor
# time for each of the suite's 1,600 starts of Python).
export PATH="/usr/bin:/bin:$PATH"

kelvo_install_packages() {
    local wanted missing=()
    wanted=$(grep -v '^[[:space:]]*#' "$kelvo_root/tools/packages.txt" | awk 'NF {print $1}')
    for pkg in $wanted; do
        if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
            missing+=("$pkg")
        fi
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    if [ "$(id -u)" -eq 0 ]; then
        echo "Installing missing packages: ${missing[*]}"
        export DEBIAN_FRONTEND=noninteractive
        apt-get update -qq || true
        apt-get install -y -qq --no-install-recommends "${missing[@]}"
    else
        echo "These packages are missing. Install them with:"
        echo "  sudo apt-get install -y ${missing[*]}"
        exit 1
    fi
}

# kelvo_configure <build dir> <cmake args...>
kelvo_configure() {
    local dir="$1"; shift
    cmake -S "$kelvo_root" -B "$dir" -G Ninja "$@"
}

kelvo_jobs() {
    nproc 2>/dev/null || echo 2
}

# A build's parallelism: two compiles more than the cores, as Ninja takes by itself. Links,
# code generators and the test programs' listing of their cases wait on the disk part of
# the time.
kelvo_build_jobs() {
    echo $(($(kelvo_jobs) + 2))
}

# CTest's parallelism for the sanitizer (ASan) tests: one test more than the cores. The
# window, session and peer tests wait on their peers part of the time, which leaves cores
# idle at one test a core; two tests a core made a test that lets the simulator run a fixed
# 300 ms fail. The Release-sim and ThreadSanitizer tests keep one test a core.
kelvo_test_jobs() {
    echo $(($(kelvo_jobs) + 1))
}

# CTest starts the tests it knows to be long first, from the times of earlier runs in the
# build's Testing/Temporary/CTestCostData.txt. A clean clone has none: it would start the
# tests in the order they are declared, and the long end-to-end sweeps, declared last,
# would run together at the end, the cores idle while each waits on its peers. The times
# of a two-core run (tools/ctest_costs.txt, the cases of a second or more) take their place
# until the build has times of its own.
kelvo_seed_test_costs() {
    local costs="$1/Testing/Temporary/CTestCostData.txt"
    [[ -e "$costs" ]] && return 0
    mkdir -p "$(dirname "$costs")"
    { grep -v "^#" "$kelvo_root/tools/ctest_costs.txt"; echo "---"; } > "$costs"
}

# Builds beside the tests: kelvo_beside_tests <log> <command...> [\; <command...>]...
# runs the commands one after another in the background, in the idle scheduling class
# (at nice 19 where that class is refused), their output in the log; the first that
# fails ends the chain. kelvo_wait_beside_tests waits for them and, when one failed,
# prints the log's end and fails; kelvo_stop_beside_tests ends them (at the script's exit).
kelvo_beside_pid=""
kelvo_beside_log=""
kelvo_beside_tests() {
    kelvo_beside_log="$1"; shift
    local scheduler=(chrt --idle 0)
    "${scheduler[@]}" true 2>/dev/null || scheduler=(nice -n 19)
    # A session of their own: kelvo_stop_beside_tests ends the whole chain at once.
    setsid "${scheduler[@]}" bash -c '
        command=()
        for arg in "$@" ";"; do
            if [[ $arg == ";" ]]; then "${command[@]}" || exit; command=(); else command+=("$arg"); fi
        done' kelvo-beside-tests "$@" >"$kelvo_beside_log" 2>&1 &
    kelvo_beside_pid=$!
}
kelvo_wait_beside_tests() {
    local status=0
    wait "$kelvo_beside_pid" || status=$?
    kelvo_beside_pid=""
    if ((status)); then
        echo "A build beside the tests failed (exit $status); the end of $kelvo_beside_log:"
        tail -n 60 "$kelvo_beside_log"
    fi
    return "$status"
}
kelvo_stop_beside_tests() {
    if [[ -n $kelvo_beside_pid ]]; then kill -- "-$kelvo_beside_pid" 2>/dev/null || true; fi
    kelvo_beside_pid=""
}

# Phase times: kelvo_phase <name> <command...> runs the command and records how
# long it took; kelvo_phase_report prints every recorded phase (also when a
# phase failed and the script stops there).
kelvo_phase_names=()
kelvo_phase_seconds=()
kelvo_phase() {
    local name="$1"; shift
    local start=$SECONDS status=0
    "$@" || status=$?
    kelvo_phase_names+=("$name")
    kelvo_phase_seconds+=($((SECONDS - start)))
    return $status
}
kelvo_phase_report() {
    local i total=0
    echo "Phase times:"
    for i in "${!kelvo_phase_names[@]}"; do
        printf '  %-28s %5d s  (%d:%02d)\n' "${kelvo_phase_names[$i]}" "${kelvo_phase_seconds[$i]}" \
            $((kelvo_phase_seconds[$i] / 60)) $((kelvo_phase_seconds[$i] % 60))
        total=$((total + kelvo_phase_seconds[$i]))
    done
    printf '  %-28s %5d s  (%d:%02d)\n' "all" "$total" $((total / 60)) $((total % 60))
}
