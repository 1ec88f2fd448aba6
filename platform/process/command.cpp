#include "platform/process/command.h"

#include <algorithm>
#include <map>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "platform/fs/linux_file_system.h"
#include "support/core/name_hash.h"
#include "support/log/log.h"

extern char** environ;

namespace platform::process {
namespace {

constexpr std::string_view kLogTarget = "platform::process::cmd";

// What one run may hold in its environment and print, each: a batch file of
// short lines can set many long variables, and "set" prints them all every
// time it runs. Past it, the run stops the way cmd does when memory runs out.
constexpr size_t kMaxRunBytes = size_t{64} << 20;
constexpr std::string_view kOutOfMemory = "Not enough memory resources are available to process this command.\r\n";

struct CmdFoldLess {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
      return support::fold_ascii(static_cast<unsigned char>(x)) < support::fold_ascii(static_cast<unsigned char>(y));
    });
  }
};

// cmd's environment: names compare ignoring ASCII case; a name keeps the
// letters it was first set with. Kept sorted as "set" prints it.
class Environment {
 public:
  static Environment inherited() {
    Environment env;
    for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
      std::string_view entry(*e);
      size_t eq = entry.find('=', 1);
      if (eq == std::string_view::npos) continue;
      if (!env.find(entry.substr(0, eq))) env.set(entry.substr(0, eq), entry.substr(eq + 1));
    }
    return env;
  }

  const std::string* find(std::string_view name) const {
    auto it = vars_.find(name);
    return it == vars_.end() ? nullptr : &it->second;
  }
  // False when the environment would grow past its limit (nothing set).
  bool set(std::string_view name, std::string_view value) {
    auto it = vars_.find(name);
    const size_t old = it == vars_.end() ? 0 : it->first.size() + it->second.size();
    const size_t grown = bytes_ - old + name.size() + value.size();
    if (grown > kMaxRunBytes && grown > bytes_) return false;
    bytes_ = grown;
    if (it == vars_.end())
      vars_.emplace(std::string(name), std::string(value));
    else
      it->second = value;
    return true;
  }
  void erase(std::string_view name) {
    auto it = vars_.find(name);
    if (it == vars_.end()) return;
    bytes_ -= it->first.size() + it->second.size();
    vars_.erase(it);
  }
  // "set" output: sorted by name ignoring ASCII case; `prefix` filters.
  // False when the output would pass its limit.
  bool print(std::string& out, std::string_view prefix = {}) const {
    for (auto it = vars_.lower_bound(prefix); it != vars_.end(); ++it) {
      const std::string& name = it->first;
      if (name.size() < prefix.size() || !support::names_equal(std::string_view(name).substr(0, prefix.size()), prefix))
        break;
      if (out.size() + name.size() + it->second.size() + 3 > kMaxRunBytes) return false;
      out += name;
      out += '=';
      out += it->second;
      out += "\r\n";
    }
    return true;
  }

 private:
  std::map<std::string, std::string, CmdFoldLess> vars_;
  size_t bytes_ = 0;
};

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

bool starts_with_word(std::string_view s, std::string_view word) {
  return s.size() >= word.size() && support::names_equal(s.substr(0, word.size()), word) &&
         (s.size() == word.size() || s[word.size()] == ' ' || s[word.size()] == '\t');
}

// The longest line cmd runs, in characters, after expansion.
constexpr size_t kMaxLineChars = 8191;

// Characters (code points) appended to a line being expanded; false once
// the line is longer than cmd allows.
struct LineBudget {
  size_t chars = 0;
  bool add(std::string_view piece) {
    for (char c : piece) chars += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return chars <= kMaxLineChars;
  }
};

// Batch-file expansion: %% is %, %0 the batch path, %1-%9 and %* empty,
// %NAME% the value (empty when undefined), and a lone % vanishes. None when
// the expanded line would be longer than cmd allows (values that double
// themselves line after line would otherwise grow without end).
std::optional<std::string> expand_line(std::string_view line, const Environment& env, std::string_view batch_path) {
  std::string out;
  LineBudget budget;
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] != '%') {
      if (!budget.add(line.substr(i, 1))) return std::nullopt;
      out += line[i];
      continue;
    }
    if (i + 1 >= line.size()) break;
    char c = line[i + 1];
    std::string_view piece;
    if (c == '%') {
      piece = "%";
      ++i;
    } else if (c >= '0' && c <= '9') {
      if (c == '0') piece = batch_path;
      ++i;
    } else if (c == '*') {
      ++i;
    } else {
      size_t close = line.find('%', i + 1);
      if (close == std::string_view::npos) continue;  // the lone % is dropped
      if (const std::string* v = env.find(line.substr(i + 1, close - i - 1))) piece = *v;
      i = close;
    }
    if (!budget.add(piece)) return std::nullopt;
    out += piece;
  }
  return out;
}

// The variable a SET line sets, for messages ("" when it is no SET line).
std::string_view set_name(std::string_view line) {
  line = trim(line);
  while (!line.empty() && line.front() == '@') line = trim(line.substr(1));
  if (!starts_with_word(line, "set")) return {};
  line = trim(line.substr(3));
  if (!line.empty() && line.front() == '"') line.remove_prefix(1);
  return line.substr(0, line.find('='));
}

