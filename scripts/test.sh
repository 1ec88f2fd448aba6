#!/usr/bin/env bash
# Setup, configure, build the sanitizer test build and run every test.
#   scripts/test.sh            everything
#   BUILD_DIR=... JOBS=...     override the build folder or parallelism
set -euo pipefail
start=$(date +%s)
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build/test}
jobs=${JOBS:-$(nproc)}

"$root/scripts/setup.sh"

cmake -S "$root" -B "$build" -G Ninja \
  -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" \
  -DLUMENAR_SANITIZE=ON -DLUMENAR_WERROR=ON -DLUMENAR_TESTS=ON -DLUMENAR_BENCH=ON
cmake --build "$build" -j "$jobs"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
status=0
ctest --test-dir "$build" --output-on-failure -j "$jobs" || status=$?
echo "wall time: $(( $(date +%s) - start ))s"
exit $status
