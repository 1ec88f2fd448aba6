#!/usr/bin/env bash
# scripts/test.sh's last line: one count for both sanitizer trees, "N passed,
# M failed", with the steps that failed besides the tests. CMake and CTest
# are stood in for by stubs: CTest prints the summary line a case gives.
set -euo pipefail
source "$(dirname "$0")/stubs.sh"

# Configuring and building do nothing; the ThreadSanitizer build fails when
# the case asks.
stub cmake 'if [ "$1" = --build ] && [ "$2" = "$TSAN_BUILD_DIR" ] && [ -n "${FAIL_TSAN_BUILD:-}" ]; then exit 1; fi'
stub ninja 'exit 0'
stub python3 'exit 0'
stub git 'exit 128'
# SUMMARY_TEST / SUMMARY_TSAN: "FAILED TOTAL" of the tree.
stub ctest 'dir=; while [ $# -gt 0 ]; do [ "$1" = --test-dir ] && dir=$2; shift; done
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
  env PATH="$stubs:$PATH" LUMENAR_SKIP_SETUP=1 JOBS=1 BUILD_DIR="$work/test" TSAN_BUILD_DIR="$work/tsan" "$@" \
    bash "$root/scripts/test.sh" >"$work/out" 2>"$work/err" || status=$?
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

[ "$failures" -eq 0 ]
