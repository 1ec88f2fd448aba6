#include "lumenar/render/build_steps.h"

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <unordered_map>
#include <utility>
#include <variant>

#include "lumenar/docgen/build_event.h"
#include "lumenar/docgen/output_files.h"
#include "lumenar/errors/generator_errors.h"
#include "lumenar/render/learn_site.h"
#include "platform/fs/file_ops.h"
#include "support/log/log.h"

namespace lumenar::render {

namespace {

constexpr std::string_view kBuildStepsLog = "lumenar::render::build";
constexpr std::string_view kTocTitle = "Table of Contents";

template <class T>
const T* first_entry(const manifest::Outputs& outputs) {
  for (const manifest::Output& o : outputs.output)
    if (const T* entry = std::get_if<T>(&o)) return entry;
  return nullptr;
}

template <class T>
bool any_active(const manifest::Outputs& outputs) {
  for (const manifest::Output& o : outputs.output)
    if (const T* entry = std::get_if<T>(&o); entry && entry->active) return true;
  return false;
}

// Passes every event on and counts the Error events: a build that reported
// one did not write everything it meant to.
class ErrorCounting final : public docgen::Reporter {
 public:
  explicit ErrorCounting(docgen::Reporter& inner) : inner_(inner) {}
  void report(const docgen::BuildEvent& event) override {
    if (std::holds_alternative<docgen::event::Error>(event.data)) errors_.fetch_add(1, std::memory_order_relaxed);
    inner_.report(event);
  }
  uint64_t errors() const { return errors_.load(std::memory_order_relaxed); }

 private:
  docgen::Reporter& inner_;
  std::atomic<uint64_t> errors_{0};
};

// The outputs the build will choose and the paths of those it builds,
// worked out once: the folder and the help file are locked from the start,
// and a failure here is the build's error only after the analysis, where
// the choice is made.
struct OutputPaths {
  support::Result<OutputChoice> choice;
  std::optional<support::Result<std::string>> html_dir;  // with choice->html
  std::optional<support::Result<std::string>> chm_file;  // with choice->chm and the folder
};
OutputPaths output_paths_of(const BuildRequest& request) {
  OutputPaths out{select_outputs(request.output_format, request.project.outputs, request.manifest_path), {}, {}};
  if (!out.choice.ok() || !out.choice->html) return out;
  const auto* html = first_entry<manifest::HtmlOutput>(request.project.outputs);
  out.html_dir = resolve_output_dir(request.manifest_dir, html->output_directory);
  if (!out.html_dir->ok() || !out.choice->chm) return out;
  const auto* chm = first_entry<manifest::ChmOutput>(request.project.outputs);
  out.chm_file = resolve_output_dir(request.manifest_dir, chm->output_file_name);
  return out;
}

// Whether paths are `dir` or lie below it: by their text, and, for a folder
// that exists, by looking for the folder itself (its device and inode)
// among each path's folders, which also holds where names differ only in
// their case on a file system that ignores it. The inputs share their
// folders: each folder is looked at once.
class InsideFolder {
 public:
  explicit InsideFolder(std::string dir) : dir_(std::move(dir)) {
    struct stat folder {};
    exists_ = ::stat(dir_.c_str(), &folder) == 0 && S_ISDIR(folder.st_mode);
    dev_ = folder.st_dev;
    ino_ = folder.st_ino;
  }

  bool holds(const std::string& path) {
    if (platform::fs::path_below(dir_, path)) return true;
    if (!exists_) return false;
    // The path and its folders up to one already judged (or the top); each
    // is the folder or lies in it when the one above it does.
    std::vector<std::string> chain;
    std::string up = path;
    bool inside = false;
    while (true) {
      if (const auto known = judged_.find(up); known != judged_.end()) {
        inside = known->second;
        break;
      }
      struct stat st {};
      if (::stat(up.c_str(), &st) == 0 && st.st_dev == dev_ && st.st_ino == ino_) {
        inside = true;
        judged_.emplace(up, true);
        break;
      }
      chain.push_back(up);
      const size_t slash = up.rfind('/');
      if (slash == std::string::npos || up.size() <= 1) break;
      up.resize(slash == 0 ? 1 : slash);
    }
    for (std::string& folder : chain) judged_.emplace(std::move(folder), inside);
    return inside;
  }

 private:
  std::string dir_;
  bool exists_ = false;
  dev_t dev_ = 0;
  ino_t ino_ = 0;
  std::unordered_map<std::string, bool> judged_;
};

}  // namespace

support::Status refuse_outputs_over_inputs(std::string_view html_dir, const std::optional<std::string>& chm_file,
                                           const std::vector<std::string>& inputs) {
  InsideFolder dir(platform::fs::canonical_path(html_dir));
  const std::optional<std::string> chm =
      chm_file ? std::optional<std::string>(platform::fs::canonical_path(*chm_file)) : std::nullopt;
  for (const std::string& input : inputs) {
    const std::string real = platform::fs::canonical_path(input);
    if (dir.holds(real)) return errors::output_dir_holds_input_error(html_dir, input);
    if (chm && (real == *chm || platform::fs::same_file(*chm, input))) return errors::output_file_is_input_error(*chm_file);
  }
  return {};
}

support::Result<OutputChoice> select_outputs(std::optional<manifest::OutputFormat> format,
                                             const manifest::Outputs& outputs, std::string_view manifest_path) {
  OutputChoice choice;
  const bool has_chm = first_entry<manifest::ChmOutput>(outputs) != nullptr;
  if (format == manifest::OutputFormat::Html) {
    choice.html = true;
  } else if (format == manifest::OutputFormat::Chm) {
    choice.html = true;
    choice.chm = has_chm;
    choice.chm_entry_missing = !has_chm;
  } else if (any_active<manifest::ChmOutput>(outputs)) {
    choice.html = choice.chm = true;
  } else if (any_active<manifest::HtmlOutput>(outputs)) {
    choice.html = true;
  }
  if (choice.html && first_entry<manifest::HtmlOutput>(outputs) == nullptr)
    return errors::missing_output_error("HTML", manifest_path);
  return choice;
}

support::Result<docgen::BuildStats> run_build(BuildRequest request, BuildSteps& steps) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point start = Clock::now();
  const manifest::DocProject& project = request.project;
  ErrorCounting reporter(request.reporter);

