/*
 * Builds the default table that maps documentation tag names to layouts, looks names up in it, and
 * turns the settings into text. default_formatter_options makes a fresh table on each call and
 * hands it out as a shared pointer to const, so copies of one options value read the same table. A
 * tag without an entry gives nullopt, which leaves the choice to the caller. The debug form of the
 * options is put together from those of its parts.
 */
#include "korvex/xmldoc/tag_format.h"

#include <fmt/format.h>

#include <initializer_list>

namespace korvex::xmldoc {

void Indent::append(std::string& out, size_t level) const {
  // The tab case must be tested first: its byte is 0, so the space formula would append nothing.
  // With two spaces per level, level 3 gives 6 spaces.
  if (is_tab()) {
    out.append(level, '\t');
  } else {
    out.append(level * byte_, ' ');
  }
}

std::string_view line_ending_text(LineEnding ending) {
  switch (ending) {
    case LineEnding::Lf: return "\n";
    case LineEnding::CrLf: return "\r\n";
    case LineEnding::Cr: return "\r";
  }
  // Reached only for a value outside the enumerators; CRLF is also the default in
  // FormatterOptions.
  return "\r\n";
}

void write_line_ending(LineEnding ending, std::string& sink) { sink += line_ending_text(ending); }

namespace {

std::shared_ptr<const TagFormatMap> build_default_tag_map() {
  auto map = std::make_shared<TagFormatMap>();
  auto add = [&](std::initializer_list<std::string_view> names, TagFormat format) {
    // A name listed in two groups would keep the format of the later call.
    for (std::string_view n : names) map->insert_or_assign(wisp::WispText(n), format);
  };
  add({"author", "since", "version", "threadsafety", "event", "exclude", "term", "description"},
      TagFormat::compact());
  add({"summary", "remarks", "exception", "permission", "returns", "value", "param", "typeparam", "example",
       "note", "list", "listheader", "item", "para", "preliminary", "seealso", "p"},
      TagFormat::expanded(true));
  add({"code"}, TagFormat::preformatted());
  add({"br", "c", "see", "b", "i", "u", "a", "img", "paramref", "typeparamref"}, TagFormat::inline_());
  return map;
}

}  // namespace

FormatterOptions default_formatter_options() {
  FormatterOptions o;
  o.tag_formats = build_default_tag_map();
  return o;
}

std::optional<TagFormat> lookup_tag_format(const FormatterOptions& options, std::string_view name) {
  // Options that were default-constructed hold a null table, which counts as an empty one.
  if (!options.tag_formats || options.tag_formats->empty()) return std::nullopt;
  if (const TagFormat* f = options.tag_formats->find(name)) return *f;
  return std::nullopt;
}

std::string debug_string(TagFormat format) {
  switch (format.byte()) {
    case 0: return "Block(Expanded { indent: false })";
    case 1: return "Block(Expanded { indent: true })";
    case 2: return "Block(Compact)";
    case 4: return "Block(Preformatted)";
    default: return "Inline";
  }
}

std::string debug_string(Indent indent) {
  if (indent.is_tab()) return "Tab";
  return fmt::format("Space({})", indent.space_count());
}

std::string_view debug_string(LineEnding ending) {
  switch (ending) {
    case LineEnding::Lf: return "Lf";
    case LineEnding::CrLf: return "CrLf";
    case LineEnding::Cr: return "Cr";
  }
  return "CrLf";
}

std::string debug_string(const FormatterOptions& options) {
  std::string out = "FormatterOptions { tag_formats: {";
  if (options.tag_formats) {
    bool first = true;
    for (const auto& e : *options.tag_formats) {
      if (!first) out += ", ";
      first = false;
      // Tag names in the table are plain ASCII words; no escaping needed.
      fmt::format_to(std::back_inserter(out), "\"{}\": {}", e.key.view(), debug_string(e.value));
    }
  }
  // The doubled brace is fmt's escape and prints one, closing the table opened above.
  fmt::format_to(std::back_inserter(out), "}}, indent: {}, line_ending: {}, max_line_length: ",
                 debug_string(options.indent), debug_string(options.line_ending));
  if (options.max_line_length) {
    fmt::format_to(std::back_inserter(out), "Some({})", *options.max_line_length);
  } else {
    out += "None";
  }
  out += " }";
  return out;
}

}  // namespace korvex::xmldoc
