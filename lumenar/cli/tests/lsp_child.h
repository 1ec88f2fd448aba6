#pragma once
// `lumenar server` as a child process driven message by message, as an
// editor drives it: framed requests and notifications written to its input,
// answers read from its output with a deadline, standard error collected in
// a file. Also the child's memory as the kernel counts it, and the client's
// side of text edits (applied to a text as an editor applies them).

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "support/json/parse.h"
#include "support/json/value.h"

extern char** environ;

namespace lumenar::cli::test_support {

class LspChild {
 public:
  // Starts `exe` with `args`; `env` entries are added or replaced,
  // LUMENAR_LOG_* taken away; standard error goes to `err_path`.
  LspChild(const std::string& exe, const std::vector<std::string>& args, const std::string& err_path,
           const std::map<std::string, std::string>& env = {}) {
    ::signal(SIGPIPE, SIG_IGN);
    std::vector<std::string> env_text;
    for (char** e = environ; *e; ++e) {
      std::string kv = *e;
      const std::string name = kv.substr(0, kv.find('='));
      if (env.count(name) == 0 && !name.starts_with("LUMENAR_LOG_")) env_text.push_back(kv);
    }
    for (const auto& [k, v] : env) env_text.push_back(k + "=" + v);
    std::vector<char*> envp, argv;
    for (auto& s : env_text) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::string exe_copy = exe;
    std::vector<std::string> arg_copy = args;
    argv.push_back(exe_copy.data());
    for (auto& a : arg_copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    int to[2], from[2];
    if (pipe2(to, O_CLOEXEC) != 0 || pipe2(from, O_CLOEXEC) != 0) return;
    const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, to[0], 0);
    posix_spawn_file_actions_adddup2(&fa, from[1], 1);
    posix_spawn_file_actions_adddup2(&fa, err, 2);
    if (posix_spawn(&pid_, exe.c_str(), &fa, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&fa);
    close(to[0]);
    close(from[1]);
    close(err);
    in_ = to[1];
    out_ = from[0];
  }
  LspChild(const LspChild&) = delete;
  LspChild& operator=(const LspChild&) = delete;
  ~LspChild() {
    if (in_ >= 0) close(in_);
    if (out_ >= 0) close(out_);
    if (pid_ > 0 && !status_) {
      kill(pid_, SIGKILL);
      int ws = 0;
      waitpid(pid_, &ws, 0);
    }
  }

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }

  // Writes one framed body; false when the child no longer reads.
  bool write_body(std::string_view body) {
    std::string frame = "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
    frame += body;
    std::string_view rest = frame;
    while (!rest.empty()) {
      const ssize_t n = ::write(in_, rest.data(), rest.size());
      if (n <= 0) return false;
      rest.remove_prefix(static_cast<size_t>(n));
    }
    return true;
  }
  int send_request(std::string_view method, std::string_view params) {
    const int id = next_id_++;
    write_body("{\"jsonrpc\":\"2.0\",\"id\":" + std::to_string(id) + ",\"method\":\"" + std::string(method) +
               "\",\"params\":" + std::string(params) + "}");
    return id;
  }
  void notify(std::string_view method, std::string_view params) {
    write_body("{\"jsonrpc\":\"2.0\",\"method\":\"" + std::string(method) + "\",\"params\":" + std::string(params) +
               "}");
  }

  // The next frame's body, or none when the output ends or the deadline
  // passes first.
  std::optional<std::string> read_body(std::chrono::milliseconds wait = std::chrono::seconds(120)) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
      if (auto body = take_frame()) return body;
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return std::nullopt;
      pollfd p{out_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      char buf[65536];
      const ssize_t n = ::read(out_, buf, sizeof buf);
      if (n <= 0) return std::nullopt;
      pending_.append(buf, static_cast<size_t>(n));
    }
  }

  // The answer to request `id` (other messages are kept in `others`), as
  // parsed JSON; a null value when none came.
  support::json::Value answer(int id) {
    for (;;) {
      std::optional<std::string> body = read_body();
      if (!body) return support::json::Value();
      auto parsed = support::json::parse(*body);
      if (!parsed) continue;
      const support::json::Value* got = parsed->is_object() ? parsed->as_object().find("id") : nullptr;
      if (got && got->kind() == support::json::Kind::Unsigned && parsed->as_object().find("method") == nullptr &&
          got->as_unsigned() == static_cast<uint64_t>(id))
        return std::move(*parsed);
      others.push_back(std::move(*body));
    }
  }
  support::json::Value request(std::string_view method, std::string_view params) {
    return answer(send_request(method, params));
  }

