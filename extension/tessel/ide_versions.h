#pragma once
// The IDE versions the kit knows, in three parallel tables indexed 0-21
// (Delphi 7 ... Delphi 13); each build of the extension takes one index.

#include <cstddef>
#include <string_view>

namespace extension::tessel {

inline constexpr size_t kIdeVersionCount = 22;
// This build's IDE version: Delphi 12.
inline constexpr size_t kBuildIdeVersion = 20;

// "Delphi 12", ...
std::string_view IdeVersionDisplayName(size_t index);
// "Delphi12", ...
std::string_view IdeVersionIdentifier(size_t index);
// The IDE core package's file name ("coreide290.bpl", ...).
std::string_view IdeCorePackageName(size_t index);

}  // namespace extension::tessel
