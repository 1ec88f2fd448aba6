#include "lumenar/render/page_task.h"

#include <exception>
#include <utility>

#include "lumenar/transform/delphi.h"
#include "support/error/panic.h"
#include "support/log/log.h"

namespace lumenar::render {

namespace {

constexpr std::string_view kLogTarget = "lumenar::render::page_task";

std::string choose_toc_key(const PageMetadata& md, std::string current) {
  if (md.toc) return md.toc->key;
  if (md.page_kind == 4) return md.own_key;
  if (md.page_kind <= 3) return "toc-packages";
  return current;
}

}  // namespace

std::optional<model::Page> render_symbol_page_task(TopicDatabase& db, const TopicTarget& target, std::uint16_t mask,
                                                   const model::TextTable& slugs, std::string& toc_key) {
  std::string fault;
  try {
    PageMetadata md = db.symbol_page_metadata(target, mask);
    std::string key = choose_toc_key(md, toc_key);
    model::Page page = transform::transform_delphi_symbol(transform::SymbolPageInput{{}, std::move(md.metadata)}, slugs);
    toc_key = std::move(key);
    return page;
  } catch (const support::Panic& p) {
    fault = p.describe();
  } catch (const std::exception& e) {
    fault = e.what();
  } catch (...) {
    fault = "unknown exception";
  }
  support::log::error(kLogTarget, "page task failed: {}", fault);
  return std::nullopt;
}

}  // namespace lumenar::render
