#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (AddressSanitizer and UBSan) in
# build-fuzz and runs each for a bounded time: FUZZ_SECONDS (default 20).
# Each target starts from its seed corpus, written by make_fuzz_seeds from
# the test fixture writers, plus whatever earlier runs kept in
# build-fuzz/corpus. Any crash or sanitizer report fails the script; the
# input that caused it is left in build-fuzz/artifacts.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${FUZZ_SECONDS:-20}"
# The fuzz build's UBSan checks recover by default: make a report a finding.
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1 ${UBSAN_OPTIONS:-}"
# FUZZ_STEP=build only builds the targets, FUZZ_STEP=run only runs them.
step="${FUZZ_STEP:-all}"
if [ "$step" != run ]; then
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" \
  -DTESSALY_FUZZ=ON -DTESSALY_TESTS=OFF >/dev/null
ninja -C build-fuzz -j "$(nproc)" fuzz_targets
fi
[ "$step" = build ] && exit 0
rm -rf build-fuzz/seeds
build-fuzz/fuzz/make_fuzz_seeds build-fuzz/seeds
mkdir -p build-fuzz/artifacts
# One target per core at a time; each one's log is printed when it ends.
fuzz_one() {
  local target="$1" name
  name="$(basename "$target")"
  mkdir -p "build-fuzz/corpus/$name" "build-fuzz/seeds/$name"
  "$target" -max_total_time="$seconds" -max_len=131072 -print_final_stats=1 \
    -artifact_prefix="build-fuzz/artifacts/$name-" "build-fuzz/corpus/$name" "build-fuzz/seeds/$name" \
    >"build-fuzz/$name.log" 2>&1
}
failed=0
running=()
finish_oldest() {
  local pid="${running[0]}" name="${names[0]}"
  running=("${running[@]:1}")
  names=("${names[@]:1}")
  if wait "$pid"; then
    echo "== $name for ${seconds}s: $(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "build-fuzz/$name.log" || echo done)"
  else
    failed=1
    echo "== $name FAILED"
    tail -n 60 "build-fuzz/$name.log"
  fi
}
names=()
for target in build-fuzz/fuzz/fuzz_*; do
  [ -x "$target" ] || continue
  fuzz_one "$target" &
  running+=($!)
  names+=("$(basename "$target")")
  [ "${#running[@]}" -ge "$(nproc)" ] && finish_oldest
done
while [ "${#running[@]}" -gt 0 ]; do finish_oldest; done
exit "$failed"
