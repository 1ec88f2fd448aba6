// The scripted language server of the tests: a stand-in peer on standard
// input and output that follows a script and records what it was given.
//
//   scripted_server [--script=FILE] [--record=FILE] [any other arguments]
//
// Without the options, LUMENAR_SCRIPTED_SERVER_SCRIPT and
// LUMENAR_SCRIPTED_SERVER_RECORD name the files, so that the server can be
// started with any argument vector. The record is one JSON object per line,
// written as things happen: {"pid"}, {"argv"}, {"cwd"}, {"env"},
// {"stderr"} (what standard error is connected to), then {"in"} for every
// message body read, {"out"} for every byte string written, {"error"} when
// the script's expectation fails, {"exit"} with the status it ends with.
//
// Script lines (first word the command; "#" starts a comment):
//   expect METHOD       read a message: a request or notification of METHOD
//                       (its id and params become the current ones)
//   expect-response     read a message: an answer (no "method")
//   read                read a message, whatever it is
//   skip-to METHOD      read messages until one of METHOD (the others are
//                       recorded and dropped): for a step the test starts
//   reply JSON          answer the current id with "result": JSON
//   error CODE MESSAGE  answer the current id with an error
//   send JSON           write JSON as one frame
//   raw TEXT            write TEXT unframed; \r \n \t \\ \xHH are escapes
//   sleep MS            wait MS milliseconds
//   await-file PATH     wait until PATH exists (a minute at most): the
//                       test says when the server may go on
//   stderr TEXT         write TEXT and a line end to standard error
//   close-output        close standard output
//   ignore-input        read nothing more and wait until killed
//   serve JSON          from here on answer every request with "result":
//                       JSON (notifications are read and dropped) until the
//                       end of input, then end with status 0
//   exit CODE           end with CODE
//   crash               end by SIGABRT (no core file)
// In JSON texts, $ID is the current id as received (null before any),
// $PARAMS the current params (null when none) and $ENV{NAME} the variable's
// value as a JSON string (null when unset). After the last line the server
// reads until the end of its input, recording, and ends with status 0.
// A failed expectation ends it with status 3, the end of input while it
// expects a message with status 4.

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "support/json/parse.h"
#include "support/json/value.h"
#include "support/json/write.h"

extern char** environ;

namespace {

using support::json::Value;

int g_record_fd = -1;

void record_line(std::string_view key, const Value& value) {
  if (g_record_fd < 0) return;
  std::string line = "{";
  support::json::append_quoted(line, key);
  line += ":";
  support::json::append_text(line, value);
  line += "}\n";
  [[maybe_unused]] ssize_t n = ::write(g_record_fd, line.data(), line.size());
}

[[noreturn]] void finish(int code) {
  // Input closed first: once the record says so, the host's writes fail.
  ::close(0);
  record_line("exit", Value(code));
  std::_Exit(code);
}

[[noreturn]] void fail(int code, const std::string& why) {
  record_line("error", Value(why));
  finish(code);
}

void write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) fail(5, std::string("write failed: ") + std::strerror(errno));
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

void send_bytes(std::string_view bytes) {
  record_line("out", Value(bytes));
  write_all(1, bytes);
}

// Frames off standard input.
class InputFrames {
 public:
  // The next body; none at the end of input.
  std::optional<std::string> next() {
    for (;;) {
      const size_t end = buffer_.find("\r\n\r\n");
      if (end != std::string::npos) {
        const std::string header = buffer_.substr(0, end);
        const size_t length = content_length(header);
        while (buffer_.size() < end + 4 + length) {
          if (!fill()) fail(4, "end of input inside a frame");
        }
        std::string body = buffer_.substr(end + 4, length);
        buffer_.erase(0, end + 4 + length);
        record_line("in", Value(body));
        return body;
      }
      if (!fill()) return std::nullopt;
    }
  }

 private:
  static size_t content_length(const std::string& header) {
    size_t start = 0;
    while (start <= header.size()) {
      size_t stop = header.find("\r\n", start);
      if (stop == std::string::npos) stop = header.size();
      const std::string line = header.substr(start, stop - start);
      const size_t colon = line.find(':');
      if (colon != std::string::npos) {
        std::string name = line.substr(0, colon);
        for (char& c : name) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
        if (name == "content-length") return std::strtoul(line.c_str() + colon + 1, nullptr, 10);
      }
      start = stop + 2;
    }
    fail(5, "a frame without Content-Length: " + header);
  }
  bool fill() {
    char chunk[65536];
    for (;;) {
      const ssize_t n = ::read(0, chunk, sizeof chunk);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      buffer_.append(chunk, static_cast<size_t>(n));
      return true;
    }
  }
  std::string buffer_;
};

struct Current {
  Value id;  // null before any
  Value params;
};

std::string substitute(std::string_view text, const Current& current) {
  std::string out;
  for (size_t i = 0; i < text.size();) {
    if (text.substr(i, 3) == "$ID") {
      support::json::append_text(out, current.id);
      i += 3;
    } else if (text.substr(i, 7) == "$PARAMS") {
      support::json::append_text(out, current.params);
      i += 7;
    } else if (text.substr(i, 5) == "$ENV{") {
      const size_t close = text.find('}', i);
      const std::string name(text.substr(i + 5, close - i - 5));
      const char* value = std::getenv(name.c_str());
      support::json::append_text(out, value == nullptr ? Value() : Value(value));
      i = close + 1;
    } else {
      out += text[i++];
    }
  }
  return out;
}

