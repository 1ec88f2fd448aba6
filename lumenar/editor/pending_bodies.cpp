// Bodies whose requests are routed but not built yet: each answers an error.

#include "lumenar/editor/check.h"
#include "lumenar/editor/format.h"
#include "lumenar/editor/load.h"
#include "lumenar/editor/save.h"

namespace lumenar::editor {

namespace ks = korvex::server;

namespace {
// One helper serves bodies with different answer types, since the Error converts to whichever
// Result the caller returns.
support::Error not_built(std::string_view method) { return support::Error(fmt::format("{} is not built yet", method)); }
}  // namespace

support::Result<ks::NullResult> handle_load_documentation(ks::Server&, LoadDocumentationParams) {
  return not_built("lumenar/load");
}
support::Result<WorkspaceEdit> handle_save_documentation(ks::Server&, SaveDocumentationParams) {
  // An error rather than an empty edit, which a client would take for a save that changed nothing.
  return not_built("lumenar/save");
}
support::Result<std::vector<DocumentDiagnostic>> handle_check_documentation(ks::Server&, CheckDocParams) {
  // Likewise, an empty list would read as documentation without problems.
  return not_built("lumenar/check");
}
support::Result<WorkspaceEdit> handle_format_documentation(ks::Server&, FormatDocParams) {
  return not_built("lumenar/format");
}

}  // namespace lumenar::editor
