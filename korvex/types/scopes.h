#pragma once
// The shapes of the analyser's scope records. The analyser decides which
// table a declaration goes to and when helpers are computed; these records
// only hold what it keeps.

#include <cstdint>
#include <optional>
#include <type_traits>
#include <unordered_map>
#include <variant>
#include <vector>

#include "korvex/types/enums.h"
#include "korvex/types/ids.h"
#include "korvex/types/sym_table.h"

namespace korvex::types {

// The helper in force for each extended type (type id -> helper id).
using HelperIdMap = std::unordered_map<uint32_t, uint32_t>;

struct HelperMap {
  Unit unit;
  HelperIdMap map;
  // Built once, on the first search that goes beyond the unit's own map.
  std::optional<HelperIdMap> external_helpers;
};

// One active `with` statement.
struct WithScope {
  Ty ty;
  uint32_t depth = 0;
  friend bool operator==(const WithScope&, const WithScope&) = default;
};

// A routine body's scope.
class LocalScope {
 public:
  Ty proc_ty;
  std::optional<Ty> self_ty;
  uint32_t depth = 0;
  std::vector<WithScope> with_scopes;

  // Declares a local name (arity 0) at the current depth; a name declared
  // again moves to the end, and its depth with it. Returns the previous
  // symbol of that name, 0 when none.
  Sym declare(wisp::WispText name, Sym sym);
  const SymTable& symbols() const { return symbols_; }
  // One depth per entry of symbols(), in the same order.
  const std::vector<uint32_t>& symbol_depths() const { return symbol_depths_; }

 private:
  SymTable symbols_;
  std::vector<uint32_t> symbol_depths_;
};

namespace sema_scope {
struct Unit {
  types::Unit unit;
  SymTable imports;
  HelperMap helpers;
};
struct Object {
  Ty ty;
  ObjectDef def;
  Visibility old_vis = Visibility::Public;  // in force before the type was entered
};
struct Enum {
  Ty ty;
  EnumDef def;
};
struct WithTypeParams {
  SymTable type_params;
};
struct WithContainer {
  Ty ty;
};
struct Local {
  LocalScope scope;
};
}  // namespace sema_scope

using SemaScope = std::variant<sema_scope::Unit, sema_scope::Object, sema_scope::Enum, sema_scope::WithTypeParams,
                               sema_scope::WithContainer, sema_scope::Local>;
static_assert(std::variant_size_v<SemaScope> == 6);
static_assert(std::is_same_v<std::variant_alternative_t<5, SemaScope>, sema_scope::Local>);

}  // namespace korvex::types
