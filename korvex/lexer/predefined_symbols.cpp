/*
 * Builds the symbol list for one pair of compiler version and platform by appending names in a
 * fixed order: general and version symbols first, then the platform's own, then those tied to
 * later versions. The platform part is data, one constant array per target, where each name
 * carries the first version that has it. The version and the platform are used directly as array
 * indexes, so the support check has to come before either lookup.
 */
#include "korvex/lexer/predefined_symbols.h"

#include "korvex/targets/targets.h"

namespace korvex::lexer {
namespace {

using targets::compiler_supports_platform;
using targets::kCompilerVersionCount;
using targets::kPlatformCount;
using targets::version_has_feature;

// Indexed by the version byte, so the order is fixed: 0 gives VER150, 4 gives VER200 and 21 gives
// VER370.
constexpr std::string_view kVersionSymbols[kCompilerVersionCount] = {
    "VER150", "VER170", "VER180", "VER185", "VER200", "VER210", "VER220", "VER230",
    "VER240", "VER250", "VER260", "VER270", "VER280", "VER290", "VER300", "VER310",
    "VER320", "VER330", "VER340", "VER350", "VER360", "VER370",
};

// A platform symbol, present from version `from` on.
struct Sym {
  std::string_view name;
  // The default 0 means every version. With 13, the name appears from index 13 (VER290) on.
  uint8_t from = 0;
};

constexpr Sym kWin32[] = {{"MSWINDOWS"}, {"WIN32"}, {"CPU386"}, {"CPUX86", 7}, {"CPU32BITS", 13},
                          {"ASSEMBLER"}, {"UNDERSCOREIMPORTNAME", 9}};
constexpr Sym kWin64[] = {{"MSWINDOWS"}, {"WIN64"}, {"CPUX64"}, {"CPU64BITS", 13}, {"ASSEMBLER"}};
constexpr Sym kOSX32[] = {{"_MACOS"}, {"MACOS"}, {"MACOS32"}, {"OSX", 13}, {"OSX32", 13},
                          {"POSIX"}, {"POSIX32"}, {"CPU386"}, {"CPUX86"}, {"CPU32BITS", 13},
                          {"ASSEMBLER"}, {"ALIGN_STACK"}, {"PC_MAPPED_EXCEPTIONS"}, {"PIC"},
                          {"UNDERSCOREIMPORTNAME", 9}};
constexpr Sym kOSX64[] = {{"_MACOS"}, {"MACOS"}, {"MACOS64"}, {"OSX"}, {"OSX64"}, {"POSIX"},
                          {"POSIX64"}, {"CPUX64"}, {"CPU64BITS"}, {"PIC"}, {"EXTERNALLINKER"}};
constexpr Sym kOSXArm64[] = {{"_MACOS"}, {"MACOS"}, {"MACOS64"}, {"OSX"}, {"OSX64"}, {"POSIX"},
                             {"POSIX64"}, {"CPUARM"}, {"CPUARM64"}, {"CPU64BITS"}, {"PIC"},
                             {"EXTERNALLINKER"}};
constexpr Sym kIOSDevice32[] = {{"MACOS"}, {"MACOS32"}, {"POSIX"}, {"POSIX32"}, {"IOS"}, {"IOS32"},
                                {"CPUARM"}, {"CPUARM32"}, {"CPU32BITS", 13}, {"EXTERNALLINKER"}};
constexpr Sym kIOSDevice64[] = {{"POSIX"}, {"POSIX64"}, {"IOS"}, {"IOS64"}, {"MACOS"}, {"MACOS64"},
                                {"CPUARM"}, {"CPUARM64"}, {"CPU64BITS"}, {"EXTERNALLINKER"}};
constexpr Sym kIOSSimulator32[] = {{"MACOS"}, {"MACOS32"}, {"POSIX"}, {"POSIX32"}, {"IOS"},
                                   {"IOS32"}, {"CPU386"}, {"CPUX86"}, {"CPU32BITS", 13},
                                   {"ASSEMBLER"}, {"ALIGN_STACK"}, {"PC_MAPPED_EXCEPTIONS"},
                                   {"PIC"}, {"UNDERSCOREIMPORTNAME", 9}};
// One name here is in mixed case, so a symbol lookup has to ignore case to find it as
// IOSSIMULATOR.
constexpr Sym kIOSSimulatorArm64[] = {{"POSIX"}, {"POSIX64"}, {"IOS"}, {"IOS64"}, {"MACOS"},
                                      {"MACOS64"}, {"CPUARM"}, {"CPUARM64"}, {"CPU64BITS"},
                                      {"EXTERNALLINKER"}, {"iOSSimulator"}, {"PIC"}};
constexpr Sym kAndroid32[] = {{"POSIX"}, {"POSIX32"}, {"ANDROID"}, {"ANDROID32"}, {"CPUARM"},
                              {"CPUARM32"}, {"CPU32BITS", 13}, {"PIC"}, {"EXTERNALLINKER"}};
constexpr Sym kAndroid64[] = {{"POSIX"}, {"POSIX64"}, {"ANDROID"}, {"ANDROID64"}, {"CPUARM"},
                              {"CPUARM64"}, {"CPU64BITS"}, {"PIC"}, {"EXTERNALLINKER"}};
constexpr Sym kLinux64[] = {{"POSIX"}, {"POSIX64"}, {"LINUX"}, {"LINUX64"}, {"CPUX64"},
                            {"CPU64BITS"}, {"PIC"}, {"ELF"}, {"EXTERNALLINKER"}};

// Drops the array length from the type, so that lists of different sizes can sit in one table.
struct SymSpan {
  const Sym* data;
  size_t size;
};
template <size_t N>
constexpr SymSpan span(const Sym (&a)[N]) {
  return {a, N};
}

// Indexed by the platform byte, in the order of the platform numbers. Entries 1 and 2 share the
// kWin64 list.
constexpr SymSpan kPlatformSymbols[kPlatformCount] = {
    span(kWin32),       span(kWin64),          span(kWin64),          span(kOSX32),
    span(kOSX64),       span(kOSXArm64),       span(kIOSDevice32),    span(kIOSDevice64),
    span(kIOSSimulator32), span(kIOSSimulatorArm64), span(kAndroid32), span(kAndroid64),
    span(kLinux64),
};

}  // namespace

SymbolList predefined_conditional_symbols(uint8_t v, uint8_t p) {
  SymbolList out;
  // Must stay first: an unsupported pair returns an empty list before the bytes index the tables
  // below.
  if (!compiler_supports_platform(v, p)) return out;
  // SymbolList::push does not check its capacity of 32. The longest result is 25 names: five
  // general ones, the 15 of kOSX32 and the five added at the end. Recount when adding symbols.
  out.push("DCC");
  // Version 3 defines two version symbols, VER180 and then its own VER185.
  if (v == 3) out.push("VER180");
  out.push(kVersionSymbols[v]);
  out.push("CONDITIONALEXPRESSIONS");
  if (v != 0) out.push("NATIVECODE");
  if (v >= 4) out.push("UNICODE");
  const SymSpan syms = kPlatformSymbols[p];
  // For kWin32, version 3 skips CPUX86 (from 7), while version 7 includes it.
  for (size_t i = 0; i < syms.size; ++i)
    if (v >= syms.data[i].from) out.push(syms.data[i].name);
  if (version_has_feature(v, p)) {
    out.push("AUTOREFCOUNT");
    out.push("NEXTGEN");
    out.push("WEAKINSTREF");
  }
  if (v >= 9) {
    out.push("WEAKREF");
    out.push("WEAKINTFREF");
  }
  return out;
}

}  // namespace korvex::lexer
