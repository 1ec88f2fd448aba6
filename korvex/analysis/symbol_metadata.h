#pragma once
// The documentation metadata of one declaration (or of a project group's
// root topic): identity and display names, signature parts, documentation
// comment, place, relationships, overloads and members. Built by the
// metadata builder from a database snapshot; plain data owned by the caller.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "korvex/analysis/doc_kind.h"

namespace korvex::analysis {

// A symbol, or an unresolved type whose uid is "!" and its text.
struct MetaRef {
  std::string uid;
  std::string name;
  std::string full_name;
  bool operator==(const MetaRef&) const = default;
};

struct MetaType;

struct MetaTypeRef {
  MetaRef target;
  std::vector<MetaType> type_args;  // of a generic instance, in order
  bool operator==(const MetaTypeRef&) const;
};

// A type as source text, or a reference.
struct MetaType : std::variant<std::string, MetaTypeRef> {
  using variant::variant;
  bool operator==(const MetaType&) const = default;
};

inline bool MetaTypeRef::operator==(const MetaTypeRef& o) const {
  return target == o.target && type_args == o.type_args;
}

enum class ParamModifier : std::uint8_t { Const, Var, Out, None };

struct MetaParam {
  std::string name;
  std::optional<std::string> default_value;
  std::optional<MetaType> type;  // absent for untyped parameters
  ParamModifier modifier = ParamModifier::None;
  bool operator==(const MetaParam&) const = default;
};

// What one page lists of a deep chain of types: the nearest ancestors (then
// a text reference kMoreAncestorsText), the members inherited from them, and
// at most so many inherited members; the rest is counted, not listed.
inline constexpr std::size_t kMaxListedAncestors = 32;
inline constexpr std::size_t kMaxListedInheritedMembers = 1000;
inline constexpr std::string_view kMoreAncestorsText = "\u2026";

struct MetaRelationships {
  std::vector<MetaRef> ancestors;  // nearest first
  std::vector<MetaRef> derived_types;
  std::vector<MetaRef> implements;
  std::vector<MetaRef> member_implements;
  std::vector<MetaRef> implemented_by;
  std::optional<MetaRef> overrides;
  bool operator==(const MetaRelationships&) const = default;
};

// Bits of MetaSymbol::tags.
inline constexpr std::uint8_t kMetaTagDeprecated = 1u << 0;
inline constexpr std::uint8_t kMetaTagExperimental = 1u << 1;
inline constexpr std::uint8_t kMetaTagOverload = 1u << 4;
inline constexpr std::uint8_t kMetaTagOverride = 1u << 5;
inline constexpr std::uint8_t kMetaTagClassMember = 1u << 6;

struct MetaSymbol {
  std::string uid;             // documentation id with its kind prefix
  std::string name;            // with its type parameters
  std::string qualified_name;  // preceded by the containing types
  std::string full_name;       // the same with their type arguments
  std::vector<MetaParam> parameters;
  std::string prototype;       // the declaration text
  std::optional<std::vector<std::string>> type_parameters;
  std::optional<MetaTypeRef> returns;
  std::optional<std::string> doc;  // the comment's XML
  std::optional<std::string> deprecation;  // the message of `deprecated 'message'`
  std::optional<MetaType> value;
  std::uint8_t visibility = 4;
  DocKind kind = DocKind::ProjectGroup;
  std::uint8_t tags = 0;
  bool operator==(const MetaSymbol&) const = default;
};

struct MetaMember {
  MetaSymbol symbol;
  std::optional<std::string> summary;  // a complete summary element
  std::optional<MetaRef> inherited_from;
  std::optional<MetaRef> overrides;
  bool operator==(const MetaMember&) const = default;
};

struct MetaOverload {
  MetaSymbol symbol;
  MetaRelationships relationships;
  std::optional<MetaRef> extra;  // left empty by the builder
  bool operator==(const MetaOverload&) const = default;
};

struct MetaContainer {
  std::string uid;  // "N:" and the name
  std::string name;
  bool operator==(const MetaContainer&) const = default;
};

struct SymbolMetadata {
  std::string title;
  MetaSymbol symbol;
  std::vector<MetaRef> containing_types;  // outermost first
  MetaRelationships relationships;
  std::vector<MetaOverload> overloads;
  std::optional<MetaContainer> unit;
  std::optional<MetaContainer> package;
  std::optional<std::vector<MetaMember>> members;
  // Inherited members not in `members`: declared further up the chain than
  // kMaxListedAncestors, or past kMaxListedInheritedMembers.
  std::uint32_t omitted_inherited_members = 0;
  bool operator==(const SymbolMetadata&) const = default;
};

}  // namespace korvex::analysis
