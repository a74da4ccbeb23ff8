#!/usr/bin/env bash
# Builds the tests with a sanitizer in build-<sanitizer> and runs the tests
# whose names match a pattern, e.g.:
#   scripts/sanitize.sh thread 'DstParallelDecoder'
#   scripts/sanitize.sh address,undefined 'Dst'
set -euo pipefail
cd "$(dirname "$0")/.."
sanitizer="${1:?sanitizer: thread, or address,undefined}"
pattern="${2:-.}"
dir="build-${sanitizer//,/-}"
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTESSALY_SANITIZE="$sanitizer" >/dev/null
ninja -C "$dir" -j2
cd "$dir"
TSAN_OPTIONS="halt_on_error=1 ${TSAN_OPTIONS:-}" ctest --output-on-failure --timeout 1800 -R "$pattern"
