#include "korvex/db/symbol_index.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <limits>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <absl/container/flat_hash_set.h>

#include "korvex/db/queries.h"
#include "korvex/db/types_db.h"
#include "korvex/db/unit_record.h"
#include "korvex/display/sym_display.h"
#include "korvex/types/sym.h"
#include "korvex/types/ty.h"
#include "support/core/cpu_count.h"
#include "support/error/panic.h"

namespace korvex::db {

using types::Sym;
using types::Ty;

std::span<const SymbolEntry> SymbolIndex::entries_of(uint64_t value) const {
  const uint64_t start = value >> 32, end = value & 0xFFFFFFFFu;
  if (end < start) support::panic(fmt::format("symbol index: slice index starts at {} but ends at {}", start, end));
  if (end > entries.size())
    support::panic(fmt::format("symbol index: range end index {} out of range for slice of length {}", end,
                               entries.size()));
  return std::span<const SymbolEntry>(entries).subspan(start, end - start);
}

std::string symbol_search_key(const SymbolEntry& entry) {
  std::string key;
  if (entry.container) {
    key.reserve(entry.container->size() + 1 + entry.name.size());
    key += entry.container->view();
    key += '.';
  }
  key += entry.name.view();
  for (char& c : key)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
  return key;
}

namespace {

// Below this many entries one thread sorts faster than the threads start.
constexpr size_t kParallelSortMin = 4096;
constexpr size_t kSortChunk = 2048;

// Helper threads of all sorts running at once: units indexed side by side
// share the cores instead of each starting a thread per core.
std::atomic<size_t> g_sort_helpers{0};

size_t reserve_sort_helpers(size_t wanted) {
  const size_t cap = std::max<size_t>(1, support::available_cpus()) - 1;
  size_t used = g_sort_helpers.load(std::memory_order_relaxed);
  for (;;) {
    const size_t take = used < cap ? std::min(wanted, cap - used) : 0;
    if (take == 0) return 0;
    if (g_sort_helpers.compare_exchange_weak(used, used + take, std::memory_order_relaxed)) return take;
  }
}

// f(i) for every i below `count`, each once, on the calling thread and the
// helpers it can have. Each i is its own piece of work, so the result does
// not depend on which thread took it. Helpers are started per call: a sort
// has a few rounds, and a thread starts in microseconds.
template <class F>
void for_each_index(size_t count, const F& f) {
  std::atomic<size_t> next{0};
  auto work = [&] {
    for (size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < count;) f(i);
  };
  const size_t helpers = count > 1 ? reserve_sort_helpers(count - 1) : 0;
  std::vector<std::thread> pool;
  pool.reserve(helpers);
  for (size_t t = 0; t < helpers; ++t) {
    try {
      pool.emplace_back(work);
    } catch (const std::system_error&) {
      break;  // fewer threads: the same work, done by those there are
    }
  }
  work();
  for (std::thread& t : pool) t.join();
  g_sort_helpers.fetch_sub(helpers, std::memory_order_relaxed);
}

// A stable merge sort of `order` by `keys[order[i]]` on several threads:
// runs sorted side by side, then merged pairwise, round by round.
void parallel_stable_sort(std::vector<uint32_t>& order, const std::vector<std::string>& keys) {
  auto less = [&](uint32_t a, uint32_t b) { return keys[a] < keys[b]; };
  const size_t n = order.size();
  if (n < kParallelSortMin) {
    std::stable_sort(order.begin(), order.end(), less);
    return;
  }
  const size_t runs = (n + kSortChunk - 1) / kSortChunk;
  for_each_index(runs, [&](size_t r) {
    const auto lo = order.begin() + static_cast<std::ptrdiff_t>(r * kSortChunk);
    const auto hi = order.begin() + static_cast<std::ptrdiff_t>(std::min(n, (r + 1) * kSortChunk));
    std::stable_sort(lo, hi, less);
  });
  std::vector<uint32_t> other(n);
  std::vector<uint32_t>* src = &order;
  std::vector<uint32_t>* dst = &other;
  for (size_t width = kSortChunk; width < n; width *= 2) {
    const size_t pairs = (n + 2 * width - 1) / (2 * width);
    for_each_index(pairs, [&](size_t p) {
      const size_t lo = p * 2 * width, mid = std::min(n, lo + width), hi = std::min(n, lo + 2 * width);
      // std::merge takes from the first run on ties: stable.
      std::merge(src->begin() + static_cast<std::ptrdiff_t>(lo), src->begin() + static_cast<std::ptrdiff_t>(mid),
                 src->begin() + static_cast<std::ptrdiff_t>(mid), src->begin() + static_cast<std::ptrdiff_t>(hi),
                 dst->begin() + static_cast<std::ptrdiff_t>(lo), less);
    });
    std::swap(src, dst);
  }
  if (src != &order) order.swap(*src);
}

// Walks a unit's declarations as the index lists them. Explicit stacks
// instead of recursion: overload chains and nesting are as long as the
// input makes them.
class Collector {
 public:
  Collector(RootDatabase& db, const sema::UnitLocTable& loc, const source::SourceMap& map)
      : db_(db), t_(db), loc_(loc), map_(map) {}

  void collect(Sym root) {
    stack_.push_back(Step{Step::Expand, root, std::nullopt, Ty()});
    while (!stack_.empty()) {
      Step step = std::move(stack_.back());
      stack_.pop_back();
      switch (step.action) {
        case Step::Expand:
          // The chain's later overloads come first: the last on top.
          for (Sym s : types::OverloadChain(types::with_db(t_, step.sym)))
            stack_.push_back(Step{Step::Visit, s, step.container, Ty()});
          break;
        case Step::Visit: visit(step.sym, step.container); break;
        case Step::Leave: open_.erase(step.ty.value); break;
      }
    }
  }

