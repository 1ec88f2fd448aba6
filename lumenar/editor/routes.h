#pragma once
// The documentation editor's "lumenar/" requests as routes of the language
// server: params read into the request's record (-32602 when they do not
// read), the body run on the server, its outcome answered.

#include "korvex/server/routing.h"

namespace lumenar::editor {

// Adds the eight routes, replacing any of the same name.
void add_editor_routes(korvex::server::Router& router);

}  // namespace lumenar::editor
