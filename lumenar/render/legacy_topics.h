#pragma once
// Legacy topic pages: each topic's "API Documentation" XML transformed by
// the program's stylesheet, with cross-references turned into links by
// HtmlHyperlinkGenerator.

#include <atomic>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "lumenar/docgen/fs.h"
#include "lumenar/docgen/reporter.h"
#include "lumenar/model/sym_urls.h"
#include "lumenar/render/build_context.h"
#include "lumenar/render/topic_threads.h"
#include "support/error/error.h"
#include "support/handlebars/handlebars.h"
#include "platform/xslt/engine.h"

namespace lumenar::render {

// A link to the page of `cref`, or a plain span when it has none. Only
// reads the shared url table, so any thread may call it.
class HtmlHyperlinkGenerator final : public ::platform::xslt::HyperlinkGenerator {
 public:
  explicit HtmlHyperlinkGenerator(std::shared_ptr<const model::SymUrls> urls) : urls_(std::move(urls)) {}
  support::Result<std::string> generate_hyperlink(std::string_view mode, std::string_view cref,
                                                  std::string_view display_name, std::string_view title) override;
  std::string debug_text() const;

 private:
  std::shared_ptr<const model::SymUrls> urls_;
};

// Every "<%TopicTitle%>" of `header` replaced by `title`, left to right.
std::string substitute_topic_title(std::string_view header, std::string_view title);

inline constexpr std::string_view kHeaderScriptTemplate = "header_script.hbs";

// One topic thread of a Legacy site. The transform engine is locked for
// the thread's whole life, so pages are transformed one at a time.
struct LegacyWorker {
  TopicReceiver receiver;
  std::unique_ptr<TopicDatabase> db;  // this thread's own snapshot
  std::shared_ptr<const model::SymUrls> sym_urls;
  std::shared_ptr<LockedEngine> engine;
  std::uint16_t mask = 0;
  const std::string& header;  // project placeholders already replaced
  const std::string& footer;
  const support::handlebars::Registry& registry;  // holds "header_script.hbs"
  const docgen::FileSystem& fs;
  docgen::Reporter& reporter;
  std::shared_ptr<const std::atomic<bool>> cancel;
  std::atomic<std::size_t>& topics;  // pages written

  support::Status run();
};

}  // namespace lumenar::render
