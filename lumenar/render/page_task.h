#pragma once
// The body of one topic page: its metadata, the table-of-contents script it
// belongs to, and the page itself, under a guard so that a failing page is
// an error value instead of a failed build.

#include <cstdint>
#include <optional>
#include <string>

#include "lumenar/model/page.h"
#include "lumenar/model/sym_urls.h"
#include "lumenar/render/build_context.h"

namespace lumenar::render {

// The page, or nothing when a step unwound (the fault is logged). `toc_key`
// is left as it was on failure; otherwise a toc record's key wins, kind 4
// takes the page's own key, and kinds 0 to 3 (root, package, application,
// library) take "toc-packages", where their nodes are listed.
std::optional<model::Page> render_symbol_page_task(TopicDatabase& db, const TopicTarget& target, std::uint16_t mask,
                                                   const model::TextTable& slugs, std::string& toc_key);

}  // namespace lumenar::render
