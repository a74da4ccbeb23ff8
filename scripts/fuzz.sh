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
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTESSALY_FUZZ=ON -DTESSALY_TESTS=OFF >/dev/null
ninja -C build-fuzz -j2
rm -rf build-fuzz/seeds
build-fuzz/fuzz/make_fuzz_seeds build-fuzz/seeds
mkdir -p build-fuzz/artifacts
for target in build-fuzz/fuzz/fuzz_*; do
  [ -x "$target" ] || continue
  name="$(basename "$target")"
  corpus="build-fuzz/corpus/$name"
  seeds="build-fuzz/seeds/$name"
  mkdir -p "$corpus" "$seeds"
  echo "== $name for ${seconds}s"
  "$target" -max_total_time="$seconds" -max_len=131072 -print_final_stats=1 \
    -artifact_prefix="build-fuzz/artifacts/$name-" "$corpus" "$seeds"
done
