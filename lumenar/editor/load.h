#pragma once
// The body of "lumenar/load": writes the element's documentation page to
// the file the client names and answers null.

#include "korvex/server/routing.h"
#include "korvex/server/server.h"
#include "lumenar/editor/values.h"
#include "support/error/error.h"

namespace lumenar::editor {

support::Result<korvex::server::NullResult> handle_load_documentation(korvex::server::Server& server,
                                                                      LoadDocumentationParams params);

}  // namespace lumenar::editor
