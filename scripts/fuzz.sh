#!/usr/bin/env bash
# Runs one libFuzzer target:  scripts/fuzz.sh TARGET SECONDS [LIBFUZZER_FLAG...]
# (extra flags such as -runs=N, to stop a target at its remaining executions)
# Builds the fuzz build once (clang 14, build/fuzz), writes a seed corpus
# from real files read in place (Free Pascal sources, the test fixtures) and
# runs the target, nice and alone. Corpus, crashes and the log stay outside
# the repository, in $LUMENAR_FUZZ_DIR/TARGET (default /tmp/lumenar-fuzz).
# Targets: lexer front insight xml xmldoc msbuild condition registry lmproj
# toolchains server_records framing.
set -euo pipefail
# The whole script is read before it runs: a run lasts hours, and bash would
# otherwise go on reading a file edited meanwhile at its old offset.
main() {

target=${1:?usage: scripts/fuzz.sh TARGET SECONDS}
seconds=${2:?usage: scripts/fuzz.sh TARGET SECONDS}
shift 2
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build/fuzz
out=${LUMENAR_FUZZ_DIR:-/tmp/lumenar-fuzz}/$target
fpc=/usr/share/fpcsrc

if [[ ! -f $build/build.ninja ]]; then
  CC=clang-14 CXX=clang++-14 cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DLUMENAR_FUZZ=ON -DLUMENAR_TESTS=OFF -DLUMENAR_BENCH=OFF -DLUMENAR_WERROR=OFF \
    -DLUMENAR_MODULES="${LUMENAR_MODULES:-}"
fi
nice cmake --build "$build" -j3 --target "fuzz_$target"

mkdir -p "$out/corpus" "$out/seeds" "$out/crashes"
seeds=$out/seeds

# Seeds: each file read in place and written under a hash of its path.
seed() {  # seed FILE [PREFIX_BYTES]
  [[ -f $1 ]] || return 0
  local f=$1 prefix=${2:-}
  local name
  name=$(printf '%s' "$f$prefix" | md5sum | cut -c1-16)
  { printf '%b' "$prefix"; head -c 65536 "$f"; } >"$seeds/$name"
}
pascal_files() {
  { find "$fpc" -path '*/rtl/*' \( -name '*.pas' -o -name '*.pp' -o -name '*.inc' \) -size -64k 2>/dev/null | sort | head -400
    find "$root" -path "$root/build" -prune -o -type f \( -name '*.pas' -o -name '*.dpr' -o -name '*.dpk' -o -name '*.inc' \) -print; }
}
project_files() { find "$root" -path "$root/build" -prune -o \( -name '*.dproj' -o -name '*.groupproj' -o -name '*.optset' -o -name '*.props' -o -name '*.targets' \) -print; }

if [[ -z $(ls -A "$seeds") ]]; then
  case $target in
    lexer | front)
      while read -r f; do seed "$f"; done < <(pascal_files) ;;
    insight)
      i=0
      while read -r f; do seed "$f" "\\x$(printf '%02x' $((i % 7)))\\x$(printf '%02x' $((i * 37 % 256)))"; i=$((i + 1)); done < <(pascal_files) ;;
    xml)
      while read -r f; do seed "$f"; done < <(project_files; find "$root" -path "$root/build" -prune -o \( -name '*.lmproj' -o -name '*.xml' \) -print) ;;
    xmldoc)
      while read -r f; do seed "$f" '\x50'; done < <(find "$root/korvex/xmldoc/testdata" -type f) ;;
    msbuild)
      # A project and one of the project files beside it as its import.
      while read -r f; do
        for g in "$(dirname "$f")"/*.dproj "$(dirname "$f")"/*.optset; do
          [[ -f $g ]] || continue
          name=$(printf '%s' "$f$g" | md5sum | cut -c1-16)
          { cat "$f"; printf '\n=====\n'; cat "$g"; } >"$seeds/$name"
        done
      done < <(project_files) ;;
    condition)
      project_files | xargs grep -ho 'Condition="[^"]*"' | sort -u | while read -r c; do
        c=${c#Condition=\"}; c=${c%\"}
        printf '%s' "$c" >"$seeds/$(printf '%s' "$c" | md5sum | cut -c1-16)"
      done ;;
    registry)
      while read -r f; do seed "$f"; done < <(find "$root" -path "$root/build" -prune -o -name '*.reg' -print) ;;
    lmproj)
      while read -r f; do seed "$f"; done < <(find "$root" -path "$root/build" -prune -o -name '*.lmproj' -print) ;;
    toolchains | server_records)
      while read -r f; do seed "$f"; done < <(find "$root" -path "$root/build" -prune -o -path '*/testdata/*' -name '*.json' -print)
      for m in '{"jsonrpc":"2.0","id":1,"method":"initialize","params":{"processId":null,"rootUri":null,"capabilities":{}}}' \
        '{"jsonrpc":"2.0","method":"textDocument/didOpen","params":{"textDocument":{"uri":"file:///C:/A.pas","languageId":"pascal","version":1,"text":"unit A;"}}}' \
        '{"jsonrpc":"2.0","id":"x","method":"tarnwell/update/check","params":{"mode":1}}' \
        '{"jsonrpc":"2.0","id":2,"result":null}' '{"jsonrpc":"2.0","id":3,"error":{"code":-32601,"message":"m"}}'; do
        printf '%s' "$m" >"$seeds/$(printf '%s' "$m" | md5sum | cut -c1-16)"
      done ;;
    framing)
      for b in '{"jsonrpc":"2.0","method":"exit"}' '{}' ''; do
        printf 'Content-Length: %d\r\n\r\n%s' "${#b}" "$b" >"$seeds/$(printf '%s' "$b" | md5sum | cut -c1-16)"
      done
      printf 'Content-Length: 2\r\nContent-Type: application/vscode-jsonrpc; charset=utf-8\r\n\r\n{}Content-Length: 0\r\n\r\n' >"$seeds/two" ;;
    *) echo "unknown target $target" >&2; exit 2 ;;
  esac
fi

dict=()
case $target in
  lexer | front | insight) dict=(-dict="$root/fuzz/pascal.dict") ;;
  xml | xmldoc | lmproj) dict=(-dict="$root/fuzz/xml.dict") ;;
  msbuild | condition) dict=(-dict="$root/fuzz/msbuild.dict") ;;
  toolchains | server_records | framing) dict=(-dict="$root/fuzz/json.dict") ;;
esac

# Hangs over 10 s and more than 2 GB are findings; inputs as long as the
# seeds' longest (64 KiB).
# Each run keeps its own log, so the summary can add the runs up; fuzz.log
# names the latest.
cd "$out"
log=fuzz-$(date -u +%Y%m%dT%H%M%S).log
# A plain fuzz.log is an older run's own log: keep it beside the others.
[[ -f fuzz.log && ! -L fuzz.log ]] && mv fuzz.log "fuzz-$(date -u -r fuzz.log +%Y%m%dT%H%M%S).log"
ln -sfn "$log" fuzz.log
nice -n 19 "$build/fuzz/fuzz_$target" "${dict[@]}" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
  -max_len=65536 -print_final_stats=1 -artifact_prefix="$out/crashes/" "$@" "$out/corpus" "$seeds" 2>&1 | tee "$out/$log"
}
main "$@"
exit
