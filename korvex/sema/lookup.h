#pragma once
// Name lookup through a scope list: the scope chain from a start scope down
// to the unit, member searches of a type (helper, ancestors, unit and
// namespace tables) and the enumeration form that visits every symbol.

#include <cstdint>
#include <functional>
#include <span>
#include <string_view>

#include "korvex/sema/unit_services.h"
#include "korvex/types/db.h"
#include "korvex/types/scopes.h"

namespace korvex::sema {

namespace lookup_flag {
inline constexpr uint16_t kTypesOnly = 0x001;
inline constexpr uint16_t kAttributeName = 0x002;
inline constexpr uint16_t kInstanceOnly = 0x004;
inline constexpr uint16_t kClassOnly = 0x008;
inline constexpr uint16_t kAncestorsOnly = 0x010;
inline constexpr uint16_t kNoHelper = 0x020;
inline constexpr uint16_t kAttributeSuffix = 0x040;
inline constexpr uint16_t kUsedUnits = 0x100;
inline constexpr uint16_t kFromUsedUnit = 0x200;
}  // namespace lookup_flag

inline constexpr uint8_t kOriginThisUnit = 0;
inline constexpr uint8_t kOriginUsedUnit = 1;
inline constexpr uint8_t kOriginNotFound = 2;

struct LookupResult {
  types::Ty ty;  // the type whose table held the match (0 for local and namespace tables)
  types::Sym sym;
  uint8_t found = 0;
  uint8_t origin = kOriginNotFound;
  bool ok() const { return found == 1 && origin != kOriginNotFound; }
};

// Largest scope position (the stack holds at most this plus one scopes).
inline constexpr uint32_t kMaxScopeIndex = 0xFFFFFF00u;
// The panic text when a scope index passes kMaxScopeIndex.
inline constexpr std::string_view kMaxValueAssert = "assertion failed: value <= Self::MAX_VALUE as usize";

// One search: the database, the scope list, the name and where to start.
struct SearchContext {
  types::Db& db;
  UnitServices& units;
  std::span<types::SemaScope> scopes;
  std::string_view name;
  uint8_t arity = 0;
  uint32_t start = 0;  // scope id (position + 1) the walk begins at
  LookupResult result;
};

bool lookup_in_scope_chain(SearchContext& cx, types::Ty qualifier, uint16_t flags);
bool lookup_in_type(SearchContext& cx, types::Ty type, uint16_t flags);
bool lookup_in_object_scope(SearchContext& cx, types::Ty type, uint16_t flags);
// The helper in force for `type`, 0 when none.
types::Ty find_helper(types::Db& db, UnitServices& units, types::HelperMap& helpers, types::Ty type,
                      bool use_external);

// Enumeration: every symbol of every table the walk reaches, in walk and
// table order, duplicates and shadowed names included, filtered by the
// flags kTypesOnly, kInstanceOnly and kClassOnly. `cx.name` is not read.
using Collector = std::function<void(types::Sym)>;
void visit_scope_chain(SearchContext& cx, types::Ty qualifier, uint16_t flags, const Collector& collect);

}  // namespace korvex::sema
