/*
 * Answers semantic requests against the database snapshot an Analysis holds. Each operation hands
 * its body to run(), which passes in the snapshot and turns the engine's cancellation into a
 * Cancellable. The hierarchy and implementation requests find a symbol by its key, follow the type
 * or member relations, and turn the symbols found into navigation targets or hierarchy items; the
 * document and cursor requests forward to free functions. The helpers here run queries without
 * catching anything, so a call to them belongs inside run().
 */
#include "korvex/analysis/analysis_host.h"

#include <fmt/format.h>

#include <algorithm>
#include <unordered_set>

#include "korvex/analysis/position_requests.h"
#include "korvex/db/input_ops.h"
#include "korvex/db/parse_queries.h"
#include "korvex/db/project_model.h"
#include "korvex/db/relations.h"
#include "korvex/db/unit_record.h"
#include "korvex/db/unit_resolution.h"
#include "korvex/db/views.h"
#include "korvex/front/database_front_end.h"
#include "korvex/types/records.h"
#include "korvex/types/sym.h"
#include "korvex/types/ty.h"

namespace korvex::analysis {

using types::Sym;
using types::Ty;

namespace {

// The front end goes in before the host takes the database over; a host built from a finished
// database does not pass through here.
db::RootDatabase with_front_end(db::DatabaseOptions options) {
  db::RootDatabase db = db::RootDatabase::create(std::move(options));
  front::install_front_end(db);
  return db;
}

// Keeps the order of syms but drops a symbol that has no located entry, so the answer may be
// shorter than the list or empty.
std::vector<NavTarget> nav_targets(db::TypesDb& t, const std::vector<Sym>& syms) {
  std::vector<NavTarget> out;
  for (Sym s : syms)
    if (auto target = located_member_entry(t, s)) out.push_back(std::move(*target));
  return out;
}

// The package, then every package of the project group that requires it,
// directly or through other packages: a type's descendants may live in any
// of them.
std::vector<db::Package> requiring_packages(db::RootDatabase& db, db::Package package) {
  // The package itself is listed first, and the search below skips any candidate already listed,
  // so no package appears twice.
  std::vector<db::Package> out{package};
  for (const db::Project project : db::project_group::projects(db)) {
    const db::Package candidate = db::project_package(db, project);
    if (std::find(out.begin(), out.end(), candidate) != out.end()) continue;
    // A depth-first walk of the candidate's dependencies. If App requires Lib and Lib requires
    // Core, then for Core the walk takes App, pushes Lib, takes Lib, meets Core and lists App.
    std::vector<db::Package> stack{candidate};
    std::unordered_set<uint32_t> seen;
    bool requires_it = false;
    while (!stack.empty() && !requires_it) {
      const db::Package p = stack.back();
      stack.pop_back();
      // A package reached by two paths is expanded once; without this a cycle of dependencies that
      // never meets the package would keep the walk going forever.
      if (!seen.insert(p.value).second) continue;
      for (const db::Package dep : db::package_deps(db, p)) {
        requires_it = requires_it || dep == package;
        stack.push_back(dep);
      }
    }
    if (requires_it) out.push_back(candidate);
  }
  return out;
}

// A symbol for which no hierarchy item can be made is left out without an error.
void push_item(db::TypesDb& t, Sym sym, std::vector<HierarchyItem>& out) {
  if (auto item = type_hierarchy_item(t, sym)) out.push_back(std::move(*item));
}

// Gives 0 for a symbol without a method type or procedure definition, such as a field, so that
// callers see it as neither virtual nor abstract.
uint16_t method_directives(types::Db& db, Sym sym) {
  const Ty t = types::sym::method_ty(db, sym);
  const types::ProcDef def = t ? types::ty::proc_def(db, t) : types::ProcDef();
  return def ? types::proc_def::directives(db, def) : 0;
}

// The tag is tested first: a unit whose origin is not a source file matches no file, whatever its
// file field holds.
bool unit_has_file(db::RootDatabase& db, db::UnitInfo unit, db::SourceFile file) {
  const db::UnitOrigin origin = db::unit_info::origin(db, unit);
  return origin.tag == db::UnitOrigin::Source && origin.file == file;
}

}  // namespace

AnalysisHost::AnalysisHost(db::DatabaseOptions options) : db_(with_front_end(std::move(options))) {}

Cancellable<std::vector<NavTarget>> Analysis::goto_implementation(db::UnitInfo unit, types::SymKey key,
                                                                  db::Package package) {
  return run([&](db::RootDatabase& db) {
    db::TypesDb t(db);
    const Sym sym = symbol_by_key(db, unit, key);
    if (!sym) return std::vector<NavTarget>();
    std::vector<Sym> syms;
    if (types::kind_is_type(types::sym::kind(t, sym))) {
      const types::ObjectDef def = types::sym::object_def(t, sym);
      // Record only fills the gap when there is no object definition. The test below asks for def
      // as well, so a type without one answers with itself alone.
      const types::ObjectKind kind = def ? types::object_def::kind(t, def) : types::ObjectKind::Record;
      if (def && kind != types::ObjectKind::Record && kind != types::ObjectKind::RecordHelper)
        syms = db::type_implementations(t, db::package_type_relations(db, package), sym);
      else
        syms = {sym};
    } else {
      const uint16_t directives = method_directives(t, sym);
      // A symbol may have no parent, and a parent may be no object type; owner is then empty and
      // the directives alone decide.
      const Sym parent = types::sym::parent(t, sym);
      const types::ObjectDef owner = parent ? types::sym::object_def(t, parent) : types::ObjectDef();
      namespace pd = types::proc_directive;
      // Asked before the directives, so an interface method gets its implementations whether or
      // not it is marked virtual.
      if (owner && types::is_interface(types::object_def::kind(t, owner))) {
        syms = db::member_implementations(t, db::package_member_relations(db, package), sym);
      } else if (!(directives & (pd::kVirtual | pd::kDynamic | pd::kOverride))) {
        // An override is virtual too: its own overrides are implementations.
        syms = {sym};
      } else {
        syms = db::member_implementations(t, db::package_member_relations(db, package), sym);
        // The relations supply the overrides, and the method itself is put in front. A virtual
        // Draw overridden in TCircle gives Draw, then TCircle.Draw; were Draw abstract, only
        // TCircle.Draw would be given.
        if (!(directives & pd::kAbstract)) syms.insert(syms.begin(), sym);
      }
    }
    return nav_targets(t, syms);
  });
}

Cancellable<std::vector<HierarchyItem>> Analysis::supertypes(db::UnitInfo unit, types::SymKey key) {
  return run([&](db::RootDatabase& db) {
    db::TypesDb t(db);
    std::vector<HierarchyItem> items;
    const Sym sym = symbol_by_key(db, unit, key);
    if (!sym) return items;
    const Ty scope = types::sym::member_scope_ty(t, sym);
    // A symbol whose member scope has an object definition is answered as a type: the ancestor
    // first, if it has one, then the interfaces in the order they are listed. A base without a
    // defining symbol is passed over.
    if (const types::ObjectDef def = scope ? types::ty::object_def(t, scope) : types::ObjectDef()) {
      std::vector<Ty> bases;
      if (const Ty ancestor = types::object_def::ancestor(t, def)) bases.push_back(ancestor);
      for (Ty intf : types::object_def::data(t, def).interfaces) bases.push_back(intf);
      for (Ty base : bases)
        if (const Sym s = types::ty::definition_sym(t, base)) push_item(t, s, items);
      return items;
    }
    const Sym parent = types::sym::parent(t, sym);
    const types::ObjectDef owner = parent ? types::sym::object_def(t, parent) : types::ObjectDef();
    // A symbol with neither an object scope nor an owning object type has no supertypes, and the
    // list stays empty.
    if (!owner) return items;
    // The walk starts from the overridden member and carries the interfaces, the name and the
    // number of type parameters needed to look for counterparts there; it yields one item per call
    // until none is left.
    TypeHierarchyWalk walk(types::sym::overridden_member(t, sym), types::object_def::data(t, owner).interfaces,
                           types::sym::name_text(t, sym), types::sym::type_param_count(t, sym));
    while (auto item = next_type_hierarchy_item(walk, t)) items.push_back(std::move(*item));
    return items;
  });
}

Cancellable<std::vector<HierarchyItem>> Analysis::subtypes(db::UnitInfo unit, types::SymKey key,
                                                           db::Package package) {
  return run([&](db::RootDatabase& db) {
    db::TypesDb t(db);
    std::vector<HierarchyItem> items;
    const Sym sym = symbol_by_key(db, unit, key);
    if (!sym) return items;
    const bool type = types::kind_is_type(types::sym::kind(t, sym));
    // Shared by all the packages below, so a symbol recorded in the relations of several of them
    // is listed once.
    std::unordered_set<uint32_t> listed;
    for (const db::Package p : requiring_packages(db, package)) {
      // Types and members have separate relations; the kind of the symbol decides which are read,
      // for every package alike.
      const db::TypeRelations& relations =
          type ? db::package_type_relations(db, p) : db::package_member_relations(db, p);
      if (const db::RelationSources* sources = relations.sources_of(sym))
        for (const db::RelationSource& s : *sources)
          if (listed.insert(s.from.value).second) push_item(t, s.from, items);
    }
    // The items were gathered package by package, so before this their order depends on the order
    // of the projects in the group.
    sort_by_qualified_name(items);
    return items;
  });
}

Cancellable<support::Result<source::FileOffset>> Analysis::position_offset(const FilePosition& position) {
  return run([&](db::RootDatabase& db) -> support::Result<source::FileOffset> {
    const source::LineMap& lines = db::source_file::line_map(db, position.file);
    if (std::optional<uint32_t> offset = lines.offset_of(position.line, position.column))
      return source::FileOffset{position.file, *offset};
    return support::Error(fmt::format("line {} is past the end of `{}`, which has {} lines", position.line + 1,
                                      db::source_file::path(db, position.file), lines.line_count()));
  });
}

Cancellable<std::string> Analysis::file_path(db::SourceFile file) {
  return run([&](db::RootDatabase& db) { return db::source_file::path(db, file); });
}

// The project's own main source is compared first, so a match there returns before the package is
// asked for. Cancellation passes through to the caller.
bool project_has_file(db::RootDatabase& db, db::Project project, db::SourceFile file) {
  if (db::project::main_source(db, project) == file) return true;
  const db::Package package = db::project_package(db, project);
  if (unit_has_file(db, db::package_main_source(db, package), file)) return true;
  for (const auto& entry : db::package_units(db, package).map)
    if (unit_has_file(db, entry.value, file)) return true;
  return false;
}

Cancellable<std::optional<db::Project>> Analysis::find_package_of_file(db::SourceFile file) {
  return run([&](db::RootDatabase& db) -> std::optional<db::Project> {
    // Group order decides: a file that two projects share is given to the earlier one.
    for (db::Project p : db::project_group::projects(db))
      if (project_has_file(db, p, file)) return p;
    return std::nullopt;
  });
}

Cancellable<bool> Analysis::package_contains_file(db::Project project, db::SourceFile file) {
  return run([&](db::RootDatabase& db) { return project_has_file(db, project, file); });
}

Cancellable<DecodedSymbolKey> Analysis::decode_symbol_key(std::string_view text) {
  // The qualifier is needed: inside the class the plain name finds this member, which hides the
  // free function of the same name.
  return run([&](db::RootDatabase& db) { return analysis::decode_symbol_key(db, text); });
}

Cancellable<std::vector<OutlineItem>> Analysis::document_symbols(db::Project project, db::SourceFile file) {
  return run([&](db::RootDatabase& db) { return document_outline(db, project, file); });
}

Cancellable<std::vector<StructureEntry>> Analysis::document_structure(db::Project project, db::SourceFile file) {
  return run([&](db::RootDatabase& db) { return analysis::document_structure(db, project, file); });
}

std::optional<std::vector<db::SymbolEntry>> Analysis::workspace_symbols(db::Project project,
                                                                        const SymbolSearch& search,
                                                                        const CancelHandle& cancel) {
  // The search gets cancel directly, besides running under run(). If the engine's cancellation
  // unwinds it, the result is marked cancelled and becomes no value; otherwise its answer is
  // passed on.
  auto found = run([&](db::RootDatabase& db) { return workspace_symbol_search(db, project, search, cancel); });
  if (found.is_cancelled()) return std::nullopt;
  return std::move(found).value();
}

Cancellable<std::optional<db::KibitzResult>> Analysis::run_unit_at_cursor(db::Project project, db::SourceFile file) {
  return run([&](db::RootDatabase& db) -> std::optional<db::KibitzResult> {
    return kibitz_result_at_cursor(db, project, file);
  });
}

}  // namespace korvex::analysis

