#pragma once
// Db: the database handle through which every symbol and type record is
// created and read. This layer only uses the accessors below; the engine
// binds them to its tracked structs, interned values and queries, and
// MemoryDb (memory_db.h) is a plain store of them for tests.
//
// Contract, per record kind:
// - create_*: makes a tracked record from its field values inside the running
//   query and returns a new id (never 0).
// - *_data: the fields of an id (the read is recorded for the running query).
//   The reference stays valid while the handle lives.
// - modify_*: the fields of a record created by the running query, to be
//   changed in place while its declaration is read.
// - intern_*: the id of an equal value when one exists, else a new id; the
//   matching reader gives the value back.
// - queries: fetched by key, the body (in this library) runs when needed and
//   its value is kept; assigned queries are set from inside the running query.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "korvex/source/source_file.h"
#include "korvex/source/source_map.h"
#include "korvex/types/attribute.h"
#include "korvex/types/decl_texts.h"
#include "korvex/types/ids.h"
#include "korvex/types/records.h"
#include "wisp-text/wisp_text.h"

namespace korvex::types {

using TypeParamList = std::vector<Sym>;

// The symbol of each special system type a unit declares, by index (0 when
// the unit does not declare it).
using SpecialTypes = std::array<Sym, 9>;

// A documentation comment's place in a unit's combined text.
struct DocRange {
  uint32_t pos = 0;
  uint32_t len = 0;
};

class Db {
 public:
  virtual ~Db() = default;

  // Tracked records.
  virtual Sym create_sym(SymData fields) = 0;
  virtual const SymData& sym_data(Sym id) const = 0;
  virtual SymData& modify_sym(Sym id) = 0;

  virtual Ty create_ty(TyRecord fields) = 0;
  virtual const TyRecord& ty_data(Ty id) const = 0;
  virtual TyRecord& modify_ty(Ty id) = 0;

  virtual ObjectDef create_object_def(ObjectDefData fields) = 0;
  virtual const ObjectDefData& object_def_data(ObjectDef id) const = 0;
  virtual ObjectDefData& modify_object_def(ObjectDef id) = 0;

  virtual ProcDef create_proc_def(ProcDefData fields) = 0;
  virtual const ProcDefData& proc_def_data(ProcDef id) const = 0;

  virtual EnumDef create_enum_def(EnumDefData fields) = 0;
  virtual const EnumDefData& enum_def_data(EnumDef id) const = 0;
  virtual EnumDefData& modify_enum_def(EnumDef id) = 0;

  // Interned values.
  virtual SymName intern_sym_name(wisp::WispText text) = 0;
  virtual const wisp::WispText& sym_name_text(SymName id) const = 0;
  virtual SymKey intern_sym_key(wisp::WispText text) = 0;
  virtual const wisp::WispText& sym_key_text(SymKey id) const = 0;
  virtual TypeArgs intern_type_args(std::vector<Ty> items) = 0;
  virtual const std::vector<Ty>& type_args_items(TypeArgs id) const = 0;
  virtual GenericInstance intern_generic_instance(GenericInstanceData value) = 0;
  virtual const GenericInstanceData& generic_instance_data(GenericInstance id) const = 0;

  // Assigned per-symbol queries (no value unless assigned).
  virtual const std::optional<TypeParamList>& sym_type_params(Sym sym) = 0;
  virtual void specify_sym_type_params(Sym sym, TypeParamList params) = 0;
  virtual const std::optional<AttributeList>& sym_attrs(Sym sym) = 0;
  virtual void specify_sym_attrs(Sym sym, AttributeList attrs) = 0;

  // Computed queries; their bodies are the *_body functions of this library.
  virtual Ty generic_instance_resolve(GenericInstance key) = 0;
  virtual Ty open_index_type(OrdRepr repr) = 0;
  virtual const std::vector<Sym>& object_def_inherited_members(ObjectDef key) = 0;
  virtual const std::optional<std::string>& sym_doc(Sym sym) = 0;

  // Assigned per-unit queries: always set while the unit is analysed; a read
  // before that is a broken invariant ("Expect ty for unit {}", "Expect
  // special types for the unit {}", with the unit's name).
  virtual Ty unit_ty(Unit unit) = 0;
  virtual void specify_unit_ty(Unit unit, Ty ty) = 0;
  virtual const SpecialTypes& unit_special_types(Unit unit) = 0;
  virtual void specify_unit_special_types(Unit unit, SpecialTypes types) = 0;

  // Services of the database's unit records.
  // The unit's member table (never null for a unit the database knows).
  virtual const SymTable& unit_symtable(Unit unit) = 0;
  // The unit's scoped search: the member tables of its used units, last to
  // first, then those of its interface unit; 0 when none has the name.
  virtual Sym unit_find_in_members(Unit unit, std::string_view name, uint8_t arity) = 0;
  virtual std::optional<DocRange> unit_doc_comment(Unit unit, Sym sym) = 0;
  // The texts the analyser kept of the symbol's declaration in the unit;
  // null when it kept none.
  virtual const DeclTexts* unit_decl_texts(Unit unit, Sym sym) = 0;
  virtual const source::SourceMap* unit_source_map(Unit unit) = 0;
  virtual std::optional<std::string_view> source_file_text(source::SourceFile file) = 0;
};

}  // namespace korvex::types
