# Module conventions: one static library per folder, named after its path
# ("korvex/lexer" -> korvex_lexer), sources globbed from the folder, tests from
# <folder>/tests (one GoogleTest binary, one CTest entry).

set(LUMENAR_WARNINGS -Wall -Wextra -Wno-missing-field-initializers)

function(lumenar_apply_flags target)
  target_compile_options(${target} PRIVATE ${LUMENAR_WARNINGS})
  if(LUMENAR_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# Links with mold where it is installed: the test binaries link several
# times faster than with the default linker.
include(CheckLinkerFlag)
check_linker_flag(CXX -fuse-ld=mold LUMENAR_HAVE_MOLD)
if(LUMENAR_HAVE_MOLD AND NOT LUMENAR_FUZZ)
  add_link_options(-fuse-ld=mold)
endif()

# Unity builds compile a folder's sources as a few translation units.
# A source file then reads as a header to the compiler, so the warning
# about types of internal linkage in classes of headers no longer applies.
function(lumenar_unity target batch)
  if(LUMENAR_UNITY)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${batch})
    target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
  endif()
endfunction()

if(LUMENAR_FUZZ)
  # Coverage-guided fuzzing with libFuzzer: the whole tree is instrumented,
  # the targets under fuzz/ link the fuzzer's main.
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "LUMENAR_FUZZ needs clang (CC=clang-14 CXX=clang++-14)")
  endif()
  if(LUMENAR_SANITIZE OR LUMENAR_TSAN)
    message(FATAL_ERROR "LUMENAR_FUZZ brings its own sanitizers")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
if(LUMENAR_SANITIZE AND LUMENAR_TSAN)
  message(FATAL_ERROR "LUMENAR_SANITIZE and LUMENAR_TSAN exclude each other")
endif()
if(LUMENAR_TSAN)
  # GCC warns that fences are not instrumented; the code under test uses none
  # that matter for the races we check, and the warning would fail -Werror.
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer $<$<CXX_COMPILER_ID:GNU>:-Wno-tsan>)
  add_link_options(-fsanitize=thread)
