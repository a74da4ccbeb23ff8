#!/usr/bin/env bash
# Builds the tests with a sanitizer in build-<sanitizer> and runs the tests
# whose names match a pattern, e.g.:
#   scripts/sanitize.sh address,undefined          (every test, the real binary included)
#   scripts/sanitize.sh thread 'DstParallelDecoder' test_dsd
# Further arguments name the only targets to build (the test executables that
# hold the matching tests; the player and the test device come with them).
# Any sanitizer report fails the run. Most tests wait on the player or on a
# device at real pace, so ctest runs twice as many at once as there are
# cores; ThreadSanitizer's tests are the busy threaded ones and run one per
# core. CTEST_JOBS overrides either. SANITIZE_STEP=build or =test does only
# that half.
set -euo pipefail
cd "$(dirname "$0")/.."
sanitizer="${1:?sanitizer: thread, or address,undefined}"
pattern="${2:-.}"
shift $(($# < 2 ? $# : 2))
dir="build-${sanitizer//,/-}"
jobs=$(($(nproc) * 2))
[[ "$sanitizer" == *thread* ]] && jobs=$(nproc)
jobs="${CTEST_JOBS:-$jobs}"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1 ${ASAN_OPTIONS:-}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1 ${UBSAN_OPTIONS:-}"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1 ${TSAN_OPTIONS:-}"
step="${SANITIZE_STEP:-all}"  # build, test, or all
t=$SECONDS
if [ "$step" != test ]; then
# Line tables only: reports keep their file and line, and the build takes
# far less time than with full debug information. (The tests' own code is
# built at -O1, see tests/CMakeLists.txt.)
# Only the test files that hold matching tests are compiled.
files_matching="$pattern"
[ "$pattern" = . ] && files_matching=
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTESSALY_SANITIZE="$sanitizer" \
  -DTESSALY_TEST_FILES_MATCHING="$files_matching" \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" >/dev/null
ninja -C "$dir" -j "$(nproc)" "$@"
echo "== $sanitizer build took $((SECONDS - t)) s"
fi
[ "$step" = build ] && exit 0
t=$SECONDS
cd "$dir"
ctest --output-on-failure -j "$jobs" --timeout 1800 -R "$pattern"
echo "== $sanitizer tests took $((SECONDS - t)) s"
