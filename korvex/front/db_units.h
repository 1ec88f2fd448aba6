#pragma once
// The analyser's unit services over the semantic database. One DbUnits
// serves one parse: the unit that parse creates is filled in place (only its
// creating query may change it), every other unit is read and the read is
// recorded in the running query.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "korvex/db/root_database.h"
#include "korvex/db/types_db.h"
#include "korvex/db/unit_record.h"
#include "korvex/sema/unit_services.h"
#include "korvex/types/sym_table.h"

namespace korvex::front {

// The member table of a namespace type (the first segments of dotted unit
// names), with the unit whose name ends there.
struct NamespaceTable final : types::SymTable {
  sema::UnitRef unit;
};

// Makes the member tables of namespace types. A table lives as long as the
// type records that hold it: a parse that runs again makes new ones, and the
// old go with the records of the run they belonged to.
class NamespaceStore {
 public:
  std::shared_ptr<NamespaceTable> add(sema::UnitRef unit);
};

class DbUnits final : public sema::UnitServices {
 public:
  // `building`: the unit the running query created (0 while none).
  DbUnits(db::RootDatabase& db, NamespaceStore& namespaces, types::Unit building)
      : db_(&db), types_(db), namespaces_(namespaces), building_(building) {}

  // The record store the analyser declares into, on the same handle.
  db::TypesDb& types() { return types_; }
  // A head parse reads `text` as the text of `main` (the head text, valid
  // as long as the parse), and its lines, without reading the whole file.
  void read_main_as(source::SourceFile main, std::string_view text) { main_ = {main, text}; }

  std::string_view unit_name(types::Unit unit) override;
  sema::Package unit_package(types::Unit unit) override;
  types::Sym unit_decl(types::Unit unit) override;
  sema::UnitRef unit_ref(types::Unit unit) override;
  types::Ty unit_ty(types::Unit unit) override;
  types::Unit unit_intf(types::Unit unit) override;
  types::SymTable& unit_table(types::Unit unit) override;
  types::SymTable& uses_table(types::Unit unit) override;
  std::vector<sema::UnitRef> used_units(types::Unit unit) override;
  void add_used_unit(types::Unit unit, sema::UnitRef ref) override;
  const std::vector<types::Ty>& unit_helpers(types::Unit unit) override;
  void set_doc_comment(types::Unit unit, types::Sym sym, uint32_t start, uint32_t end) override;
  void set_decl_text(types::Unit unit, types::Sym sym, types::DeclTextKind kind, std::string_view text) override;
  void add_unit_helper(types::Unit unit, types::Ty helper) override;
  sema::UnitLocTable& loc_table(types::Unit unit) override;

  std::string_view unit_ref_name(sema::UnitRef ref) override;
  sema::UnitRef resolve_unit(std::string_view name, sema::Package package) override;
  types::Unit unit(sema::UnitRef ref) override;
  sema::UnitRef find_unit_in_project_group(std::string_view name, sema::Package package) override;

  types::Ty create_namespace_ty(types::Sym decl, sema::UnitRef unit) override;
  types::SymTable* namespace_members(types::Ty ns) override;
  sema::UnitRef namespace_unit(types::Ty ns) override;
  void set_namespace_unit(types::Ty ns, sema::UnitRef unit) override;

  const sema::BuiltinTypes& unit_builtin_types(types::Unit unit) override;
  const sema::SpecialTypes& unit_special_types(types::Unit unit) override;
  void specify_unit_special_types(types::Unit unit, sema::SpecialTypes types) override;
  void specify_unit_source_map(types::Unit unit, source::SourceMap map) override;

  std::string_view source_text(source::SourceFile file) override;
  support::Result<std::string_view> include_text(source::SourceFile file) override;
  const source::LineMap& line_map(source::SourceFile file) override;
  std::string file_path(source::SourceFile file) override;
  source::SourceFile resolve_include(types::Unit unit, std::string_view name, source::SourceFile base) override;

 private:
  // The record of the unit this parse creates; any other unit is refused.
  db::UnitData& own(types::Unit unit, std::string_view what);
  NamespaceTable* namespace_table(types::Ty ns);

  db::RootDatabase* db_;
  db::TypesDb types_;
  NamespaceStore& namespaces_;
  types::Unit building_;
  db::UnitData* building_data_ = nullptr;  // building_'s record, once modified
  struct FileView {
    source::SourceFile file;
    std::string_view text;
  };
  std::optional<FileView> main_;
  std::optional<FileView> last_text_;  // the file source_text read last, and its text
  std::optional<source::LineMap> main_lines_;
  // Special types by kind, as the analyser reads them, per System unit.
  std::unordered_map<uint32_t, sema::SpecialTypes> special_;
};

}  // namespace korvex::front
