#!/usr/bin/env bash
# Set-up, the build of everything, and the whole test suite: the plain
# build's tests, then every test again under AddressSanitizer +
# UndefinedBehaviorSanitizer, the threaded tests under ThreadSanitizer, and a
# short run of every fuzz target. TESSALY_QUICK=1 runs the plain build's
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
# Most tests wait on the player or on a device at real pace: twice as many
# at once as there are cores.
stage "plain tests" bash -c 'cd build && ctest --output-on-failure -j "$(($(nproc) * 2))" --timeout 900'
[ "${TESSALY_QUICK:-0}" = 1 ] && exit 0

stage "AddressSanitizer + UBSan" scripts/sanitize.sh address,undefined
# The threaded tests live in these executables: the others need no
# ThreadSanitizer build. (RemoteControl: the player's control socket thread
# beside its console and playback threads.)
stage "ThreadSanitizer" scripts/sanitize.sh thread 'Event|DstParallel|Engine|Transport|Stress|FastStart|RemoteControl' \
  test_dsd test_playback test_console test_app
stage "fuzzing" env FUZZ_SECONDS="${FUZZ_SECONDS:-20}" scripts/fuzz.sh
