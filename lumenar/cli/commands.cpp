/*
 * Carries out the build, check, open and server commands and returns each outcome as a status. A
 * build or check loads the manifest, installs a cancel flag and packs the event sink, project and
 * generator into a job, which goes to run_with_reporter() with the channel's receiving end and a
 * console. The worker emits events into the sink, and its result comes back separately as the
 * return value. CommandContext supplies the generator, the console, the opener and the Ctrl-C
 * hook, and commands_with() binds one context to the command table.
 */
#include "lumenar/cli/commands.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include <fmt/format.h>

#include "lumenar/cli/event_sink.h"
#include "lumenar/cli/runner.h"
#include "lumenar/cli/server_cmd.h"
#include "lumenar/docgen/fs.h"
#include "lumenar/errors/generator_errors.h"
#include "lumenar/manifest/load.h"
#include "platform/process/executable.h"
#include "platform/process/open_path.h"
#include "support/core/cpu_count.h"
#include "support/core/decimal.h"
#include "support/log/log.h"
#include "support/utf8/utf8.h"
#include "support/winpath/winpath.h"
#include "platform/xslt/engine.h"

namespace lumenar::cli {
namespace {

namespace ev = docgen::event;
using Clock = std::chrono::steady_clock;

constexpr std::string_view kEnvTarget = "lumenar::cli::env";

manifest::OutputFormat to_manifest(OutputFormat f) {
  return f == OutputFormat::Html ? manifest::OutputFormat::Html : manifest::OutputFormat::Chm;
}
manifest::Theme to_manifest(Theme t) { return t == Theme::Legacy ? manifest::Theme::Legacy : manifest::Theme::Learn; }

std::string display(std::string_view path) { return support::utf8::to_valid_lossy(path); }

Console& console_of(const CommandContext& context, std::optional<StderrConsole>& own) {
  // The fallback console is built in the caller's optional, only when needed. The returned
  // reference may point into it, so `own` must outlive the use.
  if (context.console) return *context.console;
  return own.emplace();
}

// What the build worker owns.
struct BuildJob {
  ChannelEventSink sink;
  std::string manifest_path;
  manifest::DocProject project;
  GenerateOptions options;
  CancelFlag cancel;
  std::shared_ptr<DocGenerator> generator;
  std::optional<std::string> jobs_warning;  // the jobs count was capped
};

support::Result<docgen::BuildStats> run_build_worker(BuildJob& job) {
  // Sent before anything that can fail, so that a failed build has its opening event too. The
  // warning about capped jobs follows it.
  job.sink.emit(ev::Started{"Building", job.manifest_path});
  if (job.jobs_warning) job.sink.emit(ev::Warning{*job.jobs_warning});
  SUPPORT_TRY(::platform::xslt::com_initialize());
  support::Result<std::unique_ptr<GeneratorWorkspace>> workspace =
      job.generator->load_workspace(job.project, job.manifest_path);
  if (!workspace) return std::move(workspace).error();
  support::Result<std::string> toolchain = toolchain_dir();
  if (!toolchain) return std::move(toolchain).error();
  support::Result<std::filesystem::path> module = ::platform::xslt::current_module_path();
  if (!module) return std::move(module).error();
  support::Result<::platform::xslt::TransformEngine> engine = ::platform::xslt::TransformEngine::create(*toolchain, *module);
  if (!engine) return std::move(engine).error().context("Failed to initialize transform engine");

  static const docgen::DiskFileSystem disk;
  static const docgen::DryRunFileSystem dry;
  // The cast gives both branches a common type; the two file systems are different classes and the
  // conditional would not compile without it.
  const docgen::FileSystem& fs = job.options.dry_run ? static_cast<const docgen::FileSystem&>(dry) : disk;
  support::Result<docgen::BuildStats> stats =
      job.generator->generate(**workspace, std::move(*engine), job.options, fs, job.sink, std::move(job.cancel));
  // The channel closes first, so the console is done while the database goes.
  job.sink.close();
  workspace->reset();
  return stats;
}

struct CheckJob {
  ChannelEventSink sink;
  std::string manifest_path;
  manifest::DocProject project;
  CancelFlag cancel;
  bool report_unresolved_crefs = true;
  std::shared_ptr<DocGenerator> generator;
};

support::Result<CheckCounts> run_check_worker(CheckJob& job) {
  // Taken before the workspace is loaded, so the time reported at the end includes loading.
  const auto start = Clock::now();
  job.sink.emit(ev::Started{"Checking", job.manifest_path});
  support::Result<std::unique_ptr<GeneratorWorkspace>> workspace =
      job.generator->load_workspace(job.project, job.manifest_path);
  if (!workspace) return std::move(workspace).error();
  support::Result<CheckCounts> counts =
      job.generator->check(**workspace, job.report_unresolved_crefs, job.sink, std::move(job.cancel));
  // Sent only when the check ran and found nothing, and before the sink closes. With problems,
  // run_check() returns the count as an error instead.
  if (counts && counts->problems == 0) job.sink.emit(ev::Finished{"Checking", job.project.title, Clock::now() - start});
  job.sink.close();
  workspace->reset();
  return counts;
}

// Opens what the build made, when asked; a failure to open is only logged.
void open_step(const BuildCmd& cmd, const docgen::BuildStats& stats, const CommandContext& context) {
  if (!cmd.open) return;
  // A format named with --open wins, then the build's own output format, then HTML. A bare --open
  // together with CHM as output format thus opens the CHM file.
  const OutputFormat format = cmd.open->value_or(cmd.output_format.value_or(OutputFormat::Html));
  std::optional<std::string> path = output_path_to_open(stats, format);
  // There is no path when the wanted output was not made or failed, and after a dry run nothing is
  // opened even if a path is known.
  if (!path || cmd.dry_run) return;
  support::Status opened = context.open_path(*path);
  if (!opened) support::log::error("lumenar::cli::build", "Failed to open {}\n{}", display(*path), opened.error().report());
}

}  // namespace

std::optional<uint64_t> jobs_from_value(std::string_view raw) {
  // An empty or blank value counts as unset and draws no warning.
  constexpr std::string_view kBlanks = " \t\n\r\f\v";
  const size_t first = raw.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return std::nullopt;
  // For "  8 " the first and last non-blank are both at 2, so the length is 2 - 2 + 1 = 1 and "8"
  // remains.
  const std::string_view value = raw.substr(first, raw.find_last_not_of(kBlanks) - first + 1);
  const std::optional<uint64_t> n = support::parse_decimal(value);
  if (n && *n > 0) return n;
  if (n) return std::nullopt;  // zero
  // The number has already failed to parse; this only finds the reason for the warning. All
  // digits, after an optional plus, means too large; a lone "+" leaves nothing and counts as an
  // invalid digit. `value` is not empty here, so front() is allowed.
  const std::string_view unsigned_part = value.substr(value.front() == '+' ? 1 : 0);
  const bool digits_only =
      !unsigned_part.empty() && unsigned_part.find_first_not_of("0123456789") == std::string_view::npos;
  const std::string error = digits_only ? "number too large to fit in target type" : "invalid digit found in string";
  support::log::warn(kEnvTarget, {{"error", error}},
                     "Failed to parse environment variable `{}` with value `{}`. Falling back to default value.",
                     "LUMENAR_JOBS", value);
  return std::nullopt;
}

std::optional<uint64_t> jobs_from_env() {
  const char* raw = std::getenv("LUMENAR_JOBS");
  // A value that is not valid UTF-8 is treated as unset, without a warning.
  if (raw == nullptr || !support::utf8::is_valid(raw)) return std::nullopt;
  return jobs_from_value(raw);
}

uint64_t default_jobs() {
  const size_t n = support::available_cpus();
  // Zero means the count is unknown; one job keeps the build going.
  if (n == 0) {
    support::log::warn(kEnvTarget, "available_parallelism() error: {}", "the number of processors is unknown");
    return 1;
  }
  return n;
}

SettledJobs cap_jobs(uint64_t requested, uint64_t cores, std::string_view source) {
  // A core count of zero is taken as one, so the cap does not drop to zero with it.
  const uint64_t cap = kMaxJobsPerCore * std::max<uint64_t>(cores, 1);
  // A request equal to the cap passes without a warning, and a request for zero jobs becomes one.
  if (requested <= cap) return SettledJobs{std::max<uint64_t>(requested, 1), std::nullopt};
  return SettledJobs{cap, fmt::format("{} asks for {} jobs; using {} ({} per processor core)", source, requested,
                                      cap, kMaxJobsPerCore)};
}

uint64_t progress_total(const manifest::DocProject& project, std::optional<OutputFormat> format) {
  // A format given on the command line decides alone, whatever the manifest's outputs say.
  if (format) return *format == OutputFormat::Chm ? 900000 : 300000;
  // CHM is looked for first, so a project with both outputs active gets the larger total. Inactive
  // outputs do not count.
  for (const manifest::Output& o : project.outputs.output)
    if (const auto* chm = std::get_if<manifest::ChmOutput>(&o); chm && chm->active) return 900000;
  for (const manifest::Output& o : project.outputs.output)
    if (const auto* html = std::get_if<manifest::HtmlOutput>(&o); html && html->active) return 300000;
  return 100000;
}

std::optional<std::string> output_path_to_open(const docgen::BuildStats& stats, OutputFormat format) {
  if (format == OutputFormat::Html) {
    // Two things are tested: whether the output was attempted at all, and whether it succeeded.
    // Only then is there a path to read.
    if (stats.html && stats.html->ok()) return (*stats.html)->index_path;
    return std::nullopt;
  }
  if (stats.chm && stats.chm->ok()) return (*stats.chm)->output_file_path;
  return std::nullopt;
}

support::Result<std::string> open_target(const manifest::DocProject& project, std::string_view manifest_path,
                                         OutputFormat format) {
  // The first output of the wanted format is taken. Its active flag is not looked at, since an
  // earlier build may have left files there.
  std::optional<std::string> target;
  for (const manifest::Output& o : project.outputs.output) {
    if (format == OutputFormat::Chm) {
      if (const auto* chm = std::get_if<manifest::ChmOutput>(&o)) target = chm->output_file_name;
    } else if (const auto* html = std::get_if<manifest::HtmlOutput>(&o)) {
      // Written for Windows: "out\html" means out/html here.
      target = (std::filesystem::path(support::winpath::to_slashes(html->output_directory)) / "index.html").string();
    }
    if (target) break;
  }
  if (!target)
    return lumenar::errors::missing_output_error(manifest::output_format_name(to_manifest(format)), manifest_path);
  // Output paths are relative to the manifest's folder: "docs/Docs.lmproj" with "out\html" gives
  // "docs/out/html/index.html". An absolute output path replaces the folder when the two are
  // joined.
  const std::filesystem::path folder = std::filesystem::path(manifest_path).parent_path();
  return (folder / support::winpath::to_slashes(*target)).string();
}

support::Result<std::string> toolchain_dir() {
  // The variable overrides the location derived from the executable. A value that is not valid
  // UTF-8 is passed over.
  if (const char* dir = std::getenv("LUMENAR_TOOLCHAIN_DIR"); dir != nullptr && support::utf8::is_valid(dir))
    return std::string(dir);
  support::Result<std::string> exe = platform::process::current_exe();
  if (!exe) return std::move(exe).error();
  // Two levels up, past the folder holding the program: "/opt/x/bin/lumenar" gives "/opt/x".
  return std::filesystem::path(*exe).parent_path().parent_path().string();
}

support::Status run_build(const BuildCmd& cmd, const CommandContext& context) {
  const bool show_bar = !cmd.quiet && cmd.verbose == 0;
  support::Result<manifest::LoadedManifest> loaded =
      manifest::find_and_load_manifest(cmd.manifest_path ? std::optional<std::string_view>(*cmd.manifest_path)
                                                         : std::nullopt);
  if (!loaded) return std::move(loaded).error();
  // The command line comes before the environment, and both are capped against the processor
  // count. The default is that count itself, so it needs no cap and leaves no warning.
  SettledJobs jobs;
  if (cmd.jobs) {
    jobs = cap_jobs(*cmd.jobs, default_jobs(), "--jobs");
  } else if (std::optional<uint64_t> env = jobs_from_env()) {
    jobs = cap_jobs(*env, default_jobs(), "LUMENAR_JOBS");
  } else {
    jobs.jobs = default_jobs();
  }
  // This and the theme below must be read before the project is moved into the job.
  const uint64_t total = progress_total(loaded->project, cmd.output_format);
  GenerateOptions options;
  if (cmd.output_format) options.output_format = to_manifest(*cmd.output_format);
  options.theme = cmd.theme ? to_manifest(*cmd.theme) : loaded->project.theme;
  options.jobs = jobs.jobs;
  options.dry_run = cmd.dry_run;
  // Lint has a single value, so the presence of --allow is enough to turn these reports off.
  options.report_unresolved_crefs = !cmd.allow.has_value();

  CancelFlag cancel = make_cancel_flag();
  context.install_ctrlc(cancel);
  auto [sender, receiver] = support::channel::unbounded<docgen::BuildEvent>();
  auto job = std::make_shared<BuildJob>(BuildJob{ChannelEventSink(std::move(sender), cmd.dry_run, cmd.quiet),
                                                 loaded->path, std::move(loaded->project), options,
                                                 std::move(cancel), context.generator, std::move(jobs.warning)});
  // The counter is fetched now because the job moves into the lambda and is gone when the count is
  // read. Sharing ownership keeps it alive past the sink.
  const std::shared_ptr<const std::atomic<uint64_t>> errors = job->sink.error_count();
  std::optional<StderrConsole> own;
  support::Result<docgen::BuildStats> stats = run_with_reporter<docgen::BuildStats>(
      [job = std::move(job)]() mutable {
        support::Result<docgen::BuildStats> r = run_build_worker(*job);
        // Destroys the job, and the sink with it, before the result is returned. The worker's
        // early error returns skip sink.close(), so on those paths this is what lets go of the
        // sending side.
        job.reset();
        return r;
      },
      std::move(receiver), ReporterOptions{"Building", total, show_bar, cmd.dry_run}, console_of(context, own));
  if (!stats) return std::move(stats).error();
  // Opening comes before the output errors are returned, so a good HTML site is still shown when
  // the CHM file failed.
  open_step(cmd, *stats, context);
  // A failed output fails the build, though the other one may have been opened.
  if (stats->html && !stats->html->ok()) return stats->html->error();
  if (stats->chm && !stats->chm->ok()) return stats->chm->error();
  // Pages or files that failed while the rest was written: the site is
  // incomplete, which a script must learn from the exit status.
  if (const uint64_t n = errors->load(); n > 0)
    return support::Error(fmt::format("{} {} while building the documentation", n, n == 1 ? "error occurred" : "errors occurred"));
  return {};
}

support::Status run_check(const CheckCmd& cmd, const CommandContext& context) {
  const bool show_bar = !cmd.quiet && cmd.verbose == 0;
  support::Result<manifest::LoadedManifest> loaded =
      manifest::find_and_load_manifest(cmd.manifest_path ? std::optional<std::string_view>(*cmd.manifest_path)
                                                         : std::nullopt);
  if (!loaded) return std::move(loaded).error();
  // No job count is settled here; the check worker takes none.
  CancelFlag cancel = make_cancel_flag();
  context.install_ctrlc(cancel);
  auto [sender, receiver] = support::channel::unbounded<docgen::BuildEvent>();
  auto job = std::make_shared<CheckJob>(CheckJob{ChannelEventSink(std::move(sender), false, cmd.quiet), loaded->path,
                                                 std::move(loaded->project), std::move(cancel), !cmd.allow.has_value(),
                                                 context.generator});
  std::optional<StderrConsole> own;
  support::Result<CheckCounts> counts = run_with_reporter<CheckCounts>(
      [job = std::move(job)]() mutable {
        support::Result<CheckCounts> r = run_check_worker(*job);
        // As in the build, the sink must go before the result is returned, also when the worker
        // stopped early.
        job.reset();
        return r;
      },
      std::move(receiver), ReporterOptions{"Checking", kAnalysisTicks, show_bar, false}, console_of(context, own));
  if (!counts) return std::move(counts).error();
  // Problems in the documentation are not a failure of the worker, which returns a count; they
  // become an error here so that the command does not succeed.
  if (counts->problems > 0) return support::Error(fmt::format("{} errors found.", counts->problems));
  return {};
}

support::Status run_open(const OpenCmd& cmd, const CommandContext& context) {
  support::Result<manifest::LoadedManifest> loaded =
      manifest::find_and_load_manifest(cmd.manifest_path ? std::optional<std::string_view>(*cmd.manifest_path)
                                                         : std::nullopt);
  if (!loaded) return std::move(loaded).error();
  // Nothing is built first and the file is not checked for; the path comes from the manifest
  // alone, and a failure to open is the command's own failure, unlike in open_step().
  support::Result<std::string> target = open_target(loaded->project, loaded->path, cmd.output_format);
  if (!target) return std::move(target).error();
  return context.open_path(*target);
}

CommandContext program_context() {
  CommandContext context;
  context.generator = program_generator();
  context.open_path = platform::process::open_with_system_handler;
  return context;
}

CommandTable commands_with(CommandContext context) {
  // The commands share one context, which lives as long as any of the functions holding it, so the
  // table can outlast this call. The server command uses none of it.
  auto shared = std::make_shared<CommandContext>(std::move(context));
  return CommandTable{
      [shared](const BuildCmd& cmd) { return run_build(cmd, *shared); },
      [shared](const CheckCmd& cmd) { return run_check(cmd, *shared); },
      [shared](const OpenCmd& cmd) { return run_open(cmd, *shared); },
      [](const ServerCmd& cmd) { return run_server_command(cmd); },
  };
}

CommandTable real_commands() { return commands_with(program_context()); }

}  // namespace lumenar::cli
