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

// Measures the JSON-RPC client against two kinds of peer. The round trips talk to a child process
// running a script and wait for each answer before sending the next request, either with a typed
// result or without. The big answer replaces the child with a thread in this process that writes a
// prepared result to a pipe, so the cost lies mostly in reading and deserialising. There the main
// thread and the peer share the four pipe ends, and the order in which these are closed lets the
// peer finish.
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
// Real time is used because the work is partly done by the child process, and the CPU time of this
// thread would leave out the wait for it.
BENCHMARK_CAPTURE(BM_RoundTrips, untyped, false)->UseRealTime()->MinTime(2.0);
BENCHMARK_CAPTURE(BM_RoundTrips, typed, true)->UseRealTime()->MinTime(2.0);

// A workspace-symbol answer of at least `bytes` bytes.
std::string big_answer(size_t bytes, size_t& count) {
  std::string result = "[";
  // Ends as the number of records written, which the benchmark later compares with the number it
  // gets back. The file names repeat after 500: symbol 500 is in Unit0.pas again.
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

// One connection on two local pipes; a peer thread answers every request
// with the same big result under the request's id.
void BM_BigAnswer(benchmark::State& state) {
  size_t count = 0;
  const std::string result = big_answer(16u << 20, count);
  int to_client[2], to_server[2];
  if (::pipe2(to_client, O_CLOEXEC) != 0 || ::pipe2(to_server, O_CLOEXEC) != 0) {
    state.SkipWithError("pipe");
    return;
  }
  // In each pair index 0 is the read end and 1 the write end. The connection gets one end of each
  // pipe; this function closes just the other two, which the peer uses.
  auto connection = std::make_unique<TJsonRpcConnection>(to_client[0], to_server[1]);
  connection->RegisterProtocols<TLanguageServerProtocols>();
  connection->Listen();
  std::thread peer([&] {
    std::string input;
    char buffer[4096];
    for (;;) {
      const ssize_t n = ::read(to_server[0], buffer, sizeof buffer);
      // Reached when the write end of the request pipe is closed, or on an error; it ends the
      // thread.
      if (n <= 0) return;
      input.append(buffer, static_cast<size_t>(n));
      // Every request body ends with "}": answer each complete one.
      size_t id_at;
      // One read may bring part of a request or more than one. The loop goes on while an id with a
      // closing brace after it is there, and an incomplete rest stays in input for the next read.
      while ((id_at = input.find("\"id\":\"")) != std::string::npos && input.find('}', id_at) != std::string::npos) {
        // Skips the 6 characters of "id":" to reach the id, which is a quoted string and is sent
        // back unchanged.
        const size_t start = id_at + 6;
        const std::string id = input.substr(start, input.find('"', start) - start);
        input.erase(0, input.find('}', id_at) + 1);
        const std::string head = R"({"jsonrpc":"2.0","id":")" + id + R"(","result":)";
        // The extra 1 is the closing brace, which is written on its own after the result. Sending
        // the parts separately saves copying the 16 MB result for each answer.
        const std::string header = "Content-Length: " + std::to_string(head.size() + result.size() + 1) + "\r\n\r\n";
        for (const std::string* part : {&header, &head, &result}) {
          size_t done = 0;
          // A pipe holds far less than the result, so a write may take just a part of it; the loop
          // goes on from where the last one stopped.
          while (done < part->size()) {
            const ssize_t w = ::write(to_client[1], part->data() + done, part->size() - done);
            if (w <= 0) return;
            done += static_cast<size_t>(w);
          }
        }
        if (::write(to_client[1], "}", 1) != 1) return;
      }
    }
  });
  for (auto _ : state) {
    auto task = connection->SendRequestAsync<TWorkspaceSymbolParams, std::vector<TSymbolInfo>>(
        DescriptorOf<TWorkspaceSymbolRequestType>(), TWorkspaceSymbolParams{"x"});
    const std::vector<TSymbolInfo> symbols = task->GetResult();
    // Catches an answer that was read without an error but lost records.
    if (symbols.size() != count) state.SkipWithError("wrong answer");
  }
  connection.reset();
  ::close(to_server[0]);
  // The peer's write end is closed after the join, since the thread may still be writing to it
  // until then.
  peer.join();
  ::close(to_client[1]);
  // Counts the result array alone, without the header and the envelope around it.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * result.size()));
  state.counters["symbols"] = static_cast<double>(count);
}
BENCHMARK(BM_BigAnswer)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(8);

}  // namespace

BENCHMARK_MAIN();
