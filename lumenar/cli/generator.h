#pragma once
// What `build` and `check` need of the documentation generator, behind one
// narrow interface: load the workspace of the project file's Delphi
// projects, check their documentation comments, generate the outputs. The
// program binds the real generator (generator_binding.cpp); tests drive the
// commands with a scripted one.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "lumenar/cli/cancel.h"
#include "lumenar/docgen/build_stats.h"
#include "lumenar/docgen/fs.h"
#include "lumenar/docgen/reporter.h"
#include "lumenar/manifest/doc_project.h"
#include "support/error/error.h"
#include "platform/xslt/engine.h"

namespace lumenar::cli {

// A loaded workspace (the analysis host and its database). Released on the
// worker thread that loaded it.
class GeneratorWorkspace {
 public:
  virtual ~GeneratorWorkspace() = default;
};

struct CheckCounts {
  uint64_t projects = 0;
  uint64_t units = 0;
  uint64_t problems = 0;
};

struct GenerateOptions {
  std::optional<manifest::OutputFormat> output_format;  // none: the active outputs
  manifest::Theme theme = manifest::Theme::Learn;
  uint64_t jobs = 1;
  bool dry_run = false;
  bool report_unresolved_crefs = true;
};

class DocGenerator {
 public:
  virtual ~DocGenerator() = default;

  virtual support::Result<std::unique_ptr<GeneratorWorkspace>> load_workspace(const manifest::DocProject& project,
                                                                              const std::string& manifest_path) = 0;

  // The documentation-comment check on a snapshot of the workspace (released
  // before it returns): AnalyzingProjects, ParsingProject per project,
  // AnalysisDone, one Warning per problem; CanceledError once `cancel` is set.
  virtual support::Result<CheckCounts> check(GeneratorWorkspace& workspace, bool report_unresolved_crefs,
                                             docgen::Reporter& events, CancelFlag cancel) = 0;

  // One documentation build; takes over the engine and releases it before
  // returning.
  virtual support::Result<docgen::BuildStats> generate(GeneratorWorkspace& workspace,
                                                       ::platform::xslt::TransformEngine engine,
                                                       const GenerateOptions& options,
                                                       const docgen::FileSystem& fs, docgen::Reporter& events,
                                                       CancelFlag cancel) = 0;
};

// The generator the program uses.
std::shared_ptr<DocGenerator> program_generator();

}  // namespace lumenar::cli
