#!/usr/bin/env bash
# Documents Debian's Free Pascal fcl-* packages twice on the same unit files:
# with docgen_bench (a Learn site, N jobs) and with pasdoc 0.16 (HTML, one
# thread), one after the other, and prints wall time, CPU time, peak memory
# and the ratio of the two wall times (the goal: at most 0.2).
#
#   bench/docgen_compare.sh [BUILD_DIR]      default BUILD_DIR: build/rel
#   LUMENAR_BENCH_JOBS=2 (default) sets docgen_bench's jobs.
#
# BUILD_DIR is a release build with LUMENAR_BENCH=ON; docgen_bench is built
# there if missing. pasdoc is installed from Debian for this comparison only
# (as root), never by the setup script.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/rel}
jobs=${LUMENAR_BENCH_JOBS:-2}
bench=$build/bench/docgen_bench

if [[ ! -x $bench ]]; then
  [[ -f $build/build.ninja || -f $build/Makefile ]] || {
    echo "no build in $build: configure a release build with -DLUMENAR_BENCH=ON first" >&2
    exit 2
  }
  cmake --build "$build" --target docgen_bench
fi
if ! command -v pasdoc >/dev/null; then
  if [[ $(id -u) == 0 ]]; then
    apt-get install -y pasdoc >/dev/null
  else
    echo "pasdoc is missing: sudo apt-get install pasdoc" >&2
    exit 2
  fi
fi
[[ -x /usr/bin/time ]] || { echo "/usr/bin/time is missing: apt-get install time" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/lumenar-compare.XXXXXX")
trap 'rm -rf "$work"' EXIT

echo "== docgen_bench --jobs $jobs"
status=0
/usr/bin/time -f '%e %U %S %M' -o "$work/lumenar.time" "$bench" --jobs "$jobs" --out "$work/lumenar" || status=$?
((status == 0)) || echo "docgen_bench exited with $status"

# The same unit files, read from the programs the bench generated (one
# "Name in 'path'" line per unit), and every folder beside them for includes.
sed -nE "s/^  [A-Za-z0-9_.]+ in '(.*)'[,;]$/\1/p" "$work"/lumenar/*.dpr >"$work/units.txt"
units=$(wc -l <"$work/units.txt")
((units > 0)) || { echo "the bench named no units" >&2; exit 1; }
includes=()
while read -r d; do includes+=("--include=$d"); done < <(xargs -d '\n' -n 200 dirname <"$work/units.txt" | sort -u)
while read -r d; do includes+=("--include=$d"); done < <(
  xargs -d '\n' -n 200 dirname <"$work/units.txt" | sort -u | xargs -d '\n' -I{} find {} -maxdepth 2 -type d -name '*inc*')

echo "== pasdoc on the same $units units"
mkdir -p "$work/pasdoc"
pstatus=0
/usr/bin/time -f '%e %U %S %M' -o "$work/pasdoc.time" \
  pasdoc --format html --output "$work/pasdoc" --verbosity 0 -D FPC -D UNIX -D LINUX -D CPU64 -D CPUX86_64 \
  "${includes[@]}" --source "$work/units.txt" >"$work/pasdoc.log" 2>&1 || pstatus=$?
# pasdoc exits 1 when it met parse problems but still wrote the documentation.
((pstatus <= 1)) || { tail -5 "$work/pasdoc.log"; echo "pasdoc failed with $pstatus" >&2; exit 1; }
pfiles=$(find "$work/pasdoc" -type f | wc -l)

# /usr/bin/time puts "Command exited with non-zero status" first when it did.
read -r lw lu ls lm < <(tail -n 1 "$work/lumenar.time")
read -r pw pu ps pm < <(tail -n 1 "$work/pasdoc.time")
lfiles=$(find "$work/lumenar/site" -type f | wc -l)
echo
printf '%-14s %10s %10s %12s %10s\n' tool wall_s cpu_s peak_MiB files
printf '%-14s %10.2f %10.2f %12.1f %10d\n' docgen_bench "$lw" "$(echo "$lu + $ls" | bc)" "$(echo "$lm / 1024" | bc -l)" "$lfiles"
printf '%-14s %10.2f %10.2f %12.1f %10d\n' pasdoc "$pw" "$(echo "$pu + $ps" | bc)" "$(echo "$pm / 1024" | bc -l)" "$pfiles"
printf 'wall time ratio docgen_bench/pasdoc: %.3f (goal <= 0.2); load average: %s\n' \
  "$(echo "$lw / $pw" | bc -l)" "$(cut -d' ' -f1-3 /proc/loadavg)"
exit "$status"
