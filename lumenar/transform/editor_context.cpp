/*
 * Turns crefs into links that call the host's page script, and assembles the set of objects an
 * editor request works with. The create without arguments finds the program path and toolchain
 * folder, then hands both to the other create, which starts the engine, takes two processors from
 * it and prepares tidy, stopping at the first failure with its cause attached. The link generator
 * leans on the two string helpers: one makes a cref readable, the other makes it fit inside a
 * quoted script argument.
 */
#include "lumenar/transform/editor_context.h"

#include <fmt/format.h>

#include <cstdlib>
#include <iterator>
#include <string>

#include "korvex/xmldoc/xml_escape.h"
#include "support/log/log.h"
#include "support/utf8/utf8.h"

namespace lumenar::transform {

using support::Error;
using support::Result;

namespace {

// `from` must not be empty, or the search would match at every position and never end. Resuming
// after the inserted text keeps a replacement that contains `from` from being replaced again.
void replace_all(std::string& s, std::string_view from, std::string_view to) {
  for (size_t at = 0; (at = s.find(from, at)) != std::string::npos; at += to.size()) s.replace(at, from.size(), to);
}

}  // namespace

std::string javascript_string_body(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  auto unit = [&out](uint32_t u) { fmt::format_to(std::back_inserter(out), "\\u{:04X}", u); };
  for (size_t at = 0; at < text.size();) {
    const support::utf8::Step step = support::utf8::step(text, at);
    at += step.length;
    const char32_t c = step.code == support::utf8::kInvalidCode ? U'\uFFFD' : step.code;
    const bool plain = (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9') ||
                       std::u32string_view(U".:_{}|,()~@").find(c) != std::u32string_view::npos;
    if (plain) {
      // Plain characters are all ASCII, so the narrowing loses nothing.
      out += static_cast<char>(c);
    } else if (c > 0xFFFF) {
      // Characters beyond 16 bits need a surrogate pair: U+1F600 less 0x10000 is 0xF600, whose
      // upper bits 0x3D give D83D and lower ten bits 0x200 give DE00.
      unit(0xD800 + ((c - 0x10000) >> 10));
      unit(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      unit(c);
    }
  }
  return out;
}

std::string cref_display_name(std::string_view cref) {
  // A cref without a colon is kept whole.
  size_t colon = cref.find(':');
  std::string out(colon == std::string_view::npos ? cref : cref.substr(colon + 1));
  for (char& c : out) {
    if (c == '|') c = '.';
    else if (c == '{') c = '<';
    else if (c == '}') c = '>';
  }
  replace_all(out, "&lt;", "<");
  replace_all(out, "&gt;", ">");
  return out;
}

Result<std::string> EditorHyperlinkGenerator::generate_hyperlink(std::string_view, std::string_view cref,
                                                                 std::string_view display_name,
                                                                 std::string_view title) {
  // The two fall back separately: with a display name but no title, the tooltip still shows the
  // cref's readable name.
  std::string text = display_name.empty() ? cref_display_name(cref) : std::string(display_name);
  std::string tip = title.empty() ? cref_display_name(cref) : std::string(title);
  // The cref becomes a script string first (the browser percent-decodes
  // the address, then runs it), then an attribute value. The saved page
  // reads the cref back from data-cref, as written.
  const std::string literal = javascript_string_body(cref);
  return fmt::format("<a href=\"javascript:external.Navigate('{}')\" data-cref=\"{}\" title=\"{}\">{}</a>",
                     korvex::xmldoc::escape_xml_attribute(literal).view(),
                     korvex::xmldoc::escape_xml_attribute(cref).view(),
                     korvex::xmldoc::escape_xml_attribute(tip).view(), korvex::xmldoc::escape_xml(text).view());
}

Result<EditorTransformContext> EditorTransformContext::create(const std::filesystem::path& toolchain_dir,
                                                              const std::filesystem::path& module_path) {
  support::log::debug("lumenar::transform", "Initialize transform engine...");
  // The engine stays local to this function; the returned context keeps the two processors made
  // from it, not the engine itself.
  auto engine = ::platform::xslt::TransformEngine::create(toolchain_dir, module_path);
  if (!engine) return Error::with_cause("Failed to initialize transform engine", std::move(engine).error());
  auto html = engine->create_processor();
  if (!html) return Error::with_cause("Failed to create html transform processor", std::move(html).error());
  auto xml = engine->create_second_processor();
  if (!xml) return Error::with_cause("Failed to create xml transform processor", std::move(xml).error());
  support::log::debug("lumenar::transform", "Finished initialization of transform engine...");
  auto tidy = ::platform::xslt::tidy_options();
  if (!tidy) return Error::with_cause("Failed to initialize html tidy.", std::move(tidy).error());
  return EditorTransformContext{support::xml::XmlWriter(), std::move(*html), std::move(*xml),
                                std::make_shared<EditorHyperlinkGenerator>(), std::move(*tidy)};
}

Result<EditorTransformContext> EditorTransformContext::create() {
  auto module = ::platform::xslt::current_module_path();
  if (!module) return Error::with_cause("Failed to initialize transform engine", std::move(module).error());
  std::filesystem::path toolchain;
  const char* env = std::getenv("LUMENAR_TOOLCHAIN_DIR");
  // A value that is not valid UTF-8 counts as unset.
  if (env != nullptr && support::utf8::is_valid(env)) {
    toolchain = env;
  } else {
    // For a program at /opt/app/bin/tool this gives /opt/app.
    toolchain = module->parent_path().parent_path();
  }
  return create(toolchain, *module);
}

}  // namespace lumenar::transform
