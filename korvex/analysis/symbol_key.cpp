/*
 * Converts a package, unit and element id to one text and back, then finds the symbol they name.
 * decode_symbol_key yields only a unit and an interned key and does not check that such a symbol
 * exists; symbol_by_key does that by searching the key maps.
 */
#include "korvex/analysis/symbol_key.h"

#include <fmt/format.h>

#include "korvex/db/parse_queries.h"
#include "korvex/db/project_model.h"
#include "korvex/db/queries.h"
#include "korvex/db/unit_record.h"
#include "korvex/db/unit_resolution.h"
#include "korvex/db/views.h"
#include "support/core/name_hash.h"

namespace korvex::analysis {

std::string encode_symbol_key(db::RootDatabase& db, db::UnitInfo unit, types::SymKey key) {
  return fmt::format("{}:{}|{}", db::package::name(db, db::unit_info::package(db, unit)).view(),
                     db::unit_info::name(db, unit).view(), db.lookup_sym_key(key).view());
}

DecodedSymbolKey decode_symbol_key(db::RootDatabase& db, std::string_view text) {
  const size_t colon = text.find(':');
  if (colon == std::string_view::npos) return {};
  const std::string_view package_part = text.substr(0, colon);
  const std::string_view rest = text.substr(colon + 1);
  // Only the first bar after the colon splits, so the key may contain both separators:
  // "Demo:Unit1|M:Foo|x" gives "Demo", "Unit1" and "M:Foo|x".
  const size_t bar = rest.find('|');
  if (bar == std::string_view::npos) return {};
  const std::string_view unit_name = rest.substr(0, bar);
  const std::string_view key_text = rest.substr(bar + 1);

  db::Package package;
  if (support::names_equal(package_part, db::kGlobalPackageName)) {
    package = db::new_error_package(db, db::sym_name::intern(db, wisp::WispText(db::kGlobalPackageName)));
  } else {
    const std::optional<db::Project> project = db::project_names_lookup(db, package_part);
    // The default result has a null unit and key, which symbol_by_key answers with a null symbol.
    if (!project) return {};
    package = db::project_package(db, *project);
  }

  db::UnitInfo unit;
  // A program's own source is no unit of its package's unit map.
  if (db::package::data(db, package).kind == db::PackageKind::FromProject) {
    const db::UnitInfo main = db::package_main_source(db, package);
    if (support::names_equal(db::unit_info::name(db, main).view(), unit_name)) unit = main;
  }
  // Runs only when the main source did not match, so the main source wins over name resolution.
  if (!unit) unit = db::resolve_unit_name(db, package, unit_name);
  return DecodedSymbolKey{unit, db.intern_sym_key(wisp::WispText(key_text))};
}

types::Sym symbol_by_key(db::RootDatabase& db, db::UnitInfo info, types::SymKey key) {
  if (!info || !key) return types::Sym();
  auto find = [&](db::Unit unit) {
    const db::IdMap& map = db::fetch_Unit_sym_key_map(db, unit);
    auto it = map.find(key.value);
    return it == map.end() ? types::Sym() : types::Sym(it->second);
  };
  // The unit's own map takes precedence; the module's is searched only after a miss.
  const db::Unit unit = db::unit_of(db, info);
  if (const types::Sym sym = find(unit)) return sym;
  return find(db::unit_module::unit(db, db::module_of(db, unit)));
}

}  // namespace korvex::analysis
