#include "lumenar/render/page_task.h"

#include <exception>
#include <utility>

#include "lumenar/render/symbol_page_task.h"
#include "lumenar/transform/delphi.h"
#include "support/error/panic.h"
#include "support/log/log.h"

namespace lumenar::render {

namespace {

constexpr std::string_view kPageTaskLog = "lumenar::render::page_task";

class TopicSteps final : public SymbolPageSteps<PageMetadata, model::Page> {
 public:
  TopicSteps(TopicDatabase& db, const TopicTarget& target, std::uint16_t mask, const model::TextTable& slugs)
      : db_(db), target_(target), mask_(mask), slugs_(slugs) {}
  PageMetadata page_metadata() override { return db_.symbol_page_metadata(target_, mask_); }
  model::Page transform(PageMetadata md) override {
    return transform::transform_delphi_symbol(transform::SymbolPageInput{{}, std::move(md.metadata)}, slugs_);
  }

 private:
  TopicDatabase& db_;
  const TopicTarget& target_;
  std::uint16_t mask_;
  const model::TextTable& slugs_;
};

std::string describe(const std::exception_ptr& payload) {
  try {
    std::rethrow_exception(payload);
  } catch (const support::Panic& p) {
    return p.describe();
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown exception";
  }
}

}  // namespace

std::optional<model::Page> build_topic_page(TopicDatabase& db, const TopicTarget& target, std::uint16_t mask,
                                            const model::TextTable& slugs, std::string& toc_key) {
  TopicSteps steps(db, target, mask, slugs);
  // Applications and libraries keep the key they are given: seeded with the
  // packages script, which lists their nodes.
  std::string key = "toc-packages";
  auto result = render_symbol_page_task(steps, key);
  if (auto* page = std::get_if<model::Page>(&result)) {
    toc_key = std::move(key);
    return std::move(*page);
  }
  support::log::error(kPageTaskLog, "page task failed: {}", describe(std::get<TopicPanic>(result).payload));
  return std::nullopt;
}

}  // namespace lumenar::render
