#pragma once
// A page of the Learn site and what it is rendered with: the page itself,
// the site, the context handed to the layout template, and the context of a
// table-of-contents script.

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "lumenar/model/content.h"
#include "lumenar/model/reference.h"
#include "lumenar/model/type_ref.h"

namespace lumenar::model {

struct BreadcrumbItem {
  std::string title;
  std::optional<Uid> uid;
  std::optional<std::string> href;
  bool operator==(const BreadcrumbItem&) const = default;
};

struct PageBreadcrumb {
  std::vector<BreadcrumbItem> items;
  bool trailing_slash = false;
  bool operator==(const PageBreadcrumb&) const = default;
};

// One entry of the in-page outline.
struct OutlineItem {
  std::string id;
  std::string title;
  std::string href;
  std::vector<OutlineItem> children;
  bool operator==(const OutlineItem&) const = default;
};

struct PageOutline {
  std::vector<OutlineItem> items;
  bool operator==(const PageOutline&) const = default;
};

namespace page_content {
struct Conceptual {
  std::vector<Block> content;
  bool operator==(const Conceptual&) const = default;
};
}  // namespace page_content
// Tagged on "template": "Conceptual" or "Reference".
using PageContent = std::variant<page_content::Conceptual, Reference>;

struct Page {
  Uid uid;
  std::string slug;
  std::string title;
  std::optional<std::string> summary;
  std::optional<std::string> description;
  std::vector<std::string> keywords;
  std::vector<std::string> tags;
  PageBreadcrumb breadcrumb;
  PageOutline outline;
  PageContent content;
  bool operator==(const Page&) const = default;
};

struct FooterOptions {
  std::string class_;  // encoded as "class"
  std::string html;
  bool operator==(const FooterOptions&) const = default;
};

// One per build, shared read-only by every page render.
struct Site {
  std::string title;
  std::optional<std::string> url;
  std::optional<FooterOptions> footer;
  bool operator==(const Site&) const = default;
};

// What one page is rendered with; it borrows everything and lives for that
// one rendering.
struct PageContext {
  const Page& page;
  std::optional<std::string_view> toc_path;
  std::optional<std::string_view> toc_key;
  std::optional<std::string_view> search_index_path;
  const Site& site;
};

// One entry of a table-of-contents script.
struct TocItem {
  std::string title;
  std::optional<std::string> uid;
  std::optional<std::string> slug;
  std::optional<std::string> href;
  std::vector<TocItem> children;
  bool operator==(const TocItem&) const = default;
};

// What one table-of-contents script is rendered with.
struct TocContext {
  std::string toc_key;
  std::string path;
  std::vector<TocItem> items;
  bool operator==(const TocContext&) const = default;
};

}  // namespace lumenar::model
