#!/usr/bin/env bash
# Setup, configure, build the sanitizer test build and run every test.
#   scripts/test.sh            everything
#   BUILD_DIR=... JOBS=...     override the build folder or parallelism
#   LUMENAR_SKIP_SETUP=1       the packages were installed by hand: skip setup
set -euo pipefail
start=$(date +%s)
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build/test}
jobs=${JOBS:-$(nproc)}

if ! "$root/scripts/setup.sh"; then
  echo "test.sh: the build cannot start before the packages above are installed (see scripts/setup.sh)" >&2
  exit 1
fi
for tool in cmake ninja ctest; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "test.sh: $tool was not found: install the packages of scripts/packages.txt" \
      "(scripts/setup.sh does it on Debian 12)" >&2
    exit 1
  fi
done

# Concurrency-heavy folders run again under ThreadSanitizer: the whole tree is
# configured (for their dependencies) but only their test binaries are built.
tsan_targets=()
tsan_tests=()
for m in korvex/engine korvex/db korvex/front korvex/analysis korvex/server lumenar/docgen lumenar/render support/channel support/log extension/base extension/jsonrpc extension/lsp extension/tessel; do
  if [ -d "$root/$m/tests" ]; then
    tsan_targets+=("$(echo "$m" | tr '/-' '__')_tests")
    tsan_tests+=("$m")
  fi
done
tsan_build=${TSAN_BUILD_DIR:-$root/build/tsan}
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
# Prints a background step's log when it failed.
finish() {
  local pid=$1 what=$2 log=$3 rc=0
  wait "$pid" || rc=$?
  if [ $rc -ne 0 ]; then
    cat "$log" >&2
    echo "test.sh: $what failed" >&2
  fi
  return $rc
}

# Both sanitizer trees are compiled by clang: with the same checks, it
# compiles them in about 60% of the time g++ takes, at -O0. The libraries
# whose code the tests run most (the analysis of real sources) are
# optimised: at -O0 those tests take several times as long. The README's
# build, and the benchmarks' and the program's release builds, stay g++.
# Line tables only (-g1): enough for the sanitizers' stack traces, and a
# quarter less compile time than full debug information.
sanitizer_compiler=()
if command -v clang++-14 >/dev/null 2>&1 && command -v clang-14 >/dev/null 2>&1; then
  sanitizer_compiler=(-DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 -DLUMENAR_HOT_FLAGS=-O1
    "-DLUMENAR_HOT_MODULES=korvex/lexer;korvex/syntax;korvex/parser;korvex/front;korvex/analysis;korvex/sema;korvex/types;korvex/db;korvex/engine;korvex/msbuild;support/jinja")
  sanitizer_flags="-O0 -g1"
else
  sanitizer_flags="-Og -g1"
fi

# Sixteen library sources and eight test files per unity translation unit:
# a folder's files read mostly the same headers, and parsing them once per
# sixteen (eight) files instead of eight (three) takes about a third off
# compiling them. Given here too, so that a tree configured before those
# defaults builds as a fresh clone does.
unity=(-DLUMENAR_UNITY=ON -DLUMENAR_UNITY_LIBRARY_BATCH=16 -DLUMENAR_UNITY_TEST_BATCH=8)

