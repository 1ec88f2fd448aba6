/*
 * Builds the command that runs lumenar on a project file, starts it as a child process and follows
 * it to its end. TBuildRun::Start spawns the child with its output pipe; the owner then calls
 * ReadOutput and Poll in turn, and Stop, which the destructor also runs, ends a build that is
 * still going. The methods share end_, which is set once the child's end is known and tells
 * ReadOutput to stop waiting.
 */
#include "wizard/build_launch.h"

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include <fmt/format.h>

#include "platform/process/environment.h"
#include "platform/process/executable.h"
#include "support/utf8/utf8.h"
#include "wizard/paths.h"

namespace wizard {

platform::process::Command MakeBuildCommand(const std::string& wizard_dir, const std::string& project_file,
                                            TThemeType theme, bool dry_run) {
  platform::process::Command command;
  std::string dir = wizard_dir;
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  // After the loop above only the root folder still ends in a slash, and appending to it would
  // give "//lumenar"; "/opt/w/" becomes "/opt/w/lumenar".
  command.program = dir == "/" ? "/lumenar" : dir + "/lumenar";
  command.args = {command.program, "build", "--manifest-path", project_file, "--open"};
  if (theme == TThemeType::Learn) {
    command.args.push_back("-f");
    command.args.push_back("html");
  }
  if (dry_run) command.args.push_back("--dry-run");
  command.working_directory = ExtractFileDir(project_file);
  const char* path = std::getenv("PATH");
  // With PATH unset or empty the folder stands alone, since an empty entry after the colon would
  // mean the current folder.
  const std::string led = path != nullptr && *path != '\0' ? dir + ":" + path : dir;
  command.env = platform::process::environment_with({{"PATH", led}});
  return command;
}

std::string WizardProgramDir() {
  auto exe = platform::process::current_exe();
  if (!exe.ok()) return ".";
  const std::string dir = ExtractFileDir(*exe);
  return dir.empty() ? "." : dir;
}

support::Result<std::unique_ptr<TBuildRun>> TBuildRun::Start(const platform::process::Command& command) {
  auto piped = platform::process::spawn_with_output_pipe(command, platform::process::PipedStreams::StdoutAndStderr);
  if (!piped.ok()) return std::move(piped).error();
  return std::unique_ptr<TBuildRun>(new TBuildRun(std::move(piped).value()));
}

TBuildRun::~TBuildRun() { Stop(); }

std::string TBuildRun::ReadOutput(int timeout_ms) {
  std::string bytes = std::move(pending_);
  pending_.clear();
  char buffer[16384];
  int wait = end_ ? 0 : timeout_ms;
  // Take what is there; after the first piece only what needs no waiting,
  // and at most a bounded amount per call so the window stays responsive.
  for (int pieces = 0; pieces < 64; ++pieces) {
    auto chunk = child_.output.read(buffer, sizeof buffer, wait);
    if (!chunk.ok() || chunk->state != platform::process::OutputPipe::ReadState::Data) {
      if (!chunk.ok() || chunk->state == platform::process::OutputPipe::ReadState::End) child_.output.close();
      break;
    }
    bytes.append(buffer, chunk->size);
    wait = 0;
  }
  // Keep an incomplete last character for the next call.
  size_t keep = 0;
  // Looks back at most three bytes for the last lead byte. If the bytes end in E2 82, then E2
  // needs three bytes but has two, so both are held back.
  for (size_t back = 1; back <= 3 && back <= bytes.size(); ++back) {
    const unsigned char c = static_cast<unsigned char>(bytes[bytes.size() - back]);
    if ((c & 0xC0) != 0x80) {
      const size_t need = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
      if (need > back) keep = back;
      break;
    }
  }
  // After the end, a remnant that is all there is can't be completed any more, so it goes out as
  // U+FFFD.
  if (keep > 0 && !(end_ && keep == bytes.size())) {
    pending_ = bytes.substr(bytes.size() - keep);
    bytes.resize(bytes.size() - keep);
  }
  return support::utf8::is_valid(bytes) ? bytes : support::utf8::to_valid_lossy(bytes);
}

std::optional<platform::process::ExitStatus> TBuildRun::Poll() {
  if (end_) return end_;
  auto polled = child_.child.try_wait();
  // A child can be reaped only once, so its status is kept; a failed try_wait counts as still
  // running.
  if (polled.ok() && polled->has_value()) end_ = **polled;
  return end_;
}

void TBuildRun::Stop() {
  if (Poll()) return;
  (void)platform::process::signal_group(child_.child, SIGTERM);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  while (!Poll() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (!end_) {
    (void)platform::process::signal_group(child_.child, SIGKILL);
    auto status = child_.child.wait();
    // If wait fails, a status of 137 (128 + 9) with signal 9 stands in, so end_ is set either way.
    end_ = status.ok() ? *status : platform::process::ExitStatus{128 + SIGKILL, SIGKILL};
  }
  child_.output.close();
}

std::string ExitStatusText(const platform::process::ExitStatus& status) {
  if (status.signaled()) return fmt::format("lumenar was ended by signal {}.", status.signal);
  return fmt::format("lumenar exited with status {}.", status.code);
}

}  // namespace wizard
