/*
 * Expands the list of derived queries into their access functions and supplies bodies for queries
 * whose value normally comes from specify or set. Each generated function finds its query's table
 * in the storage and hands over to the engine; set and evict open a write of their own, while
 * fetch and specify do not. The functions for a file's text use the origin of its memo to tell a
 * text set from outside from a computed one. Compile-time checks keep the list in step with the
 * engine's.
 */
#include "korvex/db/queries.h"

#include <fmt/format.h>

#include "korvex/db/root_database.h"
#include "korvex/db/types_db.h"
#include "korvex/db/unit_record.h"
#include "korvex/db/views.h"
#include "korvex/display/sym_key_map.h"
#include "support/core/id_format.h"
#include "support/error/panic.h"

namespace korvex::db {

using engine::DerivedQuery;
using engine::Query;

// ASSIGN is pasted into the macro's name, so the list must give it as the literal token true or
// false: true defines specify_X, false expands to nothing.
#define KORVEX_DB_SPECIFY_DEF_true(name, K, V)                                                             \
  void specify_##name(RootDatabase& db, const K& key, V value) {                                           \
    DerivedQuery<queries::name>::specify(db.storage().query(Query::name), db, key, std::move(value));      \
  }
#define KORVEX_DB_SPECIFY_DEF_false(name, K, V)
#define KORVEX_DB_DEFINE(name, K, V, EQ, ASSIGN, RECORD)                                                   \
  const V& fetch_##name(RootDatabase& db, const K& key) {                                                  \
    return DerivedQuery<queries::name>::fetch(db.storage().query(Query::name), db, key);                   \
  }                                                                                                        \
  void set_##name(RootDatabase& db, const K& key, V value) {                                               \
    engine::WriteAccess w = db.write();                                                                    \
    DerivedQuery<queries::name>::set(w.storage.query(Query::name), w.runtime, key, std::move(value),       \
                                     kSettingDurability);                                                  \
  }                                                                                                        \
  void evict_##name(RootDatabase& db, const K& key) {                                                      \
    engine::WriteAccess w = db.write();                                                                    \
    DerivedQuery<queries::name>::evict(w.storage.query(Query::name), key);                                 \
  }                                                                                                        \
  KORVEX_DB_SPECIFY_DEF_##ASSIGN(name, K, V)
KORVEX_DB_DERIVED_QUERIES(KORVEX_DB_DEFINE)
#undef KORVEX_DB_DEFINE

void unset_SourceFile_text(RootDatabase& db, SourceFile file) {
  engine::WriteAccess w = db.write();
  DerivedQuery<queries::SourceFile_text>::unset(w.storage.query(Query::SourceFile_text), w.runtime, file);
}

bool is_set_SourceFile_text(RootDatabase& db, SourceFile file) {
  // Looks at the memo directly instead of fetching, so a missing text is not computed just to
  // answer the question.
  const engine::MemoBase* m = db.storage().query(Query::SourceFile_text).memo_map().get(engine::as_id(file));
  return m != nullptr && m->has_value() && std::holds_alternative<engine::BaseInput>(m->revisions.origin);
}

std::vector<SourceFile> reread_changed_files(RootDatabase& db) {
  std::vector<SourceFile> changed;
  const engine::QueryTable& table = db.storage().query(Query::SourceFile_text);
  // Collecting comes before writing, so the stamps are compared with no write open. Say three
  // files were read, then one was set by the editor and another changed on disk: only the last is
  // collected.
  for (const auto& [file, stamp] : db.read_stamps()) {
    const engine::MemoBase* m = table.memo_map().get(engine::as_id(file));
    // Without a stored value there is nothing out of date, and a BaseInput origin means the text
    // was set from outside and does not follow the disk.
    if (m == nullptr || !m->has_value() || std::holds_alternative<engine::BaseInput>(m->revisions.origin)) continue;
    // Any difference from the stamp kept for the file counts, so a file replaced by an older one
    // is noticed too.
    if (db.file_system().stamp(db.source_file_path(file)) != stamp) changed.push_back(file);
  }
  if (changed.empty()) return changed;
  engine::WriteAccess w = db.write();
  for (SourceFile file : changed)
    DerivedQuery<queries::SourceFile_text>::recompute(w.storage.query(Query::SourceFile_text), w.runtime, file);
  return changed;
}

// The list and the engine must have the same number of queries, so adding one means changing both.
static_assert(std::size(kDerivedQueries) == engine::kQueryCount);
// The list agrees with the engine's on which queries take specify.
#define KORVEX_DB_CHECK(name, K, V, EQ, ASSIGN, RECORD)                                                          \
  static_assert(ASSIGN == (engine::query_info(Query::name).specify == engine::SpecifyKind::Own), #name);
// A line marked true for a query whose engine kind is not Own, or false for one that is, stops
// compilation with the query's name as the message.
KORVEX_DB_DERIVED_QUERIES(KORVEX_DB_CHECK)
#undef KORVEX_DB_CHECK

// ---- default bodies: the value comes from specify or set ----

types::Ty Unit_ty_body(RootDatabase& db, const Unit& key) {
  // Reached when the type is fetched before one was assigned. The panic names the unit at the
  // point of the early read.
  support::panic(fmt::format("Expect ty for unit {}", unit::name(db, key).view()));
}
sema::BuiltinTypes Unit_builtin_types_body(RootDatabase& db, const Unit& key) {
  support::panic(fmt::format("Expect builtin types for the unit {}", unit::name(db, key).view()));
}
types::SpecialTypes Unit_special_types_body(RootDatabase& db, const Unit& key) {
  support::panic(fmt::format("Expect special types for the unit {}", unit::name(db, key).view()));
}
ParseOutput parse_state_body(RootDatabase& db, const Unit& key) {
  support::panic(fmt::format("Parse state unspecified for the unit '{}'", unit::name(db, key).view()));
}
options::CompilerOptions package_options_body(RootDatabase&, const Package& key) {
  support::panic(fmt::format("package_options is not specified for the package {}", key));
}
UnitInfo package_main_source_body(RootDatabase&, const Package&) {
  support::panic("package_main_source unspecified");
}
// Reads nothing: the memo records no dependency.
Unit Unit_intf_body(RootDatabase&, const Unit&) { return Unit(); }
// For this and the other optional queries below, having no assigned value is a normal state, given
// as nullopt and not as a panic.
std::optional<source::SourceMap> Unit_source_map_body(RootDatabase&, const Unit&) { return std::nullopt; }
std::optional<types::TypeParamList> sym_type_params_body(RootDatabase&, const types::Sym&) { return std::nullopt; }
std::optional<types::AttributeList> Sym_attrs_body(RootDatabase&, const types::Sym&) { return std::nullopt; }
Project package_source_project_body(RootDatabase&, const Package&) { return Project(); }
std::optional<syntax::SyntaxTree> syntax_tree_body(RootDatabase&, const UnitModule&) { return std::nullopt; }

// Element id -> symbol over the unit's own symbol and the member tables of
// its interface part and itself.
IdMap Unit_sym_key_map_body(RootDatabase& db, const Unit& key) {
  TypesDb types(db);
  display::SymKeyMap map = display::unit_sym_key_map_body(types, unit::decl_id(db, key), unit::intf(db, key), key);
  IdMap out;
  out.reserve(map.size());
  // Only the raw id values are kept, so readers of the map have to wrap them in their handle types
  // again.
  for (const auto& [k, sym] : map) out.emplace(k.value, sym.value);
  return out;
}

}  // namespace korvex::db
