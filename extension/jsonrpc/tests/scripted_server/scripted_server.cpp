/*
 * Prepares the files for a scripted server process and turns its record back into a structure
 * tests can examine. The constructor writes the script into a temporary folder; a test then starts
 * the server with Arguments() or EnvironmentPairs(). The two processes share only the script and
 * record files, so waiting means reading the record again until a condition holds.
 */
#include "extension/jsonrpc/tests/scripted_server/scripted_server.h"

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/fs/temp_dir.h"
#include "support/json/parse.h"

namespace extension::jsonrpc::scripted {

std::string ScriptedServerPath() { return LUMENAR_SCRIPTED_SERVER_EXE; }

// Gives one entry per received body, so indexes match Received. A body that does not parse also
// yields "".
std::vector<std::string> ScriptedServerRecord::ReceivedMethods() const {
  std::vector<std::string> methods;
  for (const std::string& body : Received) {
    auto parsed = support::json::parse(body);
    const support::json::Value* method =
        parsed.ok() && parsed->is_object() ? parsed->as_object().find("method") : nullptr;
    methods.push_back(method != nullptr && method->is_string() ? method->as_string() : std::string());
  }
  return methods;
}

std::optional<std::string> ScriptedServerRecord::EnvValue(const std::string& name) const {
  for (const std::string& entry : Env) {
    // Requiring "=" right after the name keeps PATH from matching PATHEXT=x. An entry "A=" gives
    // an empty string, not nullopt.
    if (entry.size() > name.size() && entry.compare(0, name.size(), name) == 0 && entry[name.size()] == '=') {
      return entry.substr(name.size() + 1);
    }
  }
  return std::nullopt;
}

ScriptedServer::ScriptedServer(const std::vector<std::string>& script)
    : dir_(std::make_unique<platform::fs::TempDir>("lumenar-scripted")),
      script_(*dir_ / "script.txt"),
      record_(*dir_ / "record.jsonl") {
  // The stream closes when the constructor returns, so the script is complete on disk before a
  // test can start the server.
  std::ofstream out(script_, std::ios::binary);
  for (const std::string& line : script) out << line << '\n';
}

// Defined here because the header only forward-declares TempDir, and unique_ptr needs the complete
// type to destroy it.
ScriptedServer::~ScriptedServer() = default;

const std::string& ScriptedServer::Folder() const { return dir_->path(); }

std::vector<std::string> ScriptedServer::Arguments() const { return {"--script=" + script_, "--record=" + record_}; }

std::vector<std::pair<std::string, std::string>> ScriptedServer::EnvironmentPairs() const {
  return {{"LUMENAR_SCRIPTED_SERVER_SCRIPT", script_}, {"LUMENAR_SCRIPTED_SERVER_RECORD", record_}};
}

// Reads the file from the start on each call. Before the server has created it, the result is an
// empty record.
ScriptedServerRecord ScriptedServer::Record() const {
  ScriptedServerRecord record;
  std::ifstream in(record_, std::ios::binary);
  for (std::string line; std::getline(in, line);) {
    auto parsed = support::json::parse(line);
    // A line being written is not complete yet.
    if (!parsed.ok() || !parsed->is_object() || parsed->as_object().size() != 1) continue;
    const support::json::Member& entry = parsed->as_object()[0];
    const support::json::Value& v = entry.value;
    auto strings = [&](std::vector<std::string>& into) {
      if (v.is_array()) {
        // An item that is not a string becomes "", which keeps the positions of the others.
        for (const auto& item : v.as_array()) into.push_back(item.is_string() ? item.as_string() : std::string());
      }
    };
    if (entry.key == "pid" && v.is_integer()) {
      record.Pid = static_cast<long>(v.as_unsigned());
    } else if (entry.key == "argv") {
      strings(record.Argv);
    } else if (entry.key == "cwd" && v.is_string()) {
      record.Cwd = v.as_string();
    } else if (entry.key == "env") {
      strings(record.Env);
    } else if (entry.key == "stderr" && v.is_string()) {
      record.StandardError = v.as_string();
    } else if (entry.key == "in" && v.is_string()) {
      record.Received.push_back(v.as_string());
    } else if (entry.key == "out" && v.is_string()) {
      record.Sent.push_back(v.as_string());
    } else if (entry.key == "error" && v.is_string()) {
      record.Errors.push_back(v.as_string());
    } else if (entry.key == "exit") {
      if (v.is_string()) {
        record.Exit = v.as_string();
      } else if (v.kind() == support::json::Kind::Unsigned) {
        record.Exit = std::to_string(v.as_unsigned());
      } else {
        // Even an unexpected value sets Exit, so WaitForExit still sees that the server ended.
        record.Exit = v.kind() == support::json::Kind::Signed ? std::to_string(v.as_signed()) : "?";
      }
    }
  }
  return record;
}

ScriptedServerRecord ScriptedServer::WaitForRecord(const std::function<bool(const ScriptedServerRecord&)>& until,
                                                   int timeout_ms) const {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    ScriptedServerRecord record = Record();
    // The record is read before the clock is checked, so even a timeout of 0 gets one look. After
    // a timeout the condition may not hold, and the caller has to check it.
    if (until(record) || std::chrono::steady_clock::now() >= deadline) return record;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// The server writes its exit line just before it ends, so the process may still exist for a
// moment. A killed server writes none, and the wait then lasts the full timeout.
ScriptedServerRecord ScriptedServer::WaitForExit(int timeout_ms) const {
  return WaitForRecord([](const ScriptedServerRecord& r) { return r.Exit.has_value(); }, timeout_ms);
}

// The reply has to follow "expect initialize" directly, because each message read replaces the
// current id.
std::vector<std::string> HandshakeScript() {
  return {"expect initialize", R"(reply {"capabilities":{"textDocumentSync":1}})", "expect initialized"};
}

// Belongs at the end of a script, as lines after "exit 0" are not run.
std::vector<std::string> ShutdownScript() { return {"expect shutdown", "reply null", "expect exit", "exit 0"}; }

}  // namespace extension::jsonrpc::scripted
