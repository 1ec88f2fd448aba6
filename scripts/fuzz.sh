#!/usr/bin/env bash
# Runs one libFuzzer target:  scripts/fuzz.sh TARGET SECONDS [LIBFUZZER_FLAG...]
# (extra flags such as -runs=N, to stop a target at its remaining executions)
# or every target in turn:     scripts/fuzz.sh all SECONDS  (two at a time, then
# scripts/fuzz_summary.sh over all of them; LUMENAR_FUZZ_PARALLEL=N changes two).
# Builds the fuzz build once (clang 14, build/fuzz), writes a seed corpus
# from real files read in place (Free Pascal sources, the test fixtures) and
# runs the target, nice and alone. Corpus, crashes and the log stay outside
# the repository, in $LUMENAR_FUZZ_DIR/TARGET (default /tmp/lumenar-fuzz).
# A run that ends before SECONDS (without -runs=N) fails.
# Targets: lexer front insight xml xmldoc msbuild condition registry lmproj
# toolchains server_records framing update_answer client_identity
# toolchain_env cref doc_content placeholders editor_save lsp_records
# did_change wizard_projects rpc_client ini command_lines update_http
# host_projects insight_answers.
set -euo pipefail
targets=(lexer front insight xml xmldoc msbuild condition registry lmproj toolchains server_records framing
  update_answer client_identity toolchain_env cref doc_content placeholders editor_save lsp_records did_change
  wizard_projects rpc_client ini command_lines update_http host_projects insight_answers)
