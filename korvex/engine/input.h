#pragma once
// Tables of the keyed input and of the singleton inputs. Only their storage
// lives here; reading and writing them goes through exclusive write access.

#include <atomic>
#include <memory>

#include "korvex/engine/revision.h"
#include "korvex/engine/seg_vec.h"
#include "korvex/engine/table_common.h"

namespace korvex::engine {

struct InputEntryBase {
  virtual ~InputEntryBase() = default;
  Revision changed_at = Revision::start();
  Durability durability = Durability::Low;
};

class InputTable {
 public:
  explicit InputTable(IngredientIndex index) : ingredient_index_(index) {}
  ~InputTable() {
    entries_.for_each([](InputEntryBase* e) { delete e; });
  }
  InputTable(const InputTable&) = delete;
  InputTable& operator=(const InputTable&) = delete;

  IngredientIndex ingredient_index() const { return ingredient_index_; }
  SegVec<InputEntryBase>& entries() { return entries_; }
  const SegVec<InputEntryBase>& entries() const { return entries_; }

 private:
  SegVec<InputEntryBase> entries_;
  IngredientIndex ingredient_index_;
};

struct SingletonRecordBase {
  virtual ~SingletonRecordBase() = default;
  Revision changed_at = Revision::start();
  Durability durability = Durability::Low;
};

class SingletonTable {
 public:
  explicit SingletonTable(IngredientIndex index) : ingredient_index_(index) {}
  ~SingletonTable() { delete value_.load(std::memory_order_relaxed); }
  SingletonTable(const SingletonTable&) = delete;
  SingletonTable& operator=(const SingletonTable&) = delete;

  IngredientIndex ingredient_index() const { return ingredient_index_; }
  // Null until first set.
  const SingletonRecordBase* value() const { return value_.load(std::memory_order_acquire); }
  // Under exclusive write access only: no reader can hold the old record.
  void replace_exclusive(std::unique_ptr<SingletonRecordBase> next) {
    delete value_.exchange(next.release(), std::memory_order_acq_rel);
  }

 private:
  std::atomic<SingletonRecordBase*> value_{nullptr};
  IngredientIndex ingredient_index_;
};

}  // namespace korvex::engine
