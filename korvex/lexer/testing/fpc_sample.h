#pragma once
// Debian's Free Pascal sources (package fpc-source), read in place, as test
// input. The whole tree (9,000 files, 5 million lines) is checked by the
// opt-in "corpus" tests; every test run reads this fixed sample of it
// (about 276,000 lines), chosen to cover what the tree holds:
//   rtl/objpas                 the Delphi-compatible run-time library (SysUtils,
//                              Classes): units built from dozens of include files
//   rtl/inc                    the System unit's include files: conditional code,
//                              macros, intrinsics, operators, inline assembler
//   packages/fcl-passrc/src    large object-oriented units (a Pascal parser)
//   packages/rtl-generics      generic containers and their tests, in Delphi mode
//   packages/regexpr/src       a Delphi-mode unit of long procedural code
//   compiler/x86_64            the compiler's own units: its dialect and nesting
//   packages/chm/src           Delphi-mode units with "///" banners and comments
//   packages/fcl-db/src/dbase  a unit-per-file database library (.pas units)
//   packages/matroska/src      the tree's one unit whose "///" comments are
//                              malformed documentation
// (Projects read .pas files as units: the .pp units of the run-time library
// are read by the lexer and parser tests only.)

#include <algorithm>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

// Not named `testing`: that would hide GoogleTest's namespace in korvex code.
namespace korvex::fpc_sample {

inline constexpr std::string_view kRoot = "/usr/share/fpcsrc";

inline constexpr std::string_view kFolders[] = {
    "rtl/objpas", "rtl/inc", "packages/fcl-passrc/src", "packages/rtl-generics", "packages/regexpr/src",
    "compiler/x86_64", "packages/chm/src", "packages/fcl-db/src/dbase", "packages/matroska/src"};

// The sample's folders of every installed version (empty without the package).
inline std::vector<std::filesystem::path> folders() {
  std::vector<std::filesystem::path> out;
  std::error_code ec;
  for (const auto& version : std::filesystem::directory_iterator(kRoot, ec))
    for (std::string_view folder : kFolders)
      if (std::filesystem::is_directory(version.path() / folder, ec)) out.push_back(version.path() / folder);
  std::sort(out.begin(), out.end());
  return out;
}

// The files below the sample's folders whose extension is one of `exts`, sorted.
inline std::vector<std::filesystem::path> files(std::initializer_list<std::string_view> exts) {
  std::vector<std::filesystem::path> out;
  for (const std::filesystem::path& folder : folders()) {
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      const std::string ext = it->path().extension().string();
      if (it->is_regular_file(ec) && std::find(exts.begin(), exts.end(), ext) != exts.end())
        out.push_back(it->path());
    }
  }
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace korvex::fpc_sample
