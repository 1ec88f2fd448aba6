#!/usr/bin/env bash
# A Learn build of one class with N overloads of one method (10,000 unless
# given), through the lumenar executable:
#   bench/overloads_bench.sh LUMENAR [N] [shared|distinct]
# shared: every overload has the same parameters (they differ in the result
# only), so all share one anchor stem and are numbered -2, -3, ...
# distinct: each takes a parameter of its own type, a stem each.
# Prints the build's wall and user time; the folder is removed afterwards
# (with OUT=DIR set, the site is copied to DIR first).
set -euo pipefail
lumenar=${1:?usage: overloads_bench.sh LUMENAR [N] [shared|distinct]}
n=${2:-10000}
variant=${3:-shared}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
{
  echo "unit Over;"
  echo
  echo "interface"
  echo
  echo "type"
  if [ "$variant" = distinct ]; then
    for ((i = 0; i < n; i++)); do echo "  T$i = type Integer;"; done
  fi
  echo "  TOver = class"
  echo "  public"
  for ((i = 0; i < n; i++)); do
    if [ "$variant" = distinct ]; then
      echo "    procedure F(A: T$i); overload;"
    else
      echo "    function F(A: Integer): Integer; overload;"
    fi
  done
  echo "  end;"
  echo
  echo "implementation"
  echo
  echo "end."
} >"$dir/Over.pas"
printf 'program OverApp;\n\nuses\n  Over in '"'"'Over.pas'"'"';\n\nbegin\nend.\n' >"$dir/OverApp.dpr"
cat >"$dir/Over.lmproj" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<Project Version="1.0">
  <Title>Overloads</Title>
  <Summary></Summary>
  <Author></Author>
  <Theme>Learn</Theme>
  <GlobalSearchPaths>false</GlobalSearchPaths>
  <ShowImplementationSection>false</ShowImplementationSection>
  <ShowPrivateMembers>false</ShowPrivateMembers>
  <ShowProtectedMembers>true</ShowProtectedMembers>
  <ShowInheritedMembers>true</ShowInheritedMembers>
  <ShowPropertyAccessors>false</ShowPropertyAccessors>
  <FileNamePolicy>0</FileNamePolicy>
  <CompilerVersion>27</CompilerVersion>
  <TargetPlatform>12</TargetPlatform>
  <Sources>
    <Source>OverApp.dpr</Source>
  </Sources>
  <Outputs>
    <Output Type="HTML">
      <Active>true</Active>
      <OutputDirectory>site</OutputDirectory>
    </Output>
  </Outputs>
</Project>
XML
TIMEFORMAT="overloads $n ($variant): wall %R s, user %U s, system %S s"
time "$lumenar" build --manifest-path "$dir/Over.lmproj" -j 1 -q
ls "$dir/site" | grep -c . | sed 's/^/pages: /'
if [ -n "${OUT:-}" ]; then rm -rf "$OUT" && cp -r "$dir/site" "$OUT"; fi
