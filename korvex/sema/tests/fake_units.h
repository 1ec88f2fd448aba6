#pragma once
// A fake of the database's unit services over MemoryDb: a handful of units
// declared by the test, unit references resolved by name (with aliases
// standing in for unit scope names), and counters of the unit reads.

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "korvex/sema/unit_services.h"
#include "korvex/source/line_map.h"
#include "korvex/types/memory_db.h"

namespace korvex::sema::testing {

class FakeUnits final : public UnitServices {
 public:
  explicit FakeUnits(types::MemoryDb& db) : db_(db) {}

  // A unit with its Unit symbol and unit type; registered for resolve_unit.
  types::Unit add_unit(const std::string& name);
  // A unit of another project of the group: found only by the group search.
  types::Unit add_group_unit(const std::string& name);
  // An implementation part of `intf` (same name, not registered by name).
  types::Unit add_implementation(types::Unit intf);
  // resolve_unit(alias) gives the reference of `unit`.
  void add_alias(const std::string& alias, types::Unit unit);
  void add_helper(types::Unit unit, types::Ty helper) { record(unit).helpers.push_back(helper); }
  void set_special_types(types::Unit unit, SpecialTypes t) { record(unit).special = std::move(t); }
  source::SourceFile add_file(const std::string& path, const std::string& text);

  // Include files not added by the test: (path, text) of `name` relative to
  // the including file's path, none when there is no such file.
  std::function<std::optional<std::pair<std::string, std::string>>(std::string_view name, const std::string& base)>
      read_include;

  size_t unit_queries = 0;  // calls of unit(ref)
  size_t resolved_bytes = 0;  // the names resolve_unit was asked for, together
  std::map<uint32_t, UnitLocTable> loc_tables;
  std::map<uint32_t, std::pair<uint32_t, uint32_t>> doc_comments;
  std::optional<SpecialTypes> specified_special;
  std::optional<source::SourceMap> specified_source_map;

  std::string_view unit_name(types::Unit unit) override { return record(unit).name; }
  Package unit_package(types::Unit) override { return Package(1); }
  types::Sym unit_decl(types::Unit unit) override { return record(unit).decl; }
  UnitRef unit_ref(types::Unit unit) override { return record(unit).ref; }
  types::Ty unit_ty(types::Unit unit) override { return record(unit).ty; }
  types::Unit unit_intf(types::Unit unit) override { return record(unit).intf; }
  types::SymTable& unit_table(types::Unit unit) override { return db_.unit_table(unit); }
  types::SymTable& uses_table(types::Unit unit) override { return record(unit).uses_table; }
  std::vector<UnitRef> used_units(types::Unit unit) override { return record(unit).used; }
  void add_used_unit(types::Unit unit, UnitRef ref) override;
  const std::vector<types::Ty>& unit_helpers(types::Unit unit) override { return record(unit).helpers; }
  void add_unit_helper(types::Unit unit, types::Ty helper) override { add_helper(unit, helper); }
  UnitLocTable& loc_table(types::Unit unit) override { return loc_tables[unit.value]; }
  void set_builtin_types(types::Unit unit, BuiltinTypes b) { record(unit).builtins = b; }
  const BuiltinTypes& unit_builtin_types(types::Unit unit) override;
  void set_doc_comment(types::Unit, types::Sym sym, uint32_t start, uint32_t end) override {
    doc_comments[sym.value] = {start, end};
  }
  void set_decl_text(types::Unit unit, types::Sym sym, types::DeclTextKind kind, std::string_view text) override {
    db_.set_unit_decl_text(unit, sym, kind, text);
  }
  std::string_view unit_ref_name(UnitRef ref) override { return refs_.at(ref.value - 1).name; }
  UnitRef resolve_unit(std::string_view name, Package package) override;
  types::Unit unit(UnitRef ref) override {
    ++unit_queries;
    return refs_.at(ref.value - 1).unit;
  }
  UnitRef find_unit_in_project_group(std::string_view name, Package package) override;
  types::Ty create_namespace_ty(types::Sym decl, UnitRef unit) override;
  types::SymTable* namespace_members(types::Ty ns) override;
  UnitRef namespace_unit(types::Ty ns) override;
  void set_namespace_unit(types::Ty ns, UnitRef unit) override;
  const SpecialTypes& unit_special_types(types::Unit unit) override { return record(unit).special; }
  void specify_unit_special_types(types::Unit, SpecialTypes t) override { specified_special = std::move(t); }
  void specify_unit_source_map(types::Unit, source::SourceMap map) override { specified_source_map = std::move(map); }
  std::string_view source_text(source::SourceFile file) override { return *db_.source_file_text(file); }
  const source::LineMap& line_map(source::SourceFile file) override;
  std::string file_path(source::SourceFile file) override { return paths_.at(file.value); }
  source::SourceFile resolve_include(types::Unit, std::string_view name, source::SourceFile) override;

 private:
  struct Record {
    std::string name;
    types::Sym decl;
    types::Ty ty;
    UnitRef ref;
    types::Unit intf;
    types::SymTable uses_table;
    std::vector<UnitRef> used;
    std::vector<types::Ty> helpers;
    SpecialTypes special;
    std::optional<BuiltinTypes> builtins;
  };
  struct RefRecord {
    std::string name;
    types::Unit unit;  // 0: not found
  };
  struct Namespace {
    std::shared_ptr<types::SymTable> members;
    UnitRef unit;
  };
  Record& record(types::Unit unit) { return records_.at(unit.value); }
  UnitRef make_ref(const std::string& name, types::Unit unit);

  types::MemoryDb& db_;
  std::unordered_map<uint32_t, Record> records_;
  std::deque<RefRecord> refs_;
  std::vector<std::pair<std::string, UnitRef>> by_name_;
  std::vector<std::pair<std::string, UnitRef>> group_;
  std::unordered_map<uint32_t, Namespace> namespaces_;
  std::unordered_map<uint32_t, std::string> paths_;
  std::unordered_map<uint32_t, source::LineMap> line_maps_;
};

}  // namespace korvex::sema::testing
