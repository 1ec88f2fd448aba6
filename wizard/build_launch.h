#pragma once
// Starting `lumenar build` on a saved project and following it: the
// command is an argument vector (no shell, so no character of a path can
// change what runs), its output is collected from one pipe for both
// streams, and closing the run ends the build.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/process/spawn.h"
#include "wizard/doc_project.h"

namespace wizard {

// The `lumenar` beside the wizard: "build", "--manifest-path", the file,
// "--open", then "-f" "html" for the Learn theme and "--dry-run" for a dry
// run; the project's folder as the working folder; this process's
// environment with PATH led by the wizard's folder.
platform::process::Command MakeBuildCommand(const std::string& wizard_dir, const std::string& project_file,
                                            TThemeType theme, bool dry_run);

// The folder of the running program (where `lumenar` lies beside it).
std::string WizardProgramDir();

// One running build.
class TBuildRun {
 public:
  // Starts the command; the system's message when it cannot be started.
  static support::Result<std::unique_ptr<TBuildRun>> Start(const platform::process::Command& command);
  // Ends the build if it still runs.
  ~TBuildRun();
  TBuildRun(const TBuildRun&) = delete;
  TBuildRun& operator=(const TBuildRun&) = delete;

  // What the build printed since the last call, waiting at most timeout_ms
  // for something; whole UTF-8 characters only (ill-formed bytes become
  // U+FFFD). Once the build has ended the rest comes without waiting.
  std::string ReadOutput(int timeout_ms);
  // How the build ended; none while it runs. Output still in the pipe is
  // returned by ReadOutput after this reports the end.
  std::optional<platform::process::ExitStatus> Poll();
  // Ends a running build: its process group gets SIGTERM, and SIGKILL when
  // it has not ended within a second.
  void Stop();

 private:
  explicit TBuildRun(platform::process::PipedChild child) : child_(std::move(child)) {}
  platform::process::PipedChild child_;
  std::optional<platform::process::ExitStatus> end_;
  std::string pending_;  // the start of a character split by a read
};

// "lumenar exited with status N." or "lumenar was ended by signal N."
std::string ExitStatusText(const platform::process::ExitStatus& status);

}  // namespace wizard
