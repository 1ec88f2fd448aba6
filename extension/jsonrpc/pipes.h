#pragma once
// The language server as a child process on two pipes: the options of its
// start, its environment, the job that ends it, and the connection factories
// that turn a program and its arguments into a TJsonRpcConnection on the
// new process's standard input and output.

#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "extension/base/utils.h"
#include "platform/process/spawn.h"

namespace extension::jsonrpc {

class TJsonRpcConnection;

struct TCommandOptions {
  // Variables for the server on top of this process's environment; a pair
  // replaces the inherited variable of its name.
  std::vector<base::TNameValuePair> Environments;
  // The server's working folder; empty: this process's.
  std::string CurrentDirectory;
};

// A job that kills the process groups of its servers and reaps them when
// it is closed or destroyed.
std::unique_ptr<platform::process::Job> CreateKillOnCloseJob();

// None without pairs (the server inherits this process's environment
// unchanged); otherwise this process's environment with the pairs set in
// order, as "NAME=VALUE" entries.
std::optional<std::vector<std::string>> BuildEnvironmentBlock(const std::vector<base::TNameValuePair>& pairs);

// Starts `program` (argv[0] is the program, then `arguments`; no shell, no
// PATH search) with its standard input and output on two pipes and its
// standard error on /dev/null, in a process group of its own, and puts it in
// `job` when given. Hands out the read end of its output and the write end
// of its input (closed on exec in later children) and returns its id.
// Failures raise EOSError with the system's error number (ENOENT for a
// program or folder that does not exist); nothing is left open then.
pid_t CreateProcessWithPipes(const std::string& program, const std::vector<std::string>& arguments,
                             platform::process::Job* job, const TCommandOptions& options, int& readHandle,
                             int& writeHandle);

class TJsonRpcConnectionFactory {
 public:
  virtual ~TJsonRpcConnectionFactory() = default;
  // With empty options.
  virtual std::unique_ptr<TJsonRpcConnection> CreateConnection(const std::string& program,
                                                               const std::vector<std::string>& arguments);
  virtual std::unique_ptr<TJsonRpcConnection> CreateConnection(const std::string& program,
                                                               const std::vector<std::string>& arguments,
                                                               const TCommandOptions& options) = 0;
};

// How one server of a factory ends. Holds the factory's job, not the
// factory: the end of the factory (which ends and reaps its servers) leaves
// it valid, giving none from then on.
class TServerExit {
 public:
  TServerExit() = default;
  TServerExit(std::shared_ptr<platform::process::Job> job, pid_t pid) : job_(std::move(job)), pid_(pid) {}
  // Waits up to `timeout_ms` for the server to end, then reaps it and says
  // how it ended. None while it still runs, for no server, once reaped by
  // an earlier call or by the factory's end. Any thread; blocks.
  std::optional<platform::process::ExitStatus> Wait(int timeout_ms) const;

 private:
  std::shared_ptr<platform::process::Job> job_;
  pid_t pid_ = 0;
};

// Servers started by a factory live in its job: destroying the factory ends
// every one of them (and whatever they started in their groups) and reaps
// them. A connection's own Close only closes the pipes.
class TPipeJsonRpcConnectionFactory : public TJsonRpcConnectionFactory {
 public:
  TPipeJsonRpcConnectionFactory();
  ~TPipeJsonRpcConnectionFactory() override;

  using TJsonRpcConnectionFactory::CreateConnection;
  // The connection on the new process's pipes, not yet listening. Failures
  // of the start raise (EOSError); no connection is made then.
  std::unique_ptr<TJsonRpcConnection> CreateConnection(const std::string& program,
                                                       const std::vector<std::string>& arguments,
                                                       const TCommandOptions& options) override;
  // The end of the server this factory started last, to be awaited on any
  // thread, also after the factory is gone.
  TServerExit LastServer() const { return TServerExit(job_, last_server_); }

 private:
  std::shared_ptr<platform::process::Job> job_;
  pid_t last_server_ = 0;
};

}  // namespace extension::jsonrpc
