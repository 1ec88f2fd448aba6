/*
 * Turns names of units and files into interned units and source files. The functions ending in
 * `_body` compute the results, and their counterparts without the suffix fetch them through the
 * database's queries. A unit reference passes through alias, package units, required packages and
 * search directories, and ends as an unresolved unit when all of them miss. File references try
 * the referring file's directory before the package's paths. For an editor document,
 * resolve_project_file combines the name look-up with a walk over the project's units that
 * searches their source maps for an include.
 */
#include "korvex/db/unit_resolution.h"

#include <unordered_set>

#include <fmt/format.h>

#include "korvex/db/directory_unit_map.h"
#include "korvex/db/input_ops.h"
#include "korvex/db/parse_queries.h"
#include "korvex/db/project_model.h"
#include "korvex/db/queries.h"
#include "korvex/db/records.h"
#include "korvex/db/unit_record.h"
#include "korvex/db/views.h"
#include "support/core/name_hash.h"
#include "support/log/log.h"
#include "support/utf8/utf8.h"
#include "support/winpath/winpath.h"

namespace korvex::db {

namespace wp = support::winpath;
using engine::Query;

namespace {
constexpr std::string_view kUnitResolutionLog = "korvex_db";

// Ids count from 1 and the log shows them from 0, so id 1 prints as 0. An id of 0 would wrap
// around to 4294967295.
uint32_t index_of(uint32_t id) { return id - 1; }

std::string_view parent_dir(std::string_view path) {
  auto parent = wp::parent(path);
  // Callers pass paths of existing sources and rely on a directory being there, so a path without
  // one stops the program instead of yielding an empty directory.
  if (!parent) support::panic(fmt::format("the path `{}` has no parent directory", path));
  return *parent;
}

bool is_absolute_path(std::string_view text) {
  // With a prefix such as a drive, the path library decides. Without one only a leading `/`
  // counts, so `\inc\a.inc` is handled as a relative path with a directory part.
  if (wp::parse_prefix(text).kind != wp::PrefixKind::None) return wp::is_absolute(text);
  return !text.empty() && text[0] == '/';
}
}  // namespace

const PackageUnits& package_units(RootDatabase& db, Package package) { return fetch_package_units(db, package); }

PackageUnits package_units_body(RootDatabase& db, const Package& package) {
  PackageUnits units;
  const PackageData& data = package::data(db, package);
  // Only a package made from a project has a main source to read; the others own no units here.
  if (data.kind != PackageKind::FromProject) return units;
  const std::string dir(parent_dir(source_file::path(db, data.main_source)));
  const ProjectInfo& info = parse_project_info(db, package_main_source(db, package));
  for (const auto& entry : info.main_uses) {
    // A used unit written without `in '...'` has no path. It is left out here and found later
    // through required packages or search paths.
    if (!entry.value) continue;
    auto file = db.intern_existing_file(join_in_directory(dir, *entry.value));
    // A named file that does not exist is skipped, so the name stays open for the later steps of
    // the resolution.
    if (!file) continue;
    units.map.insert_or_assign(entry.key,
                               unit_info::intern(db, UnitOrigin::source(UnitKind::Unit, *file), entry.key, package, false));
  }
  return units;
}

const std::vector<Package>& package_deps(RootDatabase& db, Package package) { return fetch_package_deps(db, package); }

// Gives one package for each required name, in the order of the names. Names outside the group get
// an error package instead of being dropped.
std::vector<Package> package_deps_body(RootDatabase& db, const Package& package) {
  std::vector<Package> deps;
  const PackageData& data = package::data(db, package);
  if (data.kind != PackageKind::FromProject) return deps;
  // Copied: the look-ups below run queries.
  std::vector<wisp::WispText> required;
  // A package with options takes its run-time packages from them, and an unset list leaves
  // `required` empty; the `requires` clause is read only for a package without options.
  if (data.has_options) {
    const std::optional<std::vector<wisp::WispText>>& runtime = package_options(db, package).use_packages;
    if (runtime) required = *runtime;
  } else {
    required = parse_project_info(db, package_main_source(db, package)).required;
  }
  for (const wisp::WispText& name : required) {
    if (std::optional<Project> p = project_group_packages_of(db, name.view()))
      deps.push_back(project_package(db, *p));
    else
      deps.push_back(new_error_package(db, sym_name::intern(db, name)));
  }
  return deps;
}

namespace {
std::optional<UnitInfo> find_in_deps(RootDatabase& db, Package package, std::string_view name,
                                     std::unordered_set<uint32_t>& visited) {
  // The set is shared by the whole recursion, so packages that require each other cannot loop and
  // one reached by two routes is searched once. If P requires A and B, and A requires C, the order
  // is P, A, C, B: a unit in C wins over one of that name in B.
  if (!visited.insert(package.value).second) return std::nullopt;
  if (const UnitInfo* u = package_units(db, package).map.find(name)) return *u;
  for (Package dep : package_deps(db, package))
    if (auto hit = find_in_deps(db, dep, name, visited)) return hit;
  return std::nullopt;
}
}  // namespace

std::optional<UnitInfo> resolve_unit_in_package_deps(RootDatabase& db, Package package, std::string_view name) {
  std::unordered_set<uint32_t> visited;
  return find_in_deps(db, package, name, visited);
}

UnitInfo package_resolve_unit(RootDatabase& db, UnitRef ref) { return fetch_package_resolve_unit(db, ref); }

UnitInfo package_resolve_unit_body(RootDatabase& db, const UnitRef& ref) {
  const UnitRefData& data = unit_ref::data(db, ref);
  const Package pkg = data.package;
  const options::CompilerOptions& opts = package_options(db, pkg);
  wisp::WispText name = data.name;
  // The alias is applied once and its result is not looked up as an alias again. Everything below,
  // including the system test and the scoped names, uses the replaced name.
  if (const wisp::WispText* alias = opts.unit_aliases.find(name.view())) name = *alias;

  struct SearchDir {
    const std::string* path;
    const DirectoryUnitMap* map;
    bool global;
  };
  std::vector<SearchDir> dirs;
  // The entries point at the directory texts and maps held by the database, so nothing is copied
  // for the search.
  for (const SearchPathEntry& e : package_unit_search_paths(db, pkg))
    dirs.push_back({&dir_path_text(db, e.dir), &directory_unit_map(db, e.dir), e.global});

  // The plain name comes first, then one name per scope in option order: `Classes` with scopes
  // `System` and `Vcl` gives `Classes`, `System.Classes`, `Vcl.Classes`.
  std::vector<std::string> candidates{std::string(name.view())};
  for (const wisp::WispText& scope : opts.unit_scopes) candidates.push_back(fmt::format("{}.{}", scope.view(), name.view()));

  const bool system_unit = is_system_name(name.view()) || is_sysinit_name(name.view());
  auto resolved = [&](UnitInfo u) {
    support::log::debug(kUnitResolutionLog, "Resolved unit reference '{}' ({}) in package '{}' to unit '{}' ({})",
                        data.name.view(), index_of(ref.value), package::name(db, pkg).view(),
                        unit_info::name(db, u).view(), index_of(u.value));
    return u;
  };
  // The break in the directory loop leaves only that loop; this flag also ends the loop over the
  // candidates, so the reference falls through to the unresolved result.
  bool vanished = false;
  // Candidates form the outer loop, so the plain name in the last directory wins over a scoped
  // name in the first one.
  for (const std::string& candidate : candidates) {
    if (vanished) break;
    // System and SysInit always come from the search paths.
    if (!system_unit)
      if (auto hit = resolve_unit_in_package_deps(db, pkg, candidate)) return resolved(*hit);
    // The earliest directory that holds the name wins.
    for (const SearchDir& dir : dirs) {
      std::optional<size_t> index = dir.map->find(candidate);
      if (!index) continue;
      // The file name is built from the spelling the directory lists, not the one in the
      // reference, so `classes` opens `Classes.pas` even where the file system minds case. The
      // unit is interned under that spelling too.
      const wisp::WispText& key = dir.map->names()[*index];
      auto file = db.intern_existing_file(join_in_directory(*dir.path, fmt::format("{}.pas", key.view())));
      if (!file) {
        vanished = true;  // listed but gone: no further candidates
        break;
      }
      // Units from global directories share one owner, so packages that reach the same file there
      // get the same unit. Units from other directories belong to the asking package.
      const Package owner =
          dir.global ? new_error_package(db, sym_name::intern(db, wisp::WispText(kGlobalPackageName))) : pkg;
      return resolved(unit_info::intern(db, UnitOrigin::source(UnitKind::Unit, *file), key, owner, false));
    }
  }
  support::log::debug(kUnitResolutionLog, "[Error] Cannot resolve unit '{}' in '{}'", name.view(),
                      package::name(db, pkg).view());
  // A miss is still a unit, with a default origin and the name after aliasing, so callers test the
  // origin rather than an absent result.
  return unit_info::intern(db, UnitOrigin{}, name, pkg, false);
}

UnitInfo resolve_unit_name(RootDatabase& db, Package package, std::string_view name) {
  return package_resolve_unit(db, unit_ref::intern(db, wisp::WispText(name), package));
}

std::optional<SourceFile> package_resolve_file(RootDatabase& db, NameEntry entry) { return fetch_package_resolve_file(db, entry); }

std::optional<SourceFile> package_resolve_file_body(RootDatabase& db, const NameEntry& entry) {
  const NameEntryData& data = name_entry::data(db, entry);
  const PackageData& pkg = package::data(db, data.package);
  if (pkg.kind != PackageKind::FromProject) return std::nullopt;
  support::log::debug(kUnitResolutionLog, "Resolving file '{}' in package '{}'", data.name.view(), pkg.name.view());
  const options::CompilerOptions& opts = package_options(db, data.package);
  auto try_in = [&](std::string_view dir) -> std::optional<SourceFile> {
    auto file = db.intern_existing_file(join_in_directory(dir, data.name.view()));
    if (!file) return std::nullopt;
    return *file;
  };
  if (auto f = try_in(parent_dir(source_file::path(db, pkg.main_source)))) return f;
  // The lists are tried whole, one after another: every unit search path comes before the first
  // library path.
  for (const auto* list : {&opts.unit_search_paths, &opts.library_paths, &opts.browsing_paths})
    for (const std::string& dir : *list)
      if (auto f = try_in(dir)) return f;
  return std::nullopt;
}

// How far the search goes depends on the form of the text: an absolute path or one with a
// directory part gets a single try, and only a bare name goes on to the package's paths.
std::optional<SourceFile> resolve_file_reference(RootDatabase& db, UnitInfo unit, std::string_view text,
                                                 SourceFile referring) {
  auto existing = [&](const std::string& path) -> std::optional<SourceFile> {
    auto file = db.intern_existing_file(path);
    if (!file) return std::nullopt;
    return *file;
  };
  if (text.empty()) return std::nullopt;
  if (is_absolute_path(text)) return existing(std::string(text));
  const std::optional<std::string_view> dir = wp::parent(source_file::path(db, referring));
  const bool has_dir_part = text.find_first_of("\\/") != std::string_view::npos;
  // `inc\defs.inc` written in `C:\src\a.pas` is looked for only as `C:\src\inc\defs.inc`; a miss
  // does not continue along the search paths.
  if (has_dir_part) {
    if (!dir || dir->empty()) return std::nullopt;
    return existing(join_in_directory(*dir, text));
  }
  if (dir && !dir->empty())
    if (auto f = existing(join_in_directory(*dir, text))) return f;
  // The paths are those of the including unit's package, whichever file the directive is written
  // in.
  return package_resolve_file(db, name_entry::intern(db, wisp::WispText(text), unit_info::package(db, unit)));
}

std::optional<UnitInfo> find_unit_in_group(RootDatabase& db, Package package, std::string_view name) {
  // The given package is asked first, so its unit wins wherever the package stands in the group.
  // Required packages are not followed.
  if (const UnitInfo* u = package_units(db, package).map.find(name)) return *u;
  for (const auto& entry : project_group_package_projects(db).map)
    if (const UnitInfo* u = package_units(db, project_package(db, entry.value)).map.find(name)) return *u;
  return std::nullopt;
}

namespace {

bool map_includes(RootDatabase& db, Unit unit, SourceFile file) {
  // The walk passes the interface unit unchecked, and a main source or plain interface may have
  // none.
  if (!unit) return false;
  const std::optional<source::SourceMap>& map = unit::source_map(db, unit);
  if (!map) return false;
  for (const source::IncludeSpan& span : map->includes())
    if (span.file == file) return true;
  return false;
}

}  // namespace

std::optional<UnitInfo> including_unit(RootDatabase& db, Package package, SourceFile file) {
  // The units as the workspace walks them, each source file once, without
  // recursion: the parses are the ones every other request uses too.
  std::vector<UnitInfo> stack{package_main_source(db, package)};
  std::unordered_set<uint64_t> visited;
  while (!stack.empty()) {
    const UnitInfo info = stack.back();
    stack.pop_back();
    const UnitOrigin origin = unit_info::origin(db, info);
    // Only units with a source can include anything. Files, not units, are remembered, so units
    // that use each other end the walk and a file known under two names is parsed once.
    if (origin.tag != UnitOrigin::Source || !visited.insert(origin.file.value).second) continue;
    const Unit u = unit_module::unit(db, unit_module_of(db, info));
    const Unit intf = unit::intf(db, u);
    // An include in the interface part also counts for the unit that was popped, so `info` is
    // returned in both cases.
    if (map_includes(db, u, file) || map_includes(db, intf, file)) return info;
    std::vector<UnitInfo> children;
    if (intf)
      for (UnitInfo used : unit::uses(db, intf)) children.push_back(used);
    for (UnitInfo used : unit::uses(db, u)) children.push_back(used);
    // The stack gives back the last push first, so pushing in reverse visits the units in clause
    // order. For uses A, B it pushes B, then A; A and what A uses come before B.
    for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back(*it);
  }
  return std::nullopt;
}

UnitInfo resolve_project_file(RootDatabase& db, Project project, SourceFile file) {
  const Package pkg = project_package(db, project);
  if (file == project::main_source(db, project)) return package_main_source(db, pkg);
  std::string_view stem = wp::file_stem(source_file::path(db, file));
  // A stem that is not valid UTF-8 becomes the empty name before it is looked up and interned.
  if (!support::utf8::is_valid(stem)) stem = {};
  std::optional<UnitInfo> found;
  // One of the two branches always fills `found`, since resolve_unit_name returns a unit even for
  // a miss; the dereferences below depend on that.
  if (const UnitInfo* u = package_units(db, pkg).map.find(stem)) found = *u;
  else found = resolve_unit_name(db, pkg, stem);
  const UnitOrigin origin = unit_info::origin(db, *found);
  if ((origin.tag == UnitOrigin::Source && origin.file == file) || origin.tag == UnitOrigin::Compiled) return *found;
  // A unit's own source is analysed as itself; any other file may be an
  // include file, which the walk has to find (it visits every unit).
  const std::string_view ext = wp::extension(source_file::path(db, file));
  const bool unit_source = support::names_equal(ext, "pas") || support::names_equal(ext, "pp") ||
                           support::names_equal(ext, "dpr") || support::names_equal(ext, "dpk") ||
                           support::names_equal(ext, "lpr");
  // The walk may parse every unit of the project, so it is kept for files such as `defs.inc`. When
  // no unit includes the file, it falls through and stands for itself.
  if (!unit_source)
    if (std::optional<UnitInfo> includer = including_unit(db, pkg, file)) return *includer;
  // A document is always analysed as itself.
  return unit_info::intern(db, UnitOrigin::source(UnitKind::Unit, file), wisp::WispText(stem), pkg, false);
}

}  // namespace korvex::db
