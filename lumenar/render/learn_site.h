#pragma once
// The Learn-theme site: table-of-contents scripts, the search index, the
// theme's style sheet and script, resources, the licence notice, and one
// page per topic rendered on the topic threads.

#include <string>
#include <string_view>
#include <vector>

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

// The node each contents script shows, in the order the scripts come:
// null first, the packages' script ("toc-packages", the top nodes without
// their children), then each unit node met depth first; a later unit of
// the same title takes the earlier one's place.
std::vector<const TocNode*> toc_script_units(const std::vector<TocNode>& nodes);
// Its path in the site: "toc/toc-packages.js" or "toc/<unit title>.js".
std::string toc_script_path(const TocNode* unit);
// The text of the script of `unit` (null: the packages'), written from the
// tree: a unit's lists the unit alone, then each of its children with all
// below it. Titles, ids and urls are JavaScript string literals.
std::string toc_script_text(const std::vector<TocNode>& nodes, const TocNode* unit);

// The text of toc/search-index.js.
std::string search_index_script(const std::vector<SearchItem>& items);

}  // namespace lumenar::render
