#!/usr/bin/env bash
# Set-up, the build of everything, and the whole test suite: the plain
# build's tests, then every test again under AddressSanitizer +
# UndefinedBehaviorSanitizer, the threaded tests under ThreadSanitizer, and a
# short run (5 s) of every fuzz target. TESSALY_QUICK=1 runs the plain build's
# tests only. Each stage says what it took, and the last line the whole run.
set -euo pipefail
cd "$(dirname "$0")/.."
start=$SECONDS
minutes() { printf '%d min %02d s' $(($1 / 60)) $(($1 % 60)); }
trap 'status=$?; echo "scripts/test.sh $([ $status = 0 ] && echo passed || echo FAILED) in $(minutes $((SECONDS - start)))"' EXIT
stage() {  # name, then the command
  local name="$1" t=$SECONDS
  shift
  "$@"
  echo "== $name took $(minutes $((SECONDS - t)))"
}

scripts/setup.sh
stage "plain build" cmake --build build -j "$(nproc)"

# The sanitizer and fuzz builds keep both cores busy, while the tests mostly
# wait on the player or a device at real pace (and hold under load, the
# timed ones at real-time priority): each build after the plain one runs
# beside the tests of the stage before it.
beside() {  # log, then the command: started in the background
  local log="$1"
  shift
  "$@" >"$log" 2>&1 &
  beside_pid=$!
}
joined() {  # log: waits for the background command, its output shown
  local log="$1" status=0
  wait "$beside_pid" || status=$?
  cat "$log"
  return "$status"
}
quick="${TESSALY_QUICK:-0}"
[ "$quick" = 1 ] || beside build/sanitize-build.log env SANITIZE_STEP=build scripts/sanitize.sh address,undefined
# Most tests wait on the player or on a device at real pace: twice as many
# at once as there are cores.
stage "plain tests" bash -c 'cd build && ctest --output-on-failure -j "$(($(nproc) * 2))" --timeout 900'
[ "$quick" = 1 ] && exit 0
stage "AddressSanitizer + UBSan build (beside)" joined build/sanitize-build.log

# The threaded tests live in these executables: the others need no
# ThreadSanitizer build. (RemoteControl: the player's control socket thread
# beside its console and playback threads.) The fuzz targets are built after
# it, both beside the AddressSanitizer tests, which leave a core idle most of
# the time.
threaded='Event|DstParallel|Engine|Transport|Stress|FastStart|RemoteControl'
beside build/later-builds.log bash -c "
  SANITIZE_STEP=build scripts/sanitize.sh thread '$threaded' test_dsd test_playback test_console test_app &&
  FUZZ_STEP=build scripts/fuzz.sh"
stage "AddressSanitizer + UBSan tests" env SANITIZE_STEP=test scripts/sanitize.sh address,undefined
stage "ThreadSanitizer and fuzz builds (beside)" joined build/later-builds.log
# Two fuzzers at once beside the ThreadSanitizer tests are the load those
# tests are written to hold under.
beside build/fuzz.log env FUZZ_SECONDS="${FUZZ_SECONDS:-5}" FUZZ_STEP=run scripts/fuzz.sh
stage "ThreadSanitizer tests" env SANITIZE_STEP=test scripts/sanitize.sh thread "$threaded"
stage "fuzzing (beside)" joined build/fuzz.log
