#pragma once
// One frame of a runtime's query stack: what the running query read and
// created so far, and the counters that tell apart equal creations.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>

#include "korvex/engine/keys.h"
#include "korvex/engine/unwind.h"

namespace korvex::engine {

struct SharedState;

// Insertion-ordered set of edges; an edge recorded twice keeps its first place.
class EdgeSet {
 public:
  bool insert(Edge e);
  bool contains(Edge e) const;
  const std::vector<Edge>& edges() const { return edges_; }
  bool empty() const { return edges_.empty(); }

 private:
  static uint64_t pack(Edge e) {
    return ((uint64_t{e.ingredient} | (uint64_t{static_cast<uint8_t>(e.kind)} << 16)) << 32) | e.key_index;
  }
  static constexpr size_t kLinearLimit = 16;

  std::vector<Edge> edges_;
  absl::flat_hash_set<uint64_t> index_;  // built once the list outgrows a linear scan
};

struct ActiveQuery {
  DatabaseKeyIndex database_key_index;
  Durability durability = Durability::High;
  Revision changed_at = Revision::start();
  EdgeSet input_outputs;
  bool untracked_read = false;
  std::shared_ptr<const Cycle> cycle;
  absl::flat_hash_map<uint64_t, uint32_t> disambiguator_map;
  // Per tracked table, the first slot this execution allocated: slots are
  // handed out in order, so a struct met again from an earlier execution
  // has a lower one, and an output at or past it is this execution's own.
  std::array<uint32_t, kTrackedCount> first_fresh_slot = no_fresh_slots();
  // Structs met again that this execution copied to change them, as
  // (ingredient << 32 | key): a unit parsed again may copy most of its
  // structs, each looked up again at every later change.
  absl::flat_hash_set<uint64_t> copied;
  static constexpr uint64_t copied_key(DatabaseKeyIndex k) {
    return (uint64_t{k.ingredient_index.value} << 32) | k.key_index.value;
  }

  static constexpr std::array<uint32_t, kTrackedCount> no_fresh_slots() {
    std::array<uint32_t, kTrackedCount> a{};
    a.fill(UINT32_MAX);
    return a;
  }

  explicit ActiveQuery(DatabaseKeyIndex key) : database_key_index(key) {}

  void add_read(DependencyIndex input, Durability d, Revision changed);
  void add_untracked_read(Revision current);
  // The next disambiguator for a data hash: 0, 1, 2 ... per execution.
  uint32_t disambiguate(uint64_t data_hash);

  // The memo's revisions: the edges as one shared list (the shared empty one
  // when nothing was recorded), Derived or DerivedUntracked.
  QueryRevisions into_revisions(const SharedState& shared) const;
};

}  // namespace korvex::engine
