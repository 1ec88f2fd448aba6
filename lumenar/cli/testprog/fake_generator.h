#pragma once
// A documentation generator that plays a script instead of analysing
// anything, for driving `build` and `check` in tests. One step per line:
//
//   analyzing N | parsing NAME PATH | analyzed PROJECTS UNITS MS
//   preparing TOPICS html,chm (either, both or "none") | compiling-html
//   topic TITLE|PATH | topics N TITLE (N TopicCreated: "TITLE 1" ...)
//   html-created PATH TOPICS MS | compiling-chm | chm-project PATH
//   chm-contents PATH | chm-message TEXT | chm-created PATH BYTES MS
//   info TEXT | warning TEXT | warning-cref TEXT (only while unresolved
//   crefs are reported) | error TEXT | finished LABEL|NAME|MS
//   cancel-point | wait-cancel | wait-file PATH | fail TEXT | panic TEXT
//   cycle TEXT (the engine's cycle of two package queries, TEXT its context)
//   result html=PATH | result chm=PATH | result html-fail=TEXT | result chm-fail=TEXT
//
// TEXT takes "\n" for a line end. A check's problems are its warnings.
// Loading checks that every Source of the project file exists ("File not
// found: {}"); `wait-*` steps give up after 30 seconds.

#include <memory>
#include <string>

#include "lumenar/cli/generator.h"

namespace lumenar::cli::testing {

std::shared_ptr<DocGenerator> scripted_generator(std::string script);

}  // namespace lumenar::cli::testing
