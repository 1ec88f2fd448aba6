/*
 * Keeps the stack of frames for the queries running on one runtime, and advances the revision
 * clock that all runtimes of a database share. A push returns a guard: its pop() hands the
 * finished frame to the caller, while its destructor discards a frame nobody popped and notes the
 * tracked structs among its outputs for take_abandoned. In between, reads, outputs and created
 * slots go to the innermost frame. While the stack is lent out, touching a frame panics until
 * restore_query_stack. report_tracked_write stamps whatever revision is current, so new_revision
 * has to come first.
 */
#include "korvex/engine/runtime.h"

#include <algorithm>
#include <cstdlib>

#include "korvex/engine/debug_gate.h"
#include "korvex/engine/ingredient.h"
#include "korvex/engine/unwind.h"
#include "support/error/panic.h"
#include "support/log/log.h"

namespace korvex::engine {
namespace {
constexpr std::string_view kLocalStateTarget = "korvex_engine::runtime::local_state";
}

// One gate per thread, shared by every runtime that runs on it; push_query expires it.
DebugGate& local_state_gate() {
  thread_local DebugGate gate;
  return gate;
}

DebugGate& memo_gate() {
  thread_local DebugGate gate;
  return gate;
}

// ---- frames ----

ActiveQueryGuard::~ActiveQueryGuard() {
  if (state_ == nullptr) return;
  // Unwound or abandoned: drop the frame. A broken stack here cannot unwind
  // out of a destructor, so it ends the process.
  try {
    // Only a Panic is caught here; any other exception would leave the destructor and terminate
    // the process.
    state_->discard_query(push_len_);
  } catch (const support::Panic& p) {
    support::log::error("korvex_engine::runtime", "dropping a query frame failed: {}", p.message);
    std::abort();
  }
}

void LocalState::discard_query(size_t push_len) {
  // The frame is popped first and held by value, so its edges outlive the stack entry.
  const ActiveQuery q = pop_query(push_len);
  if (shared_ != nullptr) shared_->note_abandoned(q.input_outputs.edges());
}

void SharedState::note_abandoned(const std::vector<Edge>& edges) {
  std::lock_guard lock(abandoned_lock);
  // Only outputs in tracked tables are kept; reads and outputs of other kinds need no dropping.
  for (const Edge& e : edges)
    if (e.kind == EdgeKind::Output && IngredientKind::decode(e.target().ingredient_index).kind == Kind::Tracked)
      abandoned.push_back(e.target());
}

std::vector<DependencyIndex> SharedState::take_abandoned() {
  std::lock_guard lock(abandoned_lock);
  // Leaves the list empty, so each entry is handed out once.
  return std::exchange(abandoned, {});
}

ActiveQuery ActiveQueryGuard::pop() {
  if (state_ == nullptr) support::panic("query frame already popped");
  // Cleared before the pop: should pop_query panic, the destructor finds null and does not pop a
  // second time.
  LocalState* s = std::exchange(state_, nullptr);
  return s->pop_query(push_len_);
}

std::vector<ActiveQuery>& LocalState::stack(const char* taken_message) {
  if (!stack_) support::panic(taken_message);
  return *stack_;
}

const std::vector<ActiveQuery>& LocalState::stack() const {
  if (!stack_) support::panic("query stack taken");
  return *stack_;
}

// Null outside a query. The pointer holds only until the next push or pop, as the vector may move
// its frames.
ActiveQuery* LocalState::innermost() {
  auto& s = stack();
  return s.empty() ? nullptr : &s.back();
}

ActiveQueryGuard LocalState::push_query(DatabaseKeyIndex key) {
  auto& s = stack("local stack taken");
  if (s.empty()) {  // a top-level query: pick up changed log thresholds
    local_state_gate().expire();
    memo_gate().expire();
  }
  s.emplace_back(key);
  // The guard remembers the depth including its own frame: the first push gives 1, a nested one 2.
  return ActiveQueryGuard(*this, key, s.size());
}

ActiveQuery LocalState::pop_query(size_t push_len) {
  auto& s = stack();
  // Frames must leave in reverse order of their pushes: popping the guard of depth 1 while a frame
  // of depth 2 is still there panics.
  if (s.size() != push_len) {
    support::panic(fmt::format("assertion failed: left == right (left: {}, right: {})", s.size(), push_len));
  }
  if (s.empty()) support::panic("pop from an empty query stack");
  ActiveQuery q = std::move(s.back());
  s.pop_back();
  return q;
}

bool LocalState::query_in_progress() const { return !stack().empty(); }
size_t LocalState::depth() const { return stack().size(); }

std::optional<ActiveQueryView> LocalState::active_query() const {
  const auto& s = stack();
  if (s.empty()) return std::nullopt;
  const ActiveQuery& q = s.back();
  return ActiveQueryView{q.database_key_index, q.changed_at, q.durability};
}

bool LocalState::is_output(DatabaseKeyIndex key) const {
  const auto& s = stack();
  if (s.empty()) return false;
  return s.back().input_outputs.contains(
      Edge{EdgeKind::Output, key.ingredient_index.value, key.key_index.value});
}

void LocalState::add_output(DatabaseKeyIndex key) {
  if (ActiveQuery* q = innermost())
    q->input_outputs.insert(Edge{EdgeKind::Output, key.ingredient_index.value, key.key_index.value});
}

void LocalState::note_created(IngredientIndex table, uint32_t slot) {
  ActiveQuery* q = innermost();
  if (q == nullptr) return;
  // Keeps the lowest slot created per table: after slots 9 and 12 it stays 9, and allocated_here
  // accepts both by comparing against it.
  uint32_t& first = q->first_fresh_slot.at(IngredientKind::decode(table).local);
  if (slot < first) first = slot;
}

void LocalState::note_copied(DatabaseKeyIndex key) {
  if (ActiveQuery* q = innermost()) q->copied.insert(ActiveQuery::copied_key(key));
}

bool LocalState::allocated_here(DatabaseKeyIndex key) const {
  const auto& s = stack();
  if (s.empty()) return false;
  const ActiveQuery& q = s.back();
  if (key.key_index.index() >= q.first_fresh_slot.at(IngredientKind::decode(key.ingredient_index).local)) return true;
  return q.copied.contains(ActiveQuery::copied_key(key));
}

void LocalState::report_tracked_read(DependencyIndex input, Durability d, Revision changed_at) {
  ActiveQuery* q = innermost();
  // The gate is asked before the null check below, so a read outside any query can be logged too.
  if (local_state_gate().enabled(kLocalStateTarget, q == nullptr)) {
    support::log::write(kLocalStateTarget, support::log::Level::Debug,
                        fmt::format("report_query_read_and_unwind_if_cycle_resulted(input={}, durability={}, "
                                    "changed_at={})",
                                    input, d, changed_at));
  }
  if (q == nullptr) return;
  q->add_read(input, d, changed_at);
  // The read is recorded before the throw, so the frame already holds this edge when the cycle
  // unwinds it.
  if (q->cycle) throw_cycle(q->cycle);
}

void LocalState::report_untracked_read(Revision current) {
  if (ActiveQuery* q = innermost()) q->add_untracked_read(current);
}

std::pair<DatabaseKeyIndex, uint32_t> LocalState::disambiguate(uint64_t data_hash) {
  ActiveQuery* q = innermost();
  if (q == nullptr) support::panic("assertion failed: self.query_in_progress()");
  return {q->database_key_index, q->disambiguate(data_hash)};
}

std::vector<ActiveQuery> LocalState::take_query_stack() {
  if (!stack_) support::panic("query stack already taken");
  std::vector<ActiveQuery> s = std::move(*stack_);
  // A moved-from vector would still count as present; the reset makes stack() panic until the
  // frames are restored.
  stack_.reset();
  return s;
}

void LocalState::restore_query_stack(std::vector<ActiveQuery> stack) {
  if (stack_) support::panic("query stack not taken");
  stack_.emplace(std::move(stack));
}

// ---- runtime ----

Revision Runtime::last_changed(Durability d) const {
  size_t i = durability_index(d);
  if (i >= kDurabilityLevels) support::panic(fmt::format("durability {} out of range", i));
  return shared_->revisions[i].load();
}

Revision Runtime::new_revision() {
  Revision r = current_revision();
  // The largest value would wrap to 0, which is never a revision.
  if (r.value + 1 == 0) support::panic("revision counter overflow");
  Revision next{r.value + 1};
  shared_->revisions[0].store(next);
  // Cleared only after the new revision is stored, so a thread that sees the flag drop also sees
  // that revision.
  shared_->revision_canceled.store(false);
  return next;
}

void Runtime::report_tracked_write(Durability d) {
  size_t n = durability_index(d);
  if (n >= kDurabilityLevels) {
    support::panic(fmt::format("range end index {} out of range for slice of length {}", n + 1,
                               kDurabilityLevels));
  }
  Revision now = current_revision();
  // Slot 0 already holds the current revision. In revision 7 a High write sets slots 1 and 2 to 7,
  // a Medium one only slot 1, and a Low one none.
  for (size_t i = 1; i <= n; ++i) shared_->revisions[i].store(now);
}

void Runtime::report_untracked_read() { local_->report_untracked_read(current_revision()); }

std::pair<DatabaseKeyIndex, uint32_t> Runtime::disambiguate_entity(IngredientIndex table, Revision reset_revision,
                                                                   uint64_t data_hash) {
  // Makes the query depend on the table as a whole, with the table's last reset as the time of
  // change. This adds no edge while frozen, but the disambiguation below still needs a running
  // query.
  report_tracked_read(DependencyIndex::for_table(table), Durability::High, reset_revision);
  return local_->disambiguate(data_hash);
}

void Runtime::request_cancellation() { shared_->revision_canceled.store(true); }

void Runtime::unwind_cancelled() {
  // Marks the innermost frame, if there is one, as having read something untracked before the
  // unwind starts.
  report_untracked_read();
  Cancelled::raise(Cancelled::PendingWrite);
}

Runtime Runtime::take_snapshot() {
  if (local_->query_in_progress()) {
    support::panic("it is not legal to `snapshot` during a query (snapshots are taken outside any query)");
  }
  // fetch_add returns the old value and the counter starts at 1, so the first snapshot gets id 1.
  // The new runtime starts with an empty stack of its own.
  RuntimeId id{shared_->next_id.fetch_add(1)};
  return Runtime(*shared_, id);
}

}  // namespace korvex::engine
