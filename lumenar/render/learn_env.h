#pragma once
// The template environment of the Learn theme: the engine settings, the
// built-in templates "layout.html" and "blocks.html.jinja", the global
// `lumenar_version` and the functions render_type, resolve_cref and
// render_link. Built once per site render, then shared read-only by every
// topic thread.

#include <memory>
#include <span>
#include <string_view>

#include "lumenar/model/sym_urls.h"
#include "support/error/error.h"
#include "support/jinja/engine.h"

namespace lumenar::render {

// The program version, four dot-separated numbers.
std::string_view lumenar_version();

// A built-in template by name; empty when there is none.
std::string_view builtin_template(std::string_view name);

support::Result<support::jinja::Environment> load_template_env(std::shared_ptr<const model::SymUrls> sym_urls);

// The environment's settings (exposed so a test can check that a broken
// template text is refused the same way).
support::jinja::Settings learn_settings();

// Adds the named templates in order, then the global and the functions.
support::Result<support::jinja::Environment> build_template_env(
    std::span<const std::pair<std::string_view, std::string_view>> templates,
    std::shared_ptr<const model::SymUrls> sym_urls);

}  // namespace lumenar::render
