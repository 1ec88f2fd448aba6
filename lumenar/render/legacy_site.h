#pragma once
// The Legacy-theme site: a frameset entry page over the navigation page and
// the topic pages, the table-of-contents data script, the theme's stored
// files, resources, and one page per topic transformed on the topic
// threads.

#include <string>
#include <string_view>
#include <vector>

#include "lumenar/render/build_context.h"
#include "support/error/error.h"
#include "support/handlebars/handlebars.h"

namespace lumenar::render {

class LegacyRenderer final : public SiteRenderer {
 public:
  explicit LegacyRenderer(std::string output_dir);
  support::Result<docgen::HtmlStat> render(const BuildContext& context) override;
  const std::string& output_dir() const override { return output_dir_; }

  const std::vector<std::string_view>& static_files() const { return static_files_; }
  const support::handlebars::Registry& registry() const { return registry_; }

 private:
  std::vector<std::string_view> static_files_;
  std::string output_dir_;
  support::handlebars::Registry registry_;
};

// The text of toc.js: "var tocData = " and the nodes as an array literal.
support::Result<std::string> legacy_toc_script(const support::handlebars::Registry& registry,
                                               const std::vector<TocNode>& nodes);

// The "tocData" partial's text.
std::string_view legacy_toc_data_template();

// The url of the first node with one, depth first; "" when none has one.
std::string first_topic_url(const std::vector<TocNode>& nodes);

}  // namespace lumenar::render
