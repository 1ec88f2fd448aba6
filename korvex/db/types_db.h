#pragma once
// TypesDb: the symbol and type records of korvex/types bound to the
// database. Records are the engine's tracked structs (created inside the
// running query, changed in place only by that query), values are its
// interned tables, and the per-symbol and per-unit accessors are the
// database's derived queries, assigned from inside the query that created
// the keyed record. One TypesDb serves one database handle (the writer's
// or a snapshot's) and its thread.

#include <cstddef>

#include "korvex/db/root_database.h"
#include "korvex/types/db.h"

namespace korvex::db {

class TypesDb final : public types::Db {
 public:
  explicit TypesDb(RootDatabase& db) : db_(&db) {}

  RootDatabase& database() const { return *db_; }

  Sym create_sym(types::SymData fields) override;
  const types::SymData& sym_data(Sym id) const override;
  types::SymData& modify_sym(Sym id) override;
  Ty create_ty(types::TyRecord fields) override;
  const types::TyRecord& ty_data(Ty id) const override;
  types::TyRecord& modify_ty(Ty id) override;
  ObjectDef create_object_def(types::ObjectDefData fields) override;
  const types::ObjectDefData& object_def_data(ObjectDef id) const override;
  types::ObjectDefData& modify_object_def(ObjectDef id) override;
  ProcDef create_proc_def(types::ProcDefData fields) override;
  const types::ProcDefData& proc_def_data(ProcDef id) const override;
  EnumDef create_enum_def(types::EnumDefData fields) override;
  const types::EnumDefData& enum_def_data(EnumDef id) const override;
  types::EnumDefData& modify_enum_def(EnumDef id) override;

  SymName intern_sym_name(wisp::WispText text) override;
  const wisp::WispText& sym_name_text(SymName id) const override;
  SymKey intern_sym_key(wisp::WispText text) override;
  const wisp::WispText& sym_key_text(SymKey id) const override;
  TypeArgs intern_type_args(std::vector<Ty> items) override;
  const std::vector<Ty>& type_args_items(TypeArgs id) const override;
  GenericInstance intern_generic_instance(types::GenericInstanceData value) override;
  const types::GenericInstanceData& generic_instance_data(GenericInstance id) const override;

  const std::optional<types::TypeParamList>& sym_type_params(Sym sym) override;
  void specify_sym_type_params(Sym sym, types::TypeParamList params) override;
  const std::optional<types::AttributeList>& sym_attrs(Sym sym) override;
  void specify_sym_attrs(Sym sym, types::AttributeList attrs) override;

  Ty generic_instance_resolve(GenericInstance key) override;
  Ty open_index_type(types::OrdRepr repr) override;
  const std::vector<Sym>& object_def_inherited_members(ObjectDef key) override;
  const std::optional<std::string>& sym_doc(Sym sym) override;

  Ty unit_ty(Unit unit) override;
  void specify_unit_ty(Unit unit, Ty ty) override;
  const types::SpecialTypes& unit_special_types(Unit unit) override;
  void specify_unit_special_types(Unit unit, types::SpecialTypes types) override;

  const types::SymTable& unit_symtable(Unit unit) override;
  Sym unit_find_in_members(Unit unit, std::string_view name, uint8_t arity) override;
  std::optional<types::DocRange> unit_doc_comment(Unit unit, Sym sym) override;
  const source::SourceMap* unit_source_map(Unit unit) override;
  std::optional<std::string_view> source_file_text(source::SourceFile file) override;

  // How many bodies of the computed queries ran through this handle.
  size_t query_runs() const { return query_runs_; }

 private:
  template <class T, class Key>
  T& modify(engine::Tracked table, Key id) const;

  RootDatabase* db_;
  size_t query_runs_ = 0;
};

}  // namespace korvex::db