  // The output folder is the build's from now on: a second build into it
  // fails here, before it has analysed anything.
  std::unique_ptr<docgen::OutputFiles> outputs;
  std::unique_ptr<docgen::FolderLock> chm_lock;
  OutputPaths paths = output_paths_of(request);
  if (paths.html_dir && paths.html_dir->ok()) {
    support::Result<std::unique_ptr<docgen::OutputFiles>> opened =
        docgen::OutputFiles::open(request.fs, paths.html_dir->value());
    if (!opened.ok()) return std::move(opened).error();
    outputs = std::move(*opened);
  }
  // So is the help file, which may lie outside the folder: two builds with
  // other folders and one help file would otherwise share its partial file.
  if (paths.chm_file && paths.chm_file->ok()) {
    support::Result<std::unique_ptr<docgen::FolderLock>> locked = request.fs.lock_output_file(paths.chm_file->value());
    if (!locked.ok()) return std::move(locked).error();
    chm_lock = std::move(*locked);
  }

  SUPPORT_TRY(steps.check(request.allow_unresolved_crefs, reporter, request.cancel));
  support::Result<TocOutcome> toc = steps.build_toc(request.learn_theme);
  if (!toc.ok()) return std::move(toc).error();

  support::Result<OutputChoice>& choice = paths.choice;
  if (!choice.ok()) return std::move(choice).error();
  if (choice->chm_entry_missing) {
    reporter.report(docgen::BuildEvent{
        docgen::event::Warning{errors::missing_output_error("CHM", request.manifest_path).message()}});
  }

  std::optional<std::string> html_dir;
  if (paths.html_dir) {
    if (!paths.html_dir->ok()) return std::move(*paths.html_dir).error();
    html_dir = std::move(paths.html_dir->value());
  }
  std::optional<std::string> chm_file;
  if (paths.chm_file) {
    if (!paths.chm_file->ok()) return std::move(*paths.chm_file).error();
    chm_file = std::move(paths.chm_file->value());
  }
  if (html_dir) {
    support::Result<std::vector<std::string>> read = steps.read_files();
    if (!read.ok()) return std::move(read).error();
    SUPPORT_TRY(refuse_outputs_over_inputs(*html_dir, chm_file, *read));
  }

  std::unique_ptr<SiteRenderer> renderer;
  if (html_dir) {
    support::Result<std::unique_ptr<SiteRenderer>> made = steps.make_renderer(request.learn_theme, *html_dir);
    if (!made.ok()) return std::move(made).error();
    renderer = std::move(*made);
  }

  reporter.report(docgen::BuildEvent{
      docgen::event::PreparingGenerator{toc->topics, renderer != nullptr, chm_file.has_value()}});

  auto engine = std::make_shared<LockedEngine>();
  engine->engine = std::move(request.engine);
  const docgen::FileSystem& fs = outputs ? static_cast<const docgen::FileSystem&>(*outputs) : request.fs;
  const BuildContext context{Toc{std::string(kTocTitle), std::move(toc->nodes)},
                             std::move(toc->search_items),
                             project,
                             steps.topic_source(),
                             steps.resources(),
                             std::move(toc->sym_urls),
                             std::move(engine),
                             fs,
                             reporter,
                             request.jobs,
                             request.cancel,
                             request.dry_run};

  docgen::BuildStats stats;
  if (renderer) {
    stats.html = renderer->render(context);
    const std::string rendered_dir = renderer->output_dir();
    renderer.reset();
    if (chm_file) {
      static const std::vector<std::string> kNoFiles;
      const std::vector<std::string>& files = stats.html->ok() ? stats.html->value().files : kNoFiles;
      stats.chm = steps.build_chm(*chm_file, rendered_dir, files, context);
      if (outputs && stats.chm->ok() && !request.dry_run) outputs->note_written(*chm_file);
    }
  }

  support::log::debug(kBuildStepsLog, "{}", stats.fmt());
  bool failed = (stats.html && !stats.html->ok()) || (stats.chm && !stats.chm->ok());
  if (outputs) {
    // Files of declarations gone since the last build go only after a build
    // that wrote everything: a failed one may have left old pages in place.
    const bool complete = !failed && reporter.errors() == 0 && !context.canceled();
    docgen::OutputFiles::Finished finished = outputs->finish(complete);
    if (!finished.status.ok())
      reporter.report(docgen::BuildEvent{docgen::event::Error{finished.status.error().report()}});
    outputs.reset();
  }
  failed = failed || reporter.errors() > 0;
  if (!failed) {
    reporter.report(docgen::BuildEvent{docgen::event::Finished{
        "Building", project.title, std::chrono::duration_cast<docgen::Duration>(Clock::now() - start)}});
  }
  return stats;
}

}  // namespace lumenar::render
