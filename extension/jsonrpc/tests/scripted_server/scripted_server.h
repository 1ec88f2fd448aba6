#pragma once
// Driving the scripted language server from tests (of this folder and of
// the folders above it, through lumenar_scripted_server_for in CMake): its
// path, a script written into a fresh folder, and its record read back.
// The script commands are listed at the top of server_main.cpp.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace platform::fs {
class TempDir;
}

namespace extension::jsonrpc::scripted {

// The scripted server program of this build.
std::string ScriptedServerPath();

// What a scripted server recorded, in order.
struct ScriptedServerRecord {
  long Pid = 0;
  std::vector<std::string> Argv;
  std::string Cwd;
  std::vector<std::string> Env;      // "NAME=VALUE", as the server saw them
  std::string StandardError;         // what its standard error is connected to
  std::vector<std::string> Received; // message bodies read
  std::vector<std::string> Sent;     // byte strings written
  std::vector<std::string> Errors;   // failed expectations
  std::optional<std::string> Exit;   // the status it ended with ("0", "3", "SIGABRT")

  // The "method" of each received message ("" for an answer).
  std::vector<std::string> ReceivedMethods() const;
  // The value of a variable in Env; none when it was not set.
  std::optional<std::string> EnvValue(const std::string& name) const;
};

class ScriptedServer {
 public:
  // Writes the script (one command per line) into a new folder.
  explicit ScriptedServer(const std::vector<std::string>& script);
  ~ScriptedServer();
  ScriptedServer(const ScriptedServer&) = delete;
  ScriptedServer& operator=(const ScriptedServer&) = delete;

  const std::string& Folder() const;
  const std::string& ScriptPath() const { return script_; }
  const std::string& RecordPath() const { return record_; }
  // "--script=..." and "--record=...": the arguments that point a started
  // server at this script and record.
  std::vector<std::string> Arguments() const;
  // The same as environment pairs, for a server whose arguments are fixed.
  std::vector<std::pair<std::string, std::string>> EnvironmentPairs() const;

  ScriptedServerRecord Record() const;
  // The record once `until` holds for it, or as it is after `timeout_ms`.
  ScriptedServerRecord WaitForRecord(const std::function<bool(const ScriptedServerRecord&)>& until,
                                     int timeout_ms = 20000) const;
  // The record once the server has ended (the "exit" line is there).
  ScriptedServerRecord WaitForExit(int timeout_ms = 20000) const;

 private:
  std::unique_ptr<platform::fs::TempDir> dir_;
  std::string script_;
  std::string record_;
};

// Script lines for the start and end of a session as `lumenar server` has
// them: "initialize" answered with text-document synchronisation 1 (full),
// then "initialized"; "shutdown" answered with null, then "exit" and the end
// with status 0.
std::vector<std::string> HandshakeScript();
std::vector<std::string> ShutdownScript();

}  // namespace extension::jsonrpc::scripted
