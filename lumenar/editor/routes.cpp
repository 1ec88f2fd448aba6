/*
 * Binds the editor's method names to their handlers on the language server's router. Each handler
 * is a template argument of request_handler, so every route gets its own wrapper, and a new
 * request needs its body plus one line here.
 */
#include "lumenar/editor/routes.h"

#include "lumenar/editor/check.h"
#include "lumenar/editor/elements.h"
#include "lumenar/editor/format.h"
#include "lumenar/editor/load.h"
#include "lumenar/editor/save.h"

namespace lumenar::editor {

void add_editor_routes(korvex::server::Router& router) {
  using korvex::server::request_handler;
  router.add_request_route("lumenar/structure", &request_handler<&handle_document_structure>);
  router.add_request_route("lumenar/enclosingElement", &request_handler<&handle_enclosing_element>);
  router.add_request_route("lumenar/resolveElement", &request_handler<&handle_resolve_element>);
  router.add_request_route("lumenar/load", &request_handler<&handle_load_documentation>);
  // The save and format bodies have a WorkspaceEdit as their answer, leaving the change to the
  // client, whereas load answers null.
  router.add_request_route("lumenar/save", &request_handler<&handle_save_documentation>);
  router.add_request_route("lumenar/foldingRange", &request_handler<&handle_doc_comment_folding_range>);
  router.add_request_route("lumenar/check", &request_handler<&handle_check_documentation>);
  router.add_request_route("lumenar/format", &request_handler<&handle_format_documentation>);
}

}  // namespace lumenar::editor
