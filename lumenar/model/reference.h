#pragma once
// The content of an API reference page: the symbol, its declarations and
// type relationships, its documentation, its overloads and its members
// grouped by kind.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "lumenar/model/content.h"
#include "lumenar/model/type_ref.h"

namespace lumenar::model {

// The bit position of each tag in a tag set.
enum class SymbolTag : std::uint8_t {
  Deprecated,
  Experimental,
  Overload,
  Abstract,
  Virtual,
  Override,
  Final,
  ReadOnly,
  Inherited,
};
inline constexpr int kSymbolTagCount = 9;

struct SymbolTags {
  std::uint16_t bits = 0;

  static constexpr SymbolTags of(SymbolTag t) {
    return SymbolTags{static_cast<std::uint16_t>(1u << static_cast<unsigned>(t))};
  }
  constexpr SymbolTags operator|(SymbolTags o) const {
    return SymbolTags{static_cast<std::uint16_t>(bits | o.bits)};
  }
  constexpr SymbolTags& operator|=(SymbolTags o) { return *this = *this | o; }
  constexpr void add(SymbolTag t) { *this |= of(t); }
  constexpr bool contains(SymbolTag t) const { return (bits & of(t).bits) != 0; }
  constexpr bool empty() const { return bits == 0; }
  bool operator==(const SymbolTags&) const = default;
};

struct Symbol {
  Uid uid;
  std::string slug;  // the page file stem
  std::string name;
  std::string full_name;
  SymbolTags tags;
  std::vector<TypeRef> attributes;  // attribute types applied to the declaration
  bool operator==(const Symbol&) const = default;
};

// One row of a symbol's metadata table.
struct Meta {
  std::string name;
  std::vector<Inline> value;
  bool operator==(const Meta&) const = default;
};

struct Declaration {
  std::string language;
  std::string code;
  bool operator==(const Declaration&) const = default;
};

struct Relationships {
  std::optional<TypeRef> containing_type;
  std::vector<TypeRef> base_types;
  std::vector<TypeRef> derived_types;
  std::vector<TypeRef> implements;
  std::vector<TypeRef> implemented_by;
  std::optional<TypeRef> overrides;
  std::vector<TypeRef> overridden_by;
  bool operator==(const Relationships&) const = default;
};

// A symbol documented in full.
struct MemberDetails {
  Symbol symbol;
  std::vector<Meta> metadata;
  std::vector<Declaration> declarations;
  Relationships relationships;
  std::optional<DocContent> documentation;
  bool operator==(const MemberDetails&) const = default;
};

// A member listed with its summary only.
struct MemberSummary {
  Symbol symbol;
  std::optional<TypeRef> inherited_type;  // the type it is inherited from
  std::optional<DocSection> summary;
  bool operator==(const MemberSummary&) const = default;
};

namespace group_members {
struct Full {
  std::vector<MemberDetails> members;
  bool operator==(const Full&) const = default;
};
struct Summary {
  std::vector<MemberSummary> members;
  bool operator==(const Summary&) const = default;
};
}  // namespace group_members
using GroupMembers = std::variant<group_members::Full, group_members::Summary>;

struct MemberGroup {
  std::string id;
  std::string title;
  GroupMembers members;
  bool operator==(const MemberGroup&) const = default;
};

// The page content of a symbol page.
struct Reference {
  MemberDetails details;
  std::vector<MemberDetails> overloads;  // the other overloads of the same routine
  std::vector<MemberGroup> member_groups;
  // Inherited members the groups leave out (a deep chain of types): a note.
  std::uint32_t more_members = 0;
  bool operator==(const Reference&) const = default;
};

}  // namespace lumenar::model
