#pragma once
// Names of stored values and dependency targets, the edges a query records
// and the revision part of every memo.

#include <compare>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "korvex/engine/id.h"
#include "korvex/engine/ingredient.h"
#include "korvex/engine/revision.h"
#include "support/core/id_format.h"

namespace korvex::engine {

// One stored value. Ordered by ingredient, then key (cycle participants are
// rotated to start at the smallest).
struct DatabaseKeyIndex {
  IngredientIndex ingredient_index;
  Id key_index;

  static constexpr DatabaseKeyIndex make(Id key, IngredientIndex ingredient) {
    return DatabaseKeyIndex{ingredient, key};
  }
  friend constexpr auto operator<=>(const DatabaseKeyIndex&, const DatabaseKeyIndex&) = default;
  friend constexpr bool operator==(const DatabaseKeyIndex&, const DatabaseKeyIndex&) = default;
};

// One dependency target; an absent key (0) names the whole ingredient.
struct DependencyIndex {
  IngredientIndex ingredient_index;
  Id key_index;  // value 0: the whole ingredient

  static constexpr DependencyIndex for_table(IngredientIndex ingredient) {
    return DependencyIndex{ingredient, Id()};
  }
  static constexpr DependencyIndex from(DatabaseKeyIndex k) {
    return DependencyIndex{k.ingredient_index, k.key_index};
  }
  constexpr std::optional<Id> key() const {
    return key_index.is_none() ? std::nullopt : std::optional<Id>(key_index);
  }
  friend constexpr bool operator==(const DependencyIndex&, const DependencyIndex&) = default;
};

// A target as one word, for hash sets of targets.
constexpr uint64_t pack_target(DependencyIndex d) {
  return (uint64_t{d.ingredient_index.value} << 32) | d.key_index.value;
}
constexpr DependencyIndex unpack_target(uint64_t word) {
  return DependencyIndex{IngredientIndex{static_cast<uint32_t>(word >> 32)}, Id(static_cast<uint32_t>(word))};
}

enum class EdgeKind : uint8_t { Input = 0, Output = 1 };

namespace detail {
[[noreturn]] void edge_ingredient_out_of_range(uint32_t ingredient_index);
}  // namespace detail

// Eight bytes: a memo keeps one for every record its query created, millions
// over a large tree. The ingredient is kept as its kind (the high 4 bits) and
// its local index (the low 12).
struct Edge {
  EdgeKind kind = EdgeKind::Input;
  uint16_t ingredient = 0;
  uint32_t key_index = 0;  // 0: the whole ingredient

  constexpr Edge() = default;
  constexpr Edge(EdgeKind k, uint32_t ingredient_index, uint32_t key)
      : kind(k), ingredient(compact(ingredient_index)), key_index(key) {}

  constexpr uint32_t ingredient_index() const { return ((uint32_t{ingredient} >> 12) << 16) | (ingredient & 0xFFFu); }
  constexpr DependencyIndex target() const {
    return DependencyIndex{IngredientIndex{ingredient_index()}, Id(key_index)};
  }
  friend constexpr bool operator==(const Edge&, const Edge&) = default;

 private:
  static constexpr uint16_t compact(uint32_t index) {
    if ((index >> 16) > 0xFu || (index & 0xFFFFu) > 0xFFFu) detail::edge_ingredient_out_of_range(index);
    return static_cast<uint16_t>(((index >> 16) << 12) | (index & 0xFFFu));
  }
};
static_assert(sizeof(Edge) == 8);
static_assert(kKindCount <= 16 && kInternedCount <= 4096 && kInputCount <= 4096 && kSingletonCount <= 4096 &&
              kTrackedCount <= 4096 && kQueryCount <= 4096, "an ingredient no longer fits an edge");

// Edges in first-recorded order, without duplicates; immutable and shared by
// the memos (and their copies of the origin) that carry them.
struct QueryEdges {
  std::shared_ptr<const std::vector<Edge>> input_outputs;

  const std::vector<Edge>& edges() const;
};

struct Assigned {
  DatabaseKeyIndex by;
};
struct BaseInput {};
struct Derived {
  QueryEdges edges;
};
struct DerivedUntracked {
  QueryEdges edges;
};

// The alternative's index is the origin's tag.
using QueryOrigin = std::variant<Assigned, BaseInput, Derived, DerivedUntracked>;
static_assert(std::variant_size_v<QueryOrigin> == 4);

// The origin's edges; empty for Assigned and BaseInput.
const std::vector<Edge>& origin_edges(const QueryOrigin& origin);

struct QueryRevisions {
  QueryOrigin origin;
  Revision changed_at;
  Durability durability;
};

}  // namespace korvex::engine

template <>
struct fmt::formatter<korvex::engine::DatabaseKeyIndex> : fmt::formatter<std::string_view> {
  template <class Ctx>
  auto format(const korvex::engine::DatabaseKeyIndex& k, Ctx& ctx) const {
    return fmt::format_to(ctx.out(), "DatabaseKeyIndex {{ ingredient_index: {}, key_index: {} }}",
                          k.ingredient_index, k.key_index);
  }
};

template <>
struct fmt::formatter<korvex::engine::DependencyIndex> : fmt::formatter<std::string_view> {
  template <class Ctx>
  auto format(const korvex::engine::DependencyIndex& k, Ctx& ctx) const {
    if (k.key_index.is_none()) {
      return fmt::format_to(ctx.out(), "DependencyIndex {{ ingredient_index: {}, key_index: None }}",
                            k.ingredient_index);
    }
    return fmt::format_to(ctx.out(), "DependencyIndex {{ ingredient_index: {}, key_index: Some({}) }}",
                          k.ingredient_index, k.key_index);
  }
};

template <>
struct fmt::formatter<korvex::engine::EdgeKind> : fmt::formatter<std::string_view> {
  template <class Ctx>
  auto format(korvex::engine::EdgeKind k, Ctx& ctx) const {
    return fmt::format_to(ctx.out(), "{}", k == korvex::engine::EdgeKind::Input ? "Input" : "Output");
  }
};

template <>
struct fmt::formatter<korvex::engine::QueryEdges> : fmt::formatter<std::string_view> {
  template <class Ctx>
  auto format(const korvex::engine::QueryEdges& e, Ctx& ctx) const {
    auto out = fmt::format_to(ctx.out(), "QueryEdges {{ input_outputs: [");
    bool first = true;
    for (const auto& edge : e.edges()) {
      out = fmt::format_to(out, "{}({}, {})", first ? "" : ", ", edge.kind, edge.target());
      first = false;
    }
    return fmt::format_to(out, "] }}");
  }
};

template <>
struct fmt::formatter<korvex::engine::QueryOrigin> : fmt::formatter<std::string_view> {
  template <class Ctx>
  auto format(const korvex::engine::QueryOrigin& o, Ctx& ctx) const {
    using namespace korvex::engine;
    if (auto* a = std::get_if<Assigned>(&o)) return fmt::format_to(ctx.out(), "Assigned({})", a->by);
    if (std::holds_alternative<BaseInput>(o)) return fmt::format_to(ctx.out(), "BaseInput");
    if (auto* d = std::get_if<Derived>(&o)) return fmt::format_to(ctx.out(), "Derived({})", d->edges);
    return fmt::format_to(ctx.out(), "DerivedUntracked({})", std::get<DerivedUntracked>(o).edges);
  }
};
