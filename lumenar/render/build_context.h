#pragma once
// What the build hands to a site renderer, and the interface through which
// it drives one. The topic pages reach the database only through
// TopicSource/TopicDatabase: one snapshot per thread, taken before any topic
// is queued.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "korvex/analysis/symbol_metadata.h"
#include "lumenar/docgen/build_stats.h"
#include "lumenar/docgen/fs.h"
#include "lumenar/docgen/reporter.h"
#include "lumenar/docgen/toc.h"
#include "lumenar/manifest/doc_project.h"
#include "lumenar/model/sym_urls.h"
#include "lumenar/render/symbol_page_task.h"
#include "support/error/error.h"
#include "platform/xslt/engine.h"

namespace lumenar::render {

using docgen::SearchItem;
using docgen::Toc;
using docgen::TocNode;
using docgen::TocNodeKind;

// A file a documentation comment refers to: copied from `source` to
// `target`, relative to the output folder.
struct ResourceFile {
  std::string source;
  std::string target;
};

namespace target {
struct Index {};
struct Package {
  std::uint32_t package = 0;
  std::uint32_t decl = 0;  // declaration of the package's main unit
};
struct Unit {
  std::uint32_t unit = 0;
  std::uint32_t decl = 0;
};
struct Symbol {
  std::uint32_t symbol = 0;
};
}  // namespace target
using TopicTarget = std::variant<target::Index, target::Package, target::Unit, target::Symbol>;

// The metadata of one page as the page task reads it; `toc_info` chooses
// the table-of-contents script the page is listed in (page kind 0 root, 1
// package, 2 application, 3 library, 4 anything else).
struct PageMetadata {
  korvex::analysis::SymbolMetadata metadata;
  PageTocInfo toc_info;
};

// One read snapshot of the database, used by one thread only.
class TopicDatabase {
 public:
  virtual ~TopicDatabase() = default;
  // Declaration of the unit of the package's main source file.
  virtual std::uint32_t package_main_decl(std::uint32_t package) = 0;
  virtual std::uint32_t unit_decl(std::uint32_t unit) = 0;
  // Display form with name, type parameters and containers.
  virtual std::string qualified_name(std::uint32_t symbol) = 0;
  // The metadata of one page. May unwind (a broken invariant): the page task
  // guards it.
  virtual PageMetadata symbol_page_metadata(const TopicTarget& target, std::uint16_t mask) = 0;
};

// Shared by the renderer and its topic threads: the analysis host with the
// check's results. `snapshot` is called on the renderer's thread.
class TopicSource {
 public:
  virtual ~TopicSource() = default;
  virtual std::unique_ptr<TopicDatabase> snapshot() const = 0;
};

// The transform engine, used only with its lock held.
struct LockedEngine {
  std::mutex mutex;
  std::optional<::platform::xslt::TransformEngine> engine;
};

struct BuildContext {
  Toc toc;
  std::vector<SearchItem> search_items;
  const manifest::DocProject& project;
  std::shared_ptr<const TopicSource> topics;
  std::vector<ResourceFile> resources;
  std::shared_ptr<const model::SymUrls> sym_urls;
  std::shared_ptr<LockedEngine> engine;
  const docgen::FileSystem& fs;
  docgen::Reporter& reporter;
  unsigned jobs = 1;
  std::shared_ptr<const std::atomic<bool>> cancel;
  bool dry_run = false;

  bool canceled() const { return cancel && cancel->load(std::memory_order_relaxed); }
};

class SiteRenderer {
 public:
  virtual ~SiteRenderer() = default;
  virtual support::Result<docgen::HtmlStat> render(const BuildContext& context) = 0;
  virtual const std::string& output_dir() const = 0;
};

}  // namespace lumenar::render
