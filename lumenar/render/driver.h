#pragma once
// One documentation build: check the projects, build the table of contents,
// choose the outputs and render them. Called once per `lumenar build` on the
// front end's worker thread.

#include <atomic>
#include <memory>
#include <optional>

#include "lumenar/docgen/build_stats.h"
#include "lumenar/docgen/fs.h"
#include "lumenar/docgen/reporter.h"
#include "lumenar/manifest/doc_project.h"
#include "support/error/error.h"
#include "platform/xslt/engine.h"

namespace lumenar::workspace {
struct Workspace;
}

namespace lumenar::render {

// Absent `cancel`: the build cannot be cancelled. `jobs` 0 runs one topic
// thread. A failed output travels inside the BuildStats; the build itself
// fails on a failed check or table of contents, a missing Html entry when
// HTML or CHM is asked for, an output path that cannot be resolved, and
// cancellation during the check.
support::Result<docgen::BuildStats> generate_documentation(
    const workspace::Workspace& workspace, ::platform::xslt::TransformEngine engine,
    std::optional<manifest::OutputFormat> output_format, bool learn_theme, unsigned jobs,
    const docgen::FileSystem& fs, docgen::Reporter& reporter, bool dry_run, bool allow_unresolved_crefs,
    std::shared_ptr<const std::atomic<bool>> cancel);

}  // namespace lumenar::render
