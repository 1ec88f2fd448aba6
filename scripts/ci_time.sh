#!/usr/bin/env bash
# Prints the slowest steps of a build folder's last build, from its
# .ninja_log, then the number of steps, their summed time and the wall time.
#   scripts/ci_time.sh [BUILD_DIR] [COUNT]     (default build/test, 20)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/test}
count=${2:-20}
log=$build/.ninja_log
if [ ! -f "$log" ]; then
  echo "ci_time.sh: no .ninja_log in $build (build it first)" >&2
  exit 1
fi
# The log appends every build; the last build is the run of lines after the
# last point where an end time went back (steps are logged as they end,
# with times counted from the start of their build). A step rebuilt
# within one build keeps its last time.
steps=$(awk 'BEGIN { FS = "\t" }
  /^#/ { next }
  { if (n > 0 && $2 + 0 < prev) { delete d; n = 0 }
    prev = $2 + 0; n++; d[$4] = ($2 - $1) / 1000 }
  END { for (o in d) printf "%.1f\t%s\n", d[o], o }' "$log")
if [ -z "$steps" ]; then
  echo "ci_time.sh: $log holds no build steps" >&2
  exit 1
fi
wall=$(awk 'BEGIN { FS = "\t" } /^#/ { next }
  { if (n > 0 && $2 + 0 < prev) { n = 0 } prev = $2 + 0
    if (n == 0 || $1 + 0 < first) first = $1 + 0
    if (n == 0 || $2 + 0 > last) last = $2 + 0; n++ }
  END { printf "%.1f", (last - first) / 1000 }' "$log")
printf '%8s  %s\n' seconds step
# awk reads to the end (head would close the pipe early, which pipefail
# turns into a failed script on a long log).
printf '%s\n' "$steps" | sort -t $'\t' -k1,1nr | awk -F '\t' -v count="$count" 'NR <= count { printf "%8.1f  %s\n", $1, $2 }'
printf '%s\n' "$steps" | awk -F '\t' -v wall="$wall" '{ n++; t += $1 }
  END { printf "steps: %d, summed step time: %.1f s (%.1f min), wall time of the build: %s s\n", n, t, t / 60, wall }'
