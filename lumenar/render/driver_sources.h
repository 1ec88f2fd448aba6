#pragma once
// The database side of a build that generate_documentation is given: the
// documentation check's run and the source of topic pages over the
// workspace's analysis host.

#include <functional>
#include <memory>

#include "lumenar/docgen/doc_facts.h"
#include "lumenar/model/sym_urls.h"
#include "lumenar/render/build_context.h"
#include "lumenar/render/driver.h"

namespace lumenar::render {

struct DocSources {
  docgen::DocCheckRunFactory make_check_run;
  // Over the workspace's host, with the check's run (read-only from here on).
  std::function<std::shared_ptr<const TopicSource>(const workspace::Workspace& workspace,
                                                   std::shared_ptr<const docgen::DocCheckRun> run)>
      make_topic_source;
};

// The sources this program is built with; a build without them fails with
// an internal error naming what is missing.
DocSources default_doc_sources();

support::Result<docgen::BuildStats> generate_documentation(
    const workspace::Workspace& workspace, ::transform::TransformEngine engine,
    std::optional<manifest::OutputFormat> output_format, bool learn_theme, unsigned jobs,
    const docgen::FileSystem& fs, docgen::Reporter& reporter, bool dry_run, bool allow_unresolved_crefs,
    std::shared_ptr<const std::atomic<bool>> cancel, const DocSources& sources);

}  // namespace lumenar::render
