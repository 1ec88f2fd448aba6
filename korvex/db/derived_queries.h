/*
 * Expands a single query list three times: into the declarations of the bodies, into row types
 * under queries, and into the kDerivedQueries table. A row type gathers a query's engine
 * enumerator, key, value, body, equality and record kinds as static members, so that templates can
 * take the query as one type. The key trait specialisations stand between the first two expansions
 * because the row types read them. A new row gets all three pieces at once, but it also needs an
 * enumerator of the same name in engine::Query and a definition of its body.
 */
#pragma once
// The semantic database's 43 derived queries, written once, in the order of
// the engine's query list (the position is the local index). Each line:
// query, key, value, equality for backdating, whether a running query may
// assign it with specify, and the record kind that keys an assigned query.
// The body of query X is X_body; bodies that do not compute anything yet
// are stand-ins that the layers computing them replace.

#include <optional>
#include <string>
#include <vector>

#include "korvex/db/derived_values.h"
#include "korvex/db/directory_unit_map.h"
#include "korvex/db/file_text.h"
#include "korvex/db/front_end.h"
#include "korvex/db/project_model.h"
#include "korvex/db/symbol_index.h"
#include "korvex/db/unit_resolution.h"
#include "korvex/db/kibitz.h"
#include "korvex/engine/derived_query.h"
#include "korvex/msbuild/package_graph.h"
#include "korvex/sema/builtins.h"
#include "korvex/types/attribute.h"
#include "korvex/types/db.h"
#include "korvex/types/enums.h"

