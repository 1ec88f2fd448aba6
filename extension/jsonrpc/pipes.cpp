/*
 * Starts a server process and wraps its pipes in a JSON-RPC connection. The factory passes its job
 * to the spawn step, which enters the new child there and hands back two raw descriptors; the
 * connection is then built on those. The job is shared with the exit handles a factory gives out,
 * so closing it in the factory's destructor, not closing a connection, is what ends the servers.
 */
#include "extension/jsonrpc/pipes.h"

#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "extension/base/exceptions.h"
#include "extension/jsonrpc/connection.h"
#include "platform/process/environment.h"

namespace extension::jsonrpc {

std::unique_ptr<platform::process::Job> CreateKillOnCloseJob() { return std::make_unique<platform::process::Job>(); }

std::optional<std::vector<std::string>> BuildEnvironmentBlock(const std::vector<base::TNameValuePair>& pairs) {
  if (pairs.empty()) return std::nullopt;
  // The views borrow the text of `pairs`, which stays alive through the call below.
  std::vector<std::pair<std::string_view, std::string_view>> views;
  views.reserve(pairs.size());
  for (const auto& [name, value] : pairs) views.emplace_back(name, value);
  return platform::process::environment_with(views);
}

pid_t CreateProcessWithPipes(const std::string& program, const std::vector<std::string>& arguments,
                             platform::process::Job* job, const TCommandOptions& options, int& readHandle,
                             int& writeHandle) {
  platform::process::Command command;
  command.program = program;
  command.args.reserve(arguments.size() + 1);
  command.args.push_back(program);
  command.args.insert(command.args.end(), arguments.begin(), arguments.end());
  command.env = BuildEnvironmentBlock(options.Environments);
  platform::process::StdioOptions stdio;
  stdio.input = platform::process::StdStream::Pipe;
  stdio.output = platform::process::StdStream::Pipe;
  stdio.error = platform::process::StdStream::Null;
  stdio.folder = options.CurrentDirectory;
  stdio.new_group = true;
  int error = 0;
  auto started = platform::process::spawn_stdio(command, stdio, &error);
  if (!started.ok()) {
    throw base::EOSError(error, fmt::format("Cannot run \"{}\": {}", program, started.error().message()));
  }
  // Entered while `started` still owns both pipe ends, so an exception here would not leave them
  // open.
  if (job != nullptr) job->add(started->child);
  // release() gives the descriptors up to the caller, who must close them; otherwise they would
  // close with `started`.
  readHandle = started->output.release();
  writeHandle = started->input.release();
  return started->child.pid();
}

std::unique_ptr<TJsonRpcConnection> TJsonRpcConnectionFactory::CreateConnection(
    const std::string& program, const std::vector<std::string>& arguments) {
  return CreateConnection(program, arguments, TCommandOptions{});
}

TPipeJsonRpcConnectionFactory::TPipeJsonRpcConnectionFactory() : job_(CreateKillOnCloseJob()) {}

TPipeJsonRpcConnectionFactory::~TPipeJsonRpcConnectionFactory() {
  // Closed explicitly because exit handles may still share the job, and then dropping this
  // reference would not destroy it.
  if (job_) job_->close();
}

std::unique_ptr<TJsonRpcConnection> TPipeJsonRpcConnectionFactory::CreateConnection(
    const std::string& program, const std::vector<std::string>& arguments, const TCommandOptions& options) {
  int read_handle = -1;
  int write_handle = -1;
  // When the start raises, the id of the previous server stays in place.
  last_server_ = CreateProcessWithPipes(program, arguments, job_.get(), options, read_handle, write_handle);
  return std::make_unique<TJsonRpcConnection>(read_handle, write_handle);
}

std::optional<platform::process::ExitStatus> TServerExit::Wait(int timeout_ms) const {
  // A default handle and one from a factory that has started nothing both carry id 0.
  if (!job_ || pid_ <= 0) return std::nullopt;
  // A child the job no longer holds (reaped already) is an error here.
  auto ended = job_->wait_for(platform::process::Child(pid_), timeout_ms);
  // A timeout and an error are not told apart: both give none.
  if (!ended.ok() || !ended->has_value()) return std::nullopt;
  return **ended;
}

}  // namespace extension::jsonrpc
