// Symbol-table building and look-ups over the identifiers of the Free
// Pascal RTL sources (read in place), and type-relation queries over a deep
// class hierarchy.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/fpc_corpus.h"
#include "korvex/types/memory_db.h"
#include "korvex/types/relations.h"
#include "korvex/types/sym.h"
#include "korvex/types/sym_table.h"
#include "korvex/types/ty.h"

namespace {

using namespace korvex::types;

const std::vector<std::string>& identifiers() { return bench::rtl_identifiers(); }

SymTable table_of(const std::vector<std::string>& ids) {
  SymTable t;
  uint32_t n = 1;
  for (const std::string& id : ids) t.insert(NameKey{wisp::WispText(id), 0}, Sym(n++));
  return t;
}

void BM_SymTableInsert(benchmark::State& state) {
  const auto& ids = identifiers();
  size_t bytes = 0;
  for (const auto& id : ids) bytes += id.size();
  for (auto _ : state) {
    SymTable t = table_of(ids);
    benchmark::DoNotOptimize(t.size());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * ids.size()));
  bench::record_peak_memory(state);
}
BENCHMARK(BM_SymTableInsert);

void BM_SymTableLookup(benchmark::State& state) {
  const auto& ids = identifiers();
  const SymTable t = table_of(ids);
  for (auto _ : state) {
    for (const std::string& id : ids) benchmark::DoNotOptimize(t.lookup(id, 0));
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * ids.size()));
  state.counters["entries"] = static_cast<double>(t.size());
}
BENCHMARK(BM_SymTableLookup);

void BM_SymTableLookupAttribute(benchmark::State& state) {
  const auto& ids = identifiers();
  const SymTable t = table_of(ids);
  for (auto _ : state) {
    for (const std::string& id : ids) benchmark::DoNotOptimize(t.lookup_attribute(id));
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * ids.size()));
}
BENCHMARK(BM_SymTableLookupAttribute);

// A chain of `depth` classes; how fast the deepest one is found to descend
// from the root and is accepted where the root is expected.
void BM_InheritsFromDeepChain(benchmark::State& state) {
  MemoryDb db;
  const auto depth = static_cast<size_t>(state.range(0));
  Ty root;
  Ty cur;
  for (size_t i = 0; i < depth; ++i) {
    ObjectDefData d;
    d.kind = ObjectKind::Class;
    d.ancestor = cur;
    ObjectDef def = object_def::create(db, std::move(d));
    cur = ty::create(db, Sym(), ty_data::Object{TypeArgs(), def}, Ty());
    if (!root) root = cur;
  }
  for (auto _ : state) benchmark::DoNotOptimize(ty_compatibility(db, root, cur));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_InheritsFromDeepChain)->Arg(8)->Arg(64);

}  // namespace

BENCHMARK_MAIN();
