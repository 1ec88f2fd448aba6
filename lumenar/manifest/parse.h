#pragma once
// Reading a project file's text into a DocProject.

#include <string_view>

#include "lumenar/manifest/doc_project.h"
#include "support/error/error.h"

namespace lumenar::manifest {

// The whole content of a project file (UTF-8, a byte-order mark allowed) to
// its record, or the first failure as one message ("missing field `Title`",
// "invalid type: string \"True\", expected a boolean", ...). Nothing partial
// is ever returned. Keeps no state.
support::Result<DocProject> parse_doc_project(std::string_view text);

}  // namespace lumenar::manifest
