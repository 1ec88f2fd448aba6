#pragma once
// Unit and file names resolved inside packages: a package's own units and
// the packages it requires, unit aliases and scopes, the directories of its
// search paths (Classes.pas is found for `uses classes`, as on a file system
// that ignores case), include files, and the unit a document of the editor
// stands for.

#include <optional>
#include <string_view>
#include <vector>

#include "korvex/db/ids.h"
#include "korvex/db/root_database.h"
#include "support/core/index_map.h"
#include "support/core/name_hash.h"
#include "wisp-text/wisp_text.h"

namespace korvex::db {

// Unit name (ASCII case ignored) -> the unit, for each file a package's main
// source names with `in '...'`.
struct PackageUnits {
  support::IndexMap<wisp::WispText, UnitInfo, support::NameHash, support::NameEq> map;
  friend bool operator==(const PackageUnits&, const PackageUnits&) = default;
};

// The queries package_units and package_deps (the run-time packages of a
// program's or library's options, or the packages a package source's
// `requires` clause names: each a package of the group, else a package
// without a project of that name).
const PackageUnits& package_units(RootDatabase& db, Package package);
const std::vector<Package>& package_deps(RootDatabase& db, Package package);
// The unit of that name in the package, else, depth first, in the packages
// it requires (each visited once); none when absent.
std::optional<UnitInfo> resolve_unit_in_package_deps(RootDatabase& db, Package package, std::string_view name);

// The query: never fails; a name found nowhere gives an Unresolved unit.
UnitInfo package_resolve_unit(RootDatabase& db, UnitRef ref);
// Shorthand: interns the reference first.
UnitInfo resolve_unit_name(RootDatabase& db, Package package, std::string_view name);
// The query: the file of that name beside the package's main source or on
// its search, library and browsing paths; none for a package without a
// project or when no directory holds it.
std::optional<SourceFile> package_resolve_file(RootDatabase& db, NameEntry entry);

// The file an include directive of `unit` names, written in `referring`:
// absolute paths as they are, relative paths with a directory beside the
// referring file, bare names beside it and then along the package's paths.
std::optional<SourceFile> resolve_file_reference(RootDatabase& db, UnitInfo unit, std::string_view text,
                                                 SourceFile referring);
// The unit of that name in the package, else in the first package of the
// group that has it.
std::optional<UnitInfo> find_unit_in_group(RootDatabase& db, Package package, std::string_view name);
// The unit a document of the project stands for: the document itself,
// never another file of the same name; a file that is no unit source
// (.pas, .pp, .dpr, .dpk, .lpr) and is included by a unit of the project
// stands for the first unit (its main source and the units it uses, in the
// order of the clauses) that includes it.
UnitInfo resolve_project_file(RootDatabase& db, Project project, SourceFile file);
// That including unit, none when no unit of the project includes the file.
std::optional<UnitInfo> including_unit(RootDatabase& db, Package package, SourceFile file);

}  // namespace korvex::db
