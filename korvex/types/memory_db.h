#pragma once
// MemoryDb: a plain in-memory store behind the Db accessors, for tests and
// tools that run without the engine. Records live in deques, so references
// handed out stay valid while more records are created. Computed queries are
// kept after their first run; a query that needs its own value while it runs
// panics with "cycle in query", as the engine would stop it.

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "korvex/types/db.h"

namespace korvex::types {

class MemoryDb final : public Db {
 public:
  MemoryDb();
  ~MemoryDb() override;
  MemoryDb(const MemoryDb&) = delete;
  MemoryDb& operator=(const MemoryDb&) = delete;

  Sym create_sym(SymData fields) override;
  const SymData& sym_data(Sym id) const override;
  SymData& modify_sym(Sym id) override;
  Ty create_ty(TyRecord fields) override;
  const TyRecord& ty_data(Ty id) const override;
  TyRecord& modify_ty(Ty id) override;
  ObjectDef create_object_def(ObjectDefData fields) override;
  const ObjectDefData& object_def_data(ObjectDef id) const override;
  ObjectDefData& modify_object_def(ObjectDef id) override;
  ProcDef create_proc_def(ProcDefData fields) override;
  const ProcDefData& proc_def_data(ProcDef id) const override;
  EnumDef create_enum_def(EnumDefData fields) override;
  const EnumDefData& enum_def_data(EnumDef id) const override;
  EnumDefData& modify_enum_def(EnumDef id) override;

  SymName intern_sym_name(wisp::WispText text) override;
  const wisp::WispText& sym_name_text(SymName id) const override;
  SymKey intern_sym_key(wisp::WispText text) override;
  const wisp::WispText& sym_key_text(SymKey id) const override;
  TypeArgs intern_type_args(std::vector<Ty> items) override;
  const std::vector<Ty>& type_args_items(TypeArgs id) const override;
  GenericInstance intern_generic_instance(GenericInstanceData value) override;
  const GenericInstanceData& generic_instance_data(GenericInstance id) const override;

  const std::optional<TypeParamList>& sym_type_params(Sym sym) override;
  void specify_sym_type_params(Sym sym, TypeParamList params) override;
  const std::optional<AttributeList>& sym_attrs(Sym sym) override;
  void specify_sym_attrs(Sym sym, AttributeList attrs) override;

  Ty generic_instance_resolve(GenericInstance key) override;
  Ty open_index_type(OrdRepr repr) override;
  const std::vector<Sym>& object_def_inherited_members(ObjectDef key) override;
  const std::optional<std::string>& sym_doc(Sym sym) override;

  Ty unit_ty(Unit unit) override;
  void specify_unit_ty(Unit unit, Ty ty) override;
  const SpecialTypes& unit_special_types(Unit unit) override;
  void specify_unit_special_types(Unit unit, SpecialTypes types) override;

  const SymTable& unit_symtable(Unit unit) override;
  Sym unit_find_in_members(Unit unit, std::string_view name, uint8_t arity) override;
  std::optional<DocRange> unit_doc_comment(Unit unit, Sym sym) override;
  const DeclTexts* unit_decl_texts(Unit unit, Sym sym) override;
  const source::SourceMap* unit_source_map(Unit unit) override;
  std::optional<std::string_view> source_file_text(source::SourceFile file) override;

  // Test set-up of units and files.
  Unit create_unit(std::string name);
  SymTable& unit_table(Unit unit);
  // The units whose member tables the unit's scoped search reads.
  void set_unit_uses(Unit unit, std::vector<Unit> uses);
  void set_unit_intf(Unit unit, Unit intf);
  void set_unit_doc_comment(Unit unit, Sym sym, DocRange range);
  void set_unit_decl_text(Unit unit, Sym sym, DeclTextKind kind, std::string_view text);
  void set_unit_source_map(Unit unit, source::SourceMap map);
  source::SourceFile add_file(std::string text);

  // How many computed query bodies have run (to check that values are kept).
  size_t query_runs() const { return query_runs_; }

 private:
  struct UnitRecord;
  struct Memos;

  template <class T>
  static uint32_t push(std::deque<T>& records, T value);
  // The id of the value filed under `key`, else a new one.
  template <class K, class T>
  static uint32_t intern(std::deque<T>& values, std::unordered_map<K, uint32_t>& ids, K key, T value);
  UnitRecord& unit_record(Unit unit);

  std::deque<SymData> syms_;
  std::deque<TyRecord> tys_;
  std::deque<ObjectDefData> object_defs_;
  std::deque<ProcDefData> proc_defs_;
  std::deque<EnumDefData> enum_defs_;
  std::deque<wisp::WispText> names_;
  std::unordered_map<wisp::WispText, uint32_t> name_ids_;
  std::deque<wisp::WispText> keys_;
  std::unordered_map<wisp::WispText, uint32_t> key_ids_;
  std::deque<std::vector<Ty>> type_args_;
  std::unordered_map<std::string, uint32_t> type_args_ids_;
  std::deque<GenericInstanceData> instances_;
  std::unordered_map<uint64_t, uint32_t> instance_ids_;
  std::deque<UnitRecord> units_;
  std::deque<std::string> files_;
  std::unique_ptr<Memos> memos_;
  size_t query_runs_ = 0;
};

}  // namespace korvex::types
