#pragma once
// A documentation project loaded into an analysis host: one database
// project per distinct main source file of the Source entries, each with
// that file and, when a `.dproj` lies beside it, that file evaluated for
// "Release" and the project file's target platform (once per load, under
// one expansion budget for the whole load). Created once per command on its worker
// thread; everything later reads the database through snapshots.

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "korvex/analysis/analysis_host.h"
#include "korvex/db/root_database.h"
#include "korvex/env/compiler_version.h"
#include "korvex/env/platform.h"
#include "lumenar/manifest/doc_project.h"
#include "support/error/error.h"

namespace platform::registry {
class Registry;
}

namespace lumenar::workspace {

// Something the load found wrong without failing: reported as a warning
// when the check reaches the project.
struct LoadWarning {
  size_t project = 0;  // index into the project group
  std::string text;
};

struct Workspace {
  manifest::DocProject project;
  std::string manifest_path;  // absolute, as the front end found it
  std::string manifest_dir;   // relative paths of the project file start here
  korvex::analysis::AnalysisHost host;
  std::vector<LoadWarning> warnings;

  // For `lumenar check`; the build takes its snapshot from `host`.
  korvex::analysis::Analysis snapshot() { return host.snapshot(); }
};

struct LoadOptions {
  korvex::db::DatabaseOptions database;
  // Where the IDE's library settings are read; the machine's when null.
  const platform::registry::Registry* registry = nullptr;
};

// Each Source names a Delphi project file: a program (.dpr), a package
// (.dpk) or a project (.dproj, which documents its MainSource; a Source
// without an extension stands for the .dproj beside it). Fails with "File
// not found: {}" naming the joined path of the first Source whose file is
// missing, and, before anything is analysed, on a Source that is empty, a
// folder, a unit or a project group, naming it and what to list instead;
// nothing of the load survives a failure. A .dproj beside a source that
// cannot be read is a warning naming it and where it went wrong.
support::Result<std::unique_ptr<Workspace>> load_workspace(manifest::DocProject project, std::string manifest_path,
                                                           const LoadOptions& options = {});

// By name: Delphi1 to Delphi8 are the oldest version the database knows.
korvex::env::CompilerVersion map_compiler_version(manifest::ManifestCompilerVersion version);
// By name; the two lists order the platforms differently.
korvex::env::Platform map_target_platform(manifest::TargetPlatform platform);

// The sibling project file: the extension replaced by "dproj", or added
// when there is none.
std::string sibling_dproj_path(std::string_view source_path);

}  // namespace lumenar::workspace
