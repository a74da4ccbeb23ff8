#!/usr/bin/env bash
# Set-up, build and the whole test suite: the plain build, then every test
# again under AddressSanitizer + UndefinedBehaviorSanitizer, the threaded
# tests under ThreadSanitizer, and a short run of every fuzz target.
# TESSALY_QUICK=1 runs the plain build's tests only.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
(cd build && ctest --output-on-failure -j "$(nproc)" --timeout 900)
[ "${TESSALY_QUICK:-0}" = 1 ] && exit 0

scripts/sanitize.sh address,undefined
scripts/sanitize.sh thread 'Event|DstParallel|Engine|Transport|Stress'
FUZZ_SECONDS="${FUZZ_SECONDS:-20}" scripts/fuzz.sh
