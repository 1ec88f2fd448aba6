#pragma once
// Turns one declaration (or the root of a project group) into the
// `SymbolMetadata` documentation output needs. Reads a snapshot, the run's
// collected comments and its relation maps; keeps nothing between builds,
// so one builder per topic thread, all sharing the read-only inputs.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <optional>
#include <string_view>
#include <vector>

#include "korvex/analysis/doc_lookup.h"
#include "korvex/analysis/inherited_members.h"
#include "korvex/analysis/member_walk.h"
#include "korvex/analysis/symbol_metadata.h"
#include "korvex/db/types_db.h"
#include "korvex/types/ids.h"

namespace korvex::analysis {

// Bits of the option word every build call takes (bit 0 is passed through
// to consumers and not read here).
using MetadataOptions = uint16_t;
namespace metadata_option {
inline constexpr MetadataOptions kIncludeRelationships = 1u << 1;
inline constexpr MetadataOptions kIncludeMembers = 1u << 2;
inline constexpr MetadataOptions kIncludeInheritedMembers = 1u << 3;  // with inheritance details only
inline constexpr MetadataOptions kIncludePrivateMembers = 1u << 4;
inline constexpr MetadataOptions kIncludeProtectedMembers = 1u << 5;
inline constexpr MetadataOptions kIncludeImplementationSection = 1u << 6;
inline constexpr MetadataOptions kInheritDocs = 1u << 7;
inline constexpr MetadataOptions kInheritanceDetails = 1u << 8;
inline constexpr MetadataOptions kIncludeOverloads = 1u << 9;
// Declarations show a property's type and its read and write accessors.
inline constexpr MetadataOptions kPropertyAccessors = 1u << 10;
inline constexpr MetadataOptions kAll = 0x3ff;
}  // namespace metadata_option

// The relation maps of a documentation run: the types deriving from or
// implementing a type; the members implementing or overriding a member,
// and the reverse.
struct MetadataRelations {
  const SymRelationMap& derived_types;
  const SymRelationMap& implemented_by;
  const SymRelationMap& implements;
};

// The symbol texts and references builds have made, for builders on one
// database that does not change while the memo lives (a documentation
// build's frozen database, whose record ids are not reused) with the same
// comments and relations: pages repeat them, a member's text in its
// parent's table, on its own page and in every descendant's list. At most
// two texts and one reference per symbol. Safe to share between threads.
class MetadataMemo {
 public:
  MetadataMemo();
  ~MetadataMemo();
  MetadataMemo(const MetadataMemo&) = delete;
  MetadataMemo& operator=(const MetadataMemo&) = delete;

 private:
  friend struct MetadataRun;
  struct Maps;
  std::unique_ptr<Maps> maps_;
};

class MetadataBuilder {
 public:
  // `inheritance_details`: bit 8 of the caller's options. `memo`: none
  // when the database may change between builds.
  MetadataBuilder(const DocLookup& docs, MetadataRelations relations, bool inheritance_details,
                  MetadataMemo* memo = nullptr)
      : docs_(docs), relations_(relations), inheritance_details_(inheritance_details), memo_(memo) {}

  SymbolMetadata build_symbol(db::TypesDb& db, types::Sym sym, MetadataOptions options) const;
  // The project group's root topic ("index"), listing each project's main unit.
  SymbolMetadata build_index(db::TypesDb& db, std::string_view title, MetadataOptions options) const;
  // The `members` of build_symbol alone.
  std::optional<std::vector<MetaMember>> build_members(db::TypesDb& db, types::Sym sym,
                                                       MetadataOptions options) const;

 private:
  friend struct MetadataRun;
  const DocLookup& docs_;
  MetadataRelations relations_;
  bool inheritance_details_;
  MetadataMemo* memo_;
};

// The builder as the inherited-member relations use it: the members of a
// project's main unit with fixed options, and the text the run recorded
// for the symbol (none without a lookup).
class MetadataMemberSource final : public InheritedMemberBuilder<std::optional<std::vector<MetaMember>>> {
 public:
  using TextLookup = std::function<std::optional<std::string>(types::Sym)>;
  MetadataMemberSource(const MetadataBuilder& builder, db::TypesDb& db, MetadataOptions options,
                       TextLookup texts = {})
      : builder_(builder), db_(db), options_(options), texts_(std::move(texts)) {}
  std::optional<std::vector<MetaMember>> build_members(types::Sym sym) override {
    return builder_.build_members(db_, sym, options_);
  }
  std::optional<std::string> relation_text(types::Sym sym) override {
    return texts_ ? texts_(sym) : std::nullopt;
  }

 private:
  const MetadataBuilder& builder_;
  db::TypesDb& db_;
  MetadataOptions options_;
  TextLookup texts_;
};

}  // namespace korvex::analysis