  std::vector<SymbolEntry> take() { return std::move(entries_); }

 private:
  struct Step {
    enum Action : uint8_t { Expand, Visit, Leave } action;
    Sym sym;
    std::optional<wisp::WispText> container;
    Ty ty;  // Leave: the type whose members are done
  };

  void visit(Sym sym, const std::optional<wisp::WispText>& container) {
    const source::LocKeyEntry* located = loc_.find(sym);
    if (located == nullptr) return;  // with everything under it
    SymbolEntry e;
    e.latest_location = symbol_range(db_, loc_.record(located->latest), map_);
    if (located->first) e.earliest_location = symbol_range(db_, loc_.record(located->first), map_);
    e.name = wisp::WispText(display::SymDisplay::name_with_type_params(t_, sym).str());
    e.kind = symbol_kind_code(t_, sym);
    e.visibility = static_cast<uint8_t>(types::sym::visibility(t_, sym));
    e.detail = wisp::WispText(sym_display_with_option(t_, sym, 3).str());
    e.container = container;
    const wisp::WispText name = e.name;
    entries_.push_back(std::move(e));
    push_children(sym, name);
  }

  void push_children(Sym sym, const wisp::WispText& name) {
    const types::SymKind& kind = types::sym::kind(t_, sym);
    if (!types::kind_is_type(kind) && !types::kind_is_unit(kind)) return;
    const Ty ty = types::sym::ty(t_, sym);
    if (!ty) return;
    std::vector<Sym> members;
    std::optional<wisp::WispText> container = name;
    if (const types::ObjectDef def = types::ty::object_def(t_, ty)) {
      for (const auto& m : types::object_def::data(t_, def).members) members.push_back(m.value);
    } else if (const types::EnumDef def = types::ty::enum_def(t_, ty)) {
      for (const auto& m : types::enum_def::data(t_, def).members) members.push_back(m.value);
    } else if (types::ty::tag(t_, ty) == types::TyTag::Unit) {
      container.reset();
      if (const types::SymTable* table = types::ty::member_table(t_, ty))
        for (const auto& m : *table)
          if (!is_scoped_enum_constant(m.value)) members.push_back(m.value);
    } else {
      return;
    }
    // A type that (through an alias) holds itself is not entered again on
    // its own path; an alias elsewhere still lists its members.
    if (!open_.insert(ty.value).second) return;
    stack_.push_back(Step{Step::Leave, Sym(), std::nullopt, ty});
    for (auto it = members.rbegin(); it != members.rend(); ++it)
      stack_.push_back(Step{Step::Expand, *it, container, Ty()});
  }

  // Reached only through their enumeration.
  bool is_scoped_enum_constant(Sym s) {
    if (!std::holds_alternative<types::sym_kind::Constant>(types::sym::kind(t_, s))) return false;
    const types::EnumDef def = types::ty::enum_def(t_, types::sym::ty(t_, s));
    return def && types::enum_def::scoped(t_, def).value_or(false);
  }

  RootDatabase& db_;
  TypesDb t_;
  const sema::UnitLocTable& loc_;
  const source::SourceMap& map_;
  std::vector<Step> stack_;
  absl::flat_hash_set<uint32_t> open_;
  std::vector<SymbolEntry> entries_;
};

}  // namespace

SymbolIndex build_symbol_index(std::vector<SymbolEntry> entries) {
  if (entries.size() >= std::numeric_limits<uint32_t>::max())
    support::panic(fmt::format("symbol index: {} entries do not fit 32-bit indexes", entries.size()));
  const size_t n = entries.size();
  std::vector<std::string> keys(n);
  std::vector<uint32_t> order(n);
  for (size_t i = 0; i < n; ++i) {
    keys[i] = symbol_search_key(entries[i]);
    order[i] = static_cast<uint32_t>(i);
  }
  parallel_stable_sort(order, keys);
  SymbolIndex index;
  index.entries.reserve(n);
  for (uint32_t i : order) index.entries.push_back(std::move(entries[i]));
  support::fst::MapBuilder builder;
  for (size_t c = 0; c < n;) {
    const std::string& key = keys[order[c]];
    size_t end = c + 1;
    while (end < n && keys[order[end]] == key) ++end;
    if (support::Status s = builder.insert(key, (uint64_t{c} << 32) + end); !s)
      support::panic(fmt::format("symbol index: {}", s.error().message()));
    c = end;
  }
  index.map = std::move(builder).finish();
  return index;
}

SymbolIndex unit_symbol_index_body(RootDatabase& db, const Unit& unit) {
  const std::optional<source::SourceMap>& map = unit::source_map(db, unit);
  if (!map) return SymbolIndex();
  const sema::UnitLocTable& loc = unit::loc(db, unit);
  Collector collector(db, loc, *map);
  if (const Unit intf = unit::intf(db, unit)) {
    collector.collect(unit::decl_id(db, intf));
    // Copied: reading display texts may run queries.
    std::vector<Sym> own;
    for (const auto& e : unit::symtable(db, unit)) own.push_back(e.value);
    for (Sym s : own) collector.collect(s);
  } else {
    collector.collect(unit::decl_id(db, unit));
  }
  return build_symbol_index(collector.take());
}

const SymbolIndex& unit_symbol_index(RootDatabase& db, Unit unit) { return fetch_unit_symbol_index(db, unit); }

}  // namespace korvex::db