# The whole script is read before it runs: a run lasts hours, and bash would
# otherwise go on reading a file edited meanwhile at its old offset.
main() {

target=${1:?usage: scripts/fuzz.sh TARGET|all SECONDS}
seconds=${2:?usage: scripts/fuzz.sh TARGET|all SECONDS}
shift 2
root=$(cd "$(dirname "$0")/.." && pwd)
build=${LUMENAR_FUZZ_BUILD:-$root/build/fuzz}
out=${LUMENAR_FUZZ_DIR:-/tmp/lumenar-fuzz}/$target
fpc=/usr/share/fpcsrc

if [[ ! -f $build/build.ninja ]]; then
  CC=clang-14 CXX=clang++-14 cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DLUMENAR_FUZZ=ON -DLUMENAR_TESTS=OFF -DLUMENAR_BENCH=OFF -DLUMENAR_WERROR=OFF \
    -DLUMENAR_MODULES="${LUMENAR_MODULES:-}"
fi

if [[ $target == all ]]; then
  # Every target for SECONDS each, LUMENAR_FUZZ_PARALLEL (2) at a time, each
  # run's output in its own log; then the summary of all of them.
  nice cmake --build "$build" -j3 --target "${targets[@]/#/fuzz_}"
  parallel=${LUMENAR_FUZZ_PARALLEL:-2}
  status=0
  running=0
  for t in "${targets[@]}"; do
    LUMENAR_FUZZ_BUILT=1 "$0" "$t" "$seconds" "$@" >/dev/null 2>&1 &
    running=$((running + 1))
    if ((running >= parallel)); then
      wait -n || status=1
      running=$((running - 1))
    fi
  done
  while ((running > 0)); do
    wait -n || status=1
    running=$((running - 1))
  done
  "$root/scripts/fuzz_summary.sh" "${targets[@]}"
  return $status
fi
# (a run of `all` builds every target first: two builds must not share the folder)
[[ -n ${LUMENAR_FUZZ_BUILT:-} ]] || nice cmake --build "$build" -j3 --target "fuzz_$target"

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
    update_answer)
      while read -r f; do seed "$f"; done < <(find "$root/update/testdata" -name '*.json')
      ;;
    client_identity)
      for f in "$root"/update/testdata/dmi_*.bin /sys/firmware/dmi/tables/DMI; do
        [[ -r $f ]] && seed "$f" '\x01'
      done
      seed "$root/update/testdata/machine-id" '\x00' ;;
    toolchain_env)
      env_data=$root/korvex/env/testdata
      proj=$(find "$env_data" -name environment.proj | head -1)
      for bat in $(find "$env_data" -name rsvars.bat); do
        name=$(printf '%s' "$bat" | md5sum | cut -c1-16)
        { cat "$proj"; printf '\n=====\n'; cat "$bat"; printf '\n=====\nPATH=$(Path);C:\\Tools\nSELF=$(SELF)$(SELF)\n'; } >"$seeds/$name"
      done ;;
    cref)
      find "$root" -path "$root/build" -prune -o -type f \( -name '*.pas' -o -name '*.golden' -o -name '*.inc' \) -print |
        xargs grep -ho 'cref="[^"]*"' 2>/dev/null | sort -u | head -2000 | while read -r c; do
        c=${c#cref=\"}; c=${c%\"}
        printf '%s' "$c" >"$seeds/$(printf '%s' "$c" | md5sum | cut -c1-16)"
      done ;;
    doc_content)
      while read -r f; do seed "$f"; done < <(find "$root/korvex/xmldoc/testdata" -type f) ;;
    placeholders)
      h='<div class="hdr"><b><%Author%></b> (<%Email%>) <%Title%> <%Summary%></div><p><%Copyright%> <%Comment%></p>'
      printf '%s\n=====\nAnn\n=====\na@b.c\n=====\nS <%%Email%%>\n=====\n(c) <%%Comment%%>\n=====\nnightly' "$h" >"$seeds/header" ;;
    editor_save)
      for h in '<p>Plain <b>bold</b> and <code>X</code>.</p>' \
        '<div class="summary"><p>S</p></div><div class="remarks"><p>R</p><ul><li>a</li></ul></div>' \
        '<p><a href="#" data-cref="T:U.TFoo">TFoo</a> <img src="images/a.png"></p><table><tr><td>c</td></tr></table>'; do
        printf '\x00%s' "$h" >"$seeds/$(printf '0%s' "$h" | md5sum | cut -c1-16)"
        printf '\x01%s' "$h" >"$seeds/$(printf '1%s' "$h" | md5sum | cut -c1-16)"
      done ;;
    lsp_records)
      for m in '{"jsonrpc":"2.0","method":"textDocument/didChange","params":{"textDocument":{"uri":"file:///C:/A.pas","version":2},"contentChanges":[{"range":{"start":{"line":0,"character":0},"end":{"line":0,"character":4}},"text":"unit"}]}}' \
        '{"jsonrpc":"2.0","id":1,"method":"lumenar/load","params":{"textDocument":{"uri":"file:///C:/A.pas"},"elementId":"TFoo","outputPath":"C:/p.html","layout":"normal","mode":"design","contentEditable":true}}' \
        '{"jsonrpc":"2.0","id":2,"method":"lumenar/save","params":{"textDocument":{"uri":"file:///C:/A.pas","version":1},"elementId":"TFoo","html":"<p>x</p>","isSummary":false,"lineLength":80,"lineEnding":"crLf"}}' \
        '{"jsonrpc":"2.0","id":3,"method":"lumenar/check","params":{"scope":{"projects":[{"uri":"file:///C:/A.dproj"}]}}}' \
        '{"jsonrpc":"2.0","id":4,"method":"textDocument/hover","params":{"textDocument":{"uri":"file:///C:/A.pas"},"position":{"line":3,"character":7}}}' \
        '{"jsonrpc":"2.0","id":5,"method":"workspace/symbol","params":{"query":"TFo"}}'; do
        printf '%s' "$m" >"$seeds/$(printf '%s' "$m" | md5sum | cut -c1-16)"
      done ;;
    did_change)
      printf 'unit A;\r\ninterface\r\n\xF0\x9F\x98\x80 end.\n=====\n[{"range":{"start":{"line":1,"character":2},"end":{"line":2,"character":2}},"text":"x"},{"text":"whole"},{"range":{"start":{"line":0,"character":0},"end":{"line":0,"character":0}},"rangeLength":0,"text":"\\u00e9"}]' >"$seeds/changes" ;;
    framing)
      for b in '{"jsonrpc":"2.0","method":"exit"}' '{}' ''; do
        printf 'Content-Length: %d\r\n\r\n%s' "${#b}" "$b" >"$seeds/$(printf '%s' "$b" | md5sum | cut -c1-16)"
      done
      printf 'Content-Length: 2\r\nContent-Type: application/vscode-jsonrpc; charset=utf-8\r\n\r\n{}Content-Length: 0\r\n\r\n' >"$seeds/two" ;;
    wizard_projects)
      # The kind's byte, then the file; the testdata's projects and groups.
      kind=0
      for ext in dproj bdsproj groupproj bdsgroup bpg lmproj; do
        while read -r f; do seed "$f" "\\x0$kind"; done < <(find "$root" -path "$root/build" -prune -o -type f -iname "*.$ext" -print | head -40)
        kind=$((kind + 1))
      done
      printf '\x01<?xml version="1.0" encoding="utf-8"?>\n<BorlandProject><PersonalityInfo><Option><Option Name="Personality">Delphi.Personality</Option></Option></PersonalityInfo><Delphi.Personality><Source><Source Name="MainSource">Old.dpr</Source></Source></Delphi.Personality></BorlandProject>' >"$seeds/bdsproj"
      printf '\x03<?xml version="1.0" encoding="utf-8"?>\n<BorlandProject><Default.Personality><Projects><Projects Name="App.exe">App\\App.bdsproj</Projects><Projects Name="Targets">App.exe</Projects></Projects></Default.Personality></BorlandProject>' >"$seeds/bdsgroup"
      printf '\x04#---\r\nVERSION = BWS.01\r\nPROJECTS = App.exe  Lib.bpl\r\n#---\r\ndefault: $(PROJECTS)\r\nApp.exe: App\\App.dpr\r\n  $(DCC)\r\n\r\nlib.BPL:  Lib\\Lib\xe9.dpk \r\n  $(DCC)\r\n' >"$seeds/bpg"
      printf '\x02<Project xmlns="http://schemas.microsoft.com/developer/msbuild/2003"><ItemGroup><Projects Include="P.dproj"/></ItemGroup></Project>\n=====\n<Project xmlns="http://schemas.microsoft.com/developer/msbuild/2003"><PropertyGroup><MainSource>P.dpr</MainSource></PropertyGroup></Project>' >"$seeds/group-and-project" ;;
    rpc_client)
      # Frames as the server writes them: answers to the client's requests
      # ("1", "2", ... one per request method), its notifications and its
      # own requests.
      frames() { for b in "$@"; do printf 'Content-Length: %d\r\n\r\n%s' "$(printf '%s' "$b" | wc -c)" "$b"; done; }
      i=0
      for b in '{"jsonrpc":"2.0","id":"1","result":{"capabilities":{"hoverProvider":true,"positionEncoding":"utf-16"},"serverInfo":{"name":"lumenar","version":"1.0"}}}' \
        '{"jsonrpc":"2.0","id":3,"result":{"contents":{"kind":"markdown","value":"```pascal\nprocedure P;\n```"},"range":{"start":{"line":1,"character":2},"end":{"line":1,"character":3}}}}' \
        '{"jsonrpc":"2.0","id":"4","result":{"isIncomplete":false,"items":[{"label":"TFoo","kind":7,"detail":"class","insertText":"TFoo"}]}}' \
        '{"jsonrpc":"2.0","id":"5","result":[{"uri":"file:///C:/A.pas","range":{"start":{"line":0,"character":0},"end":{"line":0,"character":4}}}]}' \
        '{"jsonrpc":"2.0","id":"6","error":{"code":-32601,"message":"Unhandled method","data":{"x":1}}}' \
        '{"jsonrpc":"2.0","id":"7","result":null}' '{"jsonrpc":"2.0","id":"8","result":[]}' '{"jsonrpc":"2.0","id":"9","result":{}}' \
        '{"jsonrpc":"2.0","method":"window/logMessage","params":{"type":3,"message":"m"}}' \
        '{"jsonrpc":"2.0","method":"$/progress","params":{"token":"t","value":{"kind":"report","message":"50%","percentage":50}}}' \
        '{"jsonrpc":"2.0","id":0,"method":"window/workDoneProgress/create","params":{"token":"t"}}' \
        '{"jsonrpc":"2.0","id":"s1","method":"client/registerCapability","params":{"registrations":[{"id":"r","method":"textDocument/didSave"}]}}' \
        '{"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"uri":"file:///C:/A.pas","diagnostics":[{"range":{"start":{"line":0,"character":0},"end":{"line":0,"character":1}},"severity":1,"message":"m"}]}}'; do
        frames "$b" >"$seeds/frame$i"
        i=$((i + 1))
      done
      for id in $(seq 1 40); do
        frames "{\"jsonrpc\":\"2.0\",\"id\":\"$id\",\"result\":{}}" "{\"jsonrpc\":\"2.0\",\"id\":$id,\"result\":[]}" >"$seeds/answer$id"
      done
      printf 'Content-Length: 2\r\nContent-Type: application/vscode-jsonrpc; charset=utf-8\r\n\r\n{}Content-Length: 0\r\n\r\nContent-Length: x\r\n\r\n' >"$seeds/odd" ;;
    ini)
      # The file's byte (0 Settings.ini, 1 UpdateSchedule.ini, 2 LastRun.ini),
      # the file, then a section, a key and a value.
      printf '\x00\xef\xbb\xbf[Log]\r\nLevel=3\r\n\r\n[Shortcuts]\r\nDocLens=16452\r\nDocNavigator=Ctrl+Shift+D\r\n; kept\r\n[Update]\r\nAutoCheck=1\r\nAutoDownload=0\r\n\n=====\nLog\nLevel\n5' >"$seeds/settings"
      printf '\x01[UpdateSchedule]\nLastCheckTime=2026-03-09T10:11:12\nNextCheckTime=2026-03-10T00:00:00\nLastRemindedVersion=1.2.0.0\nRemindCount=2\n=====\nUpdateSchedule\nRemindCount\n3' >"$seeds/schedule"
      printf '\x02[Navigator]\rLeft=10\rTop=$20\rWidth=0x300\rHeight=-4\rWindowState=2\r[Other]\rx=y\n=====\nNavigator\nLeft\n  spaced  ' >"$seeds/lastrun" ;;
    command_lines)
      # The program's byte (even: lumenar, odd: lumenar-shim), then the
      # arguments separated by NUL.
      args() { local first=$1; shift; printf "$first"; local a; for a in "$@"; do printf '%s\0' "$a"; done; }
      args '\x00' build --manifest-path 'a b\c.lmproj' -j 4 --theme learn --output-format html --dry-run --open -v >"$seeds/build"
      args '\x06' check -q --allow cref_unresolved --log-file l.log --log-level trace --manifest-path x.lmproj >"$seeds/check"
      args '\x00' server --log-level debug >"$seeds/server"
      args '\x00' open --manifest-path x.lmproj >"$seeds/open"
      args '\x00' 'C:\Docs\Doc.lmproj' /doc /silent >"$seeds/legacy"
      args '\x00' --help >"$seeds/help"
      args '\x01' +stable build --jobs 2 >"$seeds/proxy"
      args '\x01' toolchain add managed n --channel stable --version 1.2.3 --arch x64 --pinned --command bin/l --default >"$seeds/tc-managed"
      args '\x01' tc add local l /opt/x --command c >"$seeds/tc-local"
      args '\x01' toolchain add alias a stable >"$seeds/tc-alias"
      args '\x01' tc rm n >"$seeds/tc-rm"
      args '\x01' toolchain list >"$seeds/tc-list"
      args '\x01' toolchain gc >"$seeds/tc-gc"
      args '\x01' which stable >"$seeds/which"
      args '\x01' delphi enable --version 29 >"$seeds/delphi"
      args '\x01' delphi resolve --version 29 >"$seeds/resolve" ;;
    update_http)
      # The mode's byte (even: the update check, odd: the download), the
      # installer's size, then the whole HTTP answer.
      offer=$(tr -d '\n' <"$root/update/testdata/offer_full.json")
      answer() { printf 'HTTP/1.1 %s\r\n%bContent-Length: %d\r\nConnection: close\r\n\r\n%s' "$1" "$2" "$(printf '%s' "$3" | wc -c)" "$3"; }
      { printf '\x00\x00'; answer '200 OK' 'Content-Type: application/json\r\n' "$offer"; } >"$seeds/check-offer"
      { printf '\x02\x00'; answer '200 OK' '' '{"app_id":"lumenar","channel":"beta","current_version":"1.0","status":"up-to-date"}'; } >"$seeds/check-none"
      { printf '\x00\x00'; answer '503 Service Unavailable' 'Retry-After: 5\r\n' 'busy'; } >"$seeds/check-503"
      { printf '\x01\x10'; answer '200 OK' 'Content-Type: application/octet-stream\r\n' 'iiiiiiiiiiiiiiii'; } >"$seeds/download"
      { printf '\x01\x04'; printf 'HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nii\r\n2\r\nii\r\n0\r\n\r\n'; } >"$seeds/download-chunked"
      { printf '\x01\x04'; printf 'HTTP/1.1 302 Found\r\nLocation: file:///etc/passwd\r\nContent-Length: 0\r\n\r\n'; } >"$seeds/redirect" ;;
    host_projects)
      g=$root/platform/ide-host/testdata/group
      { cat "$g/Group.groupproj"; printf '\n=====\n'; cat "$g/App/App.dproj"; printf '\n=====\n'; cat "$g/Lib/Lib.dproj"; } >"$seeds/group"
      while read -r f; do seed "$f"; done < <(project_files | grep -i 'dproj$' | head -40) ;;
    insight_answers)
      # As for insight: the mode and the cursor's byte, then the unit.
      i=0
      while read -r f; do seed "$f" "\\x$(printf '%02x' $((i % 7)))\\x$(printf '%02x' $((i * 37 % 256)))"; i=$((i + 1)); done < <(pascal_files) ;;
    *) echo "unknown target $target" >&2; exit 2 ;;
  esac
