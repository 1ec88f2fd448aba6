#pragma once
// The body of "lumenar/check": the documentation problems of the documents
// or projects of a scope.

#include <vector>

#include "korvex/server/server.h"
#include "lumenar/editor/values.h"
#include "support/error/error.h"

namespace lumenar::editor {

support::Result<std::vector<DocumentDiagnostic>> handle_check_documentation(korvex::server::Server& server,
                                                                            CheckDocParams params);

}  // namespace lumenar::editor
