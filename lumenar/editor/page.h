#pragma once
// The documentation page of one declaration: its comments parsed, its
// topic XML written and transformed into the HTML the editor shows, links
// calling the host's Navigate.

#include <cstdint>
#include <string>
#include <string_view>

#include "korvex/db/ids.h"
#include "korvex/db/root_database.h"
#include "lumenar/editor/values.h"
#include "support/error/error.h"

namespace lumenar::editor {

// Topic options of the normal layout: members of every listed kind with
// their relations (the inheritance switch, bit 8, stays clear).
inline constexpr uint16_t kNormalLayoutMask = 0x77;

// How the page describes its declaration.
enum class TopicTarget : uint8_t { Package, Unit, Symbol };

// The page of `element_id` in the unit of `file` within `project`. The
// transform context is built for this call alone.
support::Result<std::string> render_element_page(korvex::db::RootDatabase& db, korvex::db::Project project,
                                                 korvex::db::SourceFile file, std::string_view element_id,
                                                 const DocEditorMode& mode, DocEditorLayout layout);

// Writes the page to `path`, creating its folder and the missing ones
// above it; an existing file is replaced.
support::Status write_page(std::string_view path, std::string_view page);

}  // namespace lumenar::editor
