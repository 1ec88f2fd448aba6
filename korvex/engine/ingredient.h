#pragma once
// Ingredient indices: kind in the high 16 bits, local index in the low 16.
// Kinds, local indices and names all come from ingredient_list.h.

#include <compare>
#include <cstdint>
#include <string_view>

#include <fmt/format.h>

#include "korvex/engine/ingredient_list.h"

namespace korvex::engine {

enum class Kind : uint16_t { Interned = 0, Input = 1, Singleton = 2, Tracked = 3, Query = 4 };
inline constexpr uint16_t kKindCount = 5;

#define KORVEX_ENGINE_ENUMERATOR(name, ...) name,
enum class Interned : uint16_t { KORVEX_ENGINE_INTERNED(KORVEX_ENGINE_ENUMERATOR) };
enum class Input : uint16_t { KORVEX_ENGINE_INPUT(KORVEX_ENGINE_ENUMERATOR) };
enum class Singleton : uint16_t { KORVEX_ENGINE_SINGLETON(KORVEX_ENGINE_ENUMERATOR) };
enum class Tracked : uint16_t { KORVEX_ENGINE_TRACKED(KORVEX_ENGINE_ENUMERATOR) };
enum class Query : uint16_t { KORVEX_ENGINE_QUERY(KORVEX_ENGINE_ENUMERATOR) };
#undef KORVEX_ENGINE_ENUMERATOR

#define KORVEX_ENGINE_COUNT(name, ...) +1
inline constexpr uint16_t kInternedCount = 0 KORVEX_ENGINE_INTERNED(KORVEX_ENGINE_COUNT);
inline constexpr uint16_t kInputCount = 0 KORVEX_ENGINE_INPUT(KORVEX_ENGINE_COUNT);
inline constexpr uint16_t kSingletonCount = 0 KORVEX_ENGINE_SINGLETON(KORVEX_ENGINE_COUNT);
inline constexpr uint16_t kTrackedCount = 0 KORVEX_ENGINE_TRACKED(KORVEX_ENGINE_COUNT);
inline constexpr uint16_t kQueryCount = 0 KORVEX_ENGINE_QUERY(KORVEX_ENGINE_COUNT);
#undef KORVEX_ENGINE_COUNT
inline constexpr uint16_t kIngredientCount =
    kInternedCount + kInputCount + kSingletonCount + kTrackedCount + kQueryCount;

struct IngredientIndex {
  uint32_t value = 0;

  static constexpr IngredientIndex make(Kind kind, uint16_t local) {
    return IngredientIndex{(static_cast<uint32_t>(kind) << 16) | local};
  }
  constexpr uint16_t kind_value() const { return static_cast<uint16_t>(value >> 16); }
  constexpr uint16_t local() const { return static_cast<uint16_t>(value & 0xFFFF); }

  friend constexpr auto operator<=>(IngredientIndex, IngredientIndex) = default;
  friend constexpr bool operator==(IngredientIndex, IngredientIndex) = default;
};

constexpr IngredientIndex ingredient_index(Interned i) {
  return IngredientIndex::make(Kind::Interned, static_cast<uint16_t>(i));
}
constexpr IngredientIndex ingredient_index(Input i) {
  return IngredientIndex::make(Kind::Input, static_cast<uint16_t>(i));
}
constexpr IngredientIndex ingredient_index(Singleton i) {
  return IngredientIndex::make(Kind::Singleton, static_cast<uint16_t>(i));
}
constexpr IngredientIndex ingredient_index(Tracked i) {
  return IngredientIndex::make(Kind::Tracked, static_cast<uint16_t>(i));
}
constexpr IngredientIndex ingredient_index(Query i) {
  return IngredientIndex::make(Kind::Query, static_cast<uint16_t>(i));
}

// Decoded form of an index: the kind and the local ingredient. Decoding an
// index whose kind value is 5 or more panics with "Invalid ingredient kind N";
// so does a local index past the end of its kind.
struct IngredientKind {
  Kind kind;
  uint16_t local;

  static IngredientKind decode(IngredientIndex index);
  std::string_view kind_word() const;
  std::string_view name() const;
};

std::string_view kind_word(Kind kind);
uint16_t ingredient_count(Kind kind);

}  // namespace korvex::engine

template <>
struct fmt::formatter<korvex::engine::IngredientIndex> : fmt::formatter<std::string_view> {
  template <class Ctx>
  auto format(korvex::engine::IngredientIndex i, Ctx& ctx) const {
    return fmt::format_to(ctx.out(), "IngredientIndex({})", i.value);
  }
};

// Debug form: the kind word and the ingredient's name, "Input(Project)".
template <>
struct fmt::formatter<korvex::engine::IngredientKind> : fmt::formatter<std::string_view> {
  template <class Ctx>
  auto format(const korvex::engine::IngredientKind& k, Ctx& ctx) const {
    return fmt::format_to(ctx.out(), "{}({})", k.kind_word(), k.name());
  }
};