  // Shutdown and exit; the exit status (-1 when the child did not end).
  int finish() {
    answer(send_request("shutdown", "null"));
    notify("exit", "null");
    return wait_exit();
  }
  int wait_exit(std::chrono::seconds limit = std::chrono::seconds(60)) {
    close(in_);
    in_ = -1;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int ws = 0;
    while (waitpid(pid_, &ws, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) return -1;
      read_body(std::chrono::milliseconds(50));
    }
    status_ = WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws);
    return *status_;
  }

  // A line of /proc/<pid>/status ("VmRSS", "VmHWM") in KiB; 0 when absent.
  long memory_kib(std::string_view key) const {
    std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
    std::string line;
    while (std::getline(status, line))
      if (line.starts_with(key) && line.size() > key.size() && line[key.size()] == ':')
        return std::stol(line.substr(key.size() + 1));
    return 0;
  }
  // User plus system time the child has used, in clock ticks.
  long cpu_ticks() const {
    std::ifstream stat("/proc/" + std::to_string(pid_) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const size_t close = text.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    long utime = 0, stime = 0;
    for (int i = 3; fields >> field; ++i) {
      if (i == 14) utime = std::stol(field);
      if (i == 15) {
        stime = std::stol(field);
        break;
      }
    }
    return utime + stime;
  }

  std::vector<std::string> others;  // messages that were not the awaited answer

 private:
  std::optional<std::string> take_frame() {
    const size_t end = pending_.find("\r\n\r\n");
    if (end == std::string::npos) return std::nullopt;
    const std::string head = "Content-Length: ";
    const size_t at = pending_.find(head);
    if (at == std::string::npos || at > end) return std::nullopt;
    const size_t n = std::stoul(pending_.substr(at + head.size(), end - at - head.size()));
    if (pending_.size() < end + 4 + n) return std::nullopt;
    std::string body = pending_.substr(end + 4, n);
    pending_.erase(0, end + 4 + n);
    return body;
  }

  pid_t pid_ = -1;
  int in_ = -1, out_ = -1;
  int next_id_ = 1;
  std::optional<int> status_;
  std::string pending_;
};

// One text edit as the protocol carries it: zero-based lines, byte columns.
struct WireEdit {
  uint32_t start_line, start_col, end_line, end_col;
  std::string new_text;
};

// The edits of a "documentChanges" list for one document URI.
inline std::vector<WireEdit> edits_for(const support::json::Value& workspace_edit, std::string_view uri) {
  std::vector<WireEdit> out;
  const support::json::Value* changes =
      workspace_edit.is_object() ? workspace_edit.as_object().find("documentChanges") : nullptr;
  if (!changes || !changes->is_array()) return out;
  auto num = [](const support::json::Value& pos, const char* key) {
    return static_cast<uint32_t>(pos.as_object().find(key)->as_unsigned());
  };
  for (const support::json::Value& doc : changes->as_array()) {
    const auto& o = doc.as_object();
    if (o.find("textDocument")->as_object().find("uri")->as_string() != uri) continue;
    for (const support::json::Value& e : o.find("edits")->as_array()) {
      const auto& range = *e.as_object().find("range");
      const auto& start = *range.as_object().find("start");
      const auto& end = *range.as_object().find("end");
      out.push_back(WireEdit{num(start, "line"), num(start, "character"), num(end, "line"), num(end, "character"),
                             e.as_object().find("newText")->as_string()});
    }
  }
  return out;
}

// Applies edits that refer to `text` as it was before any of them: line
// starts after LF, CR LF or CR; a line past the end is the end of the text.
inline std::string apply_edits(const std::string& text, std::vector<WireEdit> edits) {
  std::vector<size_t> starts{0};
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    if (text[i] == '\n' || text[i] == '\r') starts.push_back(i + 1);
  }
  auto offset = [&](uint32_t line, uint32_t col) {
    return line < starts.size() ? std::min(starts[line] + col, text.size()) : text.size();
  };
  std::stable_sort(edits.begin(), edits.end(), [](const WireEdit& a, const WireEdit& b) {
    return std::pair(a.start_line, a.start_col) < std::pair(b.start_line, b.start_col);
  });
  std::string out;
  size_t at = 0;
  for (const WireEdit& e : edits) {
    const size_t from = offset(e.start_line, e.start_col), to = offset(e.end_line, e.end_col);
    if (from < at || to < from) return "overlapping edits";
    out.append(text, at, from - at);
    out += e.new_text;
    at = to;
  }
  out.append(text, at);
  return out;
}

inline std::string read_file_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buf;
  buf << in.rdbuf();
  return buf.str();
}

inline void write_file_text(const std::string& path, std::string_view text) {
  std::ofstream(path, std::ios::binary) << text;
}

}  // namespace lumenar::cli::test_support
