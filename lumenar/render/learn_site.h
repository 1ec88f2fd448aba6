#pragma once
// The Learn-theme site: table-of-contents scripts, the search index, the
// theme's style sheet and script, resources, the licence notice, and one
// page per topic rendered on the topic threads.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "lumenar/model/page.h"
#include "lumenar/render/build_context.h"
#include "support/error/error.h"

namespace lumenar::render {

// The project file's folder joined with an output path (an absolute path
// replaces the folder), made absolute against the current folder with "."
// and ".." removed lexically.
support::Result<std::string> resolve_output_dir(std::string_view manifest_dir, std::string_view output);

class LearnRenderer final : public SiteRenderer {
 public:
  explicit LearnRenderer(std::string output_dir);
  support::Result<docgen::HtmlStat> render(const BuildContext& context) override;
  const std::string& output_dir() const override { return output_dir_; }

 private:
  std::vector<std::string> static_files_;
  std::string output_dir_;
};

// The scripts of a table of contents: "toc-packages" with the top-level
// nodes (no children), then one per unit node met depth first (the unit
// and its subtree; a later unit of the same title replaces an earlier one).
std::vector<model::TocContext> toc_scripts(const std::vector<TocNode>& nodes);
// The same one script at a time, in that order: only one script's copy of
// the tree is held at once.
void for_each_toc_script(const std::vector<TocNode>& nodes, const std::function<void(model::TocContext)>& fn);

// The text of one script; titles, ids and urls written as JavaScript
// string literals.
support::Result<std::string> render_toc_script(const model::TocContext& context);

// The text of toc/search-index.js.
std::string search_index_script(const std::vector<SearchItem>& items);

}  // namespace lumenar::render
