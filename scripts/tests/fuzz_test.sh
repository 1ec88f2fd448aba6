#!/usr/bin/env bash
# scripts/fuzz.sh over stand-ins for a fuzz target: a run that ends before
# its seconds fails even with status 0, unless -runs=N stopped it; a run
# that lasts its seconds passes; a failing target fails.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/build/fuzz"
: >"$work/build/build.ninja"

failures=0
# expect NAME STATUS FLAGS... : with the stand-in `body` as fuzz_framing,
# `scripts/fuzz.sh framing 2 FLAGS...` ends with STATUS (0 or not 0).
expect() {
  local name=$1 want=$2
  shift 2
  local status=0
  LUMENAR_FUZZ_BUILD=$work/build LUMENAR_FUZZ_BUILT=1 LUMENAR_FUZZ_DIR=$work/runs \
    bash "$root/scripts/fuzz.sh" framing 2 "$@" >"$work/out" 2>&1 || status=$?
  if [[ $want == 0 && $status -ne 0 ]] || [[ $want != 0 && $status -eq 0 ]]; then
    echo "$name: status $status, expected ${want/#1/not 0}"
    cat "$work/out"
    failures=$((failures + 1))
  fi
}
target() {  # target BODY: the stand-in fuzz_framing
  printf '#!%s\n%s\n' "$(command -v bash)" "$1" >"$work/build/fuzz/fuzz_framing"
  chmod +x "$work/build/fuzz/fuzz_framing"
}

target 'echo "Done 9354 runs in 0 second(s)"; exit 0'
expect "a run that stops at once" 1
expect "a run stopped by -runs" 0 -runs=9354
target 'for a in "$@"; do [[ $a == -max_total_time=* ]] && sleep "${a#*=}"; done; echo "Done 1 runs in 2 second(s)"'
expect "a run of its whole time" 0
target 'echo "==1==ERROR: LeakSanitizer: detected memory leaks"; exit 1'
expect "a run that fails" 1
grep -q "stopped after" "$work/out" && { echo "a failing run is not reported as stopped early"; failures=$((failures + 1)); }

if ((failures > 0)); then
  echo "$failures case(s) failed"
  exit 1
fi
echo "fuzz.sh: all cases passed"
