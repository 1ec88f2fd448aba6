#pragma once
// The body of "lumenar/save": edited HTML back into the element's
// documentation comment, answered as a workspace edit.

#include "korvex/server/server.h"
#include "lumenar/editor/values.h"
#include "support/error/error.h"

namespace lumenar::editor {

support::Result<WorkspaceEdit> handle_save_documentation(korvex::server::Server& server,
                                                         SaveDocumentationParams params);

}  // namespace lumenar::editor
