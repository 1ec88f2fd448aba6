#pragma once
// The body of "lumenar/format": every documentation comment of a scope
// reformatted, answered as one workspace edit.

#include "korvex/server/server.h"
#include "lumenar/editor/values.h"
#include "support/error/error.h"

namespace lumenar::editor {

support::Result<WorkspaceEdit> handle_format_documentation(korvex::server::Server& server, FormatDocParams params);

}  // namespace lumenar::editor
