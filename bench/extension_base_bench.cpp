// The extension base library at its own pace: JSON written from and read
// into records (a 10 MB array of structure nodes; bytes of JSON text per
// second), tasks run and waited for one after another and eight at a time
// (tasks per second), and what a log call costs the logging thread with the
// file appender installed (below the level, and written).

#include <cstdint>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "extension/base/json_serializer.h"
#include "extension/base/log.h"
#include "extension/base/log_file_appender.h"
#include "extension/base/threading.h"

namespace bench_ext {

using namespace extension::base;

enum class TSymbolKind : uint8_t { Unit, Class, Method, Property, Field };

struct TPosition {
  int Line = 0;
  int Character = 0;
};
constexpr auto JsonContract(std::type_identity<TPosition>) {
  return std::tuple{JsonField("Line", &TPosition::Line), JsonField("Character", &TPosition::Character)};
}

struct TRange {
  TPosition Start;
  TPosition End;
};
constexpr auto JsonContract(std::type_identity<TRange>) {
  return std::tuple{JsonField("Start", &TRange::Start), JsonField("End", &TRange::End)};
}

// The shape of a document structure node: names, kinds, ranges, children.
struct TStructureNode {
  std::string Name;
  std::string Detail;
  TSymbolKind Kind = TSymbolKind::Unit;
  TRange Range;
  TRange SelectionRange;
  std::optional<std::string> ElementId;
  bool Deprecated = false;
  std::vector<TStructureNode> Children;
};
constexpr auto JsonContract(std::type_identity<TStructureNode>) {
  return std::tuple{JsonField("Name", &TStructureNode::Name),
                    JsonField("Detail", &TStructureNode::Detail),
                    JsonField("Kind", &TStructureNode::Kind),
                    JsonField("Range", &TStructureNode::Range),
                    JsonField("SelectionRange", &TStructureNode::SelectionRange),
                    JsonField("ElementId", &TStructureNode::ElementId),
                    JsonField("Deprecated", &TStructureNode::Deprecated),
                    JsonField("Children", &TStructureNode::Children)};
}

// Classes with methods and properties until the JSON text reaches `bytes`.
std::vector<TStructureNode> structure_nodes(size_t bytes) {
  const TJsonSerializer s(TJsonNamingPolicy::LowerFirst);
  std::vector<TStructureNode> nodes;
  size_t size = 0;
  for (int c = 0; size < bytes; ++c) {
    TStructureNode cls;
    cls.Name = "TForm" + std::to_string(c);
    cls.Detail = "class(TCustomForm)";
    cls.Kind = TSymbolKind::Class;
    cls.Range = {{c * 40, 2}, {c * 40 + 39, 6}};
    cls.SelectionRange = {{c * 40, 2}, {c * 40, 2 + static_cast<int>(cls.Name.size())}};
    cls.ElementId = "T:Unit1." + cls.Name;
    for (int m = 0; m < 12; ++m) {
      TStructureNode member;
      member.Name = (m % 3 == 0 ? "Caption" : "DoSomething") + std::to_string(m);
      member.Detail = m % 3 == 0 ? "property: string" : "procedure(Sender: TObject; const \"Value\": Integer)";
      member.Kind = m % 3 == 0 ? TSymbolKind::Property : TSymbolKind::Method;
      member.Range = {{c * 40 + m + 1, 4}, {c * 40 + m + 1, 60}};
      member.SelectionRange = member.Range;
      member.ElementId = "M:Unit1." + cls.Name + "." + member.Name;
      member.Deprecated = m == 7;
      cls.Children.push_back(std::move(member));
    }
    size += s.SerializeToText(cls).size() + 1;
    nodes.push_back(std::move(cls));
  }
  return nodes;
}

const std::vector<TStructureNode>& ten_megabytes_of_nodes() {
  static const std::vector<TStructureNode> nodes = structure_nodes(10u << 20);
  return nodes;
}

void BM_JsonWriteStructureNodes(benchmark::State& state) {
  const auto& nodes = ten_megabytes_of_nodes();
  const TJsonSerializer s(TJsonNamingPolicy::LowerFirst);
  size_t bytes = 0;
  for (auto _ : state) {
    TJsonWriter writer;
    writer.Reserve(bytes);
    s.Serialize(writer, nodes);
    bytes = writer.ToString().size();
    benchmark::DoNotOptimize(writer.ToString().data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_JsonWriteStructureNodes)->Unit(benchmark::kMillisecond);

// A view keeps its previous structure until the new one is read: the heap
// holds the last result while the next answer is parsed and read.
void BM_JsonReadStructureNodes(benchmark::State& state) {
  const TJsonSerializer s(TJsonNamingPolicy::LowerFirst);
  static const std::string text = s.SerializeToText(ten_megabytes_of_nodes());
  std::vector<TStructureNode> previous;
  for (auto _ : state) {
    std::vector<TStructureNode> nodes;
    s.DeserializeText(nodes, text);
    if (nodes.size() != ten_megabytes_of_nodes().size()) state.SkipWithError("lost nodes");
    previous = std::move(nodes);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_JsonReadStructureNodes)->Unit(benchmark::kMillisecond)->MinWarmUpTime(2);

// Everything freed between reads: the allocator may hand the parse tree's
// memory (about nine times the text) back to the system after each read,
// and each read then faults it in again.
void BM_JsonReadStructureNodesColdHeap(benchmark::State& state) {
  const TJsonSerializer s(TJsonNamingPolicy::LowerFirst);
  static const std::string text = s.SerializeToText(ten_megabytes_of_nodes());
  for (auto _ : state) {
    std::vector<TStructureNode> nodes;
    s.DeserializeText(nodes, text);
    benchmark::DoNotOptimize(nodes.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_JsonReadStructureNodesColdHeap)->Unit(benchmark::kMillisecond);

// One task after another: start a worker thread, run, wait.
void BM_TaskRunAndWait(benchmark::State& state) {
  int64_t sum = 0;
  for (auto _ : state) {
    auto task = TTask<>::Run([] { return 1; });
    sum += task->GetResult();
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TaskRunAndWait)->UseRealTime();

// Eight tasks in flight, then a continuation over the last.
void BM_TasksEightAtATime(benchmark::State& state) {
  int64_t sum = 0;
  for (auto _ : state) {
    std::vector<std::shared_ptr<ITask<int>>> tasks;
    for (int i = 0; i < 8; ++i) tasks.push_back(TTask<>::Run([i] { return i; }));
    auto after = tasks.back()->ContinueWith([](const std::shared_ptr<ITask<int>>&) {});
    for (auto& t : tasks) sum += t->GetResult();
    after->Wait();
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations() * 9);
}
BENCHMARK(BM_TasksEightAtATime)->UseRealTime();

// One appender for every log benchmark and thread (lines go to /dev/null:
// the caller's side is what is measured).
void install_bench_appender() {
  static TNonBlockingFileAppender appender("/dev/null");
  GlobalLogLevel = TLogLevel::Info;
}

void BM_LogCallBelowLevel(benchmark::State& state) {
  install_bench_appender();
  int64_t i = 0;
  for (auto _ : state) {
    LogDebug("JsonRpc", "Received response for the request {} of {}", i++, "textDocument/hover");
  }
}
BENCHMARK(BM_LogCallBelowLevel);

void BM_LogCallWritten(benchmark::State& state) {
  install_bench_appender();
  int64_t i = 0;
  for (auto _ : state) {
    LogFormatted("JsonRpc", TLogLevel::Info, "Received response for the request {} of {}", i++, "textDocument/hover");
  }
}
BENCHMARK(BM_LogCallWritten)->Threads(1)->Threads(2);

}  // namespace bench_ext

BENCHMARK_MAIN();
