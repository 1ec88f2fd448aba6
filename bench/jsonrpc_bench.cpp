// The extension's JSON-RPC client: sequential round trips of small requests
// to the scripted server (a real child process on two pipes), and one answer
// of 16 MB read off a pipe and deserialised into protocol records.

#include <fcntl.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "extension/jsonrpc/connection.h"
#include "extension/jsonrpc/pipes.h"
#include "extension/jsonrpc/protocol_methods.h"
#include "extension/jsonrpc/tests/scripted_server/scripted_server.h"

namespace {

using namespace extension::jsonrpc;

void BM_RoundTrips(benchmark::State& state, bool typed) {
  scripted::ScriptedServer server({"serve []"});
  TPipeJsonRpcConnectionFactory factory;
  // Without a record: the server does nothing but answer.
  auto connection = factory.CreateConnection(scripted::ScriptedServerPath(), {"--script=" + server.ScriptPath()});
  connection->RegisterProtocols<TLanguageServerProtocols>();
  connection->Listen();
  const TRequestOrNotificationClass symbols = DescriptorOf<TWorkspaceSymbolRequestType>();
  for (auto _ : state) {
    if (typed) {
      auto task = connection->SendRequestAsync<TWorkspaceSymbolParams, std::vector<TSymbolInfo>>(
          symbols, TWorkspaceSymbolParams{"TFoo"});
      benchmark::DoNotOptimize(task->GetResult());
    } else {
      auto task = connection->SendRequestAsync(symbols, TWorkspaceSymbolParams{"TFoo"});
      benchmark::DoNotOptimize(task->GetResult());
    }
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["requests/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK_CAPTURE(BM_RoundTrips, untyped, false)->UseRealTime()->MinTime(2.0);
BENCHMARK_CAPTURE(BM_RoundTrips, typed, true)->UseRealTime()->MinTime(2.0);

// A workspace-symbol answer of at least `bytes` bytes.
std::string big_answer(size_t bytes, size_t& count) {
  std::string result = "[";
  count = 0;
  while (result.size() < bytes) {
    if (count > 0) result += ',';
    result += R"({"name":"TSymbol)" + std::to_string(count) +
              R"(","detail":"procedure TSymbol.Method(const AValue: Integer; var AOut: string);","kind":6,"visibility":4,"tags":[],)"
              R"("location":{"uri":"file:///home/user/projects/app/src/Unit)" + std::to_string(count % 500) +
              R"(.pas","range":{"start":{"line":120,"character":2},"end":{"line":140,"character":6}},)"
              R"("selectionRange":{"start":{"line":120,"character":12},"end":{"line":120,"character":30}}},)"
              R"("documentation":{"kind":"markdown","value":"Does what the name says."},"containerName":"Unit1"})";
    ++count;
  }
  return result + "]";
}

void BM_BigAnswer(benchmark::State& state) {
  size_t count = 0;
  const std::string result = big_answer(16u << 20, count);
  const std::string body = R"({"jsonrpc":"2.0","id":"1","result":)" + result + "}";
  const std::string frame = "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  for (auto _ : state) {
    state.PauseTiming();
    int to_client[2], to_server[2];
    if (::pipe2(to_client, O_CLOEXEC) != 0 || ::pipe2(to_server, O_CLOEXEC) != 0) state.SkipWithError("pipe");
    auto connection = std::make_unique<TJsonRpcConnection>(to_client[0], to_server[1]);
    connection->RegisterProtocols<TLanguageServerProtocols>();
    connection->Listen();
    // The server's side: takes the request, then writes the answer.
    std::thread peer([&] {
      char buffer[4096];
      if (::read(to_server[0], buffer, sizeof buffer) <= 0) return;
      size_t done = 0;
      while (done < frame.size()) {
        const ssize_t n = ::write(to_client[1], frame.data() + done, frame.size() - done);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
      }
    });
    state.ResumeTiming();
    auto task = connection->SendRequestAsync<TWorkspaceSymbolParams, std::vector<TSymbolInfo>>(
        DescriptorOf<TWorkspaceSymbolRequestType>(), TWorkspaceSymbolParams{"x"});
    const std::vector<TSymbolInfo> symbols = task->GetResult();
    state.PauseTiming();
    if (symbols.size() != count) state.SkipWithError("wrong answer");
    peer.join();
    connection.reset();
    ::close(to_client[1]);
    ::close(to_server[0]);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.size()));
  state.counters["symbols"] = static_cast<double>(count);
}
BENCHMARK(BM_BigAnswer)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
