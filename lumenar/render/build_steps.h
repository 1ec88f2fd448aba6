#pragma once
// The documentation build without its data sources: output selection and
// the order of check, table of contents, renderers and events. The sources
// (the check, the table of contents, the renderers and the CHM build) come
// through BuildSteps, so the driver's rules are tested without a database.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lumenar/docgen/build_stats.h"
#include "lumenar/docgen/fs.h"
#include "lumenar/docgen/reporter.h"
#include "lumenar/manifest/doc_project.h"
#include "lumenar/render/build_context.h"
#include "support/error/error.h"
#include "platform/xslt/engine.h"

namespace lumenar::render {

struct OutputChoice {
  bool html = false;
  bool chm = false;
  // CHM was asked for on the command line, but the project has no Chm
  // entry: HTML is built and a warning names the missing output.
  bool chm_entry_missing = false;
};

// HTML or CHM chosen without an Html entry (CHM is compiled from the HTML
// site) fails with "Missing HTML output in the manifest {path}".
support::Result<OutputChoice> select_outputs(std::optional<manifest::OutputFormat> format,
                                             const manifest::Outputs& outputs, std::string_view manifest_path);

struct TocOutcome {
  std::vector<TocNode> nodes;
  std::vector<SearchItem> search_items;
  std::shared_ptr<const model::SymUrls> sym_urls;
  std::uint32_t topics = 0;
};

class BuildSteps {
 public:
  virtual ~BuildSteps() = default;
  // The documentation check over the build's snapshot; a failure
  // (cancellation included) ends the build.
  virtual support::Status check(bool allow_unresolved_crefs, docgen::Reporter& reporter,
                                const std::shared_ptr<const std::atomic<bool>>& cancel) = 0;
  // After check(): the table of contents of the theme.
  virtual support::Result<TocOutcome> build_toc(bool learn_theme) = 0;
  // After check(): the files the comments refer to, and the pages' source.
  virtual std::vector<ResourceFile> resources() const = 0;
  virtual std::shared_ptr<const TopicSource> topic_source() const = 0;
  virtual support::Result<std::unique_ptr<SiteRenderer>> make_renderer(bool learn_theme, std::string output_dir) = 0;
  virtual support::Result<docgen::ChmStat> build_chm(const std::string& chm_file, const std::string& html_dir,
                                                     const std::vector<std::string>& files,
                                                     const BuildContext& context) = 0;
  // After check(): every file the build read (the project file, sources,
  // includes, Delphi project files), absolute. No output may be one of
  // them or, for a folder, hold one.
  virtual std::vector<std::string> read_files() const { return {}; }
};

struct BuildRequest {
  const manifest::DocProject& project;
  std::string manifest_path;
  std::string manifest_dir;
  std::optional<::platform::xslt::TransformEngine> engine;
  std::optional<manifest::OutputFormat> output_format;
  bool learn_theme = true;
  unsigned jobs = 1;
  const docgen::FileSystem& fs;
  docgen::Reporter& reporter;
  bool dry_run = false;
  bool allow_unresolved_crefs = false;
  std::shared_ptr<const std::atomic<bool>> cancel;
};

// The build. The HTML output folder is held from the start (a second build
// into it fails at once) and every file written there is recorded: once the
// build has succeeded, the files the build before wrote and this one did
// not are removed. An output folder that holds a file the build read, or a
// CHM file that is one, is refused before anything is written. `Finished`
// is reported only when no output failed and no Error event was reported.
support::Result<docgen::BuildStats> run_build(BuildRequest request, BuildSteps& steps);

// The first of `inputs` that `html_dir` is or holds, or that `chm_file` is:
// the error refusing that output. Paths are compared after links are
// followed (the part of an output path that does not exist yet as written).
support::Status refuse_outputs_over_inputs(std::string_view html_dir, const std::optional<std::string>& chm_file,
                                           const std::vector<std::string>& inputs);

}  // namespace lumenar::render
