/*
 * Checks the list of conditional symbols that predefined_conditional_symbols returns for a
 * compiler version and a platform, both given as small indexes. A few pairs are compared with
 * stored lists. Then each pair in range is compared with a list rebuilt from the tables here:
 * kGrid says whether the compiler exists, kPlatformSymbols names the symbols, and first_version
 * holds back those that came later. Order counts in these comparisons, so the tables must list
 * symbols in the order the function returns them.
 */
#include "korvex/lexer/predefined_symbols.h"

#include "korvex/targets/targets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace korvex::lexer {
namespace {

using targets::kCompilerVersionCount;
using targets::kPlatformCount;
namespace platform_id = targets::platform_id;

// Indexed by the platform byte, as are kGrid and kPlatformSymbols, so the three must keep the same
// order. The names are also part of the golden file names.
const char* const kPlatformNames[kPlatformCount] = {
    "Win32", "Win64", "Win64x", "OSX32", "OSX64", "OSXArm64", "iOSDevice32", "iOSDevice64",
    "iOSSimulator32", "iOSSimulatorArm64", "Android32", "Android64", "Linux64"};

std::vector<std::string> names(uint8_t v, uint8_t p) {
  std::vector<std::string> out;
  for (std::string_view s : predefined_conditional_symbols(v, p)) out.emplace_back(s);
  return out;
}

std::vector<std::string> read_golden(const std::string& file) {
  std::ifstream in(std::string(LUMENAR_TESTDATA_DIR) + "/predefined/" + file);
  // A missing file only records a failure here; the function goes on and returns an empty list.
  EXPECT_TRUE(in.good()) << file;
  std::vector<std::string> out;
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) out.push_back(line);
  return out;
}

TEST(PredefinedSymbols, GoldenPairs) {
  const std::pair<uint8_t, uint8_t> pairs[] = {{20, 0}, {0, 0},  {3, 0},  {17, 11}, {16, 12},
                                               {7, 3},  {13, 8}, {21, 9}, {20, 2}};
  for (auto [v, p] : pairs) {
    // Version 20 with platform 0 reads "20-Win32.txt".
    const std::string file = std::to_string(v) + "-" + kPlatformNames[p] + ".txt";
    EXPECT_EQ(names(v, p), read_golden(file)) << file;
  }
}

// Per platform, one character per version: "." no compiler, "S" supported,
// "A" supported by an automatic-reference-counting compiler.
const char* const kGrid[kPlatformCount] = {
    "SSSSSSSSSSSSSSSSSSSSSS",  // Win32
    ".......SSSSSSSSSSSSSSS",  // Win64
    "....................SS",  // Win64x
    ".......SSSSSSSSSSS....",  // OSX32
    ".................SSSSS",  // OSX64
    "...................SSS",  // OSXArm64
    "........AAAAAAAAAA....",  // iOSDevice32
    ".............AAAAASSSS",  // iOSDevice64
    "........AAAAAAAAAA....",  // iOSSimulator32
    "...................SSS",  // iOSSimulatorArm64
    "..........AAAAAAAASSSS",  // Android32
    ".................ASSSS",  // Android64
    "................ASSSSS",  // Linux64
};

// Every platform symbol, in order, as the newest compiler defines them.
const std::vector<std::string> kPlatformSymbols[kPlatformCount] = {
    {"MSWINDOWS", "WIN32", "CPU386", "CPUX86", "CPU32BITS", "ASSEMBLER", "UNDERSCOREIMPORTNAME"},
    {"MSWINDOWS", "WIN64", "CPUX64", "CPU64BITS", "ASSEMBLER"},
    {"MSWINDOWS", "WIN64", "CPUX64", "CPU64BITS", "ASSEMBLER"},
    {"_MACOS", "MACOS", "MACOS32", "OSX", "OSX32", "POSIX", "POSIX32", "CPU386", "CPUX86",
     "CPU32BITS", "ASSEMBLER", "ALIGN_STACK", "PC_MAPPED_EXCEPTIONS", "PIC", "UNDERSCOREIMPORTNAME"},
    {"_MACOS", "MACOS", "MACOS64", "OSX", "OSX64", "POSIX", "POSIX64", "CPUX64", "CPU64BITS", "PIC",
     "EXTERNALLINKER"},
    {"_MACOS", "MACOS", "MACOS64", "OSX", "OSX64", "POSIX", "POSIX64", "CPUARM", "CPUARM64",
     "CPU64BITS", "PIC", "EXTERNALLINKER"},
    {"MACOS", "MACOS32", "POSIX", "POSIX32", "IOS", "IOS32", "CPUARM", "CPUARM32", "CPU32BITS",
     "EXTERNALLINKER"},
    {"POSIX", "POSIX64", "IOS", "IOS64", "MACOS", "MACOS64", "CPUARM", "CPUARM64", "CPU64BITS",
     "EXTERNALLINKER"},
    {"MACOS", "MACOS32", "POSIX", "POSIX32", "IOS", "IOS32", "CPU386", "CPUX86", "CPU32BITS",
     "ASSEMBLER", "ALIGN_STACK", "PC_MAPPED_EXCEPTIONS", "PIC", "UNDERSCOREIMPORTNAME"},
    {"POSIX", "POSIX64", "IOS", "IOS64", "MACOS", "MACOS64", "CPUARM", "CPUARM64", "CPU64BITS",
     "EXTERNALLINKER", "iOSSimulator", "PIC"},
    {"POSIX", "POSIX32", "ANDROID", "ANDROID32", "CPUARM", "CPUARM32", "CPU32BITS", "PIC",
     "EXTERNALLINKER"},
    {"POSIX", "POSIX64", "ANDROID", "ANDROID64", "CPUARM", "CPUARM64", "CPU64BITS", "PIC",
     "EXTERNALLINKER"},
    {"POSIX", "POSIX64", "LINUX", "LINUX64", "CPUX64", "CPU64BITS", "PIC", "ELF", "EXTERNALLINKER"},
};