std::string unescape(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    const char c = text[++i];
    if (c == 'r') {
      out += '\r';
    } else if (c == 'n') {
      out += '\n';
    } else if (c == 't') {
      out += '\t';
    } else if (c == 'x' && i + 2 < text.size() + 1) {
      out += static_cast<char>(std::strtoul(std::string(text.substr(i + 1, 2)).c_str(), nullptr, 16));
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

void send_frame(const std::string& body) {
  send_bytes("Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
}

Value parse_message(const std::string& body) {
  auto parsed = support::json::parse(body);
  if (!parsed.ok() || !parsed->is_object()) fail(3, "not a JSON object: " + body);
  return std::move(parsed).value();
}

std::string option(int argc, char** argv, std::string_view name, const char* variable) {
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg.substr(0, name.size()) == name) return std::string(arg.substr(name.size()));
  }
  const char* value = std::getenv(variable);
  return value == nullptr ? std::string() : std::string(value);
}

std::string link_target(const char* path) {
  char buffer[4096];
  const ssize_t n = ::readlink(path, buffer, sizeof buffer);
  return n < 0 ? std::string() : std::string(buffer, static_cast<size_t>(n));
}

}  // namespace

int main(int argc, char** argv) {
  const std::string script_path = option(argc, argv, "--script=", "LUMENAR_SCRIPTED_SERVER_SCRIPT");
  const std::string record_path = option(argc, argv, "--record=", "LUMENAR_SCRIPTED_SERVER_RECORD");
  if (!record_path.empty()) g_record_fd = ::open(record_path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);

  record_line("pid", Value(static_cast<int64_t>(::getpid())));
  support::json::Array args;
  for (int i = 0; i < argc; ++i) args.emplace_back(argv[i]);
  record_line("argv", Value(std::move(args)));
  char cwd[4096];
  record_line("cwd", Value(::getcwd(cwd, sizeof cwd) != nullptr ? cwd : ""));
  support::json::Array env;
  for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
  record_line("env", Value(std::move(env)));
  record_line("stderr", Value(link_target("/proc/self/fd/2")));

  std::vector<std::string> script;
  if (!script_path.empty()) {
    std::ifstream in(script_path);
    if (!in) fail(2, "cannot read the script " + script_path);
    for (std::string line; std::getline(in, line);) script.push_back(line);
  }

  InputFrames input;
  Current current;
  for (const std::string& line : script) {
    if (line.empty() || line[0] == '#') continue;
    const size_t blank = line.find(' ');
    const std::string command = line.substr(0, blank);
    const std::string argument = blank == std::string::npos ? std::string() : line.substr(blank + 1);
    if (command == "expect" || command == "expect-response" || command == "read" || command == "skip-to") {
      std::optional<std::string> body = input.next();
      if (!body) fail(4, "end of input while expecting: " + line);
      Value message = parse_message(*body);
      const Value* method = message.as_object().find("method");
      while (command == "skip-to" && (method == nullptr || !method->is_string() || method->as_string() != argument)) {
        body = input.next();
        if (!body) fail(4, "end of input while expecting: " + line);
        message = parse_message(*body);
        method = message.as_object().find("method");
      }
      if (command == "expect") {
        if (method == nullptr || !method->is_string() || method->as_string() != argument) {
          fail(3, "expected " + argument + ", got " + *body);
        }
      } else if (command == "expect-response" && method != nullptr) {
        fail(3, "expected a response, got " + *body);
      }
      const Value* id = message.as_object().find("id");
      const Value* params = message.as_object().find("params");
      current.id = id == nullptr ? Value() : *id;
      current.params = params == nullptr ? Value() : *params;
    } else if (command == "reply") {
      send_frame(substitute(R"({"jsonrpc":"2.0","id":$ID,"result":)" + argument + "}", current));
    } else if (command == "error") {
      const size_t space = argument.find(' ');
      std::string message_text;
      support::json::append_quoted(message_text, argument.substr(space + 1));
      send_frame(substitute(R"({"jsonrpc":"2.0","id":$ID,"error":{"code":)" + argument.substr(0, space) +
                                R"(,"message":)" + message_text + "}}",
                            current));
    } else if (command == "send") {
      send_frame(substitute(argument, current));
    } else if (command == "raw") {
      send_bytes(unescape(argument));
    } else if (command == "sleep") {
      std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(argument.c_str())));
    } else if (command == "await-file") {
      for (int i = 0; i < 6000 && ::access(argument.c_str(), F_OK) != 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    } else if (command == "stderr") {
      write_all(2, argument + "\n");
    } else if (command == "close-output") {
      ::close(1);
    } else if (command == "ignore-input") {
      for (;;) ::pause();
    } else if (command == "serve") {
      while (std::optional<std::string> body = input.next()) {
        Value message = parse_message(*body);
        const Value* id = message.as_object().find("id");
        if (id == nullptr || message.as_object().find("method") == nullptr) continue;
        const Value* params = message.as_object().find("params");
        current.id = *id;
        current.params = params == nullptr ? Value() : *params;
        send_frame(substitute(R"({"jsonrpc":"2.0","id":$ID,"result":)" + argument + "}", current));
      }
      finish(0);
    } else if (command == "exit") {
      finish(std::atoi(argument.c_str()));
    } else if (command == "crash") {
      struct rlimit no_core {0, 0};
      ::setrlimit(RLIMIT_CORE, &no_core);
      record_line("exit", Value("SIGABRT"));
      std::abort();
    } else {
      fail(2, "unknown script command: " + line);
    }
  }
  while (input.next()) {
  }
  finish(0);
}