// False when the run has to stop (out of memory).
bool run_set(std::string_view rest, Environment& env, Output& out) {
  while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
  if (rest.starts_with("/")) return true;  // SET /A and SET /P are not stood in for
  if (!rest.empty() && rest.front() == '"') {
    size_t last = rest.rfind('"');
    rest = last == 0 ? rest.substr(1) : rest.substr(1, last - 1);
  }
  size_t eq = rest.find('=');
  if (eq == std::string_view::npos) {
    const size_t before = out.stdout_bytes.size();
    if (!env.print(out.stdout_bytes, trim(rest))) return false;
    if (out.stdout_bytes.size() == before)
      out.stderr_bytes += fmt::format("Environment variable {} not defined\r\n", trim(rest));
    return out.stderr_bytes.size() <= kMaxRunBytes;
  }
  if (eq == 0) {
    out.stderr_bytes += "The syntax of the command is incorrect.\r\n";
    return out.stderr_bytes.size() <= kMaxRunBytes;
  }
  std::string_view name = rest.substr(0, eq), value = rest.substr(eq + 1);
  if (value.empty()) {
    env.erase(name);
    return true;
  }
  return env.set(name, value);
}

int run_batch(std::string_view path, Environment& env, Output& out) {
  // Backslashes and letter case as Windows would take them.
  auto bytes = platform::fs::LinuxFileSystem().read_bytes(path);
  if (!bytes) {
    out.stderr_bytes += "The system cannot find the path specified.\r\n";
    return 1;
  }
  const std::string& text = *bytes;
  size_t start = 0;
  while (start < text.size()) {
    size_t nl = text.find('\n', start);
    std::string_view line(text.data() + start, (nl == std::string::npos ? text.size() : nl) - start);
    start = nl == std::string::npos ? text.size() : nl + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::optional<std::string> expanded = expand_line(line, env, path);
    if (!expanded) {
      out.stderr_bytes += "The input line is too long.\r\n";
      support::log::warn(kLogTarget, "{}: the line setting {} is longer than {} characters once expanded; not run",
                         path, set_name(line), kMaxLineChars);
      if (out.stderr_bytes.size() <= kMaxRunBytes) continue;
      out.stderr_bytes += kOutOfMemory;
      return 1;
    }
    std::string_view cmd = trim(*expanded);
    while (!cmd.empty() && cmd.front() == '@') cmd = trim(cmd.substr(1));
    bool going = true;
    if (support::names_equal(cmd, "set"))
      going = env.print(out.stdout_bytes);
    else if (starts_with_word(cmd, "set"))
      going = run_set(cmd.substr(3), env, out);
    if (!going) {
      support::log::warn(kLogTarget, "{}: stopped at the line setting {}: the run passed {} bytes", path,
                         set_name(line), kMaxRunBytes);
      out.stderr_bytes += kOutOfMemory;
      return 1;
    }
  }
  return 0;
}

bool is_batch_name(std::string_view path) {
  if (path.size() < 4) return false;
  std::string_view ext = path.substr(path.size() - 4);
  return support::names_equal(ext, ".bat") || support::names_equal(ext, ".cmd");
}

int run_command(std::string_view command, Environment& env, Output& out) {
  command = trim(command);
  if (support::names_equal(command, "set")) {
    if (env.print(out.stdout_bytes)) return 0;
    out.stderr_bytes += kOutOfMemory;
    return 1;
  }
  std::string_view path;
  if (!command.empty() && command.front() == '"') {
    size_t close = command.find('"', 1);
    path = command.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1);
  } else {
    path = command.substr(0, command.find_first_of(" \t"));
  }
  if (is_batch_name(path)) return run_batch(path, env, out);
  out.stderr_bytes += fmt::format(
      "'{}' is not recognized as an internal or external command,\r\noperable program or batch file.\r\n", path);
  return 9009;
}

// Splits at "&&" outside quotation marks.
std::vector<std::string_view> split_and(std::string_view line) {
  std::vector<std::string_view> parts;
  bool quoted = false;
  size_t start = 0;
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '"') quoted = !quoted;
    if (!quoted && line.compare(i, 2, "&&") == 0) {
      parts.push_back(line.substr(start, i - start));
      start = i + 2;
      ++i;
    }
  }
  parts.push_back(line.substr(start));
  return parts;
}

}  // namespace

support::Result<Output> run_verbatim(std::string_view program, std::string_view arguments) {
  std::string_view base = program.substr(program.find_last_of("\\/") + 1);
  if (!support::names_equal(base, "cmd.exe") && !support::names_equal(base, "cmd"))
    return support::Error("The system cannot find the file specified. (os error 2)");
  Output out;
  std::string_view args = trim(arguments);
  if (!(args.size() >= 2 && args[0] == '/' && (args[1] == 'C' || args[1] == 'c'))) {
    // Only "/C <command>" is stood in for; anything else would be interactive.
    out.stderr_bytes = fmt::format("unsupported cmd.exe command line: {}\r\n", arguments);
    out.exit_code = 1;
    return out;
  }
  std::string_view command = trim(args.substr(2));
  // cmd's rule for a command that starts with a quotation mark: that one
  // and the last one on the line are removed.
  std::string stripped(command);
  if (!stripped.empty() && stripped.front() == '"') {
    stripped.erase(0, 1);
    size_t last = stripped.rfind('"');
    if (last != std::string::npos) stripped.erase(last, 1);
  }
  Environment env = Environment::inherited();
  for (std::string_view part : split_and(stripped)) {
    out.exit_code = run_command(part, env, out);
    if (out.exit_code != 0) break;
  }
  return out;
}

}  // namespace platform::process
