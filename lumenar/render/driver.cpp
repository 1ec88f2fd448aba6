#include "lumenar/render/driver.h"

#include <utility>

#include "lumenar/docgen/check.h"
#include "lumenar/docgen/toc_builder.h"
#include "lumenar/render/build_steps.h"
#include "lumenar/render/driver_sources.h"
#include "lumenar/render/learn_site.h"
#include "lumenar/workspace/workspace.h"

namespace lumenar::render {

namespace {

class WorkspaceSteps final : public BuildSteps {
 public:
  WorkspaceSteps(const workspace::Workspace& workspace, const DocSources& sources)
      : workspace_(workspace),
        sources_(sources),
        // The host is only read through snapshots; taking one does not
        // change the workspace.
        snapshot_(const_cast<workspace::Workspace&>(workspace).host.snapshot()) {}

  support::Status check(bool allow_unresolved_crefs, docgen::Reporter& reporter,
                        const std::shared_ptr<const std::atomic<bool>>& cancel) override {
    if (!sources_.make_check_run) return support::Error("Internal error: no documentation checker in this build");
    support::Result<docgen::DocCheckResult> result = docgen::check_project_docs(
        snapshot_, workspace_, allow_unresolved_crefs, reporter, cancel.get(), sources_.make_check_run);
    if (!result.ok()) return std::move(result).error();
    run_ = std::move(result->run);
    return {};
  }

  support::Result<TocOutcome> build_toc(bool learn_theme) override {
    if (learn_theme) run_->set_learn_theme(true);
    support::Result<docgen::TocBuild> toc = learn_theme ? docgen::build_learn_toc(snapshot_, workspace_, *run_)
                                                        : docgen::build_legacy_toc(snapshot_, workspace_, *run_);
    if (!toc.ok()) return std::move(toc).error();
    TocOutcome out;
    out.nodes = std::move(toc->nodes);
    out.search_items = std::move(toc->search_items);
    out.sym_urls = std::make_shared<const model::SymUrls>(std::move(toc->sym_urls));
    out.topics = toc->topics;
    shared_run_ = std::shared_ptr<const docgen::DocCheckRun>(std::move(run_));
    return out;
  }

  std::vector<ResourceFile> resources() const override { return {}; }

  std::shared_ptr<const TopicSource> topic_source() const override {
    if (!sources_.make_topic_source) return nullptr;
    return sources_.make_topic_source(workspace_, shared_run_);
  }

  support::Result<std::unique_ptr<SiteRenderer>> make_renderer(bool learn_theme, std::string output_dir) override {
    if (!learn_theme) return support::Error("Internal error: no Legacy theme renderer in this build");
    if (!sources_.make_topic_source) return support::Error("Internal error: no topic page source in this build");
    return std::unique_ptr<SiteRenderer>(new LearnRenderer(std::move(output_dir)));
  }

  support::Result<docgen::ChmStat> build_chm(const std::string&, const std::string&, const std::vector<std::string>&,
                                             const BuildContext&) override {
    return support::Error("Internal error: no CHM builder in this build");
  }

 private:
  const workspace::Workspace& workspace_;
  const DocSources& sources_;
  korvex::analysis::Analysis snapshot_;
  std::unique_ptr<docgen::DocCheckRun> run_;
  std::shared_ptr<const docgen::DocCheckRun> shared_run_;
};

}  // namespace

DocSources default_doc_sources() { return {}; }

support::Result<docgen::BuildStats> generate_documentation(
    const workspace::Workspace& workspace, ::transform::TransformEngine engine,
    std::optional<manifest::OutputFormat> output_format, bool learn_theme, unsigned jobs,
    const docgen::FileSystem& fs, docgen::Reporter& reporter, bool dry_run, bool allow_unresolved_crefs,
    std::shared_ptr<const std::atomic<bool>> cancel, const DocSources& sources) {
  WorkspaceSteps steps(workspace, sources);
  return run_build(BuildRequest{workspace.project, workspace.manifest_path, workspace.manifest_dir, std::move(engine),
                                output_format, learn_theme, jobs, fs, reporter, dry_run, allow_unresolved_crefs,
                                std::move(cancel)},
                   steps);
}

support::Result<docgen::BuildStats> generate_documentation(
    const workspace::Workspace& workspace, ::transform::TransformEngine engine,
    std::optional<manifest::OutputFormat> output_format, bool learn_theme, unsigned jobs,
    const docgen::FileSystem& fs, docgen::Reporter& reporter, bool dry_run, bool allow_unresolved_crefs,
    std::shared_ptr<const std::atomic<bool>> cancel) {
  return generate_documentation(workspace, std::move(engine), output_format, learn_theme, jobs, fs, reporter, dry_run,
                                allow_unresolved_crefs, std::move(cancel), default_doc_sources());
}

}  // namespace lumenar::render
