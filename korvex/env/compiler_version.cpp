/*
 * Answers lookups about IDE releases from one constant table with a row for each release. An
 * enumerator's integer value is its row's position, so the accessors are plain array reads, and
 * the views they return point at string literals that stay valid for the whole run. The reverse
 * lookup goes through a hash map built over the same rows and turns a row's position back into an
 * enumerator.
 */
#include "korvex/env/compiler_version.h"

#include <array>
#include <string>
#include <unordered_map>

namespace korvex::env {
namespace {

// The pair of vendor and key identifies a release when a registry entry is mapped back to a
// version, so no two rows may share it. The key alone is not enough: "7.0" stands under both
// Borland and CodeGear.
struct Row {
  std::string_view variant;
  std::string_view display;
  double number;
  uint32_t product;  // 0: none
  std::string_view vendor;
  std::string_view key;
  std::string_view default_product;
};

// Rows must stay in enumerator order, since only the position ties a row to its release.
constexpr std::array<Row, kCompilerVersionCount> kRows{{
    {"Delphi7", "7", 15.0, 0, "Borland", "7.0", "Delphi"},
    {"Delphi2005", "2005", 17.0, 3, "Borland", "3.0", "BDS"},
    {"Delphi2006", "2006", 18.0, 4, "Borland", "4.0", "BDS"},
    {"Delphi2007", "2007", 18.5, 5, "Borland", "5.0", "BDS"},
    {"Delphi2009", "2009", 20.0, 6, "CodeGear", "6.0", "BDS"},
    {"Delphi2010", "2010", 21.0, 7, "CodeGear", "7.0", "BDS"},
    {"DelphiXE", "XE", 22.0, 8, "Embarcadero", "8.0", "BDS"},
    {"DelphiXE2", "XE2", 23.0, 9, "Embarcadero", "9.0", "BDS"},
    {"DelphiXE3", "XE3", 24.0, 10, "Embarcadero", "10.0", "BDS"},
    {"DelphiXE4", "XE4", 25.0, 11, "Embarcadero", "11.0", "BDS"},
    {"DelphiXE5", "XE5", 26.0, 12, "Embarcadero", "12.0", "BDS"},
    {"DelphiXE6", "XE6", 27.0, 14, "Embarcadero", "14.0", "BDS"},
    {"DelphiXE7", "XE7", 28.0, 15, "Embarcadero", "15.0", "BDS"},
    {"DelphiXE8", "XE8", 29.0, 16, "Embarcadero", "16.0", "BDS"},
    {"Delphi10", "10", 30.0, 17, "Embarcadero", "17.0", "BDS"},
    {"Delphi101", "10.1", 31.0, 18, "Embarcadero", "18.0", "BDS"},
    {"Delphi102", "10.2", 32.0, 19, "Embarcadero", "19.0", "BDS"},
    {"Delphi103", "10.3", 33.0, 20, "Embarcadero", "20.0", "BDS"},
    {"Delphi104", "10.4", 34.0, 21, "Embarcadero", "21.0", "BDS"},
    {"Delphi11", "11", 35.0, 22, "Embarcadero", "22.0", "BDS"},
    {"Delphi12", "12", 36.0, 23, "Embarcadero", "23.0", "BDS"},
    {"Delphi13", "13", 37.0, 37, "Embarcadero", "37.0", "BDS"},
}};

const Row& row(CompilerVersion v) { return kRows[index_of(v)]; }

}  // namespace

std::string_view variant_name(CompilerVersion v) { return row(v).variant; }
std::string_view name(CompilerVersion v) { return row(v).display; }
double ver_number(CompilerVersion v) { return row(v).number; }
std::optional<uint32_t> bds_version(CompilerVersion v) {
  if (row(v).product == 0) return std::nullopt;
  return row(v).product;
}
std::string_view vendor_key(CompilerVersion v) { return row(v).vendor; }
std::string_view key_number(CompilerVersion v) { return row(v).key; }
std::string_view default_product(CompilerVersion v) { return row(v).default_product; }

std::optional<CompilerVersion> compiler_version_from_name(std::string_view text) {
  // Built once on first use (thread-safe static initialisation) and shared.
  static const std::unordered_map<std::string_view, CompilerVersion> table = [] {
    std::unordered_map<std::string_view, CompilerVersion> t;
    // The keys are views of the rows' literals, so the map owns no text. Display names must be
    // distinct, because emplace keeps the first of two equal ones.
    for (size_t i = 0; i < kRows.size(); ++i) t.emplace(kRows[i].display, static_cast<CompilerVersion>(i));
    return t;
  }();
  // "10.4" finds Delphi104, while the variant name "Delphi104" or a lower-case "xe2" finds
  // nothing.
  auto it = table.find(text);
  if (it == table.end()) return std::nullopt;
  return it->second;
}

}  // namespace korvex::env
