#pragma once
// Finding and loading the project file of a command, and the placeholders
// of its header and footer HTML.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "lumenar/manifest/doc_project.h"
#include "support/error/error.h"

namespace lumenar::manifest {

struct LoadedManifest {
  DocProject project;
  std::string path;  // absolute
};

// The lines after "No lmproj file found in current dir '{dir}'": how to name
// a project file, and the one command that writes one for a project group.
inline constexpr std::string_view kNoManifestHint =
    "Name one with --manifest-path, or write one for a project group with\n"
    "`LumenarWizard Docs.lmproj -import:App.groupproj -compiler:27` (see docs/PROJECT-FILE.md)";

// With a path: that file, whatever its extension. Without: the one entry of
// the current directory whose extension is "lmproj" in any ASCII case ("No
// lmproj file found in current dir '{dir}'" and a line end before
// kNoManifestHint, "Multiple lmproj files found in current dir '{dir}': '{a}'
// and '{b}'", naming the folder and the first two entries found). The path is
// made absolute lexically against the current directory.
support::Result<LoadedManifest> find_and_load_manifest(std::optional<std::string_view> manifest_path);

// Reads and parses the file at `path` (used unchanged). Failures:
//   "Failed to read manifest file '{path}'", caused by the system's error or
//   "stream did not contain valid UTF-8";
//   "Failed to load manifest file `{path}`", caused by the parser's message,
//   or by the header or footer HTML growing past 1 MiB (or past its own
//   length, when that is longer) with its placeholders replaced.
support::Result<DocProject> load_manifest(std::string_view path);

// Whether a directory entry's name has the extension "lmproj" (ASCII case
// ignored): the text after the last dot, where a dot that starts the name
// does not count. Names that are not valid UTF-8 never match.
bool is_manifest_file_name(std::string_view name);

// Replaces "<%Author%>", "<%Email%>", "<%Summary%>", "<%Copyright%>" and
// "<%Comment%>" in one pass over `html`, left to right: inserted fields are
// never scanned again, so fields that name each other cannot multiply. No
// escaping.
std::string substitute_manifest_placeholders(const DocProject& project, std::string_view html);
// The length of that result, without building it.
uint64_t substituted_size(const DocProject& project, std::string_view html);

}  // namespace lumenar::manifest