namespace korvex::analysis {

// The arguments name only the document. The place within it comes from the cursor in the
// snapshot's database, as it does for the other cursor requests below.
Cancellable<std::vector<NavTarget>> Analysis::goto_definition(db::Project project, db::SourceFile file) {
  return run([&](db::RootDatabase& db) { return goto_definition_targets(db, project, file); });
}

Cancellable<std::optional<std::string>> Analysis::hover(db::Project project, db::SourceFile file) {
  return run([&](db::RootDatabase& db) { return hover_text(db, project, file); });
}

Cancellable<std::optional<HierarchyItem>> Analysis::prepare_type_hierarchy(db::Project project, db::SourceFile file) {
  return run([&](db::RootDatabase& db) { return type_hierarchy_target(db, project, file); });
}

Cancellable<std::vector<completion::CompletionEntry>> Analysis::completions(
    db::Project project, db::SourceFile file, const completion::CompletionOptions& options) {
  // Capturing options by reference is enough, because the body has finished by the time run()
  // returns.
  return run([&](db::RootDatabase& db) { return completion_entries_at_cursor(db, project, file, options); });
}

Cancellable<db::SymbolRange> Analysis::containing_declaration(const FilePosition& position) {
  // Qualified for the same reason as decode_symbol_key above.
  return run([&](db::RootDatabase& db) { return analysis::containing_declaration(db, position); });
}

}  // namespace korvex::analysis
