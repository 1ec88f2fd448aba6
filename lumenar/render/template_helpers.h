#pragma once
// The two helpers every Legacy and CHM template registry carries:
// `generator` (the product name) and `relative_path` (a file of the output
// as a URL relative to the page being rendered).

#include <string>
#include <string_view>

#include "support/error/error.h"
#include "support/handlebars/handlebars.h"

namespace lumenar::render {

class GeneratorHelper final : public support::handlebars::Helper {
 public:
  support::Status call(const support::handlebars::HelperCall& call, const support::handlebars::RenderState& state,
                       support::handlebars::Output& out) const override;
};

// {{relative_path "css/style.css" rel_path=page}}: both paths relative to
// the output folder, in Windows path rules (either separator).
class RelativePathHelper final : public support::handlebars::Helper {
 public:
  support::Status call(const support::handlebars::HelperCall& call, const support::handlebars::RenderState& state,
                       support::handlebars::Output& out) const override;
};

void register_template_helpers(support::handlebars::Registry& registry);

// The path from folder `base` to `target` as a URL with forward slashes.
// A `base` that turns back ("..") where the two part, or exactly one
// absolute path of the two, gives `target` itself.
std::string relative_url(std::string_view target, std::string_view base);

}  // namespace lumenar::render
