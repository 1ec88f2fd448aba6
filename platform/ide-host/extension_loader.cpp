/*
 * Asks an outside program where the library lies and turns the answer into a file name. The text
 * returned by RunShimResolve is what ChooseExtensionLibrary takes as resolve output; it looks the
 * path up with ResolvedValue, weighs it against the command line and the environment, and passes
 * the chosen path through LinuxLibraryFileName. Nothing here checks that the file exists.
 */
#include "platform/ide-host/extension_loader.h"

#include <signal.h>

#include <chrono>
#include <fmt/format.h>

#include "platform/process/spawn.h"

namespace platform::ide_host {

namespace {

constexpr size_t kHostResolveMaxOutput = 1u << 20;

bool host_loader_ends_with_ci(std::string_view text, std::string_view suffix) {
  if (text.size() < suffix.size()) return false;
  for (size_t i = 0; i < suffix.size(); ++i) {
    char c = text[text.size() - suffix.size() + i];
    // Only `text` is lowered, so the suffix has to be given in lower case.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != suffix[i]) return false;
  }
  return true;
}

}  // namespace

support::Result<std::string> RunShimResolve(const std::string& shim, int timeout_ms) {
  platform::process::Command command;
  command.program = shim;
  // The list starts with the program's own name, as argv does.
  command.args = {shim, "delphi", "resolve", "--version", std::string(kHostIdeFileVersion), "--arch",
                  std::string(kHostIdeArch)};
  auto started = platform::process::spawn_with_output_pipe(command, platform::process::PipedStreams::StdoutAndSeparateStderr);
  if (!started) return support::Error::with_cause(fmt::format("Cannot start {}", shim), started.error());
  std::string output;
  std::string errors;
  // One deadline serves the whole read loop, so a child that keeps sending small pieces cannot
  // extend it; the steady clock ignores changes of the system time.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  char buffer[4096];
  bool out_open = true;
  bool err_open = true;
  std::optional<support::Error> failure;
  while ((out_open || err_open) && !failure) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      failure = support::Error(fmt::format("{} did not answer within {} ms", shim, timeout_ms));
      break;
    }
    auto* pipe = out_open ? &started->output : &started->errors;
    // A read is given at most 100 ms, or the time left if that is less, and then the deadline is
    // looked at again.
    auto chunk = pipe->read(buffer, sizeof buffer, static_cast<int>(std::min<int64_t>(left.count(), 100)));
    if (!chunk) {
      failure = chunk.error();
      break;
    }
    if (chunk->state == platform::process::OutputPipe::ReadState::End) {
      (out_open ? out_open : err_open) = false;
    } else if (chunk->state == platform::process::OutputPipe::ReadState::Data) {
      (out_open ? output : errors).append(buffer, chunk->size);
      // The size is checked after appending, so a buffer can pass the limit by up to one chunk of
      // 4096 bytes before the loop stops.
      if (output.size() > kHostResolveMaxOutput || errors.size() > kHostResolveMaxOutput)
        failure = support::Error(fmt::format("{} wrote more than {} bytes", shim, kHostResolveMaxOutput));
    }
  }
  // The kill comes before the wait, which could otherwise last as long as the child runs; the wait
  // then collects the ended child.
  if (failure) {
    (void)platform::process::signal_group(started->child, SIGKILL);
    (void)started->child.wait();
    return *failure;
  }
  auto status = started->child.wait();
  if (!status) return status.error();
  if (status->code != 0 || status->signaled()) {
    while (!errors.empty() && (errors.back() == '\n' || errors.back() == '\r')) errors.pop_back();
    // Death by a signal is reported the way shells do it, as 128 plus the signal's number: SIGKILL
    // (9) gives 137.
    return support::Error(fmt::format("{} delphi resolve ended with status {}: {}", shim,
                                      status->signaled() ? 128 + status->signal : status->code, errors));
  }
  return output;
}

std::optional<std::string> ResolvedValue(std::string_view output, std::string_view name) {
  std::optional<std::string> value;
  size_t at = 0;
  while (at < output.size()) {
    size_t end = output.find('\n', at);
    if (end == std::string_view::npos) end = output.size();
    std::string_view line = output.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const size_t eq = line.find('=');
    // The split is at the first "=", so a value may contain more of them: "A=b=c" gives "b=c" for
    // A. Blanks are not trimmed, and a later line of the same name overwrites an earlier one.
    if (eq != std::string_view::npos && line.substr(0, eq) == name) value = std::string(line.substr(eq + 1));
    at = end + 1;
  }
  return value;
}

std::string LinuxLibraryFileName(std::string_view path) {
  if (!host_loader_ends_with_ci(path, ".dll")) return std::string(path);
  const size_t slash = path.find_last_of("/\\");
  const size_t name_at = slash == std::string_view::npos ? 0 : slash + 1;
  // The 4 is the length of ".dll", which the check above guarantees. For "bin/Foo.dll" the name
  // starts at 4 and the stem has 11 - 4 - 4 = 3 bytes, giving "bin/libFoo.so".
  std::string_view stem = path.substr(name_at, path.size() - name_at - 4);
  return std::string(path.substr(0, name_at)) + "lib" + std::string(stem) + ".so";
}

std::optional<std::string> ChooseExtensionLibrary(std::optional<std::string> command_line, std::string_view resolve_output,
                                                  std::optional<std::string> environment) {
  // An empty value counts as not given, here and for the two sources below, so the next one gets
  // its turn.
  if (command_line && !command_line->empty()) return LinuxLibraryFileName(*command_line);
  if (auto resolved = ResolvedValue(resolve_output, "LUMENAR_EXTENSION_PATH"); resolved && !resolved->empty())
    return LinuxLibraryFileName(*resolved);
  if (environment && !environment->empty()) return LinuxLibraryFileName(*environment);
  return std::nullopt;
}

}  // namespace platform::ide_host
