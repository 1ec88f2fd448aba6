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

  types::Sym create_sym(types::SymData fields) override;
  const types::SymData& sym_data(types::Sym id) const override;
  types::SymData& modify_sym(types::Sym id) override;
  types::Ty create_ty(types::TyRecord fields) override;
  const types::TyRecord& ty_data(types::Ty id) const override;
  types::TyRecord& modify_ty(types::Ty id) override;
  types::ObjectDef create_object_def(types::ObjectDefData fields) override;
  const types::ObjectDefData& object_def_data(types::ObjectDef id) const override;
  types::ObjectDefData& modify_object_def(types::ObjectDef id) override;
  types::ProcDef create_proc_def(types::ProcDefData fields) override;
  const types::ProcDefData& proc_def_data(types::ProcDef id) const override;
  types::EnumDef create_enum_def(types::EnumDefData fields) override;
  const types::EnumDefData& enum_def_data(types::EnumDef id) const override;
  types::EnumDefData& modify_enum_def(types::EnumDef id) override;

  types::SymName intern_sym_name(wisp::WispText text) override;
  const wisp::WispText& sym_name_text(types::SymName id) const override;
  types::SymKey intern_sym_key(wisp::WispText text) override;
  const wisp::WispText& sym_key_text(types::SymKey id) const override;
  types::TypeArgs intern_type_args(std::vector<types::Ty> items) override;
  const std::vector<types::Ty>& type_args_items(types::TypeArgs id) const override;
  types::GenericInstance intern_generic_instance(types::GenericInstanceData value) override;
  const types::GenericInstanceData& generic_instance_data(types::GenericInstance id) const override;

  const std::optional<types::TypeParamList>& sym_type_params(types::Sym sym) override;
  void specify_sym_type_params(types::Sym sym, types::TypeParamList params) override;
  const std::optional<types::AttributeList>& sym_attrs(types::Sym sym) override;
  void specify_sym_attrs(types::Sym sym, types::AttributeList attrs) override;

  types::Ty generic_instance_resolve(types::GenericInstance key) override;
  types::Ty open_index_type(types::OrdRepr repr) override;
  const std::vector<types::Sym>& object_def_inherited_members(types::ObjectDef key) override;
  const std::optional<std::string>& sym_doc(types::Sym sym) override;

  types::Ty unit_ty(types::Unit unit) override;
  void specify_unit_ty(types::Unit unit, types::Ty ty) override;
  const types::SpecialTypes& unit_special_types(types::Unit unit) override;
  void specify_unit_special_types(types::Unit unit, types::SpecialTypes special) override;

  const types::SymTable& unit_symtable(types::Unit unit) override;
  types::Sym unit_find_in_members(types::Unit unit, std::string_view name, uint8_t arity) override;
  std::optional<types::DocRange> unit_doc_comment(types::Unit unit, types::Sym sym) override;
  const types::DeclTexts* unit_decl_texts(types::Unit unit, types::Sym sym) override;
  const source::SourceMap* unit_source_map(types::Unit unit) override;
  std::optional<std::string_view> source_file_text(source::SourceFile file) override;

  // How many bodies of the computed queries ran through this handle.
  size_t query_runs() const;

 private:
  template <class T, class Key>
  T& modify(engine::Tracked table, Key id) const;

  RootDatabase* db_;
};

}  // namespace korvex::db
