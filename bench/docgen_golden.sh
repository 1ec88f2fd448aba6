#!/usr/bin/env bash
# Builds the Learn site of Debian's Free Pascal fcl-* packages with two
# docgen_bench binaries, one after the other in one run, and compares the two
# sites byte for byte: a change that is meant to make builds faster or
# smaller must not change one page. Prints each run's figures side by side
# with the load average, then "identical: N files" or the differing files.
#
#   bench/docgen_golden.sh BEFORE_BENCH AFTER_BENCH [JOBS...]
#
# JOBS defaults to "8 2": each job count builds both sites (the comparison
# is made for every count). Exit status 1 when a site differs.
set -euo pipefail

(($# >= 2)) || { echo "usage: $0 BEFORE_BENCH AFTER_BENCH [JOBS...]" >&2; exit 2; }
before=$1
after=$2
shift 2
jobs=("$@")
((${#jobs[@]} > 0)) || jobs=(8 2)
for b in "$before" "$after"; do [[ -x $b ]] || { echo "not an executable: $b" >&2; exit 2; }; done

work=$(mktemp -d "${TMPDIR:-/tmp}/lumenar-golden.XXXXXX")
trap 'rm -rf "$work"' EXIT

status=0
for j in "${jobs[@]}"; do
  for side in before after; do
    bin=$before
    [[ $side == after ]] && bin=$after
    echo "== $side, --jobs $j (load $(cut -d' ' -f1-3 /proc/loadavg))"
    rm -rf "$work/$side"
    /usr/bin/time -f 'process          %e s wall, %U s user, %S s system, %M KiB peak' \
      "$bin" --jobs "$j" --out "$work/$side" 2>&1 |
      grep -E '^(units|pages|build|  |peak|Error|process|HTML|build failed)' || true
  done
  if diff -r -q "$work/before/site" "$work/after/site" >"$work/diff.txt"; then
    echo "identical: $(find "$work/after/site" -type f | wc -l) files (--jobs $j)"
  else
    echo "DIFFERENT (--jobs $j): $(wc -l <"$work/diff.txt") entries"
    head -20 "$work/diff.txt"
    status=1
  fi
done
exit "$status"
