#!/usr/bin/env bash
# scripts/test.sh's last line: one count for both sanitizer trees, "N passed,
# M failed", with the steps that failed besides the tests. CMake and CTest
# are stood in for by stubs: CTest prints the summary line a case gives.
set -euo pipefail
source "$(dirname "$0")/stubs.sh"

# Configuring and building do nothing; the ThreadSanitizer build fails when
# the case asks.
# In the one-module copy ($BUILD_DIR/one-module/src) they write their command
# lines to $CALLS, with the parallel level they were given.
stub cmake 'if [ "$1" = --build ] && [ "$2" = "$TSAN_BUILD_DIR" ] && [ -n "${FAIL_TSAN_BUILD:-}" ]; then exit 1; fi
if [ "$PWD" = "$BUILD_DIR/one-module/src" ]; then
  echo "cmake $* (jobs ${CMAKE_BUILD_PARALLEL_LEVEL:-unset})" >>"$CALLS"
  if [ "$1" = --build ] && [ -n "${FAIL_ONE_MODULE_BUILD:-}" ]; then exit 1; fi
fi
exit 0'
stub ninja 'exit 0'
stub python3 'exit 0'
# Not a checkout, unless GIT_FILES lists the tracked files.
stub git '[ -n "${GIT_FILES:-}" ] || exit 128
case " $* " in
  *" rev-parse "*) exit 0 ;;
  *" ls-files "*) printf "%s\\0" $GIT_FILES ;;
