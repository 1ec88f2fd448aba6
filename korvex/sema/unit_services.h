#pragma once
// UnitServices: what the analyser needs of the database's unit records and
// unit queries, kept narrow so the analyser can run against a fake. The
// database binds it to its `Unit` records, the queries `unit`, `Unit_ty`,
// `Unit_intf`, `Unit_builtin_types`, `Unit_special_types`, `Unit_source_map`,
// `package_resolve_unit` and the source-file queries.

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "korvex/sema/builtins.h"
#include "korvex/sema/section_record.h"
#include "korvex/source/line_map.h"
#include "korvex/source/source_file.h"
#include "korvex/source/source_map.h"
#include "korvex/source/source_pos.h"
#include "korvex/types/decl_texts.h"
#include "korvex/types/ids.h"
#include "korvex/types/sym_table.h"
#include "support/core/id.h"
#include "support/error/error.h"
#include "wisp-text/wisp_text.h"

namespace korvex::sema {

// A unit reference: a unit name resolved within a package (interned).
using UnitRef = support::Id<struct UnitRefTag>;
using Package = support::Id<struct PackageTag>;

// Special system type kind (0-8) -> type.
using SpecialTypes = std::unordered_map<uint8_t, types::Ty>;

class UnitServices {
 public:
  virtual ~UnitServices() = default;

  // --- Facts of a unit's record ---
  virtual std::string_view unit_name(types::Unit unit) = 0;
  virtual Package unit_package(types::Unit unit) = 0;
  // The unit's own Unit symbol.
  virtual types::Sym unit_decl(types::Unit unit) = 0;
  virtual UnitRef unit_ref(types::Unit unit) = 0;
  // Query Unit_ty.
  virtual types::Ty unit_ty(types::Unit unit) = 0;
  // Query Unit_intf: the interface unit of an implementation part, 0 none.
  virtual types::Unit unit_intf(types::Unit unit) = 0;
  // The unit's own symbol table: the one the unit type's member table reads.
  virtual types::SymTable& unit_table(types::Unit unit) = 0;
  // Units and namespaces named by the unit (first segments).
  virtual types::SymTable& uses_table(types::Unit unit) = 0;
  // In registration order, duplicates allowed; a copy, since reading a
  // used unit may analyse it.
  virtual std::vector<UnitRef> used_units(types::Unit unit) = 0;
  virtual void add_used_unit(types::Unit unit, UnitRef ref) = 0;
  // The helper types the unit declares, in order.
  virtual const std::vector<types::Ty>& unit_helpers(types::Unit unit) = 0;
  virtual void set_doc_comment(types::Unit unit, types::Sym sym, uint32_t start, uint32_t end) = 0;
  // Records a text of the symbol's declaration as written (an empty text
  // clears it).
  virtual void set_decl_text(types::Unit unit, types::Sym sym, types::DeclTextKind kind, std::string_view text) = 0;
  // Appends a helper type the unit declares.
  virtual void add_unit_helper(types::Unit unit, types::Ty helper) = 0;
  // The unit's location table (the `loc` field of its record).
  virtual UnitLocTable& loc_table(types::Unit unit) = 0;

  // --- Unit references ---
  virtual std::string_view unit_ref_name(UnitRef ref) = 0;
  // intern_unit_name + query package_resolve_unit: always an entry (a unit
  // found nowhere gets a not-found entry).
  virtual UnitRef resolve_unit(std::string_view name, Package package) = 0;
  // Query `unit`: the analysed unit of a reference (may parse it).
  virtual types::Unit unit(UnitRef ref) = 0;
  // Db::find_unit_in_project_group: the package's unit map, then that of
  // each package of the project group; 0 when no package has the name.
  virtual UnitRef find_unit_in_project_group(std::string_view name, Package package) = 0;

  // --- Namespace types (tag 17): member tables owned by the database ---
  virtual types::Ty create_namespace_ty(types::Sym decl, UnitRef unit) = 0;
  // Null when the type is no namespace.
  virtual types::SymTable* namespace_members(types::Ty ns) = 0;
  // The unit whose dotted name ends at the namespace; 0 when none (or no namespace).
  virtual UnitRef namespace_unit(types::Ty ns) = 0;
  virtual void set_namespace_unit(types::Ty ns, UnitRef unit) = 0;

  // --- Assigned unit queries ---
  // Query Unit_builtin_types (of the System unit): assigned by
  // register_builtins when the database creates the System unit's symbol;
  // reading it for any other unit is a broken invariant.
  virtual const BuiltinTypes& unit_builtin_types(types::Unit unit) = 0;
  // Query Unit_special_types (of the System unit).
  virtual const SpecialTypes& unit_special_types(types::Unit unit) = 0;
  virtual void specify_unit_special_types(types::Unit unit, SpecialTypes types) = 0;
  virtual void specify_unit_source_map(types::Unit unit, source::SourceMap map) = 0;

  // --- Files ---
  virtual std::string_view source_text(source::SourceFile file) = 0;
  // The text of an include file, or why it could not be read.
  virtual support::Result<std::string_view> include_text(source::SourceFile file) { return source_text(file); }
  virtual const source::LineMap& line_map(source::SourceFile file) = 0;
  virtual std::string file_path(source::SourceFile file) = 0;
  // Include-file resolution for the unit; 0 when no file is found.
  virtual source::SourceFile resolve_include(types::Unit unit, std::string_view name, source::SourceFile base) = 0;
};

}  // namespace korvex::sema
