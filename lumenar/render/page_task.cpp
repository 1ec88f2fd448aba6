/*
 * Builds one topic's page by plugging a snapshot-backed metadata step and the Delphi transform
 * into the shared guarded task. The task fetches metadata, picks the contents key, then
 * transforms, yielding either the page or the caught exception. That outcome is turned into a
 * Result here.
 */
#include "lumenar/render/page_task.h"

#include <memory>
#include <utility>

#include "lumenar/render/symbol_page_task.h"
#include "lumenar/render/topic_threads.h"
#include "lumenar/transform/delphi.h"
#include "support/log/log.h"

namespace lumenar::render {

namespace {

constexpr std::string_view kPageTaskLog = "lumenar::render::page_task";

using PagePtr = std::unique_ptr<model::Page>;

// Borrows the database, target and slugs by reference, so an instance must not outlive them.
class TopicSteps final : public SymbolPageSteps<PageMetadata, PagePtr> {
 public:
  TopicSteps(TopicDatabase& db, const TopicTarget& target, std::uint16_t mask, const model::TextTable& slugs)
      : db_(db), target_(target), mask_(mask), slugs_(slugs) {}
  PageMetadata page_metadata() override { return db_.symbol_page_metadata(target_, mask_); }
  PagePtr transform(PageMetadata md) override {
    // Made in place from the transform's result, not moved into the heap.
    return PagePtr(new model::Page(
        transform::transform_delphi_symbol(transform::SymbolPageInput{{}, std::move(md.metadata)}, slugs_)));
  }

 private:
  TopicDatabase& db_;
  const TopicTarget& target_;
  std::uint16_t mask_;
  const model::TextTable& slugs_;
};

}  // namespace

support::Result<PagePtr> build_topic_page(TopicDatabase& db, const TopicTarget& target, std::uint16_t mask,
                                          const model::TextTable& slugs, std::string& toc_key) {
  TopicSteps steps(db, target, mask, slugs);
  // Applications and libraries keep the key they are given: seeded with the
  // packages script, which lists their nodes.
  std::string key = "toc-packages";
  // Works on the local key because the task sets it before the transform runs: a kind 4 page whose
  // transform throws has already changed `key`, yet `toc_key` stays untouched.
  auto result = render_symbol_page_task(steps, key);
  if (auto* page = std::get_if<PagePtr>(&result)) {
    toc_key = std::move(key);
    return std::move(*page);
  }
  // With no page held, the variant holds the panic, so this get does not throw.
  std::string cause = unwound_cause(std::get<TopicPanic>(result).payload);
  support::log::debug(kPageTaskLog, "page task failed: {}", cause);
  return support::Error(std::move(cause));
}

}  // namespace lumenar::render
