/*
 * Joins the commands' generator interface to the workspace, check and render code. Loading wraps a
 * workspace in an opaque handle, which the caller owns and passes back to check or generate, where
 * it is unwrapped again. The generator itself has no fields, so what lasts between calls lives in
 * that handle.
 */
#include <utility>

#include "lumenar/cli/generator.h"
#include "lumenar/docgen/check.h"
#include "lumenar/render/driver.h"
#include "lumenar/workspace/workspace.h"

namespace lumenar::cli {
namespace {

class LoadedWorkspace final : public GeneratorWorkspace {
 public:
  explicit LoadedWorkspace(std::unique_ptr<workspace::Workspace> w) : workspace(std::move(w)) {}
  std::unique_ptr<workspace::Workspace> workspace;
};

// The cast is unchecked: the handle must come from this generator's load_workspace, since another
// GeneratorWorkspace subclass would be undefined behaviour here.
workspace::Workspace& loaded(GeneratorWorkspace& w) { return *static_cast<LoadedWorkspace&>(w).workspace; }

class ProgramGenerator final : public DocGenerator {
 public:
  support::Result<std::unique_ptr<GeneratorWorkspace>> load_workspace(const manifest::DocProject& project,
                                                                      const std::string& manifest_path) override {
    auto w = workspace::load_workspace(project, manifest_path);
    if (!w.ok()) return std::move(w).error();
    return std::unique_ptr<GeneratorWorkspace>(std::make_unique<LoadedWorkspace>(std::move(*w)));
  }

  support::Result<CheckCounts> check(GeneratorWorkspace& w, bool report_unresolved_crefs, docgen::Reporter& events,
                                     CancelFlag cancel) override {
    workspace::Workspace& ws = loaded(w);
    // The snapshot is dropped before returning, so a later write never waits on it.
    auto snapshot = ws.snapshot();
    // The flag is inverted on the way: the callee takes whether to suppress unresolved crefs, the
    // interface whether to report them. The `cancel` parameter keeps its hold on the flag while
    // the callee uses the bare pointer.
    auto result = docgen::check_project_docs(snapshot, ws, !report_unresolved_crefs, events, cancel.get());
    if (!result.ok()) return std::move(result).error();
    return CheckCounts{result->projects, result->units, result->problems};
  }

  support::Result<docgen::BuildStats> generate(GeneratorWorkspace& w, ::platform::xslt::TransformEngine engine,
                                               const GenerateOptions& options, const docgen::FileSystem& fs,
                                               docgen::Reporter& events, CancelFlag cancel) override {
    // The engine is moved on, so this call keeps no use of it. The theme shrinks to a yes or no
    // for Learn, and the cref flag is inverted as in check.
    return render::generate_documentation(loaded(w), std::move(engine), options.output_format,
                                          options.theme == manifest::Theme::Learn,
                                          static_cast<unsigned>(options.jobs), fs, events, options.dry_run,
                                          !options.report_unresolved_crefs, std::move(cancel));
  }
};

}  // namespace

std::shared_ptr<DocGenerator> program_generator() { return std::make_shared<ProgramGenerator>(); }

}  // namespace lumenar::cli
