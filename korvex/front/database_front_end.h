#pragma once
// The production front end of the semantic database: the parser reads each
// unit with the analyser behind it, the analyser declares into the unit
// records through DbUnits, and the head's end state is kept for the body.

#include <atomic>
#include <cstdint>
#include <memory>

#include "korvex/db/front_end.h"
#include "korvex/front/db_units.h"

namespace korvex::front {

class DatabaseFrontEnd final : public db::FrontEnd {
 public:
  types::Sym new_unit_symbol(db::RootDatabase& db, db::SymName name) override;
  types::Ty new_unit_type(db::RootDatabase& db, types::Sym decl, db::Unit unit, bool set_on_symbol) override;
  void register_builtins(db::RootDatabase& db, env::CompilerVersion version, env::Platform platform,
                         db::Unit unit) override;
  types::Sym declare_special_type(db::RootDatabase& db, db::Unit unit, types::Sym unit_sym, types::Ty unit_ty,
                                  std::string_view name) override;
  std::unique_ptr<db::UnitParse> new_parse(db::RootDatabase& db, db::ParseRequest request) override;
  std::unique_ptr<db::UnitParse> resume_parse(db::RootDatabase& db, db::ParseRequest request,
                                              const db::ParseOutput& head) override;

  NamespaceStore& namespaces() { return namespaces_; }
  // Errors the analyser reported about the source, over every parse.
  uint64_t diagnostics() const { return diagnostics_.load(std::memory_order_relaxed); }
  void count_diagnostics(uint64_t n) { diagnostics_.fetch_add(n, std::memory_order_relaxed); }

 private:
  NamespaceStore namespaces_;
  std::atomic<uint64_t> diagnostics_{0};
};

// Gives the database this front end (shared by its snapshots).
std::shared_ptr<DatabaseFrontEnd> install_front_end(db::RootDatabase& db);

}  // namespace korvex::front