endif()
if(LUMENAR_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

function(lumenar_target_name out rel)
  string(REGEX REPLACE "[/-]" "_" name "${rel}")
  set(${out} ${name} PARENT_SCOPE)
endfunction()

# g++ 12 at -O1 reports the string alternative of a JSON value's variant as
# maybe-uninitialised where values are built inline; a false positive.
function(lumenar_quiet_json_variant_warning name)
  foreach(t ${name} ${name}_tests)
    if(TARGET ${t})
      target_compile_options(${t} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-maybe-uninitialized>)
    endif()
  endforeach()
endfunction()

function(lumenar_test_code_flags target)
  if(LUMENAR_TEST_CODE_FLAGS)
    target_compile_options(${target} PRIVATE ${LUMENAR_TEST_CODE_FLAGS})
  endif()
endfunction()

# Every test binary reuses one precompiled header of the test framework:
# parsing it is a large share of compiling a test file. Only the framework's
# own macros matter to the header, so the test targets' definitions (their
# source and data folders) do not make it invalid.
function(lumenar_test_pch)
  add_library(lumenar_test_pch OBJECT ${PROJECT_SOURCE_DIR}/cmake/test_pch.cpp)
  target_link_libraries(lumenar_test_pch PRIVATE GTest::gtest GTest::gmock)
  target_precompile_headers(lumenar_test_pch PRIVATE <gtest/gtest.h> <gmock/gmock.h>)
  lumenar_test_code_flags(lumenar_test_pch)
endfunction()

# A cold run has no timings of earlier runs, and CTest then starts tests in
# the order they were added: a long test started last runs on alone while
# the other cores wait. These start first (seconds on 8 cores, in the
# sanitizer build; korvex/analysis's in the ThreadSanitizer build, where it
# is one of the longest).
set(LUMENAR_LONG_TESTS extension/qt=110 lumenar/cli=50
    korvex/server/lsp-fpc-nocrash=39 korvex/server=32 lumenar/render=27 korvex/analysis=26 lumenar/docgen=21)
function(lumenar_test_cost test)
  foreach(entry ${LUMENAR_LONG_TESTS})
    if(entry MATCHES "^(.*)=([0-9]+)$" AND CMAKE_MATCH_1 STREQUAL test)
      set_tests_properties(${test} PROPERTIES COST ${CMAKE_MATCH_2})
    endif()
  endforeach()
endfunction()

# lumenar_archive_or(<name> <archive file> <fallback target>): the imported
# target <name>, the system's static archive of a library where Debian ships
# one, else the shared fallback. Every shared library the program links is
# opened and relocated by the loader at each start, `lumenar --version`
# included. The archive takes the fallback's include folders.
function(lumenar_archive_or name archive fallback)
  if(TARGET ${name})
    return()
  endif()
  find_library(LUMENAR_ARCHIVE_${name} NAMES ${archive})
  if(LUMENAR_ARCHIVE_${name})
    add_library(${name} STATIC IMPORTED GLOBAL)
    set_target_properties(${name} PROPERTIES IMPORTED_LOCATION ${LUMENAR_ARCHIVE_${name}})
    get_target_property(_inc ${fallback} INTERFACE_INCLUDE_DIRECTORIES)
    if(_inc)
      set_target_properties(${name} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${_inc}")
    endif()
    set_target_properties(${name} PROPERTIES INTERFACE_LINK_LIBRARIES "${ARGN}")
  else()
    add_library(${name} INTERFACE IMPORTED GLOBAL)
    target_link_libraries(${name} INTERFACE ${fallback})
  endif()
endfunction()

# lumenar_module(DEPS <targets...> LIBS <external libs...> TEST_DEPS <...> TEST_LIBS <...> [WHOLE_CORPUS])
# WHOLE_CORPUS: the test suites named WholeCorpus* read every one of Debian's
# Free Pascal sources (minutes under the sanitizers). They are a CTest entry
# of their own, <folder>/whole-corpus, labelled "corpus": the test command
# leaves them out (`ctest -L corpus` runs them); a fixed sample is read by
# the module's own entry.
function(lumenar_module)
  cmake_parse_arguments(M "WHOLE_CORPUS" "" "DEPS;LIBS;TEST_DEPS;TEST_LIBS;TEST_ENV" ${ARGN})
  file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  lumenar_target_name(name "${rel}")
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(srcs)
    add_library(${name} STATIC ${srcs})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${M_DEPS} ${M_LIBS})
    lumenar_apply_flags(${name})
    lumenar_unity(${name} ${LUMENAR_UNITY_LIBRARY_BATCH})
    if(LUMENAR_HOT_FLAGS AND rel IN_LIST LUMENAR_HOT_MODULES)
      target_compile_options(${name} PRIVATE ${LUMENAR_HOT_FLAGS})
    endif()
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${M_DEPS} ${M_LIBS})
  endif()
  set(LUMENAR_LAST_MODULE ${name} PARENT_SCOPE)
  set(declared ${M_DEPS})
  if(LUMENAR_TESTS)
    list(APPEND declared ${M_TEST_DEPS})
  endif()
  foreach(dep ${declared})
    if(NOT dep MATCHES "^\\$<|::")
      set_property(GLOBAL APPEND PROPERTY LUMENAR_DECLARED_DEPS "${rel}|${dep}")
    endif()
  endforeach()

  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
  if(tests AND LUMENAR_TESTS)
    add_executable(${name}_tests ${tests})
    target_link_libraries(${name}_tests PRIVATE ${name} ${M_TEST_DEPS} ${M_TEST_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
    target_compile_definitions(${name}_tests PRIVATE
      LUMENAR_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
      LUMENAR_TESTDATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/testdata")
    lumenar_apply_flags(${name}_tests)
    lumenar_test_code_flags(${name}_tests)
    lumenar_unity(${name}_tests ${LUMENAR_UNITY_TEST_BATCH})
    if(TARGET lumenar_test_pch)
      target_precompile_headers(${name}_tests REUSE_FROM lumenar_test_pch)
    endif()
    set(entries ${rel})
    if(M_WHOLE_CORPUS)
      add_test(NAME ${rel} COMMAND ${name}_tests --gtest_filter=-WholeCorpus* WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
      add_test(NAME ${rel}/whole-corpus COMMAND ${name}_tests --gtest_filter=WholeCorpus*
               WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
      set_tests_properties(${rel}/whole-corpus PROPERTIES LABELS corpus)
      list(APPEND entries ${rel}/whole-corpus)
    else()
      add_test(NAME ${rel} COMMAND ${name}_tests WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
    endif()
    # A hang fails its test binary instead of holding the run until CI gives up.
    set_tests_properties(${entries} PROPERTIES TIMEOUT 2400)
    lumenar_test_cost(${rel})
    if(M_TEST_ENV)
      set_tests_properties(${entries} PROPERTIES ENVIRONMENT "${M_TEST_ENV}")
    endif()
  endif()
endfunction()

# lumenar_embed(<target> NAMESPACE <ns> FUNCTION <fn> FILE <path>): compiles
# the file's bytes into <target> as `std::string_view <ns>::<fn>()`; the
# program's resources (stylesheets, configuration documents) travel this way.
function(lumenar_embed target)
  cmake_parse_arguments(E "" "NAMESPACE;FUNCTION;FILE" "" ${ARGN})
  get_filename_component(input ${E_FILE} ABSOLUTE)
  get_filename_component(name ${input} NAME)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${E_FUNCTION}.cpp)
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DINPUT=${input} -DOUTPUT=${out} -DNAME=${name}
            -DNAMESPACE=${E_NAMESPACE} -DFUNCTION=${E_FUNCTION} -P ${PROJECT_SOURCE_DIR}/cmake/embed.cmake
    DEPENDS ${input} ${PROJECT_SOURCE_DIR}/cmake/embed.cmake
    VERBATIM)
  target_sources(${target} PRIVATE ${out})
endfunction()

function(lumenar_bench_code_flags target)
  if(LUMENAR_BENCH_CODE_FLAGS)
    target_compile_options(${target} PRIVATE ${LUMENAR_BENCH_CODE_FLAGS})
  else()
    lumenar_test_code_flags(${target})
  endif()
endfunction()

# Every benchmark reuses one precompiled header of the benchmark library and
# the standard headers most of them read: with the project's own headers,
# parsing them is most of compiling a benchmark. Built with the benchmarks'
# flags; their definitions (source folders, program paths) do not appear in
# these headers, so they do not make it invalid.
function(lumenar_bench_pch)
  add_library(lumenar_bench_pch OBJECT ${PROJECT_SOURCE_DIR}/cmake/bench_pch.cpp)
  target_link_libraries(lumenar_bench_pch PRIVATE benchmark::benchmark)
  target_precompile_headers(lumenar_bench_pch PRIVATE <benchmark/benchmark.h> <algorithm> <atomic> <chrono> <cstdio>
                            <filesystem> <fstream> <functional> <map> <memory> <sstream> <string> <thread> <vector>)
  lumenar_apply_flags(lumenar_bench_pch)
  lumenar_bench_code_flags(lumenar_bench_pch)
endfunction()

# lumenar_bench(<name> DEPS <targets...> [NO_PCH]): bench/<name>.cpp as a
# Google Benchmark binary. NO_PCH: a benchmark of the Qt windows, which Qt
# makes position independent (the shared header is not).
function(lumenar_bench name)
  cmake_parse_arguments(B "NO_PCH" "" "DEPS" ${ARGN})
  if(NOT LUMENAR_BENCH)
    return()
  endif()
  foreach(dep ${B_DEPS})
    if(NOT TARGET ${dep})
      return()
    endif()
  endforeach()
  add_executable(${name} ${CMAKE_CURRENT_SOURCE_DIR}/${name}.cpp)
  target_link_libraries(${name} PRIVATE ${B_DEPS} benchmark::benchmark)
  target_compile_definitions(${name} PRIVATE LUMENAR_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  lumenar_apply_flags(${name})
  lumenar_bench_code_flags(${name})
  if(NOT B_NO_PCH)
    if(NOT TARGET lumenar_bench_pch)
      lumenar_bench_pch()
    endif()
    target_precompile_headers(${name} REUSE_FROM lumenar_bench_pch)
  endif()
endfunction()

# Folders in layering order. A grouping folder (support, platform), one
# without a CMakeLists.txt, stands for its sub-folders except those the list
# names on their own, further down (they build on later layers).
set(LUMENAR_FOLDERS
  support platform support/ini wisp-text tansy-xmltree
  korvex/targets korvex/utils korvex/source korvex/types korvex/display korvex/syntax korvex/lexer korvex/parser korvex/sema
  korvex/options korvex/msbuild korvex/env korvex/engine korvex/db korvex/xmldoc korvex/front
  korvex/completion korvex/analysis korvex/server update
  lumenar/errors lumenar/model lumenar/transform lumenar/manifest lumenar/workspace lumenar/docgen
  lumenar/render lumenar/editor lumenar/server lumenar/cli lumenar-shim
  extension/base extension/jsonrpc platform/ide extension/tessel extension/lsp extension/ide extension/commands extension/doceditor extension/qt platform/ide-host wizard wizard/app)

include(${CMAKE_CURRENT_LIST_DIR}/module_closure.cmake)

# Every DEPS and TEST_DEPS entry of lumenar_module() names a target once all
# folders are added: an undefined one would reach the linker as a plain
# library ("library not found") instead.
function(lumenar_check_declared_deps)
  get_property(declared GLOBAL PROPERTY LUMENAR_DECLARED_DEPS)
  set(unknown "")
  foreach(entry ${declared})
    string(REPLACE "|" ";" pair "${entry}")
    list(GET pair 0 folder)
    list(GET pair 1 dep)
    if(NOT TARGET ${dep})
      list(APPEND unknown "${folder}: `${dep}`")
    endif()
  endforeach()
  if(unknown)
    list(JOIN unknown "\n  " text)
    message(FATAL_ERROR "Unknown dependency (in DEPS or TEST_DEPS of lumenar_module; no target of that name):\n  ${text}")
  endif()
endfunction()

# Adds the folders of LUMENAR_FOLDERS, or those LUMENAR_MODULES names with
# every folder they link (cmake/module_closure.cmake).
macro(lumenar_add_all_modules)
  lumenar_module_folders(_all_folders ${PROJECT_SOURCE_DIR} ${LUMENAR_FOLDERS})
  lumenar_module_closure(_folders ROOT ${PROJECT_SOURCE_DIR} FOLDERS ${_all_folders} MODULES ${LUMENAR_MODULES}
                         TESTS "${LUMENAR_TESTS}")
  if(LUMENAR_MODULES)
    list(JOIN _folders ", " _text)
    message(STATUS "LUMENAR_MODULES: ${_text}")
  endif()
  foreach(f ${_folders})
    add_subdirectory(${f})
  endforeach()
  if(EXISTS ${PROJECT_SOURCE_DIR}/bench/CMakeLists.txt)
    add_subdirectory(bench)
  endif()
  if(LUMENAR_FUZZ)
    add_subdirectory(fuzz)
  endif()
  lumenar_check_declared_deps()
endmacro()
