// `lumenar server` over pipes: round trips of small requests, and a 10 MB
// "textDocument/didOpen" read and dispatched before the next answer.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "korvex/server/connection.h"

extern char** environ;

namespace {

struct Child {
  pid_t pid = -1;
  int in = -1;   // the server's standard input
  int out = -1;  // the server's standard output
  std::unique_ptr<korvex::server::FrameReader> reader;

  Child() {
    int to[2], from[2];
    if (pipe2(to, O_CLOEXEC) != 0 || pipe2(from, O_CLOEXEC) != 0) return;
    int null_err = open("/dev/null", O_WRONLY | O_CLOEXEC);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, to[0], 0);
    posix_spawn_file_actions_adddup2(&fa, from[1], 1);
    posix_spawn_file_actions_adddup2(&fa, null_err, 2);
    // LUMENAR_SERVER_EXE runs another build of the program (to compare two).
    const char* other = std::getenv("LUMENAR_SERVER_EXE");
    std::string exe = other ? other : LUMENAR_EXE, server = "server";
    char* argv[] = {exe.data(), server.data(), nullptr};
    posix_spawn(&pid, exe.c_str(), &fa, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&fa);
    close(to[0]);
    close(from[1]);
    close(null_err);
    in = to[1];
    out = from[0];
    reader = std::make_unique<korvex::server::FrameReader>(out);
    send(R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"capabilities":{}}})");
    receive();
    send(R"({"jsonrpc":"2.0","method":"initialized","params":{}})");
  }
  ~Child() {
    send(R"({"jsonrpc":"2.0","id":1,"method":"shutdown"})");
    receive();
    send(R"({"jsonrpc":"2.0","method":"exit"})");
    close(in);
    close(out);
    int ws;
    waitpid(pid, &ws, 0);
  }
  void send(std::string_view body) { korvex::server::write_frame(in, body); }
  std::string receive() {
    std::string body;
    (void)reader->read_frame(body);
    return body;
  }
};

void BM_SmallRequestRoundTrip(benchmark::State& state) {
  signal(SIGPIPE, SIG_IGN);
  Child child;
  const std::string request = R"({"jsonrpc":"2.0","id":7,"method":"bench/none","params":{"x":1}})";
  for (auto _ : state) {
    child.send(request);
    benchmark::DoNotOptimize(child.receive());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SmallRequestRoundTrip)->UseRealTime();

void BM_TenMegabyteDidOpen(benchmark::State& state) {
  signal(SIGPIPE, SIG_IGN);
  Child child;
  // 10 MB of lines, the line ends escaped as JSON text needs them.
  std::string text;
  text.reserve(10 << 20);
  while (text.size() < (10 << 20)) text += std::string(78, 'a') + "\\n";
  const std::string open = R"({"jsonrpc":"2.0","method":"textDocument/didOpen","params":{"textDocument":{"uri":"file:///big.pas","languageId":"pascal","version":1,"text":")" +
                           text + R"("}}})";
  const std::string ping = R"({"jsonrpc":"2.0","id":7,"method":"bench/none"})";
  for (auto _ : state) {
    child.send(open);
    child.send(ping);
    std::string answer = child.receive();
    // The open must have been read as a message, not refused as bad JSON.
    if (answer.find("-32700") != std::string::npos) state.SkipWithError("the didOpen body did not parse");
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(open.size()));
}
BENCHMARK(BM_TenMegabyteDidOpen)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
