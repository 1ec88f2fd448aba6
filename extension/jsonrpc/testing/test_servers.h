#pragma once
// Servers that a test or benchmark starts itself, on two pipes, in a job it
// holds: destroying the factory ends them all, and it can read how each
// server ended (the clean end of a session is part of what is checked).

#include <sys/types.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "extension/jsonrpc/connection.h"
#include "extension/jsonrpc/pipes.h"
#include "platform/process/spawn.h"

namespace extension::jsonrpc {

class TTestServerFactory final : public TJsonRpcConnectionFactory {
 public:
  using TJsonRpcConnectionFactory::CreateConnection;
  // The connection on the new server's pipes, not yet listening.
  std::unique_ptr<TJsonRpcConnection> CreateConnection(const std::string& program,
                                                       const std::vector<std::string>& arguments,
                                                       const TCommandOptions& options) override;
  // How the server started `index`-th ended, once it has (waits at most
  // 30 s); none while it still runs.
  std::optional<platform::process::ExitStatus> Ending(size_t index);

 private:
  std::vector<pid_t> pids_;
  platform::process::Job job_;
};

}  // namespace extension::jsonrpc
