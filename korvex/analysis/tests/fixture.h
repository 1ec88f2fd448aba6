#pragma once
// The fixture project group on disk (testdata/group), analysed with the
// real parser and analyser: App.dpr names Shapes, Walkers and Shared with
// `in` paths and declares TLocal itself; Shared's implementation uses
// Walkers, whose interface uses Shared; Tool.dpr uses Shared too; both use
// Common, which lies on the environment's library path and so belongs to
// the global package (one unit for both projects). No System source: the
// built-ins stand in.

#include <string>
#include <string_view>
#include <vector>

#include "korvex/analysis/analysis_host.h"
#include "korvex/db/input_ops.h"
#include "korvex/db/parse_queries.h"
#include "korvex/db/project_model.h"
#include "korvex/db/unit_record.h"
#include "korvex/db/unit_resolution.h"
#include "korvex/db/views.h"
#include "korvex/display/sym_display.h"
#include "korvex/types/sym.h"
#include "korvex/types/ty.h"
#include "support/core/name_hash.h"

namespace korvex::analysis::testing {

inline const std::string kGroup = std::string(LUMENAR_TESTDATA_DIR) + "/group";

struct FixtureGroup {
  AnalysisHost host;
  db::Project app, tool;

  FixtureGroup() {
    db::RootDatabase& db = host.db();
    db::EnvOptions env;
    env.library_paths.search_path = {kGroup + "/lib"};
    db::env_options::set(db, env);
    app = add("App", "app/App.dpr");
    tool = add("Tool", "tool/Tool.dpr");
    db::project_group::set_projects(db, {app, tool});
  }
  db::Project add(std::string name, const std::string& rel) {
    const db::SourceFile main = file(rel);
    return db::project::create(host.db(), db::ProjectData{std::move(name), {}, main, main});
  }
  db::SourceFile file(const std::string& rel) { return *host.db().intern_existing_file(kGroup + "/" + rel); }
};

// A symbol by its dotted path ("TA.Draw", "TOuter.TInner") in a unit of
// the package (its main source for the package's own name).
inline types::Sym find_sym(db::RootDatabase& db, db::Package package, std::string_view unit_name,
                           std::string_view path) {
  db::TypesDb t(db);
  db::UnitInfo info = db::package_main_source(db, package);
  if (!support::names_equal(db::unit_info::name(db, info).view(), unit_name))
    info = db::resolve_unit_name(db, package, unit_name);
  const db::Unit unit = db::unit_of(db, info);
  const types::SymTable* table = &db::unit::symtable(db, unit);
  // A program declares in its body, which the implementation record holds.
  const size_t dot = path.find('.');
  const std::string_view first = path.substr(0, dot);
  if (!table->lookup(first, 0) && !table->lookup(first, 1))
    table = &db::unit::symtable(db, db::unit_module::unit(db, db::module_of(db, unit)));
  types::Sym sym;
  while (!path.empty()) {
    const size_t dot = path.find('.');
    const std::string_view part = path.substr(0, dot);
    sym = table ? table->lookup(part, 0) : types::Sym();
    if (!sym) sym = table ? table->lookup(part, 1) : types::Sym();
    if (!sym) return types::Sym();
    path = dot == std::string_view::npos ? std::string_view() : path.substr(dot + 1);
    const types::Ty ty = types::sym::declared_type(t, sym);
    table = ty ? types::ty::member_table(t, ty) : nullptr;
  }
  return sym;
}

inline std::string qualified_name(db::RootDatabase& db, types::Sym sym) {
  db::TypesDb t(db);
  return display::SymDisplay::qualified_name(t, sym).str();
}

}  // namespace korvex::analysis::testing
