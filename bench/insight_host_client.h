// A client of the code-insight host over its standard streams, for the
// benchmarks that drive the server as an editor would: requests by id,
// notifications, and the host's memory and CPU from /proc.
#pragma once

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "korvex/server/connection.h"
#include "platform/process/spawn.h"
#include "support/json/write.h"

namespace bench {

class InsightHostClient {
 public:
  // `program` started with `args` (for `lumenar server`: {"server"}).
  explicit InsightHostClient(const std::string& program, std::vector<std::string> args = {})
      : host_(start(program, std::move(args))),
        reader_(std::make_unique<korvex::server::FrameReader>(host_.output.get())) {}
  ~InsightHostClient() {
    host_.input.reset();  // the end of its input ends the host
    host_.output.reset();
    (void)host_.child.wait();
  }
  InsightHostClient(const InsightHostClient&) = delete;
  InsightHostClient& operator=(const InsightHostClient&) = delete;

  // Ends the host at once, holding what it holds (for a heap profiler's
  // view of what a session leaves behind).
  void kill() { ::kill(host_.child.pid(), SIGKILL); }

  int send(std::string_view method, std::string_view params) {
    const int id = next_id_++;
    korvex::server::write_frame(host_.input.get(), fmt::format(R"({{"jsonrpc":"2.0","id":{},"method":"{}","params":{}}})",
                                                               id, method, params));
    return id;
  }
  // Reads until the answer of `id`; its text (valid until the next read).
  const std::string& await(int id) {
    const std::string id_key = fmt::format("\"id\":{},", id);
    for (;;) {
      auto r = reader_->read_frame(body_);
      if (!r || !*r) {
        std::fprintf(stderr, "the server closed its output\n");
        std::exit(1);
      }
      if (body_.find(id_key) != std::string::npos && body_.find("\"method\"") == std::string::npos) return body_;
    }
  }
  const std::string& request(std::string_view method, std::string_view params) { return await(send(method, params)); }
  void notify(std::string_view method, std::string_view params) {
    korvex::server::write_frame(host_.input.get(),
                                fmt::format(R"({{"jsonrpc":"2.0","method":"{}","params":{}}})", method, params));
  }
  // A line of /proc/<pid>/status in MiB ("VmRSS", "VmHWM").
  double mib(std::string_view key) const {
    std::ifstream status(fmt::format("/proc/{}/status", host_.child.pid()));
    std::string line;
    while (std::getline(status, line))
      if (line.starts_with(key) && line.size() > key.size() && line[key.size()] == ':')
        return std::stod(line.substr(key.size() + 1)) / 1024.0;
    return 0;
  }
  // CPU time of the host's main thread (where requests run), in
  // milliseconds: less noisy than wall time on a loaded machine.
  double main_thread_cpu_ms() const {
    std::ifstream stat(fmt::format("/proc/{0}/task/{0}/schedstat", host_.child.pid()));
    unsigned long long ns = 0;
    stat >> ns;
    return static_cast<double>(ns) / 1e6;
  }
  // User and system CPU of the host, in clock ticks.
  long cpu_ticks() const {
    std::ifstream stat(fmt::format("/proc/{}/stat", host_.child.pid()));
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    long total = 0;
    for (int i = 3; fields >> field && i <= 15; ++i)
      if (i >= 14) total += std::stol(field);
    return total;
  }

 private:
  static platform::process::StdioChild start(const std::string& program, std::vector<std::string> args) {
    namespace proc = platform::process;
    proc::StdioOptions options;
    options.input = proc::StdStream::Pipe;
    options.output = proc::StdStream::Pipe;
    options.error = proc::StdStream::Null;
    args.insert(args.begin(), program);
    auto started = proc::spawn_stdio(proc::Command{program, std::move(args), std::nullopt, {}, {}}, options);
    if (!started) {
      std::fprintf(stderr, "cannot start %s: %s\n", program.c_str(), started.error().message().c_str());
      std::exit(1);
    }
    return std::move(*started);
  }

  platform::process::StdioChild host_;
  std::unique_ptr<korvex::server::FrameReader> reader_;
  int next_id_ = 1;
  std::string body_;
};

// A console program in `dir`: name.dpr with the uses list `uses` (its
// entries, joined), and name.dproj over it. Returns the entry that names
// the project in a project group.
inline std::string write_program_project(const std::filesystem::path& dir, const std::string& name,
                                         const std::string& uses) {
  std::ofstream(dir / (name + ".dpr")) << fmt::format("program {};\n\nuses\n{};\n\nbegin\nend.\n", name, uses);
  std::ofstream(dir / (name + ".dproj"))
      << fmt::format("<Project xmlns=\"http://schemas.microsoft.com/developer/msbuild/2003\">\n  <PropertyGroup>\n"
                     "    <MainSource>{}.dpr</MainSource>\n    <AppType>Console</AppType>\n  </PropertyGroup>\n"
                     "</Project>\n",
                     name);
  return fmt::format("    <Projects Include=\"{}.dproj\"><Dependencies/></Projects>\n", name);
}

// The handshake (byte columns), the load of a project or group and the
// editor's opening of one document with its text.
inline void open_document(InsightHostClient& host, const std::string& project_uri, const std::string& uri,
                          const std::string& text) {
  host.request("initialize", R"({"capabilities":{"general":{"positionEncodings":["utf-8"]}}})");
  host.notify("initialized", "{}");
  host.request("tarnwell/workspace/load", fmt::format(R"({{"uris":["{}"]}})", project_uri));
  std::string quoted;
  support::json::append_quoted(quoted, text);
  host.notify("textDocument/didOpen",
              fmt::format(R"({{"textDocument":{{"uri":"{}","languageId":"pascal","version":1,"text":{}}}}})", uri,
                          quoted));
}

// Shutdown, then exit.
inline void shut_down(InsightHostClient& host) {
  host.request("shutdown", "null");
  host.notify("exit", "null");
}

// The q-quantile of the samples (nearest rank).
inline double percentile(std::vector<double> v, double q) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<std::size_t>(q * static_cast<double>(v.size() - 1) + 0.5))];
}

// Milliseconds f takes.
template <class F>
double timed_ms(F&& f) {
  const auto start = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace bench