esac'
# SUMMARY_TEST / SUMMARY_TSAN: "FAILED TOTAL" of the tree.
stub ctest '[ "$PWD" != "$BUILD_DIR/one-module/src" ] || echo "ctest $* (jobs ${CTEST_PARALLEL_LEVEL:-unset})" >>"$CALLS"
dir=; while [ $# -gt 0 ]; do [ "$1" = --test-dir ] && dir=$2; shift; done
if [ "$dir" = "$TSAN_BUILD_DIR" ]; then counts=$SUMMARY_TSAN; else counts=$SUMMARY_TEST; fi
f=${counts% *}; t=${counts#* }
echo "$(( (t - f) * 100 / t ))% tests passed, $f tests failed out of $t"
[ "$f" -eq 0 ] || exit 8'

failures=0
# expect NAME STATUS LAST_LINE VAR=VALUE...: the command ends with STATUS
# (0, or "fail" for any other) and its standard output's last line is LAST_LINE.
expect() {
  local name=$1 want_status=$2 want_last=$3
  shift 3
  local status=0
  : >"$work/calls"
  env PATH="$stubs:$PATH" LUMENAR_SKIP_SETUP=1 JOBS=1 BUILD_DIR="$work/test" TSAN_BUILD_DIR="$work/tsan" \
    CALLS="$work/calls" "$@" bash "${script:-$root/scripts/test.sh}" >"$work/out" 2>"$work/err" || status=$?
  local last ok=1
  last=$(tail -n 1 "$work/out")
  if [ "$want_status" = 0 ] && [ "$status" -ne 0 ]; then echo "$name: status $status, expected 0"; ok=0; fi
  if [ "$want_status" = fail ] && [ "$status" -eq 0 ]; then echo "$name: status 0, expected a failure"; ok=0; fi
  [ "$last" = "$want_last" ] || { echo "$name: last line '$last', expected '$want_last'"; ok=0; }
  if [ "$ok" -eq 0 ]; then
    sed 's/^/    out: /' "$work/out" | tail -n 8
    sed 's/^/    err: /' "$work/err" | tail -n 8
    failures=$((failures + 1))
  else
    echo "ok: $name"
  fi
}

expect "both trees pass" 0 "95 passed, 0 failed" SUMMARY_TEST="0 82" SUMMARY_TSAN="0 13"
expect "failures in both trees add up" fail "92 passed, 3 failed" SUMMARY_TEST="2 82" SUMMARY_TSAN="1 13"
expect "a ThreadSanitizer build that fails is named" fail "82 passed, 0 failed; the ThreadSanitizer build failed" \
  SUMMARY_TEST="0 82" SUMMARY_TSAN="0 13" FAIL_TSAN_BUILD=1

# The one-module step runs the block after "To work on one module" in the
# README of a copy of the tracked files, line by line as written, at JOBS
# jobs. A scratch checkout (its own test.sh, a setup that passes, a README
# the case writes) lists its files through the git stub.
checkout=$work/checkout
mkdir -p "$checkout/scripts"
cp "$root/scripts/test.sh" "$checkout/scripts/test.sh"
printf '#!/bin/sh\nexit 0\n' >"$checkout/scripts/setup.sh"
chmod +x "$checkout/scripts/setup.sh"
one_module_readme() {  # README.md with the one-module block $1 (none when empty)
  {
    printf '# Scratch\n\n'
    [ -z "$1" ] || printf 'To work on one module, restrict the configured folders:\n\n%s\n\n' "$1"
    printf 'Benchmarks are built with the tests:\n\n    cmake --build build/rel --target corpus_bench\n'
  } >"$checkout/README.md"
}
# expect_calls NAME: the copy's command lines are the ones on standard input.
expect_calls() {
  if diff -u - "$work/calls" >"$work/diff"; then
    echo "ok: $1, its commands"
  else
    echo "$1: the one-module commands differ from the README's"
    sed 's/^/    /' "$work/diff"
    failures=$((failures + 1))
  fi
}
script=$checkout/scripts/test.sh

one_module_readme '    cmake -S . -B build/mod -G Ninja -DLUMENAR_SANITIZE=ON \
      -DLUMENAR_MODULES="support;korvex/lexer"
    cmake --build build/mod && ctest --test-dir build/mod -LE corpus'
expect "the README's one-module block" 0 "82 passed, 0 failed" SUMMARY_TEST="0 82" GIT_FILES="README.md"
expect_calls "the README's one-module block" <<'EOF'
cmake -S . -B build/mod -G Ninja -DLUMENAR_SANITIZE=ON -DLUMENAR_MODULES=support;korvex/lexer (jobs 1)
cmake --build build/mod (jobs 1)
ctest --test-dir build/mod -LE corpus (jobs 1)
EOF
expect "a build of the block that fails" fail "82 passed, 0 failed; the one-module build failed" \
  SUMMARY_TEST="0 82" GIT_FILES="README.md" FAIL_ONE_MODULE_BUILD=1
expect_calls "a build of the block that fails" <<'EOF'
cmake -S . -B build/mod -G Ninja -DLUMENAR_SANITIZE=ON -DLUMENAR_MODULES=support;korvex/lexer (jobs 1)
cmake --build build/mod (jobs 1)
EOF
one_module_readme ""
expect "a README without the block" fail "82 passed, 0 failed; the one-module build failed" \
  SUMMARY_TEST="0 82" GIT_FILES="README.md"
if ! grep -q 'README.md: no indented command after "To work on one module"' "$work/err"; then
  echo "a README without the block: the error does not say what is missing"
  sed 's/^/    err: /' "$work/err" | tail -n 8
  failures=$((failures + 1))
fi
# The repository's own README: one folder configured with a module list,
# built, and tested.
cp "$root/README.md" "$checkout/README.md"
expect "the repository's README" 0 "82 passed, 0 failed" SUMMARY_TEST="0 82" GIT_FILES="README.md"
folder=$(sed -n 's/^cmake -S \. -B \([^ ]*\) .*-DLUMENAR_MODULES=.* (jobs 1)$/\1/p' "$work/calls")
if [ -z "$folder" ] || ! grep -qx "cmake --build $folder (jobs 1)" "$work/calls" ||
  ! grep -q "^ctest --test-dir $folder .*(jobs 1)$" "$work/calls"; then
  echo "the repository's README: its one-module block does not configure, build and test one folder"
  sed 's/^/    /' "$work/calls"
  failures=$((failures + 1))
else
  echo "ok: the repository's README, its commands ($folder)"
fi

[ "$failures" -eq 0 ]