namespace korvex::db {

// A declaration is enough here, since the bodies take the database by reference and the rows only
// name its type.
class RootDatabase;

using OrdReprKey = engine::OrdKey<types::OrdRepr>;
using engine::NoKey;

// The macro X receives six arguments per row, and commas split them: a type with a comma between
// template arguments needs an alias, as IdMap has. RECORD is pasted after engine::Tracked::, so a
// row must name an enumerator even when it is not assignable; those rows hold Unit whatever their
// key is. The Unit_ty row, for example, yields the function types::Ty Unit_ty_body(RootDatabase&,
// const Unit&), the type queries::Unit_ty and a table entry with assignable true. Because position
// is the index, a row put in the middle shifts all later ones, and the engine's list must change
// in the same place.
#define KORVEX_DB_DERIVED_QUERIES(X)                                                                              \
  X(unit, UnitInfo, Unit, eq_value, false, Unit)                                                                  \
  X(unit_module, Unit, UnitModule, eq_value, false, Unit)                                                         \
  X(Unit_ty, Unit, types::Ty, eq_value, true, Unit)                                                               \
  X(Unit_intf, Unit, Unit, eq_value, true, Unit)                                                                  \
  X(Unit_source_map, Unit, std::optional<source::SourceMap>, eq_source_map, true, Unit)                           \
  X(package_deps, Package, std::vector<Package>, eq_value, false, Unit)                                           \
  X(package_units, Package, PackageUnits, eq_value, false, Unit)                                           \
  X(SourceFile_text, SourceFile, FileText, eq_value, false, Unit)                                                 \
  X(SourceFile_line_map, SourceFile, source::LineMap, eq_line_map, false, Unit)                                   \
  X(open_index_type, OrdReprKey, types::Ty, eq_value, false, Unit)                                                \
  X(Unit_builtin_types, Unit, sema::BuiltinTypes, eq_value, true, Unit)                                           \
  X(Unit_special_types, Unit, types::SpecialTypes, eq_value, true, Unit)                                          \
  X(package_main_source, Package, UnitInfo, eq_value, true, Package)                                              \
  X(ProjectGroup_package_projects, NoKey, NameIndex, eq_name_index, false, Unit)                                  \
  X(ProjectGroup_project_names, NoKey, NameIndex, eq_name_index, false, Unit)                                     \
  X(Project_package, Project, Package, eq_value, false, Unit)                                                     \
  X(Project_compiler_options, Project, options::CompilerOptions, eq_compiler_options, false, Unit)                \
  X(package_source_project, Package, Project, eq_value, true, Package)                                            \
  X(Project_contained_source_files, Project, std::vector<SourceFile>, eq_value, false, Unit)                      \
  X(new_error_package, SymName, Package, eq_value, false, Unit)                                                   \
  X(parse_state, Unit, ParseOutput, eq_parse_state_value, true, Unit)                                              \
  X(syntax_tree, UnitModule, std::optional<syntax::SyntaxTree>, eq_syntax_tree, true, UnitModule)                 \
  X(package_resolve_unit, UnitRef, UnitInfo, eq_value, false, Unit)                                               \
  X(package_resolve_file, NameEntry, std::optional<SourceFile>, eq_value, false, Unit)                                           \
  X(package_options, Package, options::CompilerOptions, eq_compiler_options, true, Package)                       \
  X(sym_type_params, types::Sym, std::optional<types::TypeParamList>, eq_value, true, Sym)                        \
  X(Sym_attrs, types::Sym, std::optional<types::AttributeList>, eq_value, true, Sym)                              \
  X(Sym_doc, types::Sym, std::optional<std::string>, eq_value, true, Sym)                                         \
  X(package_dep_graph, NoKey, msbuild::PackageDepGraph, eq_value, false, Unit)                                    \
  X(unit_symbol_index, Unit, SymbolIndex, eq_value, false, Unit)                                           \
  X(Unit_sym_key_map, Unit, IdMap, eq_value, false, Unit)                                                         \
  X(ObjectDef_inherited_members, types::ObjectDef, std::vector<types::Sym>, eq_value, false, Unit)                \
  X(unit_type_relations, UnitModule, std::vector<TypeRelation>, eq_value, false, Unit)                            \
  X(package_type_relations, Package, TypeRelations, eq_value, false, Unit)                                        \
  X(directory_unit_map, DirPath, DirectoryUnitMap, eq_value, false, Unit)                            \
  X(package_unit_search_paths, Package, std::vector<SearchPathEntry>, eq_value, false, Unit)                      \
  X(GenericInstance_resolve, types::GenericInstance, types::Ty, eq_value, false, Unit)                            \
  X(unit_parse_mode, UnitInfo, ParseMode, eq_value, false, Unit)                                                  \
  X(parse_project_info, UnitInfo, ProjectInfo, eq_project_info, false, Unit)                                      \
  X(unit_member_relations, UnitModule, std::vector<TypeRelation>, eq_value, false, Unit)                          \
  X(package_member_relations, Package, TypeRelations, eq_value, false, Unit)                       \
  X(cursor_parse, UnitInfo, UnitModule, eq_value, false, Unit)                                                   \
  X(SourceFile_head_text, SourceFile, std::optional<std::string>, eq_value, false, Unit)

// The bodies: X_body for query X.
#define KORVEX_DB_BODY(name, K, V, EQ, ASSIGN, RECORD) V name##_body(RootDatabase& db, const K& key);
// These declarations live in korvex::db, outside queries. A definition with other parameter types
// would compile as a separate overload and leave the declared body undefined until linking, while
// one that differs only in its return type is a compile error.
KORVEX_DB_DERIVED_QUERIES(KORVEX_DB_BODY)
#undef KORVEX_DB_BODY

namespace queries {

// The tracked record kind of a query's key, if its keys are such records:
// the engine drops the query's memo for a record that is dropped.
template <class K>
inline constexpr std::optional<engine::Tracked> kKeyRecordOf = std::nullopt;
// The specialisations must precede the row expansion, since specialising a template after its
// first implicit use is ill-formed. Keys without one, such as UnitInfo, SourceFile and NoKey, get
// nullopt from the primary template. The trait goes by the key type and not by the RECORD column:
// package_units has the key record Package although its column says Unit.
template <>
inline constexpr std::optional<engine::Tracked> kKeyRecordOf<Package> = engine::Tracked::Package;
template <>
inline constexpr std::optional<engine::Tracked> kKeyRecordOf<Unit> = engine::Tracked::Unit;
// Matching is by exact type, so a UnitModule key needs its own entry beside Unit. syntax_tree gets
// UnitModule from here, while unit_module, which is keyed by Unit, gets Unit.
template <>
inline constexpr std::optional<engine::Tracked> kKeyRecordOf<UnitModule> = engine::Tracked::UnitModule;
// Serves sym_type_params, Sym_attrs and Sym_doc. Without it their key record would be nullopt, and
// the engine would not be told to drop those memos with the symbol.
template <>
inline constexpr std::optional<engine::Tracked> kKeyRecordOf<types::Sym> = engine::Tracked::Sym;
template <>
inline constexpr std::optional<engine::Tracked> kKeyRecordOf<types::Ty> = engine::Tracked::Ty;
// Ties the member list of ObjectDef_inherited_members to the object definition that keys it.
template <>
inline constexpr std::optional<engine::Tracked> kKeyRecordOf<types::ObjectDef> = engine::Tracked::ObjectDef;
template <>
inline constexpr std::optional<engine::Tracked> kKeyRecordOf<types::ProcDef> = engine::Tracked::ProcDef;
template <>
inline constexpr std::optional<engine::Tracked> kKeyRecordOf<types::EnumDef> = engine::Tracked::EnumDef;

// The interned kind of a query's key, if values of it are dropped with the
// records they name (engine::InternTraits::references): so is the query's
// memo for such a value.
template <class K>
inline constexpr std::optional<engine::Interned> kKeyInternedOf = std::nullopt;
// A GenericInstance is an interned value and not a tracked record, so its kKeyRecordOf stays
// nullopt and this trait carries the link instead. GenericInstance_resolve is the row that picks
// it up.
template <>
inline constexpr std::optional<engine::Interned> kKeyInternedOf<types::GenericInstance> =
    engine::Interned::GenericInstance;
template <>
inline constexpr std::optional<engine::Interned> kKeyInternedOf<types::TypeArgs> = engine::Interned::TypeArgs;

// One row type per query, named after it (queries::Unit_ty).
#define KORVEX_DB_ROW(name, K, V, EQ, ASSIGN, RECORD)                                   \
  struct name {                                                                         \
    static constexpr engine::Query kQuery = engine::Query::name;                        \
    using Key = K;                                                                      \
    using Value = V;                                                                    \
    using Database = RootDatabase;                                                      \
    static V body(RootDatabase& db, const K& key) { return name##_body(db, key); }      \
    static bool equal(const V& a, const V& b) { return EQ(a, b); }                      \
    static constexpr bool kAssignable = ASSIGN;                                         \
    static constexpr engine::Tracked kRecord = engine::Tracked::RECORD;                 \
    static constexpr std::optional<engine::Tracked> kKeyRecord = kKeyRecordOf<K>;       \
    static constexpr std::optional<engine::Interned> kKeyInterned = kKeyInternedOf<K>;  \
  };
// The nested namespace keeps row types apart from functions of the same name, such as the
// directory_unit_map accessor, while the unqualified body and equality names are still found in
// korvex::db. An equality must therefore be declared before this point. For package_options the
// result has Key Package, Value options::CompilerOptions, kAssignable true, and Package as both
// kRecord and kKeyRecord; for package_units kRecord is Unit and only kKeyRecord is Package.
KORVEX_DB_DERIVED_QUERIES(KORVEX_DB_ROW)
#undef KORVEX_DB_ROW

}  // namespace queries

// The registry: every query in index order with whether it can be assigned.
struct DerivedQueryInfo {
  engine::Query query;
  // The row's name exactly as spelled in the list, mixed case included, as a string literal that
  // lives as long as the program.
  const char* name;
  // Has the same value as kAssignable of the row type, since both come from the ASSIGN column.
  bool assignable;
};
// The comma at the end separates the entries of the initialiser list; the one left after the last
// row is allowed there.
#define KORVEX_DB_INFO(name, K, V, EQ, ASSIGN, RECORD) DerivedQueryInfo{engine::Query::name, #name, ASSIGN},
// Entry i is row i of the list, so a query's local index can be used as a subscript. Being inline,
// the table is one object shared by all source files that include the header.
inline constexpr DerivedQueryInfo kDerivedQueries[] = {KORVEX_DB_DERIVED_QUERIES(KORVEX_DB_INFO)};
#undef KORVEX_DB_INFO

}  // namespace korvex::db
