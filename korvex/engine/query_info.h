#pragma once
// What the engine knows of each derived query besides its index: how it is
// keyed and whether it has a specify entry. Generated from the query list.

#include <array>
#include <cstdint>
#include <optional>

#include "korvex/engine/id.h"
#include "korvex/engine/ingredient.h"

namespace korvex::engine {

enum class KeyShape : uint8_t { Keyed, OrdRepr, Keyless, KeylessChecked };
enum class SpecifyKind : uint8_t { Own, Refused, Absent };

struct QueryInfo {
  KeyShape key;
  SpecifyKind specify;
};

namespace detail {
#define KORVEX_ENGINE_QUERY_INFO(name, key, specify) QueryInfo{KeyShape::key, SpecifyKind::specify},
inline constexpr std::array<QueryInfo, kQueryCount> kQueryInfo{KORVEX_ENGINE_QUERY(KORVEX_ENGINE_QUERY_INFO)};
#undef KORVEX_ENGINE_QUERY_INFO
}  // namespace detail

constexpr QueryInfo query_info(Query q) { return detail::kQueryInfo[static_cast<size_t>(q)]; }

// The ordinal keys of OrdRepr queries: ids 1 to 8.
inline constexpr uint32_t kOrdReprCount = 8;

// The key a dependency on query `q` hands to the query's operations. A
// missing key, an ordinal key out of range ("Invalid OrdRepr id") and a
// key-less query named by another id than the singleton's all panic.
// Key-less queries get the singleton id.
Id dependency_key(Query q, std::optional<Id> key);

// Panics "specify not implemented".
[[noreturn]] void refuse_specify();

// The specify entry of a query marked Refused: the value it is handed is
// released while the thread unwinds; nothing in the database changes.
template <class V>
[[noreturn]] void specify_not_implemented(V value) {
  (void)value;
  refuse_specify();
}

}  // namespace korvex::engine