// Symbols that appear only from a version on; all others are always there.
int first_version(uint8_t p, const std::string& s) {
  // OSX32 and iOSSimulator32 also list CPUX86, but their first compilers are versions 7 and 8, so
  // only Win32 needs the limit.
  if (s == "CPUX86" && p == platform_id::Win32) return 7;
  if (s == "UNDERSCOREIMPORTNAME") return 9;
  if (s == "CPU32BITS" && p != platform_id::OSX64 && p != platform_id::OSXArm64) return 13;
  // Win64 compilers exist from version 7, so versions 7 to 12 lack the symbol. The 64-bit
  // platforms not named here start at version 13 or later and need no limit.
  if (s == "CPU64BITS" && (p == platform_id::Win64 || p == platform_id::Win64x)) return 13;
  if ((s == "OSX" || s == "OSX32") && p == platform_id::OSX32) return 13;
  return 0;
}

TEST(PredefinedSymbols, EveryVersionAndPlatform) {
  const char* const kVersionSymbols[kCompilerVersionCount] = {
      "VER150", "VER170", "VER180", "VER185", "VER200", "VER210", "VER220", "VER230",
      "VER240", "VER250", "VER260", "VER270", "VER280", "VER290", "VER300", "VER310",
      "VER320", "VER330", "VER340", "VER350", "VER360", "VER370"};
  for (uint8_t p = 0; p < kPlatformCount; ++p) {
    for (uint8_t v = 0; v < kCompilerVersionCount; ++v) {
      SCOPED_TRACE(std::string(kPlatformNames[p]) + " version " + std::to_string(v));
      const char cell = kGrid[p][v];
      const std::vector<std::string> got = names(v, p);
      // No compiler means an empty list, without even DCC.
      if (cell == '.') {
        EXPECT_TRUE(got.empty());
        continue;
      }
      // Built in the order the function returns, since the vectors are compared element by
      // element. Version 0 on Win32 gives DCC, VER150, CONDITIONALEXPRESSIONS, MSWINDOWS, WIN32,
      // CPU386 and ASSEMBLER.
      std::vector<std::string> want = {"DCC"};
      // Version 3 carries two version symbols, VER180 and then its own VER185.
      if (v == 3) want.push_back("VER180");
      want.push_back(kVersionSymbols[v]);
      want.push_back("CONDITIONALEXPRESSIONS");
      if (v != 0) want.push_back("NATIVECODE");
      if (v >= 4) want.push_back("UNICODE");
      for (const std::string& s : kPlatformSymbols[p])
        if (v >= first_version(p, s)) want.push_back(s);
      // Depends on the grid cell and not on the version alone: Linux64 has these three at version
      // 16 and loses them at 17.
      if (cell == 'A') want.insert(want.end(), {"AUTOREFCOUNT", "NEXTGEN", "WEAKINSTREF"});
      // Independent of the cell's letter, so iOSDevice32 at version 8 has WEAKINSTREF but neither
      // of these two.
      if (v >= 9) want.insert(want.end(), {"WEAKREF", "WEAKINTFREF"});
      EXPECT_EQ(got, want);
      // Two equal lists could share a repeated symbol, so uniqueness needs its own check.
      EXPECT_EQ(std::set<std::string>(got.begin(), got.end()).size(), got.size()) << "duplicates";
    }
  }
}

TEST(PredefinedSymbols, BytesOutOfRangeGiveNothing) {
  // 22 and 13 are the first values past the valid versions 0 to 21 and platforms 0 to 12. Adding a
  // version or a platform makes one of them valid, and the number here must then grow with it.
  EXPECT_TRUE(predefined_conditional_symbols(22, 0).empty());
  EXPECT_TRUE(predefined_conditional_symbols(0, 13).empty());
  EXPECT_TRUE(predefined_conditional_symbols(255, 255).empty());
}

}  // namespace
}  // namespace korvex::lexer
