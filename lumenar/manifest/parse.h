#pragma once
// Reading a project file's text into a DocProject.

#include <string_view>

#include "lumenar/manifest/doc_project.h"
#include "support/error/error.h"

namespace lumenar::manifest {

// The whole content of a project file (UTF-8, a byte-order mark allowed) to
// its record, or the first failure as one message that says where: the
// decoder's text, the element it concerns and the line and column of that
// element's start tag ("invalid type: string \"True\", expected a boolean in
// `ShowPrivateMembers` at line 19, column 3"; a missing field names the
// element that lacks it, a value inside a text the element holding it). The
// nesting and reader errors give their line and column. Nothing partial is
// ever returned. Keeps no state.
support::Result<DocProject> parse_doc_project(std::string_view text);

}  // namespace lumenar::manifest
