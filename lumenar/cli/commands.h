#pragma once
// The bodies of `build`, `check` and `open`, and what they reach outside
// themselves, so that tests can put doubles there.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "lumenar/cli/args.h"
#include "lumenar/cli/cancel.h"
#include "lumenar/cli/console.h"
#include "lumenar/cli/generator.h"
#include "lumenar/cli/run.h"
#include "lumenar/docgen/build_stats.h"
#include "lumenar/manifest/doc_project.h"
#include "support/error/error.h"

namespace lumenar::cli {

struct CommandContext {
  std::shared_ptr<DocGenerator> generator;
  std::function<void(CancelFlag)> install_ctrlc = install_ctrlc_handler;
  // Opens a file with the system's handler for its kind.
  std::function<support::Status(std::string_view)> open_path;
  Console* console = nullptr;  // standard error when none
};

// The program's own context: the bound generator, SIGINT, xdg-open, stderr.
CommandContext program_context();

support::Status run_build(const BuildCmd& cmd, const CommandContext& context);
support::Status run_check(const CheckCmd& cmd, const CommandContext& context);
support::Status run_open(const OpenCmd& cmd, const CommandContext& context);

// The commands with `context` (real_commands() uses program_context()).
CommandTable commands_with(CommandContext context);

// LUMENAR_JOBS: blanks around it trimmed; empty or 0 give none silently;
// anything else that is not a positive decimal number gives none after a
// warning (target lumenar::cli::env).
std::optional<uint64_t> jobs_from_env();
std::optional<uint64_t> jobs_from_value(std::string_view raw);
// The machine's parallelism, at least 1.
uint64_t default_jobs();

// Topic threads beyond a few per core only cost memory (each holds a
// database snapshot): a jobs count is capped at this many per core.
inline constexpr uint64_t kMaxJobsPerCore = 4;
// `requested` capped at kMaxJobsPerCore times `cores` (at least 1); past the
// cap, the warning that says so, naming `source` ("--jobs", "LUMENAR_JOBS").
struct SettledJobs {
  uint64_t jobs = 1;
  std::optional<std::string> warning;
};
SettledJobs cap_jobs(uint64_t requested, uint64_t cores, std::string_view source);

// The bar's length for a build: 900000 with CHM, 300000 with HTML only,
// 100000 with neither.
uint64_t progress_total(const manifest::DocProject& project, std::optional<OutputFormat> format);

// The file the open step of a build opens for `format`: the HTML start page
// or the compiled help file; none when that output was not built or failed.
std::optional<std::string> output_path_to_open(const docgen::BuildStats& stats, OutputFormat format);

// What `open` opens: the first output of the kind (active or not), resolved
// against the project file's folder; "Missing {} output in the manifest {}"
// when there is none.
support::Result<std::string> open_target(const manifest::DocProject& project, std::string_view manifest_path,
                                         OutputFormat format);

// The folder of the transform engine's toolchain: LUMENAR_TOOLCHAIN_DIR, else
// the folder above the one holding the program.
support::Result<std::string> toolchain_dir();

}  // namespace lumenar::cli
