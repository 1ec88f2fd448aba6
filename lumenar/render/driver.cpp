#include "lumenar/render/driver.h"

#include <optional>
#include <unordered_set>
#include <utility>

#include "korvex/analysis/checked_docs.h"
#include "korvex/engine/database.h"
#include "lumenar/docgen/check.h"
#include "lumenar/docgen/toc_builder.h"
#include "lumenar/render/build_steps.h"
#include "lumenar/render/chm.h"
#include "lumenar/render/learn_site.h"
#include "lumenar/render/legacy_site.h"
#include "lumenar/render/workspace_topics.h"
#include "lumenar/workspace/workspace.h"

namespace lumenar::render {

namespace {

namespace ka = korvex::analysis;

// The check's collected comments with their lookup, which borrows them:
// built in place and never moved, shared by every topic thread.
struct CheckedComments {
  explicit CheckedComments(ka::DocCheckOptions checked) : options(std::move(checked)) {}
  CheckedComments(const CheckedComments&) = delete;
  CheckedComments& operator=(const CheckedComments&) = delete;
  ka::DocCheckOptions options;
  ka::CheckedDocs lookup{options};
};

class WorkspaceSteps final : public BuildSteps {
 public:
  WorkspaceSteps(const workspace::Workspace& workspace, unsigned jobs)
      : workspace_(workspace),
        jobs_(jobs),
        // The host is only read through snapshots; taking one does not
        // change the workspace.
        snapshot_(const_cast<workspace::Workspace&>(workspace).host.snapshot()) {}

  support::Status check(bool allow_unresolved_crefs, docgen::Reporter& reporter,
                        const std::shared_ptr<const std::atomic<bool>>& cancel) override {
    support::Result<docgen::DocCheckResult> result =
        docgen::check_project_docs(snapshot_, workspace_, allow_unresolved_crefs, reporter, cancel.get(), jobs_);
    if (!result.ok()) return std::move(result).error();
    check_.emplace(std::move(*result));
    return {};
  }

  support::Result<TocOutcome> build_toc(bool learn_theme) override {
    if (!check_) return support::Error("Internal error: table of contents asked for before the documentation check");
    ka::DocCheckOptions& options = check_->options;
    if (learn_theme) options.set_learn_theme(true);
    support::Result<docgen::TocBuild> toc = learn_theme ? docgen::build_learn_toc(snapshot_, workspace_, options, jobs_)
                                                        : docgen::build_legacy_toc(snapshot_, workspace_, options, jobs_);
    if (!toc.ok()) return std::move(toc).error();
    TocOutcome out;
    out.nodes = std::move(toc->nodes);
    out.search_items = std::move(toc->search_items);
    out.sym_urls = std::make_shared<const model::SymUrls>(std::move(toc->sym_urls));
    out.topics = toc->topics;

    // From here on the run is only read: the comments and the relation
    // maps move into what the page threads share.
    auto comments = std::make_shared<const CheckedComments>(std::move(options));
    auto docs = std::make_shared<TopicDocs>();
    docs->docs = std::shared_ptr<const ka::DocLookup>(comments, &comments->lookup);
    docs->derived_types = std::move(check_->type_relations.subtypes);
    docs->implemented_by = std::move(check_->member_relations.subtypes);
    docs->implements = std::move(check_->member_relations.supertypes);
    comments_ = std::move(comments);
    docs_ = std::move(docs);
    check_.reset();
    return out;
  }

  // Each image once, at the target its first reference got.
  std::vector<ResourceFile> resources() const override {
    std::vector<ResourceFile> out;
    if (!comments_) return out;
    std::unordered_set<std::string_view> seen;
    for (const ka::ImageRef& image : comments_->options.images)
      if (seen.insert(image.target).second) out.push_back(ResourceFile{image.source, image.target});
    return out;
  }

  std::shared_ptr<const TopicSource> topic_source() const override {
    if (!docs_) return nullptr;
    return make_workspace_topic_source(workspace_, docs_);
  }

  support::Result<std::unique_ptr<SiteRenderer>> make_renderer(bool learn_theme, std::string output_dir) override {
    if (!learn_theme) return std::unique_ptr<SiteRenderer>(new LegacyRenderer(std::move(output_dir)));
    return std::unique_ptr<SiteRenderer>(new LearnRenderer(std::move(output_dir)));
  }

  support::Result<docgen::ChmStat> build_chm(const std::string& chm_file, const std::string& html_dir,
                                             const std::vector<std::string>& files,
                                             const BuildContext& context) override {
    return ChmBuilder(chm_file, html_dir).build_chm(files, context);
  }

  // The project file and every file the database read: sources, includes,
  // Delphi project files (a file that could not be found was not read).
  std::vector<std::string> read_files() const override {
    std::vector<std::string> out{workspace_.manifest_path};
    (void)const_cast<ka::Analysis&>(snapshot_).run([&](korvex::db::RootDatabase& rdb) {
      for (const auto& [file, stamp] : rdb.read_stamps())
        if (stamp) out.push_back(rdb.source_file_path(file));
      return true;
    });
    return out;
  }

 private:
  const workspace::Workspace& workspace_;
  unsigned jobs_;
  ka::Analysis snapshot_;
  std::optional<docgen::DocCheckResult> check_;
  std::shared_ptr<const CheckedComments> comments_;
  std::shared_ptr<const TopicDocs> docs_;
};

}  // namespace

support::Result<docgen::BuildStats> generate_documentation(
    const workspace::Workspace& workspace, ::platform::xslt::TransformEngine engine,
    std::optional<manifest::OutputFormat> output_format, bool learn_theme, unsigned jobs,
    const docgen::FileSystem& fs, docgen::Reporter& reporter, bool dry_run, bool allow_unresolved_crefs,
    std::shared_ptr<const std::atomic<bool>> cancel) {
  // Nothing in a build writes to the database: frozen, its reads record no
  // dependencies, and a write would be refused rather than go unseen. The
  // freeze ends with the build, once its snapshots are dropped.
  korvex::engine::FrozenDatabase frozen(const_cast<workspace::Workspace&>(workspace).host.db().engine());
  WorkspaceSteps steps(workspace, jobs);
  return run_build(BuildRequest{workspace.project, workspace.manifest_path, workspace.manifest_dir, std::move(engine),
                                output_format, learn_theme, jobs, fs, reporter, dry_run, allow_unresolved_crefs,
                                std::move(cancel)},
                   steps);
}

}  // namespace lumenar::render
