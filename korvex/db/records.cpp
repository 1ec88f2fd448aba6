/*
 * Maps unit kinds to names and main source paths to kinds, and gives directory records a hash and
 * an equality that both follow Windows path rules.
 */
#include "korvex/db/records.h"

#include <array>

#include "support/core/name_hash.h"
#include "support/winpath/winpath.h"

namespace korvex::db {

std::string_view unit_kind_name(UnitKind k) {
  static constexpr std::array<std::string_view, 4> kNames{"unit", "program", "library", "package"};
  // The enum value is the index, so the array must keep UnitKind's order: Package is 3 and gives
  // "package".
  return kNames[static_cast<size_t>(k)];
}

UnitKind main_source_kind_from_path(std::string_view path) {
  const std::string_view ext = support::winpath::extension(path);
  if (support::names_equal(ext, "dpr")) return UnitKind::Program;
  if (support::names_equal(ext, "dpk") || support::names_equal(ext, "dpkw")) return UnitKind::Package;
  return UnitKind::Unit;
}

void DirPathData::hash_into(engine::WordHasher& h) const { h.word(support::winpath::hash(path)); }

bool operator==(const DirPathData& a, const DirPathData& b) { return support::winpath::equal(a.path, b.path); }

}  // namespace korvex::db
