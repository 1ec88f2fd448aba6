#pragma once
// The database's ingredients, written once. Every table of the storage, the
// debug names and the per-kind dispatch are generated from these lists; the
// position in a list is the ingredient's local index, so reordering a line
// renumbers the ingredient everywhere. This is the only schema the engine
// holds.
//
// Each query line also gives how the query is keyed and what its specify
// entry does:
//   Keyed           an Id key, passed on unchanged;
//   OrdRepr         a one-byte ordinal key carried as an Id (id - 1 < 8);
//   Keyless         no key; a dependency names it with any present key;
//   KeylessChecked  no key; a dependency must name it with the singleton id.
//   Own             the value may be assigned from inside the running query;
//   Refused         the entry exists and refuses every call;
//   Absent          there is no specify entry.

#define KORVEX_ENGINE_INTERNED(X) \
  X(SymName)                      \
  X(SourceFile)                   \
  X(NameEntry)                    \
  X(UnitRef)                      \
  X(UnitInfo)                     \
  X(TypeArgs)                     \
  X(SymKey)                       \
  X(DirPath)                      \
  X(GenericInstance)

#define KORVEX_ENGINE_INPUT(X) X(Project)

#define KORVEX_ENGINE_SINGLETON(X) \
  X(EnvOptions)                    \
  X(ProjectGroup)                  \
  X(OpenFiles)                     \
  X(Cursor)

#define KORVEX_ENGINE_TRACKED(X) \
  X(Package)                     \
  X(Unit)                        \
  X(UnitModule)                  \
  X(Sym)                         \
  X(Ty)                          \
  X(ObjectDef)                   \
  X(ProcDef)                     \
  X(EnumDef)

#define KORVEX_ENGINE_QUERY(X)                      \
  X(unit, Keyed, Absent)                            \
  X(unit_module, Keyed, Refused)                    \
  X(Unit_ty, Keyed, Own)                            \
  X(Unit_intf, Keyed, Own)                          \
  X(Unit_source_map, Keyed, Own)                    \
  X(package_deps, Keyed, Refused)                   \
  X(package_units, Keyed, Refused)                  \
  X(SourceFile_text, Keyed, Absent)                 \
  X(SourceFile_line_map, Keyed, Absent)             \
  X(open_index_type, OrdRepr, Absent)               \
  X(Unit_builtin_types, Keyed, Own)                 \
  X(Unit_special_types, Keyed, Own)                 \
  X(package_main_source, Keyed, Own)                \
  X(ProjectGroup_package_projects, Keyless, Absent) \
  X(ProjectGroup_project_names, Keyless, Absent)    \
  X(Project_package, Keyed, Absent)                 \
  X(Project_compiler_options, Keyed, Absent)        \
  X(package_source_project, Keyed, Own)             \
  X(Project_contained_source_files, Keyed, Absent)  \
  X(new_error_package, Keyed, Absent)               \
  X(parse_state, Keyed, Own)                        \
  X(syntax_tree, Keyed, Own)                        \
  X(package_resolve_unit, Keyed, Absent)            \
  X(package_resolve_file, Keyed, Absent)            \
  X(package_options, Keyed, Own)                    \
  X(sym_type_params, Keyed, Own)                    \
  X(Sym_attrs, Keyed, Own)                          \
  X(Sym_doc, Keyed, Own)                            \
  X(package_dep_graph, KeylessChecked, Absent)      \
  X(unit_symbol_index, Keyed, Refused)              \
  X(Unit_sym_key_map, Keyed, Refused)               \
  X(ObjectDef_inherited_members, Keyed, Refused)    \
  X(unit_type_relations, Keyed, Refused)            \
  X(package_type_relations, Keyed, Refused)         \
  X(directory_unit_map, Keyed, Absent)              \
  X(package_unit_search_paths, Keyed, Refused)      \
  X(GenericInstance_resolve, Keyed, Absent)         \
  X(unit_parse_mode, Keyed, Absent)                 \
  X(parse_project_info, Keyed, Absent)              \
  X(unit_member_relations, Keyed, Refused)          \
  X(package_member_relations, Keyed, Refused)       \
  X(cursor_parse, Keyed, Absent)                    \
  X(SourceFile_head_text, Keyed, Absent)
