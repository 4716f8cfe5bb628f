#!/usr/bin/env bash
# Sanitizer passes over the whole CTest suite. Each pass configures a build directory of its own with its
# own flags, builds only the programs CTest runs (tolvo_test_programs: the test binaries, the command-line
# tool and the Standalone app; no benchmarks) and runs CTest there; any sanitizer report fails the run. Add a
# pass by calling run_pass once more.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$(pwd)"
jobs="$(nproc)"
supp="$root/scripts/sanitizers"
# shellcheck source=sanitizers/configure.sh
source "$supp/configure.sh"

# run_pass NAME BUILD_DIR "FLAGS" OPT ENV -- CTEST_ARGS...
#   FLAGS go to the compiler and every linker, OPT is the optimisation level; ENV (space-separated
#   VAR=value) goes to every test process.
run_pass() {
    local name="$1" dir="$2" flags="$3" opt="$4" env="$5"
    shift 6
    echo "== sanitizer pass: $name ($dir)"
    configure_sanitized "$dir" "$flags" "$opt"
    cmake --build "$dir" --target tolvo_test_programs -j"$jobs"
    # shellcheck disable=SC2086
    env $env ctest --test-dir "$dir" --output-on-failure -j"$jobs" "$@"
}

# AddressSanitizer (with LeakSanitizer) and UndefinedBehaviorSanitizer together. UBSan reports stay
# recoverable so that the suppression file can name the framework's own faults; halt_on_error turns every
# other one into a failure. The programs that open windows under the virtual display (X11, fontconfig,
# FreeType) leak nothing LeakSanitizer reports, so there are no leak suppressions.
asan_flags="-fsanitize=address,undefined -fno-omit-frame-pointer"
# -O1, as AddressSanitizer's makers advise: the build, most of this pass on a small machine, takes about
# a third less time than at -O2, and the suite runs under a tenth slower.
asan_opt="-O1"
asan_env="ASAN_OPTIONS=detect_leaks=1:halt_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1"
asan_env+=" UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1:suppressions=$supp/ubsan.supp"

# The test that limits the address space to make the analysis worker fail to start: AddressSanitizer's
# shadow memory fills that space, so its allocator must return null there as the system's would.
address_limit_test="AnalysisWorker.WorkerThatCannotStartLeavesTheProcessorIdle"
# Left out: the real-time tests, which count heap calls with the counting allocator (tests/support). In
# their binary GCC's null check misreads the address of the allocator's thread_local flag (a false "store
# to null pointer"), and the replaced operator new takes the sanitizer's place in checking new and delete
# anyway. The audio-callback allocation test uses the same allocator without that false report, and runs.
counting_allocator_tests="EngineRealtime\\..*"

run_pass "address+undefined" build-asan "$asan_flags" "$asan_opt" "$asan_env" -- \
    -E "^(${address_limit_test}|${counting_allocator_tests})\$"
run_pass "address+undefined, allocator may fail" build-asan "$asan_flags" "$asan_opt" \
    "${asan_env/ASAN_OPTIONS=/ASAN_OPTIONS=allocator_may_return_null=1:}" -- -R "^${address_limit_test}\$"
