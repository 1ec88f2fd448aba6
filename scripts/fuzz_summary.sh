#!/usr/bin/env bash
# Prints, per target, the figures of its last fuzz run from the logs that
# scripts/fuzz.sh leaves in $LUMENAR_FUZZ_DIR/TARGET/fuzz.log: executions,
# executions per second, coverage (edges), features, corpus size and the
# findings kept in the crashes folder.
set -euo pipefail
dir=${LUMENAR_FUZZ_DIR:-/tmp/lumenar-fuzz}
printf '%-16s %12s %8s %8s %8s %8s %9s\n' target execs exec/s edges features corpus findings
for log in "$dir"/*/fuzz.log; do
  [[ -f $log ]] || continue
  t=$(basename "$(dirname "$log")")
  # The last status line ("#N ... cov: E ft: F corp: C/..."), and the final stats.
  last=$(grep -E '^#[0-9]+' "$log" | tail -1 || true)
  execs=$(grep -oE 'stat::number_of_executed_units: [0-9]+' "$log" | tail -1 | grep -oE '[0-9]+$' ||
    sed -nE 's/^#([0-9]+).*/\1/p' <<<"$last")
  rate=$(grep -oE 'stat::average_exec_per_sec: [0-9]+' "$log" | tail -1 | grep -oE '[0-9]+$' ||
    sed -nE 's/.*exec\/s: ([0-9]+).*/\1/p' <<<"$last")
  cov=$(sed -nE 's/.*cov: ([0-9]+).*/\1/p' <<<"$last")
  ft=$(sed -nE 's/.*ft: ([0-9]+).*/\1/p' <<<"$last")
  corp=$(sed -nE 's/.*corp: ([0-9]+).*/\1/p' <<<"$last")
  findings=$(find "$(dirname "$log")/crashes" -type f 2>/dev/null | wc -l)
  printf '%-16s %12s %8s %8s %8s %8s %9s\n' "$t" "${execs:-?}" "${rate:-?}" "${cov:-?}" "${ft:-?}" "${corp:-?}" "$findings"
done
