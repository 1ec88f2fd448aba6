#pragma once
// The database's ingredients, written once. Every table of the storage, the
// debug names and the per-kind dispatch are generated from these lists; the
// position in a list is the ingredient's local index, so reordering a line
// renumbers the ingredient everywhere. This is the only schema the engine
// holds.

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
  X(OpenFiles)

#define KORVEX_ENGINE_TRACKED(X) \
  X(Package)                     \
  X(Unit)                        \
  X(UnitModule)                  \
  X(Sym)                         \
  X(Ty)                          \
  X(ObjectDef)                   \
  X(ProcDef)                     \
  X(EnumDef)

#define KORVEX_ENGINE_QUERY(X)       \
  X(unit)                            \
  X(unit_module)                     \
  X(Unit_ty)                         \
  X(Unit_intf)                       \
  X(Unit_source_map)                 \
  X(package_deps)                    \
  X(package_units)                   \
  X(SourceFile_text)                 \
  X(SourceFile_line_map)             \
  X(open_index_type)                 \
  X(Unit_builtin_types)              \
  X(Unit_special_types)              \
  X(package_main_source)             \
  X(ProjectGroup_package_projects)   \
  X(ProjectGroup_project_names)      \
  X(Project_package)                 \
  X(Project_compiler_options)        \
  X(package_source_project)          \
  X(Project_contained_source_files)  \
  X(new_error_package)               \
  X(parse_state)                     \
  X(syntax_tree)                     \
  X(package_resolve_unit)            \
  X(package_resolve_file)            \
  X(package_options)                 \
  X(sym_type_params)                 \
  X(Sym_attrs)                       \
  X(Sym_doc)                         \
  X(package_dep_graph)               \
  X(unit_symbol_index)               \
  X(Unit_sym_key_map)                \
  X(ObjectDef_inherited_members)     \
  X(unit_type_relations)             \
  X(package_type_relations)          \
  X(directory_unit_map)              \
  X(package_unit_search_paths)       \
  X(GenericInstance_resolve)         \
  X(unit_parse_mode)                 \
  X(parse_project_info)              \
  X(unit_member_relations)           \
  X(package_member_relations)