# Configuring runs on one core: the ThreadSanitizer tree is configured beside
# the sanitizer tree.
tsan_configure=
if [ ${#tsan_targets[@]} -gt 0 ]; then
  cmake -S "$root" -B "$tsan_build" -G Ninja "${sanitizer_compiler[@]}" \
    -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="$sanitizer_flags" \
    -DLUMENAR_TSAN=ON -DLUMENAR_WERROR=ON -DLUMENAR_TESTS=ON -DLUMENAR_BENCH=OFF "${unity[@]}" \
    -DLUMENAR_TEST_CODE_FLAGS=-O0 >"$logs/tsan-configure" 2>&1 &
  tsan_configure=$!
fi
# Benchmarks are not run here, only built: without instrumentation or debug
# information, against the instrumented libraries.
cmake -S "$root" -B "$build" -G Ninja "${sanitizer_compiler[@]}" \
  -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_CXX_FLAGS_DEBUG="$sanitizer_flags" \
  -DLUMENAR_SANITIZE=ON -DLUMENAR_WERROR=ON -DLUMENAR_TESTS=ON -DLUMENAR_BENCH=ON "${unity[@]}" \
  -DLUMENAR_TEST_CODE_FLAGS=-O0 -DLUMENAR_BENCH_CODE_FLAGS="-O0;-g0;-fno-sanitize=all"
if [ -n "$tsan_configure" ]; then
  finish "$tsan_configure" "configuring the ThreadSanitizer build" "$logs/tsan-configure"
fi
cmake --build "$build" -j "$jobs"

# The fuzz build uses clang 14: the fuzz targets (and, when g++ built the
# tree above, the library sources changed since main, LUMENAR_CLANG_SINCE)
# are read by it too (syntax only), so that nothing only g++ takes goes
# unseen. The whole tree takes minutes: scripts/clang_check.py "$build"
# reads it by hand.
if command -v python3 >/dev/null 2>&1; then
  if [ ${#sanitizer_compiler[@]} -gt 0 ]; then
    python3 "$root/scripts/clang_check.py" "$build" --jobs "$jobs" --fuzz-only || status_clang=$?
  else
    python3 "$root/scripts/clang_check.py" "$build" --jobs "$jobs" --since "${LUMENAR_CLANG_SINCE:-main}" ||
      status_clang=$?
  fi
fi

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
status=${status_clang:-0}
failed_steps=()
[ "${status_clang:-0}" -eq 0 ] || failed_steps+=("the clang check failed")
# The ThreadSanitizer build runs beside the tests under the idle scheduling
# class: it takes the cores only while the tests wait (on child processes,
# servers, timers), so the tests run as fast as alone.
tsan_build_pid=
if [ ${#tsan_targets[@]} -gt 0 ]; then
  chrt --idle 0 cmake --build "$tsan_build" -j "$jobs" --target "${tsan_targets[@]}" >"$logs/tsan-build" 2>&1 &
  tsan_build_pid=$!
fi
# The README's one-module build, from the tracked files alone (what a fresh
# clone holds, with this checkout's edits): the indented block after "To work
# on one module" in the copy's README.md, run as written, at $jobs jobs and
# under the idle class. ccache makes it cheap once it has run here (the
# copy's paths stay the same).
one_module_pid=
one_module=$build/one-module
if command -v git >/dev/null 2>&1 && git -C "$root" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  (
    set -e
    rm -rf "$one_module"
    mkdir -p "$one_module/src"
    git -C "$root" ls-files -z | (cd "$root" && tar --null --no-recursion --ignore-failed-read -T - -cf -) |
      tar -x -C "$one_module/src"
    cd "$one_module/src"
    readme_command=$(awk '/^To work on one module/ { found = 1; next }
      found && /^    / { print substr($0, 5); block = 1; next }
      found && block { exit }' README.md)
    if [ -z "$readme_command" ]; then
      echo "README.md: no indented command after \"To work on one module\""
      exit 1
    fi
    printf '%s\n' "$readme_command"
    CMAKE_BUILD_PARALLEL_LEVEL=$jobs CTEST_PARALLEL_LEVEL=$jobs CTEST_OUTPUT_ON_FAILURE=1 \
      chrt --idle 0 bash -e -o pipefail -c "$readme_command"
  ) >"$logs/one-module" 2>&1 &
  one_module_pid=$!
else
  echo "test.sh: not a git checkout: the one-module build from the tracked files is left out"
fi
# The whole-corpus entries (label "corpus") are left out: every module's own
# entry reads a fixed sample of the same sources.
ctest --test-dir "$build" --output-on-failure -j "$jobs" -LE corpus 2>&1 | tee "$logs/ctest-test" || status=$?
tsan_ran=
if [ -n "$tsan_build_pid" ]; then
  if finish "$tsan_build_pid" "building the ThreadSanitizer tests" "$logs/tsan-build"; then
    regex="^($(IFS='|'; echo "${tsan_tests[*]}"))\$"
    TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1} \
      ctest --test-dir "$tsan_build" --output-on-failure -j "$jobs" -R "$regex" -LE corpus 2>&1 |
      tee "$logs/ctest-tsan" || status=$?
    tsan_ran=1
  else
    status=1
    failed_steps+=("the ThreadSanitizer build failed")
  fi
fi
if [ -n "$one_module_pid" ]; then
  if finish "$one_module_pid" "the one-module build (README)" "$logs/one-module"; then
    echo "one-module build (README, from the tracked files): passed"
  else
    status=1
    failed_steps+=("the one-module build failed")
  fi
fi

# One count for both trees, from CTest's summary line
# ("97% tests passed, 2 tests failed out of 82").
passed=0
failed=0
trees=()
count() {  # count LOG NAME
  local line
  line=$(sed -n 's/^[0-9]*% tests passed, \([0-9]*\) tests\{0,1\} failed out of \([0-9]*\)$/\1 \2/p' "$1" 2>/dev/null |
    tail -n 1)
  if [ -z "$line" ]; then
    trees+=("$2: no CTest summary")
    failed_steps+=("$2 gave no CTest summary")
    status=1
    return
  fi
  local f=${line% *} t=${line#* }
  passed=$((passed + t - f))
  failed=$((failed + f))
  trees+=("$2: $((t - f)) passed, $f failed")
}
count "$logs/ctest-test" "${build#"$root"/}"
if [ -n "$tsan_ran" ]; then count "$logs/ctest-tsan" "${tsan_build#"$root"/} (ThreadSanitizer)"; fi
printf -v line '%s; ' "${trees[@]}"
echo "${line%; }"
echo "wall time: $(( $(date +%s) - start ))s"
summary="$passed passed, $failed failed"
for step in "${failed_steps[@]}"; do summary+="; $step"; done
echo "$summary"
exit $status
