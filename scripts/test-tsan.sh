#!/usr/bin/env bash
# ThreadSanitizer pass: the processor tests and the analysis tests (the code that runs on several
# threads, the multi-threaded stress test among them) built with -fsanitize=thread in a build
# directory of their own. Any report in our code fails the pass; reports inside the framework's own
# code are suppressed by name in scripts/sanitizers/tsan.supp, each with its reason.
#
# Each test binary runs as one process rather than one process per test: the built-in classifier,
# which most of these tests need and which takes a minute and a half to build under the sanitizer
# on two cores, is then built once per binary. The one test that needs a process whose classifier
# is not built yet runs on its own.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$(pwd)"
jobs="$(nproc)"
dir=build-tsan

flags="-fsanitize=thread"
# shellcheck source=sanitizers/configure.sh
source "$root/scripts/sanitizers/configure.sh"
configure_sanitized "$dir" "$flags"
# The analysis tests come in a binary of their own (tolvo_analysis_tests: the core tests' analysis files),
# so that the pass compiles none of the core tests it does not run.
cmake --build "$dir" --target tolvo_plugin_tests tolvo_analysis_tests -j"$jobs"

# exitcode: a report fails the binary even when its tests pass. allocator_may_return_null: the test
# that limits the address space expects a failed allocation, not the sanitizer stopping the process.
export TSAN_OPTIONS="suppressions=$root/scripts/sanitizers/tsan.supp:exitcode=66:second_deadlock_stack=1:allocator_may_return_null=1"

fresh_process_test="AnalysisWorker.StoppingTheFirstAnalysisDoesNotWaitForTheClassifier"
# Left out for time, being about values that one thread computes: three classifier builds compared
# bit for bit (the concurrent first build is covered by the processor tests), and a fuzz of damaged
# saved states restored and rendered on one thread. They take six of the sanitizer's minutes.
single_threaded="TrainingCorpus.BuildsAreIdenticalWhateverTheThreadCount:StateFuzz.DamagedStatesRestoreAndRenderFinitely"

# The three runs go side by side, each into a log of its own that is printed when all have ended. Each
# is mostly one thread on a small machine, so no more of them run at once than there are cores: the
# fresh-process test builds the classifier itself, and a third run beside it on two cores would slow that
# build by half. It starts first; the others take the cores as they come free.
logs="$dir/logs"
mkdir -p "$logs"
names=(fresh-process processor analysis)
job() {
    case "$1" in
        fresh-process) "$dir/tolvo_plugin_tests" --gtest_filter="$fresh_process_test" ;;
        processor) "$dir/tolvo_plugin_tests" --gtest_filter="-$fresh_process_test:$single_threaded" ;;
        analysis) "$dir/tolvo_analysis_tests" --gtest_filter="-$single_threaded" ;;
    esac
}
run() {
    local name="$1" code=0
    { echo "== ThreadSanitizer: $name"; job "$name" || code=$?; echo "$code" > "$logs/$name.status"; } > "$logs/$name.log" 2>&1
}

rm -f "$logs"/*.status
running=0
for i in "${!names[@]}"; do
    if [ "$running" -ge "$jobs" ]; then
        wait -n || true
        running=$((running - 1))
    fi
    run "${names[$i]}" &
    running=$((running + 1))
done
wait

status=0
for name in "${names[@]}"; do
    cat "$logs/$name.log"
    if [ "$(cat "$logs/$name.status" 2>/dev/null)" != 0 ]; then
        status=1
        echo "== ThreadSanitizer: $name FAILED"
    fi
done
exit $status
