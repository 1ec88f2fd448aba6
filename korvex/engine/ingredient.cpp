/*
 * Turns a packed ingredient index into a checked kind and local number, and those into names for
 * messages. The name tables expand from the same lists as the enums, so a local index is also the
 * position of its name. decode panics on numbers out of range, while the naming functions return a
 * fallback string instead.
 */
#include "korvex/engine/ingredient.h"

#include <array>

#include "support/error/panic.h"

namespace korvex::engine {
namespace {

// The variadic part swallows the keying and specify columns that only query lines carry.
#define KORVEX_ENGINE_NAME(name, ...) std::string_view(#name),
constexpr std::array<std::string_view, kInternedCount> kInternedNames{
    KORVEX_ENGINE_INTERNED(KORVEX_ENGINE_NAME)};
constexpr std::array<std::string_view, kInputCount> kInputNames{KORVEX_ENGINE_INPUT(KORVEX_ENGINE_NAME)};
constexpr std::array<std::string_view, kSingletonCount> kSingletonNames{
    KORVEX_ENGINE_SINGLETON(KORVEX_ENGINE_NAME)};
constexpr std::array<std::string_view, kTrackedCount> kTrackedNames{
    KORVEX_ENGINE_TRACKED(KORVEX_ENGINE_NAME)};
constexpr std::array<std::string_view, kQueryCount> kQueryNames{KORVEX_ENGINE_QUERY(KORVEX_ENGINE_NAME)};
#undef KORVEX_ENGINE_NAME

// Pins the numbering, so adding or removing an ingredient breaks the build until these are
// updated. SourceFile_head_text is the 43rd query: local 42 is 0x2A, under kind 4.
static_assert(kIngredientCount == 65);
static_assert(ingredient_index(Query::SourceFile_head_text).value == 0x4002A);
static_assert(ingredient_index(Tracked::EnumDef).value == 0x30007);
static_assert(ingredient_index(Singleton::Cursor).value == 0x20003);

}  // namespace

std::string_view kind_word(Kind kind) {
  switch (kind) {
    case Kind::Interned: return "Interned";
    case Kind::Input: return "Input";
    case Kind::Singleton: return "Singleton";
    case Kind::Tracked: return "Tracked";
    case Kind::Query: return "Query";
  }
  return "";
}

uint16_t ingredient_count(Kind kind) {
  switch (kind) {
    case Kind::Interned: return kInternedCount;
    case Kind::Input: return kInputCount;
    case Kind::Singleton: return kSingletonCount;
    case Kind::Tracked: return kTrackedCount;
    case Kind::Query: return kQueryCount;
  }
  return 0;
}

IngredientKind IngredientKind::decode(IngredientIndex index) {
  uint16_t kind = index.kind_value();
  // Checked before the cast, so the switches below see only named kinds.
  if (kind >= kKindCount) support::panic(fmt::format("Invalid ingredient kind {}", kind));
  IngredientKind k{static_cast<Kind>(kind), index.local()};
  // For example, 0x10001 is kind 1, local 1; Input has a single entry, so this panics with
  // "Invalid Input ingredient 1".
  if (k.local >= ingredient_count(k.kind)) {
    support::panic(fmt::format("Invalid {} ingredient {}", engine::kind_word(k.kind), k.local));
  }
  return k;
}

std::string_view IngredientKind::kind_word() const { return engine::kind_word(kind); }

std::string_view IngredientKind::name() const {
  auto pick = [&](const auto& names) -> std::string_view {
    // An IngredientKind can be built without decode, so the bound is checked again here.
    return local < names.size() ? names[local] : std::string_view("<invalid>");
  };
  switch (kind) {
    case Kind::Interned: return pick(kInternedNames);
    case Kind::Input: return pick(kInputNames);
    case Kind::Singleton: return pick(kSingletonNames);
    case Kind::Tracked: return pick(kTrackedNames);
    case Kind::Query: return pick(kQueryNames);
  }
  return "<invalid>";
}

}  // namespace korvex::engine
