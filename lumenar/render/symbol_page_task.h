#pragma once
// The body of one topic page's task on the Learn renderer's topic threads:
// the page's metadata, the table-of-contents script the page belongs to,
// and the transformed page, all under a guard, so that one failing topic
// becomes an error value instead of ending the build.

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace lumenar::render {

// The optional TOC record of a page's metadata: a title and the key of the
// script the page is listed in.
struct PageTocRecord {
  std::string title;
  std::string key;
};

// What the task reads of a page's metadata to choose its TOC key.
struct PageTocInfo {
  std::optional<PageTocRecord> toc;
  uint8_t page_kind = 0;  // 0 to 4
  std::string own_key;     // the key of a page of kind 4
};

// The page steps of one topic: the metadata (symbol_page_metadata), which
// exposes `toc_info`, and its transform (transform_delphi_symbol) on the
// thread's engine.
template <class Metadata, class Page>
class SymbolPageSteps {
 public:
  virtual ~SymbolPageSteps() = default;
  virtual Metadata page_metadata() = 0;
  virtual Page transform(Metadata metadata) = 0;
};

// Whatever unwound out of a step.
struct TopicPanic {
  std::exception_ptr payload;
};

template <class Page>
using SymbolPageResult = std::variant<Page, TopicPanic>;

// Kinds 0 and 1 are listed in "toc-packages", kind 4 under its own key;
// kinds 2 and 3 keep the caller's key. A TOC record wins over the kind.
inline void choose_toc_key(const PageTocInfo& info, std::string& toc_key) {
  if (info.toc) {
    toc_key = info.toc->key;
    return;
  }
  switch (info.page_kind) {
    case 0:
    case 1: toc_key = "toc-packages"; break;
    case 4: toc_key = info.own_key; break;
    default: break;
  }
}

// `toc_key` is changed only once the metadata is built, so a failing
// metadata step leaves it as it was.
template <class Metadata, class Page>
SymbolPageResult<Page> render_symbol_page_task(SymbolPageSteps<Metadata, Page>& steps, std::string& toc_key) {
  try {
    Metadata metadata = steps.page_metadata();
    choose_toc_key(metadata.toc_info, toc_key);
    return SymbolPageResult<Page>(std::in_place_index<0>, steps.transform(std::move(metadata)));
  } catch (...) {
    // Per-topic guard: every payload (panics, cancellation, library
    // exceptions) becomes the topic's error; the renderer reports it.
    return SymbolPageResult<Page>(std::in_place_index<1>, TopicPanic{std::current_exception()});
  }
}

}  // namespace lumenar::render
