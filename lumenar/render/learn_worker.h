#pragma once
// The body of one Learn topic thread: for each queued job, build the page,
// render it into "layout.html" and write it. A failing job is one Error
// event; only cancellation ends the thread with an error.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "lumenar/docgen/fs.h"
#include "lumenar/docgen/reporter.h"
#include "lumenar/model/page.h"
#include "lumenar/model/sym_urls.h"
#include "lumenar/render/build_context.h"
#include "lumenar/render/page_writer.h"
#include "lumenar/render/topic_threads.h"
#include "support/error/error.h"
#include "support/jinja/engine.h"

namespace lumenar::render {

struct LearnWorker {
  TopicReceiver receiver;
  std::unique_ptr<TopicDatabase> db;  // this thread's own snapshot
  std::shared_ptr<const model::SymUrls> sym_urls;
  std::uint16_t mask = 0;
  const model::Site& site;
  const support::jinja::Environment& env;  // holds "layout.html"
  const docgen::FileSystem& fs;
  docgen::Reporter& reporter;
  std::shared_ptr<const std::atomic<bool>> cancel;
  std::atomic<std::size_t>& topics;  // pages written
  // Writes and reports the pages when set; else this thread does.
  PageWriter* writer = nullptr;
  // Scratch kept from page to page: the page's toc script path.
  std::string toc_path;
  // The imported templates' modules ("blocks.html.jinja"), page to page.
  support::jinja::ImportCache imports;

  support::Status run();
  // One job, rendered and written; a failure is returned, never reported here.
  support::Status render_job(const TopicJob& job);
  // The page of one job.
  support::Result<std::string> render_page(const TopicJob& job);
};

inline constexpr std::string_view kLayoutTemplate = "layout.html";
inline constexpr std::string_view kSearchIndexPath = "toc/search-index.js";

}  // namespace lumenar::render
