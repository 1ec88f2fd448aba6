#pragma once
// One Learn topic page from the thread's snapshot.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "lumenar/model/page.h"
#include "lumenar/model/sym_urls.h"
#include "lumenar/render/build_context.h"
#include "support/error/error.h"

namespace lumenar::render {

// The page through render_symbol_page_task, or, when a step unwound, an
// error whose message is what unwound in one line (unwound_cause).
// `toc_key` is left as it was on failure; otherwise
// a toc record's key wins, kind 4 takes the page's own key, and kinds 0 to
// 3 (root, package, application, library) take "toc-packages", where their
// nodes are listed. The page is made in its own allocation, once: a page
// is large, and it is handed on several times before it is rendered.
support::Result<std::unique_ptr<model::Page>> build_topic_page(TopicDatabase& db, const TopicTarget& target,
                                                               std::uint16_t mask, const model::TextTable& slugs,
                                                               std::string& toc_key);

}  // namespace lumenar::render
