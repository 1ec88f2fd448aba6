#pragma once
// Reading and writing the keyed input and the singleton inputs. Every write
// takes exclusive write access first, so it begins a new revision and
// stamps the written value with it; no write compares the new value with the
// old one. Reads report a dependency to the running query, if any.
//
// A write is reported at the durability of the value it replaces: every
// memo that read it is at most that durable, and must verify again, while
// more durable memos stay valid without walking their edges.
//
// A reference from a singleton read must not be kept across a write: the
// write frees the old record at once (no snapshot can hold it then).

#include <memory>
#include <utility>

#include "korvex/engine/database.h"
#include "korvex/engine/input.h"
#include "support/error/panic.h"

namespace korvex::engine {

template <class T>
struct InputEntry final : InputEntryBase {
  explicit InputEntry(T f) : fields(std::move(f)) {}
  T fields;
};

template <class T>
struct SingletonRecord final : SingletonRecordBase {
  explicit SingletonRecord(T v) : value(std::move(v)) {}
  T value;
};

// A new entry in the next slot, in a revision of its own; ids run 1, 2, 3
// ... in creation order. Nobody read it yet: no write is reported.
template <class T>
Id new_input(Database& db, Input input, T fields, Durability durability = Durability::Low) {
  WriteAccess w = db.cancel_and_wait_for_snapshots();
  InputTable& table = w.storage.input(input);
  auto entry = std::make_unique<InputEntry<T>>(std::move(fields));
  entry->changed_at = w.runtime.current_revision();
  entry->durability = durability;
  const uint32_t slot = table.entries().next_slot();
  const Id id = id_from_u32_checked(slot);  // refused before anything is written
  table.entries().exchange(slot, entry.get());
  entry.release();
  return id;
}

// The entry of `id` (its fields, `changed_at`, `durability`); refuses an id
// that was never handed out.
template <class T>
const InputEntry<T>& input_fields(Database& db, Input input, Id id) {
  const InputTable& table = db.storage().input(input);
  const auto* entry = dynamic_cast<const InputEntry<T>*>(checked_slot(table.entries(), table.ingredient_index(), id));
  if (entry == nullptr) refuse_type(table.ingredient_index());
  db.runtime().report_tracked_read(DependencyIndex::from(DatabaseKeyIndex::make(id, table.ingredient_index())),
                                   entry->durability, entry->changed_at);
  return *entry;
}

// Changes fields of one entry under the exclusive write access that made
// it; it must not outlive that write.
class InputSetter {
 public:
  InputSetter(Runtime& rt, InputTable& table, Id id) : runtime_(&rt), table_(&table), id_(id) {}

  Id id() const { return id_; }
  // The durability the entry gets from the next set (Low unless told).
  InputSetter& with_durability(Durability d) {
    durability_ = d;
    return *this;
  }

  // Lets `change` edit the fields, then stamps the entry with the current
  // revision and the setter's durability.
  template <class T, class F>
  void set(F&& change) {
    auto* entry = dynamic_cast<InputEntry<T>*>(checked_slot(table_->entries(), table_->ingredient_index(), id_));
    if (entry == nullptr) refuse_type(table_->ingredient_index());
    std::forward<F>(change)(entry->fields);
    runtime_->report_tracked_write(entry->durability);
    entry->changed_at = runtime_->current_revision();
    entry->durability = durability_;
  }

 private:
  Runtime* runtime_;
  InputTable* table_;
  Id id_;
  Durability durability_ = Durability::Low;
};

// Checks the id, then takes exclusive write access (a new revision).
InputSetter input_setter(Database& db, Input input, Id id);

// The singleton's value; "Singleton not found" when it was never set.
template <class T>
const T& singleton_value(Database& db, Singleton singleton) {
  const SingletonTable& table = db.storage().singleton(singleton);
  const SingletonRecordBase* base = table.value();
  if (base == nullptr) support::panic("Singleton not found");
  const auto* record = dynamic_cast<const SingletonRecord<T>*>(base);
  if (record == nullptr) refuse_type(table.ingredient_index());
  db.runtime().report_tracked_read(
      DependencyIndex::from(DatabaseKeyIndex::make(singleton_id(), table.ingredient_index())), record->durability,
      record->changed_at);
  return record->value;
}

// The singleton's value, or null when it was never set. Either way the read
// is recorded, so a query that found nothing sees the first write.
template <class T>
const T* try_singleton_value(Database& db, Singleton singleton) {
  const SingletonTable& table = db.storage().singleton(singleton);
  const SingletonRecordBase* base = table.value();
  const DependencyIndex dep = DependencyIndex::from(DatabaseKeyIndex::make(singleton_id(), table.ingredient_index()));
  if (base == nullptr) {
    db.runtime().report_tracked_read(dep, Durability::Low, Revision::start());
    return nullptr;
  }
  const auto* record = dynamic_cast<const SingletonRecord<T>*>(base);
  if (record == nullptr) refuse_type(table.ingredient_index());
  db.runtime().report_tracked_read(dep, record->durability, record->changed_at);
  return &record->value;
}

// Under exclusive write access: a new record stamped with the current
// revision replaces (and frees) the old one.
template <class T>
void store_singleton(SingletonTable& table, Runtime& rt, T value, Durability durability) {
  if (const SingletonRecordBase* old = table.value()) rt.report_tracked_write(old->durability);
  auto record = std::make_unique<SingletonRecord<T>>(std::move(value));
  record->changed_at = rt.current_revision();
  record->durability = durability;
  table.replace_exclusive(std::move(record));
}

template <class T>
void set_singleton(Database& db, Singleton singleton, T value, Durability durability = Durability::Low) {
  WriteAccess w = db.cancel_and_wait_for_snapshots();
  store_singleton(w.storage.singleton(singleton), w.runtime, std::move(value), durability);
}

}  // namespace korvex::engine
