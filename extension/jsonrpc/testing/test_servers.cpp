/*
 * Starts servers in one shared job and keeps their pids in start order, so that an index leads
 * back to a process to wait for.
 */
#include "extension/jsonrpc/testing/test_servers.h"

namespace extension::jsonrpc {

std::unique_ptr<TJsonRpcConnection> TTestServerFactory::CreateConnection(const std::string& program,
                                                                         const std::vector<std::string>& arguments,
                                                                         const TCommandOptions& options) {
  int read_handle = -1;
  int write_handle = -1;
  pids_.push_back(CreateProcessWithPipes(program, arguments, &job_, options, read_handle, write_handle));
  return std::make_unique<TJsonRpcConnection>(read_handle, write_handle);
}

std::optional<platform::process::ExitStatus> TTestServerFactory::Ending(size_t index) {
  // An index without a server makes `at` throw; a wait that fails comes back as none.
  auto ended = job_.wait_for(platform::process::Child(pids_.at(index)), 30000);
  if (!ended.ok()) return std::nullopt;
  return *ended;
}

}  // namespace extension::jsonrpc
