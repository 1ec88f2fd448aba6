#!/usr/bin/env bash
# cmake/module_closure.cmake on small trees of CMakeLists.txt files: which
# folders a configure adds for a module list, and the configure-time errors
# for an unknown dependency or folder.
set -euo pipefail
source "$(dirname "$0")/stubs.sh"

# folder TREE PATH TEXT: PATH/CMakeLists.txt of TREE holds TEXT.
folder() {
  mkdir -p "$work/$1/$2"
  printf '%s\n' "$3" >"$work/$1/$2/CMakeLists.txt"
}

# The shape of the tree's own layering: a grouping folder (support) whose
# sub-folder ini builds on a later layer (platform/fs), named on its own.
folder layers support/core 'lumenar_module(LIBS fmt::fmt)'
folder layers support/ini '# Writes through platform/fs.
lumenar_module(DEPS support_core platform_fs
               LIBS fmt::fmt)'
folder layers platform/fs 'lumenar_module(DEPS support_core)'
folder layers lexer 'lumenar_module(WHOLE_CORPUS DEPS support_core LIBS fmt::fmt
               TEST_DEPS $<TARGET_NAME_IF_EXISTS:db> platform_fs TEST_ENV A=1)
if(LUMENAR_TESTS)
  add_subdirectory(testing)
endif()'
folder layers lexer/testing 'add_library(lexer_testing STATIC x.cpp)
target_link_libraries(lexer_testing PUBLIC lexer)'
# No lumenar_module: its links name a target of the lexer's sub-folder.
folder layers app 'add_executable(app main.cpp)
target_link_libraries(app PRIVATE lexer_testing Qt6::Widgets ${CMAKE_DL_LIBS})
# target_link_libraries(app PRIVATE support_ini)'
layers="support;platform;support/ini;lexer;app"

folder unknown support/core 'lumenar_module()'
folder unknown support/ini 'lumenar_module(DEPS support_core platform_fss)'
folder unknown lexer 'lumenar_module(DEPS support_core)'

failures=0
# expect NAME TREE FOLDERS MODULES TESTS WANT: the script's output (folders
# joined by spaces) is WANT, or, for WANT "error: TEXT", it fails and its
# standard error holds TEXT.
expect() {
  local name=$1 tree=$2 folders=$3 modules=$4 tests=$5 want=$6 status=0
  cmake -DROOT="$work/$tree" -DFOLDERS="$folders" -DMODULES="$modules" -DTESTS="$tests" \
    -P "$root/cmake/module_closure.cmake" >"$work/out" 2>"$work/err" || status=$?
  local got
  got=$(sed -n 's/^-- //p' "$work/out" | tr '\n' ' ')
  got=${got% }
  local ok=1
  if [[ $want == error:* ]]; then
    [ "$status" -ne 0 ] || { echo "$name: succeeded with '$got', expected an error"; ok=0; }
    grep -qF -- "${want#error: }" "$work/err" || { echo "$name: standard error lacks '${want#error: }'"; ok=0; }
  elif [ "$status" -ne 0 ] || [ "$got" != "$want" ]; then
    echo "$name: status $status, folders '$got', expected '$want'"
    ok=0
  fi
  if [ "$ok" -eq 0 ]; then
    sed 's/^/    /' "$work/err"
    failures=$((failures + 1))
  else
    echo "ok: $name"
  fi
}

expect "no module list: every folder, in layering order" layers "$layers" "" ON \
  "support/core platform/fs support/ini lexer app"
expect "a grouping folder brings what its sub-folders link" layers "$layers" "support" ON \
  "support/core platform/fs support/ini"
expect "test links count only with tests" layers "$layers" "lexer" OFF "support/core lexer"
expect "with tests, their links too" layers "$layers" "lexer" ON \
  "support/core platform/fs lexer"
expect "a folder without lumenar_module, by its links to a nested folder's target; comments are not read" layers "$layers" "app" OFF \
  "support/core lexer app"
expect "a trailing slash names the folder" layers "$layers" "lexer/" OFF "support/core lexer"
expect "an unknown dependency is named with its folder" unknown "support;lexer" "support" ON \
  'error: support/ini: `platform_fss`'
expect "an unknown dependency fails without a module list too" unknown "support;lexer" "" ON \
  'error: support/ini: `platform_fss`'
expect "a folder outside the module list is not checked" unknown "support;lexer" "lexer" ON "support/core lexer"
expect "an unknown folder is named" layers "$layers" "lexr" ON 'error: LUMENAR_MODULES names `lexr`'

[ "$failures" -eq 0 ]
