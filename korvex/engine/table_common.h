#pragma once
// Pieces shared by the id-keyed tables: the value-type binding that keeps a
// table from being read as another type, and the refusal of foreign ids.

#include <atomic>
#include <cstdint>

#include "korvex/engine/id.h"
#include "korvex/engine/ingredient.h"
#include "korvex/engine/seg_vec.h"

namespace korvex::engine {

// Panics: `id` was never handed out by `table`.
[[noreturn]] void refuse_id(IngredientIndex table, Id id);

// Panics: `id` of `table` is changed by a caller other than the query that
// created it.
[[noreturn]] void refuse_modify(IngredientIndex table, Id id);

// Panics: `table` holds values of another type than the one asked for.
[[noreturn]] void refuse_type(IngredientIndex table);

template <class T>
const void* type_tag() {
  static const char tag = 0;
  return &tag;
}

// The first typed access binds a table to its value type; any later access
// with another type is a broken invariant.
class TypeBinding {
 public:
  template <class T>
  void check(IngredientIndex table) const {
    const void* want = type_tag<T>();
    const void* have = bound_.load(std::memory_order_acquire);
    if (have == want) return;
    if (have == nullptr && bound_.compare_exchange_strong(have, want, std::memory_order_acq_rel)) return;
    if (have != want) refuse_type(table);
  }

 private:
  mutable std::atomic<const void*> bound_{nullptr};
};

// The record of `id` in a SegVec or PagedSlots, refusing ids past the slots
// handed out and slots that were never written or were emptied. Every slot past the handed-out ones is empty, so the
// empty check refuses those too, without reading the slot counter that
// creating threads keep writing.
template <class Slots>
auto* checked_slot(const Slots& slots, IngredientIndex table, Id id) {
  if (id.is_none() || id.index() >= kSegVecCapacity) refuse_id(table, id);
  auto* p = slots.get(static_cast<uint32_t>(id.index()));
  if (p == nullptr) refuse_id(table, id);
  return p;
}

}  // namespace korvex::engine
