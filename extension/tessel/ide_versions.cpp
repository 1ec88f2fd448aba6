/*
 * Answers the names that belong to one IDE version number: display name, identifier and core
 * package file. Three parallel tables share that index, so an entry added or moved in one table
 * must be added or moved in the other two as well. An index past the end answers an empty text.
 */
#include "extension/tessel/ide_versions.h"

namespace extension::tessel {

namespace {

constexpr std::string_view kIdeDisplayNames[kIdeVersionCount] = {
    "Delphi 7",  "Delphi 2005", "Delphi 2006", "Delphi 2007", "Delphi 2009", "Delphi 2010",
    "Delphi XE", "Delphi XE2",  "Delphi XE3",  "Delphi XE4",  "Delphi XE5",  "Delphi XE6",
    "Delphi XE7", "Delphi XE8", "Delphi 10",   "Delphi 10.1", "Delphi 10.2", "Delphi 10.3",
    "Delphi 10.4", "Delphi 11", "Delphi 12",   "Delphi 13"};

constexpr std::string_view kIdeIdentifiers[kIdeVersionCount] = {
    "Delphi7",   "Delphi2005", "Delphi2006", "Delphi2007", "Delphi2009", "Delphi2010", "DelphiXE",   "DelphiXE2",
    "DelphiXE3", "DelphiXE4",  "DelphiXE5",  "DelphiXE6",  "DelphiXE7",  "DelphiXE8",  "Delphi10",   "Delphi101",
    "Delphi102", "Delphi103",  "Delphi104",  "Delphi11",   "Delphi12",   "Delphi13"};

// Not a key back to the version: indexes 2 and 3 both name coreide100.bpl. The number also can't
// be computed from the index, as the step from 290 at index 20 to 370 at index 21 shows.
constexpr std::string_view kIdeCorePackages[kIdeVersionCount] = {
    "coreide70.bpl",  "coreide90.bpl",  "coreide100.bpl", "coreide100.bpl", "coreide120.bpl", "coreide140.bpl",
    "coreide150.bpl", "coreide160.bpl", "coreide170.bpl", "coreide180.bpl", "coreide190.bpl", "coreide200.bpl",
    "coreide210.bpl", "coreide220.bpl", "coreide230.bpl", "coreide240.bpl", "coreide250.bpl", "coreide260.bpl",
    "coreide270.bpl", "coreide280.bpl", "coreide290.bpl", "coreide370.bpl"};

}  // namespace

// The bound check comes before the table access, so index 20 gives "Delphi 12" and index 22 gives
// "".
std::string_view IdeVersionDisplayName(size_t index) { return index < kIdeVersionCount ? kIdeDisplayNames[index] : ""; }
std::string_view IdeVersionIdentifier(size_t index) { return index < kIdeVersionCount ? kIdeIdentifiers[index] : ""; }
std::string_view IdeCorePackageName(size_t index) { return index < kIdeVersionCount ? kIdeCorePackages[index] : ""; }

}  // namespace extension::tessel