fi

dict=()
case $target in
  lexer | front | insight) dict=(-dict="$root/fuzz/pascal.dict") ;;
  xml | xmldoc | lmproj | placeholders) dict=(-dict="$root/fuzz/xml.dict") ;;
  msbuild | condition) dict=(-dict="$root/fuzz/msbuild.dict") ;;
  toolchains | server_records | framing | update_answer | lsp_records | did_change) dict=(-dict="$root/fuzz/json.dict") ;;
  doc_content | editor_save | toolchain_env) dict=(-dict="$root/fuzz/xml.dict") ;;
  wizard_projects | host_projects) dict=(-dict="$root/fuzz/msbuild.dict") ;;
  rpc_client) dict=(-dict="$root/fuzz/jsonrpc.dict") ;;
  ini) dict=(-dict="$root/fuzz/ini.dict") ;;
  command_lines) dict=(-dict="$root/fuzz/command_line.dict") ;;
  update_http) dict=(-dict="$root/fuzz/http.dict") ;;
  insight_answers) dict=(-dict="$root/fuzz/pascal.dict") ;;
esac

# Leaks of the system libraries' own are in fuzz/lsan.supp.
# Hangs over 10 s and more than 2 GB are findings; inputs as long as the
# seeds' longest (64 KiB).
# Each run keeps its own log, so the summary can add the runs up; fuzz.log
# names the latest.
cd "$out"
log=fuzz-$(date -u +%Y%m%dT%H%M%S).log
# A plain fuzz.log is an older run's own log: keep it beside the others.
[[ -f fuzz.log && ! -L fuzz.log ]] && mv fuzz.log "fuzz-$(date -u -r fuzz.log +%Y%m%dT%H%M%S).log"
ln -sfn "$log" fuzz.log
# A run that stops before its time (a finding, a leak the suppressions do
# not cover, a crash of the fuzzer itself) fails, whatever its status: only
# -runs=N stops a run early on purpose.
early_stop_allowed=
for flag in "$@"; do [[ $flag == -runs=* ]] && early_stop_allowed=1; done
started=$(date +%s)
status=0
LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$root/fuzz/lsan.supp} nice -n 19 "$build/fuzz/fuzz_$target" "${dict[@]}" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
  -max_len=65536 -print_final_stats=1 -artifact_prefix="$out/crashes/" "$@" "$out/corpus" "$seeds" 2>&1 | tee "$out/$log" || status=$?
ran=$(($(date +%s) - started))
if ((status == 0)) && [[ -z $early_stop_allowed ]] && ((ran < seconds)); then
  echo "fuzz.sh: fuzz_$target stopped after $ran of $seconds seconds (see $out/$log)" >&2
  status=1
fi
return $status
}
# One line: bash reads the next line only after main returns, by then at
# its old offset in a file that may have been edited.
main "$@"; exit
