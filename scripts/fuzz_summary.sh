#!/usr/bin/env bash
# Prints, per target, the figures of its fuzz runs from the logs that
# scripts/fuzz.sh leaves in $LUMENAR_FUZZ_DIR/TARGET: runs, executions and
# seconds added over every run, executions per second over them, and from the
# latest run coverage (edges), features and corpus size; findings are the
# inputs kept in the crashes folder (explained or fixed ones in subfolders
# are listed apart).
set -euo pipefail
dir=${LUMENAR_FUZZ_DIR:-/tmp/lumenar-fuzz}
printf '%-16s %5s %12s %8s %8s %8s %8s %8s %9s %6s\n' \
  target runs execs seconds exec/s edges features corpus findings closed
for tdir in "$dir"/*/; do
  t=$(basename "$tdir")
  logs=()
  for log in "$tdir"fuzz-*.log "$tdir"fuzz.log; do
    [[ -f $log && ! -L $log ]] && logs+=("$log")
  done
  ((${#logs[@]})) || continue
  runs=0 execs=0 secs=0
  for log in "${logs[@]}"; do
    last=$(grep -E '^#[0-9]+' "$log" | tail -1 || true)
    n=$(grep -oE 'stat::number_of_executed_units: [0-9]+' "$log" | tail -1 | grep -oE '[0-9]+$' ||
      sed -nE 's/^#([0-9]+).*/\1/p' <<<"$last")
    # "Done N runs in S second(s)" ends a run that reached its time.
    s=$(sed -nE 's/^Done [0-9]+ runs in ([0-9]+) second.*/\1/p' "$log" | tail -1)
    if [[ -z $s ]]; then
      rate=$(grep -oE 'stat::average_exec_per_sec: [0-9]+' "$log" | tail -1 | grep -oE '[0-9]+$' ||
        sed -nE 's/.*exec\/s: ([0-9]+).*/\1/p' <<<"$last")
      [[ -n $rate && $rate -gt 0 && -n $n ]] && s=$((n / rate))
    fi
    runs=$((runs + 1))
    execs=$((execs + ${n:-0}))
    secs=$((secs + ${s:-0}))
  done
  latest=$(ls -t "${logs[@]}" | head -1)
  last=$(grep -E '^#[0-9]+' "$latest" | tail -1 || true)
  cov=$(sed -nE 's/.*cov: ([0-9]+).*/\1/p' <<<"$last")
  ft=$(sed -nE 's/.*ft: ([0-9]+).*/\1/p' <<<"$last")
  corp=$(sed -nE 's/.*corp: ([0-9]+).*/\1/p' <<<"$last")
  findings=$(find "$tdir"crashes -maxdepth 1 -type f 2>/dev/null | wc -l)
  closed=$(find "$tdir"crashes -mindepth 2 -type f 2>/dev/null | wc -l)
  rate=$((secs > 0 ? execs / secs : 0))
  printf '%-16s %5s %12s %8s %8s %8s %8s %8s %9s %6s\n' \
    "$t" "$runs" "$execs" "$secs" "$rate" "${cov:-?}" "${ft:-?}" "${corp:-?}" "$findings" "$closed"
done
