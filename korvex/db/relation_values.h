#pragma once
// The values of the relation queries: one relation between two symbols, and
// a package's relations as two hash indexes (by the symbol related to, and
// by the symbol relating), keyed by 32-bit symbol ids.

#include <bit>
#include <cstdint>
#include <span>

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>

#include "korvex/types/ids.h"

namespace korvex::db {

enum class RelationKind : uint8_t {
  // A type's ancestor (or an interface's base interface); a member's
  // overridden member.
  Inherits = 0,
  // An interface a type lists; the interface member a class member implements.
  Implements = 1,
};

struct TypeRelation {
  types::Sym from;  // the deriving type, or the overriding or implementing member
  types::Sym to;    // the base type or interface, or the overridden or implemented member
  RelationKind kind = RelationKind::Inherits;
  friend bool operator==(const TypeRelation&, const TypeRelation&) = default;
};

// The id hash of the relation maps: the key times K, rotated left by 26.
struct RelationIdHash {
  size_t operator()(uint64_t key) const { return std::rotl(key * 0xf1357aea2e62a9c5ull, 26); }
};

// One source of a target: the relating symbol and how it relates.
struct RelationSource {
  types::Sym from;
  RelationKind kind = RelationKind::Inherits;
  friend bool operator==(const RelationSource&, const RelationSource&) = default;
};
struct RelationSourceHash {
  size_t operator()(const RelationSource& s) const {
    return RelationIdHash{}((uint64_t{s.from.value} << 8) | static_cast<uint8_t>(s.kind));
  }
};

using RelationSources = absl::flat_hash_set<RelationSource, RelationSourceHash>;
using RelationTargets = absl::flat_hash_set<uint32_t, RelationIdHash>;

// A relation recorded twice is stored once; iteration order is the hash
// order and means nothing. Compared exactly, so an unchanged join backdates.
struct TypeRelations {
  // to -> the (from, kind) pairs relating to it.
  absl::flat_hash_map<uint32_t, RelationSources, RelationIdHash> sources_by_target;
  // from -> the symbols it relates to.
  absl::flat_hash_map<uint32_t, RelationTargets, RelationIdHash> targets_by_source;

  void insert_all(std::span<const TypeRelation> relations);
  // The sources of a target, null when none (relation_map_find).
  const RelationSources* sources_of(types::Sym target) const;
  const RelationTargets* targets_of(types::Sym source) const;

  friend bool operator==(const TypeRelations&, const TypeRelations&) = default;
};

}  // namespace korvex::db
